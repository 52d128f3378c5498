#pragma once

#include <QByteArray>
#include <QDialog>

class QImage;
class QLabel;

namespace lumora::core {

// The picture a JPEG encoding holds; a null image when the bytes are no readable JPEG.
QImage DecodeJpeg(const QByteArray &bytes);

// "图像": one JPEG picture stretched over a resizable window, at least 512 by 445 and as large
// as it was last left ([FormShowPic] width and height of Default.ini). Esc closes.
class TFormShowPic : public QDialog
{
    Q_OBJECT

public:
    TFormShowPic(QWidget *owner, const QByteArray &jpeg);

    QLabel *Image1() const { return m_image; }
    // Writes the size back.
    void FormClose();
    void done(int result) override;

private:
    QLabel *m_image = nullptr;
    bool m_closed = false;
};

} // namespace lumora::core
