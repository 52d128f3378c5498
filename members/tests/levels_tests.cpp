/*
 * Tests the level and BM_CZLX windows against a real database, with a scripted responder answering
 * their message boxes. One test follows new rows from their defaults to the saved table; the other
 * pushes the levels in the grid to the partners and compares what each partner row holds before
 * and after. Expected messages are set up before the click that raises them.
 */
#include "members/levels.h"

#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

namespace lumora::members {
namespace {

using ::lumora::testing::ScriptedResponder;
using ui::Answer;

// Starts each test with both tables empty, so the first generated codes and the row counts are
// predictable.
class MemberLevelTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // Returning from the base SetUp does not stop this one. After a skip or a fatal failure
        // there may be no connection to work on, so the tables are left alone.
        if (IsSkipped() || HasFatalFailure())
            return;
        main().execute(QStringLiteral("delete from BM_HYJB"));
        main().execute(QStringLiteral("delete from BM_CZLX"));
    }
    // The figures given here, 100, 零售价, F and F, mark an untouched partner; the update test
    // recognises a change by their difference.
    void partner(const QString &bm, int kind, const QString &level)
    {
        insert(QStringLiteral("BM_WLDW"), {{"BM", bm}, {"MC", bm}, {"DWLX", kind}, {"HYJB", level}, {"SYZK", 100},
                                           {"SYJG", "零售价"}, {"SB_FLAG", "F"}, {"SJ_FLAG", "F"}});
    }
    // An unknown code gives an empty list, which differs from any expected four values and so
    // fails the comparison.
    QVariantList stored(const QString &code)
    {
        QSqlQuery q = conn().query(QStringLiteral("select SYZK,SYJG,SB_FLAG,SJ_FLAG from BM_WLDW where BM=?"), {code});
        if (!q.next())
            return {};
        return {q.value(0).toDouble(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
    }
};

TEST_P(MemberLevelTest, FirstCodesAndNewRowDefaults)
{
    ScriptedResponder responder;
    {
        TFormZL_HYJB levels;
        // With the table empty the codes run 1, 2. The second is worked out while the first row is
        // still unsaved, so the rows in the grid count too.
        ASSERT_TRUE(levels.AppendRow());
        db::Dataset &l = levels.List();
        EXPECT_EQ(l.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("1"));
        EXPECT_EQ(l.FieldByName(QStringLiteral("ZK")).AsFloat(), 100);
        EXPECT_EQ(l.FieldByName(QStringLiteral("JG")).AsString(), QStringLiteral("零售价"));
        EXPECT_EQ(l.FieldByName(QStringLiteral("SB_FLAG")).AsString(), QStringLiteral("F"));
        EXPECT_EQ(l.FieldByName(QStringLiteral("SJ_FLAG")).AsString(), QStringLiteral("T"));
        EXPECT_EQ(l.FieldByName(QStringLiteral("QY_FLAG")).AsString(), QStringLiteral("T"));
        ASSERT_TRUE(levels.AppendRow());
        EXPECT_EQ(l.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("2"));
        // An empty code must stop the save with a message naming the column. Once the code is
        // back, the same rows save.
        l.FieldByName(QStringLiteral("BM")).Clear();
        responder.expectMessage(QStringLiteral("当前行[编码]还没有填呢！"), Answer::Ok).withCaption(QStringLiteral("提示："));
        EXPECT_FALSE(levels.tbSaveClick());
        l.FieldByName(QStringLiteral("BM")).SetText(QStringLiteral("2"));
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        EXPECT_TRUE(levels.tbSaveClick());
    }
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from BM_HYJB")).toInt(), 2);

    TFormZL_CZLX types;
    ASSERT_TRUE(types.AppendRow());
    // Codes in this table have two digits and start at 01, unlike the levels.
    EXPECT_EQ(types.List().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("01"));
    EXPECT_EQ(types.List().FieldByName(QStringLiteral("QY_FLAG")).AsString(), QStringLiteral("T"));
    types.List().FieldByName(QStringLiteral("CZJE")).SetText(QStringLiteral("500"));
    types.List().FieldByName(QStringLiteral("ZSJE")).SetText(QStringLiteral("50"));
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(types.tbSaveClick());
    EXPECT_DOUBLE_EQ(conn().scalar(QStringLiteral("select ZSJE from BM_CZLX where BM='01'")).toDouble(), 50);
}

// "更新" takes each level as the grid shows it, saved or not, to every partner of that level,
// whatever its kind; partners of other levels keep theirs.
TEST_P(MemberLevelTest, UpdatePushesEveryLevelToItsPartners)
{
    insert(QStringLiteral("BM_HYJB"), {{"BM", "1"}, {"MC", "普通"}, {"JG", "零售价"}, {"ZK", 100}, {"SB_FLAG", "F"},
                                       {"SJ_FLAG", "T"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_HYJB"), {{"BM", "2"}, {"MC", "贵宾"}, {"JG", "会员价"}, {"ZK", 90}, {"SB_FLAG", "T"},
                                       {"SJ_FLAG", "F"}, {"QY_FLAG", "T"}});
    partner(QStringLiteral("M1"), 3, QStringLiteral("2"));
    partner(QStringLiteral("M2"), 3, QStringLiteral("2"));
    // Kind 4 instead of 3, to show that the update goes by level alone.
    partner(QStringLiteral("K1"), 4, QStringLiteral("2"));
    partner(QStringLiteral("M3"), 3, QStringLiteral("1"));
    // No row of the grid has level 3, so this partner must keep its figures.
    partner(QStringLiteral("M4"), 3, QStringLiteral("3"));
    // A level code is a value: one that reads like SQL reaches nobody.
    partner(QStringLiteral("M5"), 3, QStringLiteral("9"));

    TFormZL_HYJB levels;
    db::Dataset &l = levels.List();
    ASSERT_TRUE(l.Locate(QStringLiteral("BM"), {QStringLiteral("2")}));
    // Changed in the grid but not saved: the table still holds 90, so the partners' discount tells
    // which of the two values was used.
    l.FieldByName(QStringLiteral("ZK")).SetText(QStringLiteral("85.5"));
    ASSERT_TRUE(levels.AppendRow());
    // Pasted into the statement text, a lone quote would end the literal early and break the
    // update; as a bound value it is just a code that no partner has.
    l.FieldByName(QStringLiteral("BM")).SetText(QStringLiteral("'"));
    l.FieldByName(QStringLiteral("JG")).SetText(QStringLiteral("批发价"));
    // Post ends the edit of the row in the dataset; it does not save the level to the table.
    l.Post();

    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("您确信要更新会员资料中的[适用价格]、[适用折扣]及[双倍积分]等信息吗?"), Answer::No);
    // Answering No returns false and must leave the partners as inserted.
    EXPECT_FALSE(levels.tbUpdateClick());
    EXPECT_EQ(stored(QStringLiteral("M1")), (QVariantList{100.0, "零售价", "F", "F"}));

    responder.expectMessage(QStringLiteral("您确信要更新会员资料中的[适用价格]、[适用折扣]及[双倍积分]等信息吗?"), Answer::Yes)
        .withCaption(QStringLiteral("提示："));
    responder.expectMessage(QStringLiteral("更新成功！"), Answer::Ok);
    EXPECT_TRUE(levels.tbUpdateClick());
    // Level 2 as it stands in the grid: the edited 85.5 with the price and flags it was inserted
    // with.
    const QVariantList vip{85.5, "会员价", "T", "F"};
    EXPECT_EQ(stored(QStringLiteral("M1")), vip);
    EXPECT_EQ(stored(QStringLiteral("M2")), vip);
    EXPECT_EQ(stored(QStringLiteral("K1")), vip);
    // Level 1 has the same discount and price as the partner already had, so only the last flag
    // changes, from F to T.
    EXPECT_EQ(stored(QStringLiteral("M3")), (QVariantList{100.0, "零售价", "F", "T"}));
    EXPECT_EQ(stored(QStringLiteral("M4")), (QVariantList{100.0, "零售价", "F", "F"}));
    EXPECT_EQ(stored(QStringLiteral("M5")), (QVariantList{100.0, "零售价", "F", "F"}));
    // The levels themselves were not saved by it.
    EXPECT_DOUBLE_EQ(conn().scalar(QStringLiteral("select ZK from BM_HYJB where BM='2'")).toDouble(), 90);
    // The edited and the added level are still unsaved after the update, so closing asks first;
    // Yes lets the window go.
    responder.expectMessage(QStringLiteral("数据还没有保存，您确信要退出吗？"), Answer::Yes);
    levels.close();
}

// Tests written with TEST_P run only once they are instantiated, here for the engines the macro
// supplies.
LUMORA_INSTANTIATE_ENGINES(MemberLevelTest);

} // namespace
} // namespace lumora::members
