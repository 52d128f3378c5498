/*
 * Tests the single-item sales analysis and the per-store stock and sales summary, first as bare
 * statements and then through their windows, TFormXS112 and TFormXS114. SetUp fills stores,
 * categories and drugs, and the tests add slips and stock through small insert helpers. analyse
 * and summarise run a report for 1 to 21 December 2026 into a dataset, which is compared with a
 * text table or a joined list of codes. The summary fixture builds on the first one and replaces
 * drugs A, B and C with its own. In the window tests, settings and expected dialogs must be in
 * place before the click that uses them.
 */
#include "reports/sales/single_item.h"

#include "core/session/session.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

namespace lumora::reports {
namespace {

using namespace lumora::core;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

// The literals are UTF-8, so Chinese text has to pass through here to reach the database and the
// widgets intact.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Stores 01 (the account set's 总部, with its section 0101) and 02; drugs in categories with a
// row, but N, whose category has none.
class SingleItemTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure inside CoreTest::SetUp only leaves that function, so it has to
        // be asked for here. Without the return the login and the inserts would go on against a
        // fixture that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        Settings().PriceDecimals = 2;
        insert(QStringLiteral("BM_BM"), {{"BM", "0101"}, {"MC", u("一部")}, {"FL", "01"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", u("二店")}, {"FL", "*"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YPLB"), {{"BM", "01"}, {"MC", u("西药")}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YPLB"), {{"BM", "02"}, {"MC", u("中药")}, {"QY_FLAG", "T"}});
        drug("A", u("阿莫西林"), "AMXL", "01", u("华北制药"), 12);
        drug("B", u("板蓝根"), "BLG", "02", u("东阿阿胶"), 8);
        drug("C", u("维生素C"), "WSSC", "01", u("华北制药"), 20);
        drug("N", u("无类药"), "WLY", "09", u("华北制药"), 5);
    }

    void drug(const char *code, const QString &name, const char *initials, const char *category, const QString &maker,
              double price)
    {
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", name}, {"JP", initials}, {"TM", QStringLiteral("69") + code},
                                         {"LB", category}, {"SCCJ", maker}, {"LSJ", price}, {"QY_FLAG", "T"}});
    }

    // The defaults give an audited slip of handler E1 and maker 张三, so a test names only what it
    // is about. The calls below fill the members by position, so their order must not change.
    struct Slip
    {
        const char *id;
        const char *rq;
        const char *department;
        const char *drug;
        double sl, je;
        const char *sh = "T";
        const char *handler = "E1";
        const char *maker = "张三";
    };

    // Header and line share the ID. Cost and margin are each half the amount, so amounts 4 and 3,
    // summed to 7, must come out as 3.5 and 3.5. The line number is fixed, so a second drug needs
    // a slip of its own.
    void slip(const Slip &s)
    {
        insert(QStringLiteral("XSD_ZB"), {{"ID", s.id}, {"RQ", s.rq}, {"BMBM", s.department}, {"SH", s.sh},
                                          {"JBRBM", s.handler}, {"ZDR", u(s.maker)}, {"SHR", u("审核员")}});
        insert(QStringLiteral("XSD_MX"), {{"ID", s.id}, {"XH", 1}, {"YPBM", s.drug}, {"SL", s.sl}, {"JE", s.je},
                                          {"XSCB", s.je / 2}, {"XSML", s.je / 2}});
    }

    // The two figures go to separate columns and the analysis reports the available one. The first
    // test gives 9 and 1 in stock but 4 and 1 available, and expects 5, not 10.
    void stock(const char *department, const char *warehouse, const char *drug, double quantity, double available)
    {
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", department}, {"CKBM", warehouse}, {"YPBM", drug}, {"SCPH", "P1"},
                                            {"KCSL", quantity}, {"KYSL", available}});
    }

    static forms::ListRun december()
    {
        forms::ListRun run;
        run.from = QDate(2026, 12, 1);
        run.to = QDate(2026, 12, 21);
        return run;
    }

    // Closes the dataset first, so it can be run again with another statement. The period is
    // december() whatever the arguments hold.
    void analyse(db::Dataset &rows, const forms::ListArguments &arguments = {})
    {
        const forms::BoundStatement st = SingleItemAnalysisStatement(main().dialect(), arguments, december());
        rows.Close();
        rows.SetConnection(&main());
        rows.SetSQL(st.sql);
        rows.SetParams(st.params);
        rows.Open();
    }
};

TEST_P(SingleItemTest, AnalysisListsEachDepartmentsSalesBesideItsOwnStock)
{
    // A at 01 in two slips (one at 23:30 of the end day), at 02 once; B sold with quantity 0.
    slip({"S1", "2026-12-02 09:00:00", "01", "A", 5, 4});
    // The end day counts in full: 23:30 on the 21st is in, while S6 at midnight on the 22nd is
    // out. With S1 this makes quantity 5 + 3 = 8 and amount 4 + 3 = 7.
    slip({"S2", "2026-12-21 23:30:00", "01", "A", 3, 3});
    slip({"S3", "2026-12-03 09:00:00", "02", "A", 1, 4});
    // A unit price over quantity 0 would divide by zero, so XSDJ is expected blank while the sums
    // stay 0.
    slip({"S4", "2026-12-03 10:00:00", "01", "B", 0, 0});
    // Never: unaudited, after the period; a return does not lower the figures.
    slip({"S5", "2026-12-03 09:00:00", "01", "A", 100, 100, "F"});
    slip({"S6", "2026-12-22 00:00:00", "01", "A", 100, 100});
    // Netting this return would give quantity 6 and amount 5 instead of 8 and 7.
    insert(QStringLiteral("XTD_ZB"), {{"ID", "T1"}, {"RQ", "2026-12-04 09:00:00"}, {"BMBM", "01"}, {"SH", "T"}});
    insert(QStringLiteral("XTD_MX"), {{"ID", "T1"}, {"XH", 1}, {"YPBM", "A"}, {"SL", 2}, {"JE", 2}});
    // 01's available stock of A over two warehouses; 02 has none of A, only of B.
    stock("01", "0101", "A", 9, 4);
    stock("01", "0102", "A", 1, 1);
    // The rows come from the sales, so B's stock at 02 must not make a row of its own.
    stock("02", "0201", "B", 6, 6);

    db::Dataset rows;
    PrepareSingleItemAnalysisRows(rows);
    analyse(rows);
    // 7 / 8 = 0.875 rounds away from zero.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BMBM | YPBM | YPMC     | XSSL | XSJE | XSCB | XSML | XSDJ | KCSL
        01   | A    | 阿莫西林 | 8    | 7    | 3.5  | 3.5  | 0.88 | 5
        01   | B    | 板蓝根   | 0    | 0    | 0    | 0    |      |
        02   | A    | 阿莫西林 | 1    | 4    | 2    | 2    | 4    |
    )")));
}

TEST_P(SingleItemTest, AnalysisConditions)
{
    // The conditions overlap differently across the slips: handler E1 finds S1, S3 and S4, which
    // takes the defaults, while maker 李四 finds S2 and S3.
    slip({"S1", "2026-12-02 09:00:00", "01", "A", 1, 1, "T", "E1", "张三"});
    slip({"S2", "2026-12-02 09:00:00", "0101", "B", 2, 2, "T", "E2", "李四"});
    slip({"S3", "2026-12-02 09:00:00", "02", "C", 3, 3, "T", "E1", "李四"});
    // Written directly because drug() has no parameter for BJ.
    insert(QStringLiteral("BM_YP"), {{"BM", "M"}, {"MC", u("麻黄碱")}, {"LB", "01"}, {"BJ", "*"}, {"QY_FLAG", "T"}});
    slip({"S4", "2026-12-02 09:00:00", "01", "M", 1, 1});
    struct Case
    {
        forms::ListArguments arguments;
        const char *expected;
    };
    const Case cases[] = {
        {{}, "01 A|01 M|0101 B|02 C"},
        // A store reaches its sections.
        {{{QStringLiteral("department"), QStringLiteral("01")}}, "01 A|01 M|0101 B"},
        // The handler by code, the maker by the name the slip stores.
        {{{kHandlerArgument, QStringLiteral("E1")}}, "01 A|01 M|02 C"},
        {{{kMakerArgument, u("李四")}}, "0101 B|02 C"},
        {{{kAuditorArgument, u("别人")}}, ""},
        {{{kCategoryArgument, QStringLiteral("02")}}, "0101 B"},
        // A drug marked "*" only for an operator with SEE_ALL_YP.
        {{{kHideMarkedArgument, QStringLiteral("1")}}, "01 A|0101 B|02 C"},
    };
    for (const Case &c : cases) {
        db::Dataset rows;
        analyse(rows, c.arguments);
        QStringList got;
        for (rows.First(); !rows.Eof(); rows.Next())
            got << rows.FieldByName(QStringLiteral("BMBM")).AsString() + QLatin1Char(' ')
                       + rows.FieldByName(QStringLiteral("YPBM")).AsString();
        EXPECT_EQ(got.join(QLatin1Char('|')).toStdString(), c.expected) << c.arguments.keys().join(QLatin1Char(',')).toStdString();
    }
}

TEST_P(SingleItemTest, AnalysisTextFilter)
{
    slip({"S1", "2026-12-02 09:00:00", "01", "A", 1, 1});
    slip({"S2", "2026-12-02 09:00:00", "01", "B", 1, 1});
    slip({"S3", "2026-12-02 09:00:00", "01", "C", 1, 1});
    db::Dataset rows;
    analyse(rows);
    // 阿 stands in A's name and in B's maker, so 全部 finds both while 名称 and 生产厂家 find one each. The
    // lower-case blg and a show that case is ignored. drug() writes no dosage form, so 剂型 finds
    // nothing, and an empty text or an empty item leaves all three rows.
    struct Case
    {
        const char *item;
        const char *text;
        const char *expected;
    };
    // B is 东阿阿胶's; "%" and "_" are LIKE's wildcards, as the filter always took them.
    const Case cases[] = {
        {"全部", "阿", "A|B"},     {"名称", "阿", "A"},         {"生产厂家", "阿", "B"}, {"简拼", "blg", "B"},
        {"条码", "69C", "C"},      {"编码", "a", "A"},          {"全部", "", "A|B|C"},   {"", "阿", "A|B|C"},
        {"剂型", "阿", ""},        {"全部", "维_素", "C"},
    };
    for (const Case &c : cases) {
        // Switches off the filter of the previous case, which would otherwise still hold in a case
        // that gets no filter.
        rows.SetFiltered(false);
        if (auto filter = SingleItemFilter(u(c.item), u(c.text))) {
            rows.SetFilter(filter);
            rows.SetFiltered(true);
        }
        QStringList got;
        for (rows.First(); !rows.Eof(); rows.Next())
            got << rows.FieldByName(QStringLiteral("YPBM")).AsString();
        EXPECT_EQ(got.join(QLatin1Char('|')).toStdString(), c.expected) << c.item << " " << c.text;
    }
    EXPECT_EQ(SingleItemFilterItems().size(), 9);
    EXPECT_TRUE(SingleItemFilterItems().last().isEmpty());
}

TEST_P(SingleItemTest, AnalysisWindowFiltersAcrossRunsAndHidesCostWithoutTheRight)
{
    // The test leaves the window's dates alone, so both slips must fall in the period it opens
    // with. The prices are 10 / 2 and 5 / 1, so XSDJ is 5 whichever row is current.
    slip({"S1", "2026-12-21 09:00:00", "01", "A", 2, 10});
    slip({"S2", "2026-12-21 09:00:00", "01", "C", 1, 5});
    insert(QStringLiteral("BM_YG"), {{"BM", "E1"}, {"MC", u("张三")}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
    Settings().CostHidden = true;
    ScriptedResponder responder;
    TFormXS112 form;
    EXPECT_EQ(form.ComboBox_FilterItems->currentText(), u("全部"));
    EXPECT_EQ(form.DBLookupComboBox_JBR->currentText(), u("全部"));
    EXPECT_GE(form.DBLookupComboBox_ZDR->findText(u("张三")), 0);
    form.tbHZClick();
    EXPECT_EQ(form.Rows().RecordCount(), 2);
    EXPECT_FALSE(form.Grid()->columnByField(QStringLiteral("XSCB"))->isShown());
    EXPECT_FALSE(form.Grid()->columnByField(QStringLiteral("XSML"))->isShown());
    EXPECT_TRUE(form.Grid()->columnByField(QStringLiteral("XSDJ"))->isShown());
    EXPECT_EQ(form.Rows().FieldByName(QStringLiteral("XSDJ")).AsFloat(), 5);

    // Typing filters the open rows at once, without a new run, and the run that follows must keep
    // the filter.
    form.Edit_FilterContent->setText(u("阿"));
    EXPECT_EQ(form.Rows().RecordCount(), 1);
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        YPBM | XSSL | XSDJ
        A    | 2    | 5
    )")));
    // The column choice alone changes nothing; the text does.
    form.ComboBox_FilterItems->setCurrentIndex(form.ComboBox_FilterItems->findText(u("剂型")));
    // No drug here has a 剂型, so applying the new choice would leave 0 rows; 1 shows that the
    // earlier filter still stands.
    EXPECT_EQ(form.Rows().RecordCount(), 1);
    form.Edit_FilterContent->clear();
    EXPECT_EQ(form.Rows().RecordCount(), 2);

    // The maker box compares the slip's stored name.
    form.DBLookupComboBox_ZDR->setCurrentIndex(form.DBLookupComboBox_ZDR->findText(u("张三")));
    form.tbHZClick();
    EXPECT_EQ(form.Rows().RecordCount(), 2);
    // A department choice puts the employee boxes back on 全部.
    form.DepartmentBox()->setCurrentIndex(form.DepartmentBox()->findData(QStringLiteral("02")));
    // Because of this reset a maker has to be chosen after the department. No slip is at 02, so
    // the next run finds nothing.
    EXPECT_EQ(form.DBLookupComboBox_ZDR->currentText(), u("全部"));
    form.tbHZClick();
    EXPECT_EQ(form.Rows().RecordCount(), 0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("xs112.xlsx"));
    // Queued before the click, because the dialog opens inside tbDCClick and the handler answers
    // for the user. The cast to a reference throws if another kind of dialog comes up.
    responder.expectDialog(QStringLiteral("SaveDialog1"), [&](QDialog &d) {
        auto &fd = dynamic_cast<QFileDialog &>(d);
        fd.selectFile(path);
        return int(QDialog::Accepted);
    });
    form.tbDCClick();
    EXPECT_TRUE(QFileInfo::exists(path));
    Settings().CostHidden = false;
}

// P at 01, 0101 and 02; S only in stock, T only sold; N has no category row.
class SingleItemSummaryTest : public SingleItemTest
{
protected:
    void SetUp() override
    {
        SingleItemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        drug("P", u("阿司匹林"), "ASPL", "01", u("拜耳"), 12);
        drug("S", u("板蓝根颗粒"), "BLGKL", "02", u("白云山"), 8);
        drug("T", u("甘草片"), "GCP", "02", u("同仁堂"), 20);
        // N stays, with stock and a sale of its own, to show that a drug without a category row is
        // left out of the summary.
        main().execute(QStringLiteral("delete from BM_YP where BM in ('A','B','C')"));
        stock("01", "0101", "P", 10, 10);
        // Store 01 has 10 itself and 5 through section 0101, so KC01 is 15; with the 7 at 02 the
        // total KCHJ is 22.
        stock("0101", "010101", "P", 5, 5);
        stock("02", "0201", "P", 7, 7);
        stock("02", "0201", "S", 4, 4);
        stock("02", "0201", "N", 3, 3);
        // For P the slips give 3 at 01, 1 at 0101 late on the last day and 2 at 02, so XS01 is 4,
        // XS02 is 2 and XSHJ is 6. S5 is unaudited and S6 lies before the period; their 50 would
        // stand out if either were counted.
        slip({"S1", "2026-12-02 09:00:00", "01", "P", 3, 30});
        slip({"S2", "2026-12-21 23:30:00", "0101", "P", 1, 10});
        slip({"S3", "2026-12-05 09:00:00", "02", "P", 2, 20});
        slip({"S4", "2026-12-05 09:00:00", "01", "T", 1, 20});
        slip({"S5", "2026-12-05 09:00:00", "01", "P", 50, 500, "F"});
        slip({"S6", "2026-11-30 09:00:00", "01", "P", 50, 500});
        slip({"S7", "2026-12-05 09:00:00", "02", "N", 1, 5});
    }

    // The same store list goes to the definition and to the run, since the KC and XS columns are
    // made per store and both have to agree on them.
    void summarise(db::Dataset &rows, const forms::ListArguments &arguments = {}, const SingleItemSort &sort = {})
    {
        const QList<SingleItemStore> stores = SingleItemStores(main());
        RunSingleItemSummary(main(), SingleItemSummaryDef(stores), stores, arguments, december(), sort, rows);
    }
};

TEST_P(SingleItemSummaryTest, StockAndSalesPerStore)
{
    const QList<SingleItemStore> stores = SingleItemStores(main());
    // Section 0101 has a department row too but is no store; its figures go into 01.
    ASSERT_EQ(stores.size(), 2);
    EXPECT_EQ(stores.at(0).code, QStringLiteral("01"));
    EXPECT_EQ(stores.at(1).name, u("二店"));
    db::Dataset rows;
    summarise(rows);
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        BM | MC         | LBMC | LSJ | KCHJ | XSHJ | KC01 | XS01 | KC02 | XS02
        P  | 阿司匹林   | 西药 | 12  | 22   | 6    | 15   | 4    | 7    | 2
        S  | 板蓝根颗粒 | 中药 | 8   | 4    |      |      |      | 4    |
        T  | 甘草片     | 中药 | 20  |      | 1    |      | 1    |      |
    )")));
    EXPECT_EQ(rows.FieldByName(QStringLiteral("KC01")).DisplayLabel(), u("总部|库存"));
}

TEST_P(SingleItemSummaryTest, DrugBoxesAndSorts)
{
    struct Case
    {
        forms::ListArguments arguments;
        SingleItemSort sort;
        const char *expected;
    };
    // Prices are P 12, S 8 and T 20, so LSJ gives S|P|T upwards and T|P|S downwards. Drugs with no
    // value in the sort column come last when descending: T has no stock at 02, and S has no
    // sales. Maker and code must both hold, so 白云 with T finds nothing. An empty sort means code
    // order.
    const Case cases[] = {
        {{}, {}, "P|S|T"},
        {{{kDrugNameArgument, u("板蓝")}}, {}, "S"},
        {{{kDrugInitialsArgument, QStringLiteral("gc")}}, {}, "T"},
        {{{kDrugBarcodeArgument, QStringLiteral("69P")}}, {}, "P"},
        {{{kDrugMakerArgument, u("白云")}, {kDrugCodeArgument, QStringLiteral("S")}}, {}, "S"},
        {{{kDrugMakerArgument, u("白云")}, {kDrugCodeArgument, QStringLiteral("T")}}, {}, ""},
        {{}, {QStringLiteral("LSJ"), false}, "S|P|T"},
        {{}, {QStringLiteral("LSJ"), true}, "T|P|S"},
        {{}, {QStringLiteral("KC02"), true}, "P|S|T"},
        {{}, {QStringLiteral("XSHJ"), true}, "P|T|S"},
    };
    for (const Case &c : cases) {
        db::Dataset rows;
        summarise(rows, c.arguments, c.sort);
        QStringList got;
        for (rows.First(); !rows.Eof(); rows.Next())
            got << rows.FieldByName(QStringLiteral("BM")).AsString();
        EXPECT_EQ(got.join(QLatin1Char('|')).toStdString(), c.expected) << c.sort.field.toStdString();
    }
    // Only the fixed columns sort.
    const QList<SingleItemStore> stores = SingleItemStores(main());
    // The store list is passed because the store columns depend on it. A field that is no column
    // gives an empty expression instead of its own text.
    EXPECT_EQ(SingleItemSortExpression(stores, QStringLiteral("XS02")), QStringLiteral("H.XS_2"));
    EXPECT_EQ(SingleItemSortExpression(stores, QStringLiteral("JHJ")), QStringLiteral("Y.JJ"));
    EXPECT_TRUE(SingleItemSortExpression(stores, QStringLiteral("Y.BM;drop table BM_YP")).isEmpty());
}

TEST_P(SingleItemSummaryTest, WindowSortsByTitleForItsLife)
{
    Settings().CostHidden = true;
    ScriptedResponder responder;
    TFormXS114 form;
    ASSERT_NE(form.Grid()->columnByField(QStringLiteral("XS02")), nullptr);
    EXPECT_EQ(form.Grid()->columnByField(QStringLiteral("XS02"))->title(), u("二店|销售"));
    form.DateFrom()->setDate(QDate(2026, 12, 1));
    form.tbHZClick();
    EXPECT_FALSE(form.Grid()->columnByField(QStringLiteral("JHJ"))->isShown());
    const auto order = [&] {
        QStringList got;
        for (form.Rows().First(); !form.Rows().Eof(); form.Rows().Next())
            got << form.Rows().FieldByName(QStringLiteral("BM")).AsString();
        return got.join(QLatin1Char('|')).toStdString();
    };
    EXPECT_EQ(order(), "P|S|T");
    // A title click passes the column's index, so it is looked up by field. The first click sorts
    // upwards and the second downwards, both without tbHZClick.
    const int lsj = form.Grid()->columnByField(QStringLiteral("LSJ"))->index();
    form.DBGridEh1TitleClick(lsj);
    EXPECT_EQ(order(), "S|P|T");
    form.DBGridEh1TitleClick(lsj);
    EXPECT_EQ(order(), "T|P|S");
    EXPECT_EQ(form.Grid()->column(lsj).sortMarker(), ui::SortMarker::Descending);
    // A later run keeps the order, under the drug boxes too.
    form.Edit_YPMC->setText(u("片"));
    form.tbHZClick();
    EXPECT_EQ(order(), "T");
    // Clearing the box brings back T|P|S and not code order, so the sort belongs to the window and
    // not to the rows of one run.
    form.Edit_YPMC->clear();
    form.tbHZClick();
    EXPECT_EQ(order(), "T|P|S");
    Settings().CostHidden = false;
}

// GoogleTest runs TEST_P bodies only for suites that are instantiated. The derived fixture is a
// suite of its own, so it needs its own line, and the tests of SingleItemTest are not repeated
// under it.
LUMORA_INSTANTIATE_ENGINES(SingleItemTest);
LUMORA_INSTANTIATE_ENGINES(SingleItemSummaryTest);

} // namespace
} // namespace lumora::reports
