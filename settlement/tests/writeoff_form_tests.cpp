/*
 * Drives the write-off window through its handlers and buttons and checks the result in three
 * places: what the grids and boxes show, the HXD_ZB and HXD_MX rows, and the settled and open
 * amounts of the source documents. SetUp seeds one partner's documents and balances, and start()
 * brings a form to the point where both grids are listed. Prompts are announced to a
 * ScriptedResponder before the click that raises them, so the order of expectMessage calls is the
 * order in which the form has to ask. Changes made by plain SQL between clicks stand for another
 * user's work.
 */
#include "settlement/writeoff_form.h"

#include "core/forms/form_commands.h"
#include "core/session/session.h"
#include "forms/documents/kinds.h"
#include "forms/documents/fields.h"
#include "settlement/tests/settlement_fixture.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "testing/account_set.h"
#include "testing/responder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

using namespace lumora;
using namespace lumora::settlement;
using namespace lumora::settlement::testing;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

// Customer C01 with an advance received O1 of 300 and receivables X1 (200) and X2 (150).
class WriteOffFormTest : public SettlementTest
{
protected:
    void SetUp() override
    {
        SettlementTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's SetUp, so it has to be
        // looked for here; otherwise the seeding would run on a fixture that was never finished.
        if (IsSkipped() || HasFatalFailure())
            return;
        // applyPartnerRow falls back on this department when the partner's record names none, and
        // the listing is filtered by the header's department while the department box is checked.
        core::Session().OperatorDept = kDepartment;
        source("XDD", "O1", day(3, 1), 300, 300);
        source("XSD", "X1", day(3, 2), 200, 200);
        source("XSD", "X2", day(3, 3), 150, 150);
        // The balances agree with the seeded documents: 300 is O1, 350 is X1 and X2 together (200
        // + 150), and 50 is 350 - 300. Approval moves these stored figures, so the tests compare
        // them before and after.
        main().execute(QStringLiteral("update BM_WLDW set YUSYE=300,YINSYE=350,WLYE=50 where BM=?"), {kPartner});
    }

    // A new write-off of kind 0 for C01, both grids listed.
    void start(TFormJS_HXD &form, const QStringList &grid2 = {QStringLiteral("X1"), QStringLiteral("X2")})
    {
        // Set before the new number is drawn, because openDocument copies the box's index into the
        // new header's LX, and LX decides what the grids list.
        form.ComboBox1->setCurrentIndex(0);
        form.tbADDClick();
        // A fatal assertion in a helper leaves the helper but not the test that called it; the
        // test then runs on and reports its own failures as well.
        ASSERT_TRUE(form.HeaderOpen());
        form.SQL_ZBDWBMSetText(kPartner);
        EXPECT_EQ(column(form.SQL_MX1, "DJID"), QStringList{QStringLiteral("O1")});
        // A test that seeds more receivables passes its own list, since whatever matches the
        // partner and department turns up here too.
        EXPECT_EQ(column(form.SQL_MX2, "DJID"), grid2);
        // The partner's balances, those at zero left empty.
        EXPECT_EQ(form.Edit_YUSYE->text(), QStringLiteral("300.00"));
        EXPECT_EQ(form.Edit_YINSYE->text(), QStringLiteral("350.00"));
        EXPECT_EQ(form.Edit_YUFYE->text(), QString());
    }
    static void typeLine(db::Dataset &lines, int row, const QString &amount)
    {
        // Rows count from 1, in the order the grid was listed.
        lines.SetRecNo(row);
        type(lines, "XJS", amount);
    }
    QString sources()
    {
        // One string for the state of all three documents, as id:settled/open. O1 untouched reads
        // "O1:0/300"; X2 with 100 of its 150 settled reads "X2:100/50".
        QStringList out;
        for (const char *id : {"O1", "X1", "X2"}) {
            // The first letter of the id picks the table, O for XDD and anything else for XSD, so
            // a new seeded document has to keep to that naming to be read here.
            const QString table = QLatin1Char(id[0]) == QLatin1Char('O') ? QStringLiteral("XDD") : QStringLiteral("XSD");
            out << QStringLiteral("%1:%2/%3").arg(QLatin1String(id)).arg(value(QStringLiteral("select EJS from %1_ZB where ID=?").arg(table), {QLatin1String(id)}))
                       .arg(open(table, QLatin1String(id)));
        }
        return out.join(QLatin1Char(' '));
    }
};

TEST_P(WriteOffFormTest, APartnerNobodyHasEmptiesTheHeaderWhenTypedAndOnlyRelistsFromThePicker)
{
    // Declared before the form, so it is destroyed after it and is still there for anything the
    // form raises on its way out.
    ScriptedResponder responder;
    TFormJS_HXD form;
    start(form);
    // The picker's code that matches nobody lists the grids again and says nothing.
    form.SQL_ZBDWBMSetText(QStringLiteral("NOBODY"), false);
    // The picker's path returns before applyPartnerRow, so the header keeps the partner it had and
    // the relisting finds O1 again.
    EXPECT_EQ(documents::FieldText(form.SQL_ZB, "DWBM"), kPartner);
    EXPECT_EQ(form.SQL_MX1.RecordCount(), 1);

    responder.expectMessage(QStringLiteral("无符合条件的往来单位！"), ui::Answer::Ok);
    form.SQL_ZBDWBMSetText(QStringLiteral("NOBODY"), true);
    // The typed path goes on to applyPartnerRow without a row, which writes an empty code and
    // name. The grids are then listed for that empty partner, hence no lines, and the balance
    // boxes have no partner to show.
    EXPECT_EQ(documents::FieldText(form.SQL_ZB, "DWBM"), QString());
    EXPECT_EQ(documents::FieldText(form.SQL_ZB, "DWMC"), QString());
    EXPECT_EQ(form.SQL_MX1.RecordCount(), 0);
    EXPECT_EQ(form.SQL_MX2.RecordCount(), 0);
    EXPECT_EQ(form.Edit_YUSYE->text(), QString());

    // Longer than any code: nobody, rather than the driver refusing so long a pattern.
    for (const QChar c : {QChar(u'6'), QChar(u'%'), QChar(u'康')}) {
        // The partner is put back first; otherwise the header would still be empty from the round
        // before and the check below would prove nothing.
        form.SQL_ZBDWBMSetText(kPartner, false);
        responder.expectMessage(QStringLiteral("无符合条件的往来单位！"), ui::Answer::Ok);
        form.SQL_ZBDWBMSetText(QString(100000, c), true);
        EXPECT_EQ(documents::FieldText(form.SQL_ZB, "DWBM"), QString());
    }
}

TEST_P(WriteOffFormTest, TotalsThatDifferByACentAreRefusedEitherWayAndNothingIsStored)
{
    const struct
    {
        const char *grid1, *grid2;
    } cases[] = {{"300", "299.99"}, {"299.99", "300"}};
    // Both directions are tried because the difference is signed: 300 - 299.99 gives 0.01 and
    // 299.99 - 300 gives -0.01, and either must stop the approval.
    for (const auto &c : cases) {
        ScriptedResponder responder;
        TFormJS_HXD form;
        start(form);
        // Grid 1's only line takes what grid 2 gets; grid 2's two lines take nothing back.
        typeLine(form.SQL_MX2, 1, QString::fromLatin1(c.grid2));
        // Grid 1 holds the single line O1, so the amount typed for X1 is copied to it. The next
        // step types over that copy to bring about the difference of a cent.
        EXPECT_DOUBLE_EQ(form.Total(1), QString::fromLatin1(c.grid2).toDouble());
        typeLine(form.SQL_MX1, 1, QString::fromLatin1(c.grid1));
        EXPECT_DOUBLE_EQ(form.Total(2), QString::fromLatin1(c.grid2).toDouble());
        responder.expectMessage(QStringLiteral("[本次核销金额]不平！"), ui::Answer::Ok);
        form.btOKClick();
        EXPECT_FALSE(form.Audited());
        // The totals are compared before the save, so the new header, which so far lives in the
        // form's dataset, never reaches the table. The 299.99 or 300 on X1, more than its 200, is
        // not looked at either.
        EXPECT_EQ(value(QStringLiteral("select count(*) from HXD_ZB")), 0);
        EXPECT_EQ(sources(), QStringLiteral("O1:0/300 X1:0/200 X2:0/150"));
    }
}

TEST_P(WriteOffFormTest, AKindZeroWriteOffBalancedByTheButtonsSettlesBothGridsAndItsCancelGivesItBack)
{
    ScriptedResponder responder;
    TFormJS_HXD form;
    start(form);
    // With no amount entered, the first total checked is zero, and the approval ends there with
    // the form still open for editing.
    responder.expectMessage(QStringLiteral("还没有填写[本次核销金额]呢！"), ui::Answer::Ok);
    form.btOKClick();

    // Grid 1 takes everything against an empty grid 2, which then takes what grid 1 holds.
    form.tbAuto1Click();
    // Grid 1 is allocated against a total of 0 and takes O1's full 300. Grid 2 then receives 300
    // in line order: 200 fills X1, and the remaining 100 goes to X2, which keeps 50 open.
    EXPECT_EQ(column(form.SQL_MX1, "XJS"), QStringList{QStringLiteral("300")});
    EXPECT_EQ(column(form.SQL_MX2, "XJS"), (QStringList{QStringLiteral("200"), QStringLiteral("100")}));
    EXPECT_DOUBLE_EQ(form.Total(2), 300);

    // The message starts with the name of the action, so only its ending is matched.
    responder.expectMessage(QStringLiteral("成功！"), ui::Answer::Ok, MatchMode::Contains);
    form.btOKClick();
    ASSERT_TRUE(form.Audited());
    // Read after the approval, since the save may have moved on to another number.
    const QString id = form.Edit_ID->text();
    EXPECT_EQ(sources(), QStringLiteral("O1:300/0 X1:200/0 X2:100/50"));
    // The 300 leaves both balances of the partner: 300 - 300 = 0 for the advances and 350 - 300 =
    // 50 for the receivables. ZJE holds that 300 once, not the sum of the two grids.
    EXPECT_DOUBLE_EQ(partnerFigure("YUSYE"), 0);
    EXPECT_DOUBLE_EQ(partnerFigure("YINSYE"), 50);
    EXPECT_DOUBLE_EQ(value(QStringLiteral("select ZJE from HXD_ZB where ID=?"), {id}), 300);
    EXPECT_EQ(db::convert::toText(main().scalar(QStringLiteral("select ZY from HXD_ZB where ID=?"), {id})),
              QStringLiteral("核销[预收冲应收：客户一]"));
    EXPECT_FALSE(form.btOK->isEnabled());
    EXPECT_FALSE(form.ComboBox1->isEnabled());

    // A voucher refuses the cancel; without it everything goes back, the lines stay shown.
    main().execute(QStringLiteral("update HXD_ZB set PZH='记-1' where ID=?"), {id});
    // The voucher number was written past the form, and btNotOKClick reads it from the form's own
    // header, so the header is opened again before each try.
    form.SQL_ZB.Close();
    form.SQL_ZB.Open();
    responder.expectMessage(kVoucherSetMessage, ui::Answer::Ok);
    form.btNotOKClick();
    EXPECT_TRUE(form.Audited());
    main().execute(QStringLiteral("update HXD_ZB set PZH=NULL where ID=?"), {id});
    form.SQL_ZB.Close();
    form.SQL_ZB.Open();
    responder.expectMessage(QStringLiteral("成功！"), ui::Answer::Ok, MatchMode::Contains);
    form.btNotOKClick();
    EXPECT_FALSE(form.Audited());
    EXPECT_EQ(sources(), QStringLiteral("O1:0/300 X1:0/200 X2:0/150"));
    EXPECT_DOUBLE_EQ(partnerFigure("YUSYE"), 300);
    EXPECT_DOUBLE_EQ(partnerFigure("YINSYE"), 350);
    // The cancel reloads the header and leaves the grids alone. Both lines had an amount, so the
    // save before the approval dropped neither of them.
    EXPECT_EQ(form.SQL_MX2.RecordCount(), 2);

    // The shipped template prints grid 1's line before grid 2's.
    const QString file = QFileInfo(lumora::testing::shareDataFolder()).dir().filePath(QStringLiteral("PrintFormatDJ/核销单/核销单.frf"));
    // The layout reads the lines from HXD_MX by number, and the cancelled write-off still has them
    // stored there.
    const report::LaidOutReport laidOut = form.LayOutPrint(report::ReportTemplate::fromFile(file));
    ASSERT_EQ(laidOut.pages.size(), 1u);
    EXPECT_TRUE(laidOut.pages[0].find(QStringLiteral("Title"))->text.endsWith(QStringLiteral("核销单")));
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("DJID"))->text, QStringLiteral("O1"));
}

TEST_P(WriteOffFormTest, TypingIntoAGridFillsTheOtherGridsOnlyLine)
{
    ScriptedResponder responder;
    TFormJS_HXD form;
    start(form);
    typeLine(form.SQL_MX2, 2, QStringLiteral("50"));
    EXPECT_EQ(column(form.SQL_MX1, "XJS"), QStringList{QStringLiteral("50")});
    EXPECT_DOUBLE_EQ(form.Total(1), 50);
    EXPECT_DOUBLE_EQ(form.Total(2), 50);
    // Saved and reloaded, both grids come back with their lines and totals.
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.tbSaveClick();
    const QString id = form.Edit_ID->text();
    // Called by hand because setText does not emit the signal for typed text. The call closes the
    // document and marks the number as changed; without that mark Edit_IDExit would return at once
    // and nothing would be reloaded.
    form.Edit_IDChange();
    form.Edit_ID->setText(id);
    form.Edit_IDChange();
    form.Edit_IDExit();
    ASSERT_TRUE(form.HeaderOpen());
    // X1 comes back although it has no amount: a plain save keeps unallocated lines, and they are
    // dropped by the save that precedes an approval.
    EXPECT_EQ(form.SQL_MX2.RecordCount(), 2);
    EXPECT_DOUBLE_EQ(form.Total(1), 50);
    EXPECT_DOUBLE_EQ(form.Total(2), 50);

    // Deleted after the question: header and both grids' lines go, the number box empties.
    responder.expectMessage(QStringLiteral("您确信要删除该单吗?"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("删除成功！"), ui::Answer::Ok);
    form.tbDeleteClick();
    EXPECT_FALSE(form.HeaderOpen());
    EXPECT_TRUE(form.Edit_ID->text().isEmpty());
    EXPECT_EQ(value(QStringLiteral("select count(*) from HXD_ZB")), 0);
    EXPECT_EQ(value(QStringLiteral("select count(*) from HXD_MX")), 0);
}

// The delete is the engine's: a write-off stored without a state (as an older program left it)
// is unaudited and goes, lines and all; one approved since the window opened it stays.
TEST_P(WriteOffFormTest, TheDeleteTakesAWriteOffWithoutAStateAndKeepsOneApprovedMeanwhile)
{
    for (const char *id : {"HX1", "HX2"}) {
        // SH is left out on purpose, which gives the row without a state. ZDR matters when the row
        // is opened: openDocument asks for a special right if it differs from the operator's name.
        insert(QStringLiteral("HXD_ZB"), {{"ID", id}, {"RQ", day(3, 6)}, {"DWBM", kPartner}, {"BMBM", kDepartment},
                                          {"LX", "0"}, {"ZDR", QStringLiteral("管理员")}});
        insert(QStringLiteral("HXD_MX"), {{"ID", id}, {"POS", 1}, {"XH", 1}, {"DJLX", "XDD"}, {"DJID", "O1"},
                                          {"XJS", 0}, {"WJS", 300}});
    }
    main().execute(QStringLiteral("update HXD_ZB set SH='F' where ID='HX2'"));
    ScriptedResponder responder;
    TFormJS_HXD form;
    form.OpenNumber(QStringLiteral("HX1"));
    ASSERT_TRUE(form.HeaderOpen());
    responder.expectMessage(QStringLiteral("您确信要删除该单吗?"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("删除成功！"), ui::Answer::Ok);
    form.tbDeleteClick();
    EXPECT_FALSE(form.HeaderOpen());
    EXPECT_EQ(value(QStringLiteral("select count(*) from HXD_ZB where ID='HX1'")), 0);
    EXPECT_EQ(value(QStringLiteral("select count(*) from HXD_MX where ID='HX1'")), 0);

    form.OpenNumber(QStringLiteral("HX2"));
    ASSERT_TRUE(form.HeaderOpen());
    // The form opened HX2 while SH was 'F' and still shows it as unapproved, so the question is
    // asked. The refusal comes from the delete itself, which reads the stored document afresh.
    main().execute(QStringLiteral("update HXD_ZB set SH='T' where ID='HX2'"));
    responder.expectMessage(QStringLiteral("您确信要删除该单吗?"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("该单已审核通过，不能删除！"), ui::Answer::Ok, MatchMode::Contains);
    form.tbDeleteClick();
    EXPECT_EQ(value(QStringLiteral("select count(*) from HXD_ZB where ID='HX2'")), 1);
    EXPECT_EQ(value(QStringLiteral("select count(*) from HXD_MX where ID='HX2'")), 1);
}

TEST_P(WriteOffFormTest, ClearingTheDepartmentBoxListsEveryDepartmentsItems)
{
    source("XSD", "X3", day(3, 4), 80, 80, QStringLiteral("D02"));
    ScriptedResponder responder;
    TFormJS_HXD form;
    // Set explicitly because the constructor takes the box's state from the settings file, where
    // an earlier close may have left it off. With it on, start() sees X1 and X2 but not X3 of
    // department D02.
    form.CheckBox_FBM->setChecked(true);
    start(form);
    form.CheckBox_FBM->setChecked(false);
    // Changing the box does not relist anything by itself; rebuildGrid reads it at the next
    // listing, here the one for grid 2.
    form.tbRefresh2Click();
    EXPECT_EQ(column(form.SQL_MX2, "DJID"), (QStringList{QStringLiteral("X1"), QStringLiteral("X2"), QStringLiteral("X3")}));
}

TEST_P(WriteOffFormTest, ChangingTheKindListsItsFamiliesAndAReceivableAgainstANegativeOneMovesNoBalance)
{
    source("XSD", "N1", day(3, 5), -100, -100);
    ScriptedResponder responder;
    TFormJS_HXD form;
    // Kind 0 lists a negative receivable too.
    start(form, {QStringLiteral("X1"), QStringLiteral("X2"), QStringLiteral("N1")});
    // A change made in code does not emit activated, so the handler that stores the kind and
    // relists both grids is called by hand.
    form.ComboBox1->setCurrentIndex(3);
    form.ComboBox1Change();
    EXPECT_EQ(column(form.SQL_MX1, "DJID"), (QStringList{QStringLiteral("X1"), QStringLiteral("X2"), QStringLiteral("N1")}));
    EXPECT_EQ(column(form.SQL_MX2, "DJID"), QStringList{QStringLiteral("N1")}) << "only items below 0";
    // Grid 2 has one line, so this 100 is copied to N1 as well; the next step replaces it by -100.
    // Kind 3 needs opposite totals, and 100 + (-100) = 0 passes.
    typeLine(form.SQL_MX1, 1, QStringLiteral("100"));
    typeLine(form.SQL_MX2, 1, QStringLiteral("-100"));
    responder.expectMessage(QStringLiteral("成功！"), ui::Answer::Ok, MatchMode::Contains);
    form.btOKClick();
    ASSERT_TRUE(form.Audited());
    // X1 goes from 200 to 100 and N1 from -100 to 0. Both are receivables, so the two movements
    // cancel out and the partner's balance stays at 350.
    EXPECT_DOUBLE_EQ(open(QStringLiteral("XSD"), QStringLiteral("X1")), 100);
    EXPECT_DOUBLE_EQ(open(QStringLiteral("XSD"), QStringLiteral("N1")), 0);
    EXPECT_DOUBLE_EQ(partnerFigure("YINSYE"), 350);
    EXPECT_DOUBLE_EQ(partnerFigure("YUSYE"), 300);
}

TEST_P(WriteOffFormTest, TheDocumentOpenerShowsAStoredWriteOffAndCancelsItsApproval)
{
    ScriptedResponder responder;
    QString id;
    {
        // The block ends this form before the opener is used, so the opener has to load everything
        // from the stored number.
        TFormJS_HXD form;
        start(form);
        form.tbAuto1Click();
        responder.expectMessage(QStringLiteral("成功！"), ui::Answer::Ok, MatchMode::Contains);
        form.btOKClick();
        ASSERT_TRUE(form.Audited());
        id = form.Edit_ID->text();
    }
    RegisterWriteOffWindow();
    const documents::DocumentWindowOpener *open = documents::FindDocumentWindow(QStringLiteral("HXD"));
    ASSERT_TRUE(open);
    // Mode 2 opens the number and then runs the cancel within the same call, so its message has to
    // be announced first.
    responder.expectMessage(QStringLiteral("取消审核成功！"), ui::Answer::Ok, MatchMode::Contains);
    (*open)(nullptr, id, 2);
    TFormJS_HXD *shown = core::FormInstance<TFormJS_HXD>();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->Edit_ID->text(), id);
    EXPECT_FALSE(shown->Audited());
    EXPECT_EQ(sources(), QStringLiteral("O1:0/300 X1:0/200 X2:0/150"));
    // The opener made this window and no scope here ends it. Left alive, it could be the instance
    // that the next engine's run finds.
    delete shown;
}

} // namespace

// Parameterised tests run only once they are instantiated; this runs the whole suite for the
// engines the macro supplies.
LUMORA_INSTANTIATE_ENGINES(WriteOffFormTest);
