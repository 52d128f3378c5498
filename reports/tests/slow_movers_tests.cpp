/*
 * Tests the list of drugs that are in stock but sold little in a period, first through
 * SlowMoversStatement and then through the window TFormXS105. Each test inserts drugs, stock rows
 * and one-line sale slips; listed() builds the statement for 1 to 21 December 2026, runs it and
 * compares the result with a text table. The cases fix which sales and stock rows count, how a
 * drug without sales is treated, and how far a department or the operator's rights reach. The
 * window test adds the mending of input, the supplier search and the picture.
 */
#include "reports/report_frame.h"
#include "reports/sales/slow_movers.h"

#include "core/photos/photo_capture.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>

namespace lumora::reports {
namespace {

using namespace lumora::core;
using forms::ListArguments;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

// For texts that may hold Chinese; fromLatin1, used below for plain codes, would turn each UTF-8
// byte into a character of its own.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

class SlowMoversTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // Leaving CoreTest::SetUp early does not leave this function, so a skip or fatal failure
        // is checked before the login.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
    }

    // The name is the code itself, and the defaults make an enabled, unmarked drug of category 01
    // without a supplier.
    void drug(const char *code, const char *lb = "01", const char *supplier = "", const char *marketing = "",
              const char *bj = "", const char *enabled = "T")
    {
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", code}, {"LB", lb}, {"GHSBM", supplier}, {"YXFL", u(marketing)},
                                         {"BJ", bj}, {"QY_FLAG", enabled}});
    }
    // The batch keeps several stock rows of one drug apart, all in warehouse 01.
    void stock(const char *department, const char *code, const char *batch, double quantity, double value)
    {
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", department}, {"CKBM", "01"}, {"YPBM", code}, {"SCPH", batch},
                                            {"KCSL", quantity}, {"KCJE", value}});
    }
    void sale(const char *id, const char *rq, const char *department, const char *code, double quantity,
              const char *sh = "T")
    {
        insert(QStringLiteral("XSD_ZB"), {{"ID", id}, {"RQ", rq}, {"BMBM", department}, {"SH", sh}});
        insert(QStringLiteral("XSD_MX"), {{"ID", id}, {"XH", 1}, {"YPBM", code}, {"SL", quantity}});
    }

    ::testing::AssertionResult listed(ListArguments arguments, const QString &expected)
    {
        // "%" stands for all departments the operator may see; a test that names one keeps it. The
        // arguments come by value, so adding the default does not touch the caller's.
        if (!arguments.contains(QStringLiteral("department")))
            arguments.insert(QStringLiteral("department"), QStringLiteral("%"));
        const forms::BoundStatement st =
            SlowMoversStatement(main().dialect(), arguments, {QDate(2026, 12, 1), QDate(2026, 12, 21), {}});
        return RowsMatch(main(), st.sql, st.params, expected);
    }
};

TEST_P(SlowMoversTest, TheQuantityTestCountsAuditedSalesOfThePeriodAndNoneAsZero)
{
    drug("Y1");
    // Two batches make one row, 6 + 4 = 10 in quantity and 30 + 20 = 50 in value. The only sale
    // falls after the period, so XS_SL stays blank.
    stock("01", "Y1", "B1", 6, 30);
    stock("01", "Y1", "B2", 4, 20);
    sale("S0", "2026-12-22 00:00:00", "01", "Y1", 3); // after the period
    drug("Y2");
    stock("01", "Y2", "B1", 5, 25);
    sale("S1", "2026-12-02 09:00:00", "01", "Y2", 2);
    sale("S2", "2026-12-03 09:00:00", "01", "Y2", 3);
    drug("Y3", "00");
    stock("01", "Y3", "B1", 3, 9);
    sale("S3", "2026-12-02 09:00:00", "01", "Y3", 2);
    // Stock rows at zero or below only: never listed, however little it sold.
    drug("Y4");
    stock("01", "Y4", "B1", 0, 0);
    stock("01", "Y4", "B2", -2, -10);
    // Only the rows above zero make up the stock.
    drug("Y5");
    // The row of -6 is left out before summing, so the stock is 4 with value 8. Adding it would
    // give 4 - 6 = -2 and drop the drug from the list.
    stock("01", "Y5", "B1", 4, 8);
    stock("01", "Y5", "B2", -6, -12);
    // A slip not audited sells nothing.
    drug("Y6");
    stock("01", "Y6", "B1", 1, 2);
    sale("S6", "2026-12-02 09:00:00", "01", "Y6", 1, "F");
    // Sold late in the evening of the last day.
    drug("Y7");
    stock("01", "Y7", "B1", 8, 16);
    sale("S7", "2026-12-21 23:30:00", "01", "Y7", 1);
    // Disabled.
    drug("Y8", "01", "", "", "", "F");
    stock("01", "Y8", "B1", 8, 16);

    const auto test = [](const char *op, const char *quantity) {
        return ListArguments{{kQuantityTestArgument, QString::fromLatin1(op)}, {kQuantityArgument, QString::fromLatin1(quantity)}};
    };
    // In stock and never sold.
    EXPECT_TRUE(listed(test("<=", "0"), u(R"(
        BM | XS_SL | KC_SL | KC_JE
        Y1 |       | 10    | 50
        Y5 |       | 4     | 8
        Y6 |       | 1     | 2
    )")));
    // "=" with a quantity leaves out what never sold.
    EXPECT_TRUE(listed(test("=", "5"), u(R"(
        BM | XS_SL | KC_SL
        Y2 | 5     | 5
    )")));
    // Y6 has an unaudited sale of exactly 1 and must stay out, while Y7's sale at 23:30 on the
    // last day counts.
    EXPECT_TRUE(listed(test("=", "1"), u(R"(
        BM | XS_SL
        Y7 | 1
    )")));
    // Ordered by category, then code.
    EXPECT_TRUE(listed(test("<", "3"), u(R"(
        BM | XS_SL
        Y3 | 2
        Y1 |
        Y5 |
        Y6 |
        Y7 | 1
    )")));
    // A quantity that is no number is 0, an unknown test "<=".
    EXPECT_TRUE(listed(test("<=", "abc"), u(R"(
        BM
        Y1
        Y5
        Y6
    )")));
    // Taken as "<=" with 0, this gives the same three drugs as the first test; a real ">" would
    // list Y2, Y3 and Y7.
    EXPECT_TRUE(listed(test(">", "0"), u(R"(
        BM
        Y1
        Y5
        Y6
    )")));
}

TEST_P(SlowMoversTest, TheDepartmentTakesItsSectionsForStockAndSalesAndAllIsTheScope)
{
    drug("Y1");
    stock("0101", "Y1", "B1", 10, 40);
    stock("02", "Y1", "B1", 7, 28);
    sale("S1", "2026-12-02 09:00:00", "0101", "Y1", 2);
    sale("S2", "2026-12-02 09:00:00", "02", "Y1", 9);
    // The limit of 100 lies above the sales here, so the quantity test drops nothing and the
    // department alone decides. 01 takes in section 0101 with 10 in stock and 2 sold; "%" adds 02
    // and gives 17 and 11.
    const auto in = [](const char *department) {
        return ListArguments{{QStringLiteral("department"), QString::fromLatin1(department)},
                             {kQuantityTestArgument, QStringLiteral("<=")},
                             {kQuantityArgument, QStringLiteral("100")}};
    };
    EXPECT_TRUE(listed(in("01"), u(R"(
        BM | XS_SL | KC_SL | KC_JE
        Y1 | 2     | 10    | 40
    )")));
    EXPECT_TRUE(listed(in("%"), u(R"(
        BM | XS_SL | KC_SL | KC_JE
        Y1 | 11    | 17    | 68
    )")));
    // A heading without lines below it means that no rows are expected.
    EXPECT_TRUE(listed(in("03"), u("BM")));

    loginAs(QStringLiteral("0001"), QStringLiteral("02"), u("李四"), QStringLiteral("ls"));
    // With rights to 02 alone, "%" shrinks to that department: 9 sold and 7 in stock.
    Session().DeptRights = QStringLiteral("'02'");
    EXPECT_TRUE(listed(in("%"), u(R"(
        BM | XS_SL | KC_SL
        Y1 | 9     | 7
    )")));
}

TEST_P(SlowMoversTest, DrugFiltersAreBound)
{
    // Categories 0101 and 0102 lie under 01, so the filter 01 finds Y1 and Y3. Without a filter
    // the order follows the category, 0101, 0102, 02, hence Y1 Y3 Y2.
    drug("Y1", "0101", "G1", "普通");
    // The quote in G'1 would end a string literal if the supplier were pasted into the SQL; as a
    // parameter it finds Y2.
    drug("Y2", "02", "G'1", "重点");
    drug("Y3", "0102", "G1", "普通", "*");
    for (const char *code : {"Y1", "Y2", "Y3"})
        stock("01", code, "B1", 1, 1);
    const struct
    {
        const char *argument;
        const char *value;
        const char *codes;
    } cases[] = {
        {"category", "01", "Y1 Y3"},
        {"category", "%", "Y1 Y3 Y2"},
        {"marketingClass", "重点", "Y2"},
        {"supplier", "G1", "Y1 Y3"},
        {"supplier", "G'1", "Y2"},
        {"supplier", "", "Y1 Y3 Y2"},
        {"hideMarkedDrugs", "1", "Y1 Y2"},
    };
    for (const auto &c : cases) {
        const ListArguments arguments{{QString::fromLatin1(c.argument), u(c.value)}};
        const QStringList codes = QString::fromLatin1(c.codes).split(QLatin1Char(' '));
        EXPECT_TRUE(listed(arguments, QStringLiteral("BM\n") + codes.join(QLatin1Char('\n')))) << c.argument << " " << c.value;
    }
}

TEST_P(SlowMoversTest, TheWindowRunsMendsTheQuantityHidesStockValueWithoutTheRightAndShowsThePicture)
{
    drug("Y1");
    stock("01", "Y1", "B1", 10, 50);
    drug("Y2");
    stock("01", "Y2", "B1", 5, 25);
    // Sold on the 21st, the day the window opens with, because the test does not change its dates.
    sale("S1", "2026-12-21 09:00:00", "01", "Y2", 5);
    insert(QStringLiteral("BM_WLDW"), {{"BM", "G1"}, {"MC", u("华东医药")}, {"JP", "HDYY"}, {"DWLX", 1}});
    Settings().CostHidden = true;
    ScriptedResponder responder;
    TFormXS105 form;
    EXPECT_EQ(form.windowTitle(), u("滞销药品明细表"));
    EXPECT_TRUE(form.rb3->isChecked());
    EXPECT_EQ(form.DateFrom()->date(), QDate(2026, 12, 21));
    // The run writes 0 back into the box and lists what sold at most that: Y1, but not Y2 with its
    // 5.
    form.Edit_XL->setText(QStringLiteral("abc"));
    form.tbHZClick();
    EXPECT_EQ(form.Edit_XL->text(), QStringLiteral("0"));
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        BM | KC_SL
        Y1 | 10
    )")));
    EXPECT_FALSE(form.Grid()->columnByField(QStringLiteral("KC_JE"))->isShown());
    EXPECT_TRUE(form.Grid()->columnByField(QStringLiteral("KC_SL"))->isShown());

    // rb1 asks for exactly the quantity, so Y1, which never sold, stays out.
    form.rb1->setChecked(true);
    form.Edit_XL->setText(QStringLiteral("5"));
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        BM | XS_SL
        Y2 | 5
    )")));

    // The supplier box: an unknown code is refused and leaves the box empty; the pinyin finds one.
    responder.expectMessage(u("无符合条件的供货商！"), ui::Answer::Ok).withCaption(u("提示："));
    // The exit handler is called directly instead of moving the focus. XX matches nothing. DY
    // stands inside HDYY, so part of the pinyin is enough; the box then takes the code and the
    // label the name.
    form.Edit_WLDW->setText(QStringLiteral("XX"));
    form.Edit_WLDWExit(true);
    EXPECT_EQ(form.Edit_WLDW->text(), QString());
    form.Edit_WLDW->setText(QStringLiteral("DY"));
    form.Edit_WLDWExit(true);
    EXPECT_EQ(form.Edit_WLDW->text(), QStringLiteral("G1"));
    EXPECT_EQ(form.stWLDW->text(), u("华东医药"));
    form.tbHZClick();
    EXPECT_EQ(form.Rows().RecordCount(), 0); // neither drug is G1's
    EXPECT_EQ(responder.prompts().size(), 1);

    form.Edit_WLDW->clear();
    form.tbHZClick();
    QString shown;
    // Replaces the picture window: it notes the code asked for and opens nothing. It holds shown
    // by reference, so the guard below has to put the real factory back before shown goes away;
    // declared later, the guard is destroyed first.
    SetDrugPictureWindowFactory([&shown](const QString &code, const QString &) -> QDialog * {
        shown = code;
        return nullptr;
    });
    const auto restore = qScopeGuard([] { SetDrugPictureWindowFactory(NewDrugPictureWindow); });
    // rb1 and the quantity 5 still apply, so Y2 is the only row and the current one.
    form.DBGridEh1DblClick();
    EXPECT_EQ(shown, QStringLiteral("Y2"));
}

// Without an instantiation the TEST_P bodies above would be compiled but not run.
LUMORA_INSTANTIATE_ENGINES(SlowMoversTest);

} // namespace
} // namespace lumora::reports
