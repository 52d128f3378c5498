/*
 * Reads the stored period row, works out its neighbours and writes a move back only if the row
 * still matches what was read. A mover takes the row through LockPeriodRow, derives the target
 * with NextPeriod or PreviousPeriod, or from texts that StartPeriodRefusal passed, and gives both
 * rows to MovePeriod in the same transaction. ApplyPeriodToSettings comes after the commit, since
 * a rollback would not restore the settings in memory.
 */
#include "accounting/period.h"

#include "core/session/errors.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/transaction_required.h"

#include <QSqlQuery>

#include <algorithm>

namespace lumora::accounting {

namespace {

bool flagSet(const QString &text)
{
    return text.startsWith(QLatin1Char('T'), Qt::CaseInsensitive) || text.startsWith(QLatin1Char('Y'), Qt::CaseInsensitive);
}

// The stored flag read as flagSet reads it, so the condition holds exactly when the read did.
QString flagCondition(bool started)
{
    // In SQL a null is neither in nor not in a list, so without the explicit null test a row with
    // no flag would read as not started and yet never match the update.
    return started ? QStringLiteral("upper(substr(QYBJ,1,1)) in ('T','Y')")
                   : QStringLiteral("(QYBJ is null or upper(substr(QYBJ,1,1)) not in ('T','Y'))");
}

} // namespace

QString PeriodChangedMessage()
{
    return QStringLiteral("会计期间已被其他用户改变，请重新打开本窗口！");
}

QString BadStartPeriodMessage()
{
    return QStringLiteral("启用年度或启用月份不正确！");
}

namespace {

PeriodRow readRow(db::Connection &connection, const QString &suffix)
{
    PeriodRow row;
    connection.read(QStringLiteral("select QYBJ,QYND,QYYF,DQYF from GG_XTBL") + connection.dialect().limit(1) + suffix,
                    QVariantList(), [&](QSqlQuery &q) {
                        // With no row stored the defaults stay: not started, and 0 for the year
                        // and both months.
                        if (!q.next())
                            return;
                        row.started = flagSet(q.value(0).toString());
                        row.year = q.value(1).toInt();
                        row.startMonth = q.value(2).toInt();
                        row.month = q.value(3).toInt();
                    });
    return row;
}

} // namespace

PeriodRow ReadPeriodRow(db::Connection &connection)
{
    return readRow(connection, QString());
}

PeriodRow LockPeriodRow(db::Connection &connection)
{
    db::RequireTransaction(connection, "LockPeriodRow");
    return readRow(connection, connection.dialect().forUpdate());
}

PeriodRow NextPeriod(const PeriodRow &from)
{
    PeriodRow to = from;
    // 2024/11 gives 2024/12 with the first month kept; 2024/12 gives 2025/1 with the first month
    // set to 1.
    if (from.month >= 12) {
        to.year = from.year + 1;
        to.startMonth = 1;
        to.month = 1;
    } else {
        to.month = from.month + 1;
    }
    return to;
}

PeriodRow PreviousPeriod(const PeriodRow &from)
{
    PeriodRow to = from;
    if (from.month <= 1) {
        to.year = from.year - 1;
        to.month = 12;
    } else {
        to.month = from.month - 1;
    }
    return to;
}

QString PeriodCode(int year, int month)
{
    return QString::number(year) + QString::number(month);
}

QString StartPeriodRefusal(int year, int month)
{
    if (year < 1000 || year > 9999 || month < 1 || month > 12)
        return BadStartPeriodMessage();
    return {};
}

QString StartPeriodRefusal(const QString &yearText, const QString &monthText, int &year, int &month)
{
    const QString y = yearText.trimmed();
    const QString m = monthText.trimmed();
    bool yearOk = false, monthOk = false;
    const int parsedYear = y.toInt(&yearOk);
    const int parsedMonth = m.toInt(&monthOk);
    // Digits only: toInt alone would take a sign.
    static const auto digits = [](const QString &s) {
        return !s.isEmpty() && std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    // The length is checked on the text because the number loses it: "012" would pass as month 12.
    // A year of "0999" has four digits and is refused by the range check below. On refusal the
    // caller's year and month stay untouched.
    if (!yearOk || !monthOk || y.size() != 4 || !digits(y) || !digits(m) || m.size() > 2)
        return BadStartPeriodMessage();
    const QString refusal = StartPeriodRefusal(parsedYear, parsedMonth);
    if (refusal.isEmpty()) {
        year = parsedYear;
        month = parsedMonth;
    }
    return refusal;
}

void MovePeriod(db::Connection &connection, const PeriodRow &read, const PeriodRow &to, PeriodCondition on)
{
    db::RequireTransaction(connection, "MovePeriod");
    // An un-start skips this check, so its target may carry a year and month of 0.
    if (on == PeriodCondition::Flag && to.started) {
        const QString refusal = StartPeriodRefusal(to.year, to.month);
        if (!refusal.isEmpty())
            throw core::BusinessError(refusal);
    }
    QString sql = QStringLiteral("update GG_XTBL set QYBJ=?,QYND=?,QYYF=?,DQYF=? where ") + flagCondition(read.started);
    QVariantList params{to.started ? QStringLiteral("T") : QStringLiteral("F"), to.year, to.startMonth, to.month};
    if (on == PeriodCondition::YearMonth) {
        sql += QStringLiteral(" and QYND=? and DQYF=?");
        params << read.year << read.month;
    }
    // No row matches once the flag, or the year and month under YearMonth, differ from `read`. The
    // comparison and the write are one statement, so nothing can change the row between them.
    if (connection.execute(sql, params) != 1)
        throw core::BusinessError(PeriodChangedMessage());
}

void ApplyPeriodToSettings(const PeriodRow &row)
{
    core::SettingsVars &st = core::Settings();
    st.AccountSetEnabled = row.started;
    st.StartYear = row.year;
    st.StartMonth = row.startMonth;
    st.CurrentPeriod = row.month;
}

} // namespace lumora::accounting
