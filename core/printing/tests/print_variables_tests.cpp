/*
 * Checks the text that print templates get for their variables and the pages made when a dataset
 * is printed as a table. The helpers build a document header and two lines in memory, and
 * resolve() asks for one name at a time. Answers depend on the current record of those datasets,
 * on the session and, for names that look into other tables, on rows found through the codes in
 * the header and the current line. Moving the line cursor therefore changes what the same name
 * returns. The later tests pass datasets to the layout, the report engine and the preview dialog.
 */
#include "core/printing/print_variables.h"

#include "testing/core_fixture.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "testing/responder.h"

#include <QPrintPreviewDialog>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lumora::core {
namespace {

struct Col
{
    const char *name;
    db::FieldType type;
};

// Builds a dataset without a database. Values are matched to columns by position, so a row must
// not be longer than the column list; a shorter one leaves its last fields unset.
std::unique_ptr<db::Dataset> memory(std::initializer_list<Col> columns, const std::vector<std::vector<QVariant>> &rows)
{
    auto ds = std::make_unique<db::Dataset>();
    for (const Col &c : columns)
        ds->AddField(QString::fromLatin1(c.name), c.type);
    // The fields have to be defined before this call, and rows can be appended only after it.
    ds->CreateDataSet();
    for (const auto &row : rows) {
        ds->Append();
        for (int i = 0; i < int(row.size()); ++i)
            ds->Fields(i).SetValue(row[i]);
        ds->Post();
    }
    // Appending leaves the cursor on the last row, while the tests expect to start on the first.
    ds->First();
    return ds;
}

using F = db::FieldType;

// The codes match rows of the database fixture: D01 is the customer, 01 and 02 are departments and
// Y01 is an employee. CF1 has no row, which serves the test for a missing record. The amounts
// differ from one another, so a sum shows which fields went into it.
std::unique_ptr<db::Dataset> header()
{
    return memory({{"DWBM", F::String}, {"BMBM", F::String}, {"DCBMBM", F::String}, {"JBRBM", F::String},
                   {"ID_CFD", F::String}, {"PJLX", F::Integer}, {"ZHJ", F::Float}, {"ZZK", F::Float},
                   {"ZSE", F::Float}, {"YHE", F::Float}, {"TJE", F::Float}, {"WJS", F::Float}, {"HJ", F::Float}},
                  {{"D01", "01", "02", "Y01", "CF1", 1, 100.5, 10, 3, 2, 4.25, 30, 20}});
}

// The two lines take opposite branches. P1 has a list price and a shelf life of 0; P2 has no list
// price, a shelf life of 730 and, in the database fixture, a pack size of 0.
std::unique_ptr<db::Dataset> lines()
{
    return memory({{"YPBM", F::String}, {"YPMC", F::String}, {"YPGG", F::String}, {"YXQX", F::Integer},
                   {"YXQZ", F::DateTime}, {"DJ", F::Float}, {"DJ_LSJ", F::Float}, {"ZK", F::Float},
                   {"SL", F::Float}, {"JE", F::Float}, {"CKBM", F::String}, {"JLDW", F::String}},
                  {{"P1", "阿莫西林", "0.25g*24", 0, QDateTime(QDate(2027, 3, 1), QTime()), 8, 10, 95, 25, 200, "K1", "盒"},
                   {"P2", "维C", "100片", 730, QDateTime(QDate(2028, 5, 6), QTime()), 5, 0, 88, 7, 35, "K1", "瓶"}});
}

// Returns whatever the call leaves in value. The word "empty" is text written by the resolver for
// a name it does not answer, and differs from a blank string, which is an answer without content.
QString resolve(const db::Dataset *h, db::Dataset *l, const QString &name, const QString &title = {}, double amount = 0)
{
    QString value;
    ResolvePrintVariable(h, l, name, title, amount, value);
    return value;
}

// Names answered from the datasets and the session alone.
TEST(PrintVariables, PlainNamesInAnyCase)
{
    // Session and settings outlive a single test, so values from an earlier one are cleared before
    // these are set.
    ResetSession();
    Settings().CompanyShortName = QStringLiteral("康宁");
    Session().OperatorCode = QStringLiteral("0007");
    auto h = header();
    auto l = lines();

    // ZQHJ is 100.5 + 10 = 110.5 and ZK_ADD_TJ is 10 + 4.25 = 14.25, both from the header. HY_ZKL
    // sets the price 8 against the list price 10 and gives 80, not the stored 95; HY_ZKE is (10 -
    // 8) * 25 = 50. An amount of 0 keeps the words in DXJE but leaves the figure after the sign
    // blank. SQL_ZB reads header fields, while SQL_MX stays unanswered even though YPMC is a field
    // of the lines.
    struct Case
    {
        const char *name;
        double amount;
        QString expected;
    } cases[] = {
        {"title", 0, QStringLiteral("康宁销售出库单")},
        {"DxJe", 1005.07, QStringLiteral("合计：壹仟零伍元零柒分 ￥1005.07")},
        {"DXJE", 0, QStringLiteral("合计：") + AmountInWords(0) + QStringLiteral(" ￥")},
        {"dx", 12.3, QStringLiteral("壹拾贰元叁角整")},
        {"czybm", 0, QStringLiteral("0007")},
        {"recordcount", 0, QStringLiteral("2")},
        {"pjlx", 0, QStringLiteral("普通发票")},
        {"pmgg", 0, QStringLiteral("阿莫西林0.25g*24")},
        {"yxqz", 0, QStringLiteral("长期")},
        {"ZQHJ", 0, QStringLiteral("110.5")},
        {"YJHJ", 0, QStringLiteral("110.5")},
        {"LSJHJ", 0, QStringLiteral("99.5")},
        {"ZK_ADD_TJ", 0, QStringLiteral("14.25")},
        {"HY_ZKL", 0, QStringLiteral("80")},
        {"HY_ZKE", 0, QStringLiteral("50")},
        {"sql_zb.\"dwbm\"", 0, QStringLiteral("D01")},
        {"SQL_MX.\"YPMC\"", 0, QStringLiteral("empty")},
        {"NOSUCHNAME", 0, QStringLiteral("empty")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolve(h.get(), l.get(), QString::fromUtf8(c.name), QStringLiteral("销售出库单"), c.amount), c.expected)
            << c.name;

    // Second line: a shelf life gives the date; no list price shows the stored discount.
    l->Next();
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("YXQZ")), QStringLiteral("2028-05-06"));
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("HY_ZKL")), QStringLiteral("88"));
    // A negative shelf life is neither long-term, as 0 is, nor dated, as 730 is, so the name goes
    // unanswered.
    l->FieldByName(QStringLiteral("YXQX")).SetAsInteger(-1);
    l->Post();
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("YXQZ")), QStringLiteral("empty"));

    // Type 1 gave a name above; 3 has none and must not fall back to it.
    h->FieldByName(QStringLiteral("PJLX")).SetAsInteger(3);
    h->Post();
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("PJLX")), QStringLiteral("empty"));
    // With a header present, an unknown field is an error and not an "empty" answer.
    EXPECT_THROW(resolve(h.get(), l.get(), QStringLiteral("SQL_ZB.\"NOPE\"")), db::DbError);
    // A label template passes no datasets: their names are left to the template.
    EXPECT_EQ(resolve(nullptr, nullptr, QStringLiteral("PMGG")), QStringLiteral("empty"));
    EXPECT_EQ(resolve(nullptr, nullptr, QStringLiteral("SQL_ZB.\"DWBM\"")), QStringLiteral("empty"));
}

// Adds the rows that the codes in header() and lines() point to, so that lookups can follow them.
class PrintVariablesDbTest : public testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // LB and HYJB lead on to the category and card level rows below, which makes DWLB and HYJB
        // lookups in two steps.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "D01"}, {"MC", "城东诊所"}, {"LB", "L1"}, {"HYJB", "01"},
                                            {"WLYE", 120.5}, {"CARD_YE", 50}});
        insert(QStringLiteral("BM_DWLB"), {{"BM", "L1"}, {"MC", "诊所"}});
        insert(QStringLiteral("BM_HYJB"), {{"BM", "01"}, {"MC", "金卡"}});
        // The head office "01" 总部 comes with every account set.
        insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", "东门店"}});
        insert(QStringLiteral("BM_YP"), {{"BM", "P1"}, {"MC", "阿莫西林"}, {"MJSL", 10}});
        // A pack size of 0 checks that the quantity is not divided by it.
        insert(QStringLiteral("BM_YP"), {{"BM", "P2"}, {"MC", "维C"}, {"MJSL", 0}});
        // Two batches of P1 in department 01 add up to 7 + 5.5 = 12.5. The 100 in department 02
        // would show in the result if the department were left out of the filter.
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "K1"}, {"YPBM", "P1"}, {"SCPH", "A"}, {"KCSL", 7}});
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "K1"}, {"YPBM", "P1"}, {"SCPH", "B"}, {"KCSL", 5.5}});
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "02"}, {"CKBM", "K1"}, {"YPBM", "P1"}, {"SCPH", "A"}, {"KCSL", 100}});
    }
};

TEST_P(PrintVariablesDbTest, QualifiedNamesReadTheNamedRow)
{
    auto h = header();
    auto l = lines();
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("bm_wldw.\"mc\"")), QStringLiteral("城东诊所"));
    // Spaces around the name, the dot and the field are accepted, as is lower case in the line
    // above.
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral(" BM_WLDW . \"WLYE\" ")), QStringLiteral("120.5"));
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("BM_BM.\"MC\"")), QStringLiteral("总部"));
    // BM_DCBM is a second way into the BM_BM table: it finds its row through DCBMBM, where BM_BM
    // uses BMBM.
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("BM_DCBM.\"MC\"")), QStringLiteral("东门店"));
    // This one depends on the line cursor, which is on P1.
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("BM_YP.\"MC\"")), QStringLiteral("阿莫西林"));
    // No row, and a table that is not declared, give empty text, not "empty".
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("BM_YG.\"MC\"")), QString());
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("CFD_ZB.\"CFYS\"")), QString());
    // An unknown prefix counts as an unanswered name, unlike the two known ones above.
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("XX_YY.\"MC\"")), QStringLiteral("empty"));
}

TEST_P(PrintVariablesDbTest, UnknownQualifiedFieldIsRefusedWithoutAQuery)
{
    auto h = header();
    auto l = lines();
    db::Dataset &scratch = FormDM->SQL_DM_1;
    // The marker shows whether a lookup has put its own SQL into this shared dataset. If lookups
    // move to another dataset, the marker has to move with them, or the check below proves
    // nothing.
    scratch.SetSQL(QStringLiteral("select 1 as MARK"));
    for (const char *name : {"BM_WLDW.\"NOPE\"", "BM_YP.\"MC from BM_YG --\"", "GG_XTBL.\"X;Y\"", "BM_DRBM.\"NOPE\""}) {
        // Caught by hand because the text matters: it must be the message of the field check, not
        // an error reported by the database.
        try {
            resolve(h.get(), l.get(), QString::fromUtf8(name));
            ADD_FAILURE() << name << " was answered";
        } catch (const db::DbError &e) {
            EXPECT_TRUE(e.driverText().startsWith(QStringLiteral("字段["))) << e.driverText().toStdString();
        }
        EXPECT_EQ(scratch.SQL(), QStringLiteral("select 1 as MARK")) << name;
    }
}

// The PRIOR names take this document off the current balance: 120.5 - 30 = 90.5 with WJS, and 50 -
// 20 = 30 with HJ.
TEST_P(PrintVariablesDbTest, BalancesCategoriesAndStock)
{
    auto h = header();
    auto l = lines();
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("qz_all")), QStringLiteral("120.5"));
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("QZ_PRIOR")), QStringLiteral("90.5"));
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("CZ_ALL")), QStringLiteral("50"));
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("CZ_PRIOR")), QStringLiteral("30"));
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("DWLB")), QStringLiteral("诊所"));
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("HYJB")), QStringLiteral("金卡"));
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("KCSL")), QStringLiteral("12.5"));
    // The member-card table is not declared yet: an empty answer.
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("HYKH")), QString());
    // P2 has no stock rows, and the answer is blank, not 0.
    l->Next();
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("KCSL")), QString());
}

// A quantity of 25 in packs of 10 gives 2 full packs and 5 loose. P2 with pack size 0 counts as 0
// packs and 7 loose, so the totals are 2 and 5 + 7 = 12.
TEST_P(PrintVariablesDbTest, PackQuantitiesAndTheirTotals)
{
    auto h = header();
    auto l = lines();
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("BZSL_JS")), QStringLiteral("2"));
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("bzsl_ss")), QStringLiteral("5"));
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("BZSL_DW")), QStringLiteral("2件5盒"));
    l->Next();
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("BZSL_DW")), QStringLiteral("0件7瓶"));
    EXPECT_EQ(resolve(h.get(), l.get(), QStringLiteral("BZSLHJ")), QStringLiteral("整件数合计:2  散装数合计:12"));
    // The total has to visit both lines, so it must put the cursor back; otherwise the rest of the
    // current line would print from another record.
    EXPECT_EQ(l->RecNo(), 2);
    EXPECT_EQ(l->FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("P2"));
}

// Sixty rows are enough to need a second page, which separates what is printed once from what is
// repeated.
TEST_P(PrintVariablesDbTest, TableLayoutHoldsTheVisibleColumnsAndEveryRow)
{
    std::vector<std::vector<QVariant>> rows;
    for (int i = 1; i <= 60; ++i)
        rows.push_back({QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("药品%1").arg(i), 1.5 * i, "x"});
    auto ds = memory({{"BM", F::String}, {"MC", F::String}, {"JE", F::Float}, {"HIDDEN", F::String}}, rows);
    ds->FieldByName(QStringLiteral("MC")).SetDisplayLabel(QStringLiteral("名称"));
    ds->FieldByName(QStringLiteral("JE")).SetScale(2);
    ds->FieldByName(QStringLiteral("HIDDEN")).SetVisible(false);
    // Starts in the middle to show that the layout begins at the first row. Afterwards the cursor
    // is on row 1, not back on 30.
    ds->SetRecNo(30);

    const report::LaidOutReport laid = LayOutTable({QStringLiteral("热键定义"), QString(), QString(), 9, false, 1, 0}, *ds);
    // Fatal because pages[1] is read further down.
    ASSERT_GE(laid.pages.size(), 2u);
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_EQ(laid.page.sizeName, QStringLiteral("A4"));

    int dataRows = 0;
    QStringList cells;
    for (const report::LaidOutPage &page : laid.pages) {
        dataRows += page.dataRows;
        // Headings repeat on each page, and a column without a display label is headed by its
        // field name.
        EXPECT_EQ(page.texts(report::BandKind::ColumnHeader), QStringList({"BM", "名称", "JE"})) << page.number;
        EXPECT_EQ(page.texts(report::BandKind::PageFooter), QStringList({QStringLiteral("第%1页").arg(page.number)}));
        cells += page.texts(report::BandKind::MasterData);
    }
    EXPECT_EQ(dataRows, 60);
    // Three visible columns times 60 rows. The check is fatal because the positions used below
    // rely on it; 177 is where the last row starts.
    ASSERT_EQ(cells.size(), 180);
    EXPECT_EQ(cells.mid(0, 3), QStringList({"001", "药品1", "1.50"}));
    EXPECT_EQ(cells.mid(177, 3), QStringList({"060", "药品60", "90.00"}));
    EXPECT_FALSE(cells.contains(QStringLiteral("x")));
    EXPECT_EQ(laid.pages[0].texts(report::BandKind::ReportTitle), QStringList({"热键定义"}));
    EXPECT_TRUE(laid.pages[1].texts(report::BandKind::ReportTitle).isEmpty());
    // The 1 passed above centres the title; in the second layout the final 2 aligns the page
    // header to the right.
    EXPECT_EQ(laid.pages[0].find(QStringLiteral("Title"))->style.alignment & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    // The flag set to true here selects A3 landscape. The footer text is joined to the page number
    // with four spaces.
    const report::LaidOutReport wide = LayOutTable(
        {QStringLiteral("列表"), QStringLiteral("日期范围:2026-01-01至2026-01-31"), QStringLiteral("制表日期：2026-12-21"), 8, true, 0, 2},
        *ds);
    EXPECT_EQ(wide.page.sizeName, QStringLiteral("A3"));
    EXPECT_EQ(wide.page.orientation, report::Orientation::Landscape);
    EXPECT_EQ(wide.pages[0].texts(report::BandKind::PageHeader), QStringList({"日期范围:2026-01-01至2026-01-31"}));
    EXPECT_EQ(wide.pages[0].texts(report::BandKind::PageFooter), QStringList({"制表日期：2026-12-21    第1页"}));
    EXPECT_EQ(wide.pages[0].find(QStringLiteral("PageHeader"))->style.alignment & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

TEST_P(PrintVariablesDbTest, SecretColumnsPrintAsNothing)
{
    const QString adminHash = QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$adminhash");
    const QString staffHash = QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$staffhash");
    main().execute(QStringLiteral("update GG_XTBL set AdminPassword=?"), {adminHash});
    // Makes sure the value is really stored, since a blank result would otherwise prove nothing.
    ASSERT_EQ(main().scalar(QStringLiteral("select AdminPassword from GG_XTBL")).toString(), adminHash);
    // Y01 is the header's JBRBM, so BM_YG names find this row. MC acts as the control: its text
    // shows that the row was read and the other columns were left blank on purpose.
    insert(QStringLiteral("BM_YG"), {{"BM", "Y01"}, {"MC", "张三"}, {"MM", staffHash}, {"Fingerprint", "minutiae"}});
    auto h = header();
    auto l = lines();

    report::ReportTemplate tpl;
    report::Band title;
    title.kind = report::BandKind::ReportTitle;
    title.height = 10;
    report::ReportObject text;
    text.name = QStringLiteral("Secrets");
    text.rect = QRectF(0, 0, 180, 8);
    // The second name repeats the first in lower case, so the match on secret columns has to
    // ignore case.
    text.text = QStringLiteral("[GG_XTBL.\"AdminPassword\"]|[gg_xtbl.\"adminpassword\"]|[BM_YG.\"MM\"]|"
                               "[BM_YG.\"Fingerprint\"]|[BM_YG.\"MC\"]");
    // Both push_back calls store copies, so the text has to be complete before it joins the band,
    // and the band before it joins the template.
    title.objects.push_back(text);
    tpl.bands.push_back(title);
    report::ReportEngine engine(tpl);
    // The resolver gets plain pointers, so h and l must stay alive until layout() has run.
    engine.setVariableResolver(PrintVariableResolver(h.get(), l.get(), QStringLiteral("销售出库单"), 0));
    const report::LaidOutReport laid = engine.layout();
    ASSERT_EQ(laid.pages.size(), 1u);
    EXPECT_EQ(laid.pages[0].texts(report::BandKind::ReportTitle), QStringList({"||||张三"}));

    // A printed table of the employees leaves the secret columns out, shown or not.
    db::Dataset staff(&main());
    // None of these columns is hidden by the test, so leaving two of them out is the work of the
    // layout.
    staff.SetSQL(QStringLiteral("select BM,MC,MM,Fingerprint from BM_YG where BM='Y01'"));
    staff.Open();
    const report::LaidOutReport table = LayOutTable({QStringLiteral("员工"), QString(), QString(), 9, false, 0, 0}, staff);
    // Upper case makes the comparison independent of how an engine spells column names.
    EXPECT_EQ(table.pages[0].texts(report::BandKind::ColumnHeader).join(',').toUpper(), QStringLiteral("BM,MC"));
    EXPECT_EQ(table.pages[0].texts(report::BandKind::MasterData), QStringList({"Y01", "张三"}));
}

TEST_P(PrintVariablesDbTest, PrintDataSetShowsThePreview)
{
    auto ds = memory({{"BM", F::String}}, {{"A"}, {"B"}});
    // Puts the cursor on row 2, so finding it on row 1 at the end shows that printing moved it.
    ds->Last();
    lumora::testing::ScriptedResponder responder;
    bool shown = false;
    // Must be set before the call, because the preview is a dialog that waits for an answer;
    // Rejected closes it. The flag proves that it opened at all.
    responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [&](QDialog &) {
        shown = true;
        return int(QDialog::Rejected);
    });
    PrintDataSet(QStringLiteral("列表"), {}, {}, *ds, 9, false, 0, 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(ds->RecNo(), 1);
}

LUMORA_INSTANTIATE_ENGINES(PrintVariablesDbTest);

} // namespace
} // namespace lumora::core
