#pragma once

// The head office and one store for the exchange tests: the head office is the document fixture's
// account set (store 02 and its warehouse 0201 beside the head office's 01 and 0101), the store's
// set an empty one beside it, filled by each test.

#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "schema/build.h"
#include "schema/catalog.h"
#include "testing/database.h"
#include "testing/document_fixture.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <memory>
#include <string>

namespace lumora::exchangetest {

// Balance columns of a partner that the tests start at 0 (left out, they are null).
inline const QStringList kLedgerBalances{"YINSYE", "YINFYE", "YUSYE", "YUFYE", "WLYE"};
inline const QStringList kCardAndPoints{"CARD_CZ", "CARD_YE", "DXJF", "SYJF"};

enum class Identities { Kept, Skipped };

// Every row of the tables c holds, as text, sorted: two dumps are equal exactly when the rows
// are. Identity columns are skipped to compare two sets that numbered their rows apart.
inline QString DumpRows(const db::Connection &c, const QList<const schema::Table *> &tables,
                        Identities identities = Identities::Kept)
{
    QStringList rows;
    for (const schema::Table *t : tables) {
        if (!c.tableExists(t->name))
            continue;
        QString columns = QStringLiteral("*");
        if (identities == Identities::Skipped) {
            QStringList named;
            const db::Connection::TableInfo info = c.tableInfo(t->name);
            for (const schema::Column &col : t->columns)
                if (col.type != schema::ColumnType::Identity && info.columnTypes.contains(col.name.toLower()))
                    named << db::Dialect::quote(col.name);
            if (named.isEmpty())
                continue;
            columns = named.join(QLatin1Char(','));
        }
        c.read(QStringLiteral("select %1 from %2").arg(columns, t->name), QVariantList{}, [&](QSqlQuery &q) {
            while (q.next()) {
                QStringList values{t->name};
                for (int i = 0; i < q.record().count(); ++i)
                    values << db::convert::toText(q.value(i));
                rows << values.join(QLatin1Char('|'));
            }
        });
    }
    rows.sort();
    return rows.join(QLatin1Char('\n'));
}
inline QString DumpRows(const db::Connection &c)
{
    return DumpRows(c, schema::catalog().tables(schema::Scope::AccountSet));
}

// The first differing rows of two dumps.
inline std::string FirstDifference(const QString &a, const QString &b)
{
    const QStringList x = a.split(QLatin1Char('\n')), y = b.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i)
        if (x.value(i) != y.value(i))
            return (x.value(i) + QStringLiteral("\n  vs\n") + y.value(i)).toStdString();
    return {};
}

class ExchangeTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_store = lumora::testing::TestDatabase::create(engine());
        schema::buildAccountSet(m_store->connection());
        core::Settings().PriceDecimals = 2;
        core::Settings().PointsDecimals = 2;
    }
    void TearDown() override
    {
        m_store.reset();
        DocumentTest::TearDown();
    }

    db::Connection &store() { return m_store->connection(); }

    // One row on c; the keys are column names.
    static void put(db::Connection &c, const QString &table, const QVariantMap &values)
    {
        c.execute(c.dialect().insertRows(table, values.keys(), 1), values.values());
    }
    void headOffice(const QString &table, const QVariantMap &values) { put(main(), table, values); }
    void atStore(const QString &table, const QVariantMap &values) { put(store(), table, values); }

    // A partner named by its code, of department 01 unless values say otherwise; the zeroed
    // balances 0 unless values give them.
    static QVariantMap partnerRow(const QString &code, QVariantMap values = {},
                                  const QStringList &zeroed = kLedgerBalances)
    {
        values.insert(QStringLiteral("BM"), code);
        values.insert(QStringLiteral("MC"), code);
        for (const QString &c : zeroed)
            if (!values.contains(c))
                values.insert(c, 0);
        if (!values.contains(QStringLiteral("LLBM")))
            values.insert(QStringLiteral("LLBM"), QStringLiteral("01"));
        return values;
    }
    // A stock row of batch B1, all of it available.
    static QVariantMap stockValues(const QString &dept, const QString &warehouse, const QString &drug, double kcsl,
                                double kcje, double cbjj)
    {
        return {{"BMBM", dept}, {"CKBM", warehouse}, {"YPBM", drug}, {"SCPH", "B1"},
                {"KCSL", kcsl}, {"KYSL", kcsl},      {"KCJE", kcje}, {"CBJJ", cbjj}};
    }

    std::unique_ptr<lumora::testing::TestDatabase> m_store;
};

} // namespace lumora::exchangetest
