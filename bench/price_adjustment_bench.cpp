// The price adjustment's audit and cancel into the department's price rows, through the document
// engine the form runs, per database engine: 10 000 lines, half of whose drugs have a price row
// in the department already and half get one. The floor runs, in one transaction and prepared
// once, the header's state change, then per line one insert-or-ignore and one update, from the
// last line up; the set-based floor makes the missing rows in one insert and writes every line in
// one update. Every path must leave identical rows; the times and their ratio are printed
// ("price adjustment ratio"). The rows the audit appended go after every run, so that each run
// appends them again.
#include "core/session/session.h"
#include "forms/documents/engine.h"
#include "inventory/prices/price_hooks.h"
#include "inventory/prices/price_kinds.h"
#include "platform/db/connection.h"
#include "schema/build.h"
#include "testing/database.h"

#include "bench/audit_bench.h"
#include "bench/set_floor.h"

#include <QSqlQuery>

#include <map>

using namespace lumora;

namespace {

constexpr int kLines = 10000;
const QString kNumber = QStringLiteral("TJ00000001");

QString drugCode(int line)
{
    return QStringLiteral("D%1").arg(line, 6, 10, QLatin1Char('0'));
}

const documents::DocumentKind &priceKind()
{
    return inventory::PriceKind(inventory::kPriceAdjustmentKind);
}

void prepareSession()
{
    bench::PrepareAuditSession();
    inventory::RegisterPriceKinds();
}

std::unique_ptr<lumora::testing::TestDatabase> makeDatabase(db::Engine engine)
{
    auto t = lumora::testing::TestDatabase::create(engine);
    db::Connection &c = t->connection();
    schema::buildAccountSet(c);
    db::Transaction tx(c);
    bench::InsertDepartmentAndSupplier(c);
    db::PreparedStatement drug(c, QStringLiteral("insert into BM_YP (BM,MC,CB_FLAG,QY_FLAG,JJ,PFJ,LSJ,HYJ,P1,P2,P3,P4,P5) "
                                                 "values (?,?,'M','T',2,3,4,5,6,7,8,9,10)"));
    db::PreparedStatement own(c, QStringLiteral("insert into YP_PRICE (BMBM,YPBM,PFJ,LSJ,HYJ,P1,P2,P3,P4,P5) "
                                                "values ('01',?,3,4,5,6,7,8,9,10)"));
    for (int line = 1; line <= kLines; ++line) {
        drug.exec({drugCode(line), QStringLiteral("测试药品")});
        if (line <= kLines / 2)
            own.exec({drugCode(line)});
    }
    tx.commit();
    if (engine == db::Engine::PostgreSQL)
        c.execute(QStringLiteral("analyze"));
    return t;
}

void fill(documents::DocumentEngine &doc)
{
    doc.open(kNumber);
    doc.create(kNumber);
    bench::SetValues(doc.header(), {{"BMBM", "01"}, {"BMMC", "总部"}, {"JBRBM", "0000"}, {"JBRMC", "管理员"}, {"LX", "1"}});
    doc.header().Post();
    for (int line = 1; line <= kLines; ++line) {
        doc.lines().Append();
        QVariantMap values{{"ID", kNumber}, {"XH", line}, {"NB", line}, {"YPBM", drugCode(line)}, {"YPMC", "测试药品"},
                           {"JJ", 2}};
        double price = 3;
        for (const QString &column : inventory::SalePriceColumns()) {
            values.insert(column + QStringLiteral("_OLD"), price);
            values.insert(column, price + 0.5 + line % 7);
            ++price;
        }
        bench::SetValues(doc.lines(), values);
        doc.lines().Post();
    }
}

void floorAudit(db::Connection &c)
{
    db::Transaction tx(c);
    if (c.execute(QStringLiteral("update TJD_ZB set SH=?,SHR=? where ID=? and SH=?"),
                  {QStringLiteral("T"), core::Session().OperatorName, kNumber, QStringLiteral("F")})
        != 1)
        throw db::DbError(QStringLiteral("already audited"));
    QStringList sets;
    for (const QString &column : inventory::SalePriceColumns())
        sets << column + QStringLiteral("=?");
    db::PreparedStatement ensure(c, QStringLiteral("insert into YP_PRICE (BMBM,YPBM) values (?,?) "
                                                   "on conflict(BMBM,YPBM) do nothing"));
    db::PreparedStatement update(
        c, QStringLiteral("update YP_PRICE set %1 where BMBM=? and YPBM=?").arg(sets.join(QLatin1Char(','))));
    QSqlQuery lines = c.query(QStringLiteral("select YPBM,%1 from TJD_MX where ID=? order by NB desc")
                                  .arg(inventory::SalePriceColumns().join(QLatin1Char(','))),
                              {kNumber});
    std::vector<QVariantList> rows;
    while (lines.next()) {
        QVariantList v;
        for (int i = 1; i <= 8; ++i)
            v << lines.value(i);
        v << QStringLiteral("01") << lines.value(0);
        rows.push_back(v);
    }
    lines.finish();
    for (const QVariantList &v : rows) {
        ensure.exec({v[8], v[9]});
        update.exec(v);
    }
    tx.commit();
}

// The same set-based: the missing price rows made by one insert-or-ignore, every line written by
// one update (in chunks within the engine's limit on parameters).
void setFloorAudit(db::Connection &c)
{
    db::Transaction tx(c);
    if (c.execute(QStringLiteral("update TJD_ZB set SH=?,SHR=? where ID=? and SH=?"),
                  {QStringLiteral("T"), core::Session().OperatorName, kNumber, QStringLiteral("F")})
        != 1)
        throw db::DbError(QStringLiteral("already audited"));
    const QStringList columns = inventory::SalePriceColumns();
    const bench::Rows lines = bench::ReadRows(
        c, QStringLiteral("select YPBM,%1 from TJD_MX where ID=? order by NB desc").arg(columns.join(QLatin1Char(','))),
        {kNumber});
    // The first line of a drug is the one its price keeps, as when the lines are written last to first.
    std::map<QString, bench::Row> byDrug;
    for (const bench::Row &l : lines)
        byDrug[l[0].toString()] = bench::Row{QStringLiteral("01")} + l;
    bench::Rows keys, writes;
    for (const auto &[drug, row] : byDrug) {
        keys.push_back({row[0], row[1]});
        writes.push_back(row);
    }
    const QStringList key{QStringLiteral("BMBM"), QStringLiteral("YPBM")};
    bench::InsertRows(c, QStringLiteral("YP_PRICE"), key, keys, QStringLiteral(" on conflict(BMBM,YPBM) do nothing"));
    bench::UpdateRows(c, QStringLiteral("YP_PRICE"), key, columns, writes);
    tx.commit();
}

QStringList snapshot(db::Connection &c)
{
    return bench::SnapshotRows(
        c,
        {QStringLiteral("select BMBM,YPBM,PFJ,LSJ,HYJ,P1,P2,P3,P4,P5 from YP_PRICE where BMBM=? order by YPBM"),
         QStringLiteral("select ID,SH,SHR from TJD_ZB where BMBM=?")},
        {QStringLiteral("01")});
}

void dropAppendedRows(db::Connection &c)
{
    c.execute(QStringLiteral("delete from YP_PRICE where BMBM='01' and YPBM>?"), {drugCode(kLines / 2)});
}

} // namespace

int main(int argc, char **argv)
{
    return bench::AuditBench({.title = "price adjustment 10000 lines",
                              .document = "price adjustment",
                              .ratioLabel = "price adjustment ratio",
                              .kind = priceKind,
                              .number = kNumber,
                              .prepareSession = prepareSession,
                              .makeDatabase = makeDatabase,
                              .fill = fill,
                              .floorAudit = floorAudit,
                              .snapshot = snapshot,
                              .afterRun = dropAppendedRows,
                              .setFloorAudit = setFloorAudit})
        .main(argc, argv);
}
