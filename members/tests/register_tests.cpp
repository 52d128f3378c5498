/*
 * Drives the member register window against a database that each test fills itself. SetUp lays
 * down a small category tree and two member levels, and the tests add members, open TFormHY, work
 * its list and buttons, then compare both the list and the stored rows. Several tests change the
 * database by direct SQL between load and save, playing the part of another till. A
 * ScriptedResponder answers the message boxes, so each expected message has to be queued before
 * the call that raises it.
 */
#include "members/register.h"

#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/list_support.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>

namespace lumora::members {
namespace {

using core::Session;
using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;
using coretest::codesOf;
using coretest::findNode;

// Reads from the row the dataset stands on, so the caller has to append or locate the wanted row
// first.
QString field(db::Dataset &ds, const char *name) { return ds.FieldByName(QString::fromLatin1(name)).AsString(); }

class MemberRegisterTest : public coretest::CoreTest
{
protected:
    // Puts the same categories, levels and login before every test; the codes, defaults and
    // messages expected below follow from these rows.
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure inside the base SetUp only returns from that call, so the rest
        // has to be stopped here by hand.
        if (IsSkipped() || HasFatalFailure())
            return;
        main().execute(QStringLiteral("delete from BM_DWLB"));
        // The default level of a new member is picked by comparing discounts, so a level left over
        // from elsewhere could change the expected answer.
        main().execute(QStringLiteral("delete from BM_HYJB"));
        // 301 has the child 30101 and so is no leaf; 30101 and 302 are the two leaves in which
        // members can be added.
        category(QStringLiteral("301"), QStringLiteral("金卡"), QStringLiteral("*"));
        category(QStringLiteral("30101"), QStringLiteral("白金"), QStringLiteral("301"));
        category(QStringLiteral("302"), QStringLiteral("银卡"), QStringLiteral("*"));
        insert(QStringLiteral("BM_HYJB"), {{"BM", "1"}, {"MC", "普通"}, {"JG", "零售价"}, {"ZK", 100}, {"SB_FLAG", "F"},
                                           {"SJ_FLAG", "T"}, {"QY_FLAG", "T"}});
        // Level 2 differs from level 1 in price kind, discount, SB_FLAG and SJ_FLAG, so a change
        // of level shows in each of those fields.
        insert(QStringLiteral("BM_HYJB"), {{"BM", "2"}, {"MC", "贵宾"}, {"JG", "会员价"}, {"ZK", 90}, {"SB_FLAG", "T"},
                                           {"SJ_FLAG", "F"}, {"QY_FLAG", "T"}});
        loginAs(QStringLiteral("0101"), QStringLiteral("A1"), QStringLiteral("张三"), QStringLiteral("zs"));
        Session().OperatorDept = QStringLiteral("01");
        // Rights are held as one text of quoted, comma-separated names. Tests that need other
        // buttons replace the whole text.
        Session().OtherRights = QStringLiteral("'HY_SEE','HY_BJ','HY_Delete'");
    }

    // CC is 0 under the root mark "*" and 1 under any other parent, which is enough for the two
    // depths used here.
    void category(const QString &bm, const QString &mc, const QString &fl)
    {
        insert(QStringLiteral("BM_DWLB"), {{"BM", bm}, {"MC", mc}, {"FL", fl}, {"CC", fl == QLatin1String("*") ? 0 : 1},
                                           {"LX", 3}, {"QY_FLAG", "T"}});
    }
    // Inserts an enabled member of category 302 in department 01, the operator's own. Entries in
    // more add columns or replace these defaults.
    void member(const QString &bm, const QVariantMap &more = {})
    {
        QVariantMap values{{"BM", bm}, {"MC", QStringLiteral("会员") + bm}, {"DWLX", 3}, {"LB", "302"},
                           {"LLBM", "01"}, {"QY_FLAG", "T"}};
        // QVariantMap::insert replaces the value of an existing key, so a test's {"QY_FLAG", "F"}
        // wins over the "T" above.
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            values.insert(it.key(), it.value());
        insert(QStringLiteral("BM_WLDW"), values);
    }
    // Asks the database and not the form's dataset, so it shows what was really written. A code
    // with no row gives an invalid QVariant, which the delete tests use as proof that the row is
    // gone.
    QVariant stored(const char *column, const QString &code)
    {
        return conn().scalar(QStringLiteral("select %1 from BM_WLDW where BM=?").arg(QLatin1String(column)), {code});
    }
};

// The birthday box lists the members whose solar or lunar birthday is N days ahead; a days box
// that is no number looks at the business date itself. Disabled members never show.
TEST_P(MemberRegisterTest, BirthdayFilterMatchesSolarAndLunarDays)
{
    // With the business date fixed at 10 May, 3 days ahead is 13 May: S1 matches by its solar day
    // and L1 by its lunar one. S2 and L2 fall on the 14th and guard against being one day off.
    Session().CurrentRQ = QDate(2024, 5, 10);
    member(QStringLiteral("S1"), {{"SR", "1990-05-13"}});
    member(QStringLiteral("S2"), {{"SR", "1990-05-14"}});
    member(QStringLiteral("L1"), {{"SR", "19800406"}}); // lunar 4-06 is 2024-05-13
    member(QStringLiteral("L2"), {{"SR", "19800407"}});
    member(QStringLiteral("T1"), {{"SR", "1985-05-10"}});
    // X1 and X2 would match the 3-day and the 0-day case by birthday, so only their QY_FLAG keeps
    // them out.
    member(QStringLiteral("X1"), {{"SR", "1990-05-13"}, {"QY_FLAG", "F"}});
    member(QStringLiteral("X2"), {{"SR", "1985-05-10"}, {"QY_FLAG", "F"}});

    TFormHY form;
    // With the box not ticked yet, every enabled member is listed, whatever the birthday.
    EXPECT_EQ(codesOf(form.List()), (QStringList{"L1", "L2", "S1", "S2", "T1"}));

    const struct
    {
        const char *days;
        QStringList codes;
    } cases[] = {
        {"3", {"L1", "S1"}},
        {"ab", {"T1"}},
        {"0", {"T1"}},
    };
    ScriptedResponder responder;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.days);
        form.BirthdayDays()->setText(QString::fromLatin1(c.days));
        form.BirthdayBox()->setChecked(true);
        // The list is compared after this reload, which takes up the text and tick set above.
        ASSERT_TRUE(form.tbHZClick());
        EXPECT_EQ(codesOf(form.List()), c.codes);
    }
    // Unticking and reloading has to bring back all five, whatever number is still in the days
    // box.
    form.BirthdayBox()->setChecked(false);
    ASSERT_TRUE(form.tbHZClick());
    EXPECT_EQ(codesOf(form.List()).size(), 5);
}

// A new member needs a selected category that has no children. Its code is the category code plus
// a four-digit number, and its other values come from the row the list stood on or, in an empty
// category, from fixed defaults.
TEST_P(MemberRegisterTest, NewMembersOnlyInALeafCategoryWithTheLastRowsDefaults)
{
    member(QStringLiteral("3020001"), {{"XB", "女"}, {"HYJB", "1"}});
    TFormHY form;
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("请先在左侧窗口中选择具体的[VIP会员类别]！"), Answer::Ok).withCaption(QStringLiteral("提示："));
    // No tree node has been selected yet, so there is no category to number the member in.
    EXPECT_FALSE(form.InsertRow());
    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("301"))));
    responder.expectMessage(QStringLiteral("请先在左侧窗口中选择[301.金卡]的最下一级类别！"), Answer::Ok);
    EXPECT_FALSE(form.InsertRow());

    // Without a row before it the level is the one with the highest discount.
    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("30101"))));
    ASSERT_TRUE(form.AppendRow());
    db::Dataset &list = form.List();
    // 30101 has no members, so numbering starts at 0001: "30101" + "0001".
    EXPECT_EQ(field(list, "BM"), QStringLiteral("301010001"));
    EXPECT_EQ(field(list, "LB"), QStringLiteral("30101"));
    EXPECT_EQ(field(list, "HYJB"), QStringLiteral("1"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("DWLX")).AsInteger(), 3);
    EXPECT_EQ(list.FieldByName(QStringLiteral("XYTS")).AsInteger(), 360);
    EXPECT_EQ(field(list, "LLBM"), QStringLiteral("01"));
    // Drops the appended row, so no unsaved change is pending when the next category is selected.
    list.Cancel();

    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("302"))));
    // Puts the list on 3020001, the row whose values the new member takes over.
    list.First();
    ASSERT_TRUE(form.AppendRow());
    // The highest number under 302 is 0001, so the next code ends in 0002.
    EXPECT_EQ(field(list, "BM"), QStringLiteral("3020002"));
    // This is the real proof of copying: level 1 would also come from the discount rule, but 女 can
    // only come from the row before.
    EXPECT_EQ(field(list, "XB"), QStringLiteral("女"));
    EXPECT_EQ(field(list, "HYJB"), QStringLiteral("1"));
    // Another level brings its price kind, discount and flags.
    list.FieldByName(QStringLiteral("HYJB")).SetText(QStringLiteral("2"));
    EXPECT_EQ(field(list, "SYJG"), QStringLiteral("会员价"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("SYZK")).AsFloat(), 90);
    EXPECT_EQ(field(list, "SB_FLAG"), QStringLiteral("T"));
    EXPECT_EQ(field(list, "SJ_FLAG"), QStringLiteral("F"));
    list.FieldByName(QStringLiteral("MC")).SetText(QStringLiteral("李四"));
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    EXPECT_EQ(stored("HYJB", QStringLiteral("3020002")).toString(), QStringLiteral("2"));
}

// A member can be deleted only without a balance owed and without documents that name it. An
// allowed delete stays pending in the list until the save writes it.
TEST_P(MemberRegisterTest, DeleteRefusesBalancesAndUse)
{
    member(QStringLiteral("P1"), {{"YINSYE", 10}, {"YUSYE", 0}});
    // U1 has no balance values at all and still gets as far as the usage check, so unset amounts
    // do not count as a balance.
    member(QStringLiteral("U1"));
    member(QStringLiteral("N1"), {{"YINSYE", -30}, {"YUSYE", 0}}); // owed back: may go
    insert(QStringLiteral("XSD_ZB"), {{"ID", "X1"}, {"DWBM", "U1"}});
    TFormHY form;
    db::Dataset &list = form.List();
    ScriptedResponder responder;

    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("P1")}));
    responder.expectMessage(QStringLiteral("当前行VIP会员往来金额不为零，不能删除！"), Answer::Ok).withCaption(QStringLiteral("提示："));
    EXPECT_FALSE(form.DeleteRow());
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("U1")}));
    // Only the start of the text is compared; the name that follows the bracket is left open.
    responder.expectMessage(QStringLiteral("该[VIP会员]在["), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(form.DeleteRow());
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("N1")}));
    EXPECT_TRUE(form.DeleteRow());
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    EXPECT_FALSE(stored("BM", QStringLiteral("N1")).isValid());
    // The two refused rows are still in the list and the save has left them alone.
    EXPECT_EQ(codesOf(list), (QStringList{"P1", "U1"}));
}

// A document that moves the member or names it after the delete was allowed stops the save.
TEST_P(MemberRegisterTest, DeleteChecksRunAgainWhenTheSaveWrites)
{
    member(QStringLiteral("M1"));
    member(QStringLiteral("M2"));
    TFormHY form;
    db::Dataset &list = form.List();
    ScriptedResponder responder;
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("M1")}));
    // Allowed at this point, since M1 has neither balance nor documents yet; the row stays in the
    // database until the save.
    ASSERT_TRUE(form.DeleteRow());
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("M2")}));
    // A harmless edit of another member in the same save shows whether a refused delete holds back
    // everything or just its own row.
    list.FieldByName(QStringLiteral("MC")).SetText(QStringLiteral("改名"));
    conn().execute(QStringLiteral("update BM_WLDW set YINSYE=25 where BM='M1'"));

    responder.expectMessage(QStringLiteral("往来金额不为零"), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(form.tbSaveClick());
    EXPECT_TRUE(stored("BM", QStringLiteral("M1")).isValid());
    // M2 keeps its old name in the database, so the refused delete of M1 has stopped the whole
    // save.
    EXPECT_EQ(stored("MC", QStringLiteral("M2")).toString(), QStringLiteral("会员M2"));

    conn().execute(QStringLiteral("update BM_WLDW set YINSYE=0 where BM='M1'"));
    conn().execute(QStringLiteral("insert into XSD_ZB (ID,DWBM) values ('X9','M1')"));
    responder.expectMessage(QStringLiteral("该[VIP会员]在["), Answer::Ok, MatchMode::Contains);
    // DeleteRow is not called again: the pending delete survives a refused save and is checked
    // afresh with each attempt.
    EXPECT_FALSE(form.tbSaveClick());
    EXPECT_TRUE(stored("BM", QStringLiteral("M1")).isValid());

    conn().execute(QStringLiteral("delete from XSD_ZB where ID='X9'"));
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    EXPECT_FALSE(stored("BM", QStringLiteral("M1")).isValid());
    // With both obstacles gone, the same pending delete and rename are written together.
    EXPECT_EQ(stored("MC", QStringLiteral("M2")).toString(), QStringLiteral("改名"));
}

// The administrator types the figures; the derived ones follow at once and are written only
// while the stored figures are still those the correction was made on.
TEST_P(MemberRegisterTest, AdministratorCorrectsFiguresOnlyOverTheLoadedValues)
{
    // The derived figures agree at the start: SYJF is 80 - 10 = 70 and CARD_YE is 500 - 120 = 380.
    member(QStringLiteral("M1"), {{"LJJF", 80}, {"DXJF", 10}, {"SYJF", 70}, {"CARD_CZ", 500}, {"CARD_XF", 120},
                                  {"CARD_YE", 380}});
    member(QStringLiteral("M2"), {{"LJJF", 5}});
    loginAsAdmin();
    TFormHY form;
    db::Dataset &list = form.List();
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("M1")}));
    list.FieldByName(QStringLiteral("LJJF")).SetText(QStringLiteral("100"));
    list.FieldByName(QStringLiteral("DXJF")).SetText(QStringLiteral("30"));
    // 100 - 30 = 70 happens to equal the loaded value, but the LJJF entry alone would give 90, so
    // both entries have been counted.
    EXPECT_DOUBLE_EQ(list.FieldByName(QStringLiteral("SYJF")).AsFloat(), 70);
    list.FieldByName(QStringLiteral("CARD_XF")).SetText(QStringLiteral("150.5"));
    // 500 - 150.5 = 349.5.
    EXPECT_DOUBLE_EQ(list.FieldByName(QStringLiteral("CARD_YE")).AsFloat(), 349.5);
    list.FieldByName(QStringLiteral("MC")).SetText(QStringLiteral("改名"));

    // A sale posts points in between: nothing of the save is written.
    conn().execute(QStringLiteral("update BM_WLDW set LJJF=LJJF+2,SYJF=SYJF+2 where BM='M1'"));
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("会员[M1]的积分或储值已被其它单据改变，请刷新后再改！"), Answer::Ok,
                            MatchMode::Contains);
    EXPECT_FALSE(form.tbSaveClick());
    // 82 is the loaded 80 plus the 2 posted meanwhile; writing the typed 100 would have lost that
    // posting.
    EXPECT_DOUBLE_EQ(stored("LJJF", QStringLiteral("M1")).toDouble(), 82);
    EXPECT_EQ(stored("MC", QStringLiteral("M1")).toString(), QStringLiteral("会员M1"));

    // Reloaded, the same correction goes through.
    responder.expectMessage(QStringLiteral("数据没有保存，现在保存吗？"), Answer::No);
    // The refused edits are still pending, so the reload asks first. The answer No drops them and
    // loads LJJF as 82, the value the next correction is checked against.
    ASSERT_TRUE(form.tbHZClick());
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("M1")}));
    list.FieldByName(QStringLiteral("LJJF")).SetText(QStringLiteral("100"));
    list.FieldByName(QStringLiteral("DXJF")).SetText(QStringLiteral("30"));
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    EXPECT_DOUBLE_EQ(stored("LJJF", QStringLiteral("M1")).toDouble(), 100);
    EXPECT_DOUBLE_EQ(stored("SYJF", QStringLiteral("M1")).toDouble(), 70);

    // A second correction starts from what the first one wrote.
    list.FieldByName(QStringLiteral("DXJF")).SetText(QStringLiteral("40"));
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    // 100 - 40 = 60. The save passes only if the first one renewed the values to compare with;
    // against the 82 loaded earlier it would be refused.
    EXPECT_DOUBLE_EQ(stored("SYJF", QStringLiteral("M1")).toDouble(), 60);
}

// An operator's edit writes its own columns: figures a sale moves meanwhile stay as it left them.
TEST_P(MemberRegisterTest, OtherEditsLeaveTheFiguresAlone)
{
    member(QStringLiteral("M1"), {{"LJJF", 80}, {"CARD_YE", 10}});
    TFormHY form;
    // For an operator who is not the administrator the points column cannot be typed in.
    EXPECT_TRUE(form.Grid()->columnByField(QStringLiteral("LJJF"))->isReadOnly());
    form.List().First();
    form.List().FieldByName(QStringLiteral("DH")).SetText(QStringLiteral("5551234"));
    // Moves the figures after the form has loaded 80 and 10. Unlike an administrator's correction,
    // the edit of DH must not be refused for this.
    conn().execute(QStringLiteral("update BM_WLDW set LJJF=90,CARD_YE=4 where BM='M1'"));
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.tbSaveClick());
    EXPECT_EQ(stored("DH", QStringLiteral("M1")).toString(), QStringLiteral("5551234"));
    // Writing the whole loaded row back would have restored 80 and 10 here.
    EXPECT_DOUBLE_EQ(stored("LJJF", QStringLiteral("M1")).toDouble(), 90);
    EXPECT_DOUBLE_EQ(stored("CARD_YE", QStringLiteral("M1")).toDouble(), 4);
}

// The register opens other windows through the replaceable functions in RegisterLinks. The three
// clicks show a link that is called, a link that is empty and a right that is missing.
TEST_P(MemberRegisterTest, ButtonsHandTheCurrentMemberToTheirWindows)
{
    member(QStringLiteral("M1"));
    Session().OtherRights = QStringLiteral("'HY_SEE','HY_FK','HY_CZ'");
    // RegisterLinks gives access to shared state that outlives this test, so a copy is kept to put
    // back.
    const MemberRegisterLinks saved = RegisterLinks();
    QStringList calls;
    RegisterLinks().recharge = [&calls](QWidget *, const QString &code) { calls << QStringLiteral("充值 ") + code; };
    RegisterLinks().issueCard = {};
    TFormHY form;
    form.List().First();
    ScriptedResponder responder;
    form.tbCZClick();
    responder.expectMessage(QStringLiteral("[发卡]功能尚未提供"), Answer::Ok, MatchMode::Contains);
    form.tbCardSaleClick();
    responder.expectMessage(QStringLiteral("对不起，您没有"), Answer::Ok, MatchMode::Contains);
    // The rights text above lacks what this button asks for, so it is refused with the message
    // about rights.
    form.tbDFClick();
    // The recharge function refers to the local list calls and must not outlive it. No ASSERT
    // stands before this line, as its early return would skip the restore.
    RegisterLinks() = saved;
    EXPECT_EQ(calls, QStringList{QStringLiteral("充值 M1")});
}

// The code columns show the member's level and department codes; the name columns beside them
// show the names.
TEST_P(MemberRegisterTest, CodeColumnsShowCodesAndNameColumnsNames)
{
    // The department is enabled and has a name unlike its code, so code and name columns cannot be
    // confused.
    insert(QStringLiteral("BM_BM"), {{"BM", "0109"}, {"MC", "江北店"}, {"FL", "01"}, {"CC", 1}, {"LX", "门店"}, {"QY_FLAG", "T"}});
    member(QStringLiteral("M1"), {{"HYJB", "2"}, {"LLBM", "0109"}});
    loginAsAdmin(); // every department in scope
    TFormHY form;
    form.List().First();
    ui::DataGrid &grid = *form.Grid();
    // Finds the column by field name, ignoring case, and reads the first row, here the only
    // member. A missing column gives a text of its own, so it cannot pass for an empty cell.
    const auto cell = [&grid](const char *field) {
        for (int c = 0; c < grid.columnCount(); ++c)
            if (grid.column(c).fieldName().compare(QLatin1String(field), Qt::CaseInsensitive) == 0)
                return grid.model()->index(0, c).data().toString();
        return QStringLiteral("<no column>");
    };
    EXPECT_EQ(cell("HYJB"), QStringLiteral("2"));
    EXPECT_EQ(cell("HYJBMC"), QStringLiteral("贵宾"));
    EXPECT_EQ(cell("LLBM"), QStringLiteral("0109"));
    // Blanks around the department name are ignored; only the name itself is compared.
    EXPECT_EQ(cell("BMMC").trimmed(), QStringLiteral("江北店"));
}

// The counter's register lists the same members under the enabled categories alone, without the
// commands that open the back office's category window.
TEST_P(MemberRegisterTest, TheCountersRegisterHasNoCategoryCommands)
{
    member(QStringLiteral("M1"));
    TFormHY back;
    // The back office's tree does have the command node, so its absence below is a real difference
    // and not a wrong search key.
    EXPECT_NE(findNode(back.Tree(), core::kNodeAddCategory), nullptr);
    TFormHY_POS counter;
    EXPECT_TRUE(counter.IsModal());
    EXPECT_EQ(findNode(counter.Tree(), core::kNodeAddCategory), nullptr);
    EXPECT_EQ(findNode(counter.Tree(), core::kNodeRefreshTree), nullptr);
    EXPECT_EQ(codesOf(counter.List()), QStringList{QStringLiteral("M1")});
}

// TEST_P only defines the tests; they run through this instantiation.
LUMORA_INSTANTIATE_ENGINES(MemberRegisterTest);

} // namespace
} // namespace lumora::members
