/*
 * Checks which columns of a report result can be charted, which points a column yields, and how
 * the chart window puts the two together. Most tests share a five-row in-memory result whose rows
 * are chosen to tell the row filters and chart kinds apart. The right to see costs is a global
 * session setting, so the fixture resets the session before and after each test. The last test
 * repeats the column and point checks on a real query, once per database engine.
 */
#include "reports/chart_window.h"

#include "core/session/session.h"
#include "testing/core_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QGroupBox>
#include <QLineSeries>
#include <QPieSeries>
#include <QPushButton>
#include <QRadioButton>

namespace lumora::reports {
namespace {

using db::Dataset;
using db::FieldType;

QStringList names(const QList<ChartField> &fields)
{
    QStringList out;
    for (const ChartField &f : fields)
        out.append(f.name.toUpper()); // PostgreSQL names a query's columns in lower case
    return out;
}

QStringList labels(const QList<ChartPoint> &points)
{
    QStringList out;
    for (const ChartPoint &p : points)
        out.append(p.label);
    return out;
}

// The texts come in the order of the box's child buttons, so comparing them checks the order as
// well as the wording.
QStringList buttonTexts(const QGroupBox &box)
{
    QStringList out;
    for (const QRadioButton *b : box.findChildren<QRadioButton *>())
        out.append(b->text());
    return out;
}

// A report's result: code, name, the Sort mark of the sales reports, a count
// and the figures. The total row comes first, as the reports place it.
class ChartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // CostHidden lives in the session, and a value left by another test would change the
        // offered columns.
        core::ResetSession();
        rows.AddField(QStringLiteral("BM"), FieldType::String, 10);
        rows.AddField(QStringLiteral("MC"), FieldType::String, 20);
        rows.AddField(QStringLiteral("Sort"), FieldType::Integer);
        rows.AddField(QStringLiteral("BS"), FieldType::Integer);
        // The only column with a display label, and a banded one; the others show their field name
        // as the button text.
        rows.AddField(QStringLiteral("SXJE"), FieldType::Float, 18, 2).SetDisplayLabel(QStringLiteral("实际销售|金额"));
        rows.AddField(QStringLiteral("XSCB"), FieldType::Float, 18, 2);
        rows.AddField(QStringLiteral("XSML"), FieldType::Float, 18, 2);
        rows.AddField(QStringLiteral("XSMLL"), FieldType::Float, 18, 2);
        rows.AddField(QStringLiteral("KC_JE"), FieldType::Float, 18, 2);
        rows.CreateDataSet();
        // The total row: its name is empty, its Sort is 0, and its figures are the sums of the
        // rows below (80 - 10 + 50 = 120 and 48 - 6 + 30 = 72).
        add(QStringLiteral("合计"), QStringLiteral(""), 0, 120, 72);
        add(QStringLiteral("C1"), QStringLiteral("客户甲"), 1, 80, 48);
        add(QStringLiteral("C2"), QStringLiteral("客户乙"), 1, -10, -6);
        // An ordinary row whose name happens to be 合计. NotTotalByCodeAndName drops it while
        // SortIsOne keeps it, which is how the tests tell the two filters apart.
        add(QStringLiteral("C3"), QStringLiteral("合计"), 1, 50, 30);
        // A null amount: a bar or line draws it as 0, a pie leaves it out.
        add(QStringLiteral("C4"), QStringLiteral("客户丁"), 1, QVariant(), 0);
    }
    void TearDown() override { core::ResetSession(); }

    // The margin and KC_JE are derived: C1 with 80 and 48 gets XSML 32 and KC_JE 96. A null amount
    // counts as 0 in the margin. XSMLL is never filled.
    void add(const QString &code, const QString &name, int sort, const QVariant &amount, double cost)
    {
        rows.Append();
        rows.FieldByName(QStringLiteral("BM")).SetAsString(code);
        rows.FieldByName(QStringLiteral("MC")).SetAsString(name);
        rows.FieldByName(QStringLiteral("Sort")).SetAsInteger(sort);
        rows.FieldByName(QStringLiteral("BS")).SetAsInteger(3);
        rows.FieldByName(QStringLiteral("SXJE")).SetValue(amount);
        rows.FieldByName(QStringLiteral("XSCB")).SetAsFloat(cost);
        rows.FieldByName(QStringLiteral("XSML")).SetAsFloat(amount.toDouble() - cost);
        rows.FieldByName(QStringLiteral("KC_JE")).SetAsFloat(cost * 2);
        ASSERT_TRUE(rows.Post());
    }

    Dataset rows;
};

// --- the offered fields
// ----------------------------------------------------------------------

TEST_F(ChartTest, OffersTheDecimalFieldsAndLeavesOutTheCostOnesWithoutTheRight)
{
    struct Case {
        bool costHidden;
        QString extraCost;
        QStringList offered;
    };
    // Sort and BS are integers and so appear in no list. Extra cost names matter only while costs
    // are hidden: "[KC_JE]" changes nothing in the second case and removes the column in the
    // fourth.
    const Case cases[] = {
        {false, {}, {"SXJE", "XSCB", "XSML", "XSMLL", "KC_JE"}},
        {false, "[KC_JE]", {"SXJE", "XSCB", "XSML", "XSMLL", "KC_JE"}},
        {true, {}, {"SXJE", "KC_JE"}},
        // The report's own cost columns are hidden as the grid hides them.
        {true, "[KC_JE]", {"SXJE"}},
    };
    for (const Case &c : cases) {
        // Set before the call, since ChartFields reads the setting when it is called; TearDown
        // puts it back.
        core::Settings().CostHidden = c.costHidden;
        EXPECT_EQ(names(ChartFields(rows, c.extraCost)), c.offered) << c.costHidden << c.extraCost.toStdString();
    }
    // A banded caption loses its separator.
    EXPECT_EQ(ChartFields(rows).first().caption, QStringLiteral("实际销售金额"));
}

TEST_F(ChartTest, ACostNameIsMatchedWhole)
{
    // "ML" occurs in "[XSML]" but is not a cost column of its own.
    Dataset ds;
    ds.AddField(QStringLiteral("ML"), FieldType::Float, 18, 2);
    // In lower case, to show that cost names are recognised whatever their case.
    ds.AddField(QStringLiteral("xsml"), FieldType::Float, 18, 2);
    ds.CreateDataSet();
    core::Settings().CostHidden = true;
    EXPECT_EQ(names(ChartFields(ds)), QStringList{"ML"});
}

// --- the points
// ------------------------------------------------------------------------------

TEST_F(ChartTest, PointsFollowTheFilterTheKindAndTheCurrentOrder)
{
    struct Case {
        const char *what;
        RowFilter filter;
        ChartKind kind;
        QList<ChartPoint> points;
    };
    // The total row's label is empty because its MC is empty. The two filters differ only in the
    // row named 合计, and the pie also loses -10 and the null amount.
    const Case cases[] = {
        {"no filter", {}, ChartKind::Bar, {{"", 120}, {"客户甲", 80}, {"客户乙", -10}, {"合计", 50}, {"客户丁", 0}}},
        {"code and name", NotTotalByCodeAndName(), ChartKind::Bar, {{"客户甲", 80}, {"客户乙", -10}, {"客户丁", 0}}},
        {"sort", SortIsOne(), ChartKind::Line, {{"客户甲", 80}, {"客户乙", -10}, {"合计", 50}, {"客户丁", 0}}},
        // A pie has no slice for a negative or empty value.
        {"pie", SortIsOne(), ChartKind::Pie, {{"客户甲", 80}, {"合计", 50}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChartPoints(rows, QStringLiteral("MC"), QStringLiteral("SXJE"), c.filter, c.kind), c.points)
            << c.what;

    // A ranking the caller set is the order of the points.
    rows.SetSort(QStringLiteral("SXJE DESC"));
    // By descending SXJE the rows run 120, 80, 50, -10, null. The filter takes out the total and
    // C3, leaving C1, C2 and C4; the null sorts last although it is drawn as 0.
    EXPECT_EQ(labels(ChartPoints(rows, QStringLiteral("BM"), QStringLiteral("SXJE"), NotTotalByCodeAndName(),
                                 ChartKind::Bar)),
              (QStringList{"C1", "C2", "C4"}));
}

TEST_F(ChartTest, PointsLeaveTheCallersRowsAsTheyWere)
{
    // The caller's own filter (a text filter on the grid) hides C2; the chart
    // sees what the grid shows.
    rows.SetFilter([](Dataset &ds) { return ds.FieldByName(QStringLiteral("BM")).AsString() != QLatin1String("C2"); });
    rows.SetFiltered(true);
    // A position in the middle, so that a walk over the rows which did not restore it would show.
    rows.SetRecNo(2);
    EXPECT_EQ(labels(ChartPoints(rows, QStringLiteral("BM"), QStringLiteral("SXJE"), SortIsOne(), ChartKind::Bar)),
              (QStringList{"C1", "C3", "C4"}));
    EXPECT_EQ(rows.RecNo(), 2);
    // Five rows less C2. The total row is still counted, so the chart's own row filter did not
    // stay on the dataset.
    EXPECT_EQ(rows.RecordCount(), 4);
    EXPECT_TRUE(rows.Filtered());

    // Has a field but was never created or opened; asking it for points gives an empty list and
    // not an error.
    Dataset closed;
    closed.AddField(QStringLiteral("V"), FieldType::Float);
    EXPECT_TRUE(ChartPoints(closed, QStringLiteral("V"), QStringLiteral("V"), {}, ChartKind::Bar).isEmpty());
    // The same holds for a value field the rows do not have.
    EXPECT_TRUE(ChartPoints(rows, QStringLiteral("MC"), QStringLiteral("NONE"), {}, ChartKind::Bar).isEmpty());
}

TEST(ChartTitleTest, TitleIsTheReportTheKindAndTu)
{
    // The report name, the kind's text and 图 follow each other without a separator; the window
    // tests expect the same titles on the drawn chart.
    EXPECT_EQ(ChartTitle(QStringLiteral("采购订货情况"), ChartKind::Bar), QStringLiteral("采购订货情况柱状图"));
    EXPECT_EQ(ChartTitle(QStringLiteral("销售开单情况"), ChartKind::Pie), QStringLiteral("销售开单情况饼状图"));
    EXPECT_EQ(ChartTitle(QStringLiteral("销售开单情况"), ChartKind::Line), QStringLiteral("销售开单情况曲线图"));
}

// --- the window
// ------------------------------------------------------------------------------

TEST_F(ChartTest, WindowOpensDrawnAsABarChartOfTheCallersColumn)
{
    rows.SetRecNo(3);
    TFormChart form(nullptr, QStringLiteral("销售开单情况"), QStringLiteral("MC"), QStringLiteral("XSML"), SortIsOne(),
                    rows);
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("销售开单情况分析"));
    EXPECT_EQ(buttonTexts(form.KindGroup()), (QStringList{"柱状", "饼状", "曲线"}));
    EXPECT_EQ(buttonTexts(form.FieldGroup()), (QStringList{"实际销售金额", "XSCB", "XSML", "XSMLL", "KC_JE"}));
    EXPECT_EQ(form.ExitButton().text(), QStringLiteral("退出[&E]"));
    // The index counts the offered fields, not the dataset's columns: SXJE is 0, XSCB 1, XSML 2.
    EXPECT_EQ(form.SelectedField(), 2);
    EXPECT_EQ(form.Kind(), ChartKind::Bar);
    EXPECT_EQ(form.Chart().title(), QStringLiteral("销售开单情况柱状图"));
    ASSERT_EQ(form.Chart().series().size(), 1);
    auto *bars = qobject_cast<QBarSeries *>(form.Chart().series().first());
    ASSERT_TRUE(bars);
    ASSERT_EQ(bars->barSets().size(), 1);
    const QBarSet *set = bars->barSets().first();
    // SortIsOne leaves out the total row, so four of the five rows are drawn.
    ASSERT_EQ(set->count(), 4);
    // XSML is amount less cost: 80 - 48 = 32 for the first row and -10 - (-6) = -4 for the second.
    EXPECT_DOUBLE_EQ(set->at(0), 32);
    EXPECT_DOUBLE_EQ(set->at(1), -4);
    EXPECT_EQ(form.Chart().axes().size(), 2);
    // The grid behind keeps its rows and its current row.
    EXPECT_EQ(rows.RecordCount(), 5);
    EXPECT_EQ(rows.RecNo(), 3);
}

TEST_F(ChartTest, SwitchingKindKeepsTheColumnAndSwitchingColumnKeepsTheKind)
{
    TFormChart form(nullptr, QStringLiteral("采购订货情况"), QStringLiteral("MC"), QStringLiteral("SXJE"),
                    NotTotalByCodeAndName(), rows);
    form.show();
    // Child order matches the offered order, so index 1 is XSCB here and the pie in the kind group
    // below.
    form.FieldGroup().findChildren<QRadioButton *>().at(1)->click(); // XSCB
    form.KindGroup().findChildren<QRadioButton *>().at(1)->click(); // pie
    EXPECT_EQ(form.SelectedField(), 1);
    EXPECT_EQ(form.Chart().title(), QStringLiteral("采购订货情况饼状图"));
    auto *pie = qobject_cast<QPieSeries *>(form.Chart().series().value(0));
    ASSERT_TRUE(pie);
    // The row named 合计 has a cost of 30 but is already dropped by NotTotalByCodeAndName.
    ASSERT_EQ(pie->count(), 1); // 客户甲 48; 客户乙 -6 and 客户丁 0 make no slice
    // A single slice makes up the whole, hence 100.0%.
    EXPECT_TRUE(pie->slices().first()->label().startsWith(QStringLiteral("客户甲 100.0%")));
    // The bar chart drawn first had axes; switching to a pie has to remove them.
    EXPECT_TRUE(form.Chart().axes().isEmpty());

    form.FieldGroup().findChildren<QRadioButton *>().at(0)->click(); // SXJE
    EXPECT_EQ(form.Kind(), ChartKind::Pie);
    // The amounts are 80, -10 and null, so again only the first makes a slice.
    EXPECT_EQ(labels(form.Points()), (QStringList{"客户甲"}));

    form.SetKind(ChartKind::Line);
    EXPECT_EQ(form.SelectedField(), 0);
    // The pie's series was replaced, not joined by the new one.
    ASSERT_EQ(form.Chart().series().size(), 1);
    auto *line = qobject_cast<QLineSeries *>(form.Chart().series().first());
    ASSERT_TRUE(line);
    // A line keeps the negative and the null amount that the pie left out: 80, -10 and 0.
    EXPECT_EQ(line->count(), 3);
    EXPECT_EQ(form.Chart().title(), QStringLiteral("采购订货情况曲线图"));
}

TEST_F(ChartTest, AColumnNotOfferedFallsBackToTheFirst)
{
    struct Case {
        bool costHidden;
        QString valueField;
    };
    // Unknown, an integer column, and a cost column the operator may not see.
    for (const Case &c : {Case{false, "NONE"}, Case{false, "BS"}, Case{true, "XSCB"}}) {
        // Has to be set before the window is constructed, because the offered columns depend on
        // it.
        core::Settings().CostHidden = c.costHidden;
        TFormChart form(nullptr, QStringLiteral("销售开单情况"), QStringLiteral("MC"), c.valueField, SortIsOne(), rows);
        EXPECT_EQ(form.SelectedField(), 0) << c.valueField.toStdString();
        // The window is never shown here, so the points are already there after construction.
        EXPECT_EQ(form.Points().size(), 4);
        if (c.costHidden) {
            // With costs hidden XSCB is not offered at all; the fallback is SXJE, the first of the
            // two that remain.
            EXPECT_EQ(buttonTexts(form.FieldGroup()), (QStringList{"实际销售金额", "KC_JE"}));
        }
    }
}

TEST_F(ChartTest, EmptyAndFieldlessResultsDrawNothing)
{
    // Removes the rows but keeps the fields, so all five columns are still offered and one is
    // selected.
    rows.EmptyDataSet();
    TFormChart empty(nullptr, QStringLiteral("销售开单情况"), QStringLiteral("MC"), QStringLiteral("SXJE"), SortIsOne(),
                     rows);
    empty.show();
    EXPECT_EQ(empty.OfferedFields().size(), 5);
    EXPECT_EQ(empty.SelectedField(), 0);
    EXPECT_TRUE(empty.Points().isEmpty());

    Dataset texts;
    texts.AddField(QStringLiteral("MC"), FieldType::String, 20);
    // BS is asked for below, but an integer column is not offered, which leaves this window
    // without any field.
    texts.AddField(QStringLiteral("BS"), FieldType::Integer);
    texts.CreateDataSet();
    texts.Append();
    texts.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("甲"));
    texts.FieldByName(QStringLiteral("BS")).SetAsInteger(4);
    ASSERT_TRUE(texts.Post());
    TFormChart none(nullptr, QStringLiteral("销售开单情况"), QStringLiteral("MC"), QStringLiteral("BS"), {}, texts);
    none.show();
    EXPECT_TRUE(buttonTexts(none.FieldGroup()).isEmpty());
    // -1 stands for no selection, unlike the empty result above, which still selects field 0.
    EXPECT_EQ(none.SelectedField(), -1);
    EXPECT_TRUE(none.Chart().series().isEmpty());
    // Changing the kind redraws, and must cope with there being no selected field.
    none.SetKind(ChartKind::Pie);
    EXPECT_TRUE(none.Chart().series().isEmpty());
}

TEST_F(ChartTest, ExitClosesTheWindowAndTheCallerKeepsItsRows)
{
    TFormChart form(nullptr, QStringLiteral("销售开单情况"), QStringLiteral("MC"), QStringLiteral("SXJE"), SortIsOne(),
                    rows);
    form.show();
    form.ExitButton().click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(rows.RecordCount(), 5);
    // The window applied SortIsOne to these same rows, and no filter may remain on them after it
    // closes.
    EXPECT_FALSE(rows.Filtered());
}

// --- a report's query
// ------------------------------------------------------------------------

class ChartQueryTest : public coretest::CoreTest { };

// Here the column types come from the database driver and not from AddField, so this checks that
// numeric columns arrive as decimals and integer ones do not.
TEST_P(ChartQueryTest, AQueryOffersItsDecimalColumnsOnEitherEngine)
{
    conn().execute(QStringLiteral("create table T_SUMS (BM varchar(10), MC varchar(20), BS integer, "
                                  "SXJE numeric(18,4), XSCB numeric(18,4))"));
    // The total row, recognised by its code; its name is empty.
    conn().execute(QStringLiteral("insert into T_SUMS values (?, ?, ?, ?, ?)"),
                   {QStringLiteral("合计"), QString(), 3, 130.5, 70});
    conn().execute(QStringLiteral("insert into T_SUMS values (?, ?, ?, ?, ?)"),
                   {QStringLiteral("C1"), QStringLiteral("客户甲"), 2, 100.25, 60});
    conn().execute(QStringLiteral("insert into T_SUMS values (?, ?, ?, ?, ?)"),
                   {QStringLiteral("C2"), QStringLiteral("客户乙"), 1, 30.25, 10});
    Dataset q(&main());
    // Where the engine's collation places 合计 among the codes does not matter, as the filter below
    // drops that row.
    q.SetSQL(QStringLiteral("select BM, MC, BS, SXJE, XSCB from T_SUMS order by BM"));
    q.Open();
    core::Settings().CostHidden = true;
    // BS is left out as an integer and XSCB as a cost column, even where the engine returns its
    // name in lower case.
    EXPECT_EQ(names(ChartFields(q)), QStringList{"SXJE"});
    // 100.25 and 30.25 are exact in binary, so the points can be compared for equality.
    EXPECT_EQ(ChartPoints(q, QStringLiteral("MC"), QStringLiteral("SXJE"), NotTotalByCodeAndName(), ChartKind::Bar),
              (QList<ChartPoint>{{"客户甲", 100.25}, {"客户乙", 30.25}}));
}

// Without an instantiation the TEST_P above would have no engine to run on.
LUMORA_INSTANTIATE_ENGINES(ChartQueryTest);

} // namespace
} // namespace lumora::reports
