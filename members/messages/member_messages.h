#pragma once

#include "core/trade/member_notices.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

// A member's notice after a recharge or a sale: a text message filled from the notice template,
// or a WeChat template message through the online service. Everything here runs after the
// document's transaction has committed; what fails is shown and never reaches the document.
namespace lumora::members {

// The member as the notice reads it (BM_WLDW after the posting).
struct NoticeMember
{
    QString BM, MC, XB, SJ, OpenId;
    double CARD_YE = 0, LJJF = 0, SYJF = 0;
    int DWLX = 0;
};
// False when there is no such partner.
bool ReadNoticeMember(const QString &code, NoticeMember &member);

// What a notice fills its template with beyond the member.
struct NoticeValues
{
    core::MemberNotice::Event event = core::MemberNotice::Event::Recharge;
    QString cardNumber; // already the member code when the member has none
    double amount = 0;  // recharge or sale amount
    double points = 0;  // the sale's points
    QDateTime now;
    QString companyName;
};

// Every placeholder the notice fills, every occurrence; the others stay as they are.
QString FillNoticeTemplate(const QString &text, const NoticeMember &member, const NoticeValues &values);
// 11 characters beginning with 13 to 19.
bool IsNoticeMobile(const QString &number);
// A figure as plain decimal text: 100, 12.5.
QString PlainNumber(double value);

// The recharge's card: the member's first card, else the member code.
QString RechargeNoticeCard(const QString &memberCode);

void SendMemberRechargeSMS(const NoticeMember &member, double amount);
void SendMemberSaleSMS(const NoticeMember &member, const QString &cardNumber, double amount, double points);

// The template message's body; `header` holds the document's columns by upper-case name.
QJsonObject WeChatMessageBody(core::MemberNotice::Event event, const QVariantMap &header, const NoticeMember &member,
                              double amount, const QDateTime &now);
// The online service's base address: [SMS] WxApiUrl, else the service site.
QString WeChatServiceUrl();
void SendMemberRechargeWeChatMessage(const QVariantMap &header, const NoticeMember &member, double amount);
void SendMemberWeChatMessage(const QVariantMap &header, const NoticeMember &member);

// The sender behind core::SendMemberNotice: reads the member and the document, and sends the one
// notice the settings choose. A sale's notice goes only to a member (DWLX 3).
void SendMemberNoticeNow(const core::MemberNotice &notice);
// Installs it (both programs).
void RegisterMemberNoticeSender();

} // namespace lumora::members
