#include "testing/books.h"

#include "platform/db/connection.h"

#include <QSqlQuery>
#include <QStringList>

#include <cmath>

namespace lumora::testing {

namespace {

// The department whose stock a document's department moves: a clinic's is its parent's.
QString owning(const char *department)
{
    return QStringLiteral("coalesce(case when B.LX='科室' then B.FL end,%1)").arg(QLatin1String(department));
}

QString blank(const char *column)
{
    return QStringLiteral("coalesce(%1,'')").arg(QLatin1String(column));
}

// One way audited documents move stock quantities: the signed quantity by key, one row per line
// (or per header, for the drug a split takes apart and an assembly builds).
struct StockSource
{
    const char *kind;
    int sign;
    const char *department;       // on H, the header
    const char *warehouse;        // on H or M, the lines
    const char *drug, *batch, *quantity;
    bool fromLines = true;
    bool costed = true;           // lines of cost method N are not kept in stock
    const char *condition = "";   // beyond H.SH='T'
};

const StockSource kStockSources[] = {
    {"RKD", 1, "H.BMBM", "M.CKBM", "M.YPBM", "M.SCPH", "M.SL"},
    {"THD", -1, "H.BMBM", "M.CKBM", "M.YPBM", "M.SCPH", "M.SL"},
    {"XSD", -1, "H.BMBM", "M.CKBM", "M.YPBM", "M.SCPH", "M.SL"},
    {"XTD", 1, "H.BMBM", "M.CKBM", "M.YPBM", "M.SCPH", "M.SL"},
    {"BSD", -1, "H.BMBM", "H.CKBM", "M.YPBM", "M.SCPH", "M.SL"},
    {"BYD", 1, "H.BMBM", "H.CKBM", "M.YPBM", "M.SCPH", "M.SL"},
    {"PDD", 1, "H.BMBM", "H.CKBM", "M.YPBM", "M.SCPH", "M.SL", true, false},
    {"CLD", -1, "H.BMBM", "H.CKBM", "H.YPBM", "H.SCPH", "H.SL", false, false},
    {"CLD", 1, "H.BMBM", "H.CKBM", "M.YPBM", "M.SCPH", "M.SL", true, false},
    {"ASS", 1, "H.BMBM", "H.CKBM", "H.YPBM", "H.SCPH", "H.SL", false, false},
    {"ASS", -1, "H.BMBM", "H.CKBM", "M.YPBM", "M.SCPH", "M.SL"},
    {"DBD", -1, "H.DCBMBM", "H.DCCKBM", "M.YPBM", "M.SCPH", "M.SL"},
    {"DBD", 1, "H.DRBMBM", "H.DRCKBM", "M.YPBM", "M.SCPH", "M.SL", true, true, " and H.YS='T'"},
};

QString stockSql(const StockSource &s)
{
    QString sql = QStringLiteral("select %1,%2,%3,%4,%5 from %6_ZB H left join BM_BM B on B.BM=%7")
                      .arg(owning(s.department), blank(s.warehouse), blank(s.drug), blank(s.batch),
                           QLatin1String(s.quantity), QLatin1String(s.kind), QLatin1String(s.department));
    if (s.fromLines)
        sql += QStringLiteral(" join %1_MX M on M.ID=H.ID").arg(QLatin1String(s.kind));
    sql += QStringLiteral(" where H.SH='T'") + QLatin1String(s.condition);
    if (s.fromLines && s.costed)
        sql += QStringLiteral(" and upper(trim(coalesce(M.CB,'')))<>'N'");
    return sql;
}

// The open items each balance sums: the unsettled WJS of audited headers, and of audited opening
// lines of the balance's kinds.
struct BalanceSource
{
    const char *column;
    QStringList tables;
    QStringList openingKinds;
};

const BalanceSource kBalanceSources[] = {
    {"YINSYE", {"XSD", "THD", "SRD"}, {"应收账款"}},
    {"YINFYE", {"RKD", "XTD", "ZCD"}, {"应付账款"}},
    {"YUSYE", {"XDD", "SKD"}, {"预收账款", "会员充值"}},
    {"YUFYE", {"DHD", "FKD"}, {"预付账款"}},
};

QString stockKey(const QSqlQuery &q)
{
    return QStringLiteral("%1/%2/%3/%4: KCSL")
        .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString());
}

void add(QMap<QString, double> &to, const QString &key, double value)
{
    to[key] += value;
}

// Quantities and amounts are stored to at most 4 decimals.
bool same(double a, double b)
{
    return std::fabs(a - b) < 0.00005;
}

} // namespace

Books UnexplainedBooks(db::Connection &connection)
{
    Books books;
    connection.read(QStringLiteral("select %1,%2,%3,%4,KCSL from KC_KCDTB")
                        .arg(blank("BMBM"), blank("CKBM"), blank("YPBM"), blank("SCPH")),
                    QVariantList{}, [&](QSqlQuery &q) {
                        while (q.next())
                            add(books.stock, stockKey(q), q.value(4).toDouble());
                    });
    for (const StockSource &s : kStockSources)
        connection.read(stockSql(s), QVariantList{}, [&](QSqlQuery &q) {
            while (q.next())
                add(books.stock, stockKey(q), -s.sign * q.value(4).toDouble());
        });

    QMap<QString, bool> members;
    const QString partners = QStringLiteral("select BM,DWLX,YINSYE,YINFYE,YUSYE,YUFYE,WLYE from BM_WLDW");
    connection.read(partners, QVariantList{}, [&](QSqlQuery &q) {
        while (q.next()) {
            const QString partner = q.value(0).toString();
            members[partner] = q.value(1).toInt() == 3;
            double net = 0;
            for (int i = 0; i < 4; ++i) {
                const double value = q.value(2 + i).toDouble();
                add(books.balances, partner + QStringLiteral(": ") + QLatin1String(kBalanceSources[i].column), value);
                net += (i == 0 || i == 3 ? 1 : -1) * value;
            }
            // WLYE is the four balances' net: receivable less advances received, less payable
            // plus advances paid.
            add(books.balances, partner + QStringLiteral(": WLYE"), q.value(6).toDouble() - net);
        }
    });
    for (const BalanceSource &b : kBalanceSources) {
        auto take = [&](QSqlQuery &q) {
            while (q.next())
                add(books.balances, q.value(0).toString() + QStringLiteral(": ") + QLatin1String(b.column),
                    -q.value(1).toDouble());
        };
        for (const QString &table : b.tables) {
            // Only advances among receipts and payments are open items.
            const bool advancesOnly = table == QLatin1String("SKD") || table == QLatin1String("FKD");
            connection.read(QStringLiteral("select DWBM,sum(WJS) from %1_ZB where SH='T'%2 group by DWBM")
                                .arg(table, advancesOnly ? QStringLiteral(" and BJ='T'") : QString()),
                            QVariantList{}, take);
        }
        for (const QString &kind : b.openingKinds)
            connection.read(QStringLiteral("select M.DWBM,sum(M.WJS) from QCWLD_ZB Z,QCWLD_MX M where Z.ID=M.ID "
                                           "and Z.SH='T' and M.KXLX=? group by M.DWBM"),
                            {kind}, take);
    }
    // Open items of a partner no longer in the master data move no balance; a member's stored
    // value also moves with the sales it pays for, which no open item records.
    for (auto it = books.balances.begin(); it != books.balances.end();) {
        const QString partner = it.key().section(QStringLiteral(": "), 0, 0);
        const bool member = members.value(partner, false);
        if (!members.contains(partner) || (member && it.key().endsWith(QStringLiteral(": YUSYE"))))
            it = books.balances.erase(it);
        else
            ++it;
    }
    return books;
}

::testing::AssertionResult CheckBooks(db::Connection &connection, const Books &seeded)
{
    const Books now = UnexplainedBooks(connection);
    QStringList wrong;
    auto compare = [&](const QMap<QString, double> &actual, const QMap<QString, double> &expected) {
        QStringList keys = actual.keys() + expected.keys();
        keys.removeDuplicates();
        keys.sort();
        for (const QString &key : keys) {
            const double a = actual.value(key), e = expected.value(key);
            // A posting that moves a balance writes WLYE afresh, which puts right a seeded one.
            const bool netPutRight = key.endsWith(QStringLiteral(": WLYE")) && same(a, 0);
            if (!same(a, e) && !netPutRight)
                wrong << QStringLiteral("  %1 is %2 off what the audited documents explain (seeded: %3)")
                             .arg(key)
                             .arg(a - e)
                             .arg(e);
        }
    };
    compare(now.stock, seeded.stock);
    compare(now.balances, seeded.balances);
    if (wrong.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the books do not add up:\n" << wrong.join(QLatin1Char('\n')).toStdString();
}

} // namespace lumora::testing
