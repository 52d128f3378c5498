/*
 * Checks that each JSON-lines file of the share-data folder ends up in the table it is named
 * after. The account set must already be loaded when a test body starts, as the first two tests
 * load nothing themselves: one compares row counts file by file, the other samples values that are
 * looked up by text. The third runs the loader on a temporary folder with a faulty file, expects
 * nothing to remain, and repeats the load without that file.
 */
#include "platform/files/row_file.h"
#include "schema/catalog.h"
#include "testing/account_set.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

using namespace lumora;
using namespace lumora::schema;
using lumora::testing::AccountSetTest;

namespace {

class ShareDataTest : public AccountSetTest
{
protected:
    // A table name cannot be a bound parameter, so it is put into the statement, quoted as an
    // identifier.
    int count(const QString &table)
    {
        return conn().scalar(QStringLiteral("select count(*) from %1").arg(db::Dialect::quote(table))).toInt();
    }
};

TEST_P(ShareDataTest, EveryShippedFileIsLoadedWhole)
{
    const QFileInfoList shipped =
        QDir(lumora::testing::shareDataFolder()).entryInfoList({QStringLiteral("*.jsonl")}, QDir::Files, QDir::Name);
    QStringList names;
    for (const QFileInfo &file : shipped) {
        const QString table = file.completeBaseName();
        names << table;
        SCOPED_TRACE(table.toStdString());
        // A file for a table the account set lacks would be skipped without a word.
        const Table *t = catalog().find(table);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->name, table) << "the file name must spell the table as declared";
        EXPECT_EQ(t->scope, Scope::AccountSet);
        const int rows = int(files::readRowFile(file.filePath()).size());
        EXPECT_GT(rows, 0);
        EXPECT_EQ(count(table), rows);
    }
    // Guards against an empty or misplaced folder: the loop above would then check nothing and
    // pass.
    for (const char *table : {"GG_QX", "GG_TB_XS", "GG_KM", "GG_XTBL"})
        EXPECT_TRUE(names.contains(QLatin1String(table))) << table;
}

TEST_P(ShareDataTest, RowsCarryTheirValues)
{
    // Gives the first row's values, or an empty list when nothing matches. The values are copied
    // out and the query ends with the lambda, so its result is no longer being read when the next
    // statement runs.
    auto row = [&](const QString &sql, const QVariantList &params = {}) {
        QSqlQuery q = conn().query(sql, params);
        QVariantList values;
        if (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                values << q.value(i);
        return values;
    };
    EXPECT_EQ(row("select BM, MC from GG_QX where ZJF=?", {QStringLiteral("SEE_CB")}),
              QVariantList({QStringLiteral("06"), QStringLiteral("查看成本价权")}));
    // The right added to older account sets keeps its code and name here.
    EXPECT_EQ(row("select BM, MC from GG_QX where ZJF=?", {QStringLiteral("YPBMTZ")}),
              QVariantList({QStringLiteral("1B"), QStringLiteral("编辑药品编码权")}));

    const QVariantList price = row("select XH, XSW, FW from GG_TB_XS where XM=?", {QStringLiteral("单价")});
    // Stops here if the row is missing: indexing the empty list below would be out of range.
    ASSERT_EQ(price.size(), 3);
    EXPECT_EQ(price[0].toInt(), 2); // numbered in file order
    EXPECT_EQ(price[1].toInt(), 4);
    // FW holds names with a comma on both sides, so that a search for ',DJ,' finds the name DJ and
    // not the tail of RKDJ or CKDJ.
    EXPECT_TRUE(price[2].toString().startsWith(QLatin1Char(',')));
    EXPECT_TRUE(price[2].toString().contains(QLatin1String(",DJ,")));
    EXPECT_TRUE(price[2].toString().contains(QLatin1String(",RKDJ,CKDJ,")));
    // The value kinds the session settings look up each match exactly one row.
    for (const char *field : {"SL", "DJ", "ZK", "BCJF"})
        EXPECT_EQ(conn().scalar("select count(*) from GG_TB_XS where FW like ?",
                                {QStringLiteral("%,%1,%").arg(QLatin1String(field))}).toInt(), 1)
            << field;
    // The identity moved past the loaded rows.
    conn().execute("insert into GG_TB_XS(XM, XSW, FW) values(?,?,?)",
                   {QStringLiteral("金额"), 2, QStringLiteral(",JE,")});
    // The insert gave no XH. The shipped rows are expected to end at 4, so the next number is 5.
    EXPECT_EQ(conn().scalar("select max(XH) from GG_TB_XS").toInt(), 5);

    EXPECT_EQ(count("GG_XTBL"), 1);
    const QVariantList settings = row("select ID, JJ_GZFS, SJ_GZFS, JF, ALLOW_FKC, QYBJ, SoftVersion from GG_XTBL");
    ASSERT_EQ(settings.size(), 7);
    EXPECT_EQ(settings[0].toInt(), 1);
    EXPECT_EQ(settings[1].toString(), "DJ");
    EXPECT_EQ(settings[2].toString(), "DJ");
    EXPECT_DOUBLE_EQ(settings[3].toDouble(), 1);
    EXPECT_EQ(settings[4].toString(), "F");
    EXPECT_EQ(settings[5].toString(), "F");
    EXPECT_EQ(settings[6].toString(), QString());

    // Every business item the voucher rules and the payroll look up is found by its name's end,
    // as the account look-up does.
    const char *const items[] = {
        "库存商品", "现金",     "银行存款",     "营业费用",   "管理费用",       "财务费用",
        "应付工资", "管理人员工资", "销售人员工资", "主营业务税金及附加", "应交税金", "个人所得税",
        "待摊费用", "应收账款", "应付账款",     "预收账款",   "预付账款",       "其它应付款",
        "组装费用", "主营业务收入", "商品销售收入", "商品调拨收入", "主营业务成本", "待处理财产损溢",
        "待处理流动资产损溢", "增值税", "进项税额", "销项税额", "现金折扣", "原材料", "生产成本",
    };
    // The pattern has no closing '%', so the name must end with the item. A count of 1 rules out a
    // missing item and an ambiguous one alike: a second name ending in 现金 would give 2.
    for (const char *item : items)
        EXPECT_EQ(conn().scalar("select count(*) from GG_KM where KMMC like ?",
                                {QStringLiteral("%") + QString::fromUtf8(item)}).toInt(), 1)
            << item;
    EXPECT_EQ(conn().scalar("select count(*) from GG_KM where KMBM is not null and KMBM<>''").toInt(), 0)
        << "accounts are mapped once the chart exists";
}

TEST_P(ShareDataTest, AFaultyFileUndoesTheWholeLoad)
{
    QTemporaryDir dir;
    auto write = [&](const char *name, const QByteArray &content) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    // GG_QX loads before GG_KM, whose second row repeats a shipped key.
    write("GG_QX.jsonl", "{\"BM\":\"99\",\"MC\":\"新权限\",\"ZJF\":\"NEW_RIGHT\"}\n");
    write("GG_KM.jsonl", "{\"ID\":100,\"KMMC\":\"新项目\"}\n{\"ID\":1,\"KMMC\":\"重复\"}\n");
    write("NOT_A_TABLE.jsonl", "{\"BM\":\"1\"}\n");
    const int rights = count("GG_QX");
    const int items = count("GG_KM");
    try {
        lumora::testing::loadShareData(conn(), dir.path());
        ADD_FAILURE() << "the load did not fail";
    } catch (const files::RowFileError &e) {
        // The fault sits on the file's second line, after the good GG_QX row and ID 100, so the
        // load has earlier work to undo.
        EXPECT_EQ(e.line(), 2) << e.what();
        EXPECT_TRUE(e.path().endsWith(QLatin1String("GG_KM.jsonl"))) << e.what();
    }
    // If the failed load left its transaction open, the counts below would be read inside it and
    // the second load would start in it.
    EXPECT_FALSE(conn().inTransaction());
    EXPECT_EQ(count("GG_QX"), rights);
    EXPECT_EQ(count("GG_KM"), items);

    QFile::remove(dir.filePath("GG_KM.jsonl"));
    const QHash<QString, int> loaded = lumora::testing::loadShareData(conn(), dir.path());
    // NOT_A_TABLE is absent from the result: a file without a table is skipped, not refused. The
    // extra parentheses keep the macro from splitting the initialiser at its commas.
    EXPECT_EQ(loaded, (QHash<QString, int>{{QStringLiteral("GG_QX"), 1}}));
    EXPECT_EQ(count("GG_QX"), rights + 1);
}

LUMORA_INSTANTIATE_ENGINES(ShareDataTest);

} // namespace
