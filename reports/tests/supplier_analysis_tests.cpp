/*
 * Tests the analysis of one supplier's drugs: purchases and sales net of their returns, beside the
 * stock, with a total row on top. SetUp writes the documents and stock that the tests share. run()
 * calls RunReport for department 01 in 2026, while the tests vary settlement method, supplier and
 * rank; it passes back RunReport's message, which is empty when the report ran. The last test
 * drives TFormXS104, where the supplier comes from the list on the left and the check box filters
 * rows already fetched.
 */
#include "reports/sales/supplier_analysis.h"

#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>

#include "platform/ui/data_grid.h"

namespace lumora::reports {
namespace {

using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

// The unnamed namespace keeps this helper local, so it can share its name with helpers in other
// test sources of the same program.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Supplier G1's drug Y1 moves in every way; Y2 of G1 only lies in stock; Y4 of G1 has stock
// that sums to nothing; Y3 belongs to G2.
class SupplierAnalysisTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_WLDW"), {{"BM", "G1"}, {"MC", u("华东医药")}, {"DWLX", 1}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "G2"}, {"MC", u("南方药业")}, {"DWLX", 1}});
        // C1 has another DWLX than G1 and G2, so the window's supplier list must leave it out and
        // show 2.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C1"}, {"MC", u("散客")}, {"DWLX", 4}});
        insert(QStringLiteral("BM_JSFS"), {{"BM", "01"}, {"MC", u("现金")}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_JSFS"), {{"BM", "02"}, {"MC", u("银行卡")}, {"QY_FLAG", "T"}});
        // The window must not offer this disabled method, but the report can still be run with 03,
        // which no sale here uses.
        insert(QStringLiteral("BM_JSFS"), {{"BM", "03"}, {"MC", u("支票")}, {"QY_FLAG", "F"}});
        for (const auto &[drug, supplier] : {std::pair{"Y1", "G1"}, {"Y2", "G1"}, {"Y3", "G2"}, {"Y4", "G1"}})
            insert(QStringLiteral("BM_YP"), {{"BM", drug}, {"MC", drug}, {"GHSBM", supplier}, {"QY_FLAG", "T"}});
        // Y1 is bought for 10 and returned for 2, so net purchases are 8 with amount 50 - 10 = 40.
        document("RKD", "R1", "01", "Y1", 10, 50);
        document("THD", "P1", "01", "Y1", 2, 10);
        // Method 01 sells 5 and takes 1 back, method 02 sells 1. All methods together give 5 + 1 -
        // 1 = 5 with amount 40 and cost 25; method 01 alone gives 4, 32 and 20.
        document("XSD", "S1", "01", "Y1", 5, 40, 25, "01");
        document("XSD", "S2", "01", "Y1", 1, 8, 5, "02");
        document("XTD", "T1", "01", "Y1", 1, 8, 5, "01");
        // Another department's and another supplier's movements.
        document("XSD", "S3", "02", "Y1", 9, 90, 50, "01");
        document("RKD", "R2", "01", "Y3", 4, 40);
        document("XSD", "S4", "01", "Y3", 3, 36, 20, "01");
        // Y1's two batches make 12 with value 60; with Y2's 3 and 9 the total row shows 15 and 69.
        stock("01", "Y1", "B1", 7, 35);
        stock("01", "Y1", "B2", 5, 25);
        stock("02", "Y1", "B1", 100, 500);
        stock("01", "Y2", "B1", 3, 9);
        stock("01", "Y3", "B1", 6, 30);
        // The two batches cancel out in quantity and value, so Y4 gets no row.
        stock("01", "Y4", "B1", 2, 8);
        stock("01", "Y4", "B2", -2, -8);
    }

    // kind is the stem of both table names, as in XSD_ZB and XSD_MX. Cost and margin are written
    // only for sales and their returns, the margin being amount less cost: 40 - 25 = 15 for S1.
    // Without a method the header has no JSFSBM value at all.
    void document(const char *kind, const char *id, const char *department, const char *drug, double sl, double je,
                  double cost = 0, const char *method = nullptr)
    {
        const QString k = QString::fromLatin1(kind);
        QVariantMap header{{"ID", id}, {"RQ", "2026-06-01 09:00:00"}, {"BMBM", department}, {"SH", "T"}};
        if (method)
            header.insert(QStringLiteral("JSFSBM"), method);
        insert(k + QStringLiteral("_ZB"), header);
        QVariantMap line{{"ID", id}, {"XH", 1}, {"YPBM", drug}, {"SL", sl}, {"JE", je}};
        if (k == QLatin1String("XSD") || k == QLatin1String("XTD")) {
            line.insert(QStringLiteral("XSCB"), cost);
            line.insert(QStringLiteral("XSML"), je - cost);
        }
        insert(k + QStringLiteral("_MX"), line);
    }

    void stock(const char *department, const char *drug, const char *batch, double sl, double je)
    {
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", department}, {"CKBM", QString::fromLatin1(department) + "01"},
                                            {"YPBM", drug}, {"SCPH", batch}, {"KCSL", sl}, {"KCJE", je}});
    }

    // The period runs from 1 January to 21 December and so takes in the 1 June date that
    // document() gives every slip.
    QString run(db::Dataset &rows, const QString &method, const QString &supplier = QStringLiteral("G1"),
                const QString &rank = {})
    {
        forms::ListRun year;
        year.from = QDate(2026, 1, 1);
        year.to = QDate(2026, 12, 21);
        return RunReport(core::MainDb(), SupplierAnalysisDef(),
                         {{QStringLiteral("department"), QStringLiteral("01")}, {kSupplierArgument, supplier},
                          {kSettlementMethodArgument, method}},
                         year, {{}, rank}, rows);
    }
};

TEST_P(SupplierAnalysisTest, NetPurchasesNetSalesAndStockOfTheSuppliersDrugs)
{
    db::Dataset rows;
    ASSERT_EQ(run(rows, QStringLiteral("%")), QString());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPBM | YPMC   | RKSL | RKJE | XSSL | XSJE | XSCB | XSML | KCSL | KCJE | Sort
             | 合  计 | 8    | 40   | 5    | 40   | 25   | 15   | 15   | 69   | 0
        Y1   | Y1     | 8    | 40   | 5    | 40   | 25   | 15   | 12   | 60   | 1
        Y2   | Y2     |      |      |      |      |      |      | 3    | 9    | 1
    )")));
    // The method limits the sales and their returns only.
    ASSERT_EQ(run(rows, QStringLiteral("01")), QString());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPBM | RKSL | RKJE | XSSL | XSJE | XSCB | XSML | KCSL | KCJE
             | 8    | 40   | 4    | 32   | 20   | 12   | 15   | 69
        Y1   | 8    | 40   | 4    | 32   | 20   | 12   | 12   | 60
        Y2   |      |      |      |      |      |      | 3    | 9
    )")));
    // Ranked by stock, Y1 with 12 comes first and Y2 with 3 second; the total row gets no rank.
    ASSERT_EQ(run(rows, QStringLiteral("%"), QStringLiteral("G1"), QStringLiteral("KCSL")), QString());
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPBM | KCSL | IsMC
             | 15   |
        Y1   | 12   | 1
        Y2   | 3    | 2
    )")));
}

TEST_P(SupplierAnalysisTest, NoSupplierIsRefused)
{
    db::Dataset rows;
    EXPECT_EQ(run(rows, QStringLiteral("%"), QString()), u("请选择供货商！"));
}

TEST_P(SupplierAnalysisTest, TheCheckBoxHidesWhatDidNotSell)
{
    db::Dataset rows;
    run(rows, QStringLiteral("%"));
    // Y2 has stock but no sales, so it goes. The total still says 15, since hiding rows does not
    // add them up again.
    ShowSoldRowsOnly(rows, true);
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        YPBM | XSSL | KCSL
             | 5    | 15
        Y1   | 5    | 12
    )")));
    ShowSoldRowsOnly(rows, false);
    EXPECT_EQ(rows.RecordCount(), 3);
    // Nothing sold by that method: the total row goes as well.
    run(rows, QStringLiteral("03"));
    ShowSoldRowsOnly(rows, true);
    EXPECT_EQ(rows.RecordCount(), 0);
}

TEST_P(SupplierAnalysisTest, TheWindowRunsForTheSupplierChosenInItsList)
{
    // The rows are removed first so that codes 01 and 02 can be inserted again with LX set.
    main().execute(QStringLiteral("delete from BM_BM where BM in ('01','02')"));
    insert(QStringLiteral("BM_BM"), {{"BM", "01"}, {"MC", u("总店")}, {"LX", u("门店")}, {"QY_FLAG", "T"}});
    insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", u("分店")}, {"LX", u("门店")}, {"QY_FLAG", "T"}});
    ScriptedResponder responder;
    TFormXS104 form;
    EXPECT_EQ(form.windowTitle(), u("供货商销售分析表"));
    EXPECT_EQ(form.DateFrom()->date(), QDate(2026, 1, 1));
    // "全部" first in code order, the disabled method left out.
    EXPECT_EQ(form.DBLookupComboBox_JSFS->currentText(), u("全部"));
    EXPECT_EQ(form.DBLookupComboBox_JSFS->currentIndex(), 0);
    EXPECT_EQ(form.DBLookupComboBox_JSFS->itemData(1).toString(), QStringLiteral("01"));
    EXPECT_LT(form.DBLookupComboBox_JSFS->findData(QStringLiteral("03")), 0);
    EXPECT_EQ(form.Suppliers().RecordCount(), 2); // suppliers only
    EXPECT_EQ(form.DBGridEh_Left->parentWidget(), form.Grid()->parentWidget());

    // An empty list: nothing to run for.
    form.Edit_FilterContent->setText(QStringLiteral("nobody"));
    // With the list filtered down to nothing, the run must stop at the message and not fall back
    // on a supplier shown before.
    EXPECT_EQ(form.Suppliers().RecordCount(), 0);
    responder.expectMessage(u("请选择供货商！"), ui::Answer::Ok).withCaption(u("提示："));
    form.tbHZClick();
    // Changing the filter column empties the text, so the search word has to be entered after it.
    form.ComboBox_FilterItems->setCurrentIndex(form.ComboBox_FilterItems->findText(u("名称")));
    EXPECT_TRUE(form.Edit_FilterContent->text().isEmpty());
    form.Edit_FilterContent->setText(u("华东"));
    ASSERT_EQ(form.Suppliers().RecordCount(), 1);

    form.DepartmentBox()->setCurrentIndex(form.DepartmentBox()->findData(QStringLiteral("01")));
    form.DBLookupComboBox_JSFS->setCurrentIndex(form.DBLookupComboBox_JSFS->findData(QStringLiteral("01")));
    // Ticked before the run, so the new rows must come up already filtered.
    form.CheckBox1->setChecked(true);
    // The index sent is invalid, so the supplier has to come from the list's current row, here the
    // only one the filter left.
    emit form.DBGridEh_Left->doubleClicked(QModelIndex());
    EXPECT_EQ(form.SupplierName(), u("华东医药"));
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        YPBM | XSSL | XSJE | KCSL
             | 4    | 32   | 15
        Y1   | 4    | 32   | 12
    )")));
    // Unticking brings Y2 back without a new run.
    form.CheckBox1->click();
    EXPECT_EQ(form.Rows().RecordCount(), 3);

    // Without the cost right the purchases go with cost and margin, in the grid and the print.
    core::Settings().CostHidden = true;
    form.tbHZClick();
    core::Settings().CostHidden = false;
    for (const char *field : {"RKSL", "RKJE", "XSCB", "XSML"})
        EXPECT_FALSE(form.Grid()->columnByField(QString::fromLatin1(field))->isShown()) << field;
    EXPECT_TRUE(form.Grid()->columnByField(QStringLiteral("XSJE"))->isShown());
    bool previewed = false;
    // Rejected closes the preview at once, and the flag proves that it came up.
    responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [&](QDialog &) {
        previewed = true;
        return int(QDialog::Rejected);
    });
    form.tbPrintClick();
    EXPECT_TRUE(previewed);

    // The first row is the total, which has no drug code, so the cursor moves on to Y1 before the
    // double click.
    form.Rows().First();
    form.Rows().Next();
    bool shown = false;
    responder.expectDialog(QStringLiteral("FormShowPicture"), [&](QDialog &) {
        shown = true;
        return int(QDialog::Rejected);
    });
    form.DBGridEh1DblClick();
    EXPECT_TRUE(shown);
}

// Gives the parameterised suite its instances; without them none of the tests above would run.
LUMORA_INSTANTIATE_ENGINES(SupplierAnalysisTest);

} // namespace
} // namespace lumora::reports
