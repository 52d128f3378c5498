/*
 * Tests the money flow reports against a database: the summary, the per-method detail, the
 * per-document analysis and the windows over them. Tests write document headers with their
 * settlement rows through add(), run a definition through run() or a window, and compare the rows
 * with a text table. What counts depends on settlement rows, audit flag and date, so the tests
 * vary those and a few filter fields. The tables list just the columns under check, so a total may
 * include kinds that have no column there.
 */
#include "reports/settlement/money_flow.h"

#include "core/dm.h"
#include "core/forms/form_commands.h"
#include "core/lists/period_panel.h"
#include "forms/documents/window_kinds.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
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

// One document to insert, filled by position, so the field order matters to the calls of add().
// The defaults give an audited document of 5 December, inside period(); a test that needs only a
// later field, such as sh, must spell out those before it.
struct Doc
{
    const char *header;
    const char *id;
    // One settlement row per pair; an empty list leaves a header that the summary ignores.
    QList<std::pair<const char *, double>> paid; // method, amount
    const char *rq = "2026-12-05 10:00:00";
    const char *maker = "M1";
    const char *department = "01";
    const char *sh = "T";
};

// Methods 01 现金 and 02 银行; the settlement rows name theirs as written.
class MoneyFlowTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp() returns only from that function, so it is
        // checked here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_JSFS"), {{"BM", "01"}, {"MC", u("现金")}, {"LX", 1}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_JSFS"), {{"BM", "02"}, {"MC", u("银行")}, {"LX", 2}, {"QY_FLAG", "T"}});
    }

    // Writes the header and then its settlement rows, linked by ID. The department name is 一店
    // whatever the code, so the row for department 03 is expected under that name too.
    void add(const Doc &d)
    {
        const QString header = QString::fromLatin1(d.header);
        QVariantMap values{
            {"ID", d.id},           {"RQ", d.rq},         {"SH", d.sh},          {"BMBM", d.department},
            {"BMMC", u("一店")},    {"JBRBM", "H1"},      {"JBRMC", u("经办甲")}, {"ZDR", u(d.maker)},
            {"SHR", u("审核甲")},   {"ZY", u("摘要")}};
        if (header != QLatin1String("FSD_ZB"))
            values.insert(QStringLiteral("DWMC"), u("往来甲"));
        insert(header, values);
        QString settlement = header;
        settlement.replace(QStringLiteral("_ZB"), QStringLiteral("_JS"));
        int xh = 0;
        for (const auto &[code, amount] : d.paid) {
            const QString c = QString::fromLatin1(code);
            // Codes other than 01 and 02 get the name 旧卡, which SetUp() does not put into BM_JSFS;
            // the detail can take it only from the settlement row.
            const QString name = c == QLatin1String("01")   ? u("现金")
                                 : c == QLatin1String("02") ? u("银行")
                                                            : u("旧卡");
            insert(settlement, {{"ID", d.id}, {"XH", ++xh}, {"BM", c}, {"MC", name}, {"JSJE", amount}});
        }
    }

    // Every kind of the summary once, in department 01, as the issue lists them.
    void addEveryKind()
    {
        // Receipts come to 80 + 100 + 30 + 50 + 20 + 200 = 480 and payments to 70 + 300 + 25 + 40
        // + 15 + 10 = 460, a balance of 20. XSD1 alone is settled by two methods, which separates
        // a whole document from one method's share.
        add({"XDD_ZB", "XDD1", {{"01", 80}}});
        add({"XSD_ZB", "XSD1", {{"01", 60}, {"02", 40}}});
        add({"THD_ZB", "THD1", {{"01", 30}}});
        add({"SKD_ZB", "SKD1", {{"01", 50}}});
        add({"SRD_ZB", "SRD1", {{"01", 20}}});
        add({"CZD_ZB", "CZD1", {{"01", 200}}});
        add({"DHD_ZB", "DHD1", {{"01", 70}}});
        add({"RKD_ZB", "RKD1", {{"01", 300}}});
        add({"XTD_ZB", "XTD1", {{"01", 25}}});
        add({"FKD_ZB", "FKD1", {{"01", 40}}});
        add({"ZCD_ZB", "ZCD1", {{"01", 15}}});
        add({"FSD_ZB", "FSD1", {{"01", 10}}});
    }

    // The end date counts as a whole day: 21 December 23:59 is in, 22 December 00:00 is out.
    static forms::ListRun period()
    {
        forms::ListRun run;
        run.from = QDate(2026, 12, 1);
        run.to = QDate(2026, 12, 21);
        return run;
    }

    // Returns the report's message, empty on success, and leaves the result in rows, so one
    // dataset can serve several runs.
    QString run(const ReportDef &def, db::Dataset &rows, const forms::ListArguments &arguments = {},
                const QString &grouping = {})
    {
        forms::ListArguments a{{QStringLiteral("department"), QStringLiteral("%")}};
        a.insert(arguments);
        return RunReport(MainDb(), def, a, period(), {grouping, {}}, rows);
    }
};

TEST_P(MoneyFlowTest, SummaryByDepartmentCountsOnlySettlementRowsOfAuditedDocumentsInThePeriod)
{
    addEveryKind();
    // Without settlement rows, unaudited, after the period: nothing.
    add({"XSD_ZB", "XSD2", {}, "2026-12-05 10:00:00", "M1", "02"});
    add({"XSD_ZB", "XSD3", {{"01", 1000}}, "2026-12-05 10:00:00", "M1", "01", "F"});
    add({"XSD_ZB", "XSD4", {{"01", 1000}}, "2026-12-22 00:00:00"});
    // To the end of the last day.
    add({"SKD_ZB", "SKD2", {{"02", 5}}, "2026-12-21 23:59:00", "M1", "03"});

    db::Dataset rows;
    // Department 03 adds its 5 to the receipts: SK_SKD is 50 + 5 = 55, SK_HJ 480 + 5 = 485 and the
    // balance 485 - 460 = 25. Department 02 has only XSD2, without settlement rows, and so gets no
    // line.
    ASSERT_EQ(run(MoneyFlowSummaryDef(), rows, {}, u("部门")), QString());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM | MC     | SK_XDD | SK_XSD | SK_THD | SK_SKD | SK_SRD | SK_CZD | SK_HJ | FK_DHD | FK_RKD | FK_XTD | FK_FKD | FK_ZCD | FK_FSD | FK_HJ | SFKJE
           | 合  计 | 80     | 100    | 30     | 55     | 20     | 200    | 485   | 70     | 300    | 25     | 40     | 15     | 10     | 460   | 25
        01 | 一店   | 80     | 100    | 30     | 50     | 20     | 200    | 480   | 70     | 300    | 25     | 40     | 15     | 10     | 460   | 20
        03 | 一店   |        |        |        | 5      |        |        | 5     |        |        |        |        |        |        |       | 5
    )")));
}

TEST_P(MoneyFlowTest, SummaryGroupsByTheWholeMakerNameAndShowsPaymentsOnlyAsANegativeBalance)
{
    // Two makers alike in their first five characters stay apart.
    add({"XSD_ZB", "XSD1", {{"01", 100}}, "2026-12-05 10:00:00", "张三丰大师甲"});
    add({"RKD_ZB", "RKD1", {{"01", 30}}, "2026-12-06 10:00:00", "张三丰大师乙"});

    db::Dataset rows;
    // For makers the name serves as both BM and MC. A group with payments alone has blank receipt
    // cells and 0 - 30 = -30 as its balance.
    ASSERT_EQ(run(MoneyFlowSummaryDef(), rows, {}, u("制单人")), QString());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM           | MC           | SK_XSD | SK_HJ | FK_RKD | FK_HJ | SFKJE
                     | 合  计       | 100    | 100   | 30     | 30    | 70
        张三丰大师乙 | 张三丰大师乙 |        |       | 30     | 30    | -30
        张三丰大师甲 | 张三丰大师甲 | 100    | 100   |        |       | 100
    )")));

    // By month the total goes into the key, last.
    ASSERT_EQ(run(MoneyFlowSummaryDef(), rows, {}, u("年月")), QString());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM      | SK_HJ | FK_HJ | SFKJE
        合  计  | 100   | 30    | 70
        2026-12 | 100   | 30    | 70
    )")));
}

TEST_P(MoneyFlowTest, DetailKeepsOneRowPerMethodAsTheSettlementRowsNameIt)
{
    addEveryKind();
    // A method no longer in BM_JSFS still has its row; another maker is filtered away.
    add({"SKD_ZB", "SKD2", {{"07", 8}}});
    add({"XSD_ZB", "XSD2", {{"02", 900}}, "2026-12-05 10:00:00", "M2"});

    db::Dataset rows;
    // Filtering on M1 drops the 900 of XSD2. SK_HJ for 01 also holds the unlisted SK_THD 30 and
    // SK_SRD 20: 80 + 60 + 50 + 200 + 30 + 20 = 440. The total is 440 + 40 + 8 = 488, and less 460
    // leaves 28.
    ASSERT_EQ(run(MoneyFlowMethodsDef(), rows, {{kMakerArgument, QStringLiteral("M1")}}), QString());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM | MC     | SK_XDD | SK_XSD | SK_SKD | SK_CZD | SK_HJ | FK_RKD | FK_FSD | FK_HJ | SFKJE
           | 合  计 | 80     | 100    | 58     | 200    | 488   | 300    | 10     | 460   | 28
        01 | 现金   | 80     | 60     | 50     | 200    | 440   | 300    | 10     | 460   | -20
        02 | 银行   |        | 40     |        |        | 40    |        |        |       | 40
        07 | 旧卡   |        |        | 8      |        | 8     |        |        |       | 8
    )")));
}

TEST_P(MoneyFlowTest, AnalysisListsEachDocumentOnceInDateKindAndNumberOrderWithTheTotalLast)
{
    add({"XSD_ZB", "XSD1", {{"01", 60}, {"02", 40}}, "2026-12-05 10:00:00"});
    // Settled with the method and back: sums to 0, absent.
    add({"SKD_ZB", "SKD1", {{"02", 30}, {"02", -30}}, "2026-12-05 10:00:00"});
    // On one date: the receiving note (6) before order and return (both 7, by number).
    add({"XTD_ZB", "B2", {{"02", 7}}, "2026-12-06 08:00:00"});
    add({"DHD_ZB", "B1", {{"02", 7}}, "2026-12-06 09:00:00"});
    // The times run against the expected order, 10:00 for Z9 and 08:00 for B2, so sorting by the
    // full timestamp instead of the day would fail here.
    add({"RKD_ZB", "Z9", {{"02", 3}}, "2026-12-06 10:00:00"});
    // Later in the day than any other: the total still follows it.
    add({"FSD_ZB", "FSD1", {{"02", 2}}, "2026-12-21 23:00:00"});

    db::Dataset rows;
    // With method 02 chosen, XSD1 counts only its 40, not its 100. The payments add up to 3 + 7 +
    // 7 + 2 = 19.
    ASSERT_EQ(run(MoneyFlowDocumentsDef(), rows, {{kMethodArgument, QStringLiteral("02")}}), QString());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        SORT | LX             | ID   | ZJ | JS | DWMC
        1    | 销售出库单     | XSD1 | 40 |    | 往来甲
        6    | 采购入库单     | Z9   |    | 3  | 往来甲
        7    | 采购订货单     | B1   |    | 7  | 往来甲
        7    | 销售退货单     | B2   |    | 7  | 往来甲
        10   | 待摊费用发生单 | FSD1 |    | 2  |
        99   | 合 计          |      | 40 | 19 |
    )")));

    // One kind chosen: only its documents; every method: the whole settled amount.
    ASSERT_EQ(run(MoneyFlowDocumentsDef(), rows, {{kKindArgument, u("销售出库单")}}), QString());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        LX         | ID   | ZJ
        销售出库单 | XSD1 | 100
        合 计      |      | 100
    )")));
}

TEST_P(MoneyFlowTest, SummaryWindowRunsPerGroupingAndExports)
{
    addEveryKind();
    ScriptedResponder responder;
    TFormJS101 form;
    EXPECT_EQ(form.windowTitle(), u("收款付款情况汇总表"));
    ASSERT_NE(form.ComboBox1, nullptr);
    EXPECT_EQ(form.ComboBox1->currentText(), u("日期"));
    form.Period()->setPeriod(QDate(2026, 12, 1), QDate(2026, 12, 21));
    form.ComboBox1->setCurrentIndex(form.ComboBox1->findText(u("部门")));
    form.SearchButton()->click();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        BM | MC     | SK_HJ | FK_HJ | SFKJE
           | 合  计 | 480   | 460   | 20
        01 | 一店   | 480   | 460   | 20
    )")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("js101.xlsx"));
    // The handler has to be in place before the click that opens the dialog. It checks the offered
    // name, title plus grouping, and then points the dialog at the temporary folder, which is
    // removed with dir.
    responder.expectDialog(QStringLiteral("SaveDialog1"), [path](QDialog &d) {
        auto &fd = dynamic_cast<QFileDialog &>(d);
        EXPECT_EQ(QFileInfo(fd.selectedFiles().value(0)).completeBaseName(), u("收款付款情况汇总表-部门"));
        fd.selectFile(path);
        return int(QDialog::Accepted);
    });
    form.ExportButton()->click();
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_P(MoneyFlowTest, DetailDoubleClickOpensTheAnalysisOnTheSamePeriodAndFiltersWithTheMethod)
{
    // The maker list is keyed by code, but the documents hold the maker's name in ZDR; Y1 has to
    // carry the name M1 for the choice to match the documents of addEveryKind().
    insert(QStringLiteral("BM_YG"), {{"BM", "Y1"}, {"MC", "M1"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_YG"), {{"BM", "Y2"}, {"MC", "M2"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
    addEveryKind();
    add({"XSD_ZB", "XSD2", {{"02", 900}}, "2026-12-05 10:00:00", "M2"});
    // Same maker and method as the row opened below, but a day before the period, so it must stay
    // out of both the detail and the analysis.
    add({"SKD_ZB", "SKD2", {{"02", 5}}, "2026-11-30 10:00:00"});

    ScriptedResponder responder;
    TFormJS102 form;
    form.Period()->setPeriod(QDate(2026, 12, 1), QDate(2026, 12, 21));
    ASSERT_NE(form.DBLookupComboBox_ZDR, nullptr);
    form.DBLookupComboBox_ZDR->setCurrentIndex(form.DBLookupComboBox_ZDR->findData(QStringLiteral("Y1")));
    form.SearchButton()->click();
    ASSERT_TRUE(form.Rows().Locate(QStringLiteral("BM"), {QStringLiteral("02")}));
    EXPECT_EQ(form.Rows().FieldByName(QStringLiteral("SK_XSD")).AsFloat(), 40);

    // The total row opens nothing.
    form.Rows().First();
    // The detail has its total row first and the analysis has it last, so First() here and Last()
    // below both land on a total.
    form.DBGridEh1DblClick();
    EXPECT_TRUE(FormInstance<TFormJS107>().isNull());

    ASSERT_TRUE(form.Rows().Locate(QStringLiteral("BM"), {QStringLiteral("02")}));
    form.DBGridEh1DblClick();
    QPointer<TFormJS107> analysis = FormInstance<TFormJS107>();
    ASSERT_FALSE(analysis.isNull());
    EXPECT_EQ(analysis->DateFrom()->date(), QDate(2026, 12, 1));
    EXPECT_EQ(analysis->DateTo()->date(), QDate(2026, 12, 21));
    EXPECT_EQ(analysis->DBLookupComboBox_ZDR->currentText(), QStringLiteral("M1"));
    EXPECT_EQ(analysis->DBLookupComboBox_JSFS->currentText(), u("银行"));
    EXPECT_EQ(analysis->ComboBox_DJLX->currentText(), u("全部"));
    EXPECT_TRUE(RowsMatch(analysis->Rows(), u(R"(
        LX         | ID   | ZJ
        销售出库单 | XSD1 | 40
        合 计      |      | 40
    )")));

    // A document row opens its document through the opener; the total row nothing.
    static QString shown;
    // The callback captures nothing and reaches shown because it is static; a static also keeps
    // its value between runs of this test, hence the clear.
    shown.clear();
    documents::RegisterDocumentWindow(QStringLiteral("XSD"), [](QWidget *, const QString &number, int) { shown = number; });
    analysis->Rows().Last();
    analysis->DBGridEh1DblClick();
    EXPECT_TRUE(shown.isEmpty());
    analysis->Rows().First();
    analysis->DBGridEh1DblClick();
    EXPECT_EQ(shown, QStringLiteral("XSD1"));
    // The double click created this window and it outlives that call. Deleting it lets
    // FormInstance() start out null again when the test runs for the next engine.
    delete analysis.data();
}

LUMORA_INSTANTIATE_ENGINES(MoneyFlowTest);

} // namespace
} // namespace lumora::reports
