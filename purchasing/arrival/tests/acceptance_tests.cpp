/*
 * Drives the acceptance form against a test database, from entering lines to saving, signing,
 * auditing and deleting. The fixture stores an order D1 and a receipt S1 that the tests refer to,
 * and each test opens its own form with tbADDClick. Answers to message boxes and dialogs are
 * queued on a ScriptedResponder before the call that raises them. Results are read both from the
 * form's datasets and, after a save, directly from the tables, so that a value merely held in the
 * form does not pass for a stored one.
 */
#include "purchasing/arrival/acceptance.h"
#include "purchasing/arrival/tests/arrival_fixture.h"

#include "core/signoff/sign_off.h"
#include "purchasing/arrival/check_pictures.h"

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

// Adds to the common arrival data the two source documents and an employee who can give the second
// signature.
class AcceptanceTest : public purchasing::testing::ArrivalTest
{
protected:
    void SetUp() override
    {
        ArrivalTest::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it has to be
        // tested here before anything is inserted.
        if (IsSkipped() || HasFatalFailure())
            return;
        // An order of 24 Y1 in two packs of 10 and 4 loose; a receipt of a Y2 batch.
        audited("DHD", "D1", 18);
        insert(QStringLiteral("DHD_MX"), {{"ID", "D1"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y1"}, {"SL", 24}, {"JS", 2},
                                          {"SS", 4}, {"MJSL", 10}, {"WDSL", 24}, {"YJ", 1.5}, {"ZK", 100}, {"DJ", 1.5},
                                          {"DJ_HS", 1.5}, {"RT", 13}, {"CB", "M"}});
        audited("SHD", "S1", 20);
        // Every figure differs from the order's: drug Y2 instead of Y1, 10 instead of 24, price 2
        // instead of 1.5. A line filled from the wrong source shows up at once.
        insert(QStringLiteral("SHD_MX"),
               {{"ID", "S1"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y2"}, {"SCPH", "B7"}, {"SCRQ", day(1)},
                {"YXQZ", QDateTime(QDate(2028, 11, 30), QTime(0, 0))}, {"YXQX", 730}, {"SL", 10}, {"YJ", 2},
                {"ZK", 100}, {"DJ", 2}, {"DJ_HS", 2}, {"RT", 0}, {"CB", "A"}, {"LSJ", 6}});
        // This employee is in department 01 and has the post 验收岗; the signing test picks him by
        // name.
        insert(QStringLiteral("BM_YG"), {{"BM", "0007"}, {"MC", "周七"}, {"BMBM", "01"}, {"GW", "验收岗"},
                                         {"MM", ""}, {"QY_FLAG", "T"}, {"DLMC", "0007"}});
    }

    // The pictures are short texts, not images. The tests only compare the stored bytes.
    static QByteArray picture(const char *bytes) { return QByteArray(bytes); }

    // Counts rows in the table itself, so pictures still cached in the form are not included.
    int pictures(const QString &id) { return count(QStringLiteral("select count(*) from YSD_TP where ID=?"), {id}); }
};

// Follows HGSL, the accepted quantity, through each way the quantity can change: typed text, a
// value set by code and the barcode box.
TEST_P(AcceptanceTest, ANewLineIsAcceptedWholeAndFollowsEveryChangeOfItsQuantity)
{
    ScriptedResponder responder;
    TFormCG_YSD form;
    form.tbADDClick();
    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y1"));
    for (const auto &[column, value] :
         {std::pair{"CY_WG", "合格"}, {"CY_BZ", "合格"}, {"CY_BQ", "合格"}, {"ZLZK", "合格"}, {"YSJL", "合格"},
          {"CY_SMS", "有"}, {"CY_HGZ", "有"}, {"JYBGS", "有"}})
        EXPECT_EQ(line(form.SQL_MX, column), QString::fromUtf8(value)) << column;
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("DHRQ")).AsDateTime().date(), QDate(2026, 12, 21));
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "HGSL"), 1);
    EXPECT_EQ(form.DBComboBox_CY_SMS->currentText(), QStringLiteral("有")) << "the panel shows the current line";

    form.SQL_MX.FieldByName(QStringLiteral("SL")).SetText(QStringLiteral("10"));
    // setText clears the modified mark and sends no editingFinished. The test adds both to act
    // like a user who types 6 and leaves the box.
    form.DBEdit_HGSL->setText(QStringLiteral("6"));
    form.DBEdit_HGSL->setModified(true);
    emit form.DBEdit_HGSL->editingFinished();
    ASSERT_DOUBLE_EQ(figure(form.SQL_MX, "HGSL"), 6);
    form.SQL_MX.FieldByName(QStringLiteral("SL")).SetText(QStringLiteral("8"));
    // The 6 entered by hand does not survive: a new quantity of 8 is accepted whole again. The
    // amount is also 8, as the price is 1.
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "HGSL"), 8);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "JE"), 8);
    // Also with the line arithmetic off.
    form.SetLineEvents(false);
    // Only the accepted quantity is checked here, because it must follow even while the other line
    // calculations are switched off.
    form.SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(5);
    form.SetLineEvents(true);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "HGSL"), 5);

    // The barcode box: a quantity, then a price.
    form.Edit_Codebar->setText(QStringLiteral("+3"));
    form.Edit_CodebarKeyPress();
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "SL"), 3);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "HGSL"), 3);
    form.Edit_Codebar->setText(QStringLiteral("12.5"));
    form.Edit_CodebarKeyPress();
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "DJ"), 12.5);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "JE"), 37.5);
}

// Each case saves a fresh document with one line and compares the text of the refusal.
TEST_P(AcceptanceTest, TheSaveRefusesAnExpiredBatchAndMoreAcceptedThanArrived)
{
    struct Case
    {
        double quantity, accepted;
        QDate expires;
        const char *refusal;
    };
    // The first and third rows mark the limit of the expiry check: with the same quantities, only
    // the batch that expired on 20 December 2026, not the one expiring on the 21st, expects the
    // message about an expired drug.
    const Case cases[] = {
        {10, 10, QDate(2026, 12, 21), ""},
        {10, 12, QDate(2027, 1, 1), "当前行的验收合格数量大于到货数量！！"},
        {10, 10, QDate(2026, 12, 20), "当前行的药品已过期！！"},
        // Both: the later check names the fault.
        {10, 11, QDate(2026, 12, 20), "当前行的验收合格数量大于到货数量！！"},
        {0, 0, QDate(2027, 1, 1), "当前行的[数量]还没有填写呢！"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refusal);
        TFormCG_YSD form;
        form.tbADDClick();
        setLine(form.SQL_MX, {{"YPBM", "Y2"}, {"CB", "A"}, {"SCPH", "B1"}, {"YXQX", 730}, {"SL", c.quantity}});
        // The accepted quantity needs a second call, after SL: a change of SL resets HGSL to the
        // same figure, so in the other order the 12 of the second case would be replaced by 10 and
        // nothing would be refused.
        setLine(form.SQL_MX, {{"HGSL", c.accepted}, {"YXQZ", QDateTime(c.expires, QTime(0, 0))}});
        // A silent save hands its message back in the outcome, which is why this test needs no
        // responder.
        EXPECT_EQ(form.Engine().save(SaveMode::Silent).text, QString::fromUtf8(c.refusal));
    }
}

// Takes first the receipt and then the order into one document, and checks what each line brings
// along, how the sources are marked on saving and how a mark is released on deletion.
TEST_P(AcceptanceTest, TheReferencesBringTheirLinesWithTheirArrivalDates)
{
    ScriptedResponder responder;
    TFormCG_YSD form;
    form.tbADDClick();
    QStringList captions;
    for (QAction *action : form.PopupMenu1->actions())
        captions << action->text();
    // The second "S" gives way to an initial of its own.
    EXPECT_EQ(captions, (QStringList{QStringLiteral("采购订货单(&D)"), QStringLiteral("采购收货单(&S)"),
                                     QStringLiteral("时空软件上游企业出库单(&K)"),
                                     QStringLiteral("电子监管网上游企业出库单(&U)")}));
    // The choice is queued first, because the click opens the picker and waits for its answer.
    pick(responder, QStringLiteral("S1"));
    form.PopupMenu1_SHDClick();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 1);
    EXPECT_EQ(line(form.SQL_MX, "SCPH"), QStringLiteral("B7"));
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("YXQZ")).AsDateTime().date(), QDate(2028, 11, 30));
    // The arrival date is the receipt's own date, the 20th, not the day on which the acceptance is
    // entered.
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("DHRQ")).AsDateTime().date(), QDate(2026, 12, 20));
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "SL"), 10);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "HGSL"), 10);
    // 10 at a price of 2. The accepted quantity above also starts out as the full 10.
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "JE"), 20);

    pick(responder, QStringLiteral("D1"));
    form.PopupMenu1_DHDClick();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 2) << "a second reference appends";
    // The second reference is appended behind the first, so its line is the last one.
    form.SQL_MX.Last();
    EXPECT_EQ(line(form.SQL_MX, "YPBM"), QStringLiteral("Y1"));
    // An order has no arrival of its own, yet its date, the 18th, is what the line gets.
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("DHRQ")).AsDateTime().date(), QDate(2026, 12, 18));
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "SL"), 24) << "the ordered quantity";
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "JS"), 2);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "SS"), 4);
    EXPECT_TRUE(form.SQL_MX.FieldByName(QStringLiteral("RT")).IsNull()) << "the order's rate is not taken";
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "HGSL"), 24);

    const Outcome saved = form.Engine().save(SaveMode::Silent);
    ASSERT_TRUE(saved.done()) << saved.text.toStdString();
    // YY marks a source document as used. Saving the acceptance sets it on the receipt and on the
    // order.
    EXPECT_EQ(text(QStringLiteral("select YY from SHD_ZB where ID='S1'")), QStringLiteral("T"));
    EXPECT_EQ(text(QStringLiteral("select YY from DHD_ZB where ID='D1'")), QStringLiteral("T"));
    responder.expectMessage(QStringLiteral("您确信要删除该单吗?"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("删除成功！"), ui::Answer::Ok);
    form.tbDeleteClick();
    // Deleting the acceptance releases the receipt, which can then be referred to again.
    EXPECT_EQ(text(QStringLiteral("select YY from SHD_ZB where ID='S1'")), QStringLiteral("F"));
}

// Scans the same drug twice: before any reference it is refused with a message, after the receipt
// has been taken it is accepted.
TEST_P(AcceptanceTest, UnderStrictGspTheBarcodeBoxWaitsForAnOrderOrAReceipt)
{
    core::Settings().StrictGspFlow = true;
    insert(QStringLiteral("GSP_FirstEnterprise"), {{"DWBM", "G01"}, {"SHR", "管理员"}});
    ScriptedResponder responder;
    TFormCG_YSD form;
    form.tbADDClick();
    responder.expectMessage(QStringLiteral("根据GSP要求，必须先采购才能验收！\r正确的操作方法是：点击[参考]，选择相应的"
                                           "[采购订货单]或[采购收货单]。"),
                            ui::Answer::Ok);
    form.Edit_Codebar->setText(QStringLiteral("Y1"));
    form.Edit_CodebarKeyPress();
    // The refused scan must leave the blank first line untouched.
    EXPECT_TRUE(line(form.SQL_MX, "YPBM").isEmpty());
    pick(responder, QStringLiteral("S1"));
    form.PopupMenu1_SHDClick();
    form.Edit_Codebar->setText(QStringLiteral("Y1"));
    form.Edit_CodebarKeyPress();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 2) << "a scan adds a line after the receipt's";
    EXPECT_EQ(line(form.SQL_MX, "YPBM"), QStringLiteral("Y1"));
    // The scanned line does not inherit the receipt's 20 December; it has no source document and
    // gets the 21st.
    EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("DHRQ")).AsDateTime().date(), QDate(2026, 12, 21));
}

// Signs once with a cancelled dialog and once with an employee's name, then audits the document
// and checks that the signature is stored and locked.
TEST_P(AcceptanceTest, TheSecondAcceptorSignsWithHisPassword)
{
    ScriptedResponder responder;
    TFormCG_YSD form;
    form.tbADDClick();
    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y1"));
    responder.expectDialog(QStringLiteral("FormSign"), [](QDialog &) { return int(QDialog::Rejected); });
    form.btSignClick();
    EXPECT_TRUE(line(form.SQL_MX, "YSR2").isEmpty()) << "a cancelled signature changes nothing";
    // The dialog is operated through its own controls: the employee is selected by name and the
    // confirm handler runs, so its checks take part in the test. The dialog's own result is
    // returned, not an assumed success.
    responder.expectDialog(QStringLiteral("FormSign"), [](QDialog &d) {
        auto &sign = static_cast<core::TFormSign &>(d);
        sign.ComboBox_Name->setCurrentIndex(sign.ComboBox_Name->findText(QStringLiteral("周七")));
        sign.BitBtn1Click();
        return sign.result();
    });
    form.btSignClick();
    EXPECT_EQ(line(form.SQL_MX, "YSR2"), QStringLiteral("周七"));
    EXPECT_EQ(form.DBEdit_YSR2->text(), QStringLiteral("周七"));

    // Audited: no more signatures, the pictures only shown.
    ASSERT_TRUE(form.AuditWorker(AuditDirection::Audit));
    // The test never saves by itself, so finding the signature in YSD_MX shows that the audit
    // stored the document with its lines.
    EXPECT_EQ(text(QStringLiteral("select YSR2 from YSD_MX where ID=?"), {form.Edit_ID->text()}), QStringLiteral("周七"));
    EXPECT_FALSE(form.btSign->isEnabled());
    EXPECT_FALSE(form.DBComboBox_YSJL->isEnabled());
    // The picture button still works after the audit, but the dialog must open in read-only mode.
    responder.expectDialog(QStringLiteral("FormGSP_CheckPic"), [](QDialog &d) {
        EXPECT_TRUE(static_cast<TFormGSP_CheckPic &>(d).ReadOnly());
        return int(QDialog::Accepted);
    });
    form.btPictureClick();
}

// Plays the regulator's service with canned answers and checks how its electronic codes are turned
// into document lines.
TEST_P(AcceptanceTest, ARegulatorsBillGivesALinePerRunOfADrugStampedWithTheDocumentsDate)
{
    // The IDs are the first seven digits of the codes below: 81000010000001 belongs to Y1 and
    // 82000020000001 to Y3.
    main().execute(QStringLiteral("update BM_YP set ID='8100001' where BM='Y1'"));
    main().execute(QStringLiteral("update BM_YP set ID='8200002', RT=13 where BM='Y3'"));
    QJsonArray codes;
    // The order matters. The codes give Y1, Y1, Y3, Y1, and only neighbours are joined, so the
    // lines are Y1 with 2, Y3 with 1 and Y1 with 1, not a single Y1 line with 3.
    for (const char *code : {"81000010000001", "81000010000002", "82000020000001", "81000010000003"})
        codes << QJsonObject{{"code", code}, {"prodName", "品名"}, {"produceBatchNo", "PH"},
                             {"produceDate", "2026-01-01"}, {"validEndDate", "2027-12-31"}};
    // One answerer serves both requests: the action that asks for the bill list gets the bill, any
    // other gets the codes. The payload is JSON packed as a string into the message of an outer
    // JSON object, so it is serialized twice.
    peer.answerer = [&](const purchasing::testing::Received &r) -> std::optional<QByteArray> {
        const bool list = purchasing::testing::requestOf(r).value("action").toString()
                          == QLatin1String("Get_UperEntChkOutList");
        const QJsonArray bills{QJsonObject{{"billType", "101"}, {"billId", "B-1"}, {"storeInOutDate", "2026-12-21"},
                                           {"entStoreInoutId", "CK-1"}, {"entSendName", "康宁医药"},
                                           {"refEntId", "E-1"}}};
        return purchasing::testing::httpOk(purchasing::testing::json(
            QJsonObject{{"code", 0}, {"message", QString::fromUtf8(purchasing::testing::json(list ? bills : codes))}}));
    };
    ScriptedResponder responder;
    TFormCG_YSD form;
    form.tbADDClick();
    // Set to the 19th before the import, since the bill carries the 21st. Only then can the
    // arrival dates below tell which of the two was used.
    form.DateTimePicker_RQ->setDate(QDate(2026, 12, 19));
    // The picker first fetches the bills and then confirms, in that order, as there is nothing to
    // take before the list has arrived.
    responder.expectDialog(QStringLiteral("TFormCX_UperBill"), [](QDialog &d) {
        auto &picker = static_cast<TFormCX_UperBill &>(d);
        picker.tbHZClick();
        picker.btOKClick();
        return picker.result();
    });
    form.PopupMenu1_UP_CKDClick();
    ASSERT_EQ(form.SQL_MX.RecordCount(), 3);
    const struct
    {
        const char *drug;
        double quantity;
    } expected[] = {{"Y1", 2}, {"Y3", 1}, {"Y1", 1}};
    for (int row = 1; row <= 3; ++row) {
        form.SQL_MX.SetRecNo(row);
        EXPECT_EQ(line(form.SQL_MX, "YPBM"), QLatin1String(expected[row - 1].drug));
        EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "SL"), expected[row - 1].quantity);
        EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "HGSL"), expected[row - 1].quantity);
        EXPECT_EQ(form.SQL_MX.FieldByName(QStringLiteral("DHRQ")).AsDateTime().date(), QDate(2026, 12, 19));
    }
    EXPECT_EQ(form.SQL_JG_JGDTB.Active(), false) << "the acceptance keeps no codes";
    // Priced at the drug's GZJ with its own tax rate.
    form.SQL_MX.SetRecNo(2);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "RT"), 13);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "DJ"), 1);
    // 1 piece at 1 with 13 percent tax gives 0.13.
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "SE"), 0.13);
}

// ---- the pictures, a dataset of the document -------------------------------------------------

TEST_P(AcceptanceTest, PicturesAreSavedDeletedAndRenumberedWithTheDocument)
{
    // Takes one document through a changed number, a deleted line, a switch to another document
    // and its own deletion, counting the stored pictures after the steps that write.
    ScriptedResponder responder;
    TFormCG_YSD form;
    form.tbADDClick();
    const QString first = form.Edit_ID->text();
    QList<qint64> keys;
    // Y1 appears twice on purpose: its two lines have separate pictures, so the drug code cannot
    // serve as the key.
    for (const char *drug : {"Y1", "Y3", "Y1"}) {
        // The new document already has a blank line for the first drug; only the later ones need
        // an appended line.
        if (!line(form.SQL_MX, "YPBM").isEmpty())
            form.SQL_MX.Append();
        form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QLatin1String(drug));
        const qint64 key = form.SQL_MX.FieldByName(QStringLiteral("XH")).AsInteger();
        keys << key;
        // The picture dialog edits the line's own row.
        responder.expectDialog(QStringLiteral("FormGSP_CheckPic"), [&form, key, drug](QDialog &d) {
            EXPECT_FALSE(static_cast<TFormGSP_CheckPic &>(d).ReadOnly());
            // SN of the picture row equals XH of the line. This link must hold through saving and
            // deletion.
            EXPECT_EQ(form.SQL_YSD_TP.FieldByName(QStringLiteral("SN")).AsInteger(), key);
            form.SQL_YSD_TP.FieldByName(QStringLiteral("PIC0")).SetValue(picture(drug));
            form.SQL_YSD_TP.Post();
            return int(QDialog::Accepted);
        });
        form.btPictureClick();
    }
    // Another computer stored this number meanwhile: the pictures move with the document.
    insert(QStringLiteral("YSD_ZB"), {{"ID", first}, {"RQ", day(21)}, {"SH", "F"}});
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    ASSERT_TRUE(form.Save(SaveMode::Button));
    const QString id = form.Edit_ID->text();
    ASSERT_NE(id, first);
    EXPECT_EQ(pictures(id), 3);
    EXPECT_EQ(pictures(first), 0);
    // The document got a new number, but the line's key stayed the same, so the picture is still
    // found under it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from YSD_TP where ID=? and SN=?"), {id, keys[1]}), 1);

    // The second line goes with its pictures only.
    form.SQL_MX.SetRecNo(2);
    form.DeleteLine();
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    ASSERT_TRUE(form.Save(SaveMode::Button));
    EXPECT_EQ(pictures(id), 2);
    // The total of 2 together with 0 for the second key shows that the right picture went, not
    // just any one.
    EXPECT_EQ(count(QStringLiteral("select count(*) from YSD_TP where ID=? and SN=?"), {id, keys[1]}), 0);

    // Another acceptance shows its own pictures; this one's come back with its number.
    insert(QStringLiteral("YSD_ZB"), {{"ID", "B1"}, {"RQ", day(21)}, {"SH", "F"}, {"DWBM", "G01"}, {"BMBM", "01"}});
    // XH is 5 while NB is 1, so the picture with SN 5 can only be found through XH.
    insert(QStringLiteral("YSD_MX"), {{"ID", "B1"}, {"XH", 5}, {"NB", 1}, {"YPBM", "Y3"}, {"SL", 1}, {"CB", "M"}});
    insert(QStringLiteral("YSD_TP"), {{"ID", "B1"}, {"SN", 5}, {"PIC0", picture("B")}});
    form.Edit_ID->setText(QStringLiteral("B1"));
    form.Edit_IDExit();
    EXPECT_FALSE(form.SQL_YSD_TP.Active()) << "the pictures belong to the document shown";
    ASSERT_TRUE(form.PictureRow());
    EXPECT_EQ(form.SQL_YSD_TP.FieldByName(QStringLiteral("PIC0")).Value().toByteArray(), picture("B"));
    // Looking at a stored picture must not count as a change, or merely browsing would leave the
    // document unsaved.
    EXPECT_FALSE(form.SQL_YSD_TP.UpdatesPending());

    // Deleting the document takes its pictures, also when they were never opened.
    form.Edit_ID->setText(id);
    form.Edit_IDExit();
    responder.expectMessage(QStringLiteral("您确信要删除该单吗?"), ui::Answer::Yes);
    responder.expectMessage(QStringLiteral("删除成功！"), ui::Answer::Ok);
    form.tbDeleteClick();
    EXPECT_EQ(pictures(id), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from YSD_MX where ID=?"), {id}), 0);
    // The other document's picture has to survive, which proves that the deletion is limited to
    // one number.
    EXPECT_EQ(pictures(QStringLiteral("B1")), 1);
}

TEST_P(AcceptanceTest, AFailingSaveKeepsNoPictures)
{
    // The order is marked as used before the form opens, as if another document had taken it.
    main().execute(QStringLiteral("update DHD_ZB set YY='T' where ID='D1'"));
    ScriptedResponder responder;
    TFormCG_YSD form;
    form.tbADDClick();
    const QString id = form.Edit_ID->text();
    form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y1"));
    ASSERT_TRUE(form.PictureRow());
    form.SQL_YSD_TP.FieldByName(QStringLiteral("PIC0")).SetValue(picture("A"));
    form.SQL_YSD_TP.Post();
    // The order was taken by another document: the save fails after the pictures were written.
    form.SQL_ZB.FieldByName(QStringLiteral("ID_DHD")).SetAsString(QStringLiteral("D1"));
    responder.expectMessage(QStringLiteral("该单据已被其他单据引用，请重新选择！"), ui::Answer::Ok);
    EXPECT_FALSE(form.Save(SaveMode::Button));
    // Neither pictures nor header may remain: what was written before the failure has to be undone
    // with the rest of the save.
    EXPECT_EQ(pictures(id), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from YSD_ZB where ID=?"), {id}), 0);
    // The entries have to stay pending after the failure so that the user can correct the
    // reference and save again.
    EXPECT_TRUE(form.Engine().hasPendingChanges()) << "the form keeps what was entered";
}

// Tests written with TEST_P run only for the parameters supplied here; without this line none of
// the above would be executed.
LUMORA_INSTANTIATE_ENGINES(AcceptanceTest);

} // namespace
