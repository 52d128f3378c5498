/*
 * Builds requests for the two text-message gateways, sends them and turns the replies into results
 * or message boxes. LoadSmsSettings fills the shared session from the ini file. The senders and
 * account queries then pass it to accountQuery and request, and cut the answer with SplitSmsReply.
 * The provider type decides the paths, field names, reply separator and success code, so a change
 * for one type must be followed through each of these. SmsAccountReady comes before a send or an
 * account query, because it can open the settings and reload the session.
 */
#include "members/messages/sms_gateway.h"

#include "core/dm.h"
#include "platform/ini/ini_file.h"
#include "platform/net/http.h"
#include "platform/sys/secrets.h"
#include "platform/text/gbk.h"

#include <QUrl>

#include <cmath>

namespace lumora::members {

namespace {

// Copied into each request as it is built, so a change reaches later requests and not one already
// waiting.
int g_timeoutMs = kSmsTimeoutMs;
SmsSettingsOpener g_opener = nullptr;

// Null while there is no data module or it has no ini file. The two readers below then return
// their fallback, and WriteSmsPassword writes nothing.
ini::IniFile *defaultIni()
{
    return core::FormDM ? core::FormDM->DefaultIni.get() : nullptr;
}

QString iniText(const QString &key, const QString &fallback = {})
{
    ini::IniFile *ini = defaultIni();
    return ini ? ini->ReadString(kSmsSection, key, fallback) : fallback;
}

int iniNumber(const QString &key, int fallback)
{
    ini::IniFile *ini = defaultIni();
    return ini ? ini->ReadInteger(kSmsSection, key, fallback) : fallback;
}

// The request paths begin with a slash, so the base must not end with one: " host/sms// " becomes
// "host/sms", and "/tx/?" can follow it directly.
QString trimmedBase(QString url)
{
    url = url.trimmed();
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

// Only 0 is type A; any other number takes the type B branches here. SendSms and SendSmsJob
// therefore turn away everything but 0 and 1 before they send.
bool isTypeA(const SmsSettings &s) { return s.ProviderType == 0; }

// The account fields of every request, in the gateway's order.
QByteArray accountQuery(const SmsSettings &s)
{
    // Each value goes through SmsEncode, so an "&" or "=" inside a password becomes "%26" or "%3d"
    // and cannot start another field.
    if (isTypeA(s))
        return "CORPID=" + SmsEncode(s.UserId) + "&USERNAME=" + SmsEncode(s.UserName) + "&PASSWORD=" + SmsEncode(s.Pwd);
    return "uid=" + SmsEncode(s.UserId) + "&pwd=" + SmsEncode(s.Pwd);
}

// When answered is true, text holds the decoded reply, which may still be empty; otherwise error
// holds the reason to show.
struct GatewayAnswer
{
    bool answered = false;
    QString text;
    QString error;
};

// One request: type A by GET, type B by POST with an empty form body. The reply is GBK text.
GatewayAnswer request(const SmsSettings &s, const QByteArray &pathAndQuery)
{
    GatewayAnswer out;
    if (s.BaseUrl.isEmpty()) {
        out.error = QStringLiteral("未设置短信网关地址");
        return out;
    }
    net::HttpRequest r;
    // The path and query are already percent-encoded, so the address is parsed as encoded text and
    // the GBK escapes stay as they are. Strict mode makes a malformed address invalid instead of
    // repairing it, and the check below then reports it.
    r.url = QUrl::fromEncoded(s.BaseUrl.toUtf8() + pathAndQuery, QUrl::StrictMode);
    if (!r.url.isValid()) {
        out.error = QStringLiteral("短信网关地址无效");
        return out;
    }
    r.method = isTypeA(s) ? QByteArrayLiteral("GET") : QByteArrayLiteral("POST");
    r.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")});
    r.timeoutMs = g_timeoutMs;
    r.maxBodyBytes = 64 * 1024;
    const net::HttpReply reply = net::httpRequest(r);
    if (!reply.ok) {
        // The query holds the account's password: a reason that quotes the address loses it.
        QString reason = reply.error.isEmpty() ? QStringLiteral("HTTP %1").arg(reply.status) : reply.error;
        const QString bare = r.url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
        // A reason may quote the address encoded, decoded or in display form, so each spelling is
        // replaced by the address without query and user information.
        for (const QString &form : {r.url.toString(QUrl::FullyEncoded), r.url.toString(), r.url.toDisplayString()})
            reason.replace(form, bare);
        // A spelling the loop did not match is cut at the first question mark. A reason that does
        // not mention "http" keeps its question marks.
        const qsizetype query = reason.indexOf(QLatin1Char('?'));
        if (query >= 0 && reason.contains(QLatin1String("http")))
            reason = reason.left(query);
        out.error = reason;
        return out;
    }
    out.answered = true;
    out.text = text::fromGbk(reply.body);
    return out;
}

void showHint(const QString &text)
{
    core::ShowMsgBox(nullptr, text, kSmsHint, core::MB_OK | core::MB_ICONINFORMATION);
}

void showTransportFailure(const QString &reason)
{
    core::ShowMsgBox(nullptr, QStringLiteral("提交数据失败！原因：") + reason, kSmsHint,
                     core::MB_OK | core::MB_ICONWARNING);
}

// The whole text must be a number: "100" gives 100, while "100ok" returns false and leaves value
// at 0. Only the return value tells a failure from a real 0.
bool wholeNumber(const QString &text, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

const QString kAuthFailed = QStringLiteral("不好意思，验证失败!可能帐号或密码填写错误。");

} // namespace

SmsSettings &SmsSession()
{
    // Created at the first call and kept until the program ends. References to it stay valid, but
    // their contents change whenever LoadSmsSettings runs.
    static SmsSettings session;
    return session;
}

QString ReadSmsPassword()
{
    const QString stored = iniText(QStringLiteral("Pwd"));
    // The prefix tells the two stored forms apart, so a value in the old form must not be written
    // with it.
    if (stored.startsWith(QLatin1String("S1:"))) {
        QString plain;
        sys::decryptSecret(stored, plain);
        return plain;
    }
    // Written before passwords were sealed: the old reversible form, sealed at the next save.
    return core::ScrambleText(stored, 1);
}

void WriteSmsPassword(const QString &plain)
{
    if (ini::IniFile *ini = defaultIni())
        ini->WriteString(kSmsSection, QStringLiteral("Pwd"), sys::encryptSecret(plain));
}

void LoadSmsSettings(bool withTemplates)
{
    SmsSettings &s = SmsSession();
    s.UserId = iniText(QStringLiteral("UserId"));
    s.UserName = iniText(QStringLiteral("UserName"));
    s.Pwd = ReadSmsPassword();
    s.ProviderType = iniNumber(QStringLiteral("ProviderType"), 0);
    if (withTemplates) {
        s.Content1 = iniText(QStringLiteral("Content1"));
        s.Content2 = iniText(QStringLiteral("Content2"));
        const int way1 = iniNumber(QStringLiteral("SendWay1"), 0);
        const int way2 = iniNumber(QStringLiteral("SendWay2"), 0);
        // An empty template switches its notice off whatever way is stored. A stored 0 also
        // becomes -1, because 0 in the session means not loaded: way 2 with a text stays 2, way 2
        // without one gives -1.
        s.RechargeWay = s.Content1.isEmpty() || way1 == 0 ? -1 : way1;
        s.SaleWay = s.Content2.isEmpty() || way2 == 0 ? -1 : way2;
    }
    // The hash is made from the password just read from the ini file, never from the session's old
    // value, so loading twice does not hash a hash.
    if (s.ProviderType != 0) {
        s.Pwd = core::md5Hex(s.Pwd);
        s.BaseUrl = trimmedBase(iniText(kSmsBaseUrlKeyB));
    } else {
        s.BaseUrl = trimmedBase(iniText(kSmsBaseUrlKeyA));
    }
}

void SetSmsSettingsOpener(SmsSettingsOpener opener)
{
    g_opener = opener;
}

void OpenSmsAccountSettings()
{
    // The reload below runs even when no dialog is set. It covers the account part only, so the
    // session's templates and ways stay as they were until LoadSmsSettings(true).
    if (g_opener)
        g_opener();
    LoadSmsSettings(false);
}

void SetSmsTimeoutForTests(int timeoutMs)
{
    // Zero or a negative number brings back the default of 30000 ms.
    g_timeoutMs = timeoutMs > 0 ? timeoutMs : kSmsTimeoutMs;
}

int SmsTimeout()
{
    return g_timeoutMs;
}

QByteArray SmsEncode(const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray bytes = text::toGbk(text);
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // A plain char may be signed, and a GBK byte from 128 up would then be negative and index
        // outside the hex table. With the cast, byte 0xd6 gives "%d6".
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')
            || QByteArrayView("*@._-$!'()").contains(char(b))) {
            out += char(b);
        } else if (b == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0f];
        }
    }
    return out;
}

QStringList SplitSmsReply(const QString &reply, QChar separator)
{
    QStringList fields;
    QString current;
    bool inField = false, quoted = false;
    // Adds a field only when one has begun, so a run of blanks adds nothing, while a separator
    // always adds one. With "|", "100||5" gives "100", "" and "5", and "100| 5 " gives "100" and
    // "5". In "a |b" the blank ends "a" and the separator then adds an empty field.
    const auto flush = [&] {
        if (inField)
            fields << current;
        current.clear();
        inField = false;
    };
    for (qsizetype i = 0; i < reply.size(); ++i) {
        const QChar c = reply.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes, two quote marks stand for one, and the extra step skips the
                // second. A single mark ends the quoting, while separators and blanks before it
                // belong to the field.
                if (i + 1 < reply.size() && reply.at(i + 1) == QLatin1Char('"')) {
                    current += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                current += c;
            }
            continue;
        }
        if (c == separator) {
            // Two separators in a row leave an empty field between them.
            fields << current;
            current.clear();
            inField = false;
            continue;
        }
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            flush();
            continue;
        }
        // A quote mark opens quoting only at the start of a field; later in a field it is an
        // ordinary character. Setting inField here lets a bare "" count as an empty field.
        if (c == QLatin1Char('"') && !inField) {
            quoted = true;
            inField = true;
            continue;
        }
        current += c;
        inField = true;
    }
    flush();
    return fields;
}

QString SmsCodeReason(int code)
{
    static const char *const reasons[] = {"验证失败", "短信不足", "操作失败",     "非法字符",     "内容过多",
                                          "号码过多", "频率过快", "号码内容空",   "账号冻结",     "禁止频繁单条发送",
                                          "系统暂定发送", "号码错误", "定时时间格式不对", "账号被锁，10分钟后登录"};
    // Codes 101 to 114 map to table entries 0 to 13, so 105 reads entry 4. A new reason needs the
    // upper bound moved with it, and the bound must not pass the table's end.
    if (code < 101 || code > 114)
        return {};
    return QString::fromUtf8(reasons[code - 101]);
}

int SmsBatchSize(int providerType)
{
    return providerType == 0 ? 100 : 200;
}

SmsBatchReply SendSmsBatch(const SmsSettings &s, const QStringList &numbers, const QString &content,
                           const QString &time)
{
    QByteArray numberList;
    for (const QString &n : numbers) {
        if (!numberList.isEmpty())
            numberList += ',';
        // The commas are added outside SmsEncode, which would turn them into "%2c" and join the
        // numbers into one value.
        numberList += SmsEncode(n);
    }
    const bool a = isTypeA(s);
    QByteArray query = (a ? "/?" : "/tx/?") + accountQuery(s) + (a ? "&CONTENT=" : "&content=") + SmsEncode(content);
    // Left out for an immediate send; both gateway types take the same field name.
    if (!time.isEmpty())
        query += "&sendtime=" + SmsEncode(time);
    query += (a ? "&MOBILE=" : "&mobile=") + numberList;

    SmsBatchReply out;
    const GatewayAnswer answer = request(s, query);
    if (!answer.answered) {
        out.reason = answer.error;
        return out;
    }
    const QStringList fields = SplitSmsReply(answer.text, a ? QLatin1Char(':') : QLatin1Char('|'));
    // An empty or blank reply, or a single empty field, says nothing about delivery. The result
    // stays Unknown, which the send journal keeps apart from a rejection because the batch may
    // have gone out.
    if (fields.isEmpty() || (fields.size() == 1 && fields.first().isEmpty())) {
        out.reason = QStringLiteral("短信网关没有应答");
        return out;
    }
    if (a) {
        // On type A a first field of "1" means sent. Otherwise the second field is the reason, and
        // without one the raw reply is shown, cut to 100 characters.
        if (fields.at(0) == QLatin1String("1")) {
            out.result = SmsBatchReply::Result::Sent;
            return out;
        }
        out.result = SmsBatchReply::Result::Rejected;
        out.reason = fields.size() > 1 ? fields.at(1) : QStringLiteral("无法识别的应答：") + answer.text.trimmed().left(100);
        return out;
    }
    int code = 0;
    if (!wholeNumber(fields.at(0), code)) {
        out.result = SmsBatchReply::Result::Rejected;
        out.reason = QStringLiteral("无法识别的应答：") + answer.text.trimmed().left(100);
        return out;
    }
    // On type B 100 means sent and every other number is a rejection: 102 gets the table's second
    // reason, and a code outside the table an empty one.
    if (code == 100) {
        out.result = SmsBatchReply::Result::Sent;
        return out;
    }
    out.result = SmsBatchReply::Result::Rejected;
    out.reason = SmsCodeReason(code);
    return out;
}

// The ordinal counts the batches sent so far, this one included, so callers raise it before the
// call. The ordinal and count are used only for a success.
void ShowSmsBatchReply(const SmsBatchReply &reply, int ordinal, int count)
{
    switch (reply.result) {
    case SmsBatchReply::Result::Sent:
        showHint(QStringLiteral("恭喜你第%1次成功发送%2条短信！").arg(ordinal).arg(count));
        break;
    case SmsBatchReply::Result::Rejected:
        core::ShowMsgBox(nullptr, QStringLiteral("不好意思，") + reply.reason, kSmsHint,
                         core::MB_OK | core::MB_ICONWARNING);
        break;
    case SmsBatchReply::Result::Unknown:
        showTransportFailure(reply.reason);
        break;
    }
}

bool SmsAccountReady()
{
    if (SmsSession().UserId.isEmpty())
        OpenSmsAccountSettings();
    // Read again rather than remembered, because the settings call above reloads the session and
    // may have filled in the account.
    return !SmsSession().UserId.isEmpty();
}

bool SendSms(const QStringList &numbers, const QString &content, const QString &time)
{
    if (!SmsAccountReady())
        return false;
    const SmsSettings &s = SmsSession();
    // An unknown gateway type ends the send without a message.
    if (s.ProviderType != 0 && s.ProviderType != 1)
        return false;
    const int size = SmsBatchSize(s.ProviderType);
    int ordinal = 0;
    for (qsizetype start = 0; start < numbers.size(); start += size) {
        // The last batch takes what is left: 250 numbers go out as 100, 100 and 50 on type A, or
        // as 200 and 50 on type B. An empty list sends nothing and returns true.
        const QStringList batch = numbers.mid(start, size);
        const SmsBatchReply reply = SendSmsBatch(s, batch, content, time);
        if (reply.result == SmsBatchReply::Result::Sent)
            ++ordinal;
        ShowSmsBatchReply(reply, ordinal, int(batch.size()));
        // Batches sent before the stop stay sent, and false does not say how many there were.
        // SendSmsJob is the sender that records this per number.
        if (reply.result != SmsBatchReply::Result::Sent)
            return false;
    }
    return true;
}

void ShowSmsSentCount()
{
    if (!SmsAccountReady())
        return;
    const SmsSettings &s = SmsSession();
    if (isTypeA(s)) {
        showHint(QStringLiteral("不好意思，暂不支持该功能!"));
        return;
    }
    // The count shares its path with the type B balance query; only cmd=send tells them apart.
    const GatewayAnswer answer = request(s, "/mm/?" + accountQuery(s) + "&cmd=send");
    if (!answer.answered) {
        showTransportFailure(answer.error);
        return;
    }
    const QStringList f = SplitSmsReply(answer.text, QLatin1Char('|'));
    // The figure is the third field, so a shorter reply shows nothing: "100||57" reports 57.
    if (f.size() < 3)
        return;
    if (f.at(0) == QLatin1String("100"))
        showHint(QStringLiteral("到目前为止,您已发短信") + f.at(2) + QStringLiteral("条。"));
    else if (f.at(0) == QLatin1String("101"))
        showHint(kAuthFailed);
}

void ShowSmsBalance()
{
    if (!SmsAccountReady())
        return;
    const SmsSettings &s = SmsSession();
    const GatewayAnswer answer = request(s, isTypeA(s) ? "/Balance.asp?" + accountQuery(s) : "/mm/?" + accountQuery(s));
    if (!answer.answered) {
        showTransportFailure(answer.error);
        return;
    }
    if (isTypeA(s)) {
        const QStringList f = SplitSmsReply(answer.text, QLatin1Char(':'));
        if (f.isEmpty())
            return;
        // Two fields are a code and its explanation, and the explanation is shown. Any other shape
        // is read as the balance in the first field.
        if (f.size() == 2)
            showHint(f.at(1) + QStringLiteral("。"));
        else
            showHint(QStringLiteral("到目前为止,您还剩余短信") + f.at(0) + QStringLiteral("条。"));
        return;
    }
    const QStringList f = SplitSmsReply(answer.text, QLatin1Char('|'));
    if (f.size() < 3)
        return;
    if (f.at(0) == QLatin1String("100"))
        showHint(QStringLiteral("到目前为止,您还剩余短信") + f.at(2) + QStringLiteral("条。"));
    else if (f.at(0) == QLatin1String("101"))
        showHint(kAuthFailed);
}

void ChangeSmsPassword()
{
    if (SmsSession().UserId.isEmpty())
        return;
    QString typed;
    // Cancelling the input ends here, before anything is sent to the gateway.
    if (!core::InputText(QStringLiteral("修改密码"), QStringLiteral("新密码："), 1, typed))
        return;
    const SmsSettings &s = SmsSession();
    const bool a = isTypeA(s);
    const QByteArray query = a ? "/Upassword.asp?" + accountQuery(s) + "&NEWPASSWORD=" + SmsEncode(typed)
                               : "/pw/?" + accountQuery(s) + "&newpwd=" + SmsEncode(typed);
    const GatewayAnswer answer = request(s, query);
    if (!answer.answered) {
        showTransportFailure(answer.error);
        return;
    }
    const QStringList f = SplitSmsReply(answer.text, a ? QLatin1Char(':') : QLatin1Char('|'));
    const QString code = f.isEmpty() ? QString() : f.first();
    // Success is "1" on type A and "100" on type B; a failed login is "-5" or "101". Any other
    // type A answer, even an empty one, asks for a new password, while on type B only "103" does
    // and other codes show nothing.
    if (code == (a ? QLatin1String("1") : QLatin1String("100")))
        showHint(QStringLiteral("修改密码成功!"));
    else if (code == (a ? QLatin1String("-5") : QLatin1String("101")))
        showHint(kAuthFailed);
    else if (a || code == QLatin1String("103"))
        showHint(QStringLiteral("请填写新密码!"));
}

int SmsCharacterCount(const QString &content)
{
    const QByteArray bytes = text::toGbk(content);
    int n = 0;
    // A byte from 128 up takes the next byte with it, so the pair counts once: "中a" is three GBK
    // bytes and two characters.
    for (qsizetype i = 0; i < bytes.size(); ++i, ++n)
        if (static_cast<unsigned char>(bytes.at(i)) >= 128)
            ++i;
    return n;
}

QString SmsLengthText(const QString &content)
{
    if (content.isEmpty())
        return {};
    const int n = SmsCharacterCount(content);
    const QString crlf2 = QStringLiteral("\r\r");
    QString out = QStringLiteral("检查结果：当前短信内容一共包含%1个字").arg(n);
    // Both divisions round up. 65 characters make (65+63)/64 = 2 messages at 64 each, but
    // (65+69)/70 = 1 at 70 each. The limit of 280 gives 5 and 4, and 281 is reported as one over.
    if (n <= 280)
        out += QStringLiteral("。移动手机按%1条发送；电信和联通手机按%2条发送。").arg((n + 63) / 64).arg((n + 69) / 70);
    else
        out += crlf2 + QStringLiteral("，超出规定长度%1个字，需要精简。").arg(n - 280);
    out += crlf2 + QStringLiteral("计费标准：1.移动手机，短信内容最多280个字，每64个字1条，计费1次。") + crlf2
           + QStringLiteral("          2.电信和联通手机，短信内容最多280个字，每70个字1条，计费1次。");
    return out;
}

void CheckSmsLength(const QString &content)
{
    const QString text = SmsLengthText(content);
    if (!text.isEmpty())
        core::ShowMsgBox(nullptr, text, QStringLiteral("提示"), core::MB_OK | core::MB_ICONINFORMATION);
}

} // namespace lumora::members
