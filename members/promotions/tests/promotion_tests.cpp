/*
 * Checks the promotion rules and the windows built on them against a database, once for each
 * engine the last macro names. SetUp() lays down a small set of departments, drugs and schemes
 * that every expected list below is derived from. Message boxes are answered by a
 * ScriptedResponder, so each expectation is queued before the action that raises the box. Results
 * are read from the tables as well as from the widgets, which shows whether a change was really
 * written or only displayed.
 */
#include "members/promotions/promotion_manager.h"
#include "members/promotions/promotion_rules.h"
#include "members/promotions/scheme_form.h"
#include "members/promotions/whole_store_form.h"
#include "sales/lines/promotions.h"

#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QSqlQuery>
#include <QTabBar>

#include <gtest/gtest.h>

namespace lumora::members {
namespace {

using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

// Schemes 01 and 02 of every department, 03 of department 01; drugs D1 (in 01 of "ALL"), D2, D3.
class PromotionTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skipped or failed base setup leaves nothing to insert into, so the data is not
        // attempted.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // Only department 02 is added; the tests rely on 01 being there already.
        insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", "城东店"}, {"FL", "*"}, {"CC", 0}, {"LX", "自营"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YPLB"), {{"BM", "01"}, {"MC", "西药"}, {"FL", "*"}, {"CC", 1}, {"QY_FLAG", "T"}});
        // Initials become YPD1, YPD2 and YPD3, which share the beginning "YP" and differ in the
        // last character; the gift lookup below depends on that.
        for (const char *code : {"D1", "D2", "D3"})
            insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", QStringLiteral("药品") + code}, {"LB", "01"},
                                             {"LSJ", 10}, {"QY_FLAG", "T"}, {"JP", QStringLiteral("YP") + code}});
        // Codes run on across the keys: 03 belongs to department 01, so the next free code for
        // "ALL" is not simply its highest plus one.
        scheme("01", "ALL", "买十赠一");
        scheme("02", "ALL", "满额立减");
        scheme("03", "01", "总部专享");
        insert(QStringLiteral("YP_ZPCX"), {{"BMBM", "ALL"}, {"YPBM", "D1"}, {"ZPCX", "01"}});
    }

    // Inserts an enabled single-item scheme for both customer types, valid over a period that
    // includes the session's date.
    void scheme(const char *code, const char *key, const char *name)
    {
        insert(QStringLiteral("BM_ZPCX"), {{"BM", code}, {"BMBM", key}, {"MC", name}, {"LX", "0"}, {"QY_FLAG", "T"},
                                           {"PTKH", "1"}, {"HYKH", "1"}, {"QSSJ", "2026-01-01 00:00:00"},
                                           {"JZSJ", "2030-12-31 00:00:00"}});
    }

    // Gives each assignment as key/drug/scheme, sorted by key and then drug, so expected lists
    // must stand in that order, "01" before "ALL".
    QStringList assignments()
    {
        QStringList out;
        QSqlQuery q = conn().query(QStringLiteral("select BMBM,YPBM,ZPCX from YP_ZPCX order by BMBM,YPBM"));
        while (q.next())
            out << q.value(0).toString() + QLatin1Char('/') + q.value(1).toString() + QLatin1Char('/')
                       + q.value(2).toString();
        return out;
    }

    // Reads by row index without stepping through the list. A list that is not open also gives an
    // empty result, so tests that care about the difference check Active() themselves.
    static QStringList codes(db::Dataset &list)
    {
        QStringList out;
        if (!list.Active())
            return out;
        for (int row = 0; row < list.RecordCount(); ++row)
            out << list.ValueAt(row, list.FieldByName(QStringLiteral("BM"))).toString();
        return out;
    }
};

// One row per key and drug: a second scheme of the same key takes the drug over, a department's
// own scheme stands beside "ALL" and wins at that department's sales.
TEST_P(PromotionTest, AssignmentMovesWithinKeyAndDepartmentWins)
{
    // D1 starts in 01 of "ALL"; the single row left shows that it was moved and not added a second
    // time.
    AssignDrugs(main(), QStringLiteral("ALL"), QStringLiteral("02"), {QStringLiteral("D1")});
    EXPECT_EQ(assignments(), QStringList{"ALL/D1/02"});
    AssignDrugs(main(), QStringLiteral("01"), QStringLiteral("03"), {QStringLiteral("D1")});
    EXPECT_EQ(assignments(), (QStringList{"01/D1/03", "ALL/D1/02"}));
    // Department 01 has a row of its own for D1 and gets 03; department 02 has none and falls back
    // to the 02 of "ALL".
    EXPECT_EQ(sales::DrugScheme(main(), QStringLiteral("01"), QStringLiteral("D1")), QStringLiteral("03"));
    EXPECT_EQ(sales::DrugScheme(main(), QStringLiteral("02"), QStringLiteral("D1")), QStringLiteral("02"));
    // D2 has no assignment, so this also shows that removing an unassigned drug does no harm, and
    // that the row of key 01 is left alone.
    RemoveDrugs(main(), QStringLiteral("ALL"), {QStringLiteral("D1"), QStringLiteral("D2")});
    EXPECT_EQ(assignments(), QStringList{"01/D1/03"});
}

// The manager: the two tabs, a double click and all rows after their questions, a failure
// reported with the list as it was and nothing written.
TEST_P(PromotionTest, ManagerMovesDrugsAndReportsFailure)
{
    ScriptedResponder responder;
    TFormZpcxManager form;
    EXPECT_EQ(form.DepartmentKey(), QStringLiteral("ALL"));
    // Schemes 01 and 02; 03 belongs to another key. No scheme is chosen yet, so the list is not
    // open.
    EXPECT_EQ(form.Scheme()->count(), 2);
    EXPECT_FALSE(form.List().Active());
    form.SelectScheme(QStringLiteral("01"));
    EXPECT_EQ(codes(form.List()), QStringList{"D1"});
    EXPECT_EQ(form.Hint()->text(), QStringLiteral("双击=>将本品移出当前方案"));
    EXPECT_EQ(form.AllButton()->text(), QStringLiteral("全部移出[&Y]"));

    // The second tab holds the drugs outside the scheme, here D2 and D3, and turns the button from
    // removing to adding.
    form.Tabs()->setCurrentIndex(1);
    EXPECT_EQ(form.AllButton()->text(), QStringLiteral("全部添加[&T]"));
    EXPECT_EQ(codes(form.List()), (QStringList{"D2", "D3"}));
    // Answering No must leave the drug where it is; the same double click with Yes then moves D2,
    // the first row.
    responder.expectMessage(QStringLiteral("您确信要将本品添加到当前方案吗?"), Answer::No).withCaption(QStringLiteral("提示："));
    EXPECT_FALSE(form.GridDblClick());
    responder.expectMessage(QStringLiteral("您确信要将本品添加到当前方案吗?"), Answer::Yes);
    EXPECT_TRUE(form.GridDblClick());
    EXPECT_EQ(codes(form.List()), QStringList{"D3"});
    EXPECT_EQ(assignments(), (QStringList{"ALL/D1/01", "ALL/D2/01"}));

    // Scheme 02 of the same key: adding all takes D1 and D2 over from 01.
    form.SelectScheme(QStringLiteral("02"));
    // The tab is still the adding one. D1 and D2 are in 01, which counts as not being in 02, so
    // all three drugs are offered.
    EXPECT_EQ(codes(form.List()), (QStringList{"D1", "D2", "D3"}));
    form.FilterText()->setText(QStringLiteral("药品D1"));
    EXPECT_EQ(form.List().RecordCount(), 1);
    form.FilterText()->clear();
    // The all-rows action is one transaction: a scheme may hold one drug here, so the second fails.
    main().execute(QStringLiteral("delete from YP_ZPCX"));
    // The rows had to be deleted first: D1 and D2 were both in 01 of "ALL", and such a pair would
    // keep the unique index from being created.
    main().execute(QStringLiteral("create unique index YP_ZPCX_TEST on YP_ZPCX (BMBM,ZPCX)"));
    responder.expectMessage(QStringLiteral("您确信要将全部商品添加到当前方案吗?"), Answer::Yes);
    // Matched by its beginning only, since the reason that follows is the database's own text.
    responder.expectMessage(QStringLiteral("保存失败！原因："), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(form.btAllClick());
    // The first drug went in before the second failed, so the empty table shows that the first was
    // rolled back too.
    EXPECT_EQ(codes(form.List()), (QStringList{"D1", "D2", "D3"}));
    EXPECT_TRUE(assignments().isEmpty());
    main().execute(QStringLiteral("drop index YP_ZPCX_TEST"));

    // With the index gone the same action succeeds, and the adding tab runs empty because every
    // drug is now in 02.
    responder.expectMessage(QStringLiteral("您确信要将全部商品添加到当前方案吗?"), Answer::Yes);
    EXPECT_TRUE(form.btAllClick());
    EXPECT_TRUE(codes(form.List()).isEmpty());
    EXPECT_EQ(assignments(), (QStringList{"ALL/D1/02", "ALL/D2/02", "ALL/D3/02"}));

    form.Tabs()->setCurrentIndex(0);
    responder.expectMessage(QStringLiteral("您确信要将全部商品移出当前方案吗?"), Answer::Yes);
    EXPECT_TRUE(form.btAllClick());
    EXPECT_TRUE(assignments().isEmpty());

    // Another department: its own schemes only, none chosen.
    form.SelectDepartment(QStringLiteral("01"));
    EXPECT_EQ(form.Scheme()->count(), 1);
    EXPECT_EQ(form.Scheme()->currentIndex(), -1);
    EXPECT_FALSE(form.List().Active());
}

// The scheme dialog: new-row defaults and a code no department holds, the save's refusal of an
// empty code, a deletion whose assignments go only with the save, a scheme switched off.
TEST_P(PromotionTest, SchemeDialogDefaultsDeletionAndSwitchOff)
{
    // Gives scheme 03 a drug, so that its deletion below has an assignment to keep or to remove.
    insert(QStringLiteral("YP_ZPCX"), {{"BMBM", "01"}, {"YPBM", "D2"}, {"ZPCX", "03"}});
    ScriptedResponder responder;
    {
        TFormZL_ZPCX dialog;
        EXPECT_EQ(dialog.DepartmentKey(), QStringLiteral("ALL"));
        EXPECT_EQ(dialog.List().RecordCount(), 2);
        ASSERT_TRUE(dialog.AppendRow());
        db::Dataset &l = dialog.List();
        // "ALL" ends at 02 and 03 is held by department 01, which leaves 04.
        EXPECT_EQ(l.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("04"));
        EXPECT_EQ(l.FieldByName(QStringLiteral("BMBM")).AsString(), QStringLiteral("ALL"));
        EXPECT_EQ(l.FieldByName(QStringLiteral("BMMC")).AsString(), QStringLiteral("全部"));
        EXPECT_EQ(l.FieldByName(QStringLiteral("LX")).AsString(), QStringLiteral("0"));
        EXPECT_EQ(l.FieldByName(QStringLiteral("PTKH")).AsString(), QStringLiteral("1"));
        EXPECT_EQ(l.FieldByName(QStringLiteral("HYKH")).AsString(), QStringLiteral("1"));
        EXPECT_EQ(l.FieldByName(QStringLiteral("QSSJ")).AsDateTime().date(), QDate(2026, 12, 21));
        // Needed for the scheme to be listed again, as the dialog loads only rows with "T".
        EXPECT_EQ(l.FieldByName(QStringLiteral("QY_FLAG")).AsString(), QStringLiteral("T"));
        type(l, "MC", QStringLiteral("组合优惠"));
        EXPECT_EQ(l.FieldByName(QStringLiteral("JP")).AsString(), QStringLiteral("ZHYH"));
        EXPECT_EQ(dialog.Pages()->currentIndex(), 0);
        // The page turns on the changed value alone, with no move to another row.
        type(l, "LX", QStringLiteral("1"));
        EXPECT_EQ(dialog.Pages()->currentIndex(), 1);
        EXPECT_EQ(dialog.PageGroup()->title(), QStringLiteral("促销方案定义(组合优惠)"));
        // An empty code must stop the save with a message naming the column; the code is then
        // typed back in so the later save can pass.
        l.FieldByName(QStringLiteral("BM")).Clear();
        l.Post();
        responder.expectMessage(QStringLiteral("当前行[编码]还没有填呢！"), Answer::Ok).withCaption(QStringLiteral("提示："));
        EXPECT_FALSE(dialog.tbSaveClick());
        type(l, "BM", QStringLiteral("04"));
        l.Post();

        // The gift drug: by its initials (a typed "%" is a character), none found, cleared.
        responder.expectMessage(QStringLiteral("无符合条件的药品！"), Answer::Ok).withCaption(QStringLiteral("提示："));
        // As a wildcard "YP%" would match all three drugs; as plain text it matches none.
        EXPECT_FALSE(dialog.GiftCodeEntered(QStringLiteral("YP%")));
        // Lower case finds YPD2, and as the only match it is taken without a question.
        EXPECT_TRUE(dialog.GiftCodeEntered(QStringLiteral("ypd2")));
        EXPECT_EQ(l.FieldByName(QStringLiteral("ZPBM")).AsString(), QStringLiteral("D2"));
        EXPECT_EQ(l.FieldByName(QStringLiteral("ZPMC")).AsString(), QStringLiteral("药品D2"));
        EXPECT_DOUBLE_EQ(l.FieldByName(QStringLiteral("ZPSL")).AsFloat(), 1);
        EXPECT_EQ(dialog.GiftCode()->text(), QStringLiteral("D2"));
        responder.expectMessage(QStringLiteral("您确信要清空当前赠品促销方案吗?"), Answer::Yes);
        EXPECT_TRUE(dialog.btClearClick());
        // Cleared means null, for the quantity as well as for the code.
        EXPECT_TRUE(l.FieldByName(QStringLiteral("ZPBM")).IsNull());
        EXPECT_TRUE(l.FieldByName(QStringLiteral("ZPSL")).IsNull());
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        EXPECT_TRUE(dialog.tbSaveClick());

        // Deleted but not saved: the assignments stay.
        dialog.SelectDepartment(QStringLiteral("01"));
        ASSERT_EQ(dialog.List().RecordCount(), 1);
        // The deletion is only queued at this point; closing after a Yes to the exit question
        // abandons it.
        EXPECT_TRUE(dialog.DeleteRow());
        responder.expectMessage(QStringLiteral("数据没有保存，您确信要退出吗"), Answer::Yes);
        dialog.close();
    }
    // Scheme 03's assignment survived the abandoned deletion, while the new scheme 04, saved
    // earlier in the same dialog, is in the table.
    EXPECT_EQ(assignments(), (QStringList{"01/D2/03", "ALL/D1/01"}));
    EXPECT_EQ(conn().scalar(QStringLiteral("select MC from BM_ZPCX where BM='04'")).toString(), QStringLiteral("组合优惠"));

    {
        TFormZL_ZPCX dialog;
        // The same deletion once more, this time saved: now the row 01/D2/03 goes with its scheme,
        // and the row of "ALL" stays.
        dialog.SelectDepartment(QStringLiteral("01"));
        EXPECT_TRUE(dialog.DeleteRow());
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        EXPECT_TRUE(dialog.tbSaveClick());
        EXPECT_EQ(assignments(), QStringList{"ALL/D1/01"});

        // Switched off: out of the lists, its drugs stay assigned.
        dialog.SelectDepartment(QStringLiteral("%"));
        db::Dataset &l = dialog.List();
        ASSERT_TRUE(l.Locate(QStringLiteral("BM"), {QStringLiteral("01")}));
        type(l, "QY_FLAG", QStringLiteral("F"));
        l.Post();
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        EXPECT_TRUE(dialog.tbSaveClick());
        EXPECT_TRUE(dialog.Reload());
        // 01 has dropped out, and 04 comes from the first dialog.
        EXPECT_EQ(codes(l), (QStringList{"02", "04"}));
    }
    EXPECT_EQ(assignments(), QStringList{"ALL/D1/01"});
    TFormZpcxManager manager;
    // The manager offers 02 and 04, leaving out the disabled 01 although D1 is still assigned to
    // it.
    EXPECT_EQ(manager.Scheme()->count(), 2);
    EXPECT_EQ(manager.Scheme()->findData(QStringLiteral("01")), -1);
}

// The whole-store dialog: weekdays as digits Monday first and Sunday 0, read back as ticks; the
// departments the operator cannot see keep their place in SYBM; a figure that is no number is
// refused before anything is written.
TEST_P(PromotionTest, WholeStoreDiscountKeepsUnseenDepartments)
{
    // The row starts with both departments and Monday; the operator logged in next has rights to
    // 01 only, so 02 is the code the dialog cannot show.
    main().execute(QStringLiteral("update GG_XTBL set SYBM=?,SYRQ1=?"), {QStringLiteral("'01','02'"), QStringLiteral("1")});
    loginAs(QStringLiteral("0001"), QString(), QStringLiteral("王芳"), QStringLiteral("wf"));
    core::Session().DeptRights = QStringLiteral("'01'");
    ScriptedResponder responder;
    {
        TFormZpcx_All dialog;
        EXPECT_EQ(dialog.DepartmentCodes(), QStringList{"01"});
        EXPECT_EQ(dialog.Departments()->item(0)->checkState(), Qt::Checked);
        // Box 0 is Monday, stored as "1".
        EXPECT_TRUE(dialog.Weekday(0)->isChecked());
        // Boxes 5 and 6 are Saturday and Sunday, stored as "6" and "0", so the saved digits are
        // expected to be "60".
        dialog.Weekday(0)->setChecked(false);
        dialog.Weekday(5)->setChecked(true);
        dialog.Weekday(6)->setChecked(true);
        dialog.btNoneClick();
        dialog.Enabled()->setChecked(true);
        dialog.Rate()->setText(QStringLiteral("九十"));
        responder.expectMessage(QStringLiteral("[全场打折率]的值[九十]不是合法的数字！"), Answer::Ok);
        EXPECT_FALSE(dialog.btSaveClick());
        // The weekday boxes were changed before the refused save, so the old "1" in the table
        // shows that no part of the row was written.
        EXPECT_EQ(conn().scalar(QStringLiteral("select SYRQ1 from GG_XTBL")).toString(), QStringLiteral("1"));

        dialog.Rate()->setText(QStringLiteral("90"));
        dialog.PointsPercent()->setText(QStringLiteral("50"));
        // The blanks around the text are expected to be gone after saving.
        dialog.MonthDays()->setText(QStringLiteral(" 1,15 "));
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok).withCaption(QStringLiteral("提示："));
        EXPECT_TRUE(dialog.btSaveClick());
    }
    const WholeStoreDiscount d = ReadWholeStoreDiscount(conn());
    EXPECT_TRUE(d.on);
    EXPECT_DOUBLE_EQ(d.rate, 90);
    EXPECT_DOUBLE_EQ(d.pointsPercent, 50);
    EXPECT_EQ(d.weekdays, QStringLiteral("60"));
    EXPECT_EQ(d.monthDays, QStringLiteral("1,15"));
    // 01 was visible and unticked, so it goes; 02 was not visible, so it stays.
    EXPECT_EQ(conn().scalar(QStringLiteral("select SYBM from GG_XTBL")).toString(), QStringLiteral("'02'"));

    TFormZpcx_All again;
    // A second dialog turns "60" back into ticks on boxes 5 and 6 alone.
    for (int day = 0; day < 7; ++day)
        EXPECT_EQ(again.Weekday(day)->isChecked(), day >= 5) << day;
    again.btAllClick();
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(again.btSaveClick());
    // The codes kept from outside the visible list come first, followed by the ticked ones.
    EXPECT_EQ(conn().scalar(QStringLiteral("select SYBM from GG_XTBL")).toString(), QStringLiteral("'02','01'"));
}

LUMORA_INSTANTIATE_ENGINES(PromotionTest);

} // namespace
} // namespace lumora::members
