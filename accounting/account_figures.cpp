/*
 * Builds accounting figures per account from opening documents and audited vouchers.
 * ReadAccountFigures loads the chart into rows first, then adds opening amounts to rows found by
 * id path and voucher amounts to rows found by code, and rounds at the end. The ledger functions
 * read one account's movements through the same where clause, and LedgerOpening takes its opening
 * row from ReadAccountFigures, so ledger and balance figures agree. Parameters are bound by
 * position, so the order in which they are appended must follow the order of the question marks in
 * the finished SQL.
 */
#include "accounting/account_figures.h"

#include "core/figures/balances.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"
#include "platform/db/field.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariantList>

#include <cmath>

namespace lumora::accounting {

namespace {

using db::convert::toFloat;
using db::convert::toText;

// Cents, so that sums of many lines compare and show as the amounts typed.
double cents(double value)
{
    // Scales to whole cents, rounds half away from zero and scales back: 0.1 + 0.2 gives
    // 30.000000000000004 cents, which becomes 30 and returns as 0.3.
    return std::round(value * 100.0) / 100.0;
}

// Names the voucher line column that holds the account code at a chart level. Level 2 and anything
// deeper share KM3BM, the last of the three columns. The results are fixed names, which is why
// callers may join them into SQL text.
QString levelColumn(int level)
{
    switch (level) {
    case 0: return QStringLiteral("M.KM1BM");
    case 1: return QStringLiteral("M.KM2BM");
    default: return QStringLiteral("M.KM3BM");
    }
}

// What the chart says of one code. found is kept apart because level 0 is a real level and so
// can't stand for a missing account.
struct Account
{
    QString id;
    int level = 0;
    bool found = false;
};

// Looks the code up among the rows whose FL is not '*'. When there is none, the defaults come back
// with found false, which callers test before using the level.
Account readAccount(db::Connection &connection, const QString &code)
{
    Account a;
    connection.read(QStringLiteral("select ID,CC from BM_KM where BM=? and FL<>'*'"), {code}, [&a](QSqlQuery &q) {
        if (q.next()) {
            a.id = toText(q.value(0));
            a.level = int(db::convert::toInteger(q.value(1)));
            a.found = true;
        }
    });
    return a;
}

// The where clause the ledgers and the figures share: audited vouchers, the account by its level
// column, the item by its column; values appended to params in order.
QString voucherCondition(const QString &accountCode, int accountLevel, AuxiliaryKind itemKind, const QString &item,
                         bool includeClosing, QVariantList &params)
{
    // These two date marks come first in the clause, so the caller must already have put the lower
    // and the upper bound into params. The upper bound is exclusive, which is why callers pass the
    // day after the last one.
    QString where = QStringLiteral(" where Z.SH='T' and Z.RQ>=? and Z.RQ<?");
    if (!includeClosing)
        where += QStringLiteral(" and coalesce(Z.DJLX,'')<>'JZ'");
    // An empty code means the whole chart, so no condition and no parameter are added; text and
    // parameter must be added together or the later marks shift.
    if (!accountCode.isEmpty()) {
        where += QStringLiteral(" and ") + levelColumn(accountLevel) + QStringLiteral("=?");
        params << accountCode;
    }
    if (itemKind != AuxiliaryKind::None) {
        where += QStringLiteral(" and M.") + AuxiliaryColumn(itemKind) + QStringLiteral("=?");
        params << item;
    }
    return where;
}

} // namespace

AuxiliaryKind AuxiliaryKindFromCode(const QString &code)
{
    if (code == QStringLiteral("DW"))
        return AuxiliaryKind::Partner;
    if (code == QStringLiteral("BM"))
        return AuxiliaryKind::Department;
    if (code == QStringLiteral("YG"))
        return AuxiliaryKind::Employee;
    return AuxiliaryKind::None;
}

QString AuxiliaryColumn(AuxiliaryKind kind)
{
    // There is no default case, so a compiler that checks enum switches can point here when a kind
    // is added. None falls through to the empty result.
    switch (kind) {
    case AuxiliaryKind::Partner: return QStringLiteral("DWBM");
    case AuxiliaryKind::Department: return QStringLiteral("BMBM");
    case AuxiliaryKind::Employee: return QStringLiteral("YGBM");
    case AuxiliaryKind::None: break;
    }
    return {};
}

AuxiliaryKind AccountAuxiliaryKind(db::Connection &connection, const QString &accountCode)
{
    AuxiliaryKind kind = AuxiliaryKind::None;
    connection.read(QStringLiteral("select FZ_DW,FZ_BM,FZ_YG from BM_KM where BM=?"), {accountCode},
                    [&kind](QSqlQuery &q) {
                        if (!q.next())
                            return;
                        // The order must match the three selected columns, because the loop pairs
                        // them by index. The loop doesn't stop at the first flag: with FZ_DW and
                        // FZ_YG both set the result is Employee.
                        const AuxiliaryKind kinds[] = {AuxiliaryKind::Partner, AuxiliaryKind::Department,
                                                       AuxiliaryKind::Employee};
                        for (int i = 0; i < 3; ++i)
                            if (db::convert::toBoolean(q.value(i)))
                                kind = kinds[i];
                    });
    return kind;
}

double AccountFigures::openingBalance() const
{
    // With 100 opened and 20 moved earlier on the debit side and 30 opened on the credit side, d
    // is 90: shown as 90 on a debit account and as -90 on a credit account.
    const double d = openingDebit + priorDebit - openingCredit - priorCredit;
    return cents(isDebitSide() ? d : -d);
}

double AccountFigures::rangeOpeningBalance() const
{
    // The year's opening carried on by the vouchers dated before the range; with nothing before
    // the range it equals openingBalance().
    const double d = openingDebit + priorDebit + beforeDebit - openingCredit - priorCredit - beforeCredit;
    return cents(isDebitSide() ? d : -d);
}

double AccountFigures::rangeMovement() const
{
    return cents(isDebitSide() ? debit - credit : credit - debit);
}

double AccountFigures::closingBalance() const
{
    // Both parts already carry the account's own sign, so they just add up: 90 at the start of the
    // range and a movement of 50 - 10 close at 130.
    return cents(rangeOpeningBalance() + rangeMovement());
}

bool AccountFigures::isEmpty() const
{
    // The sums are compared with exactly 0, which works because ReadAccountFigures has rounded
    // them to cents. Equal debits and credits still count as content, though their balance is 0.
    for (double v : {openingDebit, openingCredit, priorDebit, priorCredit, beforeDebit, beforeCredit, debit, credit})
        if (v != 0)
            return false;
    return true;
}

QDate AccountYearStart(db::Connection &connection, int year)
{
    return core::OpeningYearStart(connection, QStringLiteral("QCKMD_ZB"), year);
}

bool RangeCrossesYears(const QDate &from, const QDate &to)
{
    return from.year() != to.year();
}

QList<AccountFigures> ReadAccountFigures(db::Connection &connection, const QDate &from, const QDate &to,
                                         const AccountFigureOptions &options)
{
    QList<AccountFigures> rows;
    // Both hashes hold row indexes, not pointers, because rows may move in memory while the list
    // grows. Vouchers name accounts by code and opening lines by id path, hence two keys.
    QHash<QString, qsizetype> byCode, byId;

    Account scope;
    if (!options.account.isEmpty()) {
        scope = readAccount(connection, options.account);
        // An unknown account gives an empty list instead of falling back to the whole chart.
        if (!scope.found)
            return rows;
    }

    // The chart.
    {
        QString sql = QStringLiteral("select BM,ID,MC,QC,FX,CC,QY_FLAG from BM_KM where FL<>'*'");
        QVariantList params;
        if (options.enabledOnly)
            sql += QStringLiteral(" and QY_FLAG='T'");
        if (options.maxLevel >= 0) {
            sql += QStringLiteral(" and CC<=?");
            params << options.maxLevel;
        }
        if (scope.found) {
            // The comma after the id keeps neighbours out: scope 1001 takes "1001" and
            // "1001,100101" but not "10011". The % is added after escaping so that it stays a
            // wildcard.
            sql += QStringLiteral(" and (ID=? or ") + connection.dialect().likeTest(QStringLiteral("ID")) + QLatin1Char(')');
            params << scope.id << db::LikeEscaped(scope.id + QLatin1Char(',')) + QLatin1Char('%');
        }
        sql += QStringLiteral(" order by BM");
        connection.read(sql, params, [&](QSqlQuery &q) {
            while (q.next()) {
                AccountFigures f;
                f.code = toText(q.value(0));
                f.id = toText(q.value(1));
                f.name = toText(q.value(2));
                f.fullName = toText(q.value(3));
                f.side = toText(q.value(4));
                f.level = int(db::convert::toInteger(q.value(5)));
                f.enabled = db::convert::toBoolean(q.value(6));
                byCode.insert(f.code, rows.size());
                byId.insert(f.id, rows.size());
                rows << f;
            }
        });
    }
    if (rows.isEmpty())
        return rows;

    const QDate yearFirst(from.year(), 1, 1);
    // The choice affects the vouchers alone; the opening documents below are picked by the
    // calendar year of from in either case.
    const QDate yearStart = options.calendarYear ? yearFirst : AccountYearStart(connection, from.year());
    // The exclusive bound one day later also takes vouchers that carry a time of day on the last
    // date.
    const QDate end = to.addDays(1);
    const bool narrowed = options.itemKind != AuxiliaryKind::None;

    // Opening documents of the year. Without an item each line is its own account's (the
    // document holds every level); an item's lines are its sub-lines, which add to the account
    // they hang from (FL) and to its parents.
    {
        QVariantList params{yearFirst, QDate(from.year() + 1, 1, 1)};
        QString key = QStringLiteral("M.KMID");
        QString where;
        if (narrowed) {
            key = QStringLiteral("M.FL");
            where = QStringLiteral(" and M.") + AuxiliaryColumn(options.itemKind) + QStringLiteral("=?");
            params << options.item;
        }
        const QString sql = QStringLiteral("select ") + key
                            + QStringLiteral(",sum(M.NC_JF),sum(M.NC_DF),sum(M.LJ_JF),sum(M.LJ_DF) "
                                             "from QCKMD_ZB Z join QCKMD_MX M on M.ID=Z.ID "
                                             "where Z.SH='T' and Z.RQ>=? and Z.RQ<? and coalesce(M.FL,'')<>'*'")
                            + where + QStringLiteral(" group by ") + key;
        connection.read(sql, params, [&](QSqlQuery &q) {
            while (q.next()) {
                const QString id = toText(q.value(0));
                auto add = [&](qsizetype i) {
                    AccountFigures &f = rows[i];
                    f.openingDebit += toFloat(q.value(1));
                    f.openingCredit += toFloat(q.value(2));
                    f.priorDebit += toFloat(q.value(3));
                    f.priorCredit += toFloat(q.value(4));
                };
                // Adding a line to its parents here would count it twice, since the document
                // already has lines for those parents.
                if (!narrowed) {
                    if (const auto it = byId.constFind(id); it != byId.constEnd())
                        add(*it);
                    continue;
                }
                // The account the item hangs from and each of its parents, by the path's prefixes.
                QString path = id;
                // Walks the path upwards: "1001,100101" adds to that account, then to "1001", and
                // then stops because no comma is left. Prefixes without a row, such as those
                // outside the requested scope, are passed over.
                while (!path.isEmpty()) {
                    if (const auto it = byId.constFind(path); it != byId.constEnd())
                        add(*it);
                    const qsizetype comma = path.lastIndexOf(QLatin1Char(','));
                    path = comma < 0 ? QString() : path.left(comma);
                }
            }
        });
    }

    // Vouchers: before the range and within it in one pass, grouped only as deep as the rows asked.
    {
        // Voucher lines have three account columns, so the depth is capped at 2. A maxLevel of 0
        // groups by KM1BM alone, and -1 by all three.
        const int depth = options.maxLevel < 0 ? 2 : qMin(options.maxLevel, 2);
        QStringList groups{QStringLiteral("M.KM1BM")};
        if (depth >= 1)
            groups << QStringLiteral("M.KM2BM");
        if (depth >= 2)
            groups << QStringLiteral("M.KM3BM");
        const QString grouping = groups.join(QLatin1Char(','));
        // The select list stands before the where clause, so its four case marks take from first;
        // yearStart and end then fill the date marks, and voucherCondition appends the account and
        // the item.
        QVariantList params{from, from, from, from, yearStart, end};
        const QString where = voucherCondition(scope.found ? options.account : QString(), scope.level,
                                               options.itemKind, options.item, options.includeClosing, params);
        const QString sql = QStringLiteral("select ") + grouping
                            + QStringLiteral(",sum(case when Z.RQ<? then M.JFJE else 0 end)"
                                             ",sum(case when Z.RQ<? then M.DFJE else 0 end)"
                                             ",sum(case when Z.RQ<? then 0 else M.JFJE end)"
                                             ",sum(case when Z.RQ<? then 0 else M.DFJE end)"
                                             " from JZPZ_ZB Z join JZPZ_MX M on M.ID=Z.ID")
                            + where + QStringLiteral(" group by ") + grouping;
        const int n = int(groups.size());
        connection.read(sql, params, [&](QSqlQuery &q) {
            while (q.next()) {
                // The sums follow the n grouping columns, so the first one sits at index n: 3 when
                // all three levels are grouped, 1 when there is one.
                const double amounts[] = {toFloat(q.value(n)), toFloat(q.value(n + 1)), toFloat(q.value(n + 2)),
                                          toFloat(q.value(n + 3))};
                // A group adds to one row per level. With KM1BM 1001, KM2BM 100101 and KM3BM
                // empty, the amounts go to two rows. The level test below stops a code from adding
                // to a row of another depth.
                for (int level = 0; level < n; ++level) {
                    const QString code = toText(q.value(level));
                    if (code.isEmpty())
                        continue;
                    const auto it = byCode.constFind(code);
                    // Item sub-accounts and codes the chart lacks have no row.
                    if (it == byCode.constEnd() || rows[*it].level != level)
                        continue;
                    AccountFigures &f = rows[*it];
                    f.beforeDebit += amounts[0];
                    f.beforeCredit += amounts[1];
                    f.debit += amounts[2];
                    f.credit += amounts[3];
                }
            }
        });
    }

    // Rounding waits until everything is added, so small binary errors don't pile up from group to
    // group. The year totals leave out the opening amounts: they are movements only.
    for (AccountFigures &f : rows) {
        for (double *v : {&f.openingDebit, &f.openingCredit, &f.priorDebit, &f.priorCredit, &f.beforeDebit,
                          &f.beforeCredit, &f.debit, &f.credit})
            *v = cents(*v);
        f.yearDebit = cents(f.priorDebit + f.beforeDebit + f.debit);
        f.yearCredit = cents(f.priorCredit + f.beforeCredit + f.credit);
    }
    return rows;
}

namespace {

// Serves both ledgers with one condition and two statements. The column positions differ between
// them, so a change to either select list needs the matching branch of the reader changed too.
QList<LedgerMovement> readLedger(db::Connection &connection, const LedgerQuery &query, bool perLine)
{
    QList<LedgerMovement> rows;
    const Account account = readAccount(connection, query.account);
    if (!account.found)
        return rows;
    // The two bounds must be in place before voucherCondition appends the account and the item.
    QVariantList params{query.from, query.to.addDays(1)};
    const QString where =
        voucherCondition(query.account, account.level, query.itemKind, query.item, true, params);
    // Sorting by date, voucher and then XH keeps the lines of one voucher together and in a steady
    // order.
    const QString sql =
        perLine ? QStringLiteral("select Z.RQ,Z.ID,M.ZY,Z.DJMC,Z.DJID,M.JFJE,M.DFJE "
                                 "from JZPZ_ZB Z join JZPZ_MX M on M.ID=Z.ID")
                      + where + QStringLiteral(" order by Z.RQ,Z.ID,M.XH")
                : QStringLiteral("select Z.RQ,sum(M.JFJE),sum(M.DFJE) from JZPZ_ZB Z join JZPZ_MX M on M.ID=Z.ID")
                      + where + QStringLiteral(" group by Z.RQ order by Z.RQ");
    connection.read(sql, params, [&](QSqlQuery &q) {
        while (q.next()) {
            LedgerMovement m;
            m.date = db::convert::toDateTime(q.value(0)).date();
            if (perLine) {
                m.voucher = toText(q.value(1));
                m.summary = toText(q.value(2));
                m.kindName = toText(q.value(3));
                m.sourceNumber = toText(q.value(4));
                m.debit = cents(toFloat(q.value(5)));
                m.credit = cents(toFloat(q.value(6)));
            } else {
                m.debit = cents(toFloat(q.value(1)));
                m.credit = cents(toFloat(q.value(2)));
            }
            rows << m;
        }
    });
    return rows;
}

} // namespace

std::pair<double, double> LedgerOpening(db::Connection &connection, const LedgerQuery &query)
{
    // ReadAccountFigures also returns the accounts below this one. Their amounts are already part
    // of the account's own row, so that single row is picked and the others are not added. An
    // unknown account opens with 0 on both sides.
    AccountFigureOptions options;
    options.account = query.account;
    options.itemKind = query.itemKind;
    options.item = query.item;
    // An empty range ending the day before it starts: only the year before it is summed.
    for (const AccountFigures &f : ReadAccountFigures(connection, query.from, query.from.addDays(-1), options))
        if (f.code == query.account)
            return {cents(f.openingDebit + f.priorDebit + f.beforeDebit),
                    cents(f.openingCredit + f.priorCredit + f.beforeCredit)};
    return {0, 0};
}

QList<LedgerMovement> ReadLedgerDays(db::Connection &connection, const LedgerQuery &query)
{
    return readLedger(connection, query, false);
}

QList<LedgerMovement> ReadLedgerLines(db::Connection &connection, const LedgerQuery &query)
{
    return readLedger(connection, query, true);
}

} // namespace lumora::accounting
