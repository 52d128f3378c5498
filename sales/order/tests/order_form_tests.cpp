/*
 * Drives the sales order form through its own handlers, from typing a customer or drug up to save,
 * print, audit and cancel, and checks both the datasets it shows and the rows it stores. Set-up
 * writes a small set of drugs, stock and customers whose prices differ, so an expected figure
 * shows which price was taken. Dialogs and messages are answered by a scripted responder, and each
 * answer must be queued before the handler that raises the prompt. Every test is parameterised and
 * runs through the instantiation at the end.
 */
#include "sales/order/order_form.h"
#include "sales/replenishment/replenishment_form.h"
#include "sales/slip/tests/slip_fixture.h"

#include "core/dm.h"
#include "core/forms/hotkeys.h"
#include "core/lists/lookups.h"
#include "core/pickers/choice_partner.h"
#include "core/pickers/choice_yp.h"
#include "core/session/session.h"
#include "forms/lists/settlement_history.h"
#include "testing/account_set.h"
#include "platform/ini/ini_file.h"
#include "platform/report/layout.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <QCoreApplication>
#include <QToolButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace lumora;
using namespace lumora::sales;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

const QString kScope = QStringLiteral("该药品不属于当前客户的经营范围！");

// The order form run through its handlers on the sales account set plus: D1 (PFJ 8, LSJ 10,
// HYJ 7, discountable, category A) with 10 in stock of which an audited order reserves 3, D2
// (LSJ 20, not discountable, category B), DG a gift (LSJ 5); the customer C05 whose scope is
// "A,C", and the member M01 buying at 会员价 with 90%.
class OrderFormTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        // The base set-up may have skipped or failed, which does not end this function by itself;
        // without the check the inserts would run with no usable database.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Session and settings are shared objects, so the values the form depends on are set here
        // for each test before any form is built.
        core::Session().OperatorDept = QStringLiteral("01");
        core::Settings().DefaultCustomer = QStringLiteral("C01");
        core::Settings().ShowSuccessPrompt = false;
        core::Settings().DefaultTaxRate = 0;
        core::Settings().SalePriceTrack = QStringLiteral("DJ");
        core::Settings().StrictGspFlow = false;
        core::Settings().DefaultSettlement = QStringLiteral("C0");
        drug("D1", 8, 10, {{"HYJ", 7}, {"DZ_FLAG", "T"}, {"JYFL", "A"}, {"JP", "AMXL"}});
        drug("D2", 15, 20, {{"DZ_FLAG", "F"}, {"JYFL", "B"}, {"TM", "6900002"}});
        drug("DG", 5, 5, {{"ZP_FLAG", "T"}, {"DZ_FLAG", "T"}});
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"CKMC", "主仓库"}, {"YPBM", "D1"},
                                            {"SCPH", "P1"}, {"KCSL", 10}, {"KYSL", 10}, {"YDSL", 0}, {"ZT", 0}});
        // The reservation row holds no stock but carries KYSL -3, so summing KYSL over the drug's
        // rows gives 10 - 3 = 7. Tests that expect 7 available rely on this pair of rows.
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", ""}, {"CKMC", "预定"}, {"YPBM", "D1"},
                                            {"SCPH", "XDD0001"}, {"KCSL", 0}, {"KYSL", -3}, {"YDSL", 3}, {"ZT", 0}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C05"}, {"MC", "城东药房"}, {"DWLX", 2}, {"JYFW", "A,C"},
                                           {"LLBM", "01"}, {"QY_FLAG", "T"}, {"YINSYE", 0}, {"YUSYE", 0}, {"YINFYE", 0}});
        main().execute(QStringLiteral("update BM_WLDW set SYJG=?,SYZK=90 where BM='M01'"), {QStringLiteral("会员价")});
        // Two different balances on C01, so a label that showed the wrong one would be noticed.
        // The audit test also starts from the 12.5.
        main().execute(QStringLiteral("update BM_WLDW set YUSYE=12.5,YINSYE=300 where BM='C01'"));
    }

    // Adds a drug row with both prices given and the rest defaulted; `extra` replaces a default
    // under the same key, as DG does with ZP_FLAG.
    void drug(const char *code, double wholesale, double retail, const QVariantMap &extra = {})
    {
        QVariantMap row{{"BM", code}, {"MC", QStringLiteral("药品") + QLatin1String(code)}, {"CB_FLAG", "M"},
                        {"YXQX", 0}, {"QY_FLAG", "T"}, {"LB", "01"}, {"JJ", 1}, {"PFJ", wholesale}, {"LSJ", retail},
                        {"ZDJ", 1}, {"MJSL", 0}, {"RT", 0}, {"ZP_FLAG", "F"}, {"JF_FLAG", "T"}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("BM_YP"), row);
    }
    static QString field(const db::Dataset &ds, const char *name) { return ds.FieldByName(QLatin1String(name)).AsString(); }
    static double figure(const db::Dataset &ds, const char *name) { return ds.FieldByName(QLatin1String(name)).AsFloat(); }

    // A new line of the drug typed into the code cell.
    static void typeLine(TFormXS_DHD &form, const char *drug)
    {
        // A line without a drug is reused and a filled one gets a new line after it. The first
        // call after tbADDClick therefore fills the empty line the form opens with.
        if (!field(form.SQL_MX, "YPBM").isEmpty())
            form.SQL_MX.Append();
        type(form.SQL_MX, "YPBM", QLatin1String(drug));
    }

    QString stored(const QString &id, const char *column)
    {
        // A column name cannot be bound as a parameter, so it is put into the text; callers pass
        // literals. The order number is bound.
        return text(QStringLiteral("select %1 from XDD_ZB where ID=?").arg(QLatin1String(column)), {id});
    }

    // An audited document of `table` in December for department 01 and `partner`, with lines.
    void auditedDocument(const char *table, const char *id, const char *partner, const QList<QVariantMap> &rows)
    {
        // Written straight to the tables with SH already "T". No audit runs, so such a document
        // has neither a reservation row nor a booked advance.
        insert(QLatin1String(table) + QStringLiteral("_ZB"),
               {{"ID", id}, {"RQ", QDateTime(QDate(2026, 12, 20), QTime(9, 0))}, {"SH", "T"}, {"DWBM", partner},
                {"BMBM", "01"}});
        int xh = 0;
        for (QVariantMap row : rows) {
            // Number and position are filled in here, counting from 1, so the caller's maps carry
            // just the line's own values. XH and NB get the same count.
            row.insert(QStringLiteral("ID"), QLatin1String(id));
            row.insert(QStringLiteral("XH"), ++xh);
            row.insert(QStringLiteral("NB"), xh);
            insert(QLatin1String(table) + QStringLiteral("_MX"), row);
        }
    }

    static void pick(ScriptedResponder &responder, const QString &number)
    {
        responder.expectDialog(QStringLiteral("TFormCX_CKDJ"), [number](QDialog &d) {
            auto &picker = static_cast<forms::TFormCX_CKDJ &>(d);
            // The range covers all of December 2026 because auditedDocument dates its documents on
            // the 20th; a document outside it would not be found.
            picker.DateEdit1->setDate(QDate(2026, 12, 1));
            picker.DateEdit2->setDate(QDate(2026, 12, 31));
            picker.btSearchClick();
            // If the number is not listed the dialog is rejected, nothing is copied, and the
            // caller's own checks on the lines fail.
            if (!picker.Rows().Locate(QStringLiteral("ID"), {number}))
                return int(QDialog::Rejected);
            picker.btOKClick();
            return picker.result();
        });
    }
};

// ---- load, customer, sales kind -----------------------------------------------------------------

TEST_P(OrderFormTest, ANewOrderTakesTheDefaultCustomerAndAStoredOneComesBackWithItsBalances)
{
    // Declared before the form so that it is destroyed after it and can still answer a prompt
    // raised while the form goes away.
    ScriptedResponder responder;
    QString id;
    {
        TFormXS_DHD form;
        EXPECT_FALSE(form.btGenerate->isEnabled()) << "no order is open yet";
        form.tbADDClick();
        ASSERT_TRUE(form.HeaderOpen());
        id = form.Edit_ID->text();
        EXPECT_EQ(field(form.SQL_ZB, "DWBM"), QStringLiteral("C01"));
        EXPECT_EQ(field(form.SQL_ZB, "BMBM"), QStringLiteral("01"));
        EXPECT_EQ(field(form.SQL_ZB, "JBRBM"), core::Session().OperatorCode);
        EXPECT_EQ(field(form.SQL_ZB, "LX"), kRetailSale);
        EXPECT_EQ(form.Label_YUSYE->text().remove(QLatin1Char(' ')), QStringLiteral("预收余额：12.50"));
        // A new order already has one line, still empty, which the first typed drug takes.
        EXPECT_EQ(form.SQL_MX.RecordCount(), 1);
        EXPECT_FALSE(form.btGenerate->isEnabled());
        EXPECT_TRUE(form.HotKey(core::HotKey::FocusAdvance));
        typeLine(form, "D1");
        type(form.SQL_MX, "SL", QStringLiteral("3"));
        responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
        form.tbSaveClick();
    }
    ASSERT_EQ(stored(id, "DWBM"), QStringLiteral("C01"));
    // The default kind is retail, so D1 is priced at LSJ 10 and 3 × 10 = 30; at the wholesale
    // price it would be 24.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select ZHJ from XDD_ZB where ID=?"), {id}), 30);

    TFormXS_DHD form;
    form.Edit_ID->setText(id);
    // Leaving the number field is what loads the order; setting the text alone does not call the
    // handler.
    form.Edit_IDExit();
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_FALSE(form.IsNewDocument());
    ASSERT_EQ(form.SQL_MX.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "WFSL"), 3);
    EXPECT_EQ(form.Label_YINSYE->text().remove(QLatin1Char(' ')), QStringLiteral("应收余额：300.00"));
    EXPECT_EQ(form.PriceColumn(), QStringLiteral("LSJ"));
}

TEST_P(OrderFormTest, ATypedCustomerMatchingNoneIsClearedAndSeveralOpenThePicker)
{
    // Both customers answer to "KT", so typing it is ambiguous. Just K1 has a salesman of its own
    // in LLR, which lets the later checks tell whose salesman the order took.
    insert(QStringLiteral("BM_WLDW"), {{"BM", "K1"}, {"MC", "康泰一店"}, {"JP", "KTYD"}, {"DWLX", 2},
                                       {"LLBM", "01"}, {"LLR", "E7"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_WLDW"), {{"BM", "K2"}, {"MC", "康泰二店"}, {"JP", "KTED"}, {"DWLX", 2},
                                       {"LLBM", "01"}, {"QY_FLAG", "T"}});
    ScriptedResponder responder;
    TFormXS_DHD form;
    form.tbADDClick();
    responder.expectMessage(QStringLiteral("无符合条件的客户！"), ui::Answer::Ok);
    form.SQL_ZBDWBMSetText(QStringLiteral("没有这家"));
    EXPECT_TRUE(field(form.SQL_ZB, "DWBM").isEmpty());
    EXPECT_TRUE(field(form.SQL_ZB, "DWMC").isEmpty());
    // Clearing the customer keeps department and salesman filled: they fall to 01 and the operator
    // instead of going blank with it.
    EXPECT_EQ(field(form.SQL_ZB, "BMBM"), QStringLiteral("01"));
    EXPECT_EQ(field(form.SQL_ZB, "JBRBM"), core::Session().OperatorCode);
    EXPECT_TRUE(form.Label_YUSYE->text().isEmpty());

    responder.expectDialog(QStringLiteral("FormShowWLDW"), [](QDialog &d) {
        auto &list = static_cast<core::TFormShowWLDW &>(d);
        EXPECT_EQ(list.List().RecordCount(), 2);
        list.List().Locate(QStringLiteral("BM"), {QStringLiteral("K2")});
        list.btOKClick();
        return d.result();
    });
    form.SQL_ZBDWBMSetText(QStringLiteral("KT"));
    EXPECT_EQ(field(form.SQL_ZB, "DWBM"), QStringLiteral("K2"));
    EXPECT_EQ(field(form.SQL_ZB, "DWMC"), QStringLiteral("康泰二店"));

    // The mobile, bound as a pattern: no text of the customer goes into the statement.
    main().execute(QStringLiteral("update BM_WLDW set SJ=? where BM='K1'"), {QStringLiteral("139'0571")});
    // The typed text is a piece out of the middle of 139'0571, so the search matches inside the
    // mobile. The quote would break the statement if the text were pasted into it.
    form.SQL_ZBDWBMSetText(QStringLiteral("9'05"));
    EXPECT_EQ(field(form.SQL_ZB, "DWBM"), QStringLiteral("K1"));
    // The customer's own salesman replaces the operator.
    EXPECT_EQ(field(form.SQL_ZB, "JBRBM"), QStringLiteral("E7"));

    // A cancelled choice still takes the customer the list stood on.
    responder.expectDialog(QStringLiteral("FormShowWLDW"), [](QDialog &d) {
        static_cast<core::TFormShowWLDW &>(d).List().Locate(QStringLiteral("BM"), {QStringLiteral("K2")});
        return int(QDialog::Rejected);
    });
    form.SQL_ZBDWBMSetText(QStringLiteral("KT"));
    EXPECT_EQ(field(form.SQL_ZB, "DWBM"), QStringLiteral("K2"));
    // K2 names no salesman, so the order returns to the operator; E7 from the previous customer
    // must not linger.
    EXPECT_EQ(field(form.SQL_ZB, "JBRBM"), core::Session().OperatorCode);
}

TEST_P(OrderFormTest, WithoutTheWholesaleRightTheOrderIsRetailAndTheKindCannotChange)
{
    // The remembered kind is wholesale for both halves, so the retail result further down comes
    // from the missing right and not from a default.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("XDD"), QStringLiteral("LX"), kWholesaleSale);
    {
        ScriptedResponder responder;
        TFormXS_DHD form;
        form.tbADDClick();
        EXPECT_EQ(field(form.SQL_ZB, "LX"), kWholesaleSale) << "the administrator may";
        EXPECT_TRUE(form.DBComboBox_LX->isEnabled());
    }
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"QY_FLAG", "T"}});
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    // The rights are replaced after the login with a list that has no wholesale right.
    core::Session().DocRights = QStringLiteral("'XDD1','XDD2'");
    core::Session().OperatorDept = QStringLiteral("01");
    ScriptedResponder responder;
    TFormXS_DHD form;
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_EQ(field(form.SQL_ZB, "LX"), kRetailSale);
    EXPECT_FALSE(form.DBComboBox_LX->isEnabled());
    typeLine(form, "D1");
    // The retail price 10 and not the wholesale 8: the forced kind reaches the pricing as well as
    // the header.
    EXPECT_DOUBLE_EQ(figure(form.SQL_MX, "DJ"), 10);
}

// ---- lines -----------------------------------------------------------------------------------------

TEST_P(OrderFormTest, TheCustomersScopeRefusesDrugsFromThePickerAndTheCodeCell)
{
    ScriptedResponder responder;
    TFormXS_DHD form;
    form.tbADDClick();
    form.SQL_ZBDWBMSetText(QStringLiteral("C05"));
    // Queues the answer for one opening of the drug picker. The code is copied into the inner
    // lambda, which runs later, when `choose` has already returned.
    const auto choose = [&responder](const char *drug) {
        const QString code = QLatin1String(drug);
        responder.expectDialog(QStringLiteral("FormChoiceYP_KC"), [code](QDialog &d) {
            auto &picker = static_cast<core::TFormChoiceYP_KC &>(d);
            EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {code}));
            picker.btOKClick();
            return d.result();
        });
    };
    // Each case goes through one of the two entry ways, so both are shown to apply the same rule.
    const struct
    {
        const char *customer, *drug;
        bool picker, taken;
    } cases[] = {
        {"C05", "D2", false, false}, {"C05", "D2", true, false}, // category B is outside "A,C"
        {"C05", "D1", false, true},  {"C05", "D1", true, true},
        {"C01", "D2", false, true},  {"C01", "D2", true, true}, // no scope: every drug
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.customer) + " " + c.drug + (c.picker ? " picked" : " typed"));
        // The customer is set again for each case because the scope belongs to the customer on the
        // header at the moment the drug is entered.
        form.SQL_ZBDWBMSetText(QLatin1String(c.customer));
        ASSERT_EQ(field(form.SQL_ZB, "DWBM"), QLatin1String(c.customer));
        form.SQL_MX.Last();
        // A refused drug leaves its line empty, so the next case types into that line; after an
        // accepted one a new line is needed.
        if (!field(form.SQL_MX, "YPBM").isEmpty())
            form.SQL_MX.Append();
        // The picker is queued before the refusal because it opens first; the message follows once
        // a drug has been chosen.
        if (c.picker)
            choose(c.drug);
        if (!c.taken)
            responder.expectMessage(kScope, ui::Answer::Ok);
        if (c.picker) {
            form.DBGridEh1Columns1EditButtonClick();
        } else {
            type(form.SQL_MX, "YPBM", QLatin1String(c.drug));
        }
        // A refusal must leave no code behind, not merely show the message.
        EXPECT_EQ(field(form.SQL_MX, "YPBM"), c.taken ? QLatin1String(c.drug) : QString());
    }
}

TEST_P(OrderFormTest, ANewLineIsOneLooseUnitOpenInFullWithTheStockNetOfReservations)
{
    ScriptedResponder responder;
    TFormXS_DHD form;
    form.tbADDClick();
    typeLine(form, "D1");
    db::Dataset &mx = form.SQL_MX;
    ASSERT_EQ(field(mx, "YPBM"), QStringLiteral("D1"));
    EXPECT_DOUBLE_EQ(figure(mx, "SL"), 1);
    EXPECT_DOUBLE_EQ(figure(mx, "SS"), 1);
    EXPECT_DOUBLE_EQ(figure(mx, "WFSL"), 1);
    // KYSL is summed over the drug's rows, the reservation row included: 10 + (-3) = 7.
    EXPECT_DOUBLE_EQ(figure(mx, "KYSL"), 7) << "10 in stock, 3 reserved by an order";
    EXPECT_DOUBLE_EQ(figure(mx, "DJ"), 10);
    EXPECT_DOUBLE_EQ(figure(mx, "DJ_LSJ"), 10);
    EXPECT_DOUBLE_EQ(figure(mx, "DJ_ZDJ"), 1);
    EXPECT_EQ(field(mx, "DZ"), QStringLiteral("T"));
    EXPECT_EQ(field(mx, "CB"), QStringLiteral("M"));

    // The open quantity follows the quantity, typed or by packs.
    type(mx, "SL", QStringLiteral("4"));
    EXPECT_DOUBLE_EQ(figure(mx, "WFSL"), 4);
    EXPECT_DOUBLE_EQ(figure(mx, "JE"), 40);
    // Entry works in both directions. D1 has MJSL 0, so the 6 typed in SS is the whole quantity
    // and SL follows it.
    type(mx, "SS", QStringLiteral("6"));
    EXPECT_DOUBLE_EQ(figure(mx, "SL"), 6);
    EXPECT_DOUBLE_EQ(figure(mx, "WFSL"), 6);
    // 6 × 10 = 60 for the one line so far.
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 60);

    // A gift has no amounts whatever its price and quantity.
    typeLine(form, "DG");
    type(mx, "SL", QStringLiteral("3"));
    EXPECT_DOUBLE_EQ(figure(mx, "DJ"), 5);
    EXPECT_DOUBLE_EQ(figure(mx, "WFSL"), 3);
    // 3 × 5 would be 15, yet all three amounts stay 0 and the order's total remains 60. The
    // quantity still counts as open.
    for (const char *amount : {"JE", "SE", "HJ"})
        EXPECT_DOUBLE_EQ(figure(mx, amount), 0) << amount;
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 60);

    // The same drug typed again over the first line starts it afresh, amounts included.
    mx.First();
    type(mx, "YPBM", QStringLiteral("D1"));
    EXPECT_DOUBLE_EQ(figure(mx, "SL"), 1);
    EXPECT_DOUBLE_EQ(figure(mx, "JE"), 10);
    // The total follows the restarted line: 1 × 10, plus 0 for the gift.
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 10);
}

TEST_P(OrderFormTest, TheWholeDiscountReachesOnlyDiscountableLinesAndATypedDiscountIsRefusedOnTheOthers)
{
    ScriptedResponder responder;
    TFormXS_DHD form;
    form.tbADDClick();
    typeLine(form, "D1");
    typeLine(form, "D2");
    // Queued before the hot key, which opens the input box and reads the typed percentage from it.
    responder.expectDialog(QStringLiteral("TFormInputQuery"), [](QDialog &d) {
        static_cast<core::TFormInputQuery &>(d).Edit()->setText(QStringLiteral("80"));
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(form.HotKey(core::HotKey::WholeDiscount));
    db::Dataset &mx = form.SQL_MX;
    mx.First();
    EXPECT_DOUBLE_EQ(figure(mx, "ZK"), 80);
    EXPECT_DOUBLE_EQ(figure(mx, "DJ"), 8);
    EXPECT_DOUBLE_EQ(figure(mx, "JE"), 8);
    mx.Next();
    EXPECT_DOUBLE_EQ(figure(mx, "ZK"), 100);
    EXPECT_DOUBLE_EQ(figure(mx, "DJ"), 20);
    // D1 falls from 10 to 8 and D2 stays at 20, so 8 + 20 = 28. A discount on both lines would
    // give 24.
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 28);

    responder.expectMessage(QStringLiteral("该药品不允许打折！"), ui::Answer::Ok);
    // The cursor is still on D2, the line that takes no discount; its ZK goes back to 100 after
    // the message.
    type(mx, "ZK", QStringLiteral("50"));
    EXPECT_DOUBLE_EQ(figure(mx, "ZK"), 100);
    // A line added now starts at the order's discount when it may take one.
    typeLine(form, "D1");
    EXPECT_DOUBLE_EQ(figure(mx, "ZK"), 80);
}

TEST_P(OrderFormTest, PricesFollowTheSalesKindUnlessTheMembersPriceKindAndDiscountWin)
{
    // Starting from wholesale gives 8, a price that differs from both retail 10 and the member's
    // 7, so each later change shows in the line.
    core::FormDM->DefaultIni->WriteString(QStringLiteral("XDD"), QStringLiteral("LX"), kWholesaleSale);
    ScriptedResponder responder;
    TFormXS_DHD form;
    form.tbADDClick();
    typeLine(form, "D1");
    db::Dataset &mx = form.SQL_MX;
    EXPECT_EQ(form.PriceColumn(), QStringLiteral("PFJ"));
    EXPECT_DOUBLE_EQ(figure(mx, "DJ"), 8);
    // Turning retail prices the lines again.
    type(form.SQL_ZB, "LX", kRetailSale);
    mx.First();
    EXPECT_DOUBLE_EQ(figure(mx, "DJ"), 10);
    // Back to wholesale before the member is chosen, so that the HYJ below is seen to win over a
    // kind that asks for PFJ.
    type(form.SQL_ZB, "LX", kWholesaleSale);

    // The member buys at HYJ and starts at 90% whatever the kind says; the lines follow.
    form.SQL_ZBDWBMSetText(QStringLiteral("M01"));
    ASSERT_EQ(field(form.SQL_ZB, "DWBM"), QStringLiteral("M01"));
    EXPECT_EQ(form.PriceColumn(), QStringLiteral("HYJ"));
    EXPECT_DOUBLE_EQ(form.WholeDiscount(), 90);
    // The line typed before the customer changed is priced again, from 8 to 7.
    mx.First();
    EXPECT_DOUBLE_EQ(figure(mx, "DJ"), 7);
    typeLine(form, "D1");
    // The new line shows 7 together with ZK 90; the member's price is not lowered once more to
    // 6.3.
    EXPECT_DOUBLE_EQ(figure(mx, "DJ"), 7);
    EXPECT_DOUBLE_EQ(figure(mx, "ZK"), 90);

    // A promotion in force comes before the department's price.
    insert(QStringLiteral("CXD_ZB"), {{"ID", "CX1"}, {"BMBM", "01"}, {"SH", "T"},
                                      {"RQ", QDateTime(QDate(2026, 1, 1), QTime(0, 0))},
                                      {"SSSJ1", QDateTime(QDate(2000, 1, 1), QTime(0, 0))},
                                      {"SSSJ2", QDateTime(QDate(2099, 12, 31), QTime(0, 0))}});
    insert(QStringLiteral("CXD_MX"), {{"ID", "CX1"}, {"XH", 1}, {"YPBM", "D1"}, {"HYJ", 6.5}});
    // Asked of the form directly: 6.5 comes before the 7 that the member paid on the lines above.
    EXPECT_DOUBLE_EQ(form.SalePrice(QStringLiteral("D1"), 0), 6.5);
}

TEST_P(OrderFormTest, ACopiedSalesOrderKeepsItsPricesAndACopiedPurchaseOrderIsPricedAnew)
{
    // A purchase order at 2.5 with an old drug name. Neither the price nor the name matches the
    // drug's current data, so the copy shows which of them it keeps.
    auditedDocument("DHD", "O1", "G01",
                    {{{"YPBM", "D1"}, {"YPMC", QStringLiteral("旧名")}, {"SL", 12}, {"DJ", 2.5}, {"ZK", 100},
                      {"JE", 30}, {"HJ", 30}, {"CB", "M"}}});
    // A partly delivered order at 65%: 20 × 0.65 = 13 and 5 × 13 = 65. D2 is not discountable, so
    // a line priced afresh could not end up with these figures.
    auditedDocument("XDD", "X1", "C01",
                    {{{"YPBM", "D2"}, {"YPMC", QStringLiteral("药品D2")}, {"SL", 5}, {"YFSL", 2}, {"WFSL", 3},
                      {"YJ", 20}, {"ZK", 65}, {"DJ", 13}, {"DJ_HS", 13}, {"JE", 65}, {"SE", 0}, {"HJ", 65},
                      {"DZ", "F"}, {"CB", "M"}, {"ZP", "F"}}});
    ScriptedResponder responder;
    TFormXS_DHD form;
    form.tbADDClick();
    db::Dataset &mx = form.SQL_MX;

    pick(responder, QStringLiteral("X1"));
    form.PopupMenu1_XDDClick();
    ASSERT_EQ(mx.RecordCount(), 1) << "the empty line is reused";
    EXPECT_EQ(field(mx, "YPBM"), QStringLiteral("D2"));
    EXPECT_DOUBLE_EQ(figure(mx, "DJ"), 13) << "today's price is 20";
    EXPECT_DOUBLE_EQ(figure(mx, "ZK"), 65);
    EXPECT_DOUBLE_EQ(figure(mx, "JE"), 65);
    // The source had 3 left open of 5, but the copy is a new order and starts with all 5 open.
    EXPECT_DOUBLE_EQ(figure(mx, "WFSL"), 5);
    // The delivered quantity of 2 belongs to the source order and must not come along, since a
    // delivered quantity would block the cancel.
    EXPECT_TRUE(mx.FieldByName(QStringLiteral("YFSL")).IsNull());

    pick(responder, QStringLiteral("O1"));
    form.PopupMenu1_DHDClick();
    ASSERT_EQ(mx.RecordCount(), 2);
    mx.Last();
    // The name is taken from the copied line even though the price is not.
    EXPECT_EQ(field(mx, "YPMC"), QStringLiteral("旧名"));
    EXPECT_DOUBLE_EQ(figure(mx, "SL"), 12);
    EXPECT_DOUBLE_EQ(figure(mx, "WFSL"), 12);
    EXPECT_DOUBLE_EQ(figure(mx, "DJ"), 10) << "the retail price, not the purchase price";
    EXPECT_DOUBLE_EQ(figure(mx, "JE"), 120);
    // The source line had no DZ, so the flag was completed from the drug.
    EXPECT_EQ(field(mx, "DZ"), QStringLiteral("T"));
    // 65 from the copied sales order and 12 × 10 = 120 from the purchase order.
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 185);
}

TEST_P(OrderFormTest, ImportedLinesAreCompletedFromTheirDrugsWithTheOpenQuantity)
{
    ScriptedResponder responder;
    TFormXS_DHD form;
    form.tbADDClick();
    // Stands in for the import dialog: it writes raw rows into the form's own line dataset and
    // accepts, and the form then has to complete them.
    responder.expectDialog(QStringLiteral("FormImportData"), [&form](QDialog &) {
        // By code with a quantity and a price; by barcode with loose units; an amount of its own.
        const QList<QVariantMap> rows{
            {{"YPBM", "D1"}, {"SL", 3}, {"DJ", 9}},
            {{"YPTM", "6900002"}, {"SS", 2}, {"DJ", 15}},
            {{"YPBM", "D1"}, {"SL", 1}, {"JE", 7}},
        };
        for (const QVariantMap &row : rows) {
            form.SQL_MX.Append();
            for (auto it = row.cbegin(); it != row.cend(); ++it)
                form.SQL_MX.FieldByName(it.key()).SetValue(it.value());
            form.SQL_MX.Post();
        }
        return int(QDialog::Accepted);
    });
    form.tbImportClick();
    QStringList lines;
    for (int row = 1; row <= form.SQL_MX.RecordCount(); ++row) {
        form.SQL_MX.SetRecNo(row);
        // Skips a line without a drug, such as the empty one a new order starts with, so the
        // comparison covers the imported lines alone.
        if (field(form.SQL_MX, "YPBM").isEmpty())
            continue;
        lines << QStringLiteral("%1 %2 %3/%4 %5=%6 %7")
                     .arg(field(form.SQL_MX, "YPBM"), field(form.SQL_MX, "YPMC"))
                     .arg(figure(form.SQL_MX, "SL"))
                     .arg(figure(form.SQL_MX, "WFSL"))
                     .arg(figure(form.SQL_MX, "DJ"))
                     .arg(figure(form.SQL_MX, "HJ"))
                     .arg(field(form.SQL_MX, "DZ"));
    }
    // Quantity and price give 3 × 9 = 27. The barcode finds D2, whose 2 loose units become SL 2 at
    // 15 = 30. The third row brings its own amount of 7, which stands although no price came with
    // it.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("D1 药品D1 3/3 9=27 T"), QStringLiteral("D2 药品D2 2/2 15=30 F"),
                                  QStringLiteral("D1 药品D1 1/1 0=7 T")}));
    // 27 + 30 + 7 = 64, so the imported amounts have reached the header as well.
    EXPECT_DOUBLE_EQ(figure(form.SQL_ZB, "ZHJ"), 64);
}

// ---- strict GSP, delete, print, history -----------------------------------------------------------

TEST_P(OrderFormTest, UnderStrictGspTheMenuFormOffersNoAuditAndTheReviewFormDoes)
{
    // Has to be set before the form is built, as the form's buttons depend on it.
    core::Settings().StrictGspFlow = true;
    // Gives C01 an approval and leaves C05 without one. The default customer can then be taken
    // without a message, and C05 is the one refused.
    insert(QStringLiteral("GSP_Customer"), {{"DWBM", "C01"}, {"SHR", "管理员"}});
    ScriptedResponder responder;
    QString id;
    {
        TFormXS_DHD form;
        form.tbADDClick();
        ASSERT_EQ(field(form.SQL_ZB, "DWBM"), QStringLiteral("C01"));
        // A customer without its qualification is refused; a member needs none.
        responder.expectMessage(QStringLiteral("该单位还没有进行购货方资质审批！"), ui::Answer::Ok);
        form.SQL_ZBDWBMSetText(QStringLiteral("C05"));
        // A refusal keeps the previous customer, unlike a search that matches none, which clears
        // it.
        EXPECT_EQ(field(form.SQL_ZB, "DWBM"), QStringLiteral("C01"));
        form.SQL_ZBDWBMSetText(QStringLiteral("M01"));
        EXPECT_EQ(field(form.SQL_ZB, "DWBM"), QStringLiteral("M01"));
        // Matching none still clears the customer.
        responder.expectMessage(QStringLiteral("无符合条件的客户！"), ui::Answer::Ok);
        form.SQL_ZBDWBMSetText(QStringLiteral("没有这家"));
        EXPECT_TRUE(field(form.SQL_ZB, "DWBM").isEmpty());
        form.SQL_ZBDWBMSetText(QStringLiteral("C01"));
        typeLine(form, "D1");
        EXPECT_FALSE(form.btOK->isEnabled());
        EXPECT_FALSE(form.btNotOK->isEnabled());
        // The hot key has to be refused too, or it would be a way round the disabled button.
        EXPECT_FALSE(form.HotKey(core::HotKey::Audit));
        responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
        form.tbSaveClick();
        id = form.Edit_ID->text();
        // Saving does not enable the audit here, as the order must go through the review form.
        EXPECT_FALSE(form.btOK->isEnabled());
    }
    std::unique_ptr<TFormXS_DHD> review = TFormXS_DHD::CreateForReview(nullptr, id);
    ASSERT_TRUE(review->HeaderOpen());
    EXPECT_TRUE(review->windowTitle().endsWith(QStringLiteral("审核 ( 单号: ") + id + QStringLiteral(" )")));
    // Asks whether the button would be visible once its form is shown. The form is still hidden at
    // this point, so isVisible() would be false for every button and prove nothing.
    EXPECT_FALSE(review->btGenerate->isVisibleTo(review.get()));
    // Nothing on the review form saves, adds or deletes.
    review->show();
    QCoreApplication::processEvents();
    for (QToolButton *b : {review->tbSave, review->tbADD, review->tbDelete, review->tbImport})
        EXPECT_FALSE(b->isVisible()) << b->objectName().toStdString();
    // Proves that the window is really up; otherwise the hidden buttons above would pass for the
    // wrong reason.
    EXPECT_TRUE(review->tbPrint->isVisible());
    review->hide();
    ASSERT_TRUE(review->btOK->isEnabled());
    // A changed order closes with a silent save instead of the question.
    review->SQL_ZB.FieldByName(QStringLiteral("BZ")).SetAsString(QStringLiteral("已电话确认"));
    // No prompt is queued for the close, so the save has to happen without a question or a success
    // message.
    EXPECT_TRUE(review->FormCloseQuery());
    EXPECT_EQ(stored(id, "BZ"), QStringLiteral("已电话确认"));
    // The audit still works after the silent save, which must leave the order open and current.
    review->btOKClick();
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("T"));
    EXPECT_TRUE(review->btNotOK->isEnabled());
}

TEST_P(OrderFormTest, AnAuditedOrderIsNotDeletedAndNotAsked)
{
    // Stored as audited straight away, so the test does not depend on the audit button.
    auditedDocument("XDD", "X1", "C01", {{{"YPBM", "D1"}, {"SL", 2}, {"WFSL", 2}}});
    ScriptedResponder responder;
    TFormXS_DHD form;
    form.Edit_ID->setText(QStringLiteral("X1"));
    form.Edit_IDExit();
    ASSERT_TRUE(form.Audited());
    EXPECT_TRUE(form.btGenerate->isEnabled());
    responder.expectMessage(QStringLiteral("该单已审核通过，不能删除！"), ui::Answer::Ok, MatchMode::Contains);
    form.tbDeleteClick();
    EXPECT_EQ(stored(QStringLiteral("X1"), "SH"), QStringLiteral("T"));
    // The refusal is the sole prompt: the user is not asked to confirm a delete that cannot
    // happen.
    EXPECT_EQ(responder.prompts().size(), 1) << "no question before the refusal";
}

TEST_P(OrderFormTest, PagesOfSevenLinesEachWithItsOwnSubtotal)
{
    // The order's shipped template, whose row count is 0.
    const QString templateFile = QFileInfo(lumora::testing::shareDataFolder())
                                     .dir()
                                     .filePath(QStringLiteral("PrintFormatDJ/销售订货单/销售订货单.frf"));
    ASSERT_TRUE(QFileInfo::exists(templateFile)) << templateFile.toStdString();
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"PrintFormatDJ", "1"}, {"QY_FLAG", "T"}});
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    core::Session().DocRights = QStringLiteral("'XDD1','XDD2','XDD5'");
    core::Session().OperatorDept = QStringLiteral("01");
    // The print settings go to a file of their own in the program folder, so the template path set
    // next affects this test's form alone.
    core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    core::FormDM->PrintFormatIni->WriteString(QStringLiteral("XDD"), QStringLiteral("FileName"), templateFile);

    ScriptedResponder responder;
    TFormXS_DHD form;
    // The template gives no row count of its own, so the form's 7 applies.
    EXPECT_EQ(form.PrintRows(), 7);
    form.tbADDClick();
    // With the line handlers on, the code and quantity would be priced and overwrite HJ. They are
    // off so that line i keeps the amount i and each page's subtotal can be predicted.
    form.SetLineEvents(false);
    for (int i = 1; i <= 9; ++i) {
        // The first pass fills the empty line of the new order; appending there would leave a
        // blank row in the print.
        if (i > 1)
            form.SQL_MX.Append();
        form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("D1"));
        form.SQL_MX.FieldByName(QStringLiteral("SL")).SetAsFloat(1);
        form.SQL_MX.FieldByName(QStringLiteral("HJ")).SetAsFloat(i);
        form.SQL_MX.Post();
    }
    form.SetLineEvents(true);
    // The totals were not kept while the handlers were off, so they are computed once before the
    // layout.
    form.RecalcTotals();
    const report::LaidOutReport laidOut = form.LayOutPrint();
    ASSERT_EQ(laidOut.pages.size(), 2u);
    EXPECT_EQ(laidOut.pages[0].dataRows, 7);
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("XJ"))->text, QStringLiteral("本页小计：28.00"));
    EXPECT_EQ(laidOut.pages[1].find(QStringLiteral("XJ"))->text, QStringLiteral("本页小计：17.00"));
    EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("Title"))->text, QStringLiteral("销售订货单"));
}

TEST_P(OrderFormTest, TheHistoryListsTheCustomersTenNewestLinesOfTheDrug)
{
    // Twelve slips of C01 for D1 on days 1..12, one of another customer and one of another drug,
    // both newer.
    const auto slip = [this](const QString &id, const char *customer, const char *drug, int day, double quantity) {
        insert(QStringLiteral("XSD_ZB"), {{"ID", id}, {"RQ", QDateTime(QDate(2026, 11, day), QTime(9, 0))},
                                          {"DWBM", customer}, {"BMBM", "01"}, {"SH", "T"}, {"JBRMC", "王五"}});
        insert(QStringLiteral("XSD_MX"), {{"ID", id}, {"XH", 1}, {"NB", 1}, {"YPBM", drug}, {"SL", quantity},
                                          {"DJ", 9}, {"JE", 9 * quantity}});
    };
    // The day doubles as the number, so S01 to S12 rise in date and number together. S13 below
    // shares day 12 and settles the order within a day.
    for (int day = 1; day <= 12; ++day)
        slip(QStringLiteral("S%1").arg(day, 2, 10, QLatin1Char('0')), "C01", "D1", day, day);
    // Same day as S12: the higher number first.
    slip(QStringLiteral("S13"), "C01", "D1", 12, 13);
    // Both are newer than all the others, so a missing filter on customer or drug would put them
    // at the top of the list.
    slip(QStringLiteral("S20"), "C05", "D1", 20, 1);
    slip(QStringLiteral("S21"), "C01", "D2", 21, 1);

    ScriptedResponder responder;
    TFormXS_DHD form;
    // Ticked before the order is opened, so that the missing drug is the reason the list stays
    // closed.
    form.CheckBox_XSJL->setChecked(true);
    form.tbADDClick();
    EXPECT_FALSE(form.SQL_XSJL.Active()) << "no drug yet";
    typeLine(form, "D1");
    ASSERT_TRUE(form.SQL_XSJL.Active());
    QStringList ids;
    for (int row = 1; row <= form.SQL_XSJL.RecordCount(); ++row) {
        form.SQL_XSJL.SetRecNo(row);
        ids << field(form.SQL_XSJL, "ID");
    }
    // Thirteen slips match and ten are listed, so S03, S02 and S01 fall off the end.
    EXPECT_EQ(ids, QStringList({"S13", "S12", "S11", "S10", "S09", "S08", "S07", "S06", "S05", "S04"}));

    // Unticked, nothing is shown, and the form remembers it.
    form.CheckBox_XSJL->click();
    EXPECT_FALSE(form.SQL_XSJL.Active());
    form.FormClose();
    // The default passed is true, so false can come just from a value the form has written.
    EXPECT_FALSE(core::FormDM->DefaultIni->ReadBool(QStringLiteral("XDD"), QStringLiteral("XSJL"), true));
}

// ---- audit ---------------------------------------------------------------------------------------

TEST_P(OrderFormTest, TheButtonsReserveTheOrderAndBookItsAdvanceAndTheCancelGivesBothBack)
{
    ScriptedResponder responder;
    TFormXS_DHD form;
    form.tbADDClick();
    typeLine(form, "D1");
    type(form.SQL_MX, "SL", QStringLiteral("4"));
    type(form.SQL_ZB, "YJS", QStringLiteral("10"));
    // The settlement row appears as soon as the advance is typed, before any save.
    ASSERT_EQ(form.SQL_JS.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(figure(form.SQL_JS, "JSJE"), 10);
    // The order has not been saved by hand. The audit button stores it first, and no success
    // message is queued for that.
    form.btOKClick();
    const QString id = form.Edit_ID->text();
    // Reads this order's own reservation row by its number, so the fixture's row for XDD0001 does
    // not mix in.
    const auto reservation = [&](const char *column) {
        return number(QStringLiteral("select %1 from KC_KCDTB where BMBM='01' and CKBM='' and YPBM='D1' and SCPH=?")
                          .arg(QLatin1String(column)),
                      {id});
    };
    ASSERT_EQ(stored(id, "SH"), QStringLiteral("T"));
    EXPECT_EQ(stored(id, "SHR"), core::Session().OperatorName);
    EXPECT_DOUBLE_EQ(reservation("YDSL"), 4);
    // The mirror of YDSL: the row owns no stock, so reserving 4 takes its available quantity to -4
    // and lowers the drug's sum by 4.
    EXPECT_DOUBLE_EQ(reservation("KYSL"), -4);
    // 12.5 + 10 = 22.5. The label checked next shows the same balance, so the form has read it
    // again after the audit.
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YUSYE"), 22.5);
    EXPECT_EQ(form.Label_YUSYE->text().remove(QLatin1Char(' ')), QStringLiteral("预收余额：22.50"));
    EXPECT_TRUE(form.btGenerate->isEnabled());
    EXPECT_TRUE(form.btNotOK->isEnabled());
    EXPECT_FALSE(form.btOK->isEnabled());
    // The next order sees the stock net of this one.
    {
        TFormXS_DHD next;
        next.tbADDClick();
        typeLine(next, "D1");
        // 10 in stock less 3 for the fixture's order and 4 for this one.
        EXPECT_DOUBLE_EQ(figure(next.SQL_MX, "KYSL"), 3);
    }

    form.btNotOKClick();
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("F"));
    // The cancel brings both figures back to 0 and the balance back to 12.5, the exact reverse of
    // the audit.
    EXPECT_DOUBLE_EQ(reservation("YDSL"), 0);
    EXPECT_DOUBLE_EQ(reservation("KYSL"), 0);
    EXPECT_DOUBLE_EQ(partnerFigure("C01", "YUSYE"), 12.5);
    EXPECT_FALSE(form.btGenerate->isEnabled());
    EXPECT_TRUE(form.btOK->isEnabled());

    // A delivered order's cancel is refused and leaves it reserved.
    form.btOKClick();
    // Written past the form, as a delivery made elsewhere would be. Of the 4 ordered, 1 is now
    // delivered and 3 remain open.
    main().execute(QStringLiteral("update XDD_MX set YFSL=1,WFSL=3 where ID=?"), {id});
    responder.expectMessage(QStringLiteral("该单已有销售出库记录，不能取消审核！"), ui::Answer::Ok, MatchMode::Contains);
    form.btNotOKClick();
    EXPECT_EQ(stored(id, "SH"), QStringLiteral("T"));
    // Refused as a whole: the reservation still stands at the full 4.
    EXPECT_DOUBLE_EQ(reservation("YDSL"), 4);
}

TEST_P(OrderFormTest, AnAuditedOrderRaisesItsReplenishmentSlipOnceAndOpensItAgain)
{
    // 7 available against 9 ordered: the slip asks for the 2 missing.
    ScriptedResponder responder;
    TFormXS_DHD form;
    form.tbADDClick();
    EXPECT_FALSE(form.btGenerate->isEnabled());
    typeLine(form, "D1");
    type(form.SQL_MX, "SL", QStringLiteral("9"));
    // The audit reserves all 9, which takes the drug's available sum to 7 - 9 = -2; those 2 are
    // what the slip has to ask for.
    form.btOKClick();
    const QString id = form.Edit_ID->text();
    ASSERT_TRUE(form.btGenerate->isEnabled());
    QString made;
    responder.expectDialog(QStringLiteral("TFormXS_BHD"), [&made](QDialog &d) {
        // The slip is looked up as a child of the dialog that hosts it, not by casting the dialog
        // itself.
        auto *slip = d.findChild<TFormXS_BHD *>();
        EXPECT_TRUE(slip && slip->IsNewDocument());
        // EXPECT_TRUE does not stop the lambda, and ASSERT cannot be used in a function that
        // returns a value, so a null slip is caught by hand.
        if (!slip)
            return int(QDialog::Rejected);
        EXPECT_EQ(slip->SQL_MX.RecordCount(), 1);
        EXPECT_EQ(field(slip->SQL_MX, "YPBM"), QStringLiteral("D1"));
        EXPECT_DOUBLE_EQ(figure(slip->SQL_MX, "SL"), 2);
        slip->tbSaveClick();
        // Kept outside the lambda so that the second opening can be compared with the slip saved
        // here.
        made = slip->CurrentNumber();
        return int(QDialog::Accepted);
    });
    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.btGenerateClick();
    ASSERT_FALSE(made.isEmpty());
    responder.expectDialog(QStringLiteral("TFormXS_BHD"), [&made](QDialog &d) {
        auto *slip = d.findChild<TFormXS_BHD *>();
        // The second click must open the stored slip under the same number rather than a new one.
        EXPECT_TRUE(slip && !slip->IsNewDocument() && slip->CurrentNumber() == made);
        return int(QDialog::Accepted);
    });
    form.btGenerateClick();
    // Counted in the table as well, in case a second slip had been saved without being shown.
    EXPECT_EQ(number(QStringLiteral("select count(*) from BHD_ZB where ID_XDD=?"), {id}), 1);
}

// TEST_P only defines the tests; without this instantiation none of them would run.
LUMORA_INSTANTIATE_ENGINES(OrderFormTest);

} // namespace
