/*
 * Takes an Alipay or WeChat Pay barcode payment for the settlement dialog and books it in the
 * wallet's row only when the reply file says it was paid. OnlinePaymentStep checks the row and the
 * folder, asks for the payment code, has the request XML written and the program run, and acts on
 * the outcome read from the reply. That outcome starts as Unknown, so a reply that fails a check
 * counts neither as paid nor as declined. Trades with an unknown outcome stay in a set for the
 * life of the process, and the step asks before it tries such a trade again.
 */
#include "members/payments/online_payment.h"

#include "core/figures/numeric.h"
#include "core/lists/lookups.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "platform/db/dataset.h"
#include "platform/sys/launcher.h"
#include "platform/sys/program_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <optional>

namespace lumora::members {

namespace {

const QString kCaption = QStringLiteral("提示：");
// A reply above 65536 bytes is not read at all; ReadPaymentReply then leaves the outcome Unknown.
constexpr qint64 kMaxReplyBytes = 64 * 1024;

struct WalletNames
{
    QString method;  // as the messages name it
    QString prefix;  // of the exchange files
    QString mode;    // the program's argument
    int kind;        // LX of the settlement row
};

WalletNames names(Wallet wallet)
{
    if (wallet == Wallet::Alipay)
        return {QStringLiteral("支付宝支付"), QStringLiteral("AliPay"), QStringLiteral("Ali"), 5};
    return {QStringLiteral("微信支付"), QStringLiteral("WxPay"), QStringLiteral("Wx"), 6};
}

// Prints two decimals first, so that the zeros cut off are those after the point: 100 gives
// "100.00", then "100.", then "100"; 12.5 gives "12.50", then "12.5".
QString amountText(double amount)
{
    QString text = QString::number(core::RoundMoney(QString(), amount), 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // A negative zero prints as "-0.00", which the cuts above leave as "-0".
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

QString programFile(const QString &name)
{
    return PaymentFolder() + QLatin1Char('/') + name;
}

// The trades whose last payment's outcome is not known: the customer may have paid.
QSet<QString> &unknownTrades()
{
    static QSet<QString> trades;
    return trades;
}

// The wallet is part of the key: slip X gives "Ali:X" or "Wx:X", so an unknown Alipay outcome does
// not make a WeChat payment of the same slip ask.
QString tradeKey(Wallet wallet, const QString &tradeNo)
{
    return names(wallet).mode + QLatin1Char(':') + tradeNo;
}

void warn(QWidget *window, const QString &text)
{
    core::ShowMsgBox(window, text, kCaption, core::MB_OK | core::MB_ICONWARNING);
}

} // namespace

QByteArray PaymentRequestXml(Wallet wallet, const PaymentOrder &order)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    if (wallet == Wallet::Alipay) {
        w.writeStartElement(QStringLiteral("AliPayIn"));
        w.writeTextElement(QStringLiteral("out_trade_no"), order.tradeNo);
        w.writeTextElement(QStringLiteral("auth_code"), order.authCode);
        w.writeTextElement(QStringLiteral("total_amount"), amountText(order.amount));
        w.writeTextElement(QStringLiteral("subject"), QStringLiteral("条码支付"));
        w.writeTextElement(QStringLiteral("body"), order.body);
        w.writeTextElement(QStringLiteral("operator_id"), order.operatorCode);
        w.writeTextElement(QStringLiteral("store_id"), order.storeCode);
    } else {
        w.writeStartElement(QStringLiteral("WxPayIn"));
        w.writeTextElement(QStringLiteral("out_trade_no"), order.tradeNo);
        w.writeTextElement(QStringLiteral("auth_code"), order.authCode);
        // In yuan, as the Alipay file: the program converts.
        w.writeTextElement(QStringLiteral("total_fee"), amountText(order.amount));
        w.writeTextElement(QStringLiteral("body"), order.body);
    }
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

// Checks from the outside in: file, size, XML, retCode, retMessage. An early return that sets only
// the message keeps the status Unknown.
PaymentResult ReadPaymentReply(const QString &path)
{
    PaymentResult result;
    QFile file(path);
    if (!file.exists()) {
        result.message = QStringLiteral("支付程序没有写出应答文件");
        return result;
    }
    if (file.size() > kMaxReplyBytes || !file.open(QIODevice::ReadOnly)) {
        result.message = QStringLiteral("应答文件无法读取");
        return result;
    }
    QXmlStreamReader xml(file.read(kMaxReplyBytes));
    std::optional<QString> code, message;
    // Looks only at the children of the root element, whatever the root is called. Other elements
    // are skipped whole, and of a repeated field the last one counts.
    if (xml.readNextStartElement()) {
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("retCode"))
                code = xml.readElementText().trimmed();
            else if (xml.name() == QLatin1String("retMessage"))
                message = xml.readElementText().trimmed();
            else
                xml.skipCurrentElement();
        }
    }
    // Reads on to the end of the document, since both fields may be complete while the rest is
    // broken: stray text after the closing root tag must turn up as an error here and not pass as
    // a payment.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    if (xml.hasError()) {
        result.message = QStringLiteral("应答文件不是有效的XML：") + xml.errorString();
        return result;
    }
    if (!code || code->isEmpty()) {
        result.message = QStringLiteral("应答文件中没有[retCode]");
        return result;
    }
    // Decided before retMessage is asked for: a "1" without a message is still a decline, and
    // OnlinePaymentStep shows a text of its own for the empty message.
    if (*code == QStringLiteral("1")) {
        result.status = PaymentResult::Status::Declined;
        result.message = message.value_or(QString());
        return result;
    }
    if (!message) {
        result.message = QStringLiteral("应答文件中没有[retMessage]");
        return result;
    }
    result.status = PaymentResult::Status::Paid;
    result.message = *message;
    return result;
}

QString PaymentFolder()
{
    return sys::programPath(QStringLiteral("Ali_Wx_Pay"));
}

bool WritePaymentRequest(Wallet wallet, const PaymentOrder &order, QString *error)
{
    QFile request(programFile(names(wallet).prefix + QStringLiteral("In.xml")));
    if (!request.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("写入文件[") + request.fileName() + QStringLiteral("]失败！");
        return false;
    }
    // The payment code is the customer's: the file is readable by this user only.
    request.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray xml = PaymentRequestXml(wallet, order);
    if (request.write(xml) != xml.size()) {
        *error = QStringLiteral("写入文件[") + request.fileName() + QStringLiteral("]失败！");
        return false;
    }
    return true;
}

QString PaymentProgram()
{
    return programFile(QStringLiteral("Ali_Wx_Pay.exe"));
}

PaymentResult RunPaymentProgram(Wallet wallet)
{
    const WalletNames n = names(wallet);
    const QString reply = programFile(n.prefix + QStringLiteral("Out.xml"));
    // Left in place, the reply of an earlier run would be read as the outcome of this one if the
    // program writes nothing.
    QFile::remove(reply);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    // A person is paying: no time-out; the exit code says nothing, the reply does.
    sys::runAndWait(PaymentProgram(), {n.mode}, -1, nullptr, &error);
    QGuiApplication::restoreOverrideCursor();
    PaymentResult result = ReadPaymentReply(reply);
    // The launcher's error only helps to explain an unknown outcome; once the reply gives Paid or
    // Declined, that stands and the error is dropped.
    if (result.status == PaymentResult::Status::Unknown && !error.trimmed().isEmpty())
        result.message += QStringLiteral("（") + error.trimmed() + QStringLiteral("）");
    return result;
}

// The checks that need nothing from the customer come first: the payment code is asked for only
// when the row exists, has no amount yet and the folder is there. A return before the run books
// nothing and leaves the remembered trades as they were.
void OnlinePaymentStep(Wallet wallet, core::PaymentStepContext &context)
{
    const WalletNames n = names(wallet);
    QWidget *window = context.window;
    db::Dataset &rows = context.rows;
    if (!rows.Locate(QStringLiteral("LX"), {n.kind})) {
        warn(window, QStringLiteral("没有找到与[") + n.method + QStringLiteral("]相对应的结算方式！"));
        return;
    }
    if (rows.FieldByName(QStringLiteral("SK")).AsFloat() > 0) {
        warn(window, QStringLiteral("已支付成功，不能重复支付！"));
        return;
    }
    if (!QFileInfo(PaymentFolder()).isDir()) {
        warn(window, QStringLiteral("请先配置[") + n.method + QStringLiteral("]的相关参数！"));
        return;
    }
    db::Dataset &header = context.header;
    PaymentOrder order;
    order.tradeNo = header.FieldByName(QStringLiteral("ID")).AsString();
    const QString key = tradeKey(wallet, order.tradeNo);
    if (unknownTrades().contains(key)
        && core::ShowMsgBox(window, QStringLiteral("上次支付结果未知，顾客可能已付款，是否继续？"), kCaption,
                            core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
               != core::IDYES)
        return;
    // Masked: the code is the customer's and is never shown.
    if (!core::InputText(n.method, QStringLiteral("请输入付款码："), 1, order.authCode))
        return;
    order.authCode = order.authCode.trimmed();
    // WJS is what the other rows have left open: of 100 with 30 in cash, 70 is asked for.
    order.amount = header.FieldByName(QStringLiteral("WJS")).AsFloat();
    order.body = header.FieldByName(QStringLiteral("ZY")).AsString();
    order.operatorCode = core::Session().OperatorCode;
    order.storeCode = header.FieldByName(QStringLiteral("BMBM")).AsString();

    QString error;
    if (!WritePaymentRequest(wallet, order, &error)) {
        warn(window, error);
        return;
    }
    if (!QFileInfo::exists(PaymentProgram())) {
        warn(window, QLatin1Char('[') + PaymentProgram() + QStringLiteral("]文件不存在！"));
        return;
    }
    const PaymentResult result = RunPaymentProgram(wallet);
    switch (result.status) {
    case PaymentResult::Status::Paid:
        unknownTrades().remove(key);
        // Edit works on the current row, so the wallet's row is made current again before SK is
        // set.
        if (rows.Locate(QStringLiteral("LX"), {n.kind})) {
            rows.Edit();
            rows.FieldByName(QStringLiteral("SK")).SetAsFloat(header.FieldByName(QStringLiteral("WJS")).AsFloat());
            rows.Post();
        }
        warn(window, QLatin1Char('[') + n.method + QStringLiteral("]成功！"));
        context.confirmNext = true;
        return;
    // An earlier unknown mark of the trade stays: this decline says nothing about the run before
    // it, so a further try still asks.
    case PaymentResult::Status::Declined:
        warn(window, result.message.isEmpty() ? QStringLiteral("支付失败！") : result.message);
        return;
    case PaymentResult::Status::Unknown:
        unknownTrades().insert(key);
        warn(window, QStringLiteral("支付结果未知！") + result.message);
        return;
    }
}

void ForgetUnknownPayments()
{
    unknownTrades().clear();
}

} // namespace lumora::members
