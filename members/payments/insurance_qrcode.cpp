/*
 * Turns a sale into a text record, posts it to the insurance service and shows the JPEG that comes
 * back as a payment QR code. The dialog's constructor does the whole exchange, so HasPicture is
 * settled once the object exists. Missing settings are reported in a message box, and later
 * failures are written where the picture would be. The request's time-out is shared by the process
 * and has to be set before the dialog is created.
 */
#include "members/payments/insurance_qrcode.h"

#include "core/dm.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/net/http.h"

#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSqlQuery>
#include <QUrl>
#include <QVBoxLayout>

namespace lumora::members {

namespace {

constexpr int kDefaultTimeoutMs = 15000;
// 2 << 20 is 2,097,152 bytes, the limit set on the reply's size.
constexpr qint64 kMaxPictureBytes = qint64(2) << 20;
int g_timeoutMs = kDefaultTimeoutMs;

QString number(const db::Dataset &data, const char *column)
{
    return db::convert::floatText(data.FieldByName(QLatin1String(column)).AsFloat());
}

// Gives an empty text when the drug has no matching insurance entry; the line record then keeps an
// empty field in that place.
QString insuranceDrugCode(const QString &drug)
{
    QSqlQuery q = core::MainDb().query(
        QStringLiteral("select YbCode,YbName from YB_YPXX where exists(select 1 from BM_YP where BM=? and "
                       "YBBM=YB_YPXX.YbCode)"),
        {drug});
    return q.next() ? db::convert::toText(q.value(0)).trimmed() : QString();
}

} // namespace

QString InsuranceQrcodeServiceUrl()
{
    QString url;
    // Without the data module or its ini file the address comes from the service site, as it does
    // when the entry is blank.
    if (core::FormDM && core::FormDM->DefaultIni)
        url = core::FormDM->DefaultIni->ReadString(QStringLiteral("YB"), QStringLiteral("QrcodeUrl"), QString()).trimmed();
    if (url.isEmpty())
        core::ServiceSiteUrl(QStringLiteral("ip"), url);
    // A loop, so that several closing slashes go as well; the request path added later starts with
    // its own.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

void SetInsuranceQrcodeTimeout(int timeoutMs)
{
    g_timeoutMs = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
}

QString InsuranceQrcodeBody(db::Dataset &header, db::Dataset &lines)
{
    const QString slip = header.FieldByName(QStringLiteral("ID")).AsString().right(10);
    QString body = QStringLiteral("02^") + core::Settings().YbUserId + QLatin1Char('^') + slip + QLatin1Char('^')
                   + number(header, "ZJE") + QLatin1Char('^');
    // The caller's datasets are live, so the current row is remembered before the walk moves it.
    const int keep = lines.RecNo();
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        const QString drug = lines.FieldByName(QStringLiteral("YPBM")).AsString();
        // Ten fields in fixed order, each closed by "|", and the ninth is left empty. The receiver
        // can tell them apart only by position, so an empty value still needs its separator. Two
        // lines end up as "...|$...|$" before the final "^".
        const QStringList fields{lines.FieldByName(QStringLiteral("NB")).AsString(),
                                 insuranceDrugCode(drug),
                                 drug,
                                 slip,
                                 number(lines, "SL"),
                                 number(lines, "DJ"),
                                 number(lines, "JE"),
                                 lines.FieldByName(QStringLiteral("YPTM")).AsString(),
                                 QString(),
                                 lines.FieldByName(QStringLiteral("SCPH")).AsString()};
        for (const QString &field : fields)
            body += field + QLatin1Char('|');
        body += QLatin1Char('$');
    }
    // With no lines the remembered row falls outside 1 to RecordCount, and the cursor is left
    // alone.
    if (keep >= 1 && keep <= lines.RecordCount())
        lines.SetRecNo(keep);
    return body + QLatin1Char('^');
}

TFormYB_Qrcode::TFormYB_Qrcode(QWidget *owner, db::Dataset &header, db::Dataset &lines) : QDialog(owner)
{
    setObjectName(QStringLiteral("TFormYB_Qrcode"));
    setWindowTitle(QStringLiteral("医保支付二维码"));
    resize(420, 480);
    Image1 = new QLabel(this);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setWordWrap(true);
    // A label showing a pixmap asks for at least the pixmap's size, which would stop the dialog
    // from being made smaller again.
    Image1->setMinimumSize(1, 1);
    btOK = new QPushButton(QStringLiteral("确定(F1或+)"), this);
    btCancel = new QPushButton(QStringLiteral("取消(ESC)"), this);
    // Push buttons in a dialog are auto-default; switching that off keeps Enter from confirming or
    // cancelling the payment.
    btOK->setAutoDefault(false);
    btCancel->setAutoDefault(false);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Image1, 1);
    layout->addLayout(buttons);
    // Comes last because it writes to Image1, and it blocks until the service answers or the
    // time-out passes.
    loadPicture(header, lines);
}

void TFormYB_Qrcode::loadPicture(db::Dataset &header, db::Dataset &lines)
{
    const core::SettingsVars &settings = core::Settings();
    const QString caption = QStringLiteral("提示");
    if (settings.YbUserId.isEmpty()) {
        core::ShowMsgBox(this, QStringLiteral("请先在[账套选项-医保]中输入[机构编号]"), caption,
                         core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    if (settings.YbDistrict.isEmpty()) {
        core::ShowMsgBox(this, QStringLiteral("请先在[账套选项-医保]中输入[所在地区]"), caption,
                         core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    const QString base = InsuranceQrcodeServiceUrl();
    if (base.isEmpty()) {
        showFailure(QStringLiteral("未设置在线服务地址"));
        return;
    }
    net::HttpRequest request;
    // Both values are percent-encoded, so Chinese text or an "&" in a setting cannot break the
    // query.
    request.url = QUrl(base + QStringLiteral("/api/erp/GetInsuranceQrcode?district=")
                       + QString::fromLatin1(QUrl::toPercentEncoding(settings.YbDistrict)) + QStringLiteral("&user_id=")
                       + QString::fromLatin1(QUrl::toPercentEncoding(settings.YbUserId)));
    request.method = "POST";
    request.body = InsuranceQrcodeBody(header, lines).toUtf8();
    request.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    request.timeoutMs = g_timeoutMs;
    request.maxBodyBytes = kMaxPictureBytes;
    const net::HttpReply reply = net::httpRequest(request);
    if (!reply.ok) {
        // When no error text is given, the status stands in for it, for example "HTTP 500".
        showFailure(reply.error.isEmpty() ? QStringLiteral("HTTP %1").arg(reply.status) : reply.error);
        return;
    }
    QImage image;
    // A successful HTTP status does not prove a picture came; a body that cannot be decoded ends
    // here.
    if (!image.loadFromData(reply.body, "JPEG")) {
        showFailure(QStringLiteral("应答不是JPEG图片"));
        return;
    }
    // The picture is kept at full size and each fit scales from it, so repeated resizing does not
    // add blur.
    m_picture = QPixmap::fromImage(image);
    m_hasPicture = true;
    fitPicture();
}

void TFormYB_Qrcode::showFailure(const QString &reason)
{
    Image1->setText(QStringLiteral("获取医保支付二维码失败，原因：") + reason);
}

void TFormYB_Qrcode::fitPicture()
{
    if (m_hasPicture)
        Image1->setPixmap(m_picture.scaled(Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TFormYB_Qrcode::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The first fit happens in the constructor, before the dialog has its final layout, so it is
    // repeated at each resize.
    fitPicture();
}

void TFormYB_Qrcode::keyPressEvent(QKeyEvent *event)
{
    // Goes through the button's click, so the keys take the same path as the mouse; other keys,
    // Esc among them, are left to QDialog.
    if (event->key() == Qt::Key_F1 || event->key() == Qt::Key_Plus) {
        btOK->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace lumora::members
