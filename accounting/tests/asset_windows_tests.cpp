/*
 * Drives the fixed-asset windows as an operator would, by setting fields and calling their click
 * handlers, and then checks the tables with SQL. Message boxes are scripted through
 * ScriptedResponder, which is told the text and the answer before the step that raises them. The
 * voucher viewer is replaced by a hook that records each number in shown and, while auditInViewer
 * is true, audits the voucher. Most tests begin with addAsset, whose card has fixed figures and an
 * entry date of 10 March 2026; the expected amounts and months follow from those values.
 */
#include "accounting/asset_windows.h"

#include "core/dm.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/field.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace lumora::accounting {
namespace {

using namespace assets;
using lumora::testing::ScriptedResponder;
using ui::Answer;

// Holds the replaced viewer's state, shown and auditInViewer, which tests read or switch between
// steps.
class AssetWindowsTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // The base SetUp may have skipped or failed without ending this one, and everything below
        // needs a working connection.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("FA_Type"), {{"BM", "01"}, {"MC", "运输设备"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("FA_Type"), {{"BM", "02"}, {"MC", "办公设备"}, {"QY_FLAG", "T"}});
        for (const auto &[id, name] : {std::pair{"1601", "固定资产"}, {"1602", "累计折旧"}})
            insert(QStringLiteral("BM_KM"), {{"ID", id}, {"BM", id}, {"MC", name}, {"QC", name}, {"FL", QString(id).left(1)},
                                             {"CC", 0}, {"QY_FLAG", "T"}});
        // The hook runs in the middle of a window's voucher step, so its update is in place when
        // the window goes on. That is how a test decides whether the voucher comes back audited.
        SetAssetVoucherViewerForTests([this](QWidget *, const QString &number) {
            shown << number;
            if (auditInViewer)
                main().execute(QStringLiteral("update JZPZ_ZB set SH='T' where ID=?"), {number});
        });
    }

    void TearDown() override
    {
        // The hook captures this fixture. It has to go before the fixture does, or a later voucher
        // step would call into a destroyed object.
        SetAssetVoucherViewerForTests(nullptr);
        CoreTest::TearDown();
    }

    int count(const QString &sql, const QVariantList &params = {}) { return main().scalar(sql, params).toInt(); }
    QString text(const QString &sql, const QVariantList &params = {})
    {
        // Null and empty text both come back as an empty string, so a test that must tell them
        // apart has to ask in SQL.
        const QVariant v = main().scalar(sql, params);
        return v.isNull() ? QString() : db::convert::toText(v);
    }

    // The card of an addition filled as an operator would, the code left.
    static void fill(TFormFA_Change &card, const QString &code)
    {
        card.Edit_Code->setText(code);
        // Setting the text in code does not move the focus, so leaving the field is called by
        // hand. This is the step that looks the code up and may refuse it.
        card.Edit_CodeExit();
        card.SetFieldText(QStringLiteral("TypeCode"), QStringLiteral("01"));
        card.SetFieldText(QStringLiteral("FaSubCode"), QStringLiteral("1601"));
        card.SetFieldText(QStringLiteral("FaSubName"), QStringLiteral("固定资产"));
        card.SetFieldText(QStringLiteral("AccDepSubCode"), QStringLiteral("1602"));
        card.SetFieldText(QStringLiteral("AccDepSubName"), QStringLiteral("累计折旧"));
        card.SetFieldText(QStringLiteral("DepExpSubCode"), QStringLiteral("5003"));
        card.SetFieldText(QStringLiteral("DepExpSubName"), QStringLiteral("营业费用"));
        qobject_cast<QDateEdit *>(card.findChild<QDateEdit *>(QStringLiteral("Edit_InDate")))->setDate(QDate(2026, 3, 10));
        // SetFieldText alone is not followed by a recalculation here, so FigureChanged is called
        // after each figure, as if the operator had left the field. The dependent figures are
        // final only after the last one, LifeSpan.
        for (const auto &[column, value] : {std::pair{"OrgValue", "12000"}, {"NetValue", "600"}, {"LifeSpan", "60"}}) {
            card.SetFieldText(QLatin1String(column), QLatin1String(value));
            card.FigureChanged(QLatin1String(column));
        }
    }

    void addAsset(const QString &code)
    {
        // This responder lives only as long as the call, and tests create their own after addAsset
        // has returned, so the two scripts do not overlap.
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        auto card = TFormFA_Change::CreateForAction(nullptr, kAddition);
        fill(*card, code);
        card->SetFieldText(QStringLiteral("UseDept"), QStringLiteral("总部"));
        // A fatal assertion in a helper ends only the helper. The test is marked as failed, but
        // its remaining steps still run.
        ASSERT_TRUE(card->btSaveClick());
    }

    QStringList shown;
    bool auditInViewer = true;
};

TEST_P(AssetWindowsTest, TheCardAddsChecksInOrderAndRefusesAnExistingCode)
{
    ScriptedResponder responder;
    auto card = TFormFA_Change::CreateForAction(nullptr, kAddition);
    EXPECT_EQ(card->windowTitle(), QStringLiteral("固定资产增加"));
    fill(*card, QStringLiteral("A1"));
    // From 12000 original value, 600 net value and 60 months: (12000 - 600) / 60 = 190.00 a month,
    // 100 / 60 = 1.67 percent a month, and 600 / 12000 = 5.00 percent net.
    EXPECT_EQ(card->FieldText(QStringLiteral("PerValue")), QStringLiteral("190.00"));
    EXPECT_EQ(card->FieldText(QStringLiteral("PerRate")), QStringLiteral("1.67"));
    EXPECT_EQ(card->FieldText(QStringLiteral("NetRate")), QStringLiteral("5.00"));
    EXPECT_EQ(card->FieldText(QStringLiteral("InState")), kInRegister);

    // No department: the depreciation page, nothing stored.
    responder.expectMessage(QStringLiteral("还没有填写[使用部门]呢！"), Answer::Ok).withCaption(QStringLiteral("提示："));
    // fill leaves UseDept empty on purpose, so this save gets as far as the department check. The
    // refusal also turns to the page holding the missing field, and the empty table shows that
    // nothing was written before the check.
    EXPECT_FALSE(card->btSaveClick());
    EXPECT_EQ(card->PageControl1->currentIndex(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Info")), 0);

    card->SetFieldText(QStringLiteral("UseDept"), QStringLiteral("总部"));
    card->Attachments().Append();
    card->Attachments().FieldByName(QStringLiteral("Name")).SetAsString(QStringLiteral("充电器"));
    card->Attachments().Post();
    // The second row is appended only to see its number, one past the first, and is then
    // cancelled. That is why a single attachment is stored after the save.
    card->Attachments().Append();
    EXPECT_EQ(card->Attachments().FieldByName(QStringLiteral("SN")).AsInteger(), 2);
    card->Attachments().Cancel();
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(card->btSaveClick());
    // The test set only TypeCode, so the stored name has to come from the FA_Type row with code
    // 01.
    EXPECT_EQ(text(QStringLiteral("select TypeName from FA_Info where Code='A1'")), QStringLiteral("运输设备"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Attachment where FaCode='A1'")), 1);
    // A second save of the same card rewrites it.
    card->SetFieldText(QStringLiteral("Name"), QStringLiteral("叉车"));
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(card->btSaveClick());
    EXPECT_EQ(text(QStringLiteral("select Name from FA_Info where Code='A1'")), QStringLiteral("叉车"));

    auto again = TFormFA_Change::CreateForAction(nullptr, kAddition);
    responder.expectMessage(QStringLiteral("该[固定资产编号]已存在！"), Answer::Ok);
    again->Edit_Code->setText(QStringLiteral("A1"));
    again->Edit_CodeExit();
    // A refused code is cleared from the field and the card stays unloaded, so nothing of the
    // existing asset can be saved from an addition.
    EXPECT_EQ(again->Edit_Code->text(), QString());
    EXPECT_FALSE(again->Loaded());
}

TEST_P(AssetWindowsTest, AReductionTakesOnlyItsOwnFieldsAndItsDeleteRestoresTheRegister)
{
    addAsset(QStringLiteral("A1"));
    ScriptedResponder responder;
    auto cut = TFormFA_Change::CreateForAction(nullptr, kReduction);
    responder.expectMessage(QStringLiteral("该[固定资产编号]不存在！"), Answer::Ok);
    cut->Edit_Code->setText(QStringLiteral("ZZ"));
    cut->Edit_CodeExit();
    EXPECT_FALSE(cut->Loaded());

    // Passing the code to CreateForAction loads the asset at once, without the code field being
    // left. The reduction then opens only its own fields: the name is locked and the reduction
    // mode can be chosen.
    cut = TFormFA_Change::CreateForAction(nullptr, kReduction, QStringLiteral("A1"));
    ASSERT_TRUE(cut->Loaded());
    EXPECT_FALSE(cut->findChild<QLineEdit *>(QStringLiteral("Edit_Name"))->isEnabled());
    EXPECT_TRUE(cut->findChild<QComboBox *>(QStringLiteral("Edit_CutMode"))->isEnabled());
    EXPECT_FALSE(cut->CurrentFigures->isHidden());
    responder.expectMessage(QStringLiteral("还没有填写[减少方式]呢！"), Answer::Ok);
    EXPECT_FALSE(cut->btSaveClick());
    cut->SetFieldText(QStringLiteral("CutMode"), QStringLiteral("报废"));
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(cut->btSaveClick());
    // The save does two things: it records the reduction in FA_Change and changes the asset's
    // state in FA_Info. The delete further down has to undo both.
    EXPECT_EQ(text(QStringLiteral("select InState from FA_Info where Code='A1'")), kRetired);

    auto retired = TFormFA_Change::CreateForAction(nullptr, kReduction);
    responder.expectMessage(QStringLiteral("该[固定资产编号]已退役！"), Answer::Ok);
    retired->Edit_Code->setText(QStringLiteral("A1"));
    retired->Edit_CodeExit();
    EXPECT_EQ(retired->Edit_Code->text(), QString());

    auto edit = TFormFA_Change::CreateForAction(nullptr, kEditing, QStringLiteral("A1"));
    // Editing was asked for, yet the window comes up in reduction mode, because the asset has
    // already been retired.
    EXPECT_TRUE(edit->ReductionMode());

    responder.expectMessage(QStringLiteral("您确信要删除该固定资产的减少记录吗?"), Answer::Yes);
    responder.expectMessage(QStringLiteral("删除成功！"), Answer::Ok);
    // Deletes through the window that saved the reduction. The asset returns to the register, and
    // the one FA_Change row left is that of its addition.
    cut->btDeleteClick();
    EXPECT_EQ(text(QStringLiteral("select InState from FA_Info where Code='A1'")), kInRegister);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Change where FaCode='A1'")), 1);
}

// Saved first and then turned into its voucher from the same window, as an accountant does.
TEST_P(AssetWindowsTest, ASavedReductionMakesItsVoucherFromTheSameWindow)
{
    addAsset(QStringLiteral("A1"));
    ScriptedResponder responder;
    auto cut = TFormFA_Change::CreateForAction(nullptr, kReduction, QStringLiteral("A1"));
    cut->SetFieldText(QStringLiteral("CutMode"), QStringLiteral("报废"));
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    ASSERT_TRUE(cut->btSaveClick());
    // No second window is opened, so the card must know its saved change record without reloading.
    // The asset leaves the books as a credit of 12000 on 1601, and the number goes to the
    // reduction's row, found by its 减少 prefix.
    cut->btVoucherClick();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID=? and KMBM='1601' and DFJE=12000"), {shown.first()}), 1);
    EXPECT_EQ(text(QStringLiteral("select VoucherNumber from FA_Change where FaCode='A1' and ChangeType like '减少%'")),
              shown.first());
}

TEST_P(AssetWindowsTest, TheCardsVoucherIsShownAndADeleteAfterItIsRefused)
{
    addAsset(QStringLiteral("A1"));
    ScriptedResponder responder;
    auto card = TFormFA_Change::CreateForAction(nullptr, kEditing, QStringLiteral("A1"));
    // The voucher stays unaudited in the viewer, and its debit line is still there afterwards,
    // unlike in the depreciation window, where an unaudited voucher is dropped. The delete is then
    // refused because a voucher exists, audited or not.
    auditInViewer = false;
    card->btVoucherClick();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_MX where ID=? and KMBM='1601' and JFJE=12000"), {shown.first()}), 1);
    responder.expectMessage(QStringLiteral("该固定资产已生成记账凭证，不能删除！"), Answer::Ok);
    card->btDeleteClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Info")), 1);
}

TEST_P(AssetWindowsTest, TheDepreciationWindowOpensOnTheSessionsMonthWithItsRows)
{
    addAsset(QStringLiteral("A1"));
    const QDate today = core::Session().CurrentRQ;
    // The asset was entered on 10 March 2026 and first depreciates in April, so the session's
    // month must not be earlier than that or there would be no row to find.
    ASSERT_GT(today, QDate(2026, 4, 1));
    // The rows are generated before the window is constructed. The window is given no period and
    // no load call, so the count below shows that it opens on the session's month by itself.
    GenerateDepreciation(main(), PeriodText(today.year(), today.month()), today, true);
    TFormFA_Depreciation window;
    EXPECT_EQ(window.Rows().RecordCount(), 1);
}

TEST_P(AssetWindowsTest, TheDepreciationWindowRunsAMonthThroughItsVoucher)
{
    addAsset(QStringLiteral("A1"));
    addAsset(QStringLiteral("B1"));
    ScriptedResponder responder;
    TFormFA_Depreciation window;
    window.Edit_Year->setValue(2026);
    window.Edit_Month->setValue(4);
    // Both assets get a row for April, the month after their entry. A second run for the same
    // period is refused, not merged.
    window.tbGenerateClick();
    EXPECT_EQ(window.Rows().RecordCount(), 2);
    responder.expectMessage(QStringLiteral("本期折旧已经生成，不能再生成！"), Answer::Ok).withCaption(QStringLiteral("提示："));
    window.tbGenerateClick();

    // A filter narrows what is shown, not what the audit covers.
    window.FilterEdit()->setText(QStringLiteral("A1"));
    EXPECT_EQ(window.Rows().RecordCount(), 1);
    responder.expectMessage(QStringLiteral("您确信要审核通过本期的固定资产折旧记录吗?"), Answer::Yes);
    // The filter still shows one row, but both are audited, and each asset's accumulated
    // depreciation rises by one month's 190.
    window.tbAduitClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Depreciation where Audit='T'")), 2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Info where AccDepValue=190")), 2);
    responder.expectMessage(QStringLiteral("本期固定资产折旧记录已审核，不能重复审核！"), Answer::Ok);
    window.tbAduitClick();
    responder.expectMessage(QStringLiteral("本期固定资产折旧记录已审核，不能删除！"), Answer::Ok);
    window.tbDeleteClick();

    // Left unaudited in the viewer: no voucher, no number.
    auditInViewer = false;
    // The viewer is shown once and comes back without an audit, so neither the voucher header nor
    // a number on the rows remains. This leaves the period open for the next attempt.
    window.btCreateClick();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Depreciation where VoucherNumber is not null")), 0);

    auditInViewer = true;
    window.btCreateClick();
    ASSERT_EQ(shown.size(), 2);
    // One voucher covers the whole period: both rows carry its number, although the filter is
    // still set to A1.
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Depreciation where VoucherNumber=?"), {shown.last()}), 2);
    EXPECT_EQ(text(QStringLiteral("select SH from JZPZ_ZB where ID=?"), {shown.last()}), QStringLiteral("T"));
    responder.expectMessage(QStringLiteral("本期固定资产折旧记录已生成凭证，不能重复生成凭证！"), Answer::Ok);
    window.btCreateClick();
    // The number's ellipsis opens that voucher.
    window.ShowRowVoucher();
    // The refused attempt just before showed no voucher, so the third entry comes from the row
    // itself and repeats the second number.
    EXPECT_EQ(shown.size(), 3);
    EXPECT_EQ(shown.last(), shown.at(1));
    responder.expectMessage(QStringLiteral("本期固定资产折旧记录已经生成凭证，不能取消审核！"), Answer::Ok);
    window.tbNotAuditClick();

    // A year of 0 counts as not entered: the load is refused with a message and returns false.
    window.Edit_Year->setValue(0);
    responder.expectMessage(QStringLiteral("请输入年度！"), Answer::Ok);
    EXPECT_FALSE(window.LoadPeriod());
}

TEST_P(AssetWindowsTest, TheWorkloadDialogMakesAMissingPeriodAndSavesTypedWork)
{
    addAsset(QStringLiteral("W1"));
    // The rate of 0.6 is set directly and differs from (12000 - 600) / 16000 = 0.7125, so the
    // result below shows that the stored rate is used and not worked out again.
    main().execute(QStringLiteral("update FA_Info set DepMode=?,LifeSpan=16000,PerValue=0.6 where Code='W1'"), {kWorkload});
    ScriptedResponder responder;
    TFormFA_InputWork dialog;
    dialog.Edit_Year->setValue(2026);
    // Entered on 10 March: neither February nor March depreciates it, as in the monthly run.
    for (const int month : {2, 3}) {
        dialog.Edit_Month->setValue(month);
        dialog.LoadPeriod();
        EXPECT_EQ(dialog.Rows().RecordCount(), 0) << month;
    }
    // Periods are text of year and two-digit month, so a plain text comparison finds everything
    // before April. Opening February and March must not leave rows behind.
    EXPECT_EQ(count(QStringLiteral("select count(*) from FA_Depreciation where Period<'202604'")), 0);
    dialog.Edit_Month->setValue(4);
    // Nobody has run April's depreciation, so loading the period makes the missing row itself.
    dialog.LoadPeriod();
    ASSERT_EQ(dialog.Rows().RecordCount(), 1);
    dialog.Rows().Edit();
    dialog.Rows().FieldByName(QStringLiteral("CurWork")).SetAsFloat(5000);
    // The edit has to be posted to the dataset before the save is called. The depreciation then
    // follows from the work done: 5000 x 0.6 = 3000.00.
    dialog.Rows().Post();
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(dialog.tbSaveClick());
    EXPECT_DOUBLE_EQ(db::convert::toFloat(main().scalar(QStringLiteral("select CurDepValue from FA_Depreciation where Period='202604'"))),
                     3000.00);
}

TEST_P(AssetWindowsTest, TheRegisterAndTheChangeListFollowTheirBoxes)
{
    addAsset(QStringLiteral("A1"));
    addAsset(QStringLiteral("A2"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        auto cut = TFormFA_Change::CreateForAction(nullptr, kReduction, QStringLiteral("A2"));
        cut->SetFieldText(QStringLiteral("CutMode"), QStringLiteral("出售"));
        ASSERT_TRUE(cut->btSaveClick());
    }
    // Prepares three kinds of number: empty text on A1's addition, a real one on A2's addition,
    // and none given to A2's reduction.
    main().execute(QStringLiteral("update FA_Change set VoucherNumber='' where FaCode='A1'"));
    main().execute(QStringLiteral("update FA_Change set VoucherNumber='X' where FaCode='A2' and ChangeType like '增加%'"));

    TFormFA_List list;
    EXPECT_EQ(list.ComboBox_Type->currentText(), QStringLiteral("全部"));
    // Takes the common base ListWindow, so the same helper reads both lists. It moves the window's
    // cursor through the rows and leaves it at the end.
    auto codes = [](forms::ListWindow &w, const char *field) {
        QStringList found;
        for (w.Rows().First(); !w.Rows().Eof(); w.Rows().Next())
            found << w.Rows().FieldByName(QLatin1String(field)).AsString();
        return found;
    };
    const struct
    {
        bool in, out;
        QStringList expected;
    } states[] = {{true, false, {"A1"}}, {false, true, {"A2"}}, {true, true, {"A1", "A2"}}, {false, false, {"A1", "A2"}}};
    // A1 is in the register and A2 was sold. With neither box ticked the list shows both, the same
    // as with both ticked.
    for (const auto &s : states) {
        list.CheckBox_In->setChecked(s.in);
        list.CheckBox_Out->setChecked(s.out);
        list.tbHZClick();
        EXPECT_EQ(codes(list, "Code"), s.expected) << s.in << s.out;
    }
    // The item is found by its category code, kept as item data. Both assets are of category 01,
    // so 02 gives an empty list.
    list.ComboBox_Type->setCurrentIndex(list.ComboBox_Type->findData(QStringLiteral("02")));
    list.tbHZClick();
    EXPECT_EQ(list.Rows().RecordCount(), 0);

    // "全部" departments are those the operator may see.
    insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", "门店"}, {"CC", 0}, {"QY_FLAG", "T"}});
    main().execute(QStringLiteral("update FA_Info set UseDept='门店' where Code='A2'"));
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("张三"), QStringLiteral("zhang"));
    // The rights are a list of quoted department codes, while the asset stores the department's
    // name. Only A2, moved to 门店 with code 02, is within them; A1 stays in 总部.
    core::Session().DeptRights = QStringLiteral("'02'");
    list.ComboBox_Type->setCurrentIndex(0);
    list.tbHZClick();
    EXPECT_EQ(codes(list, "Code"), QStringList{"A2"});
    loginAsAdmin();

    TFormFA_Changes changes;
    changes.tbHZClick();
    // Every change has its own row, so A2 appears twice: once for its addition and once for its
    // reduction.
    EXPECT_EQ(codes(changes, "FaCode"), (QStringList{"A1", "A2", "A2"}));
    // An empty number counts as none.
    changes.CheckBox_Unbooked->setChecked(true);
    changes.tbHZClick();
    EXPECT_EQ(codes(changes, "ChangeType"), (QStringList{"增加:购入", "减少:出售"}));
    changes.FilterEdit()->setText(QStringLiteral("减少"));
    // The text filter acts on the rows already loaded: no new query is run, and of the two
    // unbooked changes only the reduction is left.
    EXPECT_EQ(changes.Rows().RecordCount(), 1);
}

TEST_P(AssetWindowsTest, TheCategoryDialogNumbersNewRows)
{
    ScriptedResponder responder;
    TFormFA_Type types;
    // SetUp stored categories 01 and 02, so the new row gets 03. The test never sets QY_FLAG, yet
    // the row is stored as enabled.
    ASSERT_TRUE(types.AppendRow());
    EXPECT_EQ(types.List().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("03"));
    types.List().FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("房屋"));
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(types.tbSaveClick());
    EXPECT_EQ(text(QStringLiteral("select QY_FLAG from FA_Type where BM='03'")), QStringLiteral("T"));
}

// Without this the TEST_P bodies above would not be run.
LUMORA_INSTANTIATE_ENGINES(AssetWindowsTest);

} // namespace
} // namespace lumora::accounting
