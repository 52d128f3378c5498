/*
 * Drives the concrete pickers against tables that the tests fill themselves. Some tests build a
 * dialog and call its handlers directly; others go through a launcher function while a
 * ScriptedResponder finds the dialog by object name and runs a lambda in the user's place. The
 * tests share the session set up in the fixture, whose rights string decides what the partner
 * picker shows and saves, so rights are granted before the dialog is built. Results are checked in
 * the dialog, in the caller's variables and, for saves, by counting database rows.
 * AccountPickerTest adds one second-level account to the same setup.
 */
#include "core/pickers/pickers.h"

#include "core/pickers/choice_account.h"
#include "core/pickers/choice_codes.h"
#include "core/pickers/choice_lists.h"
#include "core/pickers/choice_partner.h"
#include "testing/core_fixture.h"
#include "testing/list_support.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTabBar>
#include <QTreeWidget>

#include <vector>

namespace lumora::core {
namespace {

using ::lumora::coretest::codesOf;
using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

QString u(const char *text) { return QString::fromUtf8(text); }

// Selects the tree node carrying `code` (as a click would make it current).
QTreeWidgetItem *selectNode(QTreeWidget *tree, const QString &code)
{
    // A node not yet in the tree gives null and leaves the current node as it was, so most callers
    // assert on the result.
    QTreeWidgetItem *node = coretest::findNode(tree, code);
    if (node)
        tree->setCurrentItem(node);
    return node;
}

class PickersTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip in the base SetUp does not end this function by itself, and logging in after it
        // would run without a ready fixture.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The operator code "0001" and department "01" reappear in new partner rows as LLR and
        // LLBM.
        loginAs(QStringLiteral("0001"), QStringLiteral("01"), u("张三"), QStringLiteral("zs"));
        Session().OperatorDept = QStringLiteral("01");
    }

    // Replaces the whole rights string instead of adding to it. The names are quoted and separated
    // by commas, as in "'SEE_GHS','HY_SEE'", and an empty string grants none of them.
    void grant(const QString &otherRights) { Session().OtherRights = otherRights; }

    // The kind goes into DWLX, where these tests use 1 for suppliers, 3 for members and 4 for
    // other customers. Without a category the row is still listed at the root.
    void addPartner(const QString &code, const QString &name, int kind, const QString &category = {})
    {
        insert(QStringLiteral("BM_WLDW"), {{"BM", code}, {"MC", name}, {"DWLX", kind}, {"LB", category},
                                           {"QY_FLAG", "T"}});
    }

    // Asks the database and not the picker's list, so changes that are still pending are not
    // counted.
    int count(const QString &sql, const QVariantList &params = {})
    {
        return conn().scalar(sql, params).toInt();
    }
};

// ---- launchers: OK, cancel ---------------------------------------------------------------------

TEST_P(PickersTest, CodePickerReturnsTheChoiceAndCancelLeavesTheCallerAlone)
{
    insert(QStringLiteral("BM_JX"), {{"BM", "01"}, {"MC", u("片剂")}, {"JP", "PJ"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_JX"), {{"BM", "02"}, {"MC", u("胶囊")}, {"JP", "JN"}, {"QY_FLAG", "T"}});

    // The starting values are not empty, so an overwrite on cancel would show.
    QString code = QStringLiteral("kept"), name = QStringLiteral("kept too");
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormChoiceCode"), [](QDialog &d) {
            auto &picker = static_cast<TFormChoiceCode &>(d);
            EXPECT_EQ(picker.windowTitle(), u("<<剂型>>选择"));
            // The argument filters at once; Esc cancels.
            EXPECT_EQ(codesOf(picker.List()), QStringList{"02"});
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(picker.FilterText(), &esc);
            return d.result();
        });
        // "JN" is passed as the initial filter and matches the initials of row "02".
        EXPECT_FALSE(ChooseCode(code, name, u("剂型"), QStringLiteral("BM_JX"), QStringLiteral("JN")));
    }
    EXPECT_EQ(code, QStringLiteral("kept"));
    EXPECT_EQ(name, QStringLiteral("kept too"));

    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormChoiceCode"), [](QDialog &d) {
            auto &picker = static_cast<TFormChoiceCode &>(d);
            // With an empty argument both rows are listed. Moving to the last one makes "02" the
            // expected choice.
            picker.List().Last();
            picker.GridDblClick();
            return d.result();
        });
        EXPECT_TRUE(ChooseCode(code, name, u("剂型"), QStringLiteral("BM_JX"), QString()));
    }
    EXPECT_EQ(code, QStringLiteral("02"));
    EXPECT_EQ(name, u("胶囊"));
}

TEST_P(PickersTest, NavigatorButtonsShowTheirWholeCaptionsUnderTheSkin)
{
    // The shipped skins pad push buttons wide.
    const QString skin = qApp->styleSheet();
    qApp->setStyleSheet(QStringLiteral("QPushButton { padding: 3px 12px; }"));
    {
        TFormChoiceCode picker(nullptr, u("剂型"), QStringLiteral("BM_JX"), QString());
        picker.show();
        // Lets the layout run, since widths are not final before pending events are handled.
        QApplication::processEvents();
        QStringList captions;
        // Buttons are found by tool tip because their captions are what the test checks.
        for (const char *tip : {"首条", "上一条", "下一条", "末条", "插入", "删除"}) {
            QAbstractButton *button = nullptr;
            for (QAbstractButton *b : picker.findChildren<QAbstractButton *>())
                if (b->toolTip() == u(tip))
                    button = b;
            ASSERT_NE(button, nullptr) << tip;
            captions << button->text();
            // A button narrower than its size hint would cut off its caption once the padding is
            // added.
            EXPECT_GE(button->width(), button->sizeHint().width()) << tip;
        }
        EXPECT_EQ(captions, QStringList({"|<", "<", ">", ">|", "+", "-"}));
    }
    qApp->setStyleSheet(skin);
}

// ---- editing inside the code picker ------------------------------------------------------------

TEST_P(PickersTest, CodePickerSavesItsChangesInOneTransaction)
{
    // The table starts empty and the picker is used without being shown until the close check at
    // the end.
    TFormChoiceCode picker(nullptr, u("剂型"), QStringLiteral("BM_JX"), QString());
    ASSERT_TRUE(picker.List().IsEmpty());

    // An empty table starts at "01"; the name gives the initials.
    ASSERT_TRUE(picker.NavigatorInsert());
    EXPECT_EQ(picker.List().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("01"));
    EXPECT_EQ(picker.List().FieldByName(QStringLiteral("QY_FLAG")).AsString(), QStringLiteral("T"));
    picker.List().FieldByName(QStringLiteral("MC")).SetAsString(u("片剂"));
    // The initials are derived as soon as the name is set, before the row is posted: 片剂 gives PJ.
    EXPECT_EQ(picker.List().FieldByName(QStringLiteral("JP")).AsString(), QStringLiteral("PJ"));
    // The database is still empty here, so getting "02" shows that the next code also counts
    // unsaved rows in the list.
    ASSERT_TRUE(picker.NavigatorInsert());
    EXPECT_EQ(picker.List().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("02"));
    picker.List().FieldByName(QStringLiteral("MC")).SetAsString(u("胶囊"));
    // Post ends the edit but the row stays a pending change. Nothing reaches the database before
    // btSaveClick().
    picker.List().Post();

    // Another computer takes "02" meanwhile: the save fails whole and keeps the changes.
    conn().execute(QStringLiteral("insert into BM_JX (BM,MC,QY_FLAG) values (?,?,?)"),
                   {QStringLiteral("02"), u("丸剂"), QStringLiteral("T")});
    {
        ScriptedResponder responder;
        // Contains compares a part of the message, so the test does not depend on what follows
        // these words.
        responder.expectMessage(u("保存失败！"), Answer::Ok, MatchMode::Contains).withCaption(u("提示："));
        EXPECT_FALSE(picker.btSaveClick());
    }
    // The one row is 丸剂, inserted from outside. A save that worked row by row would have kept "01"
    // as well and given 2.
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_JX")), 1);
    EXPECT_TRUE(picker.List().UpdatesPending());

    // Removes the conflict. The two pending rows are still in the picker, so the next save needs
    // no retyping.
    conn().execute(QStringLiteral("delete from BM_JX"));
    {
        ScriptedResponder responder;
        responder.expectMessage(u("保存成功！"), Answer::Ok);
        EXPECT_TRUE(picker.btSaveClick());
    }
    // 胶囊 was saved with its derived initials, not just its code and name.
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_JX where JP=?"), {QStringLiteral("JN")}), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_JX")), 2);

    // A row missing its name is refused before anything is written.
    ASSERT_TRUE(picker.NavigatorInsert());
    {
        ScriptedResponder responder;
        responder.expectMessage(u("当前行的[名称]还没有填呢！"), Answer::Ok).withCaption(u("提示："));
        EXPECT_FALSE(picker.btSaveClick());
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_JX")), 2);

    // Closing with the pending row asks; No keeps the dialog open.
    picker.show();
    {
        ScriptedResponder responder;
        // The row refused above is still pending, which is what makes closing ask.
        responder.expectMessage(u("数据还没有保存，您确信要退出吗？"), Answer::No).withButtons(ui::Buttons::YesNo);
        picker.btExitClick();
    }
    EXPECT_TRUE(picker.isVisible());
}

TEST_P(PickersTest, ManufacturerPickerAddsUnderALowestRegion)
{
    // FL holds the parent: "*" marks a top-level region, and 0101 names 01 as its parent.
    insert(QStringLiteral("BM_DQ"), {{"BM", "01"}, {"MC", u("华北")}, {"FL", "*"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_DQ"), {{"BM", "0101"}, {"MC", u("北京")}, {"FL", "01"}, {"QY_FLAG", "T"}});
    // The code is the region 0101 followed by the number 001, which the next code below continues.
    insert(QStringLiteral("BM_SCCJ"), {{"BM", "0101001"}, {"MC", u("京东药业")}, {"DQ", "0101"}, {"JP", "JDYY"},
                                       {"QY_FLAG", "T"}});
    // Has neither region nor initials, so the filter "yy" does not match it.
    insert(QStringLiteral("BM_SCCJ"), {{"BM", "X01"}, {"MC", u("无地区厂")}, {"QY_FLAG", "T"}});

    // "yy" finds the initials JDYY with letter case ignored.
    TFormChoiceSCCJ picker(nullptr, QStringLiteral("yy"));
    EXPECT_EQ(codesOf(picker.List()), QStringList{"0101001"}) << "the argument filters the root's rows";
    // Cleared so that the rest of the test works without a filter.
    picker.FilterText()->clear();

    const struct
    {
        // "%" is the root of the tree, which is no region. "01" is refused because 0101 lies below
        // it, and its message names the node by code and name.
        const char *node, *message;
    } refusals[] = {{"%", "请先在左侧窗口中选择具体的[地区资料]！"}, {"01", "请先在左侧窗口中选择[01.华北]的最下一级类别！"}};
    for (const auto &r : refusals) {
        ASSERT_TRUE(selectNode(picker.Tree(), QString::fromUtf8(r.node))) << r.node;
        // A responder per case, so that each refusal is matched with its own message.
        ScriptedResponder responder;
        responder.expectMessage(u(r.message), Answer::Ok).withCaption(u("提示：")).withIcon(ui::Icon::Warning);
        EXPECT_FALSE(picker.NavigatorInsert()) << r.node;
    }
    // The current node is still "01" from the last refusal. It is clicked before its child 0101 is
    // looked up, because selectNode() can only find nodes that are already in the tree.
    picker.TreeViewClick(picker.Tree()->currentItem());
    ASSERT_TRUE(selectNode(picker.Tree(), QStringLiteral("0101")));
    ASSERT_TRUE(picker.NavigatorInsert());
    // The region's highest number is 001, so the new code is 0101 followed by 002.
    EXPECT_EQ(picker.List().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("0101002"));
    EXPECT_EQ(picker.List().FieldByName(QStringLiteral("DQ")).AsString(), QStringLiteral("0101"));

    // Choosing while the new row is unsaved asks the manufacturer picker's own question.
    picker.List().FieldByName(QStringLiteral("MC")).SetAsString(u("新厂"));
    ScriptedResponder responder;
    // Answering Yes lets the choice go through with the code of the unsaved row.
    responder.expectMessage(u("数据没有保存，您确信要退出吗"), Answer::Yes);
    EXPECT_TRUE(picker.btOKClick());
    EXPECT_EQ(picker.ResultCode(), QStringLiteral("0101002"));
}

TEST_P(PickersTest, DistributorDrugPickerFiltersAndReturnsSpid)
{
    insert(QStringLiteral("SK_YPXX"), {{"spid", "SP01"}, {"spbh", "A100"}, {"spmch", u("阿莫西林胶囊")}, {"jixing", u("胶囊剂")}});
    insert(QStringLiteral("SK_YPXX"), {{"spid", "SP02"}, {"spbh", "B200"}, {"spmch", u("板蓝根颗粒")}, {"shpgg", "10g*20"}});
    // The spaces around the argument are trimmed before it becomes the filter, and 颗粒 then matches
    // the name of SP02.
    TFormChoiceSkCode picker(nullptr, QStringLiteral("  颗粒 "));
    EXPECT_EQ(picker.FilterText()->text(), u("颗粒"));
    ASSERT_EQ(picker.List().RecordCount(), 1);
    // "00" lies inside both A100 and B200 but begins neither.
    picker.FilterText()->setText(QStringLiteral("00"));
    EXPECT_EQ(picker.List().RecordCount(), 0) << "the number matches from its beginning only";
    // Matches A100 from its beginning, with letter case ignored.
    picker.FilterText()->setText(QStringLiteral("a1"));
    ASSERT_EQ(picker.List().RecordCount(), 1);

    // Here the plus key must arrive as ordinary text, since this picker does not use it for
    // choosing.
    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"));
    QApplication::sendEvent(picker.FilterText(), &plus);
    EXPECT_NE(picker.result(), QDialog::Accepted) << "no \"+\" here";
    EXPECT_EQ(picker.FilterText()->text(), QStringLiteral("a1+"));
    // The typed plus is taken out again so that the filter matches A100 before the double click.
    picker.FilterText()->setText(QStringLiteral("a1"));
    EXPECT_TRUE(picker.GridDblClick());
    // The caller gets the spid, which differs from the number A100 that the filter tested.
    EXPECT_EQ(picker.spid(), QStringLiteral("SP01"));
}

// ---- the partner picker ------------------------------------------------------------------------

struct PartnerRightsCase
{
    // The kind the caller asks for: "GHS" for suppliers, "KH" for customers.
    const char *kindArgument;
    const char *rights;
    // The kind expected after the rights have been applied, which may differ from the one asked
    // for.
    int openedKind;
    // Whether button 1, and buttons 2 and 3 together, are expected to be enabled.
    bool suppliers, members;
};

TEST_P(PickersTest, PartnerPickerOpensOnTheKindTheRightsAllow)
{
    // "GHS" opens kind 1 with SEE_GHS, else kind 3 with HY_SEE, else kind 4. "KH" tries kind 3,
    // then 4, and does not fall back to suppliers: with SEE_GHS alone it opens 4, although button
    // 1 is enabled.
    const std::vector<PartnerRightsCase> cases = {
        {"GHS", "'SEE_GHS','HY_SEE'", 1, true, true},
        {"GHS", "'HY_SEE'", 3, false, true},
        {"GHS", "", 4, false, false},
        {"KH", "'SEE_GHS','HY_SEE'", 3, true, true},
        {"KH", "'SEE_GHS'", 4, true, false},
    };
    for (const PartnerRightsCase &c : cases) {
        // Granted before the dialog is constructed, because the kind is already settled when the
        // constructor returns.
        grant(QString::fromUtf8(c.rights));
        TFormChoiceWldw picker(nullptr, QString::fromUtf8(c.kindArgument));
        EXPECT_EQ(picker.Kind(), c.openedKind) << c.kindArgument << " " << c.rights;
        EXPECT_TRUE(picker.KindButton(c.openedKind)->isChecked());
        EXPECT_EQ(picker.KindButton(1)->isEnabled(), c.suppliers);
        EXPECT_EQ(picker.KindButton(2)->isEnabled(), c.members);
        EXPECT_EQ(picker.KindButton(3)->isEnabled(), c.members);
    }
}

TEST_P(PickersTest, PartnerPickerListsTheKindAndGivesNewRowsTheirDefaults)
{
    grant(QStringLiteral("'SEE_GHS','HY_SEE','HY_BJ'"));
    // The member level whose terms a new member row takes over: JG becomes SYJG, ZK becomes SYZK,
    // and the flags keep their names.
    insert(QStringLiteral("BM_HYJB"), {{"BM", "01"}, {"MC", u("金卡")}, {"JG", u("会员价")}, {"ZK", 88},
                                       {"SB_FLAG", "T"}, {"SJ_FLAG", "F"}});
    // LX ties a category to a partner kind, so 301 belongs to kind 3 and 401 to kind 4.
    insert(QStringLiteral("BM_DWLB"), {{"BM", "301"}, {"MC", u("散客")}, {"FL", "*"}, {"LX", 3}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_DWLB"), {{"BM", "401"}, {"MC", u("零售")}, {"FL", "*"}, {"LX", 4}, {"QY_FLAG", "T"}});
    addPartner(QStringLiteral("G001"), u("供货商甲"), 1, QStringLiteral("101"));
    // Takes number 0001 in category 401, so the next new row there must be 4010002.
    addPartner(QStringLiteral("4010001"), u("顾客甲"), 4, QStringLiteral("401"));

    TFormChoiceWldw picker(nullptr, QStringLiteral("KH"));
    ASSERT_EQ(picker.Kind(), 3);
    // No partner of kind 3 exists yet; the supplier and the customer must not appear.
    EXPECT_TRUE(picker.List().IsEmpty());
    EXPECT_TRUE(picker.Grid()->columnByField(QStringLiteral("XB"))->isVisible());

    // At the root a new row is refused; under the member category it gets the level's terms.
    {
        ScriptedResponder responder;
        responder.expectMessage(u("请先在左侧窗口中选择具体的[VIP会员类别]！"), Answer::Ok);
        EXPECT_FALSE(picker.NavigatorInsert());
    }
    ASSERT_TRUE(selectNode(picker.Tree(), QStringLiteral("301")));
    ASSERT_TRUE(picker.NavigatorInsert());
    // Used again after KindClick(), so it must keep naming the picker's own dataset while the list
    // is reloaded.
    db::Dataset &row = picker.List();
    // The category 301 followed by 0001, as the category has no partner yet.
    EXPECT_EQ(row.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("3010001"));
    EXPECT_EQ(row.FieldByName(QStringLiteral("LB")).AsString(), QStringLiteral("301"));
    EXPECT_EQ(row.FieldByName(QStringLiteral("DWLX")).AsInteger(), 3);
    EXPECT_EQ(row.FieldByName(QStringLiteral("HYJB")).AsString(), QStringLiteral("01"));
    EXPECT_EQ(row.FieldByName(QStringLiteral("SYJG")).AsString(), u("会员价"));
    EXPECT_DOUBLE_EQ(row.FieldByName(QStringLiteral("SYZK")).AsFloat(), 88);
    EXPECT_EQ(row.FieldByName(QStringLiteral("SB_FLAG")).AsString(), QStringLiteral("T"));
    EXPECT_EQ(row.FieldByName(QStringLiteral("XYTS")).AsInteger(), 360);
    EXPECT_EQ(row.FieldByName(QStringLiteral("LLR")).AsString(), QStringLiteral("0001"));
    EXPECT_EQ(row.FieldByName(QStringLiteral("LLBM")).AsString(), QStringLiteral("01"));
    EXPECT_EQ(row.FieldByName(QStringLiteral("DJRQ")).AsDateTime().date(), QDate(2026, 12, 21));
    // Drops the unsaved row, so that changing the kind does not meet a pending change.
    row.Cancel();

    picker.KindClick(4);
    EXPECT_EQ(codesOf(picker.List()), QStringList{"4010001"});
    EXPECT_TRUE(picker.Grid()->columnByField(QStringLiteral("SR"))->isVisible());
    ASSERT_TRUE(selectNode(picker.Tree(), QStringLiteral("401")));
    ASSERT_TRUE(picker.NavigatorInsert());
    EXPECT_EQ(row.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("4010002"));
    // Kind 4 takes no member level: the discount is 100 and the price is the retail one, not the
    // 88 and 会员价 of the level above.
    EXPECT_DOUBLE_EQ(row.FieldByName(QStringLiteral("SYZK")).AsFloat(), 100);
    EXPECT_EQ(row.FieldByName(QStringLiteral("SYJG")).AsString(), u("零售价"));
    EXPECT_EQ(row.FieldByName(QStringLiteral("SJ_FLAG")).AsString(), QStringLiteral("F"));
    row.Cancel();

    picker.KindClick(1);
    // Category 101 has no row in BM_DWLB here, yet the root lists the supplier.
    EXPECT_EQ(codesOf(picker.List()), QStringList{"G001"});
    EXPECT_FALSE(picker.Grid()->columnByField(QStringLiteral("XB"))->isVisible());
    ASSERT_TRUE(picker.btOKClick());
    EXPECT_EQ(picker.ResultCode(), QStringLiteral("G001"));
    EXPECT_EQ(picker.ResultName(), u("供货商甲"));
}

TEST_P(PickersTest, PartnerPickerSavesTheTypedRowSilentlyBeforeChoosing)
{
    // The supplier right is enough both to open kind 1 and to save the new row.
    grant(QStringLiteral("'SEE_GHS'"));
    insert(QStringLiteral("BM_DWLB"), {{"BM", "101"}, {"MC", u("批发")}, {"FL", "*"}, {"LX", 1}, {"QY_FLAG", "T"}});
    TFormChoiceWldw picker(nullptr, QStringLiteral("GHS"));
    ASSERT_TRUE(selectNode(picker.Tree(), QStringLiteral("101")));
    ASSERT_TRUE(picker.NavigatorInsert());
    // The row is not posted. btOKClick() has to finish the edit and save it by itself.
    picker.List().FieldByName(QStringLiteral("MC")).SetAsString(u("新供货商"));
    {
        ScriptedResponder responder; // no "保存成功！" expected
        ASSERT_TRUE(picker.btOKClick());
    }
    EXPECT_EQ(picker.ResultCode(), QStringLiteral("1010001"));
    // Shows that the row reached the database, under category 101 followed by 0001.
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_WLDW where BM='1010001'")), 1);
}

TEST_P(PickersTest, PartnerPickerRefusesMemberSavesWithoutTheRight)
{
    // HY_SEE opens the member list and lets a row be started, but saving it is refused.
    grant(QStringLiteral("'HY_SEE'"));
    insert(QStringLiteral("BM_DWLB"), {{"BM", "301"}, {"MC", u("散客")}, {"FL", "*"}, {"LX", 3}, {"QY_FLAG", "T"}});
    TFormChoiceWldw picker(nullptr, QStringLiteral("KH"));
    ASSERT_TRUE(selectNode(picker.Tree(), QStringLiteral("301")));
    ASSERT_TRUE(picker.NavigatorInsert());
    picker.List().FieldByName(QStringLiteral("MC")).SetAsString(u("会员甲"));
    picker.List().Post();
    {
        ScriptedResponder responder;
        responder.expectMessage(u("对不起，您没有"), Answer::Ok, MatchMode::Contains);
        EXPECT_FALSE(picker.btSaveClick());
    }
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_WLDW")), 0);
    // The changes could never be saved, so another category drops them without asking.
    ASSERT_TRUE(selectNode(picker.Tree(), QStringLiteral("%")));
    // No responder is active while the node changes, so a question at that point would have no
    // scripted answer.
    EXPECT_FALSE(picker.List().UpdatesPending());
}

// ---- the partner list over a caller's query ----------------------------------------------------

TEST_P(PickersTest, PickPartnerRowNeedsTwoRowsAndReopensOnTheChoice)
{
    addPartner(QStringLiteral("G1"), u("供货商一"), 1);
    addPartner(QStringLiteral("G2"), u("供货商二"), 1);
    addPartner(QStringLiteral("K1"), u("客户一"), 4);
    db::Dataset query(&main());
    // Limited to one code, so the query holds a single row and there is nothing to choose between.
    query.SetSQL(QStringLiteral("select * from BM_WLDW where BM=? order by BM"));
    query.SetParams({QStringLiteral("G1")});
    query.Open();
    {
        ScriptedResponder responder; // no dialog expected
        EXPECT_FALSE(PickPartnerRow(query));
    }
    EXPECT_EQ(codesOf(query), QStringList{"G1"});

    // Without this the rights would keep some kinds out of the list, and the count of 3 below
    // would fail.
    loginAsAdmin();
    query.SetSQL(QStringLiteral("select * from BM_WLDW order by BM"));
    // The new statement has no placeholder, so the value bound for the old one must go.
    query.ClearParams();
    query.Open();
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormShowWLDW"), [](QDialog &d) {
            auto &list = static_cast<TFormShowWLDW &>(d);
            EXPECT_EQ(list.List().RecordCount(), 3);
            // The query is ordered by BM, so row 2 is G2.
            list.List().SetRecNo(2);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(list.Grid(), &enter);
            return d.result();
        });
        // False tells the caller to go on with the query as it stands, whether a choice was made
        // or, as above, none was needed. True comes back when the dialog is left without a choice.
        EXPECT_FALSE(PickPartnerRow(query)) << "a choice gives false";
    }
    // The choice is handed back through the query itself, which now holds the chosen row alone.
    EXPECT_EQ(codesOf(query), QStringList{"G2"});
}

TEST_P(PickersTest, PickPartnerRowHidesSuppliersFromAnOperatorWithoutTheRight)
{
    addPartner(QStringLiteral("G1"), u("供货商一"), 1);
    addPartner(QStringLiteral("G2"), u("供货商二"), 1);
    // SEE_GHS is absent and both partners are suppliers, so no row is left to show.
    grant(QStringLiteral("'HY_SEE'"));
    db::Dataset query(&main());
    query.SetSQL(QStringLiteral("select * from BM_WLDW order by BM"));
    query.Open();
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormShowWLDW"), [](QDialog &d) {
            auto &list = static_cast<TFormShowWLDW &>(d);
            EXPECT_TRUE(list.List().IsEmpty());
            EXPECT_FALSE(list.btOKClick()) << "an empty list chooses nothing";
            list.btExitClick();
            return d.result();
        });
        EXPECT_TRUE(PickPartnerRow(query));
    }
    // The query stays open but empty, so a caller can go on reading it and finds no partner.
    EXPECT_TRUE(query.Active());
    EXPECT_TRUE(query.IsEmpty()) << "reopened on an empty code";
    // Hiding rows in the list must leave the caller's query out of cached mode and the table
    // untouched.
    EXPECT_FALSE(query.CachedUpdates());
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_WLDW")), 2) << "nothing deleted in the database";
}

// ---- small read-only pickers -------------------------------------------------------------------

TEST_P(PickersTest, EmployeePickerFindsCodesAnywhereAndChoosesOnEnter)
{
    insert(QStringLiteral("BM_YG"), {{"BM", "1001"}, {"MC", u("李四")}, {"DLMC", "ls"}, {"BMBM", "0101"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_YG"), {{"BM", "2010"}, {"MC", u("王五")}, {"DLMC", "ww"}, {"BMBM", "02"}, {"QY_FLAG", "T"}});
    // Disabled through QY_FLAG. Its code also contains "01", so its absence below shows that the
    // flag is applied.
    insert(QStringLiteral("BM_YG"), {{"BM", "3010"}, {"MC", u("赵六")}, {"DLMC", "zl"}, {"BMBM", "01"}, {"QY_FLAG", "F"}});
    // Set before the picker is built. A picker that is already open is not expected to follow a
    // later change.
    Settings().LimitEmployeesByDept = false;
    TFormChoiceYG all(nullptr, u("业务员"), QStringLiteral("01"), QString());
    EXPECT_EQ(all.windowTitle(), u("<<业务员>>选择"));
    all.FilterColumns()->setCurrentIndex(1);
    // "01" ends 1001 and lies in the middle of 2010. A match from the beginning would find
    // neither.
    all.FilterText()->setText(QStringLiteral("01"));
    EXPECT_EQ(codesOf(all.List()), (QStringList{"1001", "2010"}));

    Settings().LimitEmployeesByDept = true;
    TFormChoiceYG limited(nullptr, u("业务员"), QStringLiteral("01"), QString());
    // Departments match from the beginning: 0101 lies below 01 and stays, while 02 is dropped.
    EXPECT_EQ(codesOf(limited.List()), QStringList{"1001"});
    limited.List().First();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // The filter text is empty, yet Enter chooses, so this picker does not wait for a filter.
    QApplication::sendEvent(limited.FilterText(), &enter);
    EXPECT_EQ(limited.result(), QDialog::Accepted);
    EXPECT_EQ(limited.ResultName(), u("李四"));
}

TEST_P(PickersTest, DepartmentPickerReturnsThePlainName)
{
    loginAsAdmin();
    insert(QStringLiteral("BM_BM"), {{"BM", "0101"}, {"MC", u("一店")}, {"FL", "01"}, {"CC", 1}, {"LX", u("自营")},
                                     {"QY_FLAG", "T"}});
    QString code, name;
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("FormChoiceBM"), [](QDialog &d) {
        auto &picker = static_cast<TFormChoiceBM &>(d);
        // Locate also moves the cursor, so this check is what puts the picker on the department to
        // choose.
        EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("0101")}));
        EXPECT_NE(picker.List().FieldByName(QStringLiteral("MC")).AsString(), u("一店")) << "indented";
        picker.btOKClick();
        return d.result();
    });
    EXPECT_TRUE(ChooseDepartment(code, name));
    EXPECT_EQ(code, QStringLiteral("0101"));
    // The list shows the name with an indent for its level; the caller must get it without.
    EXPECT_EQ(name, u("一店"));
}

TEST_P(PickersTest, AuxAccountingLooksCodesUp)
{
    addPartner(QStringLiteral("G1"), u("供货商一"), 1);
    {
        ScriptedResponder responder; // an unknown initial code is cleared without a word
        TFormChoiceFzhs dialog(nullptr, QStringLiteral("DW"), QStringLiteral("NONE"));
        // "DW" selects the partner table and this label; the unknown code does not affect either.
        EXPECT_EQ(dialog.ItemLabel()->text(), u("往来单位："));
        EXPECT_TRUE(dialog.CodeEdit()->text().isEmpty());
    }
    TFormChoiceFzhs dialog(nullptr, QStringLiteral("DW"), QStringLiteral("G1"));
    // A known initial code fills in the name without any further action.
    EXPECT_EQ(dialog.NameEdit()->text(), u("供货商一"));
    // setText() does not look the code up. Edit_BMExit() is called below in place of leaving the
    // field.
    dialog.CodeEdit()->setText(QStringLiteral("G9"));
    {
        ScriptedResponder responder;
        responder.expectMessage(u("无符合条件的往来单位！"), Answer::Ok).withCaption(u("提示："));
        dialog.Edit_BMExit();
    }
    EXPECT_TRUE(dialog.CodeEdit()->text().isEmpty());
    dialog.btOKClick();
    EXPECT_NE(dialog.result(), QDialog::Accepted) << "no code, no choice";

    // An unknown kind leaves the table and label empty, even though G1 is a valid partner code.
    TFormChoiceFzhs unknown(nullptr, QStringLiteral("XX"), QStringLiteral("G1"));
    EXPECT_TRUE(unknown.Table().isEmpty());
    EXPECT_TRUE(unknown.ItemLabel()->text().isEmpty());
}

// ---- accounts ----------------------------------------------------------------------------------

class AccountPickerTest : public PickersTest
{
protected:
    void SetUp() override
    {
        PickersTest::SetUp();
        // The base SetUp may have skipped, and its early return does not stop this function.
        if (IsSkipped() || HasFatalFailure())
            return;
        // ID is the path of codes from the top account down, joined by commas, and FL is the
        // parent's path. CC counts levels from 0, so 1 is the second level. The parent 1001 is not
        // inserted because the tests expect it in the chart already. Of the FZ_ flags only FZ_BM
        // is set, which later comes back as "BM".
        insert(QStringLiteral("BM_KM"), {{"ID", "1001,1001001"}, {"BM", "1001001"}, {"MC", u("备用金")},
                                         {"QC", u("现金 - 备用金")}, {"FL", "1001"}, {"CC", 1}, {"FX", u("借")},
                                         {"FZ_DW", "F"}, {"FZ_BM", "T"}, {"FZ_YG", "F"}, {"QY_FLAG", "T"}});
    }
};

TEST_P(AccountPickerTest, ChooseAccountAndPathOnASecondLevelAccount)
{
    QString id = QStringLiteral("kept"), fullName;
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormChoiceKM"), [](QDialog &d) {
            auto &picker = static_cast<TFormChoiceKM &>(d);
            EXPECT_EQ(picker.Tabs()->currentIndex(), 0);
            EXPECT_EQ(picker.NodeId(), QStringLiteral("1001")) << "the named account is preselected";
            EXPECT_EQ(codesOf(picker.List()), QStringList{"1001001"});
            picker.GridDblClick();
            return d.result();
        });
        // The name 现金 preselects node 1001, so its sub-account is listed at once.
        EXPECT_TRUE(ChooseAccount(QStringLiteral("1"), u("现金"), id, fullName));
    }
    // The caller gets the account's own code here, not the path held in ID.
    EXPECT_EQ(id, QStringLiteral("1001001"));
    EXPECT_EQ(fullName, u("现金 - 备用金"));

    QStringList path;
    QString aux;
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("FormChoiceKM"), [](QDialog &d) {
        auto &picker = static_cast<TFormChoiceKM &>(d);
        EXPECT_EQ(picker.NodeId(), QStringLiteral("1")) << "nothing preselected";
        // Node "1" stands for the account class and has no account to return.
        EXPECT_FALSE(picker.ChooseTreeNode()) << "a class root is no account";
        selectNode(picker.Tree(), QStringLiteral("1001"));
        // Chooses the list's current row, the sub-account 1001001, and not the tree node 1001
        // itself.
        picker.btOKClick();
        return d.result();
    });
    EXPECT_TRUE(ChooseAccountPath(QStringLiteral("1"), path, fullName, aux));
    // The ID "1001,1001001" is returned split at the comma, from the top account down.
    EXPECT_EQ(path, (QStringList{"1001", "1001001"}));
    EXPECT_EQ(aux, QStringLiteral("BM"));
}

TEST_P(AccountPickerTest, EditingKeepsTheChartInShape)
{
    TFormChoiceKM picker(nullptr, QStringLiteral("1"), QString());
    ASSERT_EQ(picker.NodeId(), QStringLiteral("1"));

    // The next top-level code follows the class's accounts; a code of class digits is refused.
    ASSERT_TRUE(picker.NavigatorInsert());
    // Depends on the accounts already in the chart, so changing that base data changes the
    // expected code.
    EXPECT_EQ(picker.List().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("1006"));
    EXPECT_EQ(picker.List().FieldByName(QStringLiteral("FX")).AsString(), u("借"));
    picker.List().FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("12"));
    picker.List().FieldByName(QStringLiteral("MC")).SetAsString(u("其他货币资金"));
    {
        ScriptedResponder responder;
        responder.expectMessage(u("当前行[编码]不能为[12]！"), Answer::Ok);
        EXPECT_FALSE(picker.btSaveClick());
    }
    // The refused row stays in the list, so correcting its code is enough to save it.
    picker.List().FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("1006"));
    {
        ScriptedResponder responder;
        responder.expectMessage(u("保存成功！"), Answer::Ok);
        ASSERT_TRUE(picker.btSaveClick());
    }
    // Reads back the columns the user did not fill. A top-level account has its own code as ID,
    // its own name as QC, level 0 and the class as parent.
    QSqlQuery saved = conn().query(QStringLiteral("select ID,QC,CC,FL from BM_KM where BM=?"), {QStringLiteral("1006")});
    ASSERT_TRUE(saved.next());
    EXPECT_EQ(saved.value(0).toString(), QStringLiteral("1006"));
    EXPECT_EQ(saved.value(1).toString(), u("其他货币资金"));
    EXPECT_EQ(saved.value(2).toInt(), 0);
    EXPECT_EQ(saved.value(3).toString(), QStringLiteral("1"));

    // A second-level account with a sub-account cannot go; a third level takes no sub-accounts.
    selectNode(picker.Tree(), QStringLiteral("1001"));
    ASSERT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("1001001")}));
    // Inserted directly after the picker has loaded, so the refusal below must come from a look at
    // the database.
    insert(QStringLiteral("BM_KM"), {{"ID", "1001,1001001,1001001001"}, {"BM", "1001001001"}, {"MC", u("甲")},
                                     {"FL", "1001,1001001"}, {"FX", u("借")}, {"QY_FLAG", "T"}});
    {
        ScriptedResponder responder;
        responder.expectMessage(u("请先删除当前科目所属的子科目(明细科目)！"), Answer::Ok);
        EXPECT_FALSE(picker.NavigatorDelete());
    }
    // Works down the tree one level at a time: 1001 is clicked, then its child, before the
    // third-level node is looked up. Nodes below the top are found by their whole path, not by
    // their own code.
    picker.TreeViewClick(picker.Tree()->currentItem());
    selectNode(picker.Tree(), QStringLiteral("1001,1001001"));
    picker.TreeViewClick(picker.Tree()->currentItem());
    ASSERT_TRUE(selectNode(picker.Tree(), QStringLiteral("1001,1001001,1001001001")));
    // Levels count from 1 for a top account: 1001, then 1001001, then 1001001001.
    EXPECT_EQ(picker.NodeLevel(), 3);
    {
        ScriptedResponder responder;
        responder.expectMessage(u("科目编码不能超过三级！"), Answer::Ok).withCaption(u("提示："));
        EXPECT_FALSE(picker.NavigatorInsert());
    }
    // Drawn accounts may not go below the third level either.
    addPartner(QStringLiteral("G1"), u("供货商一"), 1);
    // A customer, which must not turn up when suppliers are drawn.
    addPartner(QStringLiteral("K1"), u("客户一"), 4);
    {
        // Two messages are expected in this order: the question first, then the refusal, even
        // though the answer was Yes.
        ScriptedResponder responder;
        responder.expectMessage(u("您确信要提取供货商吗?"), Answer::Yes);
        responder.expectMessage(u("科目编码不能超过三级！"), Answer::Ok).withCaption(u("提示："));
        EXPECT_FALSE(picker.DrawAccounts(TFormChoiceKM::DrawSource::Suppliers));
        EXPECT_TRUE(picker.List().IsEmpty());
    }

    // Drawing suppliers twice adds each supplier's account once.
    ASSERT_TRUE(selectNode(picker.Tree(), QStringLiteral("1001")));
    // The second pass meets 1001G1 already present. It must still return true and must not add it
    // again.
    for (int i = 0; i < 2; ++i) {
        ScriptedResponder responder;
        responder.expectMessage(u("您确信要提取供货商吗?"), Answer::Yes);
        EXPECT_TRUE(picker.DrawAccounts(TFormChoiceKM::DrawSource::Suppliers));
    }
    // The drawn code is the parent 1001 followed by the partner code G1.
    EXPECT_EQ(codesOf(picker.List()), (QStringList{"1001001", "1001G1"}));
}

LUMORA_INSTANTIATE_ENGINES(PickersTest);
// Needed as well as the line above: tests written for a derived fixture are registered under its
// own name.
LUMORA_INSTANTIATE_ENGINES(AccountPickerTest);

} // namespace
} // namespace lumora::core
