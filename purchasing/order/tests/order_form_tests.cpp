/*
 * Drives the purchase order form through the handlers behind its buttons, boxes and fields,
 * against a test database, and checks both what the form shows and what the tables hold
 * afterwards. OrderFormTest prepares supplier G01, drug D1 and the settings, and its cases take a
 * new order on from there. OrderDistributorTest does the same with a fake distributor service that
 * answers the form's requests. Messages and dialogs are answered by a ScriptedResponder, so an
 * expectation has to be queued before the call that raises it.
 */
#include "forms/lists/settlement_history.h"
#include "purchasing/kinds.h"
#include "purchasing/order/order_form.h"
#include "purchasing/order/order_generator_dialogs.h"
#include "purchasing/distributor/tests/distributor_fixture.h"
#include "testing/document_fixture.h"
#include "testing/responder.h"

#include "platform/report/layout.h"
#include "platform/ui/data_grid.h"

#include <QDir>
#include <QFileInfo>

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace lumora;
using namespace lumora::purchasing;
using namespace lumora::documents;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using lumora::purchasing::testing::httpOk;
using lumora::purchasing::testing::json;
using lumora::purchasing::testing::Received;
using lumora::purchasing::testing::requestOf;

namespace {

// Expected at each tbSaveClick below, although SetUp turns ShowSuccessPrompt off.
const QString kSaved = QStringLiteral("保存成功！");

// Goes through SetText, the route of a user's typing, so a code typed here brings the look-up, the
// price and the totals with it. The plain setters are used where a value is only planted.
void type(db::Dataset &ds, const char *field, const QString &value)
{
    ds.FieldByName(QLatin1String(field)).SetText(value);
}

// A caller that must tell an empty field from a zero asks IsNull itself, as the copy test does for
// YDSL.
double value(const db::Dataset &ds, const char *field)
{
    return ds.FieldByName(QLatin1String(field)).AsFloat();
}

QString text(const db::Dataset &ds, const char *field)
{
    return ds.FieldByName(QLatin1String(field)).AsString();
}

// Runs once per database engine. Each case starts with supplier G01 as the default and one drug,
// D1, and adds what else it needs before it opens a form.
class OrderFormTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        // The base fixture opens the database and may skip or fail. Its return leaves only its own
        // SetUp, so the state is asked again here before anything is written.
        DocumentTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The load comes first, since it would replace the values set below.
        core::LoadSystemSettings();
        core::Settings().ShowSuccessPrompt = false;
        // Whole quantities only, so the expected amounts below need no rounding.
        core::Settings().QtyDecimals = 0;
        core::Settings().DefaultSupplier = QStringLiteral("G01");
        core::Settings().DefaultSettlement = QStringLiteral("1");
        core::Settings().PurchasePriceTrack = QStringLiteral("DJ");
        // The phone and the mobile number are stored apart. The order joins them with a blank,
        // which is why LXDH is expected as "0571-1 139".
        main().execute(QStringLiteral("update BM_WLDW set LXR=?,DH=?,SJ=? where BM='G01'"),
                       {QStringLiteral("王五"), QStringLiteral("0571-1"), QStringLiteral("139")});
        // Tracked price 5 and purchase price 4 differ on purpose: the price on a line tells which
        // of the two was taken.
        drug("D1", 5, 4);
    }

    // Stores `tracked` as GZJ and `bought` as JJ; a `tracked` of 0 stands for a drug without a
    // tracked price. The usual supplier is G09, not the order's G01, so a line showing 低价医药 has it
    // from the drug and not from the header.
    void drug(const char *code, double tracked, double bought, const QVariantMap &extra = {})
    {
        QVariantMap row{{"BM", code}, {"MC", QStringLiteral("药品") + QLatin1String(code)}, {"CB_FLAG", "M"},
                        {"YXQX", 0}, {"JG_FLAG", "F"}, {"QY_FLAG", "T"}, {"JJ", bought}, {"GZJ", tracked},
                        {"MJSL", 0}, {"PFJ", 8}, {"GHSBM", "G09"}, {"GHSMC", "低价医药"}, {"SY_FLAG", "F"}};
        // Inserting an existing key replaces its value, so `extra` can override a default:
        // {"MJSL", 10} takes the place of the 0 above.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("BM_YP"), row);
    }

    // A new order on the form with one typed line.
    static void newOrderWith(TFormCG_DHD &form, const QString &drug)
    {
        // A new order already has one empty line, and the typed code lands on it; no Append is
        // needed.
        form.tbADDClick();
        type(form.SQL_MX, "YPBM", drug);
    }
};

// One order goes through its whole life here: typed, saved, audited, loaded into a second form and
// terminated. Each stage works on what the stage before it left, so the steps cannot be reordered.
TEST_P(OrderFormTest, TheFormTakesAnOrderThroughItsHandlers)
{
    ScriptedResponder responder;
    TFormCG_DHD form;
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_FALSE(form.Edit_Codebar->isVisibleTo(&form)) << "the order has no barcode box";
    db::Dataset &zb = form.SQL_ZB;
    db::Dataset &mx = form.SQL_MX;
    // The default supplier brings its contact, department and buyer.
    EXPECT_EQ(text(zb, "DWBM"), QStringLiteral("G01"));
    EXPECT_EQ(text(zb, "LXR"), QStringLiteral("王五"));
    EXPECT_EQ(text(zb, "LXDH"), QStringLiteral("0571-1 139"));
    EXPECT_EQ(text(zb, "BMBM"), QStringLiteral("01"));
    EXPECT_EQ(text(zb, "JBRBM"), QStringLiteral("0000"));
    EXPECT_EQ(text(zb, "ZZ"), QStringLiteral("F"));
    // The settlement row is there from the start, before any prepayment is typed.
    EXPECT_EQ(form.SQL_JS.RecordCount(), 1);

    // A typed supplier that matches nothing leaves supplier, department and buyer.
    responder.expectMessage(QStringLiteral("无符合条件的供货商！"), ui::Answer::Ok);
    form.SQL_ZBDWBMSetText(QStringLiteral("NOBODY"));
    // The three fields are compared as one text: "G01", "01" and "0000" joined.
    EXPECT_EQ(text(zb, "DWBM") + text(zb, "BMBM") + text(zb, "JBRBM"), QStringLiteral("G01010000"));

    // A typed code: quantity, loose units and open quantity 1 at the tracked price, the usual supplier.
    type(mx, "YPBM", QStringLiteral("D1"));
    // The line keeps the code, and the loop below checks the three quantities that the look-up
    // fills together.
    EXPECT_EQ(text(mx, "YPBM"), QStringLiteral("D1"));
    for (const char *one : {"SL", "SS", "WDSL"})
        EXPECT_DOUBLE_EQ(value(mx, one), 1) << one;
    EXPECT_DOUBLE_EQ(value(mx, "DJ"), 5);
    EXPECT_DOUBLE_EQ(value(mx, "ZK"), 100);
    EXPECT_EQ(text(mx, "DWMC"), QStringLiteral("低价医药"));
    // 10 ordered with 3 arrived leaves 7 open.
    mx.FieldByName(QStringLiteral("YDSL")).SetAsFloat(3);
    // The open quantity is worked out when SL is typed, so the arrived quantity has to be in YDSL
    // before this line.
    type(mx, "SL", QStringLiteral("10"));
    EXPECT_DOUBLE_EQ(value(mx, "WDSL"), 7);
    // The total counts what was ordered, not what is open: 10 at 5 with ZK 100 gives 50, where the
    // 7 open ones would give 35.
    EXPECT_DOUBLE_EQ(value(zb, "ZHJ"), 50);
    // The same drug typed again over the line starts it afresh at the same price, amounts included.
    mx.FieldByName(QStringLiteral("YDSL")).Clear();
    type(mx, "YPBM", QStringLiteral("D1"));
    EXPECT_DOUBLE_EQ(value(mx, "SL"), 1);
    EXPECT_DOUBLE_EQ(value(mx, "JE"), 5);
    EXPECT_DOUBLE_EQ(value(zb, "ZHJ"), 5);
    // Brings the line back to 10 ordered and 3 arrived, so that the total is 50 again for the
    // prepayment below.
    mx.FieldByName(QStringLiteral("YDSL")).SetAsFloat(3);
    type(mx, "SL", QStringLiteral("10"));
    EXPECT_DOUBLE_EQ(value(zb, "ZHJ"), 50);

    // 50 equals the order's total, the highest prepayment the save accepts, since it refuses only
    // one above the total.
    type(zb, "YJS", QStringLiteral("50"));
    type(zb, "DHDD", QStringLiteral("二号库"));
    EXPECT_TRUE(form.HotKey(core::HotKey::FocusPrepayment));
    // Nothing was typed into the settlement row; its amount has followed the prepayment in the
    // header.
    EXPECT_DOUBLE_EQ(value(form.SQL_JS, "JSJE"), 50);
    responder.expectMessage(kSaved, ui::Answer::Ok);
    form.tbSaveClick();
    // The number is read after the save and serves as the key for the queries and for the second
    // form.
    const QString id = form.Edit_ID->text();
    // Typing D1 twice has rewritten the one line; a second row here would mean that the retyped
    // code had been added.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from DHD_MX where ID=?"), {id}).toInt(), 1);

    form.btOKClick();
    ASSERT_TRUE(form.Audited());
    // The audit has moved the prepayment of 50 into the supplier's balance, and the label shows it
    // without a reload. The expected text is built with FormatNumber so that width and decimals
    // agree with the form's.
    EXPECT_EQ(form.Label_YUFYE->text(), QStringLiteral("预付余额：") + core::FormatNumber(12, 2, false, 50));
    EXPECT_FALSE(form.btOK->isEnabled());
    EXPECT_FALSE(form.HotKey(core::HotKey::FocusPrepayment)) << "unaudited only";

    // A stored order loads with its supplier's balances; 整单终止 is still usable.
    TFormCG_DHD other;
    // A second form has none of the first one's datasets, so what it shows must come from the
    // database. Leaving the number box is what loads the order.
    other.Edit_ID->setText(id);
    other.Edit_IDExit();
    ASSERT_TRUE(other.Audited());
    EXPECT_FALSE(other.Label_YUFYE->text().isEmpty());
    ASSERT_TRUE(other.CheckBox_ZZ->isEnabled());
    other.CheckBox_ZZ->click();
    responder.expectMessage(kSaved, ui::Answer::Ok);
    other.tbSaveClick();
    // Both flags are read in one text: "TT" means that the order is terminated and that the save
    // has left it audited.
    EXPECT_EQ(main().scalar(QStringLiteral("select SH||ZZ from DHD_ZB where ID=?"), {id}).toString(), QStringLiteral("TT"));

    // The saved delivery place goes into the next new order.
    form.tbADDClick();
    // This is the first form, whose order had 二号库 as its delivery place when it was saved.
    EXPECT_EQ(text(zb, "DHDD"), QStringLiteral("二号库"));
}

// The three 参考 copies: another order's lines as they are, a replenishment slip's and a
// transfer's quantities summed per drug at the tracked price; none runs the look-up's checks.
TEST_P(OrderFormTest, TheCopiesTakeLinesWithoutTheLookUpsChecks)
{
    // D2's approval document has expired: typing it would be refused.
    drug("D2", 0, 3, {{"PWXQ", "2020-01-01"}, {"MJSL", 10}});
    // Lies between 1 and 31 December, the period that the scripted picker searches.
    const QDateTime day(QDate(2026, 12, 20), QTime(9, 0));
    insert(QStringLiteral("DHD_ZB"), {{"ID", "O1"}, {"RQ", day}, {"SH", "T"}, {"DWBM", "G01"}, {"BMBM", "01"}});
    // The source line differs from the drug's record on purpose: an old name, a price of 2.5
    // against 3 and a discount of 90 show that the copy takes the line's values. Its 5 arrived and
    // 7 open must not come along.
    insert(QStringLiteral("DHD_MX"), {{"ID", "O1"}, {"XH", 1}, {"NB", 1}, {"YPBM", "D2"}, {"YPMC", QStringLiteral("旧名")},
                                      {"SL", 12}, {"YDSL", 5}, {"WDSL", 7}, {"DJ", 2.5}, {"ZK", 90}, {"JE", 30},
                                      {"HJ", 30}, {"CB", "M"}, {"MJSL", 10}});
    insert(QStringLiteral("BHD_ZB"), {{"ID", "B1"}, {"RQ", day}, {"SH", "T"}, {"BMBM", "01"}});
    int xh = 0;
    // The two D1 lines stand apart, with D2 between them, so the sum per drug cannot rely on
    // neighbouring rows: 4 + 6 gives 10.
    for (auto [code, quantity] : {std::pair{"D1", 4}, {"D2", 3}, {"D1", 6}})
        insert(QStringLiteral("BHD_MX"), {{"ID", "B1"}, {"XH", ++xh}, {"YPBM", code}, {"SL", quantity}});
    // A transfer names its department in DCBMBM, where the other two slips use BMBM.
    insert(QStringLiteral("DBD_ZB"), {{"ID", "T1"}, {"RQ", day}, {"SH", "T"}, {"DCBMBM", "01"}});
    insert(QStringLiteral("DBD_MX"), {{"ID", "T1"}, {"XH", 1}, {"YPBM", "D1"}, {"SL", 2}});

    const auto pick = [](ScriptedResponder &responder, const QString &number) {
        // The answer runs later, when the copy handler opens the picker, so `number` is captured
        // by value; a reference would outlive the argument. A slip that the search does not find
        // rejects the dialog, and the line count checked after the copy then fails.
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
    };
    ScriptedResponder responder;
    TFormCG_DHD form;
    form.tbADDClick();
    db::Dataset &mx = form.SQL_MX;

    pick(responder, QStringLiteral("O1"));
    form.PopupMenu1_DHDClick(TFormCG_DHD::CopySource::Order);
    ASSERT_EQ(mx.RecordCount(), 1) << "the empty line is reused";
    EXPECT_EQ(text(mx, "YPMC"), QStringLiteral("旧名"));
    EXPECT_DOUBLE_EQ(value(mx, "SL"), 12);
    EXPECT_DOUBLE_EQ(value(mx, "WDSL"), 12) << "all of it is open on the new order";
    EXPECT_TRUE(mx.FieldByName(QStringLiteral("YDSL")).IsNull());
    EXPECT_DOUBLE_EQ(value(mx, "ZK"), 90);
    // D2 has 10 to a pack, so 12 split into 1 full pack and 2 loose units.
    EXPECT_DOUBLE_EQ(value(mx, "JS"), 1);
    EXPECT_DOUBLE_EQ(value(mx, "SS"), 2);
    // The inserted source line has no DWMC; the name comes from the drug's own record.
    EXPECT_EQ(text(mx, "DWMC"), QStringLiteral("低价医药"));

    pick(responder, QStringLiteral("B1"));
    form.PopupMenu1_DHDClick(TFormCG_DHD::CopySource::Replenishment);
    // The slip's two drugs are added behind the copied order line: 1 + 2 lines.
    ASSERT_EQ(mx.RecordCount(), 3);
    // Record numbers count from 1, so this is the first line that the replenishment slip brought.
    mx.SetRecNo(2);
    EXPECT_EQ(text(mx, "YPBM"), QStringLiteral("D1"));
    EXPECT_DOUBLE_EQ(value(mx, "SL"), 10);
    EXPECT_DOUBLE_EQ(value(mx, "WDSL"), 10);
    EXPECT_DOUBLE_EQ(value(mx, "DJ"), 5) << "the tracked price";
    // 10 at the tracked price of 5.
    EXPECT_DOUBLE_EQ(value(mx, "JE"), 50);
    mx.SetRecNo(3);
    EXPECT_EQ(text(mx, "YPBM"), QStringLiteral("D2"));
    EXPECT_DOUBLE_EQ(value(mx, "DJ"), 3) << "no tracked price: the purchase price";

    pick(responder, QStringLiteral("T1"));
    form.PopupMenu1_DHDClick(TFormCG_DHD::CopySource::Transfer);
    ASSERT_EQ(mx.RecordCount(), 4);
    mx.Last();
    EXPECT_DOUBLE_EQ(value(mx, "SL"), 2);
    EXPECT_EQ(mx.RecNo(), 4);
    EXPECT_DOUBLE_EQ(value(form.SQL_ZB, "ZSL"), 12 + 10 + 3 + 2);
}

// Each case needs its own form, so that neither the tick nor a line carries over from the case
// before.
TEST_P(OrderFormTest, ANewLineIsPricedFromTheLastReceiptElseTheTrackedElseThePurchasePrice)
{
    // D2 has neither a tracked price nor a receipt, which leaves only its purchase price of 4.
    drug("D2", 0, 4);
    // The receipt comes from G01, the supplier that a new order has by default.
    insert(QStringLiteral("RKD_ZB"), {{"ID", "RK1"}, {"DWBM", "G01"}, {"RQ", QDateTime(QDate(2026, 12, 1), QTime())}});
    insert(QStringLiteral("RKD_MX"), {{"ID", "RK1"}, {"XH", 1}, {"YPBM", "D1"}, {"DJ", 3.3}, {"DJ_HS", 3.3},
                                      {"YJ", 3.3}, {"YJ_HS", 3.3}, {"ZK", 100}, {"RT", 0}, {"SL", 1}});
    // With the box ticked D1 takes 3.3 from the receipt and D2, without one, falls through to 4.
    // Unticked, the receipt is passed over and D1 takes its tracked 5.
    const struct
    {
        const char *drug;
        bool lastPrice;
        double price;
    } cases[] = {{"D1", true, 3.3}, {"D2", true, 4}, {"D1", false, 5}, {"D2", false, 4}};
    ScriptedResponder responder;
    for (const auto &c : cases) {
        TFormCG_DHD form;
        // The box is set before the code is typed, because the look-up prices the line at that
        // moment.
        form.CheckBox_Price->setChecked(c.lastPrice);
        newOrderWith(form, QLatin1String(c.drug));
        EXPECT_DOUBLE_EQ(value(form.SQL_MX, "DJ"), c.price) << c.drug << c.lastPrice;
        EXPECT_DOUBLE_EQ(value(form.SQL_MX, "ZK"), 100) << c.drug << c.lastPrice;
    }
    // Ticking the box re-prices the lines there are.
    TFormCG_DHD form;
    newOrderWith(form, QStringLiteral("D1"));
    // A price of 5 also shows that the box starts unticked here; otherwise the click below would
    // turn it off.
    ASSERT_DOUBLE_EQ(value(form.SQL_MX, "DJ"), 5);
    // click() acts as the user does: it toggles the box and runs its handler. The line of 1 then
    // goes from 5 to 3.3, and the order's total with it.
    form.CheckBox_Price->click();
    EXPECT_DOUBLE_EQ(value(form.SQL_MX, "DJ"), 3.3);
    EXPECT_DOUBLE_EQ(value(form.SQL_ZB, "ZHJ"), 3.3);
}

TEST_P(OrderFormTest, TheLookUpRefusesDrugsOutOfScopeOrWithAnExpiredApproval)
{
    // S1 is in category A01, which the scopes of the department and the supplier are compared
    // with.
    drug("S1", 1, 1, {{"JYFL", "A01"}});
    drug("P1", 1, 1, {{"PWXQ", "2026-12-20"}});
    // PWXQ holds text, and 长期 is no date, so it cannot expire.
    drug("P2", 1, 1, {{"PWXQ", "长期"}});
    // The first case fails on the department's scope, which lacks A01. In the second the
    // supplier's list contains A01 among others. In the third the department's scope passes, and
    // only then does the supplier's B02 refuse. A null refusal means that the code is accepted
    // without a message.
    const struct
    {
        const char *drug, *departmentScope, *supplierScope, *refusal;
    } cases[] = {
        {"S1", "B02", "", "该药品不属于本企业的经营范围！"},
        {"S1", "", "A01,B02", nullptr},
        {"S1", "A01", "B02", "该药品不属于当前供货商的经营范围！"},
        {"S1", "", "", nullptr},
        {"P1", "", "", "该药品批准文件的效期已过！"},
        {"P2", "", "", nullptr},
    };
    for (const auto &c : cases) {
        // Both scopes are written anew for each case, before its form opens, so none is left from
        // the case before.
        main().execute(QStringLiteral("update BM_BM set JYFW=? where BM='01'"), {QString::fromUtf8(c.departmentScope)});
        main().execute(QStringLiteral("update BM_WLDW set JYFW=? where BM='G01'"), {QString::fromUtf8(c.supplierScope)});
        ScriptedResponder responder;
        if (c.refusal)
            responder.expectMessage(QString::fromUtf8(c.refusal), ui::Answer::Ok);
        TFormCG_DHD form;
        newOrderWith(form, QLatin1String(c.drug));
        // After a refusal the line stays without a drug; an accepted code remains on it.
        EXPECT_EQ(text(form.SQL_MX, "YPBM"), c.refusal ? QString() : QLatin1String(c.drug)) << c.drug;
    }
}

TEST_P(OrderFormTest, TheSidePanelCountsSalesOfTheLastDays)
{
    // Sales slips dated today, 30 and 31 days ago, by the database's today.
    const QDate today = QDate::currentDate();
    // Counts the slips and sets their quantities too: 10 today, 20 at 30 days and 30 at 31 days.
    // Each sum of them is different, so the result tells which slips were counted.
    int n = 0;
    for (int daysAgo : {0, 30, 31}) {
        const QString id = QStringLiteral("XS%1").arg(++n);
        insert(QStringLiteral("XSD_ZB"), {{"ID", id}, {"BMBM", "01"}, {"RQ", QDateTime(today.addDays(-daysAgo), QTime(0, 0))}});
        insert(QStringLiteral("XSD_MX"), {{"ID", id}, {"XH", 1}, {"YPBM", "D1"}, {"SL", n * 10}});
    }
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"YPBM", "D1"}, {"SCPH", ""}, {"KCSL", 6}, {"KYSL", 6}});
    insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "02"}, {"CKBM", "0201"}, {"YPBM", "D1"}, {"SCPH", ""}, {"KCSL", 9}, {"KYSL", 9}});
    ScriptedResponder responder;
    TFormCG_DHD form;
    ASSERT_EQ(form.Edit_Days->text(), QStringLiteral("30"));
    newOrderWith(form, QStringLiteral("D1"));
    // 10 + 20: the day exactly 30 days back still counts and the one before it does not, which
    // would make 60.
    EXPECT_EQ(form.Edit_XSSL->text(), QStringLiteral("30"));
    // Only department 01's stock, until the box below is clicked and 02's 9 is added.
    EXPECT_EQ(form.Edit_KCSL->text(), QStringLiteral("6"));
    form.CheckBox_BM->click();
    EXPECT_EQ(form.Edit_KCSL->text(), QStringLiteral("15")) << "every department";

    // The purchase history hides its costs from an operator without the cost right.
    core::Settings().CostHidden = true;
    // The drug is created only now, because typing another code over the line makes the purchase
    // history load again under the changed setting.
    drug("D2", 1, 1);
    type(form.SQL_MX, "YPBM", QStringLiteral("D2"));
    ASSERT_TRUE(form.SQL_CGJL.Active());
    EXPECT_FALSE(form.DBGridEh2->columnByField(QStringLiteral("DJ"))->isShown());
    EXPECT_TRUE(form.DBGridEh2->columnByField(QStringLiteral("SL"))->isShown());
    // The setting is shared by the whole program, so it is put back as soon as the columns are
    // checked.
    core::Settings().CostHidden = false;

    // The box keeps its own key; KCSL stays the sales generator's ceiling.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("DHD"), QStringLiteral("KCSL"), QStringLiteral("40"));
    // Closing is what stores the box, so the ceiling has to be in the file before this call to
    // show that it is not overwritten.
    form.FormClose();
    // The default is true, so false can only come from a stored value; a missing key would fail.
    EXPECT_FALSE(core::FormDM->DefaultIni->ReadBool(QStringLiteral("DHD"), QStringLiteral("KCSL_BM"), true));
    EXPECT_EQ(core::FormDM->DefaultIni->ReadString(QStringLiteral("DHD"), QStringLiteral("KCSL"), {}), QStringLiteral("40"));
}

TEST_P(OrderFormTest, GeneratedRowsBecomeLinesAtTheirSuggestion)
{
    // Neither drug has stock, so each should be proposed up to its maximum: 40 of D1 and 20 of D2.
    main().execute(QStringLiteral("update BM_YP set MAX_KC=40,MIN_KC=10 where BM='D1'"));
    drug("D2", 2, 2, {{"MAX_KC", 20}, {"MIN_KC", 5}});
    // Finds a button by its object name, presses it and hands back the dialog's result as the
    // outcome of the modal run.
    const auto click = [](QDialog &d, const char *button) {
        d.findChild<QPushButton *>(QString::fromLatin1(button))->click();
        return d.result();
    };
    ScriptedResponder responder;
    TFormCG_DHD form;
    form.tbADDClick();
    responder.expectDialog(QStringLiteral("TFormCG_DHD_ReferKC"), [&](QDialog &d) { return click(d, "tbOK"); });
    form.MenuItem_StocksClick();
    EXPECT_EQ(form.SQL_MX.RecordCount(), 1) << "确定 without 生成";
    EXPECT_TRUE(text(form.SQL_MX, "YPBM").isEmpty());

    QList<ProposedRow> proposed;
    bool frozen = false;
    responder.expectDialog(QStringLiteral("TFormCG_DHD_ReferKC"), [&](QDialog &d) {
        // Read while the dialog is open, the only time at which the order's grid should be held
        // still; the state is checked again after the handler returns.
        frozen = !form.DBGridEh1->updatesEnabled();
        click(d, "tbGenerate");
        // The list is copied between 生成 and 确定, while the dialog still exists, to be compared with
        // the order's lines afterwards.
        proposed = static_cast<OrderGeneratorDialog &>(d).rows();
        return click(d, "tbOK");
    });
    form.MenuItem_StocksClick();
    EXPECT_TRUE(frozen) << "the grid waits for the generator's rows";
    EXPECT_TRUE(form.DBGridEh1->updatesEnabled());
    ASSERT_EQ(proposed.size(), 2);
    ASSERT_EQ(form.SQL_MX.RecordCount(), 2) << "the empty line is reused";
    // The cursor is back on the first line once all rows are in.
    EXPECT_EQ(form.SQL_MX.RecNo(), 1);
    for (int i = 0; i < 2; ++i) {
        form.SQL_MX.SetRecNo(i + 1);
        EXPECT_EQ(text(form.SQL_MX, "YPBM"), proposed[i].YPBM);
        EXPECT_DOUBLE_EQ(value(form.SQL_MX, "SL"), proposed[i].DHSL);
        EXPECT_DOUBLE_EQ(value(form.SQL_MX, "WDSL"), proposed[i].DHSL);
        EXPECT_DOUBLE_EQ(value(form.SQL_MX, "DJ"), proposed[i].DHDJ);
    }
    EXPECT_DOUBLE_EQ(value(form.SQL_ZB, "ZSL"), proposed[0].DHSL + proposed[1].DHSL);
}

TEST_P(OrderFormTest, HotKey402OpensTheDrugPickerOverTheDrugsName)
{
    ScriptedResponder responder;
    TFormCG_DHD form;
    form.tbADDClick();
    QString column;
    responder.expectDialog(QStringLiteral("FormChoiceYP"), [&](QDialog &) {
        // Read inside the callback, since the cell must already have moved to the name when the
        // picker opens, not only after it closes.
        column = form.DBGridEh1->column(form.DBGridEh1->currentIndex().column()).fieldName();
        return int(QDialog::Rejected);
    });
    ASSERT_TRUE(form.HotKey(402));
    EXPECT_EQ(column, QStringLiteral("YPMC"));
}

TEST_P(OrderFormTest, UnderStrictGspFlowTheReviewFormAudits)
{
    // Set before the form is built, which decides from it whether its own audit button can be
    // used.
    core::Settings().StrictGspFlow = true;
    insert(QStringLiteral("GSP_FirstEnterprise"), {{"DWBM", "G01"}, {"SHR", "管理员"}});
    ScriptedResponder responder;
    QString id;
    {
        // The block ends the editing form before the review form opens, so the review works on the
        // stored order.
        TFormCG_DHD form;
        newOrderWith(form, QStringLiteral("D1"));
        EXPECT_FALSE(form.btOK->isEnabled());
        responder.expectMessage(kSaved, ui::Answer::Ok);
        form.tbSaveClick();
        id = form.Edit_ID->text();
        // Saving does not enable the audit here, whereas without the strict flow the first test
        // audits straight after its save.
        EXPECT_FALSE(form.btOK->isEnabled());
    }
    std::unique_ptr<TFormCG_DHD> review = TFormCG_DHD::CreateForReview(nullptr, id);
    ASSERT_TRUE(review->HeaderOpen());
    EXPECT_TRUE(review->ReviewMode());
    EXPECT_EQ(review->windowTitle(), QStringLiteral("采购订货单审核 ( 单号: ") + id + QStringLiteral(" )"));
    EXPECT_FALSE(review->DBEdit_HTH->isEnabled());
    // Either way of locking the grid is accepted: read-only as a whole, or no trigger that opens
    // an editor.
    EXPECT_TRUE(review->DBGridEh1->isReadOnly() || review->DBGridEh1->editTriggers() == QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(review->btDYPZ->text(), QStringLiteral("打印凭证(&D)"));
    // The audit key is refused even though the button checked next is enabled; in review the audit
    // goes through btOK.
    EXPECT_FALSE(review->HotKey(core::HotKey::Audit)) << "no hot key acts";
    ASSERT_TRUE(review->btOK->isEnabled());
    review->btOKClick();
    EXPECT_EQ(main().scalar(QStringLiteral("select SH from DHD_ZB where ID=?"), {id}).toString(), QStringLiteral("T"));
    // With the audit done the form lets itself be closed without a question.
    EXPECT_TRUE(review->FormCloseQuery());
}

TEST_P(OrderFormTest, ItPrintsWithTheOrdersTemplateTitleAndTotal)
{
    // The print templates lie next to the shared data folder, so the path starts from that
    // folder's parent.
    const QString shipped = QFileInfo(lumora::testing::shareDataFolder())
                                .dir()
                                .filePath(QStringLiteral("PrintFormatDJ/采购订货单/采购订货单.frf"));
    ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    core::Session().DocRights = QStringLiteral("'DHD1','DHD2'");
    core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    // Names the shipped template for the order's print. The ini file must be in place before
    // LayOutPrint looks for it.
    core::FormDM->PrintFormatIni->WriteString(QStringLiteral("DHD"), QStringLiteral("FileName"), shipped);

    ScriptedResponder responder;
    TFormCG_DHD form;
    form.tbADDClick();
    // With the line events off the planted HJ values stay as they are; the look-up would price the
    // lines itself.
    form.SetLineEvents(false);
    for (int i = 1; i <= 2; ++i) {
        // The first round fills the empty line of the new order; only the second needs a new one.
        if (i > 1)
            form.SQL_MX.Append();
        form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("D1"));
        form.SQL_MX.FieldByName(QStringLiteral("HJ")).SetAsFloat(i * 10);
        form.SQL_MX.Post();
    }
    form.SetLineEvents(true);
    // The events that keep the totals were off, so the sum of 10 + 20 has to be worked out by hand
    // before printing.
    form.RecalcTotals();
    const report::LaidOutReport laidOut = form.LayOutPrint();
    ASSERT_EQ(laidOut.pages.size(), 1u);
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("Title"))->text, QStringLiteral("采购订货单"));
    // The printed field may have a caption in front, so only its end is compared with the
    // formatted 30.
    EXPECT_TRUE(laidOut.pages[0].find(QStringLiteral("ZHJ"))->text.endsWith(core::FormatNumber(12, 2, false, 30)));
}

// Parameterised cases run only for the engines named by an instantiation; without this line none
// of the tests above would run.
LUMORA_INSTANTIATE_ENGINES(OrderFormTest);

// The distributor link of the form, against the fake service.
class OrderDistributorTest : public purchasing::testing::DistributorTest
{
protected:
    void SetUp() override
    {
        DistributorTest::SetUp();
        // As in the fixture above, a skipped or failed base set-up must not be followed by
        // inserts.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_WLDW"), {{"BM", "G01"}, {"MC", "康宁医药"}, {"DWLX", 1}, {"LLBM", "01"}, {"QY_FLAG", "T"}});
        core::Settings().DefaultSupplier = QStringLiteral("G01");
        core::Settings().DefaultSettlement = QStringLiteral("1");
        // Three kinds of drug: one that the distributor has none of, one with 25 in stock, and one
        // without a distributor code.
        drug(QStringLiteral("M0"), QStringLiteral("SK0"));
        drug(QStringLiteral("M25"), QStringLiteral("SK25"));
        drug(QStringLiteral("U"), QString());
        // Comes after the inserts because it changes all drugs at once: the look-up offers enabled
        // drugs only.
        main().execute(QStringLiteral("update BM_YP set QY_FLAG='T',JJ=1"));
    }

    // The titles the drug pick list shows for a typed text matching every drug.
    QStringList pickListTitles(TFormCG_DHD &form, ScriptedResponder &responder)
    {
        // With the same initials on all drugs the typed text fits several, so the form has to open
        // its pick list instead of taking a single match.
        main().execute(QStringLiteral("update BM_YP set JP='YP'"));
        QStringList titles;
        responder.expectDialog(QStringLiteral("TFormShowYP"), [&](QDialog &d) {
            const ui::DataGrid *grid = d.findChild<ui::DataGrid *>();
            // Hidden columns are passed over, and a dialog without a grid gives an empty list,
            // which the callers' checks then report.
            for (int i = 0; grid && i < grid->columnCount(); ++i)
                if (!grid->isColumnHidden(i))
                    titles << grid->model()->headerData(i, Qt::Horizontal).toString();
            // Nothing is chosen, so the line stays empty; the titles are all that is wanted.
            return int(QDialog::Rejected);
        });
        form.tbADDClick();
        form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("yp"));
        return titles;
    }

    // Puts the three drugs on a new order in a fixed order, which the row numbers of the marking
    // test rely on. The events are off, so no look-up runs and nothing is asked of the service
    // while filling.
    void fill(TFormCG_DHD &form)
    {
        form.tbADDClick();
        form.SetLineEvents(false);
        for (const char *code : {"M0", "M25", "U"}) {
            // Appends only when the current line is taken, so M0 uses the empty line and the order
            // ends with three.
            if (!form.SQL_MX.FieldByName(QStringLiteral("YPBM")).AsString().isEmpty())
                form.SQL_MX.Append();
            form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetAsString(QLatin1String(code));
            form.SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(2);
            form.SQL_MX.Post();
        }
        form.SetLineEvents(true);
    }
};

TEST_P(OrderDistributorTest, MarkingColoursLinesAndSubmittingNeedsAnAuditedOrder)
{
    int stockCalls = 0;
    // Set only just before the marking. A stock request sent earlier, for instance by the pick
    // list, would find it null and turn `frozen` false.
    TFormCG_DHD *asking = nullptr;
    bool frozen = true;
    peer.answerer = [&](const Received &r) -> std::optional<QByteArray> {
        const QJsonObject request = requestOf(r);
        // A submission is recognised by its path or by the action in its body; whatever else
        // arrives counts as a stock question.
        if (r.path.endsWith("Save_SK_DHD") || request.value(QStringLiteral("action")).toString() == QLatin1String("Save_SK_DHD"))
            return httpOk(json(QJsonObject{{"code", 1}, {"message", "ok"}}));
        ++stockCalls;
        // The lines are walked behind a grid that does not paint.
        frozen = frozen && asking && !asking->DBGridEh1->updatesEnabled();
        return httpOk(r.body.contains("SK25") ? QByteArray("25") : QByteArray("0"));
    };
    ScriptedResponder responder;
    TFormCG_DHD form;
    ASSERT_TRUE(form.btRemark->isEnabled());
    const QStringList titles = pickListTitles(form, responder);
    EXPECT_TRUE(titles.contains(QStringLiteral("时空编码"))) << titles.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("数量")));
    fill(form);
    asking = &form;
    form.btRemarkClick();
    EXPECT_EQ(stockCalls, 2) << "no call for a drug without a code";
    EXPECT_TRUE(frozen);
    EXPECT_TRUE(form.DBGridEh1->updatesEnabled());
    // Out of stock is red, and in stock keeps the default colour. The drug without a code gets -1
    // and blue, so it can be told from an answered 0.
    const struct
    {
        double stock;
        QColor color;
    } expected[] = {{0, QColor(Qt::red)}, {25, QColor()}, {-1, QColor(Qt::blue)}};
    for (int row = 0; row < 3; ++row) {
        // Records count from 1, while LineColor takes the grid's row from 0.
        form.SQL_MX.SetRecNo(row + 1);
        EXPECT_DOUBLE_EQ(form.SQL_MX.FieldByName(QStringLiteral("KCSL")).AsFloat(), expected[row].stock) << row;
        EXPECT_EQ(form.LineColor(row), expected[row].color) << row;
    }

    form.btCommitClick(); // unaudited: nothing
    // The flag is planted without running an audit, as the submission looks only for an audited
    // header here.
    form.SQL_ZB.FieldByName(QStringLiteral("SH")).SetAsString(QStringLiteral("T"));
    form.SQL_ZB.Post();
    responder.expectMessage(QStringLiteral("提交成功！"), ui::Answer::Ok);
    form.btCommitClick();
    // The service now refuses with code 0, and the same order is submitted again.
    peer.answerer = [](const Received &) -> std::optional<QByteArray> {
        return httpOk(json(QJsonObject{{"code", 0}, {"message", "单据重复"}}));
    };
    // Only the fixed part of the message is compared, so the form may add the service's reason.
    responder.expectMessage(QStringLiteral("提交失败！"), ui::Answer::Ok, MatchMode::Contains);
    form.btCommitClick();
}

TEST_P(OrderDistributorTest, WithoutAnAddressTheLinkIsOff)
{
    // Cleared before the form is built, because the buttons are checked as the constructor leaves
    // them.
    core::Settings().DistributorServerAddr.clear();
    ScriptedResponder responder;
    TFormCG_DHD form;
    EXPECT_FALSE(form.btRemark->isEnabled());
    EXPECT_FALSE(form.btCommit->isEnabled());
    const QStringList titles = pickListTitles(form, responder);
    // Shows that the pick list did open; on an empty list the next check would pass without
    // proving anything.
    EXPECT_FALSE(titles.isEmpty());
    EXPECT_FALSE(titles.contains(QStringLiteral("时空编码")));
}

LUMORA_INSTANTIATE_ENGINES(OrderDistributorTest);

} // namespace
