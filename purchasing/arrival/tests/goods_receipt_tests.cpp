/*
 * Drives the goods receipt form from a new header through line entry, saving, audit, cancelling
 * and deletion, and checks the outcome both in the form and in the tables. SQL_ZB holds the header
 * and SQL_MX the lines; SetText on a line's column acts like typing and runs the entry handlers,
 * while setLine writes past them so that the checks made on saving can be tested alone. Lines also
 * arrive from a picked purchase order or from a distributor's bill served by the loopback peer.
 * Messages and dialogs have to be scripted before the call that raises them, whereas Engine().save
 * returns its refusal as text.
 */
#include "purchasing/arrival/goods_receipt.h"
#include "purchasing/arrival/tests/arrival_fixture.h"

#include "core/forms/hotkeys.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

using namespace lumora;
using namespace lumora::purchasing;
using namespace lumora::documents;
using lumora::testing::ScriptedResponder;

namespace {

// Shown when a drug is typed under the strict flow before an order has been taken over, for the
// first receipt and again after a new number.
const QString kReceiptFlow =
    QStringLiteral("根据GSP要求，必须先采购才能收货！\r正确的操作方法是：点击[参考]，选择相应的[采购订货单]。");

// The two orders cover both sides of the takeover: D1 has WDSL 20 left of 30, and D2 has 0 left of
// 5, which leads to the zero-quantity check on saving.
class GoodsReceiptTest : public purchasing::testing::ArrivalTest
{
protected:
    void SetUp() override
    {
        ArrivalTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // An order of 30 Y1 of which 10 arrived, and one whose line arrived whole.
        audited("DHD", "D1", 20);
        insert(QStringLiteral("DHD_MX"), {{"ID", "D1"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y1"}, {"YPMC", "阿莫西林胶囊"},
                                          {"SL", 30}, {"YDSL", 10}, {"WDSL", 20}, {"YJ", 1.5}, {"YJ_HS", 1.5},
                                          {"ZK", 100}, {"DJ", 1.5}, {"DJ_HS", 1.5}, {"RT", 0}, {"CB", "M"},
                                          {"PFJ", 2}, {"LSJ", 3}, {"HYJ", 2.5}});
        audited("DHD", "D2", 20);
        insert(QStringLiteral("DHD_MX"), {{"ID", "D2"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y3"}, {"SL", 5}, {"YDSL", 5},
                                          {"WDSL", 0}, {"DJ", 1}, {"RT", 0}, {"CB", "M"}});
    }
};

TEST_P(GoodsReceiptTest, ANewReceiptTakesItsDefaultsAndTemperaturesGoIntoEveryLine)
{
    // The new header takes its JBRBM from the LLR of the default supplier G01, hence the 0009
    // expected below.
    main().execute(QStringLiteral("update BM_WLDW set LLR='0009' where BM='G01'"));
    ScriptedResponder responder;
    TFormCG_SHD form;
    EXPECT_FALSE(form.Edit_Codebar->isVisibleTo(&form)) << "the receipt has no barcode box";
    responder.expectDialog(QStringLiteral("FormGSP_YPJSBGD_Add"), [](QDialog &) { return int(QDialog::Rejected); });
    form.btJSBGDClick();
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    for (const auto &[column, value] : {std::pair{"SHTX_JL", "相符"}, {"YSGJ_JL", "合格"}, {"DHYP_JL", "合格"},
                                        {"DWBM", "G01"}, {"BMBM", "01"}, {"JBRBM", "0009"}, {"SH", "F"}})
        EXPECT_EQ(form.SQL_ZB.FieldByName(QLatin1String(column)).AsString(), QString::fromUtf8(value)) << column;

    // A typed supplier that matches nothing changes nothing.
    responder.expectMessage(QStringLiteral("无符合条件的供货商！"), ui::Answer::Ok);
    // The refused text must leave JBRBM alone as well as DWBM, since the supplier decides both.
    form.SQL_ZBDWBMSetText(QStringLiteral("NOBODY"));
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("G01"));
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("JBRBM")).AsString(), QStringLiteral("0009"));

    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y1"));
    form.SQL_MX.Append();
    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y3"));
    ASSERT_EQ(form.SQL_MX.RecordCount(), 2);
    form.Edit_WD2->setText(QStringLiteral("3.456"));
    // setText on the box moves no focus, so the exit handler that writes the temperature into the
    // lines is called by hand.
    form.Edit_WD2Exit();
    form.Edit_WD1->setText(QStringLiteral("-2"));
    form.Edit_WD1Exit();
    for (int row = 1; row <= 2; ++row) {
        // Both rows are visited because the handler has to write all lines and not just the
        // current one. The typed 3.456 arrives rounded to two decimals as 3.46, and a negative
        // value is accepted.
        form.SQL_MX.SetRecNo(row);
        EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "DHWD"), 3.46);
        EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "QYWD"), -2);
    }
    responder.expectMessage(QStringLiteral("[到货温度]不是合法的小数！"), ui::Answer::Ok);
    form.Edit_WD2->setText(QStringLiteral("abc"));
    form.Edit_WD2Exit();
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "DHWD"), 3.46) << "nothing changed";

    // Another number forgets the temperatures typed.
    form.Edit_ID->setText(form.Edit_ID->text() + QStringLiteral("9"));
    // The appended 9 makes the number differ from the one the form had open, which is what clears
    // the two temperature boxes.
    form.Edit_IDExit();
    EXPECT_TRUE(form.Edit_WD1->text().isEmpty());
    EXPECT_TRUE(form.Edit_WD2->text().isEmpty());
}

// Follows the lock on typed lines through its whole course: refused on a new receipt, opened once
// an order's lines are in, and closed again by the next new receipt.
TEST_P(GoodsReceiptTest, UnderStrictGspLinesComeFromAnOrderFirstAndTheOrderIsCited)
{
    core::Settings().StrictGspFlow = true;
    insert(QStringLiteral("GSP_FirstEnterprise"), {{"DWBM", "G01"}, {"SHR", "管理员"}});
    ScriptedResponder responder;
    TFormCG_SHD form;
    form.tbADDClick();
    responder.expectMessage(kReceiptFlow, ui::Answer::Ok).withCaption(QStringLiteral("提示："));
    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y1"));
    // The refusal leaves the cell empty, so no half-entered line remains to get in the way of the
    // takeover.
    EXPECT_TRUE(line(form.SQL_MX, "YPBM").isEmpty());

    QStringList captions;
    for (QAction *action : form.PopupMenu1->actions())
        captions << action->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("采购订货单(&D)"), QStringLiteral("时空软件上游企业出库单(&S)"),
                                     QStringLiteral("电子监管网上游企业出库单(&U)")}));
    pick(responder, QStringLiteral("D1"));
    form.PopupMenu1_DHDClick();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 1);
    // The receipt takes WDSL and not the ordered SL: 30 ordered less 10 arrived gives 20, and at a
    // price of 1.5 the amount JE is 30. The header total ZSL follows the lines.
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "SL"), 20) << "what is still to come";
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "JE"), 30);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "LSJ"), 3);
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZSL")).AsFloat(), 20);

    // Lines may now be typed too.
    form.SQL_MX.Append();
    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y3"));
    EXPECT_EQ(line(form.SQL_MX, "YPBM"), QStringLiteral("Y3"));
    form.SQL_ZB.FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0000"));
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    ASSERT_TRUE(form.Save(SaveMode::Button));
    // Saving the receipt marks the order it was filled from as cited.
    EXPECT_EQ(text(QStringLiteral("select YY from DHD_ZB where ID='D1'")), QStringLiteral("T"));

    // A new number locks the entry again.
    form.tbADDClick();
    responder.expectMessage(kReceiptFlow, ui::Answer::Ok);
    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y3"));
    EXPECT_TRUE(line(form.SQL_MX, "YPBM").isEmpty());
}

// The CB of the order line decides. D2 has nothing left to deliver, so the takeover gives SL 0;
// with M the save refuses that quantity, with N it goes through.
TEST_P(GoodsReceiptTest, AFullyDeliveredOrderLineSavesOnlyWhenItsDrugIsNotCosted)
{
    for (const char *cb : {"M", "N"}) {
        SCOPED_TRACE(cb);
        main().execute(QStringLiteral("update DHD_MX set CB=? where ID='D2'"), {QLatin1String(cb)});
        // Clears the citation mark so that both passes start from the same order, whatever the
        // previous one saved.
        main().execute(QStringLiteral("update DHD_ZB set YY=null where ID='D2'"));
        ScriptedResponder responder;
        TFormCG_SHD form;
        form.tbADDClick();
        pick(responder, QStringLiteral("D2"));
        form.PopupMenu1_DHDClick();
        ASSERT_EQ(line(form.SQL_MX, "YPBM"), QStringLiteral("Y3"));
        EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "SL"), 0);
        // A silent save through the engine hands its refusal back in the Outcome, so no message is
        // scripted for it.
        const Outcome saved = form.Engine().save(SaveMode::Silent);
        if (QLatin1String(cb) == QLatin1String("N"))
            EXPECT_TRUE(saved.done()) << saved.text.toStdString();
        else
            EXPECT_EQ(saved.text, QStringLiteral("当前行的[数量]还没有填写呢！"));
    }
}

TEST_P(GoodsReceiptTest, TheAuditOnlyMarksAndAnAuditedReceiptCannotBeDeleted)
{
    ScriptedResponder responder;
    TFormCG_SHD form;
    form.tbADDClick();
    const QString id = form.Edit_ID->text();
    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y1"));
    // No save comes before this call: the audit itself has to bring the new receipt into the
    // database, as the queries that follow rely on.
    ASSERT_TRUE(form.AuditWorker(AuditDirection::Audit));
    EXPECT_EQ(text(QStringLiteral("select SH from SHD_ZB where ID=?"), {id}), QStringLiteral("T"));
    EXPECT_EQ(text(QStringLiteral("select SHR from SHD_ZB where ID=?"), {id}), QStringLiteral("管理员"));
    // The audit sets SH and SHR and nothing beyond: KC_KCDTB stays empty and the order keeps the
    // WDSL of 20 it was inserted with.
    EXPECT_EQ(count(QStringLiteral("select count(*) from KC_KCDTB")), 0);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select WDSL from DHD_MX where ID='D1'")), 20);
    EXPECT_EQ(count(QStringLiteral("select count(*) from SHD_MX where ID=?"), {id}), 1);

    // The conclusions stay open on the audited receipt and are saved, the transport is locked.
    EXPECT_FALSE(form.DBEdit_YSDW->isEnabled());
    EXPECT_FALSE(form.Edit_WD2->isEnabled());
    ASSERT_TRUE(form.DBComboBox_DHYP_JL->isEnabled());
    form.DBComboBox_DHYP_JL->setCurrentText(QStringLiteral("不合格"));
    // setCurrentText does not emit activated, which Qt sends for a choice made by the user, so the
    // signal is raised by hand to reach the handler.
    emit form.DBComboBox_DHYP_JL->activated(form.DBComboBox_DHYP_JL->currentIndex());
    ASSERT_TRUE(form.Save(SaveMode::Silent));
    EXPECT_EQ(text(QStringLiteral("select DHYP_JL from SHD_ZB where ID=?"), {id}), QStringLiteral("不合格"));

    // The refusal replaces the confirmation question. Were the question asked first, it would meet
    // no matching expectation.
    responder.expectMessage(QStringLiteral("该单已审核通过，不能删除！"), ui::Answer::Ok);
    form.tbDeleteClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from SHD_ZB where ID=?"), {id}), 1);

    // Hot key 502 cancels, with the canceller recorded.
    core::Session().OperatorName = QStringLiteral("李四");
    // The return value tells whether the key did anything: true while there is an audit to cancel,
    // false on the repeat. SHR is overwritten with the operator who cancels, hence the change of
    // name just before.
    EXPECT_TRUE(form.HotKey(core::HotKey::CancelAudit));
    EXPECT_EQ(text(QStringLiteral("select SH from SHD_ZB where ID=?"), {id}), QStringLiteral("F"));
    EXPECT_EQ(text(QStringLiteral("select SHR from SHD_ZB where ID=?"), {id}), QStringLiteral("李四"));
    EXPECT_FALSE(form.HotKey(core::HotKey::CancelAudit)) << "nothing to cancel now";

    // Once the audit is cancelled the same button asks, deletes and confirms. The header and its
    // lines must go together, or orphaned SHD_MX rows would be left behind.
    responder.expectMessage(QStringLiteral("您确信要删除该单吗?"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("删除成功！"), ui::Answer::Ok);
    form.tbDeleteClick();
    EXPECT_EQ(count(QStringLiteral("select count(*) from SHD_ZB where ID=?"), {id}), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from SHD_MX where ID=?"), {id}), 0);
}

TEST_P(GoodsReceiptTest, AFailedAuditLeavesTheReceiptAsItWas)
{
    ScriptedResponder responder;
    TFormCG_SHD form;
    form.tbADDClick();
    const QString id = form.Edit_ID->text();
    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y1"));
    // The receipt is saved before updates to its row are refused, so the one step that can fail is
    // the audit's own.
    ASSERT_TRUE(form.Save(SaveMode::Silent));
    refuseUpdates(QStringLiteral("SHD_ZB"), QStringLiteral("ID"), id);
    responder.expectMessage(QStringLiteral("审核通过失败！"), ui::Answer::Ok, lumora::testing::MatchMode::Contains);
    form.btOKClick();
    // The form must agree with the table after the failure: not audited, with the audit button
    // still enabled for another try, and no SHR left from the failed attempt.
    EXPECT_FALSE(form.Audited());
    EXPECT_TRUE(form.btOK->isEnabled());
    EXPECT_EQ(text(QStringLiteral("select SH from SHD_ZB where ID=?"), {id}), QStringLiteral("F"));
    EXPECT_TRUE(text(QStringLiteral("select SHR from SHD_ZB where ID=?"), {id}).isEmpty());
}

// ---- the line entry both forms share ----------------------------------------------------------

TEST_P(GoodsReceiptTest, HandEntryRefusesDrugsOutsideTheScopesOrWithAnExpiredApproval)
{
    struct Case
    {
        const char *drugClass, *companyScope, *supplierScope, *approvalUntil;
        const char *refusal; // empty: the drug is taken
    };
    // A scope is a comma-separated list. 化学药 fails against the company's 中成药, passes 中成药,化学药, and
    // is then stopped by the supplier's 中成药, so the company's scope is not the sole hurdle. An
    // approval until 2026-12-20 counts as expired, one until 2026-12-21 does not, and 长期, which is
    // no date, is accepted.
    const Case cases[] = {
        {"", "中成药", "中成药", "", ""},
        {"化学药", "", "", "", ""},
        {"化学药", "中成药", "", "", "该药品不属于本企业的经营范围！"},
        {"化学药", "中成药,化学药", "中成药", "", "该药品不属于当前供货商的经营范围！"},
        {"化学药", "化学药", "化学药", "2026-12-20", "该药品批准文件的效期已过！"},
        {"", "", "", "2026-12-21", ""},
        {"", "", "", "长期", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.drugClass) + "/" + c.companyScope + "/" + c.supplierScope + "/" + c.approvalUntil);
        // Each case rewrites the drug's class and approval date and both scopes, so nothing is
        // inherited from the case before.
        main().execute(QStringLiteral("update BM_YP set JYFL=?, PWXQ=? where BM='Y1'"),
                       {QString::fromUtf8(c.drugClass), QString::fromUtf8(c.approvalUntil)});
        main().execute(QStringLiteral("update BM_BM set JYFW=? where BM='01'"), {QString::fromUtf8(c.companyScope)});
        main().execute(QStringLiteral("update BM_WLDW set JYFW=? where BM='G01'"), {QString::fromUtf8(c.supplierScope)});
        ScriptedResponder responder;
        TFormCG_SHD form;
        form.tbADDClick();
        if (*c.refusal)
            responder.expectMessage(QString::fromUtf8(c.refusal), ui::Answer::Ok);
        form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y1"));
        EXPECT_EQ(line(form.SQL_MX, "YPBM"), *c.refusal ? QString() : QStringLiteral("Y1"));
    }
}

TEST_P(GoodsReceiptTest, ACodeShapedTextFindsTheDrugAndItsBatchAndKeepsNoCode)
{
    // The drug's ID equals the first seven digits of the code typed below: 8100001 followed by
    // thirteen more digits.
    main().execute(QStringLiteral("update BM_YP set ID='8100001' where BM='Y2'"));
    answerBatches(QStringLiteral("P7"), QStringLiteral("2026-01-05"), QStringLiteral("2028-01-04"));
    ScriptedResponder responder;
    TFormCG_SHD form;
    form.tbADDClick();
    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("81000010000000000001"));
    ASSERT_EQ(line(form.SQL_MX, "YPBM"), QStringLiteral("Y2")) << "found by the code's first 7 characters";
    EXPECT_EQ(line(form.SQL_MX, "SCPH"), QStringLiteral("P7"));
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), QDate(2028, 1, 4));
    // One code leads to one request, sent as PurchaseWareHouseIn; the batch and the expiry date on
    // the line come from its answer.
    ASSERT_EQ(peer.received.size(), 1);
    EXPECT_EQ(purchasing::testing::requestOf(peer.received[0]).value("dataType").toString(),
              QStringLiteral("PurchaseWareHouseIn"));
    ASSERT_TRUE(form.Engine().save(SaveMode::Silent).done());
    // The code served to look up the drug and is dropped: saving the receipt writes no JG_JGDTB
    // row.
    EXPECT_EQ(count(QStringLiteral("select count(*) from JG_JGDTB")), 0);

    // The batch cell takes typing only on a batch-tracked drug.
    form.SQL_MX.FieldByName(QStringLiteral("SCPH")).SetText(QStringLiteral(" P8 "));
    EXPECT_EQ(line(form.SQL_MX, "SCPH"), QStringLiteral("P8"));
    form.SQL_MX.Append();
    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y1"));
    form.SQL_MX.FieldByName(QStringLiteral("SCPH")).SetText(QStringLiteral("P9"));
    // Y1 is not batch-tracked, so the typed batch is discarded without a message. On Y2 above it
    // was accepted with its surrounding blanks trimmed.
    EXPECT_TRUE(line(form.SQL_MX, "SCPH").isEmpty());
}

TEST_P(GoodsReceiptTest, TheSaveNamesTheLastFaultOfALine)
{
    struct Case
    {
        const char *drug, *cb;
        double quantity;
        const char *batch;
        int shelfLife;
        const char *refusal;
    };
    // Zero is refused as a quantity for CB M but not for N, and -2 passes, so the check is for a
    // missing figure and not for a positive one. Y4 with CB A lacks both quantity and batch and
    // the batch is named, because a later check replaces the earlier finding. Y4 has shelf life 0
    // and needs no expiry date; Y2 with 730 does, and that fault outranks its missing batch.
    const Case cases[] = {
        {"Y3", "N", 0, "", 0, ""},
        {"Y3", "M", 0, "", 0, "当前行的[数量]还没有填写呢！"},
        {"Y3", "M", -2, "", 0, ""},
        {"Y4", "A", 0, "", 0, "当前行的[生产批号]还没有填写呢！"},
        {"Y4", "A", 1, "B1", 0, ""},
        {"Y2", "A", 1, "", 730, "当前行的[有效期至]还没有填写呢！"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.drug) + c.cb);
        TFormCG_SHD form;
        form.tbADDClick();
        // Written past the entry handlers, which could refuse or fill in values and so hide the
        // state the save is meant to judge.
        setLine(form.SQL_MX, {{"YPBM", c.drug}, {"CB", c.cb}, {"SL", c.quantity}, {"SCPH", c.batch},
                              {"YXQX", c.shelfLife}});
        const Outcome saved = form.Engine().save(SaveMode::Silent);
        EXPECT_EQ(saved.text, QString::fromUtf8(c.refusal));
    }
    // The receiver is required too.
    TFormCG_SHD form;
    form.tbADDClick();
    // A line without faults, so the cleared JBRBM is the one thing left for the save to refuse.
    setLine(form.SQL_MX, {{"YPBM", "Y1"}, {"CB", "M"}, {"SL", 1}});
    form.SQL_ZB.FieldByName(QStringLiteral("JBRBM")).Clear();
    EXPECT_EQ(form.Engine().save(SaveMode::Silent).text, QStringLiteral("请先填写[收货人]！"));
}

TEST_P(GoodsReceiptTest, ADistributorBillAddsOnlyTheDrugsItMaps)
{
    // SKBM links the distributor's spid to a drug of this system. SK1 now finds Y1, and NOPE finds
    // nothing.
    main().execute(QStringLiteral("update BM_YP set SKBM='SK1' where BM='Y1'"));
    const QJsonArray bills{QJsonObject{{"djbh", "CK1"}, {"rq", "2026-12-21"}}};
    const QJsonArray billLines{QJsonObject{{"spid", "NOPE"}, {"shl", "1"}, {"dj", "1"}},
                               QJsonObject{{"spid", "SK1"}, {"shl", "4"}, {"dj", "2"}}};
    // One server plays both queries, told apart by the table in the request: pf_ckhz gets the bill
    // headers, any other table the bill lines. The lambda captures locals by reference, so it must
    // not be called after the test body ends.
    peer.answerer = [&](const purchasing::testing::Received &r) -> std::optional<QByteArray> {
        const QString table = purchasing::testing::requestOf(r).value("table").toString();
        return purchasing::testing::httpOk(
            purchasing::testing::json(table == QLatin1String("pf_ckhz") ? bills : billLines));
    };
    // Has to succeed before the picker is opened, because it loads the address at which the
    // distributor is asked.
    ASSERT_TRUE(LoadSKServerURL());
    ScriptedResponder responder;
    TFormCG_SHD form;
    form.tbADDClick();
    responder.expectDialog(QStringLiteral("TFormCX_SK_CKD"), [](QDialog &d) {
        auto &picker = static_cast<TFormCX_SK_CKD &>(d);
        // The first click fetches the bills; with a single bill there is no row to choose before
        // confirming.
        picker.tbHZClick();
        picker.btOKClick();
        return picker.result();
    });
    form.PopupMenu1_SK_CKDClick();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 1) << "the unknown spid adds nothing and says nothing";
    EXPECT_EQ(line(form.SQL_MX, "YPBM"), QStringLiteral("Y1"));
    // Quantity 4 at price 2 gives 8, so the imported line has gone through the amount calculation.
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "JE"), 8);
}

// An import that is called off must leave the line events switched on. Otherwise a quantity typed
// afterwards would no longer update the line's JE or the header's ZJE, both expected to be 6 here.
TEST_P(GoodsReceiptTest, ACancelledImportLeavesTheLineArithmeticWorking)
{
    ScriptedResponder responder;
    TFormCG_SHD form;
    form.tbADDClick();
    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y1"));
    responder.expectDialog(QStringLiteral("FormImportData"), [](QDialog &) { return int(QDialog::Rejected); });
    form.tbImportClick();
    EXPECT_TRUE(form.LineEvents());
    form.SQL_MX.FieldByName(QStringLiteral("SL")).SetText(QStringLiteral("6"));
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "JE"), 6);
    EXPECT_DOUBLE_EQ(form.SQL_ZB.FieldByName(QStringLiteral("ZJE")).AsFloat(), 6);
}

LUMORA_INSTANTIATE_ENGINES(GoodsReceiptTest);

} // namespace
