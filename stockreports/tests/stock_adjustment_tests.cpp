/*
 * Drives the stock adjustment dialog from the loaded row to the saved one. A case posts stock
 * through the poster, opens the dialog on a drug and batch, types into its edits and presses the
 * save button. What the dialog holds is read from its dataset SQL_ZB, and what was written is read
 * back from KC_KCDTB, so a write that comes too early or not at all shows up between the two.
 * Messages are answered by a ScriptedResponder, which has to know of a message before the click
 * that raises it.
 */
#include "stockreports/stock_adjustment.h"

#include "forms/documents/stock_posting.h"
#include "platform/db/connection.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace lumora::stockreports {
namespace {

using namespace lumora::core;
using documents::StockDirection;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

// Drug A has a shelf life of 365 days and N has none, which decides whether the dialog deals with
// an expiry date. The helpers work in warehouse 0101 of department 01, so a case names only drug
// and batch.
class AdjustmentTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base set-up returns only from that function, so the state
        // is asked for here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // Average costs kept to three places, as the dialog shows them.
        Settings().PriceDecimals = 3;
        insert(QStringLiteral("BM_YP"), {{"BM", "A"}, {"MC", "A"}, {"LB", "01"}, {"QY_FLAG", "T"}, {"YXQX", 365}});
        insert(QStringLiteral("BM_YP"), {{"BM", "N"}, {"MC", "N"}, {"LB", "01"}, {"QY_FLAG", "T"}, {"YXQX", 0}});
    }

    // One receipt line posted as an audit posts it.
    void receive(const char *drug, const char *batch, double quantity, double value, int shelfLife = 0,
                 const QDate &expiry = {})
    {
        db::Transaction tx(main());
        documents::StockPoster poster(main());
        documents::StockPosting p;
        p.key = {QStringLiteral("01"), QStringLiteral("0101"), QLatin1String(drug), QLatin1String(batch)};
        p.warehouseName = QStringLiteral("主仓库");
        p.direction = StockDirection::In;
        p.quantity = quantity;
        p.value = value;
        p.action = QStringLiteral("审核通过");
        p.created = {{QStringLiteral("YXQX"), shelfLife}};
        // A default QDate is invalid, so without an expiry argument YXQZ is left out of the
        // created columns.
        if (expiry.isValid())
            p.created.insert(QStringLiteral("YXQZ"), QDateTime(expiry, QTime(0, 0)));
        poster.post(p);
        tx.commit();
    }

    // Lends part of a batch: the available quantity goes down and JCSL goes up by the same amount,
    // while no stock quantity or value is passed.
    void lend(const char *drug, const char *batch, double quantity)
    {
        db::Transaction tx(main());
        documents::StockPoster poster(main());
        documents::AvailablePosting p;
        p.key = {QStringLiteral("01"), QStringLiteral("0101"), QLatin1String(drug), QLatin1String(batch)};
        p.available = -quantity;
        p.loanColumn = QStringLiteral("JCSL");
        p.loan = quantity;
        p.action = QStringLiteral("审核通过");
        poster.postAvailable(p);
        tx.commit();
    }

    static void type(QLineEdit *edit, const QString &text)
    {
        // setText clears the modified flag and does not emit editingFinished. The flag is
        // therefore set after the text, and the signal is sent by hand to stand for the user
        // leaving the edit.
        edit->setText(text);
        edit->setModified(true);
        emit edit->editingFinished();
    }

    std::unique_ptr<TFormKC_KCTZ> open(const char *drug, const char *batch)
    {
        // The code is passed as the drug's name too, which agrees with SetUp, where BM and MC are
        // equal. With a null parent the returned pointer is the only owner.
        return std::make_unique<TFormKC_KCTZ>(nullptr, QStringLiteral("01"), QStringLiteral("总店"),
                                              QStringLiteral("0101"), QStringLiteral("主仓库"), QLatin1String(drug),
                                              QLatin1String(drug), QLatin1String(batch));
    }

    ::testing::AssertionResult stored(const char *drug, const QString &expected)
    {
        // The expected text names the columns it checks, so a case may list fewer than the query
        // returns. Ordering by SCPH keeps several batches in a fixed order.
        return RowsMatch(main(),
                         QStringLiteral("select SCPH,KCSL,YDSL,JCSL,JRSL,KYSL,KCJE,CBJJ,YXQZ,HWBH from KC_KCDTB "
                                        "where YPBM=? order by SCPH"),
                         {QLatin1String(drug)}, expected);
    }
};

TEST_P(AdjustmentTest, QuantityRecomputesValueAndAvailableAndAValueAloneKeepsTheCost)
{
    receive("A", "B1", 10, 25, 365, QDate(2027, 6, 30));
    lend("A", "B1", 2);
    ScriptedResponder responder;
    auto form = open("A", "B1");
    EXPECT_EQ(form->windowTitle(), QStringLiteral("库存调整[部门:总店][仓库:主仓库][品名:A]"));
    EXPECT_EQ(form->lbMessage->text(), kAdjustmentFormula);
    EXPECT_DOUBLE_EQ(form->SQL_ZB().FieldByName(QStringLiteral("CBJJ")).AsFloat(), 2.5);

    // The cost of 25 / 10 = 2.5 is held and the value follows it: 8 * 2.5 = 20. Available is the
    // stock less YDSL and JCSL plus JRSL, so the 2 lent leave 6, and a JRSL of 3 then lifts it to
    // 9.
    type(form->DBEdit_KCSL, QStringLiteral("8"));
    EXPECT_DOUBLE_EQ(form->SQL_ZB().FieldByName(QStringLiteral("KCJE")).AsFloat(), 20);
    EXPECT_DOUBLE_EQ(form->SQL_ZB().FieldByName(QStringLiteral("KYSL")).AsFloat(), 6) << "8 - 0 - 2 + 0";
    type(form->DBEdit_JRSL, QStringLiteral("3"));
    EXPECT_DOUBLE_EQ(form->SQL_ZB().FieldByName(QStringLiteral("KYSL")).AsFloat(), 9);
    type(form->DBEdit_HWBH, QStringLiteral("A-01"));
    // Typed text the field refuses is not stored.
    responder.expectMessage(QStringLiteral("abc"), ui::Answer::Ok, ::lumora::testing::MatchMode::Contains);
    type(form->DBEdit_YDSL, QStringLiteral("abc"));
    EXPECT_DOUBLE_EQ(form->SQL_ZB().FieldByName(QStringLiteral("YDSL")).AsFloat(), 0);

    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
    form->BitBtn1->click();
    EXPECT_TRUE(stored("A", QStringLiteral(R"(
        SCPH | KCSL | YDSL | JCSL | JRSL | KYSL | KCJE | CBJJ | YXQZ       | HWBH
        B1   | 8    | 0    | 2    | 3    | 9    | 20   | 2.5  | 2027-06-30 | A-01
    )")));

    // The value alone: the cost stays. A second save compares with what the first one wrote.
    type(form->DBEdit_KCJE, QStringLiteral("30"));
    // 30 / 8 would be 3.75, so 2.5 shows that a typed value does not derive the cost again.
    EXPECT_DOUBLE_EQ(form->SQL_ZB().FieldByName(QStringLiteral("CBJJ")).AsFloat(), 2.5);
    form->DateTimePicker_RQ->setDate(QDate(2027, 9, 1));
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form->BitBtn1->click();
    EXPECT_TRUE(stored("A", QStringLiteral(R"(
        SCPH | KCSL | KYSL | KCJE | CBJJ | YXQZ
        B1   | 8    | 9    | 30   | 2.5  | 2027-09-01
    )")));
}

TEST_P(AdjustmentTest, DuplicateRowsAreReportedAndADeletedOneIsGoneOnSave)
{
    receive("A", "B1", 5, 10, 365, QDate(2027, 1, 31));
    receive("A", "B2", 3, 6, 365, QDate(2027, 2, 28));
    ScriptedResponder responder;
    // No batch: every batch of the drug in the warehouse.
    auto form = open("A", "");
    EXPECT_EQ(form->lbMessage->text(), QStringLiteral("共2条记录,有异常,请点击“-”按钮删除多余记录!"));
    EXPECT_EQ(form->DateTimePicker_RQ->date(), QDate(2027, 1, 31));
    form->nbNext->click();
    EXPECT_EQ(form->DateTimePicker_RQ->date(), QDate(2027, 2, 28)) << "the picker follows the current row";
    // The delete acts on the current row, which is B2 after the step forward. One row is left, so
    // the message returns to the formula.
    form->nbDelete->click();
    EXPECT_EQ(form->lbMessage->text(), kAdjustmentFormula);
    EXPECT_EQ(form->SQL_ZB().RecordCount(), 1);
    EXPECT_TRUE(stored("A", QStringLiteral("SCPH\nB1\nB2"))) << "nothing written before the save";

    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form->BitBtn1->click();
    EXPECT_TRUE(stored("A", QStringLiteral(R"(
        SCPH | KCSL | YXQZ
        B1   | 5    | 2027-01-31
    )")));
}

TEST_P(AdjustmentTest, WithoutShelfLifeTheDateIsHiddenAndNeverWritten)
{
    receive("N", "", 4, 8);
    ScriptedResponder responder;
    auto form = open("N", "");
    EXPECT_TRUE(form->DateTimePicker_RQ->isHidden());
    EXPECT_TRUE(form->Label_YXQZ->isHidden());
    // 4 for 8 is a cost of 2, so 5 comes to 10. The hidden picker still holds a date, and the
    // empty YXQZ after the save shows that it is not copied into the row.
    type(form->DBEdit_KCSL, QStringLiteral("5"));
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form->BitBtn1->click();
    EXPECT_TRUE(stored("N", QStringLiteral(R"(
        SCPH | KCSL | KCJE | YXQZ
             | 5    | 10   |
    )")));
}

TEST_P(AdjustmentTest, APostingBetweenLoadAndSaveRefusesTheSaveAndWritesNothing)
{
    receive("A", "B1", 5, 10, 365, QDate(2027, 1, 31));
    receive("A", "B2", 3, 6, 365, QDate(2027, 2, 28));
    ScriptedResponder responder;
    auto form = open("A", "");
    // Leaves two changes pending, an edited B1 and a deleted B2, so that the refusal has to hold
    // back both.
    type(form->DBEdit_KCSL, QStringLiteral("1"));
    form->nbLast->click();
    form->nbDelete->click();
    // Another till receives into the first batch meanwhile.
    receive("A", "B1", 2, 4);
    responder.expectMessage(QStringLiteral("保存失败！原因：") + kStockChangedReason, ui::Answer::Ok)
        .withCaption(QStringLiteral("提示："));
    form->BitBtn1->click();
    // B1 holds 5 + 2 = 7 for 10 + 4 = 14, the posting's result and not the typed 1. The posting
    // never touched B2, yet its delete is not written either: one changed row stops the whole
    // save.
    EXPECT_TRUE(stored("A", QStringLiteral(R"(
        SCPH | KCSL | KCJE
        B1   | 7    | 14
        B2   | 3    | 6
    )")));
}

TEST_P(AdjustmentTest, ThePopupsEntryRefusesUnderHiddenCostAndOpensTheDialogOtherwise)
{
    receive("A", "B1", 5, 10, 365, QDate(2027, 1, 31));
    ScriptedResponder responder;
    Settings().CostHidden = true;
    // No dialog is scripted at this point; the entry has to answer false without opening one.
    EXPECT_FALSE(OpenStockAdjustment(nullptr, QStringLiteral("01"), QStringLiteral("总店"), QStringLiteral("0101"),
                                     QStringLiteral("主仓库"), QStringLiteral("A"), QStringLiteral("A"),
                                     QStringLiteral("B1")));
    Settings().CostHidden = false;
    QString shown;
    // The handler runs inside the call below, while the dialog and its edits still exist, so the
    // text is copied out there. It answers Rejected and the call still returns true: the result
    // tells that the dialog was opened, not that anything was saved.
    responder.expectDialog(QStringLiteral("FormKC_KCTZ"), [&](QDialog &d) {
        shown = d.findChild<QLineEdit *>(QStringLiteral("DBEdit_KCSL"))->text();
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(OpenStockAdjustment(nullptr, QStringLiteral("01"), QStringLiteral("总店"), QStringLiteral("0101"),
                                    QStringLiteral("主仓库"), QStringLiteral("A"), QStringLiteral("A"),
                                    QStringLiteral("B1")));
    // Compared as a number, so the edit's display format does not matter.
    EXPECT_EQ(shown.toDouble(), 5);
}

LUMORA_INSTANTIATE_ENGINES(AdjustmentTest);

} // namespace
} // namespace lumora::stockreports
