/*
 * Proposes, claims and steps through document numbers, and issues ids built from the clock. A
 * number is the session date, operator part and suffix, followed by a four-digit counter kept in
 * GG_LSH. NewDocumentNumber reads that counter without advancing it; SaveDocumentNumber writes a
 * number's last four digits back. SaveNewDocument joins the steps in one transaction: lock the
 * counter row, replace a number already stored, run the caller's save. MakeTimeId and
 * MakeLongTimeId each remember their last id and share one mutex, so an id that does not rise is
 * moved on.
 */
#include "core/figures/numbering.h"

#include "core/figures/numeric.h"
#include "core/session/sql_condition.h"
#include "core/session/data_module.h"
#include "core/session/rights.h"
#include "core/session/messages.h"
#include "core/session/session.h"
#include "core/session/settings.h"

#include <QDateTime>
#include <QMutex>
#include <QRandomGenerator>

namespace lumora::core {

namespace {

QString headerTable(const QString &kind)
{
    return db::Dialect::quote(kind + QStringLiteral("_ZB"));
}

// A shorter text comes back whole and is not padded, so callers that need a fixed width put zeros
// in front first.
QString lastChars(const QString &text, int n)
{
    return text.size() <= n ? text : text.right(n);
}

// 57 gives "000057" and so "0057"; 10000 wraps to "0000".
QString counterText(qint64 n)
{
    return lastChars(QStringLiteral("0000") + QString::number(n), 4);
}

// The last four characters of the operator code are taken once and kept in the session; an
// OperatorID already set wins. Operators whose codes end alike get the same part.
QString operatorPart()
{
    SessionVars &s = Session();
    if (s.OperatorID.isEmpty())
        s.OperatorID = lastChars(s.OperatorCode, 4);
    return s.OperatorID;
}

QString todayPrefix()
{
    return lastChars(CurrentDateYmd(), 6) + operatorPart() + Session().DocNoSuffix;
}

bool numberStored(db::Connection &c, const QString &kind, const QString &number)
{
    // A table name cannot be bound as a parameter, so it is checked as an identifier before it
    // goes into the SQL. A kind without a table holds no numbers, so every number counts as free
    // there.
    const QString table = kind + QStringLiteral("_ZB");
    if (!db::Dialect::isValidIdentifier(table) || !c.tableExists(table))
        return false;
    return c.scalar(QStringLiteral("select count(*) from %1 where ID=?").arg(headerTable(kind)), {number})
               .toInt()
           > 0;
}

// The next number with the prefix of `number` not stored yet, counting on from its counter.
QString nextFreeNumber(db::Connection &c, const QString &kind, const QString &number)
{
    // Needs at least four characters: ClaimDocumentNumber tests for that, and NewDocumentNumber's
    // text ends in counterText.
    const QString prefix = number.left(number.size() - 4);
    bool ok = false;
    qint64 k = lastChars(number, 4).toLongLong(&ok);
    if (!ok)
        k = 0;
    // Ten thousand tries visit each four-digit counter once, wrapping from 9999 to 0000, before
    // the day counts as full.
    for (int tries = 0; tries < 10000; ++tries) {
        const QString candidate = prefix + counterText(k);
        if (!numberStored(c, kind, candidate))
            return candidate;
        ++k;
    }
    throw db::DbError(QStringLiteral("当天的单据号已用完"));
}

QMutex g_idMutex;

// Keeps ids unique within the process: a value not above the last issued becomes last + 1.
QString uniqueAfter(QString candidate, QString &last)
{
    QMutexLocker lock(&g_idMutex);
    // Comparing as text equals comparing as numbers only at equal width, hence the size test. The
    // stamp of MakeTimeId has no day, so after midnight an id can fall below the last one and also
    // continues from last + 1. Padding restores leading zeros lost in the conversion.
    if (!last.isEmpty() && candidate.size() == last.size() && candidate <= last) {
        const qint64 next = last.toLongLong() + 1;
        candidate = QString::number(next).rightJustified(last.size(), QLatin1Char('0'));
    }
    last = candidate;
    return candidate;
}

} // namespace

QString CurrentDateYmd()
{
    return DateYmd(Session().CurrentRQ);
}

QString DateYmd(const QDate &date)
{
    return date.toString(QStringLiteral("yyyyMMdd"));
}

QString NewDocumentNumber(const QString &kind)
{
    return NewDocumentNumber(MainDb(), kind);
}

QString NewDocumentNumber(db::Connection &c, const QString &kind)
{
    const QString today = CurrentDateYmd();
    const QString prefix = todayPrefix();
    const SessionVars &s = Session();

    QVariant n = c.scalar(QStringLiteral("select LSH from GG_LSH where YGBM=? and DJLX=? and RQ=?"),
                          {s.OperatorCode, kind, today});
    if (n.isNull()) {
        // The operator's one row per kind moves to today at 0. One statement, so that two
        // computers asking at once both get the row instead of one failing on its key.
        n = c.scalar(QStringLiteral("insert into GG_LSH(YGBM,DJLX,RQ,LSH) values(?,?,?,0) "
                                    "on conflict(YGBM,DJLX) do update set "
                                    "LSH=case when GG_LSH.RQ=excluded.RQ then GG_LSH.LSH else 0 end,"
                                    "RQ=excluded.RQ returning LSH"),
                     {s.OperatorCode, kind, today});
    }
    // LSH is the last counter saved: 41 proposes 0042, or 0043 if 0042 is already stored.
    return nextFreeNumber(c, kind, prefix + counterText(n.toLongLong() + 1));
}

void NewDocumentNumber(const QString &kind, QString &number)
{
    number = NewDocumentNumber(kind);
}

void SaveDocumentNumber(const QString &kind, const QString &number)
{
    SaveDocumentNumber(MainDb(), kind, number);
}

void SaveDocumentNumber(db::Connection &c, const QString &kind, const QString &number)
{
    const QString digits = lastChars(number, 4);
    if (!IsNumber(digits))
        return;
    // IsNumber also accepts a text such as "12.5", which toInt refuses here.
    bool ok = false;
    const int value = digits.toInt(&ok);
    if (!ok)
        return;
    // The value is written even when it is lower than the stored one. The next proposal then
    // starts lower and skips the numbers already in the table.
    c.execute(QStringLiteral("update GG_LSH set LSH=? where YGBM=? and DJLX=? and RQ=?"),
              {value, Session().OperatorCode, kind, CurrentDateYmd()});
}

QString ClaimDocumentNumber(const QString &kind, const QString &proposed)
{
    return ClaimDocumentNumber(MainDb(), kind, proposed);
}

QString ClaimDocumentNumber(db::Connection &c, const QString &kind, const QString &proposed)
{
    if (proposed.size() < 4 || !numberStored(c, kind, proposed))
        return proposed;
    return nextFreeNumber(c, kind, proposed);
}

QString TakeDocumentNumber(db::Connection &c, const QString &kind, const QString &proposed,
                           const QString &counterKind)
{
    // Any day's row: it exists once the operator was given a number of the kind. SQLite's
    // IMMEDIATE transaction already holds every other writer off.
    c.scalar(QStringLiteral("select LSH from GG_LSH where YGBM=? and DJLX=?") + c.dialect().forUpdate(),
             {Session().OperatorCode, counterKind.isEmpty() ? kind : counterKind});
    // The check must follow the lock; made earlier, another computer could store the same number
    // in between.
    return ClaimDocumentNumber(c, kind, proposed);
}

void SaveNewDocument(const QString &kind, QString &number,
                     const std::function<void(const QString &)> &save)
{
    SaveNewDocument(MainDb(), kind, number, save);
}

// `number` is overwritten by each attempt, so the catch block tests the number that was really
// tried. If it is still free, the failure had another cause and is rethrown. If 0042 was stored
// meanwhile, the claim answers 0043 and a second attempt runs, which takes its number again under
// the lock.
void SaveNewDocument(db::Connection &c, const QString &kind, QString &number,
                     const std::function<void(const QString &)> &save, const QString &counterKind)
{
    auto attempt = [&] {
        db::Transaction tx(c);
        number = TakeDocumentNumber(c, kind, number, counterKind);
        save(number);
        tx.commit();
    };
    try {
        attempt();
        return;
    } catch (const db::DbError &) {
        // The key is the final guard (a number typed before any was proposed, another operator
        // of the same operator part): one more try on the next free number.
        if (ClaimDocumentNumber(c, kind, number) == number)
            throw;
    }
    attempt();
}

QString AdjacentDocumentId(const QString &kind, const QString &current, const QString &direction)
{
    if (current.isEmpty())
        return QString();
    db::Connection &c = MainDb();
    const bool prior = direction == QLatin1String("prior");

    QString filter;
    QVariantList params{current};
    // A true answer narrows the search to documents whose ZDR is the operator's name.
    if (CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_DJ"))) {
        filter += QStringLiteral(" and ZDR=?");
        params << Session().OperatorName;
    }
    SqlCondition inScope;
    if (kind == QLatin1String("DBD"))
        inScope = DataScopeCondition(QStringLiteral("DCBMBM"));
    else if (kind != QLatin1String("JZPZ"))
        inScope = DataScopeCondition(QStringLiteral("BMBM"));
    // Parameters are appended in the order of their question marks: current number, ZDR, then the
    // scope's own.
    if (!inScope.isEmpty()) {
        filter += QStringLiteral(" and ") + inScope.sql;
        params << inScope.params;
    }

    // Prior takes the highest ID below the current one, next the lowest above it. All four texts
    // go into one arg call, so a percent sign inside the filter is not taken for a placeholder.
    const QString sql = QStringLiteral("select ID from %1 where ID%2?%3 order by ID%4")
                            .arg(headerTable(kind), prior ? QStringLiteral("<") : QStringLiteral(">"),
                                 filter, prior ? QStringLiteral(" desc") : QString())
                        + c.dialect().limit(1);
    const QVariant found = c.scalar(sql, params);
    if (!found.isNull())
        return found.toString();

    // With no stored neighbour the answer is computed and need not exist as a document. Within
    // today's prefix the counter steps by one and wraps: next after 9999 is 0001, prior to 0001 is
    // 9999.
    const QString prefix = todayPrefix();
    if (current.startsWith(prefix)) {
        bool ok = false;
        qint64 k = lastChars(current, 4).toLongLong(&ok);
        if (!ok)
            k = 1;
        if (prior)
            k = k > 1 ? k - 1 : 9999;
        else
            k = k >= 9999 ? 1 : k + 1;
        return prefix + counterText(k);
    }
    if (!prior)
        return prefix + QStringLiteral("0001");
    ShowMsgBox(nullptr, QStringLiteral("不好意思，前面已经没有单据了！"), QStringLiteral("提示"), MB_OK);
    return current;
}

void AdjacentDocumentId(const QString &kind, const QString &current, const QString &direction,
                        QString &number)
{
    number = AdjacentDocumentId(kind, current, direction);
}

QString MakeTimeId(int n)
{
    static QString last;
    if (n == 0)
        n = int(QRandomGenerator::global()->bounded(99999));
    // The local time's text once per millisecond: reading the local time looks up the time
    // zone each call, which dominated a run of thousands of ids (an import).
    static qint64 lastMsecs = -1;
    static QString stamp;
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    if (msecs != lastMsecs) {
        stamp = QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yyMMhhmmsszzz"));
        lastMsecs = msecs;
    }
    // Only the last five digits of n count. Two calls with n = 7 in one millisecond end in 00007
    // and 00008.
    const QString id = stamp + lastChars(QStringLiteral("00000") + QString::number(n), 5);
    return uniqueAfter(id, last);
}

void MakeTimeId(int n, QString &id)
{
    id = MakeTimeId(n);
}

// At most 595999999, which fits an int. Minutes and seconds recur every hour and uniqueAfter is
// not used, so the same n can give the same value again.
int MakeShortTimeId(int n)
{
    const QTime now = QTime::currentTime();
    const QString text = now.toString(QStringLiteral("mmss"))
                         + lastChars(QStringLiteral("00000") + QString::number(n), 5);
    return text.toInt();
}

// An id moved on by uniqueAfter need not be a valid time: after one ending in 59999 comes 60000.
QString MakeLongTimeId()
{
    static QString last;
    return uniqueAfter(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")), last);
}

void MakeLongTimeId(QString &id)
{
    id = MakeLongTimeId();
}

void WriteSystemLog(const QString &content)
{
    if (!FormDM || !FormDM->MainConnected())
        return;
    // SJ comes from GetServerDate but the ID from this computer's clock, so the two can differ.
    const QDateTime now = GetServerDate();
    const SessionVars &s = Session();
    const QString sql = QStringLiteral(
        "insert into GG_LOG(ID,SJ,BM,MC,CONTENT,COMPUTER_NAME,COMPUTER_IP) values(?,?,?,?,?,?,?)");
    // The key is the final guard against another process's id; one retry with a fresh one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (FormDM->MainConnection->tryExecute(sql, {MakeLongTimeId(), now, s.OperatorCode, s.OperatorName,
                                                     content, s.ComputerName, s.ComputerIP}))
            return;
    }
}

} // namespace lumora::core
