/*
 * Reads an insured person's card and asks the "万达" service for that person's data. openReader
 * loads the reader library, iReadCardBas answers with fields parted by "|", ReadCard keeps them in
 * the module's members, BuildMessage puts those members into a JSON message and PostTransaction
 * sends it. The members are shared state, so they must be set before a message is built. Only an
 * accepted answer reaches the global insured person, and then FinishCardRead ends the read.
 */
#include "insurance/wonders/wonders.h"

#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/settings.h"
#include "insurance/vendor_parts.h"
#include "platform/net/http.h"

#include <QJsonValue>
#include <QRandomGenerator>
#include <QUrl>

namespace lumora::insurance {

namespace {

using ReadCardFn = int(LUMORA_FRONT_END_CALL *)(int kind, const char *input, char *output);

const QString kVendor = QStringLiteral("万达");
const QString kReaderFile = QStringLiteral("SSCardDriver_SZ.dll");
const QString kCaption = QStringLiteral("提示");
const QString kPersonQuery = QStringLiteral("XX001");
const QString kSuccess = QStringLiteral("00000000");
const QString kMask = QStringLiteral("******");
constexpr int kCardAnswerSize = 1024;

// The buffers of one reader call, owned jointly by ReadCard and the task it starts. If the wait
// ends before the library answers, ReadCard returns while the task keeps its share, so the library
// still writes into living memory.
struct CardCall
{
    QByteArray input;
    QByteArray output = QByteArray(kCardAnswerSize, '\0');
    int code = 0;
};

QString yb(const QString &key, const QString &fallback = {})
{
    return core::FormDM && core::FormDM->DefaultIni
               ? core::FormDM->DefaultIni->ReadString(QStringLiteral("YB"), key, fallback)
               : fallback;
}

QString jsonText(const QString &value)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\b': out += QStringLiteral("\\b"); break;
        case '\f': out += QStringLiteral("\\f"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c; // non-ASCII as it is
        }
    }
    return out + QLatin1Char('"');
}

// An object whose members keep the order given (the service reads them in that order); each
// value is JSON text already.
QString jsonObject(const QList<QPair<QString, QString>> &members, int depth)
{
    // Members sit one level deeper than their braces: at depth 0 they get 4 spaces and the closing
    // brace none, at depth 1 they get 8 and the brace 4.
    const QString inner(4 * (depth + 1), QLatin1Char(' '));
    QString out = QStringLiteral("{\n");
    for (int i = 0; i < members.size(); ++i)
        out += inner + jsonText(members.at(i).first) + QStringLiteral(": ") + members.at(i).second +
               (i + 1 < members.size() ? QStringLiteral(",\n") : QStringLiteral("\n"));
    return out + QString(4 * depth, QLatin1Char(' ')) + QLatin1Char('}');
}

bool warn(QWidget *window, const QString &message)
{
    core::ShowMsgBox(window, message, kCaption, core::MB_OK | core::MB_ICONWARNING);
    return false;
}

} // namespace

TFormYB_Wonders::TFormYB_Wonders(QObject *owner)
    : NeuSoftModule(kVendor, QStringLiteral("WondersLibrary"), QStringLiteral("SiInterface.dll"), owner),
      m_reader(QStringLiteral("WondersCardLibrary"), kReaderFile)
{
}

// The time stamp has 17 digits, so an institution of 2 characters plus the digit fills the 20
// exactly. The cut works from the right: with 4 characters, the digit and the last millisecond
// digit fall away.
QString TFormYB_Wonders::SerialNumber(const QString &institution, const QDateTime &now, int digit)
{
    return (institution + now.toString(QStringLiteral("yyyyMMddhhmmsszzz")) + QString::number(digit)).left(20);
}

QString TFormYB_Wonders::TransactionUrl()
{
    QString base = yb(QStringLiteral("WondersUrl")).trimmed();
    if (base.isEmpty())
        base = QStringLiteral("http://127.0.0.1:8080");
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/szsi-portal/transData");
}

TFormYB_Wonders::Message TFormYB_Wonders::BuildMessage(const QString &code, const QList<Member> &body) const
{
    const core::SessionVars &s = core::Session();
    // Taken once, outside the lambda, so that the sent and the shown text carry the same
    // transTime.
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss:zzz"));
    auto text = [&](bool masked) {
        QList<QPair<QString, QString>> inner;
        for (const Member &m : body)
            inner.append({m.name, jsonText(masked && m.secret ? kMask : m.value)});
        return jsonObject({{QStringLiteral("transTime"), jsonText(time)},
                           {QStringLiteral("transType"), jsonText(code)},
                           {QStringLiteral("transVersion"), jsonText(m_transVersion)},
                           {QStringLiteral("serialNumber"), jsonText(m_serial)},
                           {QStringLiteral("cardArea"), jsonText(m_cardArea)},
                           {QStringLiteral("hospitalCode"), jsonText(core::Settings().YbUserId)},
                           {QStringLiteral("operatorCode"), jsonText(s.OperatorCode)},
                           {QStringLiteral("operatorName"), jsonText(s.OperatorName)},
                           {QStringLiteral("operatorPass"), jsonText(QString())},
                           {QStringLiteral("transBody"), jsonObject(inner, 1)},
                           {QStringLiteral("transChannel"), jsonText(QStringLiteral("10"))},
                           {QStringLiteral("verifyCode"), jsonText(m_verifyCode)},
                           {QStringLiteral("extendDeviceId"), jsonText(m_extendDeviceId)}},
                          0);
    };
    return {text(false), text(true)};
}

// `body` is written on success only and otherwise stays as the caller passed it; `reason` takes
// the service's text in both cases.
bool TFormYB_Wonders::PostTransaction(QWidget *window, const Message &message, QString &reason, QJsonObject &body)
{
    // The service answers synchronously; the same wait as a front-end call.
    const QString reply = net::httpPostUtf8(QUrl(TransactionUrl()), message.sent.toUtf8(),
                                            QByteArrayLiteral("application/json;charset=UTF-8"),
                                            FrontEnd::callTimeoutSeconds() * 1000);
    // Tested before parsing, since an empty reply would otherwise be reported as bad JSON instead
    // of a network failure.
    if (reply.isEmpty()) {
        reason = QStringLiteral("网络不通");
        return false;
    }
    QString error;
    const QJsonObject answer = net::parseJsonObject(reply.toUtf8(), &error);
    if (!error.isEmpty()) {
        reason = error;
        return false;
    }
    reason = answer.value(QStringLiteral("transReturnMessage")).toString();
    // The code must come as a JSON string: a number would give an empty text here and count as a
    // refusal.
    const bool ok = answer.value(QStringLiteral("transReturnCode")).toString() == kSuccess;
    if (ok)
        body = answer.value(QStringLiteral("transBody")).toObject();
    core::ShowMsgBox(window, QStringLiteral("入参：") + message.shown, kCaption, core::MB_OK);
    core::ShowMsgBox(window, QStringLiteral("出参：") + reply, kCaption, core::MB_OK);
    return ok;
}

bool TFormYB_Wonders::openReader(QWidget *window)
{
    if (m_readerOpen)
        return true;
    if (core::Settings().YbUserId.isEmpty())
        return warn(window, QStringLiteral("请先在[账套选项-医保]中输入[机构编号]"));
    QString ignored;
    // The entry point is looked up only once the library has loaded. The flag is set after both
    // worked, so a failed attempt is tried afresh at the next card read.
    if (!m_reader.load(&ignored) || !m_reader.entry<ReadCardFn>("iReadCardBas"))
        return warn(window, QStringLiteral("打开医保读卡接口(") + kReaderFile + QStringLiteral(")失败！"));
    m_readerOpen = true;
    return true;
}

bool TFormYB_Wonders::ReadCard(QWidget *window, QString &partnerCode, QString &cardNo, int showInfo)
{
    if (!openReader(window))
        return false;
    const QString institution = core::Settings().YbUserId;
    // Made once and used twice: the reader gets this number in its request, and the service gets
    // the same one through m_serial.
    const QString serial =
        SerialNumber(institution, QDateTime::currentDateTime(), int(QRandomGenerator::global()->bounded(9)));
    const auto read = m_reader.entry<ReadCardFn>("iReadCardBas");
    auto call = std::make_shared<CardCall>();
    call->input = ToFrontEnd(kPersonQuery + QLatin1Char('|') + serial + QLatin1Char('|') + institution + QLatin1Char('|'));
    QString unanswered;
    // `code` may be read only after the call has come back, so a missing answer is dealt with
    // before the reader's own error code.
    if (!CallAnswered(m_reader.run([call, read] { call->code = read(1, call->input.constData(), call->output.data()); }),
                      QStringLiteral("医保接口无响应"), &unanswered))
        return warn(window, unanswered);
    if (call->code != 0)
        return warn(window, QStringLiteral("读卡失败!"));
    QStringList card = FromFrontEnd(call->output.constData(), kCardAnswerSize).split(QLatin1Char('|'));
    // Positions up to 14 are read below, so a shorter answer is padded to 15 fields and the
    // missing ones read as empty.
    while (card.size() < 15)
        card << QString();
    // BuildMessage reads these members, so they are set before the message is put together. They
    // stay set if the service then refuses.
    m_serial = serial;
    m_cardArea = card.at(0);
    m_extendDeviceId = card.at(10);
    m_verifyCode = card.at(11) + QLatin1Char('|') + card.at(13);
    m_certificate = card.at(12);
    m_transVersion = card.at(14);

    // Sealed by the options window; a value written before sealing reads as it is.
    const QString password = core::OpenSealedSetting(yb(QStringLiteral("Password")));
    const QList<Member> body{{QStringLiteral("aaz500"), m_certificate},
                             {QStringLiteral("bzz269"), password, true},
                             {QStringLiteral("alc005"), QString()}};
    QString reason;
    QJsonObject person;
    if (!PostTransaction(window, BuildMessage(kPersonQuery, body), reason, person)) {
        core::ShowMsgBox(window, QStringLiteral("读取个人基本信息失败！") + reason, QStringLiteral("提示："),
                         core::MB_OK | core::MB_ICONWARNING);
        return false;
    }
    // A failed read does not get here and leaves the previous person in place. Unit and area are
    // cleared because this answer does not fill them and the previous person's would remain.
    core::InsuredPersonVars &p = core::InsuredPerson();
    // toVariant() accepts a JSON string as well as a number: "12.5" and 12.5 both give a balance
    // of 12.5, and an absent member gives 0 or an empty text.
    p.YbPersonNumber = person.value(QStringLiteral("aaz500")).toVariant().toString();
    p.YbPersonCode = person.value(QStringLiteral("aac002")).toVariant().toString();
    p.YbPersonName = person.value(QStringLiteral("aac003")).toVariant().toString();
    p.YbPersonUnit.clear();
    p.YbAreaCode.clear();
    p.YbBalance = person.value(QStringLiteral("aae240")).toVariant().toDouble();
    FinishCardRead(window, partnerCode, cardNo, showInfo);
    return true;
}

void RegisterWonders()
{
    RegisterNeuSoftContract(kVendor, [](QObject *owner) { return new TFormYB_Wonders(owner); });
}

} // namespace lumora::insurance
