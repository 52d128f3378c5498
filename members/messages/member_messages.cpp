/*
 * Tells a member about a recharge or a sale, by text message or by WeChat. SendMemberNoticeNow is
 * the entry point handed to core: it reads the member afresh, then a setting for the kind of event
 * picks one channel. The text path fills a template from the session's SMS settings and passes it
 * to SendSms; the WeChat path builds a JSON body, for which the document header is read first, and
 * posts it to the service. Both rest on the main connection held by FormDM, and without it no
 * notice goes out.
 */
#include "members/messages/member_messages.h"

#include "core/dm.h"
#include "members/messages/sms_gateway.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/net/http.h"
#include "platform/text/gbk.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace lumora::members {

namespace {

using Event = core::MemberNotice::Event;

// Null while FormDM does not exist or holds no connection, so each caller tests the result before
// querying.
db::Connection *mainDb()
{
    return core::FormDM ? core::FormDM->MainConnection.get() : nullptr;
}

// Without an AM/PM marker Qt reads hh as the 24-hour clock, so seven past two in the afternoon
// gives 14:07:00.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// A document header's columns by upper-case name (missing ones read as empty).
QVariantMap readHeader(const QString &table, const QString &id)
{
    // An empty map stands for no connection, no id and no such row alike; the message body then
    // carries empty strings for the header's fields. The table name is joined into the SQL text,
    // so it has to be a fixed name from the code; only the id is bound.
    QVariantMap out;
    db::Connection *c = mainDb();
    if (!c || id.isEmpty())
        return out;
    QSqlQuery q = c->query(QStringLiteral("select * from ") + table + QStringLiteral(" where ID=?"), {id});
    if (!q.next())
        return out;
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i)
        out.insert(r.fieldName(i).toUpper(), q.value(i));
    return out;
}

// Floating values go through PlainNumber so that 12.50 reads 12.5, and a null becomes an empty
// string rather than 0.
QString textOf(const QVariant &v)
{
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return PlainNumber(v.toDouble());
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(kTimeFormat);
    return v.toString();
}

// A value that may be a number stored as text (SQLite) or numeric (PostgreSQL) as plain text.
QString figureOf(const QVariant &v)
{
    // Goes by whether the text parses, not by the stored type: "12.50" and 12.5 both give 12.5. An
    // empty or non-numeric value falls through to textOf.
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    return ok ? PlainNumber(d) : textOf(v);
}

QString dateTimeOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(kTimeFormat);
    // The first 19 characters hold the date and time to the second, so a fraction or zone after
    // them is dropped: 2024-03-05T14:07:09.250 gives 2024-03-05 14:07:09. Text that does not parse
    // is returned as it stands.
    const QDateTime parsed = QDateTime::fromString(v.toString().left(19), Qt::ISODate);
    return parsed.isValid() ? parsed.toString(kTimeFormat) : v.toString();
}

// The second button is the default, so pressing Enter at once answers No and nothing is sent.
bool askFirst()
{
    return core::ShowMsgBox(nullptr, QStringLiteral("需要短信提示吗?"), kSmsHint,
                            core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2)
           == core::IDYES;
}

// Both text notices; `way` is the session's way of the event.
void sendTextNotice(const int &way, const NoticeMember &member, NoticeValues values)
{
    // Zero makes the settings load first. The way is taken by reference to the session's field, so
    // the tests below see what the load stored; a copy would still be 0. After that a negative way
    // sends nothing, 2 asks the user, and other values send straight away.
    if (way == 0)
        LoadSmsSettings(true);
    if (way < 0 || !IsNoticeMobile(member.SJ))
        return;
    // Asked only once the number has passed, so the user is not questioned about a member who
    // cannot be texted.
    if (way == 2 && !askFirst())
        return;
    const SmsSettings &s = SmsSession();
    // A recharge arrives without a card number, so one is looked up here, after the checks that
    // may end the notice. The values are a copy, so the caller's are untouched.
    if (values.event == Event::Recharge)
        values.cardNumber = RechargeNoticeCard(member.BM);
    const QString filled = FillNoticeTemplate(values.event == Event::Recharge ? s.Content1 : s.Content2, member, values);
    SendSms({member.SJ}, filled, QString());
}

// Fills what both events share; the caller still has to set the amounts, and for a sale the card
// and points.
NoticeValues valuesNow(Event event)
{
    NoticeValues v;
    v.event = event;
    v.now = QDateTime::currentDateTime();
    v.companyName = core::Settings().CompanyName;
    return v;
}

void postWeChat(const QJsonObject &body)
{
    const auto failed = [](const QString &reason) {
        core::ShowMsgBox(nullptr, QStringLiteral("发送消息失败，原因：") + reason, kSmsHint,
                         core::MB_OK | core::MB_ICONWARNING);
    };
    const QString base = WeChatServiceUrl();
    if (base.isEmpty()) {
        failed(QStringLiteral("未设置在线服务地址"));
        return;
    }
    QString reply;
    // A failed request is shown to the user and goes no further, so the code that raised the
    // notice does not see an HttpError.
    try {
        core::HttpPostUtf8(base + QStringLiteral("/Api/Wx/SendTemplateMessage"),
                           QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Indented)), reply,
                           SmsTimeout(), QByteArrayLiteral("application/json; charset=utf-8"));
    } catch (const core::HttpError &e) {
        failed(e.message());
        return;
    }
    const QJsonObject answer = net::parseJsonObject(reply.toUtf8());
    if (!answer.contains(QLatin1String("retcode")))
        return;
    const QJsonValue code = answer.value(QLatin1String("retcode"));
    const bool zero = code.isString() ? code.toString().trimmed() == QLatin1String("0") : code.toDouble(-1) == 0;
    if (zero)
        failed(answer.value(QLatin1String("retmsg")).toVariant().toString());
}

bool weChatReady(const NoticeMember &member)
{
    // A missing account is a setup matter and is reported, whereas a member without an OpenId is
    // passed over silently. The account is tested first, so its message appears for such members
    // too.
    if (core::Settings().WxAccountId.isEmpty()) {
        core::ShowMsgBox(nullptr, QStringLiteral("请先在帐套选项中填写微信帐号"), kSmsHint,
                         core::MB_OK | core::MB_ICONWARNING);
        return false;
    }
    return !member.OpenId.trimmed().isEmpty();
}

} // namespace

bool ReadNoticeMember(const QString &code, NoticeMember &m)
{
    db::Connection *c = mainDb();
    if (!c || code.isEmpty())
        return false;
    // The values below are read by position, so the column list and the indexes must change
    // together. The member is written only when a row is found.
    QSqlQuery q = c->query(
        QStringLiteral("select BM,MC,XB,SJ,OpenId,CARD_YE,LJJF,SYJF,DWLX from BM_WLDW where BM=?"), {code});
    if (!q.next())
        return false;
    m.BM = q.value(0).toString();
    m.MC = q.value(1).toString();
    m.XB = q.value(2).toString();
    m.SJ = q.value(3).toString();
    m.OpenId = q.value(4).toString();
    m.CARD_YE = q.value(5).toDouble();
    m.LJJF = q.value(6).toDouble();
    m.SYJF = q.value(7).toDouble();
    m.DWLX = q.value(8).toInt();
    return true;
}

QString PlainNumber(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // Four decimals, then trailing zeros and the point are cut: 12.5 goes from 12.5000 to 12.5,
    // and 100 from 100.0000 to 100. The loop needs the point to be present, or 100 would shrink to
    // 1. A tiny negative such as -0.00001 ends as -0 and is turned into 0.
    QString text = QString::number(value, 'f', 4);
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Takes 11 characters beginning with 13 to 19, so a number with a country prefix or separators is
// refused.
bool IsNoticeMobile(const QString &number)
{
    if (number.size() != 11 || number.at(0) != QLatin1Char('1'))
        return false;
    return number.at(1) >= QLatin1Char('3') && number.at(1) <= QLatin1Char('9');
}

QString FillNoticeTemplate(const QString &text, const NoticeMember &m, const NoticeValues &v)
{
    const bool recharge = v.event == Event::Recharge;
    const QString card = v.cardNumber.isEmpty() ? m.BM : v.cardNumber;
    QString out = text;
    // Replacements run one after another on the same text, so a placeholder inside an inserted
    // value is itself replaced if its turn comes later.
    const auto put = [&out](const char *placeholder, const QString &value) {
        out.replace(QString::fromUtf8(placeholder), value);
    };
    put("[会员姓名]", m.MC);
    // Two GBK bytes are one Chinese character or two ASCII letters: 张三 gives 张, and a
    // two-character surname gives only its first.
    put("[会员姓氏]", text::fromGbk(text::toGbk(m.MC).left(2)));
    put("[会员称谓]", m.XB == QStringLiteral("女") ? QStringLiteral("女士") : QStringLiteral("先生"));
    put("[会员卡号]", card);
    put("[卡号尾号]", card.right(4));
    put("[业务时间]", v.now.toString(kTimeFormat));
    // Placeholders that belong to the other event are left in the text as written, so each
    // template should use only its own.
    if (recharge)
        put("[充值金额]", PlainNumber(v.amount));
    else
        put("[消费金额]", PlainNumber(v.amount));
    put("[充值余额]", PlainNumber(m.CARD_YE));
    if (!recharge) {
        put("[本次积分]", PlainNumber(v.points));
        put("[累计积分]", PlainNumber(m.LJJF));
        put("[剩余积分]", PlainNumber(m.SYJF));
    }
    put("[公司简称]", v.companyName);
    return out;
}

QString RechargeNoticeCard(const QString &memberCode)
{
    db::Connection *c = mainDb();
    if (!c)
        return memberCode;
    // With several cards the first in card order is named; a member without one is named by the
    // member code.
    const QString card =
        c->scalar(QStringLiteral("select CARD from HY_CARD where KHBM=? order by CARD") + c->dialect().limit(1),
                  {memberCode})
            .toString();
    return card.isEmpty() ? memberCode : card;
}

void SendMemberRechargeSMS(const NoticeMember &member, double amount)
{
    NoticeValues v = valuesNow(Event::Recharge);
    v.amount = amount;
    sendTextNotice(SmsSession().RechargeWay, member, v);
}

void SendMemberSaleSMS(const NoticeMember &member, const QString &cardNumber, double amount, double points)
{
    NoticeValues v = valuesNow(Event::Sale);
    v.cardNumber = cardNumber;
    v.amount = amount;
    v.points = points;
    sendTextNotice(SmsSession().SaleWay, member, v);
}

// Recharge figures come from the arguments and the member, and its time is the moment of sending.
// A sale takes its time and amounts from the document header, whose keys must be upper case as
// readHeader makes them.
QJsonObject WeChatMessageBody(Event event, const QVariantMap &h, const NoticeMember &m, double amount,
                              const QDateTime &now)
{
    const core::SettingsVars &st = core::Settings();
    QJsonObject o;
    o.insert(QStringLiteral("codeId"), st.WxAccountId);
    o.insert(QStringLiteral("openId"), m.OpenId);
    o.insert(QStringLiteral("version"), QStringLiteral("1"));
    o.insert(QStringLiteral("first"), st.WxMsgFirst);
    o.insert(QStringLiteral("bmmc"), textOf(h.value(QStringLiteral("BMMC"))));
    o.insert(QStringLiteral("remark"), st.WxMsgRemark);
    if (event == Event::Recharge) {
        o.insert(QStringLiteral("messageType"), QStringLiteral("1"));
        o.insert(QStringLiteral("xfsj"), now.toString(kTimeFormat));
        o.insert(QStringLiteral("czje"), PlainNumber(amount));
        o.insert(QStringLiteral("czye"), PlainNumber(m.CARD_YE));
        return o;
    }
    o.insert(QStringLiteral("messageType"), QStringLiteral("2"));
    o.insert(QStringLiteral("djid"), textOf(h.value(QStringLiteral("ID"))));
    o.insert(QStringLiteral("xfsj"), dateTimeOf(h.value(QStringLiteral("RQ"))));
    o.insert(QStringLiteral("xfje"), figureOf(h.value(QStringLiteral("ZHJ"))));
    o.insert(QStringLiteral("yhje"), figureOf(h.value(QStringLiteral("YHE"))));
    o.insert(QStringLiteral("yjs"), figureOf(h.value(QStringLiteral("YJS"))));
    o.insert(QStringLiteral("xjs"), figureOf(h.value(QStringLiteral("XJS"))));
    o.insert(QStringLiteral("bcjf"), figureOf(h.value(QStringLiteral("BCJF"))));
    o.insert(QStringLiteral("czje"), PlainNumber(m.CARD_YE));
    o.insert(QStringLiteral("ljjf"), PlainNumber(m.LJJF));
    o.insert(QStringLiteral("syjf"), PlainNumber(m.SYJF));
    return o;
}

QString WeChatServiceUrl()
{
    QString url;
    if (core::FormDM && core::FormDM->DefaultIni)
        url = core::FormDM->DefaultIni->ReadString(kSmsSection, QStringLiteral("WxApiUrl"), QString()).trimmed();
    // An address in the ini file wins; the service site is asked only when there is none. The
    // result can still be empty, which postWeChat reports.
    if (url.isEmpty())
        core::ServiceSiteUrl(QStringLiteral("ip"), url);
    // The caller appends a path that starts with a slash, so trailing ones are removed to avoid a
    // double slash.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

void SendMemberRechargeWeChatMessage(const QVariantMap &header, const NoticeMember &member, double amount)
{
    if (!weChatReady(member))
        return;
    postWeChat(WeChatMessageBody(Event::Recharge, header, member, amount, QDateTime::currentDateTime()));
}

void SendMemberWeChatMessage(const QVariantMap &header, const NoticeMember &member)
{
    if (!weChatReady(member))
        return;
    // The sale body does not use the amount argument, so 0 is only a filler.
    postWeChat(WeChatMessageBody(Event::Sale, header, member, 0, QDateTime::currentDateTime()));
}

void SendMemberNoticeNow(const core::MemberNotice &notice)
{
    NoticeMember member;
    if (!ReadNoticeMember(notice.memberCode, member))
        return;
    const core::SettingsVars &st = core::Settings();
    // The channels are alternatives: a WeChat message that fails is not followed by a text.
    if (notice.event == Event::Recharge) {
        if (st.WxNotifyRecharge)
            SendMemberRechargeWeChatMessage(readHeader(QStringLiteral("CZD_ZB"), notice.documentId), member,
                                            notice.amount);
        else
            SendMemberRechargeSMS(member, notice.amount);
        return;
    }
    // Sale notices go only to partners with DWLX 3; recharge notices have returned above without
    // this test.
    if (member.DWLX != 3)
        return;
    if (st.WxNotifySale)
        SendMemberWeChatMessage(readHeader(QStringLiteral("XSD_ZB"), notice.documentId), member);
    else
        SendMemberSaleSMS(member, notice.cardNumber, notice.amount, notice.points);
}

void RegisterMemberNoticeSender()
{
    // A plain function is registered, so there is no object whose lifetime has to outlast the
    // registration.
    core::SetMemberNoticeSender(&SendMemberNoticeNow);
}

} // namespace lumora::members
