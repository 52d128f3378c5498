/*
 * Runs the chart-of-accounts form against a test database and reads BM_KM back to see what was
 * really stored. The cases follow accounts from their class rows through code building, saving,
 * deleting and drawing from suppliers, and the last one opens the three account lists through
 * their menu commands. Each message box is announced to a ScriptedResponder, with its answer,
 * before the call that raises it. Edits live in the form's list until tbSaveClick() writes them,
 * so most checks look at the list first and at the table after the save.
 */
#include "masterdata/accounts/accounts.h"

#include "masterdata/commands.h"
#include "masterdata/accounts/employees.h"
#include "masterdata/accounts/settlement_methods.h"
#include "masterdata/accounts/tests/admin_list_test.h"
#include "masterdata/lists/tests/list_test_support.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QTabBar>
#include <QTreeWidget>

#include <memory>

namespace lumora::masterdata {
namespace {

using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using masterdata::testing::AdminListTest;
using masterdata::testing::u;
using masterdata::testing::codesOf;
using masterdata::testing::findNode;
using ui::Answer;

// Adds direct access to the tables behind the form: stored() and count() read what is in the
// database, while account() and partner() put rows there without passing through the form's rules.
class ChartOfAccountsTest : public AdminListTest
{
protected:
    // ID, BM, MC, QC, FL, CC, FX of the stored account.
    QStringList stored(const QString &id)
    {
        QSqlQuery q = conn().query(QStringLiteral("select ID,BM,MC,QC,FL,CC,FX from BM_KM where ID=?"), {id});
        QStringList out;
        // A missing account gives an empty list, and a found one gives seven entries with NULL as
        // an empty string. That lets isEmpty() prove a deletion, and lets value(3) pick out the
        // full name QC.
        if (q.next())
            for (int i = 0; i < 7; ++i)
                out << (q.value(i).isNull() ? QString() : q.value(i).toString());
        return out;
    }
    int count(const QString &sql, const QVariantList &params = {})
    {
        return conn().scalar(sql, params).toInt();
    }
    // The parent is given by its ID, not by its code; the two differ below the first level. The
    // level is 1 for 1001001 under 1001 and 2 for an account below that. QC is simply the bare
    // name here, without the parent names that a save through the form puts in front.
    void account(const QString &id, const QString &code, const QString &name, const QString &parent, int level)
    {
        insert(QStringLiteral("BM_KM"), {{QStringLiteral("ID"), id}, {QStringLiteral("BM"), code},
                                         {QStringLiteral("MC"), name}, {QStringLiteral("QC"), name},
                                         {QStringLiteral("FL"), parent}, {QStringLiteral("CC"), level},
                                         {QStringLiteral("FX"), u("借")}, {QStringLiteral("QY_FLAG"), QStringLiteral("T")}});
    }
    // Kind 1 with enabled "T" is what drawing suppliers picks up; the drawing case uses another
    // kind and an "F" row to show what it leaves out.
    void partner(const QString &code, const QString &name, int kind, const char *enabled = "T")
    {
        insert(QStringLiteral("BM_WLDW"), {{QStringLiteral("BM"), code}, {QStringLiteral("MC"), name},
                                           {QStringLiteral("DWLX"), kind}, {QStringLiteral("QY_FLAG"), QLatin1String(enabled)}});
    }
};

// Two of the five class rows are deleted before the form exists, so finding them again proves that
// constructing the form wrote them. No save is involved. Class rows have "*" as parent and an
// empty level, which keeps them out of queries for CC>=0.
TEST_P(ChartOfAccountsTest, OpeningWritesTheMissingClassRows)
{
    main().execute(QStringLiteral("delete from BM_KM where ID in ('2','4')"));
    TFormZL_KM form;
    EXPECT_EQ(stored(QStringLiteral("2")), (QStringList{"2", "2", u("<<负债类>>"), "", "*", "", u("贷")}));
    EXPECT_EQ(stored(QStringLiteral("4")), (QStringList{"4", "4", u("<<成本类>>"), "", "*", "", u("借")}));
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_KM where FL='*'")), 5);

    ASSERT_EQ(form.Tabs()->count(), 5);
    // Tabs count from 0 and classes from 1, so tab 4 is class 5.
    EXPECT_EQ(form.Tabs()->tabText(4), u("&5.损益类"));
    QTreeWidgetItem *root = form.Tree()->topLevelItem(0);
    EXPECT_EQ(root->text(0), u("全部(资产类)"));
    EXPECT_EQ(root->child(0)->text(0), u("1001.现金"));
    EXPECT_EQ(codesOf(form.List()).size(), 5);

    // Another class: its own accounts, and the type column only under a class.
    form.Tabs()->setCurrentIndex(4);
    EXPECT_EQ(form.Tree()->topLevelItem(0)->text(0), u("全部(损益类)"));
    EXPECT_EQ(codesOf(form.List()).first(), QStringLiteral("5001"));
    EXPECT_TRUE(form.Grid()->columnByField(QStringLiteral("LX"))->isVisible());
    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("5003"))));
    EXPECT_FALSE(form.Grid()->columnByField(QStringLiteral("LX"))->isVisible());
}

// Each level extends its parent in three ways. The code gains three digits, the ID gains a comma
// and the new code, and the full name gains " - " and the new name. Under 1002 the first account
// is therefore 1002001 with ID "1002,1002001".
TEST_P(ChartOfAccountsTest, SubAccountsGetTheirPathAndFullNameUpToThreeLevels)
{
    TFormZL_KM form;
    db::Dataset &list = form.List();
    ScriptedResponder responder;

    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("1002"))));
    ASSERT_TRUE(form.AppendRow());
    EXPECT_EQ(list.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("1002001"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("FX")).AsString(), u("借"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("FZ_DW")).AsString(), QStringLiteral("F"));
    list.FieldByName(QStringLiteral("MC")).SetText(u("工商银行"));
    ASSERT_TRUE(form.AppendRow());
    // The row before is not saved yet but already counts, otherwise 1002001 would be offered
    // twice.
    EXPECT_EQ(list.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("1002002"));
    list.FieldByName(QStringLiteral("MC")).SetText(u("农业银行"));
    // One kind of auxiliary accounting per account.
    list.FieldByName(QStringLiteral("FZ_DW")).SetAsString(QStringLiteral("T"));
    // The later choice wins: FZ_DW was just set to T, and setting FZ_YG puts it back to F.
    list.FieldByName(QStringLiteral("FZ_YG")).SetAsString(QStringLiteral("T"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("FZ_DW")).AsString(), QStringLiteral("F"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_EQ(stored(QStringLiteral("1002,1002001")),
              (QStringList{"1002,1002001", "1002001", u("工商银行"), u("银行存款 - 工商银行"), "1002", "1", u("借")}));
    EXPECT_EQ(conn().scalar(QStringLiteral("select FZ_YG from BM_KM where ID=?"), {QStringLiteral("1002,1002002")}),
              QStringLiteral("T"));
    // The saved accounts are in the tree now.
    ASSERT_NE(findNode(form.Tree(), QStringLiteral("1002,1002002")), nullptr);

    EXPECT_TRUE(form.Grid()->columnByField(QStringLiteral("FZ_DW"))->isVisible());
    // Third-level accounts carry no auxiliary accounting.
    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("1002,1002001"))));
    EXPECT_FALSE(form.Grid()->columnByField(QStringLiteral("FZ_DW"))->isVisible());
    ASSERT_TRUE(form.AppendRow());
    list.FieldByName(QStringLiteral("MC")).SetText(u("基本户"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    // The ID now holds three codes, and FL is the parent's whole ID "1002,1002001", not just its
    // code 1002001.
    EXPECT_EQ(stored(QStringLiteral("1002,1002001,1002001001")),
              (QStringList{"1002,1002001,1002001001", "1002001001", u("基本户"), u("银行存款 - 工商银行 - 基本户"),
                           "1002,1002001", "2", u("借")}));

    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("1002,1002001,1002001001"))));
    responder.expectMessage(u("科目编码不能超过三级！"), Answer::Ok).withCaption(u("提示：")).withIcon(ui::Icon::Warning);
    EXPECT_FALSE(form.InsertRow());
    // Drawing appends rows without the new-row rules, but not below the third level either.
    partner(QStringLiteral("0001"), u("华北制药"), 1);
    responder.expectMessage(u("您确信要提取供货商吗?"), Answer::Yes);
    // The supplier added above gives the drawing a row to append. The user is asked first, and the
    // level limit is reported only after the Yes, so the messages must be announced in this order.
    responder.expectMessage(u("科目编码不能超过三级！"), Answer::Ok);
    EXPECT_FALSE(form.DrawAccounts(core::AccountSource::Suppliers));
    EXPECT_TRUE(form.List().IsEmpty());
}

// The first new row is valid by itself, so a count of 0 shows that the save is undone as a whole
// and not just for the row that failed.
TEST_P(ChartOfAccountsTest, AFailingSaveWritesNoneOfTheRows)
{
    TFormZL_KM form;
    db::Dataset &list = form.List();
    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("1001"))));
    ASSERT_TRUE(form.AppendRow());
    list.FieldByName(QStringLiteral("MC")).SetText(u("备用金"));
    ASSERT_TRUE(form.AppendRow());
    list.FieldByName(QStringLiteral("MC")).SetText(u("零钱"));
    // The same code twice gives the same path: the second insert fails on the key.
    list.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("1001001"));

    ScriptedResponder responder;
    responder.expectMessage(u("保存失败！原因："), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(form.tbSaveClick());
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_KM where FL='1001'")), 0);
    // The rows stay in the list as unsaved changes, so they can be corrected and saved again. This
    // is also why closing the form asks for confirmation.
    EXPECT_TRUE(list.UpdatesPending());

    responder.expectMessage(u("数据还没有保存，您确信要退出吗？"), Answer::Yes);
    EXPECT_TRUE(form.close());
}

// Two things block a deletion: a sub-account, shown with 1001, and an entry in QCKMD_MX that names
// the account's ID in KMID, shown with 1002. Both rows are inserted before the form opens.
TEST_P(ChartOfAccountsTest, DeleteIsRefusedForSubAccountsAndOpeningBalances)
{
    account(QStringLiteral("1001,1001001"), QStringLiteral("1001001"), u("备用金"), QStringLiteral("1001"), 1);
    insert(QStringLiteral("QCKMD_MX"), {{QStringLiteral("ID"), QStringLiteral("QC0001")}, {QStringLiteral("KMID"), QStringLiteral("1002")}});
    TFormZL_KM form;
    db::Dataset &list = form.List();
    ScriptedResponder responder;

    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("1001")}));
    responder.expectMessage(u("请先删除当前科目所属的子科目(明细科目)！"), Answer::Ok).withCaption(u("提示："));
    EXPECT_FALSE(form.DeleteRow());
    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("1002")}));
    responder.expectMessage(u("当前科目在[期初科目余额单]中已使用，不能删除！"), Answer::Ok);
    EXPECT_FALSE(form.DeleteRow());

    // Clearing stops at the first refusal and deletes nothing.
    responder.expectMessage(u("您确信要清空科目吗?"), Answer::Yes).withButtons(ui::Buttons::YesNo);
    responder.expectMessage(u("请先删除当前科目所属的子科目(明细科目)！"), Answer::Ok);
    EXPECT_FALSE(form.ClearAccounts());
    // All five accounts are still there, including those that could have been deleted, because
    // 1001 is refused.
    EXPECT_EQ(list.RecordCount(), 5);

    ASSERT_TRUE(list.Locate(QStringLiteral("BM"), {QStringLiteral("1003")}));
    // DeleteRow() takes the account out of the list without a question; the table row goes with
    // the save that follows.
    EXPECT_TRUE(form.DeleteRow());
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_TRUE(stored(QStringLiteral("1003")).isEmpty());

    // Under the second-level account nothing is in the way.
    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("1001"))));
    responder.expectMessage(u("您确信要清空科目吗?"), Answer::Yes);
    // The list holds just 1001001, inserted at the start, which has neither a sub-account nor an
    // opening balance. Clearing empties the list, and the table follows with the save.
    EXPECT_TRUE(form.ClearAccounts());
    EXPECT_TRUE(list.IsEmpty());
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_KM where FL='1001'")), 0);
}

// A drawn account's code is the selected account's code followed by the partner's: 2001 and 0001
// give 20010001. Of the four partners, 0003 is left out because it is disabled and 0101 because of
// its kind.
TEST_P(ChartOfAccountsTest, DrawingSuppliersTwiceAddsEachOnce)
{
    partner(QStringLiteral("0001"), u("华北制药"), 1);
    partner(QStringLiteral("0002"), u("哈药"), 1);
    partner(QStringLiteral("0003"), u("停用厂"), 1, "F");
    partner(QStringLiteral("0101"), u("门诊部"), 4);
    TFormZL_KM form;
    form.Tabs()->setCurrentIndex(1);
    ASSERT_TRUE(form.SelectNode(findNode(form.Tree(), QStringLiteral("2001"))));
    db::Dataset &list = form.List();

    ScriptedResponder responder;
    // Answering No makes the call return false and leaves the list untouched.
    responder.expectMessage(u("您确信要提取供货商吗?"), Answer::No).withButtons(ui::Buttons::YesNo);
    EXPECT_FALSE(form.DrawAccounts(core::AccountSource::Suppliers));
    EXPECT_TRUE(list.IsEmpty());

    responder.expectMessage(u("您确信要提取供货商吗?"), Answer::Yes);
    ASSERT_TRUE(form.DrawAccounts(core::AccountSource::Suppliers));
    EXPECT_EQ(codesOf(list), (QStringList{QStringLiteral("20010001"), QStringLiteral("20010002")}));
    list.First();
    EXPECT_EQ(list.FieldByName(QStringLiteral("MC")).AsString(), u("华北制药"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("FX")).AsString(), u("贷"));
    EXPECT_EQ(list.FieldByName(QStringLiteral("FL")).AsString(), QStringLiteral("2001"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    // Entry 3 is the full name, built from the parent's name as for an account entered by hand.
    EXPECT_EQ(stored(QStringLiteral("2001,20010002")).value(3), u("应付账款 - 哈药"));

    // This partner is added while the form is open, so the drawing has to read the partners when
    // it is called. 0001 and 0002 already have their accounts and are skipped, which leaves
    // 20010004 as the one new row.
    partner(QStringLiteral("0004"), u("三九"), 1);
    responder.expectMessage(u("您确信要提取供货商吗?"), Answer::Yes);
    ASSERT_TRUE(form.DrawAccounts(core::AccountSource::Suppliers));
    EXPECT_EQ(codesOf(list), (QStringList{"20010001", "20010002", "20010004"}));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(form.tbSaveClick());
    EXPECT_EQ(count(QStringLiteral("select count(*) from BM_KM where FL='2001'")), 3);
}

// Looks up each command in the registry and calls its form factory twice, as choosing the menu
// item twice would.
TEST_P(ChartOfAccountsTest, TheMenuOpensOneInstanceOfEachList)
{
    const std::pair<const char *, const char *> cases[] = {
        {"ZL_KM", "会计科目"}, {"ZL_JSFS", "结算方式"}, {"ZL_YG", "员工资料"}};
    forms::ModuleRegistry modules;
    RegisterMasterData(modules);
    const core::FormCommands &commands = modules.commands();
    for (const auto &[command, caption] : cases) {
        SCOPED_TRACE(command);
        const auto it = std::find_if(commands.begin(), commands.end(),
                                     [&](const core::FormCommand &f) { return f.command == QLatin1String(command); });
        ASSERT_NE(it, commands.end());
        ASSERT_TRUE(it->form);
        // Created without a parent, the form belongs to this pointer. It must stay alive for the
        // second call, which returns null because an instance is already open, and it is destroyed
        // before the next command's turn.
        std::unique_ptr<QWidget> form(it->form(nullptr));
        ASSERT_NE(dynamic_cast<MasterListForm *>(form.get()), nullptr);
        EXPECT_EQ(form->windowTitle(), u(caption));
        EXPECT_EQ(it->form(nullptr), nullptr) << "the open instance is shown instead";
    }
}

// GoogleTest runs the bodies of TEST_P cases only for an instantiated suite, so without this line
// none of the cases above would run.
LUMORA_INSTANTIATE_ENGINES(ChartOfAccountsTest);

} // namespace
} // namespace lumora::masterdata
