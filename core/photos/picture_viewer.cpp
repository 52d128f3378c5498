/*
 * Shows one JPEG in a dialog that keeps its size between uses. The constructor decodes the bytes,
 * takes the last width and height from the ini file with a lower bound, and centres the window
 * over a main window or, failing that, on the screen. Closing passes through done(), which writes
 * the size back to the same section.
 */
#include "core/photos/picture_viewer.h"

#include "core/dm.h"
#include "platform/ini/ini_file.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora::core {

namespace {

const QString kViewerSection = QStringLiteral("FormShowPic");
constexpr int kViewerMinWidth = 512;
constexpr int kViewerMinHeight = 445;

} // namespace

namespace {

QWidget *mainWindowOf(QWidget *owner)
{
    // The owner's own parent chain comes first, so with several main windows the one holding the
    // owner wins.
    for (QWidget *w = owner; w; w = w->parentWidget())
        if (qobject_cast<QMainWindow *>(w))
            return w;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(w))
            return w;
    return nullptr;
}

} // namespace

QImage DecodeJpeg(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.read();
}

TFormShowPic::TFormShowPic(QWidget *owner, const QByteArray &jpeg) : QDialog(owner)
{
    setObjectName(kViewerSection);
    setWindowTitle(QStringLiteral("图像"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setScaledContents(true);
    // A label's minimum size hint follows its pixmap; without this the layout would stop the
    // window from shrinking below the picture's size.
    m_image->setMinimumSize(1, 1);
    m_image->setPixmap(QPixmap::fromImage(DecodeJpeg(jpeg)));
    layout->addWidget(m_image);

    const ini::IniFile *ini = FormDM ? FormDM->DefaultIni.get() : nullptr;
    const int width = ini ? ini->ReadInteger(kViewerSection, QStringLiteral("width"), 0) : 0;
    const int height = ini ? ini->ReadInteger(kViewerSection, QStringLiteral("height"), 0) : 0;
    // A missing ini file or entry reads as 0, so a stored 600 by 300 opens at 600 by 445.
    resize(std::max(width, kViewerMinWidth), std::max(height, kViewerMinHeight));

    const QWidget *centreOn = mainWindowOf(owner);
    const QRect area = centreOn ? centreOn->frameGeometry()
                                : (screen() ? screen()->availableGeometry() : QRect());
    if (area.isValid())
        move(area.center() - rect().center());
}

void TFormShowPic::FormClose()
{
    if (ini::IniFile *ini = FormDM ? FormDM->DefaultIni.get() : nullptr) {
        ini->WriteInteger(kViewerSection, QStringLiteral("width"), width());
        ini->WriteInteger(kViewerSection, QStringLiteral("height"), height());
    }
}

void TFormShowPic::done(int result)
{
    // Set before the write, so a second done() does not store the size again.
    if (!m_closed) {
        m_closed = true;
        try {
            FormClose();
        } catch (const std::exception &) {
            // A settings file that cannot be written only loses the remembered size.
        }
    }
    QDialog::done(result);
}

} // namespace lumora::core
