#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Text messages through the shop's account at one of two HTTP gateways: the account and notice
// settings of Default.ini [SMS], one request per batch of numbers, the account queries and the
// length check. Nothing here may run inside a transaction: every request blocks until the
// gateway answers or the time-out ends it.
namespace lumora::members {

// What one run keeps of [SMS]. Pwd is what the gateway receives: the plain password for type A,
// its upper-case MD5 for type B.
struct SmsSettings
{
    int ProviderType = 0; // 0 type A, 1 type B, anything else sends nothing
    QString UserId, UserName, Pwd, BaseUrl;
    QString Content1, Content2; // recharge and sale notice templates
    // 0 not loaded yet, -1 off, 1 send, 2 ask first
    int RechargeWay = 0, SaleWay = 0;
};

inline const QString kSmsSection = QStringLiteral("SMS");
// The gateways' base addresses (installation settings, http or https).
inline const QString kSmsBaseUrlKeyA = QStringLiteral("BaseUrlA");
inline const QString kSmsBaseUrlKeyB = QStringLiteral("BaseUrlB");
inline const QString kSmsHint = QStringLiteral("提示：");
inline constexpr int kSmsTimeoutMs = 30000;

// The settings of this run.
SmsSettings &SmsSession();
// Reads the account part of [SMS], and the templates and ways when asked.
void LoadSmsSettings(bool withTemplates);
// The stored password in clear: a sealed value is opened, an older scrambled one unscrambled.
QString ReadSmsPassword();
// Seals the password into [SMS] Pwd. Throws std::runtime_error when the key cannot be used.
void WriteSmsPassword(const QString &plain);

// The settings dialog, then the account part reloaded. The dialog is set by the messaging
// windows; without one nothing is shown.
void OpenSmsAccountSettings();
using SmsSettingsOpener = void (*)();
void SetSmsSettingsOpener(SmsSettingsOpener opener);

void SetSmsTimeoutForTests(int timeoutMs);
int SmsTimeout();

// The gateways' form encoding of the text's GBK bytes: letters, digits and *@._-$!'() stay, a
// space becomes "+", every other byte "%" and two lower-case hex digits.
QByteArray SmsEncode(const QString &text);
// The reply cut at the separator, blanks and control characters; a field may be quoted.
QStringList SplitSmsReply(const QString &reply, QChar separator);
// The reason of a type-B send code, empty for a code outside the table.
QString SmsCodeReason(int code);
// 100 numbers a request on type A, 200 on type B.
int SmsBatchSize(int providerType);

// One gateway request for one batch: Sent, Rejected (the gateway said no, with its reason) or
// Unknown (no readable answer: a transport failure, a time-out, an empty reply), with the reason.
struct SmsBatchReply
{
    enum class Result { Sent, Rejected, Unknown };
    Result result = Result::Unknown;
    QString reason;
};
SmsBatchReply SendSmsBatch(const SmsSettings &settings, const QStringList &numbers, const QString &content,
                           const QString &time);
// Shows what a batch's reply says: the success with its ordinal, the rejection, or the failure.
void ShowSmsBatchReply(const SmsBatchReply &reply, int ordinal, int count);

// The account check: false (after offering the settings once) when no account is set.
bool SmsAccountReady();

// Sends the numbers in list order, batch by batch; a rejection or a failure stops the rest.
// False when no account is configured, the gateway type is unknown, or a batch was not sent.
// `time` is "yyyy-MM-dd hh:mm:ss" for a scheduled send, empty for now.
bool SendSms(const QStringList &numbers, const QString &content, const QString &time);

void ShowSmsSentCount();
void ShowSmsBalance();
void ChangeSmsPassword();

// Characters as the carriers count them (a byte from 128 up starts a two-byte character) and the
// text the length check shows; empty for an empty content.
int SmsCharacterCount(const QString &content);
QString SmsLengthText(const QString &content);
void CheckSmsLength(const QString &content);

} // namespace lumora::members
