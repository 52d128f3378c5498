/*
 * Shows a drug's pictures, numbered 1 to 5, in a dialog that can photograph, choose and delete
 * them, with the drug's indications text below. A picture is a row of YP_PIC whose image is kept
 * in the PIC column or in a file, as the settings say. The handlers copy m_number, put its row in
 * place, change it and finish in ShowPicture, which redraws the view and the button colours. Row
 * changes are cached until ApplyUpdates, while the indications are posted when the dialog closes.
 */
#include "core/photos/photo_capture.h"

#include "core/dm.h"
#include "core/session/errors.h"
#include "core/photos/photo_capture_devices.h"
#include "core/pickers/picker.h"
#include "core/session/texts.h"
#include "platform/ui/messages.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace lumora::core {

namespace {

constexpr int kPictureCount = 5;
constexpr int kMinWidth = 512;
constexpr int kMinHeight = 445;
// Serves as object name, ini section and dialog name at once; another value would lose the saved
// window sizes.
const QString kSection = QStringLiteral("FormShowPicture");

// Only pictures the program keeps in its own folder are deleted with their row: a full path may
// name the user's original photo.
bool insidePictureFolder(const QString &path)
{
    const QString folder = QDir(PictureFolder()).canonicalPath();
    // The canonical path resolves links and "..", so a path cannot merely look as if it lay in the
    // folder; it is empty for a file that does not exist.
    const QString file = QFileInfo(path).canonicalFilePath();
    // The added slash keeps a sibling such as "Picture2/a.jpg" from matching the folder "Picture".
    return !file.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
}

} // namespace

TFormShowPicture::TFormShowPicture(QWidget *owner, const QString &drug, const QString &department)
    : QDialog(owner), m_drug(drug), m_pictures(&MainDb()), m_side(&MainDb())
{
    setObjectName(kSection);
    QString caption = QStringLiteral("药品图片(例)");
    // A true result from CheckSpecialRight withholds the action, here as in the button handlers,
    // so the stock is shown only on false.
    if (!department.isEmpty() && !CheckSpecialRight(nullptr, QStringLiteral("POS_SEE_KCSL"))) {
        const double stock = MainDb()
                                 .scalar(QStringLiteral("select sum(KCSL) from KC_KCDTB where BMBM=? and YPBM=?"),
                                         {department, drug})
                                 .toDouble();
        caption += QStringLiteral(" - 库存数量:")
                   + (isZero(stock) ? QStringLiteral("无") : FormatNumber(12, Settings().QtyDecimals, true, stock));
    }
    setWindowTitle(caption);
    const ini::IniFile *ini = CaptureSettings();
    // A saved width of 300 opens at 512. This bounds only the opening size; the user may still
    // drag the window smaller.
    resize(std::max(kMinWidth, ini ? ini->ReadInteger(kSection, QStringLiteral("width"), kMinWidth) : kMinWidth),
           std::max(kMinHeight, ini ? ini->ReadInteger(kSection, QStringLiteral("height"), kMinHeight) : kMinHeight));

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    m_view = new QLabel(this);
    m_view->setObjectName(QStringLiteral("Image1"));
    m_view->setAlignment(Qt::AlignCenter);
    m_view->setMinimumSize(320, 240);
    m_view->setFrameShape(QFrame::StyledPanel);
    top->addWidget(m_view, 1);
    auto *side = new QVBoxLayout;
    auto *group = new QButtonGroup(this);
    for (int n = 1; n <= kPictureCount; ++n) {
        m_buttons[n - 1] = new QRadioButton(QStringLiteral("图片%1").arg(n), this);
        group->addButton(m_buttons[n - 1], n);
        side->addWidget(m_buttons[n - 1]);
    }
    side->addStretch(1);
    auto *take = new QPushButton(QStringLiteral("拍摄图片[&F]"), this);
    auto *choose = new QPushButton(QStringLiteral("选择图片[&C]"), this);
    auto *remove = new QPushButton(QStringLiteral("删除图片[&D]"), this);
    auto *exit = new QPushButton(QStringLiteral("退出[&E]"), this);
    for (QPushButton *b : {take, choose, remove, exit}) {
        b->setAutoDefault(false);
        side->addWidget(b);
    }
    top->addLayout(side);
    layout->addLayout(top, 1);
    layout->addWidget(new QLabel(QStringLiteral("功能主治："), this));
    m_indications = new QPlainTextEdit(this);
    m_indications->setMaximumHeight(90);
    layout->addWidget(m_indications);

    // With cached updates a Post stays in memory until ApplyUpdates, which is what lets saveRow
    // and btCaptureClick take changes back.
    m_pictures.SetCachedUpdates(true);
    m_pictures.SetSQL(QStringLiteral("select * from YP_PIC where YPBM=?"));
    m_pictures.SetParams({drug});
    m_pictures.Open();
    m_side.SetSQL(QStringLiteral("select * from YP_FB where YPBM=?"));
    m_side.SetParams({drug});
    m_side.Open();
    // A drug without a side row gets one in memory; FormClose posts it only if the text was
    // edited, so just looking at a drug adds nothing.
    if (m_side.IsEmpty()) {
        m_side.Append();
        m_side.FieldByName(QStringLiteral("YPBM")).SetAsString(drug);
    }
    m_indications->setPlainText(m_side.FieldByName(QStringLiteral("YT")).AsString());

    // A switch toggles two buttons, the old one off and the new one on; only the one switched on,
    // and not already shown, loads a picture.
    connect(group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked && id != m_number)
            RunGuarded(this, [=, this] { ShowPicture(id); });
    });
    // Connected after setPlainText above, so filling the box with the stored text does not count
    // as an edit.
    connect(m_indications, &QPlainTextEdit::textChanged, this, [this] {
        m_sideEdited = true;
        m_side.FieldByName(QStringLiteral("YT")).SetAsString(m_indications->toPlainText());
    });
    connect(take, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btCaptureClick(); }); });
    connect(choose, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btChooseClick(); }); });
    connect(remove, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { btDeleteClick(); }); });
    connect(exit, &QPushButton::clicked, this, [this] { btExitClick(); });

    ShowPicture(1);
}

TFormShowPicture::~TFormShowPicture() = default;

QRadioButton *TFormShowPicture::PictureButton(int number) const
{
    return number >= 1 && number <= kPictureCount ? m_buttons[number - 1] : nullptr;
}

bool TFormShowPicture::filesMode() const
{
    return Settings().PictureStorage == 1;
}

// Moves the dataset's current row as well as answering whether the number has one. Field reads and
// edits act on that row, so callers locate again after anything that may have moved it,
// markPictures included.
bool TFormShowPicture::locate(int number)
{
    return m_pictures.Locate(QStringLiteral("XH"), {number});
}

QImage TFormShowPicture::pictureOf(int number)
{
    if (!locate(number))
        return {};
    const QByteArray data = m_pictures.FieldByName(QStringLiteral("PIC")).AsBytes();
    const QString file = DrugPictureFile(m_drug, number, m_pictures.FieldByName(QStringLiteral("FileName")).AsString());
    QImage fromData, fromFile;
    if (!data.isEmpty())
        fromData.loadFromData(data);
    if (QFile::exists(file))
        fromFile.load(file);
    // The configured storage first; a picture kept the other way is still shown.
    if (filesMode())
        return fromFile.isNull() ? fromData : fromFile;
    return fromData.isNull() ? fromFile : fromData;
}

// Tests for presence without decoding, so a damaged picture still counts: its button turns blue
// and it can be deleted although the view stays empty.
bool TFormShowPicture::HasPicture(int number)
{
    if (!locate(number))
        return false;
    return !m_pictures.FieldByName(QStringLiteral("PIC")).AsBytes().isEmpty()
           || QFile::exists(DrugPictureFile(m_drug, number, m_pictures.FieldByName(QStringLiteral("FileName")).AsString()));
}

void TFormShowPicture::markPictures()
{
    for (int n = 1; n <= kPictureCount; ++n) {
        QPalette palette = m_buttons[n - 1]->palette();
        // The plain colour comes from the application's palette, not the button's own, which may
        // still hold the blue of a picture since deleted.
        const QColor color = HasPicture(n) ? QColor(Qt::blue) : QApplication::palette().color(QPalette::WindowText);
        palette.setColor(QPalette::WindowText, color);
        palette.setColor(QPalette::ButtonText, color);
        m_buttons[n - 1]->setPalette(palette);
    }
}

void TFormShowPicture::ShowPicture(int number)
{
    m_number = std::clamp(number, 1, kPictureCount);
    {
        // Checking the button from code would send idToggled back to the constructor's handler;
        // m_number is also set first, so that handler would see nothing new.
        const QSignalBlocker block(m_buttons[m_number - 1]->group());
        m_buttons[m_number - 1]->setChecked(true);
    }
    const QImage picture = pictureOf(m_number);
    if (picture.isNull())
        m_view->clear();
    else
        m_view->setPixmap(QPixmap::fromImage(picture).scaled(m_view->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    markPictures();
}

// Writes the picture rows; a failure puts them back as they were stored.
void TFormShowPicture::saveRow()
{
    // The exception is passed on after the undo, so a caller's later steps, such as removing the
    // file in btDeleteClick, do not run.
    try {
        m_pictures.Post();
        m_pictures.ApplyUpdates();
    } catch (...) {
        m_pictures.CancelUpdates();
        throw;
    }
}

// For "C:/pics/a.jpg" this gives "a.jpg" on a server database and the full path otherwise, since a
// path on one computer means nothing to the others.
QString TFormShowPicture::storedName(const QString &path) const
{
    return OnServerDatabase(m_pictures) ? QFileInfo(path).fileName() : QFileInfo(path).absoluteFilePath();
}

namespace {

// The row of the number put into edit, a new one (not written yet) when it has none.
void startRow(db::Dataset &pictures, bool found, const QString &drug, int number)
{
    // Edit works on the current row, so found must come from a locate made just before. Only a new
    // row is given its number.
    if (!found) {
        pictures.Append();
        pictures.FieldByName(QStringLiteral("XH")).SetAsInteger(number);
    } else {
        pictures.Edit();
    }
    pictures.FieldByName(QStringLiteral("YPBM")).SetAsString(drug);
}

} // namespace

void TFormShowPicture::btCaptureClick()
{
    if (CheckSpecialRight(this, QStringLiteral("YPTZ")))
        return;
    const int number = m_number;
    const bool files = filesMode();
    startRow(m_pictures, locate(number), m_drug, number);
    // What the other storage held would otherwise be shown in place of the new photo.
    m_pictures.FieldByName(files ? QStringLiteral("PIC") : QStringLiteral("FileName")).Clear();
    {
        const QString name = QFileInfo(DrugPictureFile(m_drug, number, QString())).fileName();
        // The row is handed over still in edit, for the capture to fill. The block ends the
        // capture's life before the row's state is examined below.
        TCapture capture(this, m_pictures, files ? CaptureIntoFile : CaptureIntoDataset, QString(), name);
    }
    // Nothing kept: the row is as it was.
    if (m_pictures.State() != db::DatasetState::Browse)
        m_pictures.Cancel();
    // Cancel above drops an edit that was never posted; this drops one that was posted but not
    // applied. Without both, a leftover change would go out with the next saveRow.
    if (m_pictures.UpdatesPending())
        m_pictures.CancelUpdates();
    ShowPicture(number);
}

QString ChooseJpegFile(QWidget *parent)
{
    QFileDialog dialog(parent, QStringLiteral("打开"));
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // .jpg and .jpeg in any letter case.
    dialog.setNameFilter(QStringLiteral("JPG files (*.JPG *.JPEG)"));
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setDefaultSuffix(QStringLiteral("JPG"));
    if (ui::runModal(dialog) != QDialog::Accepted)
        return {};
    // An empty string means that nothing was chosen, which btChooseClick takes as a cancel.
    return dialog.selectedFiles().value(0);
}

void TFormShowPicture::btChooseClick()
{
    if (CheckSpecialRight(this, QStringLiteral("YPTZ")))
        return;
    const QString path = ChooseJpegFile(this);
    if (path.isEmpty())
        return;

    // Copying or reading the file comes before startRow, so a failure there throws while the
    // dataset is still untouched.
    const int number = m_number;
    QString fileName;
    QByteArray data;
    if (filesMode()) {
        fileName = QFileInfo(path).absoluteFilePath();
        if (OnServerDatabase(m_pictures)) {
            // Computers sharing the database find a bare name in their Picture folder, so the
            // file is kept there under the drug's own picture name.
            const QString target = DrugPictureFile(m_drug, number, QString());
            // When the user picks the very file already kept under this name, the remove would
            // destroy it before the copy. Otherwise the remove is needed, because QFile::copy does
            // not overwrite.
            if (QFileInfo(target).absoluteFilePath() != fileName) {
                QFile::remove(target);
                if (!QFile::copy(path, target))
                    throw BusinessError(QStringLiteral("复制图片失败：") + QDir::toNativeSeparators(path));
            }
            fileName = target;
        }
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw BusinessError(QStringLiteral("读取图片失败：") + file.errorString());
        data = file.readAll();
    }

    startRow(m_pictures, locate(number), m_drug, number);
    if (filesMode()) {
        m_pictures.FieldByName(QStringLiteral("FileName")).SetAsString(storedName(fileName));
        m_pictures.FieldByName(QStringLiteral("PIC")).Clear();
    } else {
        m_pictures.FieldByName(QStringLiteral("PIC")).SetValue(data);
        m_pictures.FieldByName(QStringLiteral("FileName")).Clear();
    }
    saveRow();
    ShowPicture(number);
}

void TFormShowPicture::btDeleteClick()
{
    if (CheckSpecialRight(this, QStringLiteral("YPTZ")))
        return;
    const int number = m_number;
    if (!HasPicture(number))
        return;
    // The second button is the default, so pressing Enter by reflex keeps the picture.
    if (ShowMsgBox(this, QStringLiteral("您确信要删除该图片吗?"), QStringLiteral("提示："),
                   MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
        != IDYES)
        return;
    locate(number);
    // The name has to be read before Delete, after which the row's fields are gone.
    const QString file = DrugPictureFile(m_drug, number, m_pictures.FieldByName(QStringLiteral("FileName")).AsString());
    m_pictures.Delete();
    saveRow();
    // The file goes after its row, so a failed delete leaves the picture whole.
    if (filesMode() && insidePictureFolder(file))
        QFile::remove(file);
    // Deleting picture 3 moves to picture 2; deleting picture 1 stays there and shows it empty.
    ShowPicture(number > 1 ? number - 1 : 1);
}

void TFormShowPicture::btExitClick()
{
    reject();
}

void TFormShowPicture::FormClose()
{
    if (m_sideEdited) {
        m_side.Post();
        m_sideEdited = false;
    }
    if (m_resized) {
        if (ini::IniFile *ini = CaptureSettings()) {
            ini->WriteInteger(kSection, QStringLiteral("width"), width());
            ini->WriteInteger(kSection, QStringLiteral("height"), height());
        }
    }
}

// The exit button, Esc and the title bar's close all end here, so saving is done in this one
// place. m_closed is set before the attempt, so it is made once, and a failed save is reported but
// does not keep the dialog open.
void TFormShowPicture::done(int result)
{
    if (!m_closed) {
        m_closed = true;
        try {
            FormClose();
        } catch (const std::exception &e) {
            ShowMsgBoxWithReason(this, kSaveFailed, QString::fromUtf8(e.what()), QStringLiteral("提示："),
                                 MB_OK | MB_ICONWARNING);
        }
    }
    QDialog::done(result);
}

void TFormShowPicture::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_shown = true;
}

void TFormShowPicture::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Spontaneous events come from the window system; the resize in the constructor is not one, so
    // opening the dialog alone does not rewrite the saved size.
    if (m_shown && event->spontaneous())
        m_resized = true;
}

} // namespace lumora::core
