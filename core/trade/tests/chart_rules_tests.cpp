/*
 * Checks the chart-of-accounts rules at three levels. Row messages are compared as exact text
 * against plain AccountNode values, the one-auxiliary-kind rule runs on a dataset built in memory,
 * and the drawing of sub-accounts runs on a real account set with warehouses inserted first. In
 * that last test the node read from the database supplies the parent code, level and side that the
 * drawn rows must repeat, and the rows stay in the dataset's cache.
 */
#include "core/trade/chart_rules.h"

#include "testing/core_fixture.h"

#include <gtest/gtest.h>

namespace lumora::core {
namespace {

QString u(const char *text) { return QString::fromUtf8(text); }

TEST(ChartRulesTest, RowMessagesFollowTheLastRuleThatApplies)
{
    // Only id and code are set here, so the class node keeps its default level, while the second
    // node is an account of level 1.
    AccountNode classNode;
    classNode.id = classNode.code = QStringLiteral("2");
    AccountNode second;
    second.id = QStringLiteral("1001");
    second.code = QStringLiteral("1001");
    second.level = 1;
    const struct
    {
        // A reference, so both nodes must be declared before the table and outlive it.
        const AccountNode &node;
        const char *side, *code, *message;
    } cases[] = {
        {classNode, "贷", "2001", ""},
        {classNode, "贷", "23", "当前行[编码]不能为[23]！"},
        {classNode, "贷", "2", "当前行[编码]不能为[2]！"},
        {classNode, "", "2345", "当前行[编码]不能为[2345]！"},
        {classNode, "", "2001", "当前行[余额方向]还没有填呢！"},
        {classNode, "贷", "1001", "当前行[编码]的前1位必须是[2]！"},
        {classNode, "", "", "当前行[编码]还没有填呢！"},
        {classNode, "贷", "  ", "当前行[编码]还没有填呢！"},
        {second, "借", "1001001", ""},
        {second, "借", "1002001", "当前行[编码]的前4位必须是[1001]！"},
    };
    // Where a row breaks two rules, one message is expected: "2345" with no side is reported for
    // its code, not for the missing side.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(AccountRowProblem(c.node, u(c.side), QLatin1String(c.code)), u(c.message));
    }
}

TEST(ChartRulesTest, OneKindOfAuxiliaryAccountingPerAccount)
{
    db::Dataset rows(nullptr);
    for (const QString &flag : AuxiliaryColumns())
        rows.AddField(flag, db::FieldType::String, 1);
    rows.CreateDataSet();
    // Ticking one flag clears another only through what this call installs, so it has to precede
    // the edits below.
    InstallOneAuxiliaryKind(rows);
    rows.Append();
    EXPECT_EQ(AuxiliaryKind(rows), QString());
    rows.FieldByName(QStringLiteral("FZ_DW")).SetAsString(QStringLiteral("T"));
    EXPECT_EQ(AuxiliaryKind(rows), QStringLiteral("DW"));
    rows.FieldByName(QStringLiteral("FZ_YG")).SetAsString(QStringLiteral("T"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("FZ_DW")).AsString(), QStringLiteral("F"));
    EXPECT_EQ(AuxiliaryKind(rows), QStringLiteral("YG"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("FZ_BM")).AsString(), QStringLiteral("F"));
    // Clearing a flag ticks none of the others.
    rows.FieldByName(QStringLiteral("FZ_YG")).SetAsString(QStringLiteral("F"));
    EXPECT_EQ(AuxiliaryKind(rows), QString());
}

class ChartRulesOnAccountSet : public coretest::CoreTest
{
};

TEST_P(ChartRulesOnAccountSet, DrawnSubAccountsTakeTheNodesCodeSideAndPath)
{
    // Warehouse 02 has QY_FLAG "F" and must be left out, so three warehouses give two accounts.
    insert(QStringLiteral("BM_CK"), {{"BM", "01"}, {"MC", u("中心库")}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_CK"), {{"BM", "02"}, {"MC", u("旧库")}, {"QY_FLAG", "F"}});
    insert(QStringLiteral("BM_CK"), {{"BM", "03"}, {"MC", u("门店库")}, {"QY_FLAG", "T"}});
    db::Dataset rows(&main());
    // The drawn rows must stay in memory: the count of 0 in BM_KM at the end depends on it.
    rows.SetCachedUpdates(true);
    rows.SetSQL(QStringLiteral("select * from BM_KM where FL=? order by BM"));
    rows.SetParams({QStringLiteral("1001")});
    rows.Open();
    const AccountNode node = ReadAccountNode(main(), QStringLiteral("1001"));
    ASSERT_EQ(node.level, 1);
    ASSERT_FALSE(node.side.isEmpty());

    EXPECT_EQ(DrawSubAccounts(rows, node, AccountSource::Warehouses), 2);
    EXPECT_EQ(DrawSubAccounts(rows, node, AccountSource::Warehouses), 0) << "drawn once only";
    ASSERT_EQ(rows.RecordCount(), 2);
    rows.First();
    // Node code plus warehouse code: "1001" and "01" give "100101". Warehouse 03 keeps its own
    // number, "100103", although 02 was skipped.
    EXPECT_EQ(rows.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("100101"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("MC")).AsString(), u("中心库"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("FL")).AsString(), QStringLiteral("1001"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("FX")).AsString(), node.side);
    EXPECT_EQ(AuxiliaryKind(rows), QString());
    rows.Last();
    EXPECT_EQ(rows.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("100103"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_KM where FL=?"), {QStringLiteral("1001")}).toInt(), 0)
        << "nothing is written before the save";
}

LUMORA_INSTANTIATE_ENGINES(ChartRulesOnAccountSet);

} // namespace
} // namespace lumora::core
