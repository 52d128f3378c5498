#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace lumora::db {
class Dataset;
}

// "医保支付二维码": the sale posted to the service site, whose QR picture the customer pays with
// an insurance app. The insurance payment step opens it and books the amount due on "确定".
namespace lumora::members {

// Default.ini [YB] QrcodeUrl, else the service site; no trailing "/". Empty: no service.
QString InsuranceQrcodeServiceUrl();
// Time-out of the request (0 or less restores the default). Process-wide.
void SetInsuranceQrcodeTimeout(int timeoutMs);

// The request body: "02", the institution, the slip number's last 10 characters, ZJE and the
// line records ("$" after each), every part followed by "^". Walks the lines from the first and
// puts the cursor back.
QString InsuranceQrcodeBody(db::Dataset &header, db::Dataset &lines);

class TFormYB_Qrcode : public QDialog
{
    Q_OBJECT

public:
    // CreateForSale: the body is posted and the picture loaded before the dialog shows; without
    // the institution or the district it says so and opens without a picture.
    TFormYB_Qrcode(QWidget *owner, db::Dataset &header, db::Dataset &lines);

    QLabel *Image1 = nullptr;
    QPushButton *btOK = nullptr;     // 确定(F1或+)
    QPushButton *btCancel = nullptr; // 取消(ESC)

    bool HasPicture() const { return m_hasPicture; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void loadPicture(db::Dataset &header, db::Dataset &lines);
    void showFailure(const QString &reason);
    void fitPicture();

    QPixmap m_picture;
    bool m_hasPicture = false;
};

} // namespace lumora::members
