/*
 * Stores a bulk message as one job row and one row per number, and sends it by repeating claim,
 * request and finish. ClaimSmsBatch commits its rows as in flight before the gateway is called,
 * and FinishSmsBatch records the outcome afterwards, so a run that breaks off leaves a trace in
 * between. SendSmsJob drives this loop and first turns such leftovers into unknown ones. The batch
 * number ties the three steps together.
 */
#include "members/messages/sms_journal.h"

#include "members/messages/sms_gateway.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"

#include <QDateTime>
#include <QSet>
#include <QSqlQuery>
#include <QUuid>

namespace lumora::members {

namespace {

// The states a claim takes: never sent, refused by the gateway, and when asked, unanswered.
QString claimableStates(bool resendUnknown, QVariantList &params)
{
    // The values are appended in the order of the returned question marks, so the caller must have
    // added every parameter that stands before this list in the statement.
    params << kSmsPending << kSmsRejected;
    if (!resendUnknown)
        return QStringLiteral("(?,?)");
    params << kSmsUnknown;
    return QStringLiteral("(?,?,?)");
}

} // namespace

QString CreateSmsJob(db::Connection &c, const QStringList &numbers, const QString &content, const QString &time,
                     const QString &operatorName)
{
    const QString job = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QStringList unique;
    QSet<QString> seen;
    for (const QString &raw : numbers) {
        const QString n = raw.trimmed();
        // Numbers are compared after trimming, so "A", "A " and "B" give two rows.
        if (n.isEmpty() || seen.contains(n))
            continue;
        seen.insert(n);
        unique << n;
    }
    // The job and its numbers are committed together, so no other connection can claim from a
    // half-written list.
    db::Transaction tx(c);
    c.execute(QStringLiteral("insert into SMS_FSRW (JOB,NR,DSSJ,CZY,RQ) values (?,?,?,?,?)"),
              {job, content, time, operatorName, QDateTime::currentDateTime()});
    // XH counts from 1 in list order and later decides the sending order. PC starts at 0, meaning
    // no batch yet, so the first claim gets batch 1.
    db::PreparedStatement insert(c, QStringLiteral("insert into SMS_FSJL (JOB,XH,HM,PC,ZT) values (?,?,?,0,?)"));
    for (qsizetype i = 0; i < unique.size(); ++i)
        insert.exec({job, int(i + 1), unique.at(i), kSmsPending});
    tx.commit();
    return job;
}

SmsClaim ClaimSmsBatch(db::Connection &c, const QString &job, int size, bool resendUnknown)
{
    SmsClaim claim;
    db::Transaction tx(c);
    // The job's row serialises claims, so each batch number is given once.
    c.scalar(QStringLiteral("select JOB from SMS_FSRW where JOB=?") + c.dialect().forUpdate(), {job});
    claim.batch = c.scalar(QStringLiteral("select coalesce(max(PC),0)+1 from SMS_FSJL where JOB=?"), {job}).toInt();
    // The order follows the question marks of the update: state, batch, time, job and states, then
    // job and states again for the inner select. Without resendUnknown that makes nine values.
    QVariantList params{kSmsSending, claim.batch, QDateTime::currentDateTime(), job};
    QVariantList inner{job};
    const QString states = claimableStates(resendUnknown, params);
    // Called again only for its values; the list text is the same as above.
    claimableStates(resendUnknown, inner);
    params += inner;
    // The lowest XH values are taken first. The extra level named T is there because some
    // databases refuse a limit directly inside IN, or a select from the table being updated.
    c.execute(QStringLiteral("update SMS_FSJL set ZT=?,PC=?,SJ=? where JOB=? and ZT in ") + states
                  + QStringLiteral(" and XH in (select XH from (select XH from SMS_FSJL where JOB=? and ZT in ") + states
                  + QStringLiteral(" order by XH") + c.dialect().limit(size) + QStringLiteral(") T)"),
              params);
    // The batch number is new to this job, so it finds just the rows updated above. An empty
    // result means nothing was left to claim.
    QSqlQuery q = c.query(QStringLiteral("select HM from SMS_FSJL where JOB=? and PC=? order by XH"), {job, claim.batch});
    while (q.next())
        claim.numbers << q.value(0).toString();
    tx.commit();
    return claim;
}

void FinishSmsBatch(db::Connection &c, const QString &job, int batch, const QString &state)
{
    db::Transaction tx(c);
    // Only rows still in flight are changed. If another run has meanwhile marked them unknown,
    // that state stays.
    c.execute(QStringLiteral("update SMS_FSJL set ZT=?,SJ=? where JOB=? and PC=? and ZT=?"),
              {state, QDateTime::currentDateTime(), job, batch, kSmsSending});
    tx.commit();
}

SmsJobCounts CountSmsJob(db::Connection &c, const QString &job)
{
    SmsJobCounts counts;
    QSqlQuery q = c.query(QStringLiteral("select ZT,count(*) from SMS_FSJL where JOB=? group by ZT"), {job});
    while (q.next()) {
        const QString state = q.value(0).toString();
        const int n = q.value(1).toInt();
        // Rows in flight count as unknown, since their answer is not recorded. Rejected rows fall
        // to pending, because a later claim takes them again.
        if (state == kSmsSent)
            counts.sent += n;
        else if (state == kSmsUnknown || state == kSmsSending)
            counts.unknown += n;
        else
            counts.pending += n;
    }
    return counts;
}

bool ReadSmsJob(db::Connection &c, const QString &job, QString &content, QString &time)
{
    QSqlQuery q = c.query(QStringLiteral("select NR,DSSJ from SMS_FSRW where JOB=?"), {job});
    if (!q.next())
        return false;
    content = q.value(0).toString();
    time = q.value(1).toString();
    return true;
}

QString LastOpenSmsJob(db::Connection &c, const QString &operatorName)
{
    // One row in any state but sent keeps a job open, rejected and in-flight rows included.
    return c
        .scalar(QStringLiteral("select R.JOB from SMS_FSRW R where R.CZY=? and exists (select 1 from SMS_FSJL J "
                               "where J.JOB=R.JOB and J.ZT<>?) order by R.RQ desc")
                    + c.dialect().limit(1),
                {operatorName, kSmsSent})
        .toString();
}

bool SendSmsJob(db::Connection &c, const QString &job, bool resendUnknown)
{
    if (!SmsAccountReady())
        return false;
    const SmsSettings &s = SmsSession();
    if (s.ProviderType != 0 && s.ProviderType != 1)
        return false;
    QString content, time;
    if (!ReadSmsJob(c, job, content, time))
        return false;
    {
        // Whatever an earlier run left in flight may have reached the gateway.
        db::Transaction tx(c);
        c.execute(QStringLiteral("update SMS_FSJL set ZT=? where JOB=? and ZT=?"), {kSmsUnknown, job, kSmsSending});
        tx.commit();
    }
    int ordinal = 0;
    for (;;) {
        const SmsClaim claim = ClaimSmsBatch(c, job, SmsBatchSize(s.ProviderType), resendUnknown);
        // Nothing left to claim is success, even when unknown rows remain and resendUnknown is
        // false. With 250 pending numbers on type A, the fourth claim comes back empty.
        if (claim.numbers.isEmpty())
            return true;
        const SmsBatchReply reply = SendSmsBatch(s, claim.numbers, content, time);
        const QString state = reply.result == SmsBatchReply::Result::Sent       ? kSmsSent
                              : reply.result == SmsBatchReply::Result::Rejected ? kSmsRejected
                                                                                 : kSmsUnknown;
        // Recorded before the message box opens, so the outcome is already stored while the box
        // waits for the operator.
        FinishSmsBatch(c, job, claim.batch, state);
        if (reply.result == SmsBatchReply::Result::Sent)
            ++ordinal;
        ShowSmsBatchReply(reply, ordinal, int(claim.numbers.size()));
        // Stopping here also keeps the loop finite: rejected rows can be claimed again, so going
        // on would send the same batch over and over.
        if (reply.result != SmsBatchReply::Result::Sent)
            return false;
    }
}

} // namespace lumora::members
