/*
 * Drives the sales return form through its own button and edit handlers, then checks the form's
 * datasets, the stored rows, and the stock and customer balances. A typical test opens a header
 * with tbADDClick, adds lines with AddReturnLine, types into fields so that dependent figures are
 * worked out again, and then saves with tbSaveClick or audits with btOKClick. Dialogs and messages
 * appear inside those calls, so ScriptedResponder must be told what to expect before the call that
 * raises them. The fixture changes process-wide settings and puts them back after each test.
 */
#include "sales/return/return_form.h"
#include "purchasing/receiving/settlement_split.h"
#include "sales/slip/tests/slip_fixture.h"

#include "core/forms/hotkeys.h"
#include "core/lists/lookups.h"
#include "core/session/session.h"
#include "core/trade/supervision.h"
#include "forms/lists/settlement_history.h"
#include "platform/sys/secrets.h"
#include "platform/ui/data_grid.h"
#include "testing/document_fixture.h"
#include "testing/loopback_http.h"
#include "testing/fake_member_card.h"
#include "testing/responder.h"

#include <QComboBox>
#include <QDateEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>

using namespace lumora;
using namespace lumora::sales;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

// The return form through its handlers, on the slip fixture plus: Y2 (PFJ 4, LSJ 6, HYJ 5,
// discountable, earns points), Y3 (not discountable), Y4 (not kept in stock); the member M01
// buys at 会员价 with 95 %; a multi-account method C9.
class ReturnFormTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        // The base fixture builds the database first. If it skipped or failed there is nothing to
        // insert into, so the rest of the set-up is left out.
        SlipTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The copy is taken before the first change below, so TearDown also undoes settings that a
        // test body alters later, such as StrictGspFlow.
        m_settings = core::Settings();
        core::Session().OperatorDept = QStringLiteral("01");
        core::Settings().DefaultCustomer = QStringLiteral("C01");
        core::Settings().DefaultSettlement = QStringLiteral("C0");
        // With this off, the successful audits and cancels in these tests expect no message, while
        // the save button is still expected to answer 保存成功！.
        core::Settings().ShowSuccessPrompt = false;
        core::Settings().DefaultTaxRate = 0;
        core::Settings().DrugCodeServerAddr = QStringLiteral("无");
        // Y2 can be found in three ways besides its code: by barcode (TM), by letters (JP), and by
        // ID, whose 1234567 matches the first seven digits of the supervision code in the look-up
        // test.
        drug("Y2", "维生素C片", "A", "T", {{"TM", "6900000000002"}, {"JP", "WSSCP"}, {"ID", "1234567"}});
        drug("Y3", "特价口罩", "A", "F");
        drug("Y4", "医用棉签", "N", "T");
        // The customer holds the name of a price, not a column: 会员价 here is what PriceColumn is
        // later expected to report as HYJ.
        main().execute(QStringLiteral("update BM_WLDW set SYZK=95,SYJG=? where BM='M01'"), {QStringLiteral("会员价")});
        method("C9", "多帐户", kMultiAccount);
    }

    void TearDown() override
    {
        // A skipped test never filled m_settings, so writing it back would overwrite the live
        // settings with defaults.
        if (!IsSkipped())
            core::Settings() = m_settings;
        SlipTest::TearDown();
    }

    void drug(const char *code, const char *name, const char *cost, const char *discountable, const QVariantMap &extra = {})
    {
        // PFJ 4, LSJ 6, HYJ 5 and JJ 1 all differ, so a price or cost read from a line tells which
        // column it came from.
        QVariantMap row{{"BM", code}, {"MC", QString::fromUtf8(name)}, {"CB_FLAG", cost}, {"YXQX", 0},
                        {"QY_FLAG", "T"}, {"JJ", 1}, {"PFJ", 4}, {"LSJ", 6}, {"HYJ", 5}, {"DZ_FLAG", discountable},
                        {"JF_FLAG", "T"}};
        // Inserting into a QVariantMap replaces the value of an existing key, so whatever a caller
        // passes in extra wins over the defaults above.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("BM_YP"), row);
    }
    static QString field(const db::Dataset &ds, const char *name) { return ds.FieldByName(QLatin1String(name)).AsString(); }
    static double figure(const db::Dataset &ds, const char *name) { return ds.FieldByName(QLatin1String(name)).AsFloat(); }

    // The lines as drug:batch:SL in grid order.
    static QStringList lineList(db::Dataset &lines)
    {
        // Rows are counted from 1. The walk moves the dataset's own cursor and leaves it on the
        // last line, so a test that wants to read or edit another line afterwards has to call
        // SetRecNo again.
        QStringList out;
        for (int row = 1; row <= lines.RecordCount(); ++row) {
            lines.SetRecNo(row);
            out << field(lines, "YPBM") + QLatin1Char(':') + field(lines, "SCPH") + QLatin1Char(':')
                       + QString::number(figure(lines, "SL"));
        }
        return out;
    }

    QString stored(const QString &id, const char *column)
    {
        return text(QStringLiteral("select %1 from XTD_ZB where ID=?").arg(QLatin1String(column)), {id});
    }

    // An audited slip of three lines of Y1 batch P1 and Y2 to copy from.
    QString slipToCopy(const QString &customer = QStringLiteral("M01"))
    {
        // The date lies within the December range that chooseInPicker searches. The number is
        // fixed at S1, so the helper is meant for one call in a test.
        insert(QStringLiteral("XSD_ZB"), {{"ID", "S1"}, {"RQ", QDateTime(QDate(2026, 12, 20), QTime(9, 0))}, {"SH", "T"},
                                          {"DWBM", customer}, {"DWMC", "张三"}, {"BMBM", "01"}, {"JBRBM", "0000"}});
        // The amounts are 2 × 5 = 10, 3 × 6 = 18 and 1 × 5 = 5, together 33. The first and third
        // rows share drug and batch, so a copy that merged them would show two lines instead of
        // three.
        const struct
        {
            int xh;
            const char *drug, *batch;
            double quantity, price, cost;
        } rows[] = {{1, "Y1", "P1", 2, 5, 2}, {2, "Y2", "Q1", 3, 6, 1.5}, {3, "Y1", "P1", 1, 5, 2}};
        for (const auto &r : rows)
            insert(QStringLiteral("XSD_MX"), {{"ID", "S1"}, {"XH", r.xh}, {"NB", r.xh}, {"YPBM", r.drug}, {"YPMC", r.drug},
                                              {"SCPH", r.batch}, {"XS", r.quantity}, {"SL", r.quantity}, {"ZK", 100},
                                              {"YJ", r.price}, {"YJ_HS", r.price}, {"DJ", r.price}, {"DJ_HS", r.price}, {"JE", r.quantity * r.price}, {"RT", 0}, {"SE", 0},
                                              {"HJ", r.quantity * r.price}, {"CBJJ", r.cost}, {"CB", "A"}, {"JG", "F"},
                                              {"ZP", "F"}, {"DZ", "T"}, {"JF", "T"}, {"CKBM", "0101"},
                                              {"CKMC", "主仓库"}});
        return QStringLiteral("S1");
    }

    static void chooseInPicker(ScriptedResponder &responder, const QString &number)
    {
        // The callback runs later, when the form opens the picker, so the number is captured by
        // value. If the slip is not among the rows found, the dialog ends as rejected and the copy
        // does not take place, which the caller's checks then show.
        responder.expectDialog(QStringLiteral("TFormCX_CKDJ"), [number](QDialog &d) {
            auto &picker = static_cast<forms::TFormCX_CKDJ &>(d);
            picker.DateEdit1->setDate(QDate(2026, 12, 1));
            picker.DateEdit2->setDate(QDate(2026, 12, 31));
            picker.btSearchClick();
            if (!picker.Rows().Locate(QStringLiteral("ID"), {number}))
                return int(QDialog::Rejected);
            picker.btOKClick();
            return picker.result();
        });
    }

    core::SettingsVars m_settings;
};

// One return is taken from the default customer to a member and back to a wholesale sale, to show
// that lines already entered follow the customer and the sale type. Y2 goes from 6 to 5 to 4 on
// the way, that is from LSJ to HYJ to PFJ.
TEST_P(ReturnFormTest, ANewReturnItsCustomersPricesAndDiscounts)
{
    ScriptedResponder responder;
    TFormXS_THD form;
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_EQ(field(form.SQL_ZB, "DWBM"), QStringLiteral("C01"));
    EXPECT_EQ(field(form.SQL_ZB, "JSFSBM"), QStringLiteral("C0"));
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZDZK"), 100);
    EXPECT_EQ(form.SQL_ZB.FieldByName(QStringLiteral("FS")).AsInteger(), 1);
    EXPECT_EQ(field(form.SQL_ZB, "LX"), QStringLiteral("零售"));
    EXPECT_EQ(field(form.SQL_ZB, "JQH"), core::Session().ComputerName);
    EXPECT_EQ(field(form.SQL_ZB, "SH"), QStringLiteral("F"));
    ASSERT_EQ(form.SQL_JS.RecordCount(), 1);
    EXPECT_EQ(field(form.SQL_JS, "BM"), QStringLiteral("C0"));

    // A new line: one unit at the retail price, the drug's purchase price as its cost for now.
    ASSERT_TRUE(form.AddReturnLine(QStringLiteral("Y2"), 1));
    // C01 buys retail, so the price is LSJ 6. No batch has been entered yet, so the cost is the
    // drug's JJ of 1 and not the cost of a stock row.
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "DJ"), 6);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "ZK"), 100);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "CBJJ"), 1);
    EXPECT_EQ(field(form.SQL_MX, "CKBM"), QStringLiteral("0101"));
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 6);

    // The member buys at 会员价 and 95 %; the line is priced again.
    form.SQL_ZBDWBMSetText(QStringLiteral("M01"));
    EXPECT_EQ(form.PriceColumn(), QStringLiteral("HYJ"));
    EXPECT_DOUBLE_EQ(form.CustomerDiscount(), 95);
    // The line was added before the customer changed. It must now show 5 and 95 where it showed 6
    // and 100.
    form.SQL_MX.First();
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "ZK"), 95);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "DJ"), 5);
    // A drug that may not be discounted keeps 100 and refuses a typed discount.
    form.SQL_MX.Append();
    // Mode 1 fills the current line, so the Append above is needed to keep Y2's line from being
    // overwritten.
    ASSERT_TRUE(form.AddReturnLine(QStringLiteral("Y3"), 2));
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "ZK"), 100);
    // Y3 has DZ_FLAG F, so the member's 95 % does not reach it. The typed 80 must raise this
    // message and leave 100 in the field.
    responder.expectMessage(QStringLiteral("该药品不允许打折！"), ui::Answer::Ok);
    type(form.SQL_MX, "ZK", QStringLiteral("80"));
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "ZK"), 100);

    // A customer typed that matches nobody.
    responder.expectMessage(QStringLiteral("无符合条件的客户！"), ui::Answer::Ok);
    form.SQL_ZBDWBMSetText(QStringLiteral("NOBODY"));
    // A non-member on wholesale buys at PFJ.
    form.SQL_ZBDWBMSetText(QStringLiteral("C01"));
    // The sale type is set after the customer, and the line must follow both: the price drops to
    // PFJ 4 and the member's 95 gives way to 100 again.
    form.SQL_ZB.FieldByName(QStringLiteral("LX")).SetAsString(QStringLiteral("批发"));
    EXPECT_EQ(form.PriceColumn(), QStringLiteral("PFJ"));
    form.SQL_MX.First();
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "DJ"), 4);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "ZK"), 100);
}

// The cases share one form and run in order, so each expected list builds on the one before. Mode
// 2 turns the Y1 line into Y2 in place, modes 3 and 4 each add a line, and a text that finds
// nothing leaves the list as it was.
TEST_P(ReturnFormTest, TheDrugLookUpOfEachMode)
{
    lumora::testing::LoopbackHttpServer service;
    ASSERT_TRUE(service.listening());
    // The same reply is given to whatever is asked. The drug object is turned into text first and
    // travels as a string inside message, so the reader has to parse JSON twice to reach the batch
    // B5.
    service.answerer = [](const lumora::testing::HttpReceived &) -> std::optional<QByteArray> {
        const QJsonObject drug{{QStringLiteral("scph"), QStringLiteral("B5")}, {QStringLiteral("scrq"), QStringLiteral("2026-03-01")},
                               {QStringLiteral("yxqz"), QStringLiteral("2028-02-29")}};
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("code"), 0},
                                      {QStringLiteral("message"),
                                       QString::fromUtf8(QJsonDocument(drug).toJson(QJsonDocument::Compact))}})
                .toJson(QJsonDocument::Compact);
        return lumora::testing::LoopbackHttpServer::answer("200 OK", body, {}, "application/json; charset=utf-8");
    };
    // This replaces the 无 from SetUp. The address carries no port; the port the loopback server
    // happened to get is handed over separately on the next line.
    core::Settings().DrugCodeServerAddr = QStringLiteral("127.0.0.1");
    core::SetSupervisionServicePortForTests(service.port());

    ScriptedResponder responder;
    TFormXS_THD form;
    form.tbADDClick();
    const struct
    {
        int mode;
        const char *text;
        bool taken;
        QStringList lines;
    } cases[] = {
        // Chosen and typed fill the current line; scanned ones add a line once it has a drug.
        {1, "Y1", true, {QStringLiteral("Y1::1")}},
        {2, "WSSCP", true, {QStringLiteral("Y2::1")}},
        {3, "6900000000002", true, {QStringLiteral("Y2::1"), QStringLiteral("Y2::1")}},
        {4, "Y1", true, {QStringLiteral("Y2::1"), QStringLiteral("Y2::1"), QStringLiteral("Y1::1")}},
        {2, "ZZZ", false, {QStringLiteral("Y2::1"), QStringLiteral("Y2::1"), QStringLiteral("Y1::1")}},
        // A supervision code: the drug by its code's first digits, the batch the regulator names.
        {5, "12345678901234567890", true,
         {QStringLiteral("Y2::1"), QStringLiteral("Y2::1"), QStringLiteral("Y1::1"), QStringLiteral("Y2:B5:1")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        if (!c.taken)
            responder.expectMessage(QStringLiteral("无符合条件的药品(ZZZ)！"), ui::Answer::Ok);
        // After the previous pass lineList left the cursor on the last line. The failing mode 2
        // text therefore meets a line that already holds Y1 and must not disturb it.
        EXPECT_EQ(form.AddReturnLine(QString::fromLatin1(c.text), c.mode), c.taken);
        EXPECT_EQ(lineList(form.SQL_MX), c.lines);
    }
    // Six look-ups were made, but only the one in mode 5 may record a supervision code, and it is
    // kept at its full twenty digits.
    EXPECT_EQ(form.SQL_JG_JGDTB.RecordCount(), 1);
    EXPECT_EQ(field(form.SQL_JG_JGDTB, "CODE"), QStringLiteral("12345678901234567890"));
    // The port is not part of core::Settings, so TearDown would not put it back. The checks since
    // it was set are EXPECT ones, which do not leave the test early, so this line is reached.
    core::SetSupervisionServicePortForTests(0);
}

TEST_P(ReturnFormTest, DosesBatchesAndCostsOfTheLines)
{
    ScriptedResponder responder;
    TFormXS_THD form;
    form.tbADDClick();
    ASSERT_TRUE(form.AddReturnLine(QStringLiteral("Y1"), 1));
    // The quantity is typed before the batch, so the cost figures below also show that choosing a
    // batch works out the line again for units already entered.
    type(form.SQL_MX, "XS", QStringLiteral("2"));
    // A scanned address gives its last part as the batch, with the stock row's warehouse and cost.
    type(form.SQL_MX, "SCPH", QStringLiteral("http://trace.example.cn/q?code=1&ph=P1"));
    EXPECT_EQ(field(form.SQL_MX, "SCPH"), QStringLiteral("P1"));
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "CBJJ"), 2);
    EXPECT_EQ(field(form.SQL_MX, "CKBM"), QStringLiteral("0101"));
    // Two units at the stock row's cost of 2 make 4, and two units at the price of 6 make 12.
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "XSCB"), 4);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "JE"), 12);
    // Two doses double every line.
    form.SQL_ZB.FieldByName(QStringLiteral("FS")).SetAsInteger(2);
    // SL is the typed quantity times the doses, 2 × 2 = 4, and the amount follows it, 4 × 6 = 24.
    // The grid title for XS names the doses because that column holds the quantity of one dose.
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "SL"), 4);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "JE"), 24);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "HJ"), 24);
    EXPECT_EQ(form.DBGridEh1->columnByField(QStringLiteral("XS"))->title(), QStringLiteral("数量\r(2付)"));
    // A drug not kept in stock: no cost, its amount is its margin.
    form.SQL_MX.Append();
    ASSERT_TRUE(form.AddReturnLine(QStringLiteral("Y4"), 1));
    // The cost must be null and not zero. The header's cost is then that of Y1 alone, 4 × 2 = 8.
    EXPECT_TRUE(form.SQL_MX.FieldByName(QStringLiteral("XSCB")).IsNull());
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "XSML"), figure(form.SQL_MX, "JE"));
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZCB"), 8);
}

// The whole discount and the doses prompts: a figure no return can hold is refused naming its
// prompt and changes nothing; a text that is no number means none (100) and one.
TEST_P(ReturnFormTest, TheDiscountAndDosesPromptsRefuseFiguresNoReturnHolds)
{
    // The rows run on one form, so a refused figure is compared with what the row before it left:
    // 90 stays after both refused discounts and 2 after the refused doses. The text x would hide
    // nothing here, since it moves the discount from 90 to 100 and the doses from 2 to 1.
    ScriptedResponder responder;
    TFormXS_THD form;
    form.tbADDClick();
    ASSERT_TRUE(form.AddReturnLine(QStringLiteral("Y2"), 1));
    const struct
    {
        int command;
        const char *typed, *refusal, *column;
        double stored;
    } cases[] = {
        {core::HotKey::WholeDiscount, "90", nullptr, "ZDZK", 90},
        {core::HotKey::WholeDiscount, "99999999999999999999", "[整单折扣]的值[99999999999999999999]超出允许范围！", "ZDZK", 90},
        {core::HotKey::WholeDiscount, "-10", "[整单折扣]不能为负数！", "ZDZK", 90},
        {core::HotKey::WholeDiscount, "x", nullptr, "ZDZK", 100},
        {core::HotKey::Doses, "2", nullptr, "FS", 2},
        {core::HotKey::Doses, "12345678901", "[付(副)数]的值[12345678901]超出允许范围！", "FS", 2},
        {core::HotKey::Doses, "x", nullptr, "FS", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // The lambda may hold c by reference because HotKey opens the prompt and closes it within
        // the same pass of the loop.
        responder.expectDialog(QStringLiteral("TFormInputQuery"), [&c](QDialog &d) {
            static_cast<core::TFormInputQuery &>(d).Edit()->setText(QLatin1String(c.typed));
            return int(QDialog::Accepted);
        });
        if (c.refusal)
            responder.expectMessage(QString::fromUtf8(c.refusal), ui::Answer::Ok);
        // The key counts as handled even when the figure is refused, so true is expected for every
        // row.
        EXPECT_TRUE(form.HotKey(c.command));
        EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, c.column), c.stored);
    }
}

// Follows a copied slip through its whole life: copy, cut down, save, audit and cancel. The last
// part repeats the copy with a customer that no longer exists.
TEST_P(ReturnFormTest, ASlipCopiedSavedAuditedAndCancelled)
{
    const QString slip = slipToCopy();
    ScriptedResponder responder;
    TFormXS_THD form;
    form.tbADDClick();
    chooseInPicker(responder, slip);
    form.tbCKClick();
    EXPECT_EQ(field(form.SQL_ZB, "DWBM"), QStringLiteral("M01"));
    EXPECT_EQ(field(form.SQL_ZB, "JBRBM"), QStringLiteral("0000"));
    EXPECT_EQ(lineList(form.SQL_MX), (QStringList{QStringLiteral("Y1:P1:2"), QStringLiteral("Y2:Q1:3"), QStringLiteral("Y1:P1:1")}));
    // The second line shows that price and cost are the slip's own: 1.5 is what the slip stored,
    // while Y2's purchase price is 1.
    form.SQL_MX.SetRecNo(2);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "DJ"), 6);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "CBJJ"), 1.5);
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 33);
    // Fewer lines and less than was sold are allowed.
    form.SQL_MX.SetRecNo(3);
    form.DeleteLine();
    form.SQL_MX.SetRecNo(2);
    type(form.SQL_MX, "XS", QStringLiteral("1"));
    // Without the third line's 5 and with one unit of Y2 left, the total is 10 + 6 = 16.
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 16);

    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.tbSaveClick();
    // The number is read once the save has succeeded, and the stored row is looked up by it from
    // here on.
    const QString id = form.Edit_ID->text();
    ASSERT_EQ(stored(id, "SH"), QStringLiteral("F"));
    EXPECT_EQ(number(QStringLiteral("select count(*) from XTD_MX where ID=?"), {id}), 2);

    form.btOKClick();
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("T"));
    // Two units of Y1 go back into batch P1, so 10 becomes 12. Nothing was paid now, so the whole
    // 16 is owed to the customer, and the cancel must undo both figures.
    EXPECT_DOUBLE_EQ(stock().kcsl, 12);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "YINFYE"), 16);
    form.btNotOKClick();
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(stock().kcsl, 10);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "YINFYE"), 0);

    // A slip whose customer is gone: its header fields are taken, its lines are not.
    main().execute(QStringLiteral("update XSD_ZB set DWBM='GONE'"));
    form.tbADDClick();
    // The picker still finds the slip, since only its customer code was changed. A new return was
    // opened first, so the empty drug code at the end shows that no line was copied and not that
    // old lines were cleared.
    chooseInPicker(responder, slip);
    responder.expectMessage(QStringLiteral("参考单据中的客户不存在！"), ui::Answer::Ok);
    form.tbCKClick();
    EXPECT_EQ(field(form.SQL_ZB, "DWBM"), QStringLiteral("GONE"));
    EXPECT_TRUE(field(form.SQL_MX, "YPBM").isEmpty());
}

// A new return is the default customer's store's; citing a slip of 城东店 sold wholesale brings
// that store, its salesperson and the sale type.
TEST_P(ReturnFormTest, ANewReturnIsTheDefaultCustomersStoreAndACitedSlipBringsItsStoreAndSaleType)
{
    // The warehouse and the employee both have the code 0201, in different tables. Both belong to
    // store 02, so the copied header and lines can be told from those of store 01.
    insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", "城东店"}, {"FL", "*"}, {"LX", "门店"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_CK"), {{"BM", "0201"}, {"MC", "城东店仓库"}, {"BMBM", "02"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_YG"), {{"BM", "0201"}, {"MC", "周晓燕"}, {"BMBM", "02"}, {"GW", "销售岗"}, {"QY_FLAG", "T"}});
    ScriptedResponder responder;
    TFormXS_THD form;
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_EQ(field(form.SQL_ZB, "DWBM"), QStringLiteral("C01"));
    EXPECT_EQ(field(form.SQL_ZB, "BMBM"), QStringLiteral("01"));
    EXPECT_EQ(field(form.SQL_ZB, "LX"), QStringLiteral("零售"));

    slipToCopy(QStringLiteral("C01"));
    // The slip is moved to store 02 after it is written, but its lines keep warehouse 0101. That
    // is what makes the 0201 expected on the return's line meaningful.
    main().execute(QStringLiteral("update XSD_ZB set BMBM='02',JBRBM='0201',LX=? where ID='S1'"), {kWholesaleSale});
    responder.expectDialog(QStringLiteral("TFormCX_CKDJ"), [](QDialog &d) {
        auto &picker = static_cast<forms::TFormCX_CKDJ &>(d);
        // This time the slip is chosen by typing its number. Edit_IDExit stands for leaving the
        // field and has to run before the choice is confirmed.
        picker.Edit_ID->setText(QStringLiteral("S1"));
        picker.Edit_IDExit();
        picker.btOKClick();
        return picker.result();
    });
    form.tbCKClick();
    EXPECT_EQ(field(form.SQL_ZB, "BMBM"), QStringLiteral("02"));
    EXPECT_EQ(field(form.SQL_ZB, "BMMC"), QStringLiteral("城东店"));
    EXPECT_EQ(form.DBLookupComboboxEh_BM->currentData().toString(), QStringLiteral("02"));
    EXPECT_EQ(field(form.SQL_ZB, "JBRBM"), QStringLiteral("0201"));
    EXPECT_EQ(field(form.SQL_ZB, "JBRMC"), QStringLiteral("周晓燕"));
    EXPECT_EQ(field(form.SQL_ZB, "LX"), kWholesaleSale);
    EXPECT_EQ(form.DBComboBox_LX->currentText(), kWholesaleSale);
    EXPECT_EQ(form.PriceColumn(), QStringLiteral("PFJ"));
    // The lines come back as they were sold, into the cited store's warehouse.
    EXPECT_EQ(lineList(form.SQL_MX), (QStringList{QStringLiteral("Y1:P1:2"), QStringLiteral("Y2:Q1:3"), QStringLiteral("Y1:P1:1")}));
    // The sale type now points at PFJ, which is 4 for Y2, yet the line must keep the 6 it was sold
    // at. A copied line is not priced again.
    form.SQL_MX.SetRecNo(2);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "DJ"), 6);
    EXPECT_EQ(field(form.SQL_MX, "CKBM"), QStringLiteral("0201"));
}

// Shows how the paid-now amount and the settlement rows depend on each other. Typing XJS changes
// the first row, and confirming the split dialog sets XJS to the sum of the rows.
TEST_P(ReturnFormTest, SeveralAccountsSplitAndThePaidNowAmount)
{
    ScriptedResponder responder;
    TFormXS_THD form;
    form.tbADDClick();
    ASSERT_TRUE(form.AddReturnLine(QStringLiteral("Y1"), 1));
    type(form.SQL_MX, "XS", QStringLiteral("20"));
    type(form.SQL_MX, "DJ", QStringLiteral("5"));
    ASSERT_DOUBLE_EQ(figure(form.SQL_ZB, "YJS"), 100);
    type(form.SQL_ZB, "TJE", QStringLiteral("10"));
    type(form.SQL_ZB, "XJS", QStringLiteral("30"));
    // 100 less the 10 taken off leaves 90 due, and 30 paid now leaves 60 open.
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "YJS"), 90);
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "WJS"), 60);
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "EJS"), 30);

    // Several accounts: a row for every other enabled method, the first with what is paid now.
    form.SQL_ZB.FieldByName(QStringLiteral("JSFSBM")).SetAsString(QStringLiteral("C9"));
    QStringList methods;
    for (int row = 1; row <= form.SQL_JS.RecordCount(); ++row) {
        form.SQL_JS.SetRecNo(row);
        methods << field(form.SQL_JS, "BM") + QLatin1Char('=') + QString::number(figure(form.SQL_JS, "JSJE"));
    }
    EXPECT_EQ(methods, (QStringList{QStringLiteral("C0=30"), QStringLiteral("C2=0"), QStringLiteral("C4=0")}));
    // The new amount goes to the first row, and the open rest becomes 90 − 50 = 40.
    type(form.SQL_ZB, "XJS", QStringLiteral("50"));
    form.SQL_JS.First();
    EXPECT_DOUBLE_EQ(figure(form.SQL_JS, "JSJE"), 50);
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "WJS"), 40);

    bool opened = false;
    // The first opening is rejected and only proves that the button leads to this dialog. The flag
    // is captured by reference and is read after btAssignJEClick has returned.
    responder.expectDialog(QStringLiteral("TFormAssignJE1"), [&opened](QDialog &) {
        opened = true;
        return int(QDialog::Rejected);
    });
    form.btAssignJEClick();
    EXPECT_TRUE(opened);

    // Split and confirmed: what is paid now follows the rows, which the form's own handler of
    // the amount paid now leaves alone while the dialog writes them.
    responder.expectDialog(QStringLiteral("TFormAssignJE1"), [&form](QDialog &d) {
        // The cast to a reference throws if the dialog is of another type, so a wrong dialog
        // cannot be written to by mistake.
        auto &split = dynamic_cast<purchasing::TFormAssignJE1 &>(d);
        const struct
        {
            int row;
            const char *amount;
        } typed[] = {{1, "20"}, {2, "15"}};
        for (const auto &t : typed) {
            // The dialog works on the form's own SQL_JS, so the test moves and posts that dataset
            // directly. Each row must be posted before the next is selected.
            form.SQL_JS.SetRecNo(t.row);
            form.SQL_JS.FieldByName(QStringLiteral("JSJE")).SetText(QLatin1String(t.amount));
            form.SQL_JS.Post();
        }
        split.btOKClick();
        return int(QDialog::Accepted);
    });
    form.btAssignJEClick();
    QStringList split;
    for (int row = 1; row <= form.SQL_JS.RecordCount(); ++row) {
        form.SQL_JS.SetRecNo(row);
        split << field(form.SQL_JS, "BM") + QLatin1Char('=') + QString::number(figure(form.SQL_JS, "JSJE"));
    }
    // C4 was left at 0 and its row is gone after the confirmation. XJS is now 20 + 15 = 35, and 90
    // − 35 = 55 stays open.
    EXPECT_EQ(split, (QStringList{QStringLiteral("C0=20"), QStringLiteral("C2=15")}));
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "XJS"), 35);
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "WJS"), 55);

    // Paid now beyond what is due is refused at save.
    type(form.SQL_ZB, "XJS", QStringLiteral("95"));
    responder.expectMessage(QStringLiteral("[本次现付]不能大于[应付]！"), ui::Answer::Ok);
    form.tbSaveClick();
    EXPECT_EQ(number(QStringLiteral("select count(*) from XTD_ZB")), 0);
}

TEST_P(ReturnFormTest, AStoredValueRefundAsksForTheCardPassword)
{
    // The password is stored hashed, so the row has to be built with the same hash function for
    // the typed 123 to match.
    insert(QStringLiteral("HY_CARD"), {{"CARD", "K1"}, {"KHBM", "M01"}, {"STATE", "在用"},
                                       {"YXQZ", QDateTime(QDate(2030, 1, 1), QTime(0, 0))},
                                       {"MM", sys::hashPassword(QStringLiteral("123"))}});
    ScriptedResponder responder;
    TFormXS_THD form;
    form.tbADDClick();
    form.SQL_ZBDWBMSetText(QStringLiteral("M01"));
    form.SQL_ZB.FieldByName(QStringLiteral("JSFSBM")).SetAsString(QStringLiteral("C2"));
    ASSERT_TRUE(form.AddReturnLine(QStringLiteral("Y2"), 1));
    type(form.SQL_MX, "SCPH", QStringLiteral("P1"));
    type(form.SQL_ZB, "XJS", QStringLiteral("3"));
    ASSERT_DOUBLE_EQ(figure(form.SQL_ZB, "YJS"), 5) << "HYJ at the member's price";
    // Both attempts are made on the same return. The wrong password must leave it open to a second
    // try.
    for (const char *typed : {"999", "123"}) {
        const QString entry = QLatin1String(typed);
        responder.expectDialog(QStringLiteral("TFormInputQuery"), [entry](QDialog &d) {
            static_cast<core::TFormInputQuery &>(d).Edit()->setText(entry);
            return int(QDialog::Accepted);
        });
        if (entry == QLatin1String("999"))
            responder.expectMessage(QStringLiteral("密码错!"), ui::Answer::Ok);
        form.btOKClick();
        // After the wrong password SH reads F, so the return has already been stored by then:
        // btOKClick saves before it asks, and only the audit is held back.
        EXPECT_EQ(stored(form.Edit_ID->text(), "SH"), entry == QLatin1String("999") ? QStringLiteral("F") : QStringLiteral("T"));
    }
    EXPECT_DOUBLE_EQ(stored(form.Edit_ID->text(), "CZJE").toDouble(), 3);
}

TEST_P(ReturnFormTest, UnderStrictGspTheAcceptanceFormAuditsAndItsCloseSavesSilently)
{
    // In this mode entry and acceptance are two steps, so the first form may save but its audit
    // button stays disabled. The return is opened a second time below for the acceptor.
    core::Settings().StrictGspFlow = true;
    insert(QStringLiteral("GSP_Customer"), {{"DWBM", "C01"}, {"SHR", "管理员"}});
    ScriptedResponder responder;
    QString id;
    {
        TFormXS_THD form;
        form.tbADDClick();
        ASSERT_TRUE(form.AddReturnLine(QStringLiteral("Y1"), 1));
        type(form.SQL_MX, "SCPH", QStringLiteral("P1"));
        EXPECT_TRUE(field(form.SQL_MX, "YSJL").isEmpty()) << "left to the acceptor";
        EXPECT_FALSE(form.btOK->isEnabled());
        responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
        form.tbSaveClick();
        id = form.Edit_ID->text();
    }
    // The entry form has been destroyed at the end of its block, so the review form has to load
    // the return from the database by its number.
    std::unique_ptr<TFormXS_THD> review = TFormXS_THD::CreateForReview(nullptr, id);
    ASSERT_TRUE(review->HeaderOpen());
    EXPECT_TRUE(review->windowTitle().endsWith(QStringLiteral("验收 ( 单号: ") + id + QStringLiteral(" )")));
    EXPECT_TRUE(review->btOK->isEnabled());
    ASSERT_TRUE(review->Panel_FH);
    EXPECT_FALSE(review->Panel_FH->isHidden());
    review->SQL_MX.First();
    // Only two of the three acceptance fields are filled, so the refusal below must come from the
    // missing YSJL.
    for (const char *column : {"BZQK", "ZLZK"})
        review->SQL_MX.FieldByName(QLatin1String(column)).SetAsString(QStringLiteral("合格"));
    review->SQL_MX.Post();
    responder.expectMessage(QStringLiteral("当前行的[验收结论]还没有填写呢！"), ui::Answer::Ok);
    review->btOKClick();
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("F"));
    // The acceptor's entries are kept on closing, without a question.
    review->btAllPassedClick();
    // No message is scripted for the close. The stored YSJL shows that it saved the entries, and
    // SH at F shows that it did not audit.
    EXPECT_TRUE(review->FormCloseQuery());
    EXPECT_EQ(text(QStringLiteral("select YSJL from XTD_MX where ID=?"), {id}), QStringLiteral("合格"));
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("F"));
}

// The return's own print variables, as the frame's print asks them.
class ReturnWindow : public TFormXS_THD
{
public:
    using TFormXS_THD::PrintVariable;
};

TEST_P(ReturnFormTest, TheMemberCardAndTheInsuranceRecordPrint)
{
    // K2 is inserted before K1, yet K1 is expected in print, so the card is not simply the first
    // one entered.
    insert(QStringLiteral("HY_CARD"), {{"CARD", "K2"}, {"KHBM", "M01"}, {"STATE", "在用"}});
    insert(QStringLiteral("HY_CARD"), {{"CARD", "K1"}, {"KHBM", "M01"}, {"STATE", "在用"}});
    ScriptedResponder responder;
    QString id;
    {
        TFormXS_THD entry;
        entry.tbADDClick();
        entry.SQL_ZBDWBMSetText(QStringLiteral("M01"));
        ASSERT_TRUE(entry.AddReturnLine(QStringLiteral("Y1"), 1));
        type(entry.SQL_MX, "SCPH", QStringLiteral("P1"));
        responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
        entry.tbSaveClick();
        id = entry.Edit_ID->text();
    }
    insert(QStringLiteral("YB_JSXX"), {{"DJLX", "XTD"}, {"DJID", id}, {"TCZF", 12.5}});
    ReturnWindow form;
    form.Edit_ID->setText(id);
    form.Edit_IDExit();
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_EQ(form.PrintVariable(QStringLiteral("HYKH")), std::optional<QString>(QStringLiteral("K1")));
    ASSERT_TRUE(form.PrintVariable(QStringLiteral("YB#TCZF")).has_value());
    EXPECT_DOUBLE_EQ(form.PrintVariable(QStringLiteral("YB#TCZF"))->toDouble(), 12.5);
    // An insurance column that does not exist gives an empty text, while a name the return does
    // not know gives no value at all. The difference matters because only the second leaves the
    // name to the frame.
    EXPECT_EQ(form.PrintVariable(QStringLiteral("YB#NOSUCH")), std::optional<QString>(QString()));
    EXPECT_FALSE(form.PrintVariable(QStringLiteral("TITLE")).has_value()) << "the frame's";
}

// Hot key 408: the card's member becomes the customer; the card is the one the audit checks and
// "HYKH" prints, until another customer entry forgets it.
TEST_P(ReturnFormTest, TheMemberCardKeyGivesTheMemberWhoseCardTheAuditChecksAndPrints)
{
    insert(QStringLiteral("HY_CARD"), {{"CARD", "K1"}, {"KHBM", "M01"}, {"STATE", "在用"}});
    insert(QStringLiteral("HY_CARD"), {{"CARD", "K9"}, {"KHBM", "M01"}, {"STATE", "挂失"}});
    ScriptedResponder responder;
    ReturnWindow form;
    form.tbADDClick();
    {
        // The fake entry supplies the member and the card only while it is in scope, so the hot
        // key has to be pressed inside this block.
        const lumora::testing::FakeMemberCardEntry entry(QStringLiteral("M01"), QStringLiteral("K9"));
        responder.expectDialog(QStringLiteral("TFormInputCard"), [](QDialog &) { return int(QDialog::Accepted); });
        EXPECT_TRUE(form.HotKey(core::HotKey::MemberCard));
    }
    EXPECT_EQ(field(form.SQL_ZB, "DWBM"), QStringLiteral("M01"));
    EXPECT_TRUE(form.MemberCustomer());
    // K9 is kept although it is reported lost. The key does not refuse it; the audit does.
    EXPECT_EQ(form.MemberCard(), QStringLiteral("K9"));
    EXPECT_EQ(form.PrintVariable(QStringLiteral("HYKH")), std::optional<QString>(QStringLiteral("K9")));
    ASSERT_TRUE(form.AddReturnLine(QStringLiteral("Y2"), 1));
    type(form.SQL_MX, "SCPH", QStringLiteral("P1"));
    responder.expectMessage(QStringLiteral("该会员卡号已挂失！"), ui::Answer::Ok);
    form.btOKClick();
    // The refusal comes after the save, so the return exists and is still not audited.
    EXPECT_EQ(stored(form.Edit_ID->text(), "SH"), QStringLiteral("F"));

    // Entering the same member by code is enough to forget the card. Printing then falls back to
    // K1, found through the customer.
    form.SQL_ZBDWBMSetText(QStringLiteral("M01"));
    EXPECT_TRUE(form.MemberCard().isEmpty());
    EXPECT_EQ(form.PrintVariable(QStringLiteral("HYKH")), std::optional<QString>(QStringLiteral("K1")));
}

} // namespace

// TEST_P bodies do not run by themselves; this registers them once for each database engine.
LUMORA_INSTANTIATE_ENGINES(ReturnFormTest);
