/*
 * Works the income and expense slip windows through their handlers and datasets, without showing
 * them. The fixture seeds one partner and a small chart of accounts, and enter() fills in a new
 * slip; a test then saves, approves, cancels or prints it. What the form shows is compared with
 * the stored SRD_ and ZCD_ rows and with the partner's balance columns. Values put in with type()
 * stand for keyed input, so the names and amounts the form derives from them are tested as well.
 */
#include "settlement/income_expense_form.h"

#include "core/dm.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "testing/document_fixture.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "testing/account_set.h"
#include "testing/responder.h"

#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSqlQuery>

using namespace lumora;
using namespace lumora::settlement;
using namespace lumora::documents;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

class IncomeExpenseFormTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Session and settings are prepared here because the tests construct their forms after
        // this point.
        core::Session().OperatorDept = QStringLiteral("01");
        core::Settings().ShowSuccessPrompt = false;
        // enter() sets no settlement method and the save insists on one, so new slips depend on
        // this default.
        core::Settings().DefaultSettlement = QStringLiteral("1");
        // All balances start at zero, so a figure read later is exactly what the slips moved.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C01"}, {"MC", "仁和大药房"}, {"JP", "RHDYF"}, {"DWLX", 4},
                                           {"LLBM", "01"}, {"QY_FLAG", "T"}, {"YINFYE", 0}, {"YINSYE", 0},
                                           {"YUSYE", 0}, {"YUFYE", 0}, {"WLYE", 0}});
        // Clears the 5xxx accounts of the account set; the tests compare the offered accounts with
        // exact lists.
        main().execute(QStringLiteral("delete from BM_KM where ID like '5%'"));
        // The ID holds the whole path, the code just the account's own part: "5101,01" has the
        // code "01".
        const struct
        {
            const char *id, *code, *name, *kind;
            int level;
        } accounts[] = {{"5101", "5101", "主营业务收入", "营业收入", 0}, {"5101,01", "01", "药品收入", "营业收入", 1},
                        {"5501", "5501", "管理费用", "期间费用", 0}};
        for (const auto &a : accounts)
            insert(QStringLiteral("BM_KM"), {{"ID", a.id}, {"BM", a.code}, {"MC", QString::fromUtf8(a.name)},
                                             {"QC", QString::fromUtf8(a.name)}, {"LX", QString::fromUtf8(a.kind)},
                                             {"CC", a.level}, {"QY_FLAG", "T"}});
    }

    // The kind is also the table prefix: "SRD" reads SRD_ZB. Text that is no number would come out
    // as 0, so SH and ZY are read with queries of their own.
    double stored(const QString &kind, const QString &id, const char *column)
    {
        return main().scalar(QStringLiteral("select %1 from %2_ZB where ID=?").arg(QLatin1String(column), kind), {id}).toDouble();
    }
    double balance(const char *column)
    {
        return main().scalar(QStringLiteral("select %1 from BM_WLDW where BM='C01'").arg(QLatin1String(column))).toDouble();
    }

    // A new slip typed into the form: partner (optional), one line per amount, what is received now.
    void enter(TIncomeExpenseForm &form, const QString &partner, const QList<std::pair<QString, double>> &lines,
               const QString &now)
    {
        form.tbADDClick();
        // A fatal assertion leaves this helper only; the calling test goes on after it.
        ASSERT_TRUE(form.HeaderOpen());
        if (!partner.isEmpty()) {
            type(form.SQL_ZB, "DWBM", partner);
            EXPECT_EQ(FieldText(form.SQL_ZB, "DWMC"), QStringLiteral("仁和大药房"));
        } else {
            // No default partner is entered: a slip is often the company's own.
            EXPECT_EQ(FieldText(form.SQL_ZB, "DWBM"), QString());
            // Without a partner nobody supplies department and handler, and the save refuses a
            // slip that lacks either, so both are set by hand.
            form.SQL_ZB.Edit();
            form.SQL_ZB.FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
            form.SQL_ZB.FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0000"));
            form.SQL_ZB.Post();
        }
        // Account first, then amount, then Post: a line counts towards the total once it has an
        // account.
        for (const auto &[account, amount] : lines) {
            ASSERT_TRUE(form.SQL_MX.Append());
            type(form.SQL_MX, "KMBM", account);
            type(form.SQL_MX, "JE", QString::number(amount));
            form.SQL_MX.Post();
        }
        // Has to come after the lines, because a line amount sets XJS to the whole total again. An
        // empty text leaves it there, so the slip counts as received in full.
        if (!now.isEmpty())
            type(form.SQL_ZB, "XJS", now);
    }
};

// Takes one slip from entry to cancel: 120.5 in total, 20.5 received now, so 100 is posted to the
// partner at approval and taken off again by the cancel.
TEST_P(IncomeExpenseFormTest, AnIncomeSlipWithAPartnerLeavesTheRestOpenAndItsCancelTakesItBack)
{
    ScriptedResponder responder;
    TFormJS_SRD form;
    // Only the income classes' top-level accounts with their subtrees are offered.
    QStringList offered;
    for (const SlipAccount &a : form.Accounts())
        offered << a.id;
    // 5501 is enabled too but belongs to an expense class, so the income slip must not list it.
    EXPECT_EQ(offered, (QStringList{QStringLiteral("5101"), QStringLiteral("5101,01")}));

    // The first account is typed as code and name with a semicolon, the second as a bare code;
    // both have to be recognised.
    enter(form, QStringLiteral("C01"), {{QStringLiteral("01;  药品收入"), 100}, {QStringLiteral("5101"), 20.5}}, {});
    EXPECT_EQ(FieldText(form.SQL_ZB, "BMBM"), QStringLiteral("01")) << "the partner's department";
    // enter() leaves the last line current, and the checks below are about the first.
    form.SQL_MX.First();
    EXPECT_EQ(FieldText(form.SQL_MX, "KM1BM"), QStringLiteral("5101"));
    EXPECT_EQ(FieldText(form.SQL_MX, "KM2BM"), QStringLiteral("01"));
    EXPECT_EQ(FieldText(form.SQL_MX, "KMQC"), QStringLiteral("药品收入"));
    // A line amount takes everything as received now; 本次现收 then leaves the rest open.
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "ZJE"), 120.5);
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "XJS"), 120.5);
    type(form.SQL_ZB, "XJS", QStringLiteral("20.5"));
    // 120.5 - 20.5 = 100 stays open.
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "WJS"), 100);
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "EJS"), 20.5);

    responder.expectMessage(QStringLiteral("保存成功！"), ui::Answer::Ok);
    form.tbSaveClick();
    const QString id = form.Edit_ID->text();
    EXPECT_DOUBLE_EQ(stored(kIncomeKind, id, "WJS"), 100);
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select JSJE from SRD_JS where ID=?"), {id}).toDouble(), 20.5);

    // Reopened, the stored amount received now and its bill number stay; a new amount drops the number.
    main().execute(QStringLiteral("update SRD_JS set PH='B-7' where ID=?"), {id});
    // Emptying and refilling the number box and then leaving it makes the form load the slip anew.
    // Without that it would not show the bill number just written to the table.
    form.Edit_ID->setText(QString());
    form.Edit_IDChange();
    form.Edit_ID->setText(id);
    form.Edit_IDChange();
    form.Edit_IDExit();
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "XJS"), 20.5);
    EXPECT_EQ(FieldText(form.SQL_JS, "PH"), QStringLiteral("B-7"));
    type(form.SQL_ZB, "XJS", QStringLiteral("25"));
    // The amount ends where it began, yet the bill number is gone: passing through 25 was enough
    // to drop it.
    type(form.SQL_ZB, "XJS", QStringLiteral("20.5"));
    EXPECT_TRUE(FieldText(form.SQL_JS, "PH").isEmpty());
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_JS, "JSJE"), 20.5);

    responder.expectMessage(QStringLiteral("审核通过成功！"), ui::Answer::Ok, MatchMode::Contains);
    form.btOKClick();
    EXPECT_TRUE(form.Audited());
    EXPECT_DOUBLE_EQ(balance("YINSYE"), 100);
    // WLYE is the net figure and rises with the receivable, since nothing is owed to this partner.
    EXPECT_DOUBLE_EQ(balance("WLYE"), 100);
    EXPECT_TRUE(form.Label_YINSYE->text().contains(QStringLiteral("100.00")));

    // Settled meanwhile by a receipt: the cancel is refused and nothing moves.
    main().execute(QStringLiteral("update SRD_ZB set EJS=30,WJS=90.5 where ID=?"), {id});
    // The table now says 30 settled against 20.5 received on the slip itself. The form was not
    // reloaded, so the refusal has to come from the stored row.
    responder.expectMessage(QStringLiteral("该单已有其它相关结算记录，不能取消审核！"), ui::Answer::Ok, MatchMode::Contains);
    form.btNotOKClick();
    EXPECT_EQ(main().scalar(QStringLiteral("select SH from SRD_ZB where ID=?"), {id}).toString(), QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(balance("YINSYE"), 100);

    // With the slip's own figures back and the form reloaded, nothing stands in the way of the
    // cancel.
    main().execute(QStringLiteral("update SRD_ZB set EJS=20.5,WJS=100 where ID=?"), {id});
    form.Edit_ID->setText(QString());
    form.Edit_IDChange();
    form.Edit_ID->setText(id);
    form.Edit_IDChange();
    form.Edit_IDExit();
    responder.expectMessage(QStringLiteral("取消审核成功！"), ui::Answer::Ok, MatchMode::Contains);
    form.btNotOKClick();
    EXPECT_FALSE(form.Audited());
    EXPECT_DOUBLE_EQ(balance("YINSYE"), 0);
    EXPECT_DOUBLE_EQ(balance("WLYE"), 0);
}

// Covers entry rules one after another on a single unsaved slip, and ends with an approval that is
// refused for lack of the right.
TEST_P(IncomeExpenseFormTest, TheSlipsEntryFollowsItsOwnRules)
{
    ScriptedResponder responder;
    // The date stays free here for an operator without "ChangeBillRQ".
    core::Settings().BillDateLocked = true;
    TFormJS_SRD form;
    form.tbADDClick();
    ASSERT_TRUE(form.HeaderOpen());
    // The transfer dialog shuts its date box under the same setting; this window must not.
    EXPECT_TRUE(form.DateTimePicker_RQ->isEnabled());

    // The partner: a code nobody has is named as such; emptied text takes the partner away.
    responder.expectMessage(QStringLiteral("无符合条件的往来单位！"), ui::Answer::Ok);
    // One message is scripted for this entry; the valid code and the emptied text that follow
    // raise none.
    type(form.SQL_ZB, "DWBM", QStringLiteral("NOBODY"));
    type(form.SQL_ZB, "DWBM", QStringLiteral("C01"));
    EXPECT_EQ(FieldText(form.SQL_ZB, "DWMC"), QStringLiteral("仁和大药房"));
    type(form.SQL_ZB, "DWBM", QString());
    EXPECT_EQ(FieldText(form.SQL_ZB, "DWBM"), QString());
    EXPECT_EQ(FieldText(form.SQL_ZB, "DWMC"), QString());

    // An amount typed before its account counts once the account is chosen.
    ASSERT_TRUE(form.SQL_MX.Append());
    // While the line has no account its 80 is left out of the total. Choosing the account must
    // therefore work out the totals again, not just fill in the account's names.
    type(form.SQL_MX, "JE", QStringLiteral("80"));
    type(form.SQL_MX, "KMBM", QStringLiteral("5101"));
    form.SQL_MX.Post();
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "ZJE"), 80);
    EXPECT_DOUBLE_EQ(FieldNumber(form.SQL_ZB, "XJS"), 80);
    // 361 puts the cursor on the account.
    ASSERT_TRUE(form.HotKey(361));
    EXPECT_EQ(form.DBGridEh1->column(form.DBGridEh1->currentIndex().column()).fieldName(), QStringLiteral("KMBM"));

    // A clerk without the approval right still gets the slip stored.
    form.SQL_ZB.Edit();
    form.SQL_ZB.FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
    form.SQL_ZB.FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0000"));
    form.SQL_ZB.Post();
    // The operator changes while the form is open, so the right has to be looked up when the
    // button is pressed.
    loginAs(QStringLiteral("0001"), QString(), QStringLiteral("李四"), QStringLiteral("lisi"));
    core::Session().DocRights = QStringLiteral("'SRD1','SRD2'");
    responder.expectMessage(QStringLiteral("对不起，您没有该单据的[审核权]！"), ui::Answer::Ok, MatchMode::Contains);
    form.btOKClick();
    const QString id = form.Edit_ID->text();
    // The button saves before it approves. The refusal stops the second step, so the slip is
    // stored but unapproved.
    EXPECT_EQ(main().scalar(QStringLiteral("select SH from SRD_ZB where ID=?"), {id}).toString(), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(stored(kIncomeKind, id, "ZJE"), 80);
}

// Both kinds go through approval without a partner: their own rows show an open rest, while the
// partner's balances stay at zero.
TEST_P(IncomeExpenseFormTest, SlipsWithoutAPartnerApproveAndMoveNoBalance)
{
    // Defaults are set on purpose, so that enter() can check that a new slip does not pick them
    // up.
    core::Settings().DefaultCustomer = QStringLiteral("C01");
    core::Settings().DefaultSupplier = QStringLiteral("C01");
    ScriptedResponder responder;
    TFormJS_SRD income;
    enter(income, {}, {{QStringLiteral("5101"), 80}}, QStringLiteral("50"));
    // More than the total received now is refused at save; nothing is stored.
    type(income.SQL_ZB, "XJS", QStringLiteral("80.01"));
    responder.expectMessage(QStringLiteral("[本次现收]不能大于[应收金额]！"), ui::Answer::Ok);
    income.tbSaveClick();
    // Counts the whole table, which works because no income slip has been stored before in this
    // test.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from SRD_ZB")).toInt(), 0);
    type(income.SQL_ZB, "XJS", QStringLiteral("50"));
    responder.expectMessage(QStringLiteral("审核通过成功！"), ui::Answer::Ok, MatchMode::Contains);
    income.btOKClick();
    ASSERT_TRUE(income.Audited());
    // 80 - 50 = 30 is open on the slip itself.
    EXPECT_DOUBLE_EQ(stored(kIncomeKind, income.Edit_ID->text(), "WJS"), 30);
    EXPECT_DOUBLE_EQ(balance("YINSYE"), 0);

    TFormJS_ZCD expense;
    EXPECT_EQ(expense.Accounts().size(), 1);
    // 40 - 10 leaves 30 open here as well.
    enter(expense, {}, {{QStringLiteral("5501"), 40}}, QStringLiteral("10"));
    responder.expectMessage(QStringLiteral("审核通过成功！"), ui::Answer::Ok, MatchMode::Contains);
    expense.btOKClick();
    ASSERT_TRUE(expense.Audited());
    const QString id = expense.Edit_ID->text();
    EXPECT_DOUBLE_EQ(stored(kExpenseKind, id, "WJS"), 30);
    EXPECT_EQ(main().scalar(QStringLiteral("select ZY from ZCD_ZB where ID=?"), {id}).toString(),
              QStringLiteral("支出[管理费用]"));
    EXPECT_DOUBLE_EQ(balance("YINFYE"), 0);
    responder.expectMessage(QStringLiteral("取消审核成功！"), ui::Answer::Ok, MatchMode::Contains);
    // Cancelling works without a partner too, although there is no balance to take back.
    expense.btNotOKClick();
    EXPECT_FALSE(expense.Audited());

    // The shipped templates print the lines under the kind's title.
    for (TIncomeExpenseForm *form : {static_cast<TIncomeExpenseForm *>(&income), static_cast<TIncomeExpenseForm *>(&expense)}) {
        const QString caption = form->Kind().caption;
        // The kind's caption names both the folder and the template file in it.
        const QString file = QFileInfo(lumora::testing::shareDataFolder()).dir().filePath(QStringLiteral("PrintFormatDJ/%1/%1.frf").arg(caption));
        const report::LaidOutReport laidOut = form->LayOutPrint(report::ReportTemplate::fromFile(file));
        ASSERT_EQ(laidOut.pages.size(), 1u) << caption.toStdString();
        EXPECT_TRUE(laidOut.pages[0].find(QStringLiteral("Title"))->text.endsWith(caption));
        // The first line's account code is printed, which tells the income slip from the expense
        // slip.
        EXPECT_EQ(laidOut.pages[0].find(QStringLiteral("KMBM"))->text, form == &income ? QStringLiteral("5101") : QStringLiteral("5501"));
    }
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(IncomeExpenseFormTest);
