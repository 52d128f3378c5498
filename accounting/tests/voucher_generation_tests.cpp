/*
 * Drives the voucher generation dialog against the test database and checks what it leaves in its
 * widgets and in JZPZ_ZB. Settings are changed before the dialog is built, because it takes them
 * up on construction, while source documents can be added afterwards. Messages come up while a run
 * or undo handler is executing, so a ScriptedResponder gets its expected answers before the
 * handler is called. The cases cover a run with its undo, the limits of the current period and the
 * Enter key.
 */
#include "accounting/tests/generation_fixture.h"
#include "accounting/voucher_generation.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QApplication>

namespace lumora::accounting {
namespace {

using lumora::testing::ScriptedResponder;

class GenerationDialogTest : public testing::GenerationTest
{
protected:
    // The kind grid's rows as "name=ticked".
    static QStringList rows(const TFormZW_MakeJzpz &d)
    {
        // Column 0 carries the tick and column 1 the name. Both cells must exist in a row, since
        // item() gives null for an unset cell.
        QStringList out;
        for (int row = 0; row < d.DBGridEh1->rowCount(); ++row)
            out << d.DBGridEh1->item(row, 1)->text() + QLatin1Char('=')
                       + (d.DBGridEh1->item(row, 0)->checkState() == Qt::Checked ? QLatin1Char('T') : QLatin1Char('F'));
        return out;
    }
    // Clears the ticks through BitBtn2Click, then ticks the row with this name, so a second call
    // drops the first one's choice. An unknown name leaves nothing ticked and reports no error.
    static void tickOnly(TFormZW_MakeJzpz &d, const QString &name)
    {
        d.BitBtn2Click();
        for (int row = 0; row < d.DBGridEh1->rowCount(); ++row)
            if (d.DBGridEh1->item(row, 1)->text() == name)
                d.DBGridEh1->item(row, 0)->setCheckState(Qt::Checked);
    }
};

TEST_P(GenerationDialogTest, TheKindsComeFromTheListAndTheRunAndUndoReportWhatTheyDid)
{
    main().execute(QStringLiteral("update GG_PZ set IsMake='F' where ShortName='ASS'"));
    TFormZW_MakeJzpz d;
    const QStringList shown = rows(d);
    ASSERT_EQ(shown.size(), 21);
    EXPECT_EQ(shown.first(), QStringLiteral("组装单=F"));
    EXPECT_TRUE(shown.contains(QStringLiteral("采购入库单=T")));
    EXPECT_EQ(d.dtMake->date(), QDate(2026, 12, 21));
    EXPECT_EQ(d.edLast->text(), QStringLiteral("1899-12-30"));
    EXPECT_EQ(d.lbStatus->text(), QString());

    // Nothing ticked: only the last make date is read again.
    header(QStringLiteral("RKD"), QStringLiteral("R1"), {{"ZJE", 10}, {"ZSE", 0}, {"YJS", 10}, {"XJS", 0}, {"TJE", 0}});
    // R1 balances at 10 against 10, whereas R2 has 9 against 10, which is the 1.00 difference the
    // message names further down.
    header(QStringLiteral("RKD"), QStringLiteral("R2"), {{"ZJE", 10}, {"ZSE", 0}, {"YJS", 9}, {"XJS", 0}, {"TJE", 0}});
    d.BitBtn2Click();
    d.btJGClick();
    EXPECT_EQ(d.lbStatus->text(), QStringLiteral("完成！！"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 0);

    tickOnly(d, QStringLiteral("采购入库单"));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("以下单据未编制记帐凭证：\n采购入库单[R2]：借贷不平(差额1.00)"),
                                ui::Answer::Ok)
            .withCaption(QStringLiteral("提示："));
        d.btJGClick();
    }
    EXPECT_EQ(d.lbStatus->text(), QStringLiteral("完成！！"));
    EXPECT_EQ(d.edLast->text(), QStringLiteral("2026-12-21"));
    EXPECT_EQ(voucherOf(QStringLiteral("RKD"), QStringLiteral("R1")), QStringLiteral("2612210000900001"));

    // The undo frees R1 again and, with no voucher left, the last make date falls back to the zero
    // date.
    d.btFJGClick();
    EXPECT_EQ(d.lbStatus->text(), QStringLiteral("完成！！"));
    EXPECT_EQ(voucherOf(QStringLiteral("RKD"), QStringLiteral("R1")), QString());
    EXPECT_EQ(d.edLast->text(), QStringLiteral("1899-12-30"));

    // A kind that fails says so and the others go on.
    header(QStringLiteral("BSD"), QStringLiteral("S1"), {{"ZJE", 5}});
    // Both kinds ticked below need this account, so removing its mapping makes both fail. R1 is
    // waiting again after the undo.
    unmap(QStringLiteral("库存商品"));
    TFormZW_MakeJzpz again;
    again.BitBtn2Click();
    tickOnly(again, QStringLiteral("采购入库单"));
    // The second kind is ticked by hand, as another tickOnly would clear the first.
    for (int row = 0; row < again.DBGridEh1->rowCount(); ++row)
        if (again.DBGridEh1->item(row, 1)->text() == QStringLiteral("报损单"))
            again.DBGridEh1->item(row, 0)->setCheckState(Qt::Checked);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("根据[报损单]编制记帐凭证失败！原因：业务科目[库存商品]没有对照会计科目！"),
                                ui::Answer::Ok);
        responder.expectMessage(QStringLiteral("根据[采购入库单]编制记帐凭证失败！原因：业务科目[库存商品]没有对照会计科目！"),
                                ui::Answer::Ok);
        again.btJGClick();
    }
}

TEST_P(GenerationDialogTest, AStartedSetKeepsTheMakeDateInItsCurrentPeriod)
{
    // Must come before the dialog is built: with the set started and 2026-11 current, the date box
    // opens on that period's last day instead of 2026-12-21.
    main().execute(QStringLiteral("update GG_XTBL set QYBJ='T',QYND=2026,DQYF=11"));
    TFormZW_MakeJzpz d;
    EXPECT_EQ(d.dtMake->date(), QDate(2026, 11, 30));
    header(QStringLiteral("BSD"), QStringLiteral("S1"), {{"ZJE", 5}});
    d.dtMake->setDate(QDate(2026, 12, 21));
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("当前会计期间是2026年11月。\n\n[编制日期]应该介于2026-11-01至2026-11-30之间。"),
                                ui::Answer::Ok)
            .withCaption(QStringLiteral("提示："));
        d.btJGClick();
    }
    // A refused run leaves even the status empty, unlike the run with nothing ticked, which still
    // reports completion.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 0);
    EXPECT_EQ(d.lbStatus->text(), QString());
    // With no voucher made yet, the undo's zero date lies outside the period too.
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("当前会计期间是2026年11月。\n\n[上次编制日期]应该介于2026-11-01至2026-11-30之间。"),
                                ui::Answer::Ok);
        d.btFJGClick();
    }
}

TEST_P(GenerationDialogTest, EnterInTheMakeDateMovesOnAndRunsNothing)
{
    // R1 balances and its kind starts out ticked, so a run set off by Enter would show up in
    // JZPZ_ZB.
    header(QStringLiteral("RKD"), QStringLiteral("R1"), {{"ZJE", 10}, {"ZSE", 0}, {"YJS", 10}, {"XJS", 0}, {"TJE", 0}});
    TFormZW_MakeJzpz d;
    d.show();
    d.activateWindow();
    d.dtMake->setFocus();
    QApplication::processEvents();
    // Focus may sit on a child of the date box, so either counts, and the key goes to whichever
    // widget holds it.
    ASSERT_TRUE(d.dtMake->hasFocus() || d.dtMake->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_FALSE(d.dtMake->hasFocus() || d.dtMake->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(d.lbStatus->text(), QString());
    EXPECT_EQ(count(QStringLiteral("select count(*) from JZPZ_ZB")), 0);
}

LUMORA_INSTANTIATE_ENGINES(GenerationDialogTest);

} // namespace
} // namespace lumora::accounting
