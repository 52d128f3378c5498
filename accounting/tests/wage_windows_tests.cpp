/*
 * Drives the wage windows by calling their click handlers, while a ScriptedResponder holds the
 * message boxes that are expected and the answers to give. SetUp prepares known account codes and
 * exactly two wage items, so columns and totals can be compared literally. The main path fills
 * lines, calculates, audits, accrues and pays, then undoes these steps in reverse order. A
 * responder has to be told its messages before the click that raises them.
 */
#include "accounting/wage_windows.h"

#include "core/forms/form_commands.h"
#include "core/printing/print_format.h"
#include "forms/documents/voucher_viewer.h"
#include "platform/db/field.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace lumora::accounting {
namespace {

using lumora::testing::RowsMatch;
using lumora::testing::ScriptedResponder;
using ui::Answer;

class WageWindowsTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skipped or failed base SetUp leaves nothing to log in to or insert into, and returning
        // from the base method does not stop this one.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // Pairs of account name and code. The update finds the row by its name, so a name that
        // GG_KM does not hold changes nothing and raises no error.
        const std::pair<const char *, const char *> accounts[] = {
            {"管理费用", "5502"},       {"管理人员工资", "550201"}, {"营业费用", "5501"},
            {"销售人员工资", "550101"}, {"应付工资", "2151"},       {"主营业务税金及附加", "5402"},
            {"应交税金", "2171"},       {"应交税金-个人所得税", "217102"}, {"银行存款", "1002"},
        };
        for (const auto &[item, code] : accounts)
            main().execute(QStringLiteral("update GG_KM set KMBM=? where KMMC=?"),
                           {QString::fromLatin1(code), QString::fromUtf8(item)});
        // The shipped items are replaced by one add item (KCXM F) and one deduction (KCXM T),
        // which become the fields F1 and K1 that line() fills.
        main().execute(QStringLiteral("delete from GZ_XM"));
        insert(QStringLiteral("GZ_XM"), {{"XH", 1}, {"XM", "基本工资"}, {"KCXM", "F"}, {"SHOW", "T"}});
        insert(QStringLiteral("GZ_XM"), {{"XH", 2}, {"XM", "扣款"}, {"KCXM", "T"}, {"SHOW", "T"}});
        documents::SetVoucherViewer([this](QWidget *, const QString &number) { m_viewed << number; });
    }

    void TearDown() override
    {
        // The viewer installed in SetUp captures this fixture, so it has to be removed before the
        // fixture is destroyed.
        documents::SetVoucherViewer(nullptr);
        CoreTest::TearDown();
    }

    // Enters one employee the way the grid would, through the dataset. Totals and tax are left
    // empty for the calculation, and Post keeps the row in the dataset without saving the month.
    static void line(TFormGZ_Main &form, const char *code, const char *name, double pay, double deduction,
                     const char *type)
    {
        db::Dataset &d = form.SQL_MX;
        d.Append();
        d.FieldByName(QStringLiteral("BM")).SetValue(QString::fromUtf8(code));
        d.FieldByName(QStringLiteral("MC")).SetValue(QString::fromUtf8(name));
        d.FieldByName(QStringLiteral("F1")).SetAsFloat(pay);
        d.FieldByName(QStringLiteral("K1")).SetAsFloat(deduction);
        d.FieldByName(QStringLiteral("FYLX")).SetValue(QString::fromUtf8(type));
        d.Post();
    }

    QStringList m_viewed;
};

TEST_P(WageWindowsTest, AMonthIsCalculatedAuditedAccruedPaidAndUndoneFromTheWindow)
{
    TFormGZ_Main form;
    EXPECT_EQ(form.Year(), 2026);
    EXPECT_EQ(form.Month(), 12);
    // The columns follow the items: code, name, the add item, its total, the deduction, tax, totals, type.
    QStringList titles;
    for (int i = 0; i < form.DBGridEh1->columnCount(); ++i)
        titles << form.DBGridEh1->column(i).title();
    // The part before the bar is the group heading shared by neighbouring columns, the part after
    // it the column's own title.
    EXPECT_EQ(titles.join(','), "员工编码,员工姓名,应发项目|基本工资,应发项目|合计,扣除项目|扣款,扣除项目|个所税,"
                                "扣除项目|合计,实发工资,费用类型");
    EXPECT_TRUE(form.btOK->isEnabled());
    EXPECT_FALSE(form.btJT->isEnabled());

    line(form, "001", "张三", 6000, 500, "管理费用");
    line(form, "002", "李四", 4000, 0, "营业费用");
    form.CheckBox_SDS->setChecked(true);
    form.tbJSClick();
    {
        // Every step has its responder in a block of its own, so a message can't be answered from
        // the script of another step.
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("审核通过成功！"), Answer::Ok).withCaption(QStringLiteral("提示："));
        EXPECT_TRUE(form.btOKClick(true));
    }
    // The pay is 6000 + 4000, less the deduction of 500, which is 9500. Taking off the tax of 110
    // leaves 9390.
    EXPECT_TRUE(RowsMatch(main(), "select SH,ZJE,SDS from GZ_ZB", {}, "SH | ZJE | SDS\nT | 9390 | 110\n"));
    EXPECT_TRUE(form.btNotOK->isEnabled() && form.btJT->isEnabled() && !form.btOK->isEnabled());
    EXPECT_TRUE(form.DBGridEh1->isReadOnly());
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("生成计提工资凭证成功！"), Answer::Ok);
        EXPECT_TRUE(form.btJTClick());
    }
    // The class digit 3 after 2612210000 is the one for wages. This is the first number of that
    // prefix, and the payment below gets 00002.
    EXPECT_EQ(form.Edit_PZH_JT->text(), "2612210000300001");
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("还没有选择[支付帐户]呢！"), Answer::Ok)
            .withIcon(ui::Icon::Warning);
        // Refused before a voucher is made, so no number is used up and the later payment directly
        // follows the accrual.
        EXPECT_FALSE(form.btZFClick());
    }
    form.ComboBox_ZH->setCurrentIndex(form.ComboBox_ZH->findData(QStringLiteral("1002")));
    // findData gives -1 for a code that is not in the list, and entry 0 is the state without a
    // choice, so a real account has to be above 0.
    ASSERT_GT(form.ComboBox_ZH->currentIndex(), 0);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("生成支付工资凭证成功！"), Answer::Ok);
        EXPECT_TRUE(form.btZFClick());
    }
    // Paid: the payment account shows line 2's account and is locked.
    EXPECT_EQ(form.ComboBox_ZH->currentData().toString(), "1002");
    EXPECT_FALSE(form.ComboBox_ZH->isEnabled());
    EXPECT_TRUE(form.btDYJTClick());
    EXPECT_TRUE(form.btDYZFClick());
    // The viewer recorded both numbers in the order of the two clicks, accrual first.
    EXPECT_EQ(m_viewed, (QStringList{"2612210000300001", "2612210000300002"}));

    // Undone in reverse order, each after its question.
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("您确信要删除该支付工资凭证吗?"), Answer::Yes);
        responder.expectMessage(QStringLiteral("删除支付工资凭证成功！"), Answer::Ok);
        // Answering No makes btNotJTClick return false and keeps the accrual voucher, which the
        // next block then deletes.
        responder.expectMessage(QStringLiteral("您确信要删除该计提工资凭证吗?"), Answer::No);
        EXPECT_TRUE(form.btNotZFClick());
        EXPECT_FALSE(form.btNotJTClick());
    }
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("您确信要删除该计提工资凭证吗?"), Answer::Yes);
        responder.expectMessage(QStringLiteral("删除计提工资凭证成功！"), Answer::Ok);
        responder.expectMessage(QStringLiteral("取消审核成功！"), Answer::Ok);
        // Cancelling the audit comes last, when neither the payment nor the accrual voucher is
        // left.
        EXPECT_TRUE(form.btNotJTClick());
        EXPECT_TRUE(form.btOKClick(false));
    }
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from JZPZ_ZB")).toInt(), 0);
    EXPECT_TRUE(form.btOK->isEnabled());

    // Clearing the amounts is kept until saved; closing then asks, and No keeps the window.
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("您确信要清除本月工资数据吗?"), Answer::Yes);
        EXPECT_TRUE(form.miQC1Click());
        responder.expectMessage(QStringLiteral("数据没有保存，您确信要退出吗"), Answer::No)
            .withCaption(QStringLiteral("提示："));
        EXPECT_FALSE(form.FormCloseQuery());
    }
    // Clearing empties the amounts but keeps the employees and their expense types. The rows are
    // still there because closing was answered with No.
    EXPECT_TRUE(RowsMatch(form.SQL_MX, "BM | F1 | SFGZ | FYLX\n001 | | | 管理费用\n002 | | | 营业费用\n"));
}

TEST_P(WageWindowsTest, CopyPasteAndTheItemsDialogBindItemsAndLimits)
{
    TFormGZ_Main form;
    line(form, "001", "张三", 1000, 0, "管理费用");
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        EXPECT_TRUE(form.tbSaveClick());
    }
    form.miCopyClick();
    EXPECT_TRUE(form.miPaste->isEnabled());
    // Changing the month loads November, which has no rows. The copy taken from December has to
    // outlive this reload.
    form.SpinEdit_YF->setValue(11);
    EXPECT_EQ(form.SQL_MX.RecordCount(), 0);
    // The month is empty, so pasting asks nothing and no responder is needed.
    EXPECT_TRUE(form.miPasteClick());
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("本月数据已存在，您确信要粘贴吗?"), Answer::Yes);
        EXPECT_TRUE(form.miPasteClick());
    }
    // The second paste adds its row to the first instead of replacing it, so the single copied
    // employee is now there twice.
    EXPECT_EQ(form.SQL_MX.RecordCount(), 2);
    // Drops the pasted rows, so the rest of the test does not carry unsaved changes for November.
    form.SQL_MX.CancelUpdates();

    // A 31st add item is refused and nothing of the dialog is written.
    TFormGZ_XM items;
    // SetUp left one add item, and the loop adds 30 more, which makes 31 and is one over the limit
    // of 30.
    for (int i = 3; i <= 32; ++i) {
        items.SQL_ZB.Append();
        items.SQL_ZB.FieldByName(QStringLiteral("XH")).SetAsInteger(i);
        items.SQL_ZB.FieldByName(QStringLiteral("XM")).SetAsString(QStringLiteral("项目%1").arg(i));
        items.SQL_ZB.Post();
    }
    // The loop sets just XH and XM. KCXM and SHOW are defaults of a new row, and F is what makes
    // all of these count as add items.
    EXPECT_EQ(items.SQL_ZB.FieldByName(QStringLiteral("KCXM")).AsString(), "F");
    EXPECT_EQ(items.SQL_ZB.FieldByName(QStringLiteral("SHOW")).AsString(), "T");
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("[应发项目]不能超过30项！"), Answer::Ok);
        EXPECT_FALSE(items.tbSaveClick());
    }
    // Still the two items from SetUp: the refusal comes before any row is written.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GZ_XM")).toInt(), 2);
    // Without the last row there are exactly 30 add items, which is still allowed.
    items.SQL_ZB.Last();
    items.SQL_ZB.Delete();
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        EXPECT_TRUE(items.tbSaveClick());
    }
    // The open window knows the old items until its columns are rebuilt and its data is loaded
    // again. After that F30 exists and F31 does not.
    form.ShowDBGrid();
    ASSERT_TRUE(form.ShowGZ());

    // A new bracket takes the number after the shipped seven.
    TFormGZ_SL brackets;
    EXPECT_EQ(brackets.SQL_ZB.RecordCount(), 7);
    brackets.SQL_ZB.Append();
    EXPECT_EQ(brackets.SQL_ZB.FieldByName(QStringLiteral("JS")).AsInteger(), 8);
    // The new bracket was appended just to see its number, so it is dropped unsaved.
    brackets.SQL_ZB.Cancel();
    EXPECT_NE(form.SQL_MX.FindField(QStringLiteral("F30")), nullptr);
    EXPECT_EQ(form.SQL_MX.FindField(QStringLiteral("F31")), nullptr);
}

TEST_P(WageWindowsTest, TheSummaryWindowListsTheChosenTable)
{
    // March is planted directly in both tables, since the summary needs stored months and not the
    // steps that lead to them.
    insert(QStringLiteral("GZ_ZB"), {{"ND", "2026"}, {"YF", "3"}, {"SH", "T"}, {"JT", "F"}, {"ZF", "F"}, {"ZJE", 800}});
    insert(QStringLiteral("GZ_MX"), {{"ND", "2026"}, {"YF", "3"}, {"BM", "001"}, {"MC", "张三"}, {"SFGZ", 800}});
    TFormGZ_HZB w;
    w.tbHZClick();
    EXPECT_TRUE(RowsMatch(w.Rows(), "BM | MC | L3 | HJ\n001 | 张三 | 800 | 800\n | 合计 | 800 | 800\n"));
    // Code and name take columns 0 and 1, so January is column 2 and March column 4.
    EXPECT_EQ(w.Grid()->column(4).title(), "3月");
    w.RB_Month->setChecked(true);
    w.tbHZClick();
    EXPECT_TRUE(RowsMatch(w.Rows(), "YF | ZJE\n3 | 800\n合计 | 800\n"));
    // The list by month has columns of its own, so the grid must not keep those of the list by
    // employee.
    EXPECT_EQ(w.Grid()->columnCount(), 2);
}

// A new account set stores the shipped roll as its global format; printing previews it.
TEST_P(WageWindowsTest, TheShippedRollResolvesOnAFreshSetAndPrints)
{
    // dir() gives the folder that contains the share data folder, and the shipped formats lie
    // beside that one.
    const QString shipped = QFileInfo(lumora::testing::shareDataFolder())
                                .dir()
                                .filePath(QStringLiteral("PrintFormatBB/工资花名册/工资花名册.frf"));
    const QString folder = core::PrintFamilyFolder(core::PrintFamily::BB) + QStringLiteral("工资花名册");
    ASSERT_TRUE(QDir().mkpath(folder));
    // QFile::copy does not overwrite and returns false when the target exists, so this also
    // requires a fresh folder.
    ASSERT_TRUE(QFile::copy(shipped, folder + QStringLiteral("/工资花名册.frf")));
    EXPECT_GE(core::StoreShippedPrintFormats(main()), 1);
    TFormGZ_Main form;
    ASSERT_FALSE(form.PrintTemplate().isEmpty());
    line(form, "001", "张三", 1000, 0, "管理费用");
    ScriptedResponder responder;
    // The preview is expected first and the message that printing is done after it.
    responder.expectDialog(QStringLiteral("PrintPreview"), [](QDialog &) { return int(QDialog::Accepted); });
    responder.expectMessage(QStringLiteral("打印完成！"), Answer::Ok);
    form.tbPrintClick();
    // The line was printed without being saved, so it is discarded before the window goes away.
    form.SQL_MX.CancelUpdates();
}

LUMORA_INSTANTIATE_ENGINES(WageWindowsTest);

} // namespace
} // namespace lumora::accounting
