/*
 * Checks the summary of receipts by payment method, first by filling a dataset through
 * RunReceiptsByMethod and then through the TFormXS109 window. The fixture puts the payment methods
 * into BM_JSFS, each test adds documents as a header row plus settlement rows, and the result is
 * compared with a text table. The columns come from BM_JSFS at the moment the definition is built
 * or the window is opened, so a method must be inserted before that to get a column of its own.
 */
#include "reports/sales/receipts_by_method.h"

#include "core/dm.h"
#include "core/session/session.h"
#include "platform/ini/ini_file.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

namespace lumora::reports {
namespace {

using namespace lumora::core;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

const QString kByHandler = u("按经办人汇总");

// Methods 01 现金 and 02 银行 have columns; 03 is disabled and 09 of kind 9.
class ReceiptsByMethodTest : public coretest::CoreTest
{
protected:
    // A skip or a fatal failure inside the base SetUp leaves only that function, so control comes
    // back here. Without the check the login and the inserts would still run on a fixture that is
    // not ready.
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        method("01", "现金", 1, "T");
        method("02", "银行", 2, "T");
        method("03", "支票", 3, "F");
        method("09", "预收款", 9, "T");
    }

    // May also be called in the middle of a test: a later run() sees the new method, a window
    // already open does not.
    void method(const char *code, const char *name, int kind, const char *enabled)
    {
        insert(QStringLiteral("BM_JSFS"), {{"BM", code}, {"MC", u(name)}, {"LX", kind}, {"QY_FLAG", enabled}});
    }

    // The members are filled by position, so a test that changes a late one must spell out those
    // before it, as S4 does to reach sh. The header table decides the kind of document.
    struct Doc
    {
        const char *header;
        const char *id;
        const char *handler;
        // Amounts are given as positive numbers for returns too; the report does the subtracting.
        QList<std::pair<const char *, double>> paid; // method, amount
        const char *rq = "2026-12-05 10:00:00";
        const char *maker = "M1";
        const char *auditor = "A1";
        const char *department = "01";
        const char *departmentName = "一店";
        const char *sh = "T";
    };

    // Writes one header row and one settlement row per paid pair, joined by ID. XH restarts at 1
    // for each document.
    void add(const Doc &d)
    {
        const QString header = QString::fromLatin1(d.header);
        insert(header, {{"ID", d.id}, {"RQ", d.rq}, {"SH", d.sh}, {"BMBM", d.department}, {"BMMC", u(d.departmentName)},
                        {"JBRMC", u(d.handler)}, {"ZDR", u(d.maker)}, {"SHR", u(d.auditor)}});
        // The settlement table is named after its header table: XSD_ZB gives XSD_JS.
        QString settlement = header;
        settlement.replace(QStringLiteral("_ZB"), QStringLiteral("_JS"));
        int xh = 0;
        for (const auto &[code, amount] : d.paid)
            insert(settlement, {{"ID", d.id}, {"XH", ++xh}, {"BM", code}, {"JSJE", amount}});
    }

    // Runs the report for 1 to 21 December 2026, both days included, and returns an empty string
    // on success. The definition is built again from BM_JSFS on each call. The default "%" asks
    // for all departments, which still means those the operator may see.
    QString run(db::Dataset &rows, const QString &grouping, const QString &department = QStringLiteral("%"))
    {
        forms::ListRun period;
        period.from = QDate(2026, 12, 1);
        period.to = QDate(2026, 12, 21);
        return RunReceiptsByMethod(MainDb(), ReceiptsByMethodDef(ReceiptMethods(MainDb())),
                                   {{QStringLiteral("department"), department}}, period, grouping, rows);
    }
};

TEST_P(ReceiptsByMethodTest, EveryKindCountsPerMethodReturnsAgainstAndTheRestInOther)
{
    // H1 ends with 60 - 10 = 50 in J01 and 40 in J02, 90 together.
    add({"XSD_ZB", "S1", "H1", {{"01", 60}, {"02", 40}}});
    add({"XTD_ZB", "T1", "H1", {{"01", 10}}});
    add({"CZD_ZB", "C1", "H2", {{"01", 200}}});
    // A receipt of money in a kind-9 method and one of a disabled method: no column of their own.
    add({"SKD_ZB", "K1", "H3", {{"09", 5}}});
    add({"SKD_ZB", "K2", "H3", {{"03", 2.5}}});
    // Only returns: negative, and before every positive row.
    add({"XTD_ZB", "T2", "H4", {{"02", 30}}});
    // Inside to the end of the end day.
    add({"XSD_ZB", "S2", "H5", {{"02", 7}}, "2026-12-21 23:30:00"});
    // Methods cancelling out: the row's total stays empty and it comes first.
    add({"XSD_ZB", "S3", "H6", {{"01", 20}}});
    add({"XTD_ZB", "T3", "H6", {{"02", 20}}});
    // Unaudited, or outside the period: never.
    add({"XSD_ZB", "S4", "H1", {{"01", 1000}}, "2026-12-10 10:00:00", "M1", "A1", "01", "一店", "F"});
    // The first moment after the period, and below it the last second before. Amounts of 1000
    // would stand out in the totals if either slipped in.
    add({"XSD_ZB", "S5", "H1", {{"01", 1000}}, "2026-12-22 00:00:00"});
    add({"CZD_ZB", "C2", "H2", {{"01", 1000}}, "2026-11-30 23:59:59"});

    db::Dataset rows;
    ASSERT_EQ(run(rows, kByHandler), QString());
    // Rows rise by HJ, with the total last. J01 adds up to 50 + 200 + 20 = 270 and J02 to 40 + 7 -
    // 30 - 20 = -3; with 7.5 in QT that makes 274.5.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        MC   | HJ    | J01 | J02 | QT
        H6   |       | 20  | -20 |
        H4   | -30   |     | -30 |
        H5   | 7     |     | 7   |
        H3   | 7.5   |     |     | 7.5
        H1   | 90    | 50  | 40  |
        H2   | 200   | 200 |     |
        合计 | 274.5 | 270 | -3  | 7.5
    )")));
    // Captions: the grouping's for MC, the methods' names, only enabled kinds below 9.
    EXPECT_EQ(rows.FieldByName(QStringLiteral("MC")).DisplayLabel(), u("经办人"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("J01")).DisplayLabel(), u("现金"));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("QT")).DisplayLabel(), u("其他"));
    // Shown because H3 holds 5 + 2.5 = 7.5 there.
    EXPECT_TRUE(rows.FieldByName(QStringLiteral("QT")).Visible());
    EXPECT_EQ(rows.FindField(QStringLiteral("J03")), nullptr);
    EXPECT_EQ(rows.FindField(QStringLiteral("J09")), nullptr);
}

// The same three documents are grouped three ways, so the total row stays 70, 50, 20 while the
// names and the split change. M1, for instance, gets 10 + 40 = 50 and A1 gets 10 + 20 = 30.
TEST_P(ReceiptsByMethodTest, GroupingsTakeTheHeadersNamesAndOtherShowsOnlyWhenHeld)
{
    add({"XSD_ZB", "S1", "H1", {{"01", 10}}, "2026-12-05 10:00:00", "M1", "A1", "01", "一店"});
    add({"SKD_ZB", "K1", "H2", {{"02", 20}}, "2026-12-05 10:00:00", "M2", "A1", "02", "二店"});
    add({"CZD_ZB", "C1", "H2", {{"01", 40}}, "2026-12-05 10:00:00", "M1", "A2", "0101", "一店药房"});

    const struct
    {
        const char *grouping;
        const char *caption;
        const char *table;
    } cases[] = {
        {"按制单人汇总", "制单人", R"(
            MC   | HJ | J01 | J02
            M2   | 20 |     | 20
            M1   | 50 | 50  |
            合计 | 70 | 50  | 20
        )"},
        {"按审核人汇总", "审核人", R"(
            MC   | HJ | J01 | J02
            A1   | 30 | 10  | 20
            A2   | 40 | 40  |
            合计 | 70 | 50  | 20
        )"},
        {"按部门汇总", "部门", R"(
            MC       | HJ | J01 | J02
            一店     | 10 | 10  |
            二店     | 20 |     | 20
            一店药房 | 40 | 40  |
            合计     | 70 | 50  | 20
        )"},
    };
    for (const auto &c : cases) {
        // Names the grouping in a failure message, since the three cases share the same
        // assertions.
        SCOPED_TRACE(c.grouping);
        db::Dataset rows;
        ASSERT_EQ(run(rows, u(c.grouping)), QString());
        EXPECT_TRUE(RowsMatch(rows, u(c.table)));
        EXPECT_EQ(rows.FieldByName(QStringLiteral("MC")).DisplayLabel(), u(c.caption));
        // The field exists even when nothing falls into it; it is merely hidden.
        EXPECT_FALSE(rows.FieldByName(QStringLiteral("QT")).Visible());
    }
}

TEST_P(ReceiptsByMethodTest, TheDepartmentTakesItsSectionsAndAllIsTheOperatorsScope)
{
    add({"XSD_ZB", "S1", "H1", {{"01", 10}}, "2026-12-05 10:00:00", "M1", "A1", "01", "一店"});
    add({"XSD_ZB", "S2", "H2", {{"01", 20}}, "2026-12-05 10:00:00", "M1", "A1", "0101", "一店药房"});
    add({"XSD_ZB", "S3", "H3", {{"01", 40}}, "2026-12-05 10:00:00", "M1", "A1", "02", "二店"});
    add({"XSD_ZB", "S4", "H4", {{"01", 80}}, "2026-12-05 10:00:00", "M1", "A1", "0'1", "引号店"});

    db::Dataset rows;
    // Department 01 brings in its section 0101 as well, 10 + 20 = 30, but neither 02 nor 0'1. The
    // same dataset serves all the runs of this test, so each run has to replace the rows of the
    // one before.
    run(rows, kByHandler, QStringLiteral("01"));
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        MC   | HJ
        H1   | 10
        H2   | 20
        合计 | 30
    )")));
    // A quote inside the code must arrive as part of the value and not end a string in the
    // statement.
    run(rows, kByHandler, QStringLiteral("0'1"));
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        MC   | HJ
        H4   | 80
        合计 | 80
    )")));

    // From here "%" is narrowed by DeptRights, a text of quoted department codes. With '02' alone,
    // H3's 40 is left.
    loginAs(QStringLiteral("0001"), QStringLiteral("02"), u("李四"), QStringLiteral("ls"));
    Session().DeptRights = QStringLiteral("'02'");
    run(rows, kByHandler);
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        MC   | HJ
        H3   | 40
        合计 | 40
    )")));
    // No department in scope: the total row alone, empty.
    Session().DeptRights = QString();
    run(rows, kByHandler);
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        MC   | HJ | J01
        合计 |    |
    )")));
}

// SumType is a yes or no setting: true stands for by handler, false for any other choice. That is
// why a window closed under RB4 opens again under RB2.
TEST_P(ReceiptsByMethodTest, TheGroupingIsRememberedOnlyByHandler)
{
    // No setting yet: by handler.
    FormDM->DefaultIni->DeleteKey(QStringLiteral("XS109"), QStringLiteral("SumType"));
    {
        TFormXS109 form;
        EXPECT_TRUE(form.RB1->isChecked());
        EXPECT_EQ(form.Grid()->columnByField(QStringLiteral("MC"))->title(), u("经办人"));
        form.RB4->click();
        form.close();
    }
    // The default passed is the opposite of the expected value, so a setting that was never
    // written fails the check. The last check of this test does the same with false.
    EXPECT_FALSE(FormDM->DefaultIni->ReadBool(QStringLiteral("XS109"), QStringLiteral("SumType"), true));
    // Any other choice comes back as by maker.
    TFormXS109 form;
    EXPECT_TRUE(form.RB2->isChecked());
    EXPECT_EQ(form.Grouping(), u("按制单人汇总"));
    EXPECT_EQ(form.Grid()->columnByField(QStringLiteral("MC"))->title(), u("制单人"));
    form.RB1->click();
    form.close();
    EXPECT_TRUE(FormDM->DefaultIni->ReadBool(QStringLiteral("XS109"), QStringLiteral("SumType"), false));
}

TEST_P(ReceiptsByMethodTest, TheWindowRunsRegroupsExportsAndPrintsWithTheColumnsOfItsOpening)
{
    add({"XSD_ZB", "S1", "H1", {{"01", 60}, {"02", 40}}});
    add({"XTD_ZB", "T1", "H1", {{"01", 10}}});
    ScriptedResponder responder;
    // Fixes the opening choice to by handler, whatever was stored before.
    FormDM->DefaultIni->WriteBool(QStringLiteral("XS109"), QStringLiteral("SumType"), true);
    TFormXS109 form;
    EXPECT_EQ(form.windowTitle(), u("销售收款明细表"));
    EXPECT_EQ(form.ComboBox1, nullptr);
    EXPECT_EQ(form.FormatButton(), nullptr);
    EXPECT_EQ(form.ConditionButton(), nullptr);
    EXPECT_EQ(form.tbChart, nullptr);
    form.Period()->setPeriod(QDate(2026, 12, 1), QDate(2026, 12, 21));

    // A method enabled after the opening has no column here: its money goes to 其他.
    method("05", "医保", 5, "T");
    add({"CZD_ZB", "C1", "H2", {{"05", 15}}});
    form.SearchButton()->click();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        MC   | HJ  | J01 | J02 | QT
        H2   | 15  |     |     | 15
        H1   | 90  | 50  | 40  |
        合计 | 105 | 50  | 40  | 15
    )")));
    EXPECT_TRUE(form.Grid()->columnByField(QStringLiteral("QT"))->isShown());
    EXPECT_EQ(form.Grid()->columnByField(QStringLiteral("J05")), nullptr);

    // Regrouping empties the grid and captions the name column.
    form.RB3->click();
    EXPECT_EQ(form.Rows().RecordCount(), 0);
    EXPECT_EQ(form.Grid()->columnByField(QStringLiteral("MC"))->title(), u("审核人"));
    // Both documents carry the auditor A1, so the two rows merge: 90 + 15 = 105. The 15 stays in
    // QT because regrouping does not add columns.
    form.SearchButton()->click();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        MC   | HJ  | J01 | J02 | QT
        A1   | 105 | 50  | 40  | 15
        合计 | 105 | 50  | 40  | 15
    )")));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("receipts.xlsx"));
    // The answer has to be registered before the click, because the dialog opens and is answered
    // while click() runs. The handler checks the proposed file name, then points the dialog into
    // the temporary folder, which is removed at the end of the test.
    responder.expectDialog(QStringLiteral("SaveDialog1"), [path](QDialog &d) {
        auto &fd = dynamic_cast<QFileDialog &>(d);
        EXPECT_EQ(QFileInfo(fd.selectedFiles().value(0)).completeBaseName(), u("销售收款明细表"));
        fd.selectFile(path);
        return int(QDialog::Accepted);
    });
    form.ExportButton()->click();
    EXPECT_TRUE(QFileInfo::exists(path));
    bool previewed = false;
    responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [&](QDialog &) {
        previewed = true;
        return int(QDialog::Rejected);
    });
    form.PrintButton()->click();
    EXPECT_TRUE(previewed);

    // Opened again, the window has the new method's column.
    TFormXS109 again;
    again.Period()->setPeriod(QDate(2026, 12, 1), QDate(2026, 12, 21));
    // The first window is still open under RB3, yet this one groups by handler: a choice is stored
    // when its window closes, not when it is clicked. J05 now takes the 15 that was in QT before,
    // so QT is hidden.
    again.tbHZClick();
    EXPECT_TRUE(RowsMatch(again.Rows(), u(R"(
        MC   | HJ  | J01 | J05
        H2   | 15  |     | 15
        H1   | 90  | 50  |
        合计 | 105 | 50  | 15
    )")));
    EXPECT_FALSE(again.Grid()->columnByField(QStringLiteral("QT"))->isShown());
    EXPECT_EQ(again.Grid()->columnByField(QStringLiteral("J05"))->title(), u("医保"));
}

// Value-parameterised tests do not run until their suite is instantiated.
LUMORA_INSTANTIATE_ENGINES(ReceiptsByMethodTest);

} // namespace
} // namespace lumora::reports
