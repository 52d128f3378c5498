/*
 * Lays out small templates against datasets and checks what lands on each page: text, positions in
 * mm, borders, bars, pictures and row counts. A test loads a template, hands it to a ReportEngine,
 * registers datasets by name, adds callbacks or overrides, and then calls layout(), whose pages
 * are searched by object name or band kind. The engine is given raw dataset pointers, so the test
 * keeps the datasets alive while layout() runs. Positions count from the paper's edge, so the
 * default margins of 10 mm are part of the expected numbers.
 */
#include "platform/report/layout.h"
#include "fixtures.h"
#include "testing/database.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <numeric>

namespace lumora::report {
namespace {

using db::FieldType;
using testing::makeTemplate;
using testing::memoryDataset;
using testing::numberedLines;
using testing::textsOf;
using testing::textsOn;

// Comparing the whole vector checks the number of pages together with the rows on each.
std::vector<int> dataRows(const LaidOutReport &report)
{
    std::vector<int> out;
    for (const LaidOutPage &page : report.pages)
        out.push_back(page.dataRows);
    return out;
}

// Same page order as dataRows(), so the two vectors side by side show how each page was filled.
std::vector<int> fillerRows(const LaidOutReport &report)
{
    std::vector<int> out;
    for (const LaidOutPage &page : report.pages)
        out.push_back(page.fillerRows);
    return out;
}

// A4 with 10 mm margins: rows start at 40 mm and must end by 277 mm, room for 23 rows of 10 mm.
const QString kGridBands = QStringLiteral(R"(
<Band kind="PageHeader" height="20"><Text name="head" width="100" height="10">销售单[SQL_ZB."DJBH"]</Text></Band>
<Band kind="ColumnHeader" height="10"><Text name="colhead" width="100" height="10">药品名称</Text></Band>
<Band kind="MasterData" dataset="SQL_MX" height="10">
  <Text name="line" width="10" height="10" border="all">[LINE#]</Text>
  <Text name="name" x="10" width="60" height="10" border="all">[SQL_MX."YPMC"]</Text>
  <Text name="je" x="70" width="30" height="10" border="all" format="0.00">[SQL_MX."JE"]</Text>
</Band>
<Band kind="Summary" height="10">
  <Text name="total" width="60" height="10" format="#,##0.00">合计：[SUM(SQL_MX."JE")]</Text>
  <Text name="count" x="60" width="30" height="10">[COUNT(SQL_MX."YPMC")]</Text>
</Band>
<Band kind="PageFooter" height="10">
  <Text name="pageSum" width="40" height="10">[SUM(SQL_MX."JE")]</Text>
  <Text name="pageNo" x="40" width="40" height="10">第[PAGE#]页/共[TOTALPAGES#]页</Text>
  <Text name="xj" x="80" width="40" height="10" format="0.00">本页小计：[CurrentXJ]</Text>
</Band>)");

// Lays out kGridBands with numbered lines as SQL_MX and a one-row header as SQL_ZB. GoogleTest
// builds a new object for each test, so a callback or resolver does not reach the next test, but
// it stays set for further run() calls within the same one.
class GridReport : public ::testing::Test
{
protected:
    // Each call replaces m_lines and builds a new engine; the report is returned by value and
    // outlives the engine. With rowsPerPage left out, the template's allRows decides.
    LaidOutReport run(int lines, const QString &pageAttributes = {}, std::optional<int> rowsPerPage = std::nullopt)
    {
        // The tests' callbacks read the current row through m_lines while layout() runs, so the
        // member has to hold the new dataset before the engine starts.
        m_lines = numberedLines(lines);
        ReportEngine engine(makeTemplate(pageAttributes, kGridBands));
        engine.registerDataset(QStringLiteral("SQL_MX"), m_lines.get());
        engine.registerDataset(QStringLiteral("SQL_ZB"), m_header.get());
        // Passing 0 is not the same as passing nothing: 0 overrules the template's count and lets
        // pages fill by height.
        if (rowsPerPage)
            engine.setRowsPerPage(*rowsPerPage);
        if (m_callback)
            engine.setBeforeMasterRow(m_callback);
        if (m_resolver)
            engine.setVariableResolver(m_resolver);
        return engine.layout();
    }

    std::unique_ptr<db::Dataset> m_header =
        memoryDataset({{"DJBH", FieldType::String}}, {{QStringLiteral("XS0001")}});
    std::unique_ptr<db::Dataset> m_lines;
    RowCallback m_callback;
    VariableResolver m_resolver;
};

TEST_F(GridReport, RowsFillEachPageAsItsBandsAllow)
{
    // 50 rows need 500 mm and a page offers 277 - 40 = 237, so two pages take 23 rows each and the
    // third takes the last 4.
    const LaidOutReport report = run(50);
    EXPECT_EQ(dataRows(report), (std::vector<int>{23, 23, 4}));
    EXPECT_EQ(fillerRows(report), (std::vector<int>{0, 0, 0}));

    const LaidOutPage &second = report.pages[1];
    EXPECT_EQ(second.texts(BandKind::PageHeader), QStringList{QStringLiteral("销售单XS0001")});
    EXPECT_EQ(second.texts(BandKind::ColumnHeader), QStringList{QStringLiteral("药品名称")});
    EXPECT_EQ(second.find(QStringLiteral("line"))->text, QStringLiteral("24"));
    EXPECT_EQ(second.find(QStringLiteral("name"))->text, QStringLiteral("药品24"));
    EXPECT_EQ(second.find(QStringLiteral("je"))->text, QStringLiteral("24.00"));
    EXPECT_DOUBLE_EQ(second.find(QStringLiteral("name"))->rect.top(), 40);
    // x is the left margin of 10 plus the object's own 10; y is the top margin of 10 plus 20 for
    // the page header and 10 for the column header.
    EXPECT_EQ(second.find(QStringLiteral("name"))->rect, QRectF(20, 40, 60, 10));
    // 23 rows end at 40 + 230 = 270. The 7 mm left are too low for another row, and the footer
    // does not move up to close the gap: it stays at 297 - 10 - 10 = 277.
    EXPECT_DOUBLE_EQ(second.findAll(QStringLiteral("name")).back()->rect.bottom(), 270);
    EXPECT_DOUBLE_EQ(second.find(QStringLiteral("pageNo"))->rect.top(), 277);

    // Page 1 already shows the page count of 3, which is known only once the last band has been
    // placed.
    EXPECT_EQ(textsOf(report, QStringLiteral("pageNo")),
              (std::vector<QStringList>{{QStringLiteral("第1页/共3页")}, {QStringLiteral("第2页/共3页")},
                                        {QStringLiteral("第3页/共3页")}}));
    // A page footer's SUM is its own page's rows.
    EXPECT_EQ(textsOf(report, QStringLiteral("pageSum")),
              (std::vector<QStringList>{{QStringLiteral("276")}, {QStringLiteral("805")}, {QStringLiteral("194")}}));
    // The summary prints once, after the last row, so the first two pages have no such object. The
    // total is 50 * 51 / 2 = 1275, and the band starts at 40 + 4 * 10 = 80.
    EXPECT_EQ(textsOf(report, QStringLiteral("total")),
              (std::vector<QStringList>{{}, {}, {QStringLiteral("合计：1,275.00")}}));
    EXPECT_EQ(report.pages[2].find(QStringLiteral("count"))->text, QStringLiteral("50"));
    EXPECT_DOUBLE_EQ(report.pages[2].find(QStringLiteral("total"))->rect.top(), 80);
}

TEST_F(GridReport, SummaryThatDoesNotFitStartsAPageOfItsOwn)
{
    // 46 rows fill two pages. The second ends at 270 and the summary would reach 280, past the
    // footer's top at 277, so a third page without data rows takes it.
    const LaidOutReport report = run(46);
    EXPECT_EQ(dataRows(report), (std::vector<int>{23, 23, 0}));
    const LaidOutPage &last = report.pages[2];
    EXPECT_EQ(last.find(QStringLiteral("total"))->text, QStringLiteral("合计：1,081.00"));
    EXPECT_DOUBLE_EQ(last.find(QStringLiteral("total"))->rect.top(), 40); // below the repeated headers
    // The page sum covers the page's own rows, of which there are none here, while the report
    // total beside it is still 46 * 47 / 2 = 1081.
    EXPECT_EQ(last.find(QStringLiteral("pageSum"))->text, QStringLiteral("0"));
}

TEST_F(GridReport, FixedRowsPerPagePadTheLastPageWithBlankRows)
{
    // 12 splits into 5 + 5 + 2, and 3 blank rows bring the last page to five. The fixed count also
    // ends a page early, as 23 rows would fit.
    const LaidOutReport report = run(12, QStringLiteral("allRows=\"5\""));
    EXPECT_EQ(dataRows(report), (std::vector<int>{5, 5, 2}));
    EXPECT_EQ(fillerRows(report), (std::vector<int>{0, 0, 3}));

    const auto cells = report.pages[2].findAll(QStringLiteral("name"));
    ASSERT_EQ(cells.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(cells[i]->rect.top(), 40 + 10 * i) << i;
        EXPECT_EQ(cells[i]->filler, i >= 2) << i;
        EXPECT_EQ(cells[i]->borders, Borders::all()) << "a blank row keeps its grid";
    }
    // The expressions of a blank row give empty texts, not a line number 13 or an amount of 0.00.
    EXPECT_EQ(textsOf(report, QStringLiteral("line"))[2],
              (QStringList{QStringLiteral("11"), QStringLiteral("12"), {}, {}, {}}));
    EXPECT_EQ(textsOf(report, QStringLiteral("je"))[2],
              (QStringList{QStringLiteral("11.00"), QStringLiteral("12.00"), {}, {}, {}}));
    // The summary follows the blank rows; totals count only data.
    EXPECT_DOUBLE_EQ(report.pages[2].find(QStringLiteral("total"))->rect.top(), 90);
    EXPECT_EQ(report.pages[2].find(QStringLiteral("total"))->text, QStringLiteral("合计：78.00"));

    // 10 is a multiple of 5, so no page of blank rows is added at the end.
    const LaidOutReport full = run(10, QStringLiteral("allRows=\"5\""));
    EXPECT_EQ(dataRows(full), (std::vector<int>{5, 5}));
    EXPECT_EQ(fillerRows(full), (std::vector<int>{0, 0}));

    // Without any data there is still one page, padded to the full five rows.
    const LaidOutReport empty = run(0, QStringLiteral("allRows=\"5\""));
    EXPECT_EQ(dataRows(empty), (std::vector<int>{0}));
    EXPECT_EQ(fillerRows(empty), (std::vector<int>{5}));
}

TEST_F(GridReport, CallersRowsPerPageWins)
{
    // The engine's count replaces the template's in both directions: 7 turns padding on for a
    // template without it, and 0 below turns it off for one that asks for 5.
    const LaidOutReport seven = run(10, QStringLiteral("allRows=\"0\""), 7);
    EXPECT_EQ(dataRows(seven), (std::vector<int>{7, 3}));
    EXPECT_EQ(fillerRows(seven), (std::vector<int>{0, 4}));

    const LaidOutReport natural = run(30, QStringLiteral("allRows=\"5\""), 0);
    EXPECT_EQ(dataRows(natural), (std::vector<int>{23, 7}));
    EXPECT_EQ(fillerRows(natural), (std::vector<int>{0, 0}));
}

TEST_F(GridReport, PageSubtotalFromTheRowCallbackShowsInEachFooter)
{
    std::vector<std::pair<int, bool>> calls;
    double subtotal = 0;
    m_callback = [&](int lineNo, bool first) {
        calls.emplace_back(lineNo, first);
        if ((lineNo - 1) % 3 == 0)
            subtotal = 0;
        // The dataset stands on the row about to be laid out when the callback runs, so its fields
        // can be read without moving the cursor.
        subtotal += m_lines->FieldByName(QStringLiteral("JE")).AsFloat();
    };
    // Reads subtotal at the moment a footer is evaluated. It returns the text 6, and the object's
    // format makes it 6.00, since a variable's text that reads as a number is formatted like one.
    m_resolver = [&](const QString &name) -> std::optional<QString> {
        if (name == QLatin1String("CurrentXJ"))
            return QString::number(subtotal);
        return std::nullopt;
    };
    const LaidOutReport report = run(7, {}, 3);

    EXPECT_EQ(textsOf(report, QStringLiteral("xj")),
              (std::vector<QStringList>{{QStringLiteral("本页小计：6.00")},
                                        {QStringLiteral("本页小计：15.00")},
                                        {QStringLiteral("本页小计：7.00")}}));
    std::vector<std::pair<int, bool>> expected;
    for (int line = 1; line <= 7; ++line)
        expected.emplace_back(line, line == 1);
    EXPECT_EQ(calls, expected);
}

// The footer of a page is evaluated before the callback of the next page's first row runs,
// also when the page breaks because it is full.
TEST_F(GridReport, FooterSeesTheCallbackUpToItsOwnLastRow)
{
    double running = 0;
    m_callback = [&](int, bool first) {
        if (first)
            running = 0;
        running += m_lines->FieldByName(QStringLiteral("JE")).AsFloat();
    };
    m_resolver = [&](const QString &name) -> std::optional<QString> {
        return name == QLatin1String("CurrentXJ") ? std::optional(QString::number(running)) : std::nullopt;
    };
    const LaidOutReport report = run(50);
    EXPECT_EQ(textsOf(report, QStringLiteral("xj")),
              (std::vector<QStringList>{{QStringLiteral("本页小计：276.00")},
                                        {QStringLiteral("本页小计：1081.00")},
                                        {QStringLiteral("本页小计：1275.00")}}));
}

TEST_F(GridReport, MasterCursorIsPutBack)
{
    m_lines = numberedLines(5);
    // A middle row, so a cursor left at either end of the data would be noticed.
    m_lines->SetRecNo(3);
    ReportEngine engine(makeTemplate({}, kGridBands));
    // Registered in lower case while the template says SQL_MX: dataset names match without regard
    // to case.
    engine.registerDataset(QStringLiteral("sql_mx"), m_lines.get());
    engine.registerDataset(QStringLiteral("SQL_ZB"), m_header.get());
    engine.layout();
    EXPECT_EQ(m_lines->RecNo(), 3);
}

TEST(ReportLayout, GroupHeadersAndFootersNestAndTotalTheirGroup)
{
    // Equal values form a group only where they are adjacent, so the rows come ordered by DL and
    // then by LB.
    auto lines = memoryDataset(
        {{"DL", FieldType::String}, {"LB", FieldType::String}, {"JE", FieldType::Float, 2}},
        {{QStringLiteral("X"), QStringLiteral("A"), 1.0},
         {QStringLiteral("X"), QStringLiteral("A"), 2.0},
         {QStringLiteral("X"), QStringLiteral("B"), 3.0},
         // Same LB as the row before, but a new DL: the inner group must close too.
         {QStringLiteral("Y"), QStringLiteral("B"), 4.0},
         {QStringLiteral("Y"), QStringLiteral("B"), 5.0},
         {QStringLiteral("Y"), QStringLiteral("C"), 6.0}});
    // DL is declared first and is therefore the outer group. A SUM in a group header covers the
    // whole group, rows still to come included: DL:X opens with 1 + 2 + 3 = 6.
    ReportEngine engine(makeTemplate({}, QStringLiteral(R"(
<Band kind="MasterData" dataset="SQL_MX" height="5"><Text width="50" height="5">[SQL_MX."JE"]</Text></Band>
<Group by='[SQL_MX."DL"]'>
  <Band kind="GroupHeader" height="5"><Text width="50" height="5">DL:[SQL_MX."DL"] 共[SUM(SQL_MX."JE")]</Text></Band>
  <Band kind="GroupFooter" height="5"><Text width="50" height="5">DL计[SUM(SQL_MX."JE")]</Text></Band>
</Group>
<Group by='[SQL_MX."LB"]'>
  <Band kind="GroupHeader" height="5"><Text width="50" height="5">LB:[SQL_MX."LB"]</Text></Band>
  <Band kind="GroupFooter" height="5"><Text width="50" height="5" format="0.0">LB计[SUM(SQL_MX."JE")]/[COUNT(SQL_MX."JE")]</Text></Band>
</Group>
<Band kind="Summary" height="5"><Text width="50" height="5">总计[SUM(SQL_MX."JE")]</Text></Band>)")));
    engine.registerDataset(QStringLiteral("SQL_MX"), lines.get());
    const LaidOutReport report = engine.layout();
    ASSERT_EQ(report.pages.size(), 1u);
    // Footers close from the inside out and headers open from the outside in, so after 3.00 come
    // the LB footer, the DL footer, DL:Y and a new LB:B. The LB footer's format applies to each of
    // its expressions, which turns the count 2 into 2.0. A plain JE shows its column's two
    // decimals, but an unformatted SUM prints just 6.
    const QStringList expected = {
        "DL:X 共6", "LB:A", "1.00", "2.00", "LB计3.0/2.0", "LB:B", "3.00", "LB计3.0/1.0", "DL计6",
        "DL:Y 共15", "LB:B", "4.00", "5.00", "LB计9.0/2.0", "LB:C", "6.00", "LB计6.0/1.0", "DL计15", "总计21",
    };
    EXPECT_EQ(report.pages[0].texts(), expected);
    EXPECT_EQ(report.pages[0].dataRows, 6);
}

TEST(ReportLayout, VariablesAskTheResolversInTurnAndUnknownNamesStay)
{
    auto header = memoryDataset({{"DJBH", FieldType::String}, {"RQ", FieldType::DateTime}},
                                {{QStringLiteral("XS0001"), QDateTime(QDate(2024, 3, 5), QTime(9, 30))}});
    QStringList asked;
    // Records the names it is asked for, so the last check can see which expressions reached the
    // resolvers.
    const VariableResolver form = [&](const QString &name) -> std::optional<QString> {
        asked << name;
        if (name == QLatin1String("DWMC"))
            return QStringLiteral("甲医院");
        return std::nullopt;
    };
    // Its answer for DWMC must not show up, because the resolver before it in the chain already
    // has one.
    const VariableResolver shared = [](const QString &name) -> std::optional<QString> {
        if (name == QLatin1String("DWMC"))
            return QStringLiteral("不该用到");
        if (name == QLatin1String("CZY"))
            return QStringLiteral("张三");
        // An empty text is an answer too: ([KONG]) prints as (). Only nullopt means the name is
        // unknown.
        if (name == QLatin1String("KONG"))
            return QString();
        return std::nullopt;
    };
    ReportEngine engine(makeTemplate({}, QStringLiteral(R"(
<Band kind="ReportTitle" height="10">
  <Text name="a" width="100" height="5">[sql_zb."djbh"]/[SQL_ZB.DJBH] [DWMC] [CZY] [XYZ] [OTHER."F"] ([KONG]) [ ]</Text>
  <Text name="d" width="100" height="5" format="yyyy年MM月dd日">[SQL_ZB."RQ"]</Text>
  <Text name="d2" width="100" height="5">[SQL_ZB."RQ"]</Text>
</Band>)")));
    engine.registerDataset(QStringLiteral("SQL_ZB"), header.get());
    engine.setVariableResolver(chainResolvers({form, shared}));
    const LaidOutReport report = engine.layout();
    const LaidOutPage &page = report.pages.at(0);
    // Both spellings of the field, quoted in lower case and unquoted, find the same column. Names
    // without an answer keep their brackets, and so does the blank pair.
    EXPECT_EQ(page.find(QStringLiteral("a"))->text, QStringLiteral("XS0001/XS0001 甲医院 张三 [XYZ] [OTHER.\"F\"] () [ ]"));
    EXPECT_EQ(page.find(QStringLiteral("d"))->text, QStringLiteral("2024年03月05日"));
    // Without a format a date-time prints with its time, down to the seconds.
    EXPECT_EQ(page.find(QStringLiteral("d2"))->text, QStringLiteral("2024-03-05 09:30:00"));
    EXPECT_TRUE(asked.contains(QStringLiteral("OTHER.\"F\""))) << "a dataset nobody registered is a variable";
}

TEST(ReportLayout, MissingDatasetsAndFieldsAreErrors)
{
    // A plain field of an unregistered dataset counts as a variable and would just stay in the
    // text. A SUM has no such second reading, so the one over SQL_X is an error.
    const struct
    {
        const char *bands;
        bool registerMaster;
        bool closeMaster;
        const char *expected;
    } cases[] = {
        {R"(<Band kind="MasterData" dataset="SQL_MX" height="5"/>)", false, false, "数据集[SQL_MX]未注册"},
        {R"(<Band kind="MasterData" dataset="SQL_MX" height="5"/>)", true, true, "数据集[SQL_MX]未打开"},
        {R"(<Band kind="MasterData" dataset="SQL_MX" height="5"><Text width="5" height="5">[SQL_MX."NOPE"]</Text></Band>)",
         true, false, "没有字段[NOPE]"},
        {R"(<Band kind="MasterData" dataset="SQL_MX" height="5"/>
            <Band kind="Summary" height="5"><Text width="5" height="5">[SUM(SQL_MX."NOPE")]</Text></Band>)",
         true, false, "没有字段[NOPE]"},
        {R"(<Band kind="Summary" height="5"><Text width="5" height="5">[SQL_MX."JE"]</Text></Band>)", true, true,
         "数据集[SQL_MX]未打开"},
        {R"(<Band kind="Summary" height="5"><Text width="5" height="5">[SUM(SQL_X."JE")]</Text></Band>)", true, false,
         "数据集[SQL_X]未注册"},
        {R"(<Band kind="Summary" height="5"><Image width="5" height="5" file="无此图片.png"/></Band>)", true, false,
         "无此图片.png"},
    };
    for (const auto &c : cases) {
        // Built outside the try block: these templates load, and the error has to come from
        // layout().
        ReportEngine engine(makeTemplate({}, QString::fromUtf8(c.bands)));
        auto ds = numberedLines(2);
        // numberedLines() returns an open dataset, so the case of a closed one needs this call.
        if (c.closeMaster)
            ds->Close();
        if (c.registerMaster)
            engine.registerDataset(QStringLiteral("SQL_MX"), ds.get());
        // The failure is recorded only if layout() returns. The message must name both what is
        // missing and the template it was missed in.
        try {
            engine.layout();
            ADD_FAILURE() << "laid out: " << c.bands;
        } catch (const ReportError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected))) << e.what();
            EXPECT_TRUE(e.message().contains(QStringLiteral("test.frf"))) << e.what();
        }
    }
}

TEST(ReportLayout, StretchTextGrowsItsBandAndTheStretchObjectsInIt)
{
    // Needs several lines at a width of 30 mm. The short text of the second row shows that growth
    // is decided row by row and does not carry over.
    const QString longName = QStringLiteral("复方甘草口服溶液（含有很长的说明文字，需要折成好几行才放得下）");
    auto lines = memoryDataset({{"YPMC", FieldType::String}}, {{longName}, {QStringLiteral("短")}});
    ReportEngine engine(makeTemplate({}, QStringLiteral(R"(
<Band kind="MasterData" dataset="SQL_MX" height="6">
  <Text name="name" width="30" height="6" wrap="true" stretch="true" border="all">[SQL_MX."YPMC"]</Text>
  <Frame name="cell" x="30" width="20" height="6" stretch="true"/>
  <Text name="fixed" x="50" width="20" height="6">[SQL_MX."YPMC"]</Text>
  <Line name="rule" x1="70" y1="0" x2="70" y2="6" stretch="true"/>
  <Line name="under" x1="0" y1="6" x2="70" y2="6" stretch="true"/>
</Band>)")));
    engine.registerDataset(QStringLiteral("SQL_MX"), lines.get());
    // Copied out of the temporary report, so the page stays alive for the item pointers taken from
    // it below.
    const LaidOutPage page = engine.layout().pages.at(0);

    const auto names = page.findAll(QStringLiteral("name"));
    ASSERT_EQ(names.size(), 2u);
    // This text is what makes the band grow, so its height is the band's new height and the
    // measure for the other stretch objects.
    const double grown = names[0]->rect.height();
    EXPECT_GT(grown, 12) << "several lines at 9 pt";
    EXPECT_EQ(names[0]->text, longName);
    EXPECT_DOUBLE_EQ(page.findAll(QStringLiteral("cell"))[0]->rect.height(), grown);
    EXPECT_DOUBLE_EQ(page.findAll(QStringLiteral("fixed"))[0]->rect.height(), 6);
    // Runs from the band's top to its bottom, so its lower end follows the band. The band starts
    // at the top margin of 10; without growth the line would end at 16.
    EXPECT_DOUBLE_EQ(page.findAll(QStringLiteral("rule"))[0]->lineMm.y2(), 10 + grown);
    // Both ends lie on the band's lower edge, so the line moves down as a whole; left at 16 it
    // would cut through the wrapped text.
    EXPECT_DOUBLE_EQ(page.findAll(QStringLiteral("under"))[0]->lineMm.y1(), 10 + grown);
    EXPECT_DOUBLE_EQ(names[1]->rect.top(), 10 + grown);
    EXPECT_DOUBLE_EQ(names[1]->rect.height(), 6);
}

TEST(ReportLayout, BarcodesAndQrCodes)
{
    auto header = memoryDataset({{"DJBH", FieldType::String}}, {{QStringLiteral("XS20240305001")}});
    ReportEngine engine(makeTemplate({}, QStringLiteral(R"(
<Band kind="ReportTitle" height="80">
  <Barcode name="ean" x="0" y="0" width="38" height="20" type="EAN13" data="690123456789"/>
  <Barcode name="code" x="50" y="0" width="60" height="15" type="Code128" data='[SQL_ZB."DJBH"]'/>
  <Barcode name="qr" x="0" y="30" width="40" height="30" type="QR" data="药品追溯码 81234567890123456789"/>
  <Barcode name="bad" x="50" y="30" width="40" height="20" type="EAN13" data="12AB"/>
  <Barcode name="none" x="50" y="55" width="40" height="20" type="Code128" data=""/>
</Band>)")));
    engine.registerDataset(QStringLiteral("SQL_ZB"), header.get());
    const LaidOutPage page = engine.layout().pages.at(0);

    const PlacedItem *ean = page.find(QStringLiteral("ean"));
    ASSERT_NE(ean, nullptr);
    EXPECT_TRUE(ean->error.isEmpty()) << ean->error.toStdString();
    // The digits weighted 1 and 3 in turn give 26 + 3 * 34 = 128, and 2 more reach the next
    // multiple of ten.
    EXPECT_EQ(ean->text, QStringLiteral("6901234567892")) << "the check digit is added";
    // Guards 2 + 2 + 2 bars, two bars per digit: 30 bars over 95 modules.
    ASSERT_EQ(ean->modules.size(), 30u);
    // Start values far outside the page, so the first bar replaces all three.
    double left = 1e9, right = -1e9, narrowest = 1e9;
    for (const QRectF &bar : ean->modules) {
        EXPECT_TRUE(ean->rect.contains(bar)) << bar.x() << "," << bar.y();
        EXPECT_LE(bar.bottom(), ean->textRect.top() + 1e-9) << "bars stay above the text";
        left = std::min(left, bar.left());
        right = std::max(right, bar.right());
        narrowest = std::min(narrowest, bar.width());
    }
    // The 95 modules take up the object's full width, from the margin at 10 to 48, each 38 / 95 =
    // 0.4 mm wide. No quiet zone is kept inside the rectangle, so a template has to leave room
    // around it.
    EXPECT_NEAR(left, 10, 1e-6);
    EXPECT_NEAR(right, 48, 1e-6);
    EXPECT_NEAR(narrowest, 38.0 / 95, 1e-6);

    const PlacedItem *code = page.find(QStringLiteral("code"));
    EXPECT_EQ(code->text, QStringLiteral("XS20240305001"));
    EXPECT_GT(code->modules.size(), 20u);

    const PlacedItem *qr = page.find(QStringLiteral("qr"));
    EXPECT_TRUE(qr->text.isEmpty()) << "a QR code shows no text unless told";
    // united() ignores a null rectangle, so the first module sets the bounds.
    QRectF bounds;
    for (const QRectF &m : qr->modules)
        bounds = bounds.united(m);
    // The code is square and takes the shorter side of its 40 by 30 object, which leaves 5 mm free
    // on the left and on the right.
    EXPECT_NEAR(bounds.width(), 30, 1e-6);
    EXPECT_NEAR(bounds.height(), 30, 1e-6);
    EXPECT_NEAR(bounds.center().x(), qr->rect.center().x(), 1e-6);

    // Data that the type cannot encode does not stop the report: the item carries an error and has
    // no bars.
    const PlacedItem *bad = page.find(QStringLiteral("bad"));
    EXPECT_FALSE(bad->error.isEmpty());
    EXPECT_TRUE(bad->modules.empty());
    EXPECT_EQ(bad->text, QStringLiteral("12AB")) << "the data prints as text instead";

    // Empty data is not an error; the object just prints nothing.
    const PlacedItem *none = page.find(QStringLiteral("none"));
    EXPECT_TRUE(none->modules.empty() && none->error.isEmpty() && none->text.isEmpty());
}

// With a fallback, data an EAN-13 object cannot encode prints as bars of the fallback; an EAN
// keeps its own symbology.
TEST(ReportLayout, BarcodeFallbackEncodesWhatTheObjectsSymbologyCannot)
{
    // The first value is a complete EAN-13 with a matching check digit: 14 + 3 * 14 = 56, and 4
    // more make 60. The second contains a letter, which EAN-13 has no code for.
    auto rows = memoryDataset({{"TM", FieldType::String}},
                              {{QStringLiteral("2056780000004")}, {QStringLiteral("A001")}});
    ReportEngine engine(makeTemplate({}, QStringLiteral(R"(
<Band kind="MasterData" dataset="SQL_MX" height="20">
  <Barcode name="tm" x="0" y="0" width="40" height="18" type="EAN13" data='[SQL_MX."TM"]'/>
</Band>)")));
    engine.registerDataset(QStringLiteral("SQL_MX"), rows.get());
    engine.setBarcodeFallback(QStringLiteral("CODE128"));
    const auto items = engine.layout().pages.at(0).findAll(QStringLiteral("tm"));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->modules.size(), 30u) << "an EAN-13 stays one";
    EXPECT_TRUE(items[1]->error.isEmpty()) << items[1]->error.toStdString();
    EXPECT_FALSE(items[1]->modules.empty());
    EXPECT_EQ(items[1]->text, QStringLiteral("A001"));
}

TEST(ReportLayout, ImagesFromFilesAndBlobFields)
{
    // The template's relative image path is resolved in this folder. It is deleted together with
    // dir, so dir has to stay in scope until the layout is done.
    QTemporaryDir dir;
    // 8 by 4 here and 3 by 5 for the photo, so the size alone tells which picture arrived where.
    QImage logo(8, 4, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(dir.filePath(QStringLiteral("logo.png"))));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(3, 5, QImage::Format_RGB32).save(&buffer, "PNG");

    // The second row holds a null instead of picture bytes.
    auto photos = memoryDataset({{"ZP", FieldType::Blob}}, {{png}, {QVariant()}});
    // Written out in full because makeTemplate() passes no base folder, and the logo could not be
    // found without one.
    const QByteArray xml(R"(<LumoraReport version="1">
<Band kind="MasterData" dataset="SQL_MX" height="10">
  <Image name="logo" width="20" height="10" file="logo.png"/>
  <Image name="photo" x="20" width="20" height="10" field='SQL_MX."ZP"'/>
</Band></LumoraReport>)");
    ReportEngine engine(ReportTemplate::fromBytes(xml, QStringLiteral("照片.frf"), dir.path()));
    engine.registerDataset(QStringLiteral("SQL_MX"), photos.get());
    const LaidOutPage page = engine.layout().pages.at(0);
    const auto logos = page.findAll(QStringLiteral("logo"));
    const auto shots = page.findAll(QStringLiteral("photo"));
    ASSERT_EQ(logos.size(), 2u);
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(logos[0]->image.size(), QSize(8, 4));
    EXPECT_EQ(shots[0]->image.size(), QSize(3, 5));
    EXPECT_TRUE(shots[1]->image.isNull()) << "no picture on that row";
}

TEST(ReportLayout, ProgramPicturesGoToTheirNamedImages)
{
    QTemporaryDir dir;
    QImage logo(8, 4, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(dir.filePath(QStringLiteral("logo.png"))));
    const QByteArray xml(R"(<LumoraReport version="1">
<Band kind="Summary" height="10">
  <Image name="Picture1" width="20" height="10"/>
  <Image name="logo" x="20" width="20" height="10" file="logo.png"/>
</Band></LumoraReport>)");
    // One template serves both engines, so the pages differ only by the pictures handed over.
    const ReportTemplate tpl = ReportTemplate::fromBytes(xml, QStringLiteral("图片.frf"), dir.path());

    ReportEngine none(tpl);
    const LaidOutPage blank = none.layout().pages.at(0);
    EXPECT_TRUE(blank.find(QStringLiteral("Picture1"))->image.isNull()) << "nothing handed over, nothing printed";
    EXPECT_EQ(blank.find(QStringLiteral("logo"))->image.size(), QSize(8, 4));

    ReportEngine given(tpl);
    // Finds Picture1 although the case differs. Its size differs from the logo's, so a mix-up of
    // the two would show.
    given.setPicture(QStringLiteral("picture1"), QImage(6, 7, QImage::Format_RGB32));
    given.setPicture(QStringLiteral("logo"), QImage(2, 3, QImage::Format_RGB32));
    const LaidOutPage page = given.layout().pages.at(0);
    EXPECT_EQ(page.find(QStringLiteral("Picture1"))->image.size(), QSize(6, 7));
    EXPECT_EQ(page.find(QStringLiteral("logo"))->image.size(), QSize(2, 3)) << "the program's picture wins";

    // The first image has no name, file or field, so no picture could ever reach it; the second
    // has two sources at once. Both are refused while loading, before an engine exists.
    for (const char *bad : {R"(<Image width="5" height="5"/>)", R"(<Image name="a" width="5" height="5" file="a.png" field='A."B"'/>)"})
        EXPECT_THROW(ReportTemplate::fromBytes(QByteArray(R"(<LumoraReport version="1"><Band kind="Summary" height="5">)")
                                                   + bad + "</Band></LumoraReport>",
                                               QStringLiteral("坏.frf")),
                     TemplateError)
            << bad;
}

TEST(ReportLayout, CopiesComeFromTheTemplateUnlessTheCallerSays)
{
    // The template asks for 2 copies and has no bands. setCopies() acts on the next layout() of
    // the same engine, which can be run repeatedly.
    ReportEngine engine(makeTemplate(QStringLiteral("copies=\"2\""), {}));
    EXPECT_EQ(engine.layout().copies, 2);
    engine.setCopies(3);
    EXPECT_EQ(engine.layout().copies, 3);
    EXPECT_EQ(engine.layout().pages.size(), 1u) << "a template without bands still prints one page";
}

TEST_F(GridReport, OversizedRowsPerPageAndCopiesAreRefused)
{
    // Where the counts come from: the template, or the caller's print format.
    const struct
    {
        const char *name;
        QString page;
        // An empty value here or in copies means that the setter is not called, and the template's
        // own count is the one tested.
        std::optional<int> rows;
        std::optional<int> copies;
        const char *expected; // empty: laid out
    } cases[] = {
        {"the largest counts", QStringLiteral("allRows=\"1000\" copies=\"99\""), {}, {}, ""},
        {"the caller's largest counts", {}, 1000, 99, ""},
        {"a template's rows", QStringLiteral("allRows=\"2000000000\""), {}, {}, "allRows=\"2000000000\" 超过上限1000"},
        {"a template's copies", QStringLiteral("copies=\"1000000000\""), {}, {}, "copies=\"1000000000\" 超过上限99"},
        {"one row too many", QStringLiteral("allRows=\"1001\""), {}, {}, "超过上限1000"},
        {"the caller's rows", {}, 2000000000, {}, "每页行数2000000000超过上限1000"},
        {"the caller's copies", {}, {}, 1000000000, "打印份数1000000000超过上限99"},
        {"one copy too many", {}, {}, 100, "打印份数100超过上限99"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_lines = numberedLines(3);
        // A count out of bounds in the template is refused on loading, one from the caller only
        // later, so both steps are inside the try block.
        try {
            ReportEngine engine(makeTemplate(c.page, kGridBands));
            engine.registerDataset(QStringLiteral("SQL_MX"), m_lines.get());
            engine.registerDataset(QStringLiteral("SQL_ZB"), m_header.get());
            if (c.rows)
                engine.setRowsPerPage(*c.rows);
            if (c.copies)
                engine.setCopies(*c.copies);
            const LaidOutReport report = engine.layout();
            // Reached only if nothing was thrown, so it fails for a case that expects a message.
            EXPECT_STREQ(c.expected, "") << "laid out";
            ASSERT_FALSE(report.pages.empty());
            // 3 data rows plus 997 blank ones on a single page: a fixed count overrules the 23
            // rows that would fit by height.
            EXPECT_EQ(report.pages[0].fillerRows, 997);
            EXPECT_EQ(report.copies, 99);
        } catch (const std::runtime_error &e) {
            // Any message contains an empty text, so the next check cannot fail for the allowed
            // counts; this one does if they are refused.
            EXPECT_STRNE(c.expected, "") << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.expected))) << e.what();
        }
    }
}

TEST(ReportLayout, SampleDocumentTemplate)
{
    const ReportTemplate tpl = ReportTemplate::fromFile(QStringLiteral(LUMORA_RESOURCES_DIR "/PrintFormatDJ/sample.frf"));
    auto header = memoryDataset({{"DJBH", FieldType::String}, {"RQ", FieldType::DateTime}, {"DWMC", FieldType::String},
                                 {"YWY", FieldType::String}, {"CZY", FieldType::String}},
                                {{QStringLiteral("XS0001"), QDateTime(QDate(2024, 3, 5), QTime(10, 0)),
                                  QStringLiteral("甲医院"), QStringLiteral("李四"), QStringLiteral("张三")}});
    // Ten lines with the same amount of 25, so sums depend only on how many rows a page holds.
    std::vector<std::vector<QVariant>> rows;
    for (int i = 1; i <= 10; ++i)
        rows.push_back({QStringLiteral("YP%1").arg(i), QStringLiteral("阿莫西林胶囊"), QStringLiteral("0.25g×24粒"),
                        QStringLiteral("盒"), QStringLiteral("某制药厂"), QStringLiteral("B2401"),
                        QDateTime(QDate(2026, 1, 31), QTime(0, 0)), 2.0, 12.5, 25.0});
    auto lines = memoryDataset({{"YPBM", FieldType::String}, {"YPMC", FieldType::String}, {"GG", FieldType::String},
                                {"DW", FieldType::String}, {"SCCJ", FieldType::String}, {"PH", FieldType::String},
                                {"YXQ", FieldType::DateTime}, {"SL", FieldType::Float, 4}, {"DJ", FieldType::Float, 4},
                                {"JE", FieldType::Float, 2}},
                               rows);
    double subtotal = 0;
    ReportEngine engine(tpl);
    engine.registerDataset(QStringLiteral("SQL_ZB"), header.get());
    engine.registerDataset(QStringLiteral("SQL_MX"), lines.get());
    // The callback below starts a new subtotal each 7 lines, so the two numbers have to agree.
    engine.setRowsPerPage(7);
    engine.setBeforeMasterRow([&](int lineNo, bool) {
        if ((lineNo - 1) % 7 == 0)
            subtotal = 0;
        subtotal += lines->FieldByName(QStringLiteral("JE")).AsFloat();
    });
    engine.setVariableResolver([&](const QString &name) -> std::optional<QString> {
        if (name == QLatin1String("GSMC"))
            return QStringLiteral("某某医药");
        if (name == QLatin1String("DXJE"))
            return QStringLiteral("贰佰伍拾元整");
        if (name == QLatin1String("CurrentXJ"))
            return QString::number(subtotal);
        return std::nullopt;
    });
    const LaidOutReport report = engine.layout();
    EXPECT_EQ(report.page.paperSize(), QSizeF(241, 140));
    EXPECT_EQ(dataRows(report), (std::vector<int>{7, 3}));
    EXPECT_EQ(fillerRows(report), (std::vector<int>{0, 4}));
    const LaidOutPage &first = report.pages[0];
    EXPECT_EQ(first.find(QStringLiteral("Title"))->text, QStringLiteral("某某医药销售出库单"));
    EXPECT_EQ(first.find(QStringLiteral("RQ"))->text, QStringLiteral("日期：2024-03-05"));
    EXPECT_EQ(first.find(QStringLiteral("YXQ"))->text, QStringLiteral("2026-01-31"));
    // The column has four decimals, yet 2.0 prints as a bare 2.
    EXPECT_EQ(first.find(QStringLiteral("SL"))->text, QStringLiteral("2"));
    EXPECT_EQ(first.find(QStringLiteral("DJBH_CODE"))->text, QStringLiteral("XS0001"));
    // 7 * 25 = 175 and 3 * 25 = 75. The 4 blank rows of page 2 add nothing, and the grand total
    // below is 250.
    EXPECT_EQ(textsOf(report, QStringLiteral("XJ")),
              (std::vector<QStringList>{{QStringLiteral("本页小计：175.00")}, {QStringLiteral("本页小计：75.00")}}));
    EXPECT_EQ(report.pages[1].find(QStringLiteral("HJ"))->text, QStringLiteral("合计：250.00"));
    EXPECT_EQ(report.pages[1].find(QStringLiteral("PAGE"))->text, QStringLiteral("第2页 共2页"));
}

// Datasets opened from the database: numeric and date columns as each engine returns them.
class ReportDatabaseTest : public lumora::testing::EngineTest
{
};

TEST_P(ReportDatabaseTest, FieldsOfQueriedDatasetsFormatAndTotal)
{
    // The column type for a date with time is called datetime in the SQLite table and timestamp in
    // the others.
    const bool lite = engine() == db::Engine::SQLite;
    conn().execute(QStringLiteral("create table T_MX (YPMC varchar(40) null, JE numeric(12,2) null, YXQ %1 null)")
                       .arg(lite ? "datetime" : "timestamp"));
    const struct
    {
        const char *name;
        double je;
        QDateTime yxq;
    } rows[] = {{"阿莫西林", 1234.5, QDateTime(QDate(2026, 1, 31), QTime(0, 0))},
                {"布洛芬", 0.125, QDateTime(QDate(2025, 12, 1), QTime(0, 0))},
                {"维生素C", 10, QDateTime()}};
    // The third row has an invalid QDateTime, which is bound as a null value, so its date column
    // stays empty.
    for (const auto &r : rows)
        conn().execute(QStringLiteral("insert into T_MX(YPMC, JE, YXQ) values(?,?,?)"),
                       {QString::fromUtf8(r.name), r.je, r.yxq.isValid() ? QVariant(r.yxq) : QVariant()});

    db::Dataset lines(&conn());
    // Sorting by JE fixes the row order the checks below rely on: 1234.5, 10, 0.125.
    lines.SetSQL(QStringLiteral("select YPMC, JE, YXQ from T_MX where JE > ? order by JE desc"));
    lines.SetParams({0});
    lines.Open();
    ReportEngine report(makeTemplate({}, QStringLiteral(R"(
<Band kind="MasterData" dataset="SQL_MX" height="5">
  <Text name="name" width="30" height="5">[SQL_MX."YPMC"]</Text>
  <Text name="je" x="30" width="30" height="5" format="#,##0.00">[SQL_MX."JE"]</Text>
  <Text name="yxq" x="60" width="30" height="5" format="yyyy-MM-dd">[SQL_MX."yxq"]</Text>
</Band>
<Band kind="Summary" height="5"><Text name="total" width="30" height="5" format="#,##0.00">[SUM(SQL_MX."JE")]</Text></Band>)")));
    report.registerDataset(QStringLiteral("SQL_MX"), &lines);
    const LaidOutPage page = report.layout().pages.at(0);
    EXPECT_EQ(textsOn(page, QStringLiteral("name")),
              (QStringList{QStringLiteral("阿莫西林"), QStringLiteral("维生素C"), QStringLiteral("布洛芬")}));
    // An engine may keep 0.125 as it is or round it to the column's two decimals; the format
    // prints 0.13 either way.
    EXPECT_EQ(textsOn(page, QStringLiteral("je")),
              (QStringList{QStringLiteral("1,234.50"), QStringLiteral("10.00"), QStringLiteral("0.13")}));
    // The null date gives an empty text, not an error or a default date.
    EXPECT_EQ(textsOn(page, QStringLiteral("yxq")),
              (QStringList{QStringLiteral("2026-01-31"), QString(), QStringLiteral("2025-12-01")}));
    // The sum is 1244.625 with the amount kept as 0.125 and 1244.63 with it rounded, and both
    // print the same.
    EXPECT_EQ(page.find(QStringLiteral("total"))->text, QStringLiteral("1,244.63"));
}

// A TEST_P body runs only for the parameters an instantiation supplies, so without this line the
// database test would be compiled but not run.
LUMORA_INSTANTIATE_ENGINES(ReportDatabaseTest);

} // namespace
} // namespace lumora::report
