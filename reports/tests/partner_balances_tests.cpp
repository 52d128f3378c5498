/*
 * Fills partner and document tables, opens the balance list TFormJS103 and the windows reached
 * from it, and compares the rows, footers and titles they show. Partners carry stored balances,
 * which the list filters, pages and totals; the analysis windows TFormJS301 to TFormJS303 instead
 * build their rows from the documents of one partner. Rights, settings and the stored page size
 * are read as a window opens, so each test prepares them before constructing the form. A
 * ScriptedResponder stands in for the user, and its list of prompts shows whether a message or
 * dialog appeared.
 */
#include "reports/settlement/partner_balances.h"
#include "reports/settlement/partner_ledger.h"

#include "core/forms/form_commands.h"
#include "core/lists/paging.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace lumora::reports {
namespace {

using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

// Decodes the literal as UTF-8, which the Chinese captions and names need; Latin-1 decoding would
// turn each of their bytes into a separate character.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Takes a year-month-day string and gives midnight of that day, so documents made with it differ
// by day and never by time.
QDateTime day(const char *date)
{
    return QDateTime(QDate::fromString(QString::fromLatin1(date), Qt::ISODate), QTime(0, 0));
}

// Each test starts as administrator, with member restriction off and paging off. A test that needs
// another operator, restriction or page size sets it before it builds the form.
class PartnerBalancesTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A return inside the base SetUp does not leave this one. Without the check, the login and
        // the settings below would run on a fixture that was skipped or had failed.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        core::Settings().MembersRestricted = false;
        // Size 0 puts the whole list on one page, so codes() sees every partner the filter admits.
        // The paging tests overwrite it before they open the form.
        core::WriteListPageSize(QStringLiteral("FormJS103"), 0);
    }
    // GoogleTest calls this even when SetUp returned early or the test failed, so the restriction
    // switched on by one test cannot reach the next.
    void TearDown() override
    {
        core::Settings().MembersRestricted = false;
        CoreTest::TearDown();
    }

    // A partner with its receivable and payable; the net is what the record keeps.
    void partner(const char *code, int kind, double receivable, double payable, const char *department = "01")
    {
        // The net is stored in WLYE and not left to the list: receivable 50 and payable 200 give
        // -150. The other two balances are 0, and QY_FLAG is T in every partner made here.
        insert(QStringLiteral("BM_WLDW"),
               {{"BM", code},       {"MC", u("单位") + QString::fromLatin1(code)}, {"DWLX", kind},
                {"LLBM", department}, {"QY_FLAG", "T"},  {"YUSYE", 0},  {"YUFYE", 0},
                {"YINSYE", receivable}, {"YINFYE", payable}, {"WLYE", receivable - payable}});
    }

    // Returns the codes in list order, so comparisons check sorting as well as filtering. It sees
    // just the rows loaded at the moment: with page size 2, at most two codes.
    static QStringList codes(db::Dataset &rows)
    {
        QStringList found;
        for (int r = 0; r < rows.RecordCount(); ++r)
            found << rows.ValueAt(r, rows.FieldByName(QStringLiteral("BM"))).toString();
        return found;
    }

    // Compares the text as displayed, including the two decimals and the empty text for a zero.
    // The field must belong to a grid column, because its index is taken directly from the lookup.
    static QString footer(TFormJS103 &form, const char *field)
    {
        return form.Grid()->footerText(form.Grid()->columnByField(QString::fromLatin1(field))->index());
    }

    // An audited header of `table` for partner W1.
    void document(const char *table, const char *id, const char *rq, double due, double open,
                  const QVariantMap &extra = {})
    {
        const QString t = QString::fromLatin1(table);
        // The settled part follows from the other two: due 60 with open 0 stores EJS 60. A
        // document is thus consistent unless `extra` changes one of the figures.
        QVariantMap values{{"ID", id},  {"RQ", day(rq)},      {"SH", "T"},   {"DWBM", "W1"},
                           {"WJS", open}, {"EJS", due - open}, {"JBRMC", u("张三")}};
        // The total due sits in ZJE in the SRD_ZB and SKD_ZB tables and in YJS in the others this
        // helper fills.
        values.insert(t == "SRD_ZB" || t == "SKD_ZB" ? "ZJE" : "YJS", due);
        // Inserted last because a map insert replaces equal keys: passing SH as F here turns the
        // default audited header into an unaudited one.
        values.insert(extra);
        insert(t, values);
    }
};

// Covers the display of the net under the choices RB10 and RB21 to RB23. With RB10 a negative net
// is shown in brackets and red; under RB21 the same debt is shown as a plain positive amount.
TEST_P(PartnerBalancesTest, NetBalanceTextAndColourFollowTheDebtKind)
{
    partner("W1", 1, 50, 200); // WLYE -150
    partner("W2", 1, 80, 0);
    ScriptedResponder responder; // nothing may be shown
    TFormJS103 form;
    EXPECT_EQ(form.windowTitle(), u("应收应付账款明细表"));
    ASSERT_TRUE(form.RB11->isChecked());
    // Setting a radio button from code does not emit clicked, so the handler has to be called by
    // hand. RB10Click serves the other radio buttons of both groups too.
    form.RB10->setChecked(true);
    form.RB10Click();
    ASSERT_EQ(codes(form.Rows()), (QStringList{"W1", "W2"}));
    const int net = form.Grid()->columnByField(QStringLiteral("HJYE"))->index();
    form.Rows().First();
    EXPECT_EQ(form.Rows().FieldByName(QStringLiteral("HJYE")).AsString(), QStringLiteral("(150.00)"));
    EXPECT_EQ(form.Grid()->cellTextColor(0, net), QColor(Qt::red));
    EXPECT_FALSE(form.Grid()->cellTextColor(1, net).isValid());
    // The neighbouring cell of the same row has no colour of its own, so the red belongs to the
    // one cell and not to the row.
    EXPECT_FALSE(form.Grid()->cellTextColor(0, net - 1).isValid());
    const QModelIndex cell = form.Grid()->model()->index(0, net);
    // The net is displayed as text with brackets, yet must still line up on the right like a
    // number.
    EXPECT_EQ(cell.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    // The footer keeps the sign and uses a minus instead of brackets: -150 + 80 = -70.
    EXPECT_EQ(footer(form, "HJYE"), QStringLiteral("-70.00"));

    form.RB21->setChecked(true);
    form.RB10Click();
    // W2 has a positive net of 80 and drops out, leaving the partner whose payable exceeds its
    // receivable.
    ASSERT_EQ(codes(form.Rows()), (QStringList{"W1"}));
    EXPECT_EQ(form.Rows().FieldByName(QStringLiteral("HJYE")).AsString(), QStringLiteral("150.00"));
    EXPECT_FALSE(form.Grid()->cellTextColor(0, net).isValid());
    // Under "我欠对方" the footer shows what the company owes.
    EXPECT_EQ(footer(form, "HJYE"), QStringLiteral("150.00"));
    EXPECT_EQ(footer(form, "YINFYE"), QStringLiteral("200.00"));

    form.RB22->setChecked(true);
    form.RB10Click();
    EXPECT_EQ(codes(form.Rows()), (QStringList{"W2"}));
    form.RB23->setChecked(true);
    form.RB10Click();
    EXPECT_TRUE(codes(form.Rows()).isEmpty());
    EXPECT_TRUE(responder.prompts().isEmpty());
}

// Opens the form under three sets of rights. The form checks the first kind the operator may see,
// and RB10 then means all permitted kinds, not all partners. Kinds 1 to 4 correspond to RB11 to
// RB14.
TEST_P(PartnerBalancesTest, RightsChooseTheFirstKindAndLimitAll)
{
    partner("G1", 1, 10, 0);
    partner("J1", 2, 20, 0);
    partner("H1", 3, 30, 0);
    partner("K1", 4, 40, 0);
    partner("K2", 4, 50, 0, "02");
    partner("X1", 0, 60, 0); // of no kind: nobody's "全部"
    loginAs(u("0001"), u("01"), u("王芳"), u("wf"));
    ScriptedResponder responder;

    // This right opens kinds 2, 3 and 4 but not 1. RB13 is the starting choice although RB12 is
    // enabled as well.
    core::Session().OtherRights = QStringLiteral("'HY_SEE'");
    {
        TFormJS103 form;
        EXPECT_FALSE(form.RB11->isEnabled());
        EXPECT_TRUE(form.RB12->isEnabled());
        EXPECT_TRUE(form.RB13->isChecked());
        EXPECT_EQ(codes(form.Rows()), (QStringList{"H1"}));
        form.RB10->setChecked(true);
        form.RB10Click();
        EXPECT_EQ(codes(form.Rows()), (QStringList{"H1", "J1", "K1", "K2"}));
    }
    // With no extra right kind 4 alone remains, so RB10 gives the same two partners as RB14.
    core::Session().OtherRights.clear();
    {
        TFormJS103 form;
        EXPECT_FALSE(form.RB12->isEnabled());
        EXPECT_FALSE(form.RB13->isEnabled());
        EXPECT_TRUE(form.RB14->isChecked());
        EXPECT_EQ(codes(form.Rows()), (QStringList{"K1", "K2"}));
        form.RB10->setChecked(true);
        form.RB10Click();
        EXPECT_EQ(codes(form.Rows()), (QStringList{"K1", "K2"}));
    }
    // Restricted: the customer kinds of the operator's departments, suppliers wherever they are.
    core::Session().OtherRights = QStringLiteral("'SEE_GHS','HY_SEE'");
    // Department 02 admits K2 and shuts out K1. G1 is in department 01 and still appears, because
    // kind 1 is not tied to the operator's departments.
    core::Session().DeptRights = QStringLiteral("'02'");
    core::Settings().MembersRestricted = true;
    {
        TFormJS103 form;
        EXPECT_TRUE(form.RB11->isChecked());
        EXPECT_EQ(codes(form.Rows()), (QStringList{"G1"}));
        form.RB14->setChecked(true);
        form.RB10Click();
        EXPECT_EQ(codes(form.Rows()), (QStringList{"K2"}));
        form.RB10->setChecked(true);
        form.RB10Click();
        EXPECT_EQ(codes(form.Rows()), (QStringList{"G1", "K2"}));
        // The whole list's totals have the same condition.
        const PartnerBalanceTotals all =
            ReadPartnerBalanceTotals(main(), PartnerBalanceCondition(main().dialect(), form.Choice()));
        // G1 with 10 and K2 with 50 make 60. Any partner hidden from the list but counted here
        // would change the sum.
        EXPECT_DOUBLE_EQ(all.receivable, 60);
    }
    EXPECT_TRUE(responder.prompts().isEmpty());
}

// A chosen department narrows a list of one kind and is ignored under RB10. The match is by the
// beginning of the code: choosing 02 finds K2 in 0201, but neither 01 nor 03.
TEST_P(PartnerBalancesTest, DepartmentAppliesToOneKindOnly)
{
    partner("K1", 4, 40, 0, "01");
    partner("K2", 4, 50, 0, "0201");
    partner("K3", 4, 50, 0, "03");
    insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", u("二部")}, {"CC", 1}, {"QY_FLAG", "T"}});
    ScriptedResponder responder;
    TFormJS103 form;
    form.RB14->setChecked(true);
    form.RB10Click();
    const int at = form.DepartmentBox()->findData(QStringLiteral("02"));
    // findData gives -1 when the department is not offered; going on with that would clear the
    // selection and test nothing.
    ASSERT_GE(at, 0);
    form.DepartmentBox()->setCurrentIndex(at);
    // No handler is called here, so the change of the selection must itself have reloaded the
    // list.
    EXPECT_EQ(codes(form.Rows()), (QStringList{"K2"}));
    form.RB10->setChecked(true);
    form.RB10Click();
    EXPECT_EQ(codes(form.Rows()), (QStringList{"K1", "K2", "K3"}));
}

// Typing a filter reloads page 1 and sums that page, which spares totalling the whole list at each
// keystroke. Moving between pages then fetches totals over all matching partners. WholeTotals
// tells which of the two the footer shows.
TEST_P(PartnerBalancesTest, TypingShowsThePageTotalsAndPagingTheWholeList)
{
    for (int i = 1; i <= 5; ++i)
        partner(QStringLiteral("G%1").arg(i).toLatin1().constData(), 1, i * 10, 0);
    partner("Z9", 1, 1000, 0); // not matched by the filter
    core::WriteListPageSize(QStringLiteral("FormJS103"), 2);
    ScriptedResponder responder;
    TFormJS103 form;
    ASSERT_EQ(form.Pager()->pageSizeEdit()->text(), QStringLiteral("2"));
    EXPECT_EQ(codes(form.Rows()), (QStringList{"G1", "G2"}));

    form.ComboBox_FilterItems->setCurrentIndex(form.ComboBox_FilterItems->findText(u("编码")));
    form.Edit_FilterContent->setText(QStringLiteral("G"));
    EXPECT_EQ(codes(form.Rows()), (QStringList{"G1", "G2"}));
    EXPECT_FALSE(form.WholeTotals());
    // Page 1 holds G1 and G2, so 10 + 20 = 30, although five partners match.
    EXPECT_EQ(footer(form, "YINSYE"), QStringLiteral("30.00"));
    EXPECT_EQ(footer(form, "YUSYE"), QString()); // a zero shows empty
    // Five matches at two per page need three pages, the last with one row. The count already
    // excludes Z9.
    EXPECT_EQ(form.Pager()->pageLabel()->text(), u("第1页 共3页 记录总数：5"));

    form.spLastClick();
    EXPECT_EQ(codes(form.Rows()), (QStringList{"G5"}));
    EXPECT_TRUE(form.WholeTotals());
    // 10 + 20 + 30 + 40 + 50 = 150, while the page shows G5 alone. The 1000 of Z9 would show up
    // here if the totals ignored the filter.
    EXPECT_EQ(footer(form, "YINSYE"), QStringLiteral("150.00"));
    EXPECT_EQ(footer(form, "HJYE"), QStringLiteral("150.00"));
    form.spPriorClick();
    EXPECT_EQ(codes(form.Rows()), (QStringList{"G3", "G4"}));
    EXPECT_EQ(footer(form, "YINSYE"), QStringLiteral("150.00"));

    // Another filter column empties the text and shows page 1 of everything with its totals.
    form.ComboBox_FilterItems->setCurrentIndex(0);
    // Dropping the text brings Z9 back, so the record count rises from 5 to 6, which still fits
    // three pages.
    EXPECT_TRUE(form.Edit_FilterContent->text().isEmpty());
    EXPECT_EQ(codes(form.Rows()), (QStringList{"G1", "G2"}));
    EXPECT_FALSE(form.WholeTotals());
    EXPECT_EQ(form.Pager()->pageLabel()->text(), u("第1页 共3页 记录总数：6"));
    EXPECT_TRUE(responder.prompts().isEmpty());
}

// Size 0 switches paging off: all rows load, the page label hides and the footer covers the whole
// list. A form opened later starts with the same size.
TEST_P(PartnerBalancesTest, PageSizeZeroListsEveryPartnerAndIsRemembered)
{
    for (int i = 1; i <= 5; ++i)
        partner(QStringLiteral("G%1").arg(i).toLatin1().constData(), 1, 10, 0);
    core::WriteListPageSize(QStringLiteral("FormJS103"), 2);
    ScriptedResponder responder;
    {
        TFormJS103 form;
        EXPECT_EQ(form.Rows().RecordCount(), 2);
        form.Pager()->pageSizeEdit()->setText(QStringLiteral("0"));
        // Setting the text from code does not move the focus, so the exit handler that applies the
        // new size is called directly.
        form.Edit_PageSizeExit();
        EXPECT_EQ(form.Rows().RecordCount(), 5);
        EXPECT_TRUE(form.Pager()->pageLabel()->isHidden());
        EXPECT_TRUE(form.WholeTotals());
        EXPECT_EQ(footer(form, "YINSYE"), QStringLiteral("50.00"));
        form.close();
    }
    // The size stored at the start was 2, so reading 0 shows that the entry was changed by the
    // form.
    EXPECT_EQ(core::ReadListPageSize(QStringLiteral("FormJS103"), 0), 0);
    TFormJS103 again;
    EXPECT_EQ(again.Pager()->pageSizeEdit()->text(), QStringLiteral("0"));
    EXPECT_EQ(again.Rows().RecordCount(), 5);
}

// An item is listed when it is audited, still open and belongs to the receivable side of this
// partner. The audited opening document sets where reading starts; the earlier slip XS0 is already
// covered by it and must not count twice.
TEST_P(PartnerBalancesTest, ReceivablesAnalysisReadsFromTheOpeningYear)
{
    insert(QStringLiteral("QCWLD_ZB"), {{"ID", "QC1"}, {"RQ", day("2026-01-01")}, {"SH", "T"}});
    insert(QStringLiteral("QCWLD_MX"), {{"ID", "QC1"}, {"XH", 1}, {"KXLX", u("应收账款")}, {"DWBM", "W1"},
                                        {"YJS", 100}, {"EJS", 0}, {"WJS", 100}, {"BZ", u("旧欠")}});
    // Another balance and another partner stay out.
    insert(QStringLiteral("QCWLD_MX"), {{"ID", "QC1"}, {"XH", 2}, {"KXLX", u("预收账款")}, {"DWBM", "W1"}, {"WJS", 7}});
    insert(QStringLiteral("QCWLD_MX"), {{"ID", "QC1"}, {"XH", 3}, {"KXLX", u("应收账款")}, {"DWBM", "W2"}, {"WJS", 7}});
    document("XSD_ZB", "XS1", "2026-03-01", 300, 300);
    document("THD_ZB", "TH1", "2026-03-01", 50, 50);
    document("SRD_ZB", "SR1", "2026-02-01", 20, 20);
    document("XSD_ZB", "XS0", "2025-12-20", 80, 80);
    document("XSD_ZB", "XS2", "2026-03-02", 90, 0);                 // settled
    document("XSD_ZB", "XS3", "2026-03-02", 90, 90, {{"SH", "F"}}); // not audited
    document("RKD_ZB", "RK1", "2026-03-02", 40, 40);                // payable

    ScriptedResponder responder;
    auto form = TFormJS301::CreateForPartner(nullptr, QStringLiteral("W1"), u("甲医药"));
    EXPECT_EQ(form->windowTitle(), u("应收账款分析-甲医药"));
    // Rows are ordered by date first and by SORT within a day, which puts SR1 with SORT 3 before
    // XS1 with SORT 1. The last row sums the open amounts: 100 + 20 + 300 + 50 = 470.
    EXPECT_TRUE(RowsMatch(form->Rows(), u(R"(
        SORT | RQ         | LX             | ID  | YJS | EJS | WJS | JBRMC | BZ
        0    | 2026-01-01 | 期初往来余额单 | QC1 | 100 | 0   | 100 |       | 旧欠
        3    | 2026-02-01 | 收入单         | SR1 | 20  | 0   | 20  | 张三  |
        1    | 2026-03-01 | 销售出库单     | XS1 | 300 | 0   | 300 | 张三  |
        2    | 2026-03-01 | 采购退货单     | TH1 | 50  | 0   | 50  | 张三  |
             |            | 合  计         |     |     |     | 470 |       |
    )")));

    // Without an audited opening document of the year every item since 1899 counts.
    main().execute(QStringLiteral("update QCWLD_ZB set SH=?"), {QStringLiteral("F")});
    auto all = TFormJS301::CreateForPartner(nullptr, QStringLiteral("W1"), u("甲医药"));
    // Now the opening line of 100 is gone and the older slip of 80 comes in: 80 + 20 + 300 + 50 =
    // 450.
    EXPECT_TRUE(RowsMatch(all->Rows(), u(R"(
        ID  | WJS
        XS0 | 80
        SR1 | 20
        XS1 | 300
        TH1 | 50
            | 450
    )")));

    // A partner without matching items still gets the total row, with 0 rather than an empty
    // result.
    auto none = TFormJS302::CreateForPartner(nullptr, QStringLiteral("W2"), u("乙"));
    EXPECT_TRUE(RowsMatch(none->Rows(), u(R"(
        LX     | WJS
        合  计 | 0
    )")));
}

// Open advances and stored value are combined in one running list. JYE is WJS plus CZE minus XFE,
// so a top-up raises it and a payment by card lowers it.
TEST_P(PartnerBalancesTest, AdvancesAnalysisAddsTheStoredValueRows)
{
    document("SKD_ZB", "SK1", "2026-03-01", 500, 500, {{"BJ", "T"}});
    document("SKD_ZB", "SK2", "2026-03-01", 70, 70, {{"BJ", "F"}}); // a receipt, not an advance
    document("XDD_ZB", "XD1", "2026-03-02", 100, 100);
    insert(QStringLiteral("CZD_ZB"), {{"ID", "CZ1"}, {"RQ", day("2026-03-03")}, {"DWBM", "W1"}, {"HJ", 200}, {"SH", "T"}});
    insert(QStringLiteral("CZD_ZB"), {{"ID", "CZ2"}, {"RQ", day("2026-03-03")}, {"DWBM", "W1"}, {"HJ", 900}, {"SH", "F"}});
    // One slip paid by card in two rows and partly in cash; a return given back to the card.
    document("XSD_ZB", "XS1", "2026-03-04", 60, 0);
    // These settlement rows are listed one by one although the slip has nothing open. The two with
    // LX 2 appear; the cash row with LX 1 does not.
    insert(QStringLiteral("XSD_JS"), {{"ID", "XS1"}, {"XH", 1}, {"LX", 2}, {"JSJE", 30}});
    insert(QStringLiteral("XSD_JS"), {{"ID", "XS1"}, {"XH", 2}, {"LX", 2}, {"JSJE", 20}});
    insert(QStringLiteral("XSD_JS"), {{"ID", "XS1"}, {"XH", 3}, {"LX", 1}, {"JSJE", 10}});
    document("XTD_ZB", "XT1", "2026-03-05", 10, 0);
    insert(QStringLiteral("XTD_JS"), {{"ID", "XT1"}, {"XH", 1}, {"LX", 2}, {"JSJE", 10}});

    ScriptedResponder responder;
    auto form = TFormJS303::CreateForPartner(nullptr, QStringLiteral("W1"), u("甲医药"));
    EXPECT_EQ(form->windowTitle(), u("预收账款分析-甲医药"));
    // The card refund counts as negative spending, so XFE totals 30 + 20 - 10 = 40 and JYE totals
    // 600 + 200 - 40 = 760. The columns that do not apply to a row stay empty.
    EXPECT_TRUE(RowsMatch(form->Rows(), u(R"(
        SORT | LX         | ID  | WJS | CZE | XFE | JYE
        1    | 收款单     | SK1 | 500 |     |     | 500
        5    | 销售订货单 | XD1 | 100 |     |     | 100
        2    | 充值单     | CZ1 |     | 200 |     | 200
        3    | 销售出库单 | XS1 |     |     | 30  | -30
        3    | 销售出库单 | XS1 |     |     | 20  | -20
        4    | 销售退货单 | XT1 |     |     | -10 | 10
             | 合  计     |     | 600 | 200 | 40  | 760
    )")));
    EXPECT_NE(form->findChild<QLabel *>(QStringLiteral("StatusBar1")), nullptr);
}

// The analysis must open for the partner under the cursor, carrying its name in the title and its
// documents in the rows. On an empty list there is no such partner and the click has to pass
// silently.
TEST_P(PartnerBalancesTest, AnalysisButtonsOpenTheCurrentPartnersBalance)
{
    partner("W1", 1, 0, 0);
    document("SKD_ZB", "SK1", "2026-03-01", 500, 500, {{"BJ", "T"}});
    ScriptedResponder responder;
    TFormJS103 form;
    QString title;
    QStringList ids;
    // The handler must be registered before the click, as it runs while the dialog is open. It
    // copies the title and the ID out, so the checks afterwards do not touch the dialog.
    responder.expectDialog(QStringLiteral("FormJS303"), [&](QDialog &dialog) {
        auto &window = static_cast<forms::ListWindow &>(dialog);
        title = window.windowTitle();
        ids = {window.Rows().FieldByName(QStringLiteral("ID")).AsString()};
        return int(QDialog::Rejected);
    });
    form.BitBtn3->click();
    EXPECT_EQ(title, u("预收账款分析-单位W1"));
    EXPECT_EQ(ids, (QStringList{"SK1"}));

    // Nothing listed: the buttons do nothing.
    form.RB22->setChecked(true);
    form.RB10Click();
    // W1 has a net of 0 and is not listed under RB22, which gives the empty list this step needs.
    ASSERT_TRUE(form.Rows().IsEmpty());
    form.BitBtn1->click();
    // The one prompt is the dialog opened earlier; a second would mean that the button reacted.
    EXPECT_EQ(responder.prompts().size(), 1);
}

// A double click on a partner opens this month's movement analysis of that partner.
TEST_P(PartnerBalancesTest, ADoubleClickOpensThePartnersLedgerOfThisMonth)
{
    partner("W1", 1, 0, 0);
    document("SKD_ZB", "SK1", "2026-12-05", 500, 500, {{"BJ", "T"}});
    ScriptedResponder responder;
    TFormJS103 form;
    ASSERT_FALSE(form.Rows().IsEmpty());
    form.DBGridEh1DblClick();
    QPointer<TFormJS106> ledger = core::FormInstance<TFormJS106>();
    ASSERT_FALSE(ledger.isNull());
    EXPECT_EQ(ledger->Edit_WLDW->text(), QStringLiteral("W1"));
    EXPECT_EQ(ledger->DateFrom()->date(), QDate(2026, 12, 1));
    EXPECT_TRUE(ledger->Rows().Locate(QStringLiteral("ID"), {QStringLiteral("SK1")}));
    // The ledger is a shared window and not owned by this test, so it is removed here; otherwise
    // the next test would find it still open.
    delete ledger.data();
}

// The tests are parameterized and run only through an instantiation, once for each parameter the
// macro supplies.
LUMORA_INSTANTIATE_ENGINES(PartnerBalancesTest);

} // namespace
} // namespace lumora::reports
