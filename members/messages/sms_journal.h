#pragma once

#include <QString>
#include <QStringList>

namespace lumora::db {
class Connection;
}

// The send journal of bulk messages (SMS_FSRW, SMS_FSJL): every number of a job with its batch
// and state, so a send that stopped can go on with what was not sent, and a batch whose answer
// never came is never resent unless the operator asks. Each state change is a short transaction
// of its own; none is open while a gateway request waits.
namespace lumora::members {

inline const QString kSmsPending = QStringLiteral("待发送");
inline const QString kSmsSending = QStringLiteral("发送中");
inline const QString kSmsSent = QStringLiteral("已发送");
inline const QString kSmsRejected = QStringLiteral("已拒绝");
inline const QString kSmsUnknown = QStringLiteral("未知");

struct SmsJobCounts
{
    int pending = 0; // not sent yet, or rejected by the gateway
    int sent = 0;
    int unknown = 0; // sent without an answer, or in flight when the program ended
    int total() const { return pending + sent + unknown; }
};

// A new job of the numbers (the first of repeated numbers kept, blanks dropped), the content and
// the scheduled time ("" now). Returns the job's id.
QString CreateSmsJob(db::Connection &connection, const QStringList &numbers, const QString &content,
                     const QString &time, const QString &operatorName);

// The next batch of up to `size` numbers, in list order, marked "发送中" with its batch number:
// the unsent ones, and with resendUnknown those whose batch never got an answer. Only the rows
// this call changed are returned, so two computers continuing one job never send a number twice.
struct SmsClaim
{
    int batch = 0;
    QStringList numbers;
};
SmsClaim ClaimSmsBatch(db::Connection &connection, const QString &job, int size, bool resendUnknown);
// Marks the batch's rows with its outcome.
void FinishSmsBatch(db::Connection &connection, const QString &job, int batch, const QString &state);

SmsJobCounts CountSmsJob(db::Connection &connection, const QString &job);
// The content and time the job was created with; false for an unknown job.
bool ReadSmsJob(db::Connection &connection, const QString &job, QString &content, QString &time);
// The operator's latest job that still has unsent or unknown numbers, empty when none.
QString LastOpenSmsJob(db::Connection &connection, const QString &operatorName);

// Sends the job batch by batch through the configured gateway, showing each batch's outcome; a
// rejection or a failure stops it. Rows left "发送中" by an earlier run become "未知" first. False
// when no account is configured, or a batch was not sent.
bool SendSmsJob(db::Connection &connection, const QString &job, bool resendUnknown);

} // namespace lumora::members
