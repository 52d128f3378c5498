/*
 * Checks how column layouts reach a data grid: decimals and number formats, stored captions,
 * widths and frozen counts, cost and price visibility, read-only marks, footers, sorting and text
 * input. The database tests put rows into the layout tables for an operator, run a layout routine
 * or the column dialog, then read back the grid's columns, the dataset's fields and the tables.
 * They run once per database engine, while the last group works on memory datasets alone. The
 * signed-in session and the global settings are shared state that the routines read, so a test
 * sets the operator, rights and cost switch before the call that depends on them.
 */
#include "core/lists/grid_layout.h"

#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QSpinBox>

namespace lumora::core {
namespace {

using db::Dataset;
using db::FieldType;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using ui::Answer;
using ui::DataGrid;

const QString kRightRefused = QStringLiteral("对不起，您没有[表栏设置权]！\n\n请在[系统维护->权限设置->其它]中设置！");

// A memory dataset with the named fields: decimals for names in `decimals`, text otherwise.
void defineFields(Dataset &ds, const QStringList &names, const QStringList &decimals = {})
{
    // Fields are added in the order of the names, so position i in the list is also field i and
    // grid column i; the loops that compare by index rely on this.
    for (const QString &name : names) {
        if (decimals.contains(name))
            ds.AddField(name, FieldType::Float, 12, 2);
        else
            ds.AddField(name, FieldType::String, 20);
    }
    // Comes after the loop because the dataset is created from the fields defined so far.
    ds.CreateDataSet();
}

// Base of the tests that need a database. Inside lumora::core the name testing resolves to
// lumora::testing, so the GoogleTest namespace needs a leading ::, as in GridRoutinesTest.
class GridLayoutTest : public testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the sign-in and the SQL below rely on what the base prepared.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAs(QStringLiteral("0101"), QStringLiteral("01"), QStringLiteral("张三"), QStringLiteral("zhangsan"));
        // SL, DJ and JE are declared with 4, 6 and 3 decimals, so a test can tell a scale set by a
        // value kind (2 or 4) from the one the table gave.
        conn().execute(QStringLiteral("create table T_LINES (ID integer not null primary key, YPBM varchar(20), "
                                      "SL numeric(18,4), DJ numeric(18,6), JJ numeric(18,4), JE numeric(18,3))"));
        conn().execute(QStringLiteral("insert into T_LINES (ID, YPBM, SL, DJ, JJ, JE) values (1, 'A1', 2, 1.5, 1.2, 3)"));
    }

    // Stores one column's layout for an operator and a grid. XH is the zero-based index of the
    // grid column: 2 means SL in the result of openLines. AllowDisplay is "T" for shown and "F"
    // for hidden; an empty caption or a width of 0 stands for nothing saved.
    void storeColumn(const QString &op, const QString &grid, int xh, const QString &caption, int width,
                     const QString &allow)
    {
        conn().execute(QStringLiteral("insert into GG_TB_GS (CZYBM, BBName, XH, DisplayName_Old, DisplayName_New, "
                                      "DisplayWidth, AllowDisplay) values (?, ?, ?, ?, ?, ?, ?)"),
                       {op, grid, xh, QStringLiteral("old"), caption, width, allow});
    }
    void storeFrozen(const QString &op, const QString &grid, int count)
    {
        // Deleting first keeps one row per operator and grid, so a test may call this again with
        // another count, as the loop over frozen counts does.
        conn().execute(QStringLiteral("delete from GG_TB_LS where CZYBM=? and BBName=?"), {op, grid});
        conn().execute(QStringLiteral("insert into GG_TB_LS (CZYBM, BBName, LS) values (?, ?, ?)"), {op, grid, count});
    }
    // Counts the rows of the operator signed in at the time of the call, not of a fixed one. The
    // table name goes in as text because SQL cannot bind a table name; the other values are bound.
    int storedRows(const QString &table, const QString &grid)
    {
        return conn()
            .scalar(QStringLiteral("select count(*) from %1 where CZYBM=? and BBName=?").arg(table),
                    {Session().OperatorCode, grid})
            .toInt();
    }
    void openLines(Dataset &ds)
    {
        ds.SetConnection(&main());
        // The select order fixes the column indexes used below: ID 0, YPBM 1, SL 2, DJ 3, JJ 4, JE
        // 5.
        ds.SetSQL(QStringLiteral("select ID, YPBM, SL, DJ, JJ, JE from T_LINES"));
        ds.Open();
    }
};

// --- decimals ------------------------------------------------------------------------------

TEST_P(GridLayoutTest, FieldDecimalsFollowTheValueKinds)
{
    Dataset ds;
    openLines(ds);
    // The starting scale must be the table's 6; otherwise the 4 expected after the call would not
    // show that the kind was applied.
    ASSERT_EQ(ds.FieldByName(QStringLiteral("DJ")).Scale(), 6);
    ApplyFieldDecimals(ds);
    // Shipped kinds: 数量 2 (",SL,...") and 单价 4 (",DJ,..."); JJ and JE belong to none.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("SL")).Scale(), 2);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("DJ")).Scale(), 4);
    // JJ and JE keep the scales of their table columns, 4 and 3, because no kind names them.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("JJ")).Scale(), 4);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("JE")).Scale(), 3);

    // The options change a kind: the next forms follow.
    conn().execute(QStringLiteral("update GG_TB_XS set XSW=3, FW=? where XM=?"),
                   {QStringLiteral(",DJ,DJ_HS,JE,"), QStringLiteral("单价")});
    // The same open dataset is treated again, which shows that the kinds are read afresh: XSW went
    // from 4 to 3 and DJ follows.
    ApplyFieldDecimals(ds);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("DJ")).Scale(), 3);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("JE")).Scale(), 3);
    // A kind lists whole names: DJ_HS does not make DJ_ something else.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("JJ")).Scale(), 4);
}

TEST_P(GridLayoutTest, GridColumnsGetKindFormatsDatesAndRightTitles)
{
    // XSW is the number of decimals and FW the comma-delimited field list of a kind. Both are set
    // here so that the formats expected below do not depend on the shipped row.
    conn().execute(QStringLiteral("update GG_TB_XS set XSW=4, FW=? where XM=?"),
                   {QStringLiteral(",DJ,DJ_HS,"), QStringLiteral("单价")});
    Dataset ds;
    openLines(ds);
    DataGrid grid;
    grid.setDataset(&ds);
    // An empty grid name still gives formats, titles and decimals; it only leaves no name under
    // which a stored layout could be found.
    ApplyGridLayout(grid, QString());
    ASSERT_EQ(grid.columnCount(), 6);
    EXPECT_EQ(grid.column(3).displayFormat(), QStringLiteral("0.0000")); // DJ
    EXPECT_EQ(grid.column(5).displayFormat(), QStringLiteral("0.00"));   // JE: no kind
    EXPECT_EQ(grid.column(2).displayFormat(), QStringLiteral("0.00"));   // SL: 数量 2
    EXPECT_EQ(grid.column(1).displayFormat(), QString());                // text
    EXPECT_EQ(ds.FieldByName(QStringLiteral("DJ")).Scale(), 4);
    // Format and scale are separate: JE belongs to no kind, so its column shows two decimals while
    // its field keeps the table's three.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("JE")).Scale(), 3);
    // The display text comes from the column format, so the stored 1.5 reads "1.5000" with the
    // four decimals of its kind.
    EXPECT_EQ(grid.model()->index(0, 3).data().toString(), QStringLiteral("1.5000"));
    EXPECT_EQ(grid.model()->index(0, 5).data().toString(), QStringLiteral("3.00"));
    EXPECT_EQ(grid.column(3).titleAlignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(grid.column(1).titleAlignment(), Qt::AlignLeft | Qt::AlignVCenter);

    // A memory dataset keeps its decimals; its dates show as dates.
    Dataset memory;
    memory.AddField(QStringLiteral("DJ"), FieldType::Float, 12, 2);
    memory.AddField(QStringLiteral("RQ"), FieldType::DateTime);
    memory.CreateDataSet();
    DataGrid memoryGrid;
    memoryGrid.setDataset(&memory);
    ApplyGridLayout(memoryGrid, QString());
    EXPECT_EQ(memoryGrid.column(0).displayFormat(), QStringLiteral("0.0000"));
    // The column shows four decimals by its kind, yet the field keeps the two it was defined with.
    EXPECT_EQ(memory.FieldByName(QStringLiteral("DJ")).Scale(), 2);
    EXPECT_EQ(memoryGrid.column(1).displayFormat(), QStringLiteral("yyyy-MM-dd"));
}

// --- stored layouts ------------------------------------------------------------------------

TEST_P(GridLayoutTest, StoredLayoutIsAppliedPerOperator)
{
    // Operator 0101 widens and renames column 2 (SL) and hides column 3 (DJ). Operator 0202 hides
    // column 2 of the same grid, so mixing up the two layouts would turn the visibility checks
    // around.
    storeColumn(QStringLiteral("0101"), QStringLiteral("RKD"), 2, QStringLiteral("数量(盒)"), 123, QStringLiteral("T"));
    storeColumn(QStringLiteral("0101"), QStringLiteral("RKD"), 3, QString(), 50, QStringLiteral("F"));
    storeFrozen(QStringLiteral("0101"), QStringLiteral("RKD"), 2);
    storeColumn(QStringLiteral("0202"), QStringLiteral("RKD"), 2, QString(), 80, QStringLiteral("F"));

    Dataset first;
    openLines(first);
    DataGrid a;
    a.setDataset(&first);
    // Read before the layout is applied, since column 4 has no stored row and must come out with
    // this same width.
    const int designWidth = a.column(4).width();
    ApplyGridLayout(a, QStringLiteral("RKD"));
    EXPECT_EQ(a.columnWidth(2), 123);
    EXPECT_EQ(a.column(2).title(), QStringLiteral("数量(盒)"));
    EXPECT_FALSE(a.isColumnHidden(2));
    EXPECT_TRUE(a.isColumnHidden(3));
    // Hiding a column also hides its dataset field, so the second and third grids below get
    // datasets of their own instead of inheriting a hidden DJ.
    EXPECT_FALSE(first.FieldByName(QStringLiteral("DJ")).Visible());
    EXPECT_EQ(a.frozenColumnCount(), 2);
    // Columns without a stored row keep their design.
    EXPECT_EQ(a.column(4).width(), designWidth);
    EXPECT_FALSE(a.isColumnHidden(4));
    // The quantity column of a receiving note gets its supervision-code button.
    EXPECT_TRUE(a.column(2).alwaysShowEditButton());

    // The layout is chosen by the operator of the session, so signing in another one is enough to
    // get the other rows under the same grid name.
    loginAs(QStringLiteral("0202"), QStringLiteral("02"), QStringLiteral("李四"), QStringLiteral("lisi"));
    Dataset second;
    openLines(second);
    DataGrid b;
    b.setDataset(&second);
    ApplyGridLayout(b, QStringLiteral("RKD"));
    EXPECT_TRUE(b.isColumnHidden(2));
    EXPECT_FALSE(b.isColumnHidden(3));
    // The stored caption of this row is empty, which leaves the field's own label as the title.
    EXPECT_EQ(b.column(2).title(), second.FieldByName(QStringLiteral("SL")).DisplayLabel());
    // Only operator 0101 has a frozen count stored for this grid; without one nothing is frozen.
    EXPECT_EQ(b.frozenColumnCount(), 0);

    // Another grid of the first operator has no layout: design visibility, no button.
    loginAs(QStringLiteral("0101"), QStringLiteral("01"), QStringLiteral("张三"), QStringLiteral("zhangsan"));
    Dataset third;
    openLines(third);
    DataGrid c;
    c.setDataset(&third);
    // Hidden by design before the call: a grid without stored rows must keep this rather than show
    // every column.
    c.column(1).setVisible(false);
    ApplyGridLayout(c, QStringLiteral("YPZL"));
    EXPECT_TRUE(c.isColumnHidden(1));
    EXPECT_FALSE(c.isColumnHidden(3));
    EXPECT_FALSE(c.column(2).alwaysShowEditButton());
}

// A drug list lays out its columns before its query opens: names still get their twelve
// characters, and the operator's saved widths win over every default.
TEST_P(GridLayoutTest, SavedWidthsWinOverTheDefaultWidths)
{
    conn().execute(QStringLiteral("create table T_DRUGS (BM varchar(20) not null primary key, MC varchar(50), GG varchar(50))"));
    conn().execute(QStringLiteral("insert into T_DRUGS (BM, MC, GG) values ('01', ?, ?)"),
                   {QStringLiteral("复方氨酚烷胺胶囊(感康)"), QStringLiteral("0.25g*12粒*2板")});
    DataGrid grid;
    grid.addColumn(QStringLiteral("BM"), QStringLiteral("药品编码"));
    grid.addColumn(QStringLiteral("MC"), QStringLiteral("药品名称"));
    grid.addColumn(QStringLiteral("GG"), QStringLiteral("规格"));
    Dataset ds;
    // The dataset is attached while still closed and without SQL, so the columns exist before
    // there are any fields to take sizes from.
    grid.setDataset(&ds);
    ds.SetConnection(&main());
    ds.SetSQL(QStringLiteral("select BM, MC, GG from T_DRUGS"));
    ds.Open();
    // Width of twelve full-width Chinese characters in the grid's own font. Measuring it keeps the
    // test independent of the font of the machine.
    const int twelve = QFontMetrics(grid.font()).horizontalAdvance(QString(12, QChar(0x4E2D)));

    storeColumn(Session().OperatorCode, QStringLiteral("YPZL"), 1, QString(), 60, QStringLiteral("T"));
    // A stored width of 0 counts as no saved width, so column 2 falls back to its default instead
    // of vanishing.
    storeColumn(Session().OperatorCode, QStringLiteral("YPZL"), 2, QString(), 0, QStringLiteral("T"));
    ApplyGridLayout(grid, QStringLiteral("YPZL"));
    EXPECT_EQ(grid.columnWidth(1), 60);
    EXPECT_GE(grid.columnWidth(2), twelve); // no saved width: the default
    // Reopening the query makes the grid meet its fields again; the saved 60 must survive that and
    // not give way to the default.
    ds.Close();
    ds.Open();
    EXPECT_EQ(grid.columnWidth(1), 60);

    // Another operator without a layout sees the defaults.
    loginAs(QStringLiteral("0202"), QStringLiteral("02"), QStringLiteral("李四"), QStringLiteral("lisi"));
    DataGrid other;
    other.addColumn(QStringLiteral("BM"), QStringLiteral("药品编码"));
    other.addColumn(QStringLiteral("MC"), QStringLiteral("药品名称"));
    other.setDataset(&ds);
    ApplyGridLayout(other, QStringLiteral("YPZL"));
    EXPECT_GE(other.columnWidth(1), twelve);
}

TEST_P(GridLayoutTest, FrozenCountOnlyWithinTheGridsColumns)
{
    struct Case
    {
        int stored;
        int expected;
    };
    // Three columns, nothing frozen by design.
    const Case cases[] = {{2, 2}, {1, 1}, {3, 0}, {4, 0}, {0, 0}, {-1, 0}};
    // A stored count is used only from 1 up to one less than the number of columns. With three
    // columns 2 is taken, while 3 would leave nothing to scroll and gives 0, as do 4, 0 and -1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        storeFrozen(Session().OperatorCode, QStringLiteral("KCCX"), c.stored);
        Dataset ds;
        defineFields(ds, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        DataGrid grid;
        grid.setDataset(&ds);
        ApplyGridLayout(grid, QStringLiteral("KCCX"));
        EXPECT_EQ(grid.frozenColumnCount(), c.expected);
    }
}

TEST_P(GridLayoutTest, CostColumnsStayHiddenWithoutTheCostRight)
{
    const QStringList names{QStringLiteral("YPBM"), QStringLiteral("JJ"),   QStringLiteral("CBJJ"),
                            QStringLiteral("XSML"), QStringLiteral("XJ"),   QStringLiteral("LSJ")};
    // Every column is stored as "T", so a hidden one in the loop below can only come from the cost
    // right, which has to win over the stored layout.
    for (int i = 0; i < names.size(); ++i)
        storeColumn(Session().OperatorCode, QStringLiteral("XSMX"), i, QString(), 70, QStringLiteral("T"));
    for (const bool costHidden : {true, false}) {
        SCOPED_TRACE(costHidden);
        Settings().CostHidden = costHidden;
        Dataset ds;
        defineFields(ds, names, names.mid(1));
        DataGrid grid;
        grid.setDataset(&ds);
        // The bracketed list names further cost columns of this one grid: XJ is hidden along with
        // JJ, CBJJ and XSML, while LSJ is a price but no cost and stays.
        ApplyGridLayout(grid, QStringLiteral("XSMX"), QStringLiteral("[XJ]"));
        for (int i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names.at(i).toStdString());
            // Indexes 1 to 4 are JJ, CBJJ, XSML and XJ in the list of names above.
            const bool cost = i >= 1 && i <= 4;
            EXPECT_EQ(grid.isColumnHidden(i), costHidden && cost);
            EXPECT_EQ(ds.Fields(i).Visible(), !(costHidden && cost));
        }
    }
}

// --- the column dialog ---------------------------------------------------------------------

class DisplayStyleTest : public GridLayoutTest
{
protected:
    void SetUp() override
    {
        GridLayoutTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        defineFields(lines, {QStringLiteral("ROWNO"), QStringLiteral("YPBM"), QStringLiteral("SL"),
                             QStringLiteral("JJ"), QStringLiteral("JE")},
                     {QStringLiteral("SL"), QStringLiteral("JJ"), QStringLiteral("JE")});
        grid.setDataset(&lines);
        // A tagged column is left out of the dialog, so dialog row 0 is YPBM, which is grid column
        // 1.
        grid.column(0).setTag(1); // the form's own row number
        for (int i = 0; i < grid.columnCount(); ++i)
            grid.column(i).setWidth(60 + i);
        // Leaves one hidden column and one frozen column, so the dialog has both states to read.
        // The widths 60 to 64 all differ, so a width tells which column it came from.
        grid.column(4).setVisible(false);
        grid.setFrozenColumnCount(1);
    }

    // The rights are kept as a text of quoted codes, hence the single quotes inside the string.
    void grantSetupRight() { Session().OtherRights = QStringLiteral("'SetupBL'"); }

    QString rowValue(TFormSetDisplayStyle &dlg, int row, const char *field)
    {
        // Reads a dialog row by its zero-based position and turns the value into text, so numbers
        // and flags can be compared in the same way.
        Dataset &rows = dlg.RowsData();
        return db::convert::toText(rows.ValueAt(row, rows.FieldByName(QString::fromLatin1(field))));
    }

    // Declared before the grid because members are destroyed in reverse order: the grid goes
    // first, while the dataset it shows still exists.
    Dataset lines;
    DataGrid grid;
};

TEST_P(DisplayStyleTest, RowsComeFromTheGridAndSaveWritesBothTables)
{
    grantSetupRight();
    TFormSetDisplayStyle dlg(QString(), QStringLiteral("RKD"), grid);
    Dataset &rows = dlg.RowsData();
    ASSERT_EQ(rows.RecordCount(), 4); // the tagged column is not the operator's
    // XH starts at 1 because the tagged column holds index 0; it is the grid column's index and
    // not the row's position in the dialog.
    EXPECT_EQ(rowValue(dlg, 0, "XH"), QStringLiteral("1"));
    EXPECT_EQ(rowValue(dlg, 0, "DisplayName_Old"), QStringLiteral("YPBM"));
    EXPECT_EQ(rowValue(dlg, 0, "DisplayWidth"), QStringLiteral("61"));
    EXPECT_EQ(rowValue(dlg, 0, "AllowDisplay"), QStringLiteral("T"));
    EXPECT_EQ(rowValue(dlg, 3, "XH"), QStringLiteral("4"));
    EXPECT_EQ(rowValue(dlg, 3, "AllowDisplay"), QStringLiteral("F"));
    EXPECT_EQ(dlg.FrozenCountEdit().value(), 1);

    // The operator edits a caption and the frozen count through the dialog's widgets.
    QAbstractItemModel *m = dlg.RowsGrid().model();
    // In the dialog's own grid column 1 is the caption, 2 the width and 3 the visibility tick. Row
    // 1 is SL, which is why the saved caption is looked up under XH 2 below.
    ASSERT_TRUE(m->setData(m->index(1, 1), QStringLiteral("数量")));
    dlg.FrozenCountEdit().setValue(2);
    {
        // The responder has to exist before the click, because the message box appears during the
        // save and would otherwise have nobody to answer it.
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok).withCaption(QStringLiteral("提示："));
        dlg.tbSaveClick();
    }
    EXPECT_EQ(storedRows(QStringLiteral("GG_TB_GS"), QStringLiteral("RKD")), 4);
    EXPECT_EQ(conn().scalar(QStringLiteral("select DisplayName_New from GG_TB_GS where CZYBM=? and BBName=? and XH=?"),
                            {QStringLiteral("0101"), QStringLiteral("RKD"), 2}).toString(),
              QStringLiteral("数量"));
    EXPECT_EQ(conn().scalar(QStringLiteral("select LS from GG_TB_LS where CZYBM=? and BBName=?"),
                            {QStringLiteral("0101"), QStringLiteral("RKD")}).toInt(),
              2);
    // After a successful save the rows count as unchanged, so the dialog no longer holds pending
    // edits.
    EXPECT_FALSE(rows.UpdatesPending());

    // Saved rows are loaded next time, widths refreshed from the grid in row order.
    grid.column(2).setWidth(99);
    // The row was saved with width 62, so the 99 expected below can only have come from the grid,
    // while the caption comes from the saved row.
    TFormSetDisplayStyle again(QString(), QStringLiteral("RKD"), grid);
    EXPECT_EQ(rowValue(again, 1, "DisplayName_New"), QStringLiteral("数量"));
    EXPECT_EQ(rowValue(again, 1, "DisplayWidth"), QStringLiteral("99"));
    EXPECT_EQ(again.FrozenCountEdit().value(), 2);
}

TEST_P(DisplayStyleTest, SavingAsksForTheRightOnce)
{
    // Opened without the right: the rows can be seen, but both saving and clearing are refused. A
    // refusal is not remembered, so the same dialog saves once the right is given; a granted right
    // is remembered, so taking it away later no longer stops this dialog.
    TFormSetDisplayStyle dlg(QString(), QStringLiteral("RKD"), grid);
    {
        ScriptedResponder responder;
        responder.expectMessage(kRightRefused, Answer::Ok).withCaption(QStringLiteral("提示："));
        dlg.tbSaveClick();
        responder.expectMessage(kRightRefused, Answer::Ok);
        dlg.tbClearClick();
    }
    // The refused save wrote nothing and the refused clear left the four rows in the dialog.
    EXPECT_EQ(storedRows(QStringLiteral("GG_TB_GS"), QStringLiteral("RKD")), 0);
    EXPECT_EQ(dlg.RowsData().RecordCount(), 4);

    grantSetupRight();
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        dlg.tbSaveClick();
    }
    // Checked once per dialog.
    Session().OtherRights.clear();
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        dlg.tbSaveClick();
    }
}

TEST_P(DisplayStyleTest, AFailedSaveWritesNothing)
{
    grantSetupRight();
    // The dialog is created before the other frozen count is stored, so it still believes there is
    // no such row and tries to insert one.
    TFormSetDisplayStyle dlg(QString(), QStringLiteral("RKD"), grid);
    // Another computer saved this grid's frozen count meanwhile: the dialog's insert collides.
    storeFrozen(QStringLiteral("0101"), QStringLiteral("RKD"), 3);
    {
        ScriptedResponder responder;
        // Matched by its beginning words only, because the reason that follows depends on the
        // database engine.
        responder.expectMessage(QStringLiteral("保存失败！原因："), Answer::Ok, MatchMode::Contains)
            .withCaption(QStringLiteral("提示："))
            .withIcon(ui::Icon::Warning);
        dlg.tbSaveClick();
    }
    // The column rows and the frozen count are saved in one transaction: when the second insert
    // collides, the first four rows are undone too and the other computer's 3 stays.
    EXPECT_EQ(storedRows(QStringLiteral("GG_TB_GS"), QStringLiteral("RKD")), 0);
    EXPECT_EQ(conn().scalar(QStringLiteral("select LS from GG_TB_LS where CZYBM=? and BBName=?"),
                            {QStringLiteral("0101"), QStringLiteral("RKD")}).toInt(),
              3);
    // The edits stay pending after the failure, so the operator's work is not lost from the
    // dialog.
    EXPECT_TRUE(dlg.RowsData().UpdatesPending());
    // The failed transaction has to be closed; one left open would swallow the next statements on
    // this connection.
    EXPECT_EQ(main().transactionDepth(), 0);
}

TEST_P(DisplayStyleTest, ClosingNeedsMoreVisibleColumnsThanFrozenOnes)
{
    grantSetupRight();
    TFormSetDisplayStyle dlg(QString(), QStringLiteral("RKD"), grid);
    QAbstractItemModel *m = dlg.RowsGrid().model();
    // Rows: YPBM, SL, JJ visible, JE hidden. Hide JJ: two visible.
    ASSERT_TRUE(m->setData(m->index(2, 3), int(Qt::Unchecked), Qt::CheckStateRole));
    ASSERT_TRUE(m->setData(m->index(0, 2), QStringLiteral("150")));
    ASSERT_TRUE(m->setData(m->index(0, 1), QStringLiteral("编码")));
    // Closing needs at least one more visible column than frozen ones. With two frozen the limit
    // is 3, and only YPBM and SL are still ticked.
    dlg.FrozenCountEdit().setValue(2);
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("显示列不能少于3！"), Answer::Ok)
            .withCaption(QStringLiteral("提示："))
            .withIcon(ui::Icon::Warning);
        dlg.tbExitClick();
    }
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // The refused close leaves the frozen count of the grid as it was, although the dialog already
    // shows 2.
    EXPECT_EQ(grid.frozenColumnCount(), 1);
    // The captions are taken even when the dialog stays, by row position.
    EXPECT_EQ(grid.column(0).title(), QStringLiteral("编码"));

    // One frozen column lowers the limit to 2, which the two visible rows meet, so the same click
    // now closes.
    dlg.FrozenCountEdit().setValue(1);
    int finished = 0;
    // A QDialog reports Rejected before it was ever closed, so result() cannot show the closing;
    // counting the finished signal can.
    QObject::connect(&dlg, &QDialog::finished, &dlg, [&finished] { ++finished; });
    dlg.tbExitClick();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(grid.frozenColumnCount(), 1);
    // Each row goes to the grid column of its position: width and visibility.
    EXPECT_EQ(grid.column(0).width(), 150);
    // Rows 0 to 3 are ticked, ticked, clear, clear, and grid columns 0 to 3 receive these states
    // in that order.
    EXPECT_TRUE(grid.column(1).isVisible());
    EXPECT_FALSE(grid.column(2).isVisible());
    EXPECT_FALSE(lines.FieldByName(QStringLiteral("SL")).Visible());
    EXPECT_FALSE(grid.column(3).isVisible());
}

TEST_P(DisplayStyleTest, ClearRemovesTheStoredLayout)
{
    grantSetupRight();
    for (int i = 1; i < 5; ++i)
        storeColumn(QStringLiteral("0101"), QStringLiteral("RKD"), i, QString(), 70, QStringLiteral("T"));
    storeFrozen(QStringLiteral("0101"), QStringLiteral("RKD"), 1);
    TFormSetDisplayStyle dlg(QString(), QStringLiteral("RKD"), grid);
    ASSERT_EQ(dlg.RowsData().RecordCount(), 4);
    dlg.tbClearClick();
    // Clearing empties only the rows held by the dialog; the tables change with the next save.
    EXPECT_EQ(dlg.RowsData().RecordCount(), 0);
    EXPECT_EQ(storedRows(QStringLiteral("GG_TB_GS"), QStringLiteral("RKD")), 4); // until saved
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        dlg.tbSaveClick();
    }
    EXPECT_EQ(storedRows(QStringLiteral("GG_TB_GS"), QStringLiteral("RKD")), 0);
    // The frozen count is stored on its own, apart from the column rows, so its row remains after
    // the layout is cleared and saved.
    EXPECT_EQ(storedRows(QStringLiteral("GG_TB_LS"), QStringLiteral("RKD")), 1);
    // No rows: closing is always allowed.
    dlg.tbExitClick();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
}

TEST_P(DisplayStyleTest, CostColumnsCannotBeTickedVisible)
{
    grantSetupRight();
    Settings().CostHidden = true;
    // Runs before the dialog is created because the dialog reads each row's visibility from the
    // grid, and this call is what hides JJ.
    ApplyGridLayout(grid, QString());
    // The first argument names extra cost columns, so JE is guarded here in addition to JJ.
    TFormSetDisplayStyle dlg(QStringLiteral("[JE]"), QStringLiteral("RKD"), grid);
    QAbstractItemModel *m = dlg.RowsGrid().model();
    EXPECT_EQ(rowValue(dlg, 2, "AllowDisplay"), QStringLiteral("F")); // JJ, hidden by the layout
    // Ticking a cost column has no effect on the stored flag, neither for JJ in row 2 nor for JE
    // in row 3.
    m->setData(m->index(2, 3), int(Qt::Checked), Qt::CheckStateRole);
    m->setData(m->index(3, 3), int(Qt::Checked), Qt::CheckStateRole);
    EXPECT_EQ(rowValue(dlg, 2, "AllowDisplay"), QStringLiteral("F"));
    EXPECT_EQ(rowValue(dlg, 3, "AllowDisplay"), QStringLiteral("F"));
    m->setData(m->index(1, 3), int(Qt::Unchecked), Qt::CheckStateRole);
    EXPECT_EQ(rowValue(dlg, 1, "AllowDisplay"), QStringLiteral("F")); // others are free

    // A "T" stored before the right was taken away shows nothing either.
    dlg.RowsData().SetRecNo(3);
    dlg.RowsData().FieldByName(QStringLiteral("AllowDisplay")).SetAsString(QStringLiteral("T"));
    dlg.tbExitClick();
    EXPECT_FALSE(grid.column(3).isVisible());
}

TEST_P(DisplayStyleTest, EditGridColumnsRunsTheDialog)
{
    grantSetupRight();
    ScriptedResponder responder;
    // The answer is registered first because the dialog runs modally inside EditGridColumns, and
    // the callback is what operates and closes it. The cast is to a reference, so a dialog of
    // another class throws instead of being used as this one.
    responder.expectDialog(QStringLiteral("TFormSetDisplayStyle"), [](QDialog &d) {
        auto &dlg = dynamic_cast<TFormSetDisplayStyle &>(d);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("表栏设置"));
        dlg.RowsGrid().model()->setData(dlg.RowsGrid().model()->index(0, 2), QStringLiteral("88"));
        dlg.tbExitClick();
        return dlg.result();
    });
    EditGridColumns(grid, QStringLiteral("RKD"));
    // The width typed in row 0 has reached the grid when the call returns, without any save.
    EXPECT_EQ(grid.column(0).width(), 88);
}

// A TEST_P suite runs nothing until it is instantiated, so a new database fixture needs a line of
// its own here.
LUMORA_INSTANTIATE_ENGINES(GridLayoutTest);
LUMORA_INSTANTIATE_ENGINES(DisplayStyleTest);

// --- routines without the database -----------------------------------------------------------

class GridRoutinesTest : public ::testing::Test
{
protected:
    // Session and settings outlive a test; without the reset a CostHidden set by one test would
    // hide columns in the next.
    void TearDown() override { ResetSession(); }
};

TEST_F(GridRoutinesTest, PriceColumnsFollowTheAllowedList)
{
    // PFJ, LSJ, HYJ, P1 and P5 are prices and follow the allowed list; YPBM is none and stays
    // visible; JJ ignores the list and follows the cost right alone.
    const QStringList names{QStringLiteral("YPBM"), QStringLiteral("PFJ"), QStringLiteral("LSJ"),
                            QStringLiteral("HYJ"),  QStringLiteral("P1"),  QStringLiteral("P5"),
                            QStringLiteral("JJ")};
    struct Case
    {
        bool costHidden;
        QString allowed;
        QList<bool> visible; // per name
    };
    const Case cases[] = {
        {false, QStringLiteral("LSJ,HYJ"), {true, false, true, true, false, false, true}},
        {true, QStringLiteral("LSJ,HYJ"), {true, false, true, true, false, false, false}},
        {false, QStringLiteral("PFJ,P1,P2,P3,P4,P5"), {true, true, false, false, true, true, true}},
        {true, QString(), {true, true, true, true, true, true, false}},
    };
    // An empty list restricts no price: the last case shows all five and hides only JJ. With
    // "LSJ,HYJ" the columns PFJ, P1 and P5 disappear.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.allowed.toStdString() + (c.costHidden ? " cost hidden" : ""));
        Settings().CostHidden = c.costHidden;
        Dataset ds;
        defineFields(ds, names);
        DataGrid grid;
        grid.setDataset(&ds);
        ShowPriceColumns(grid, c.allowed);
        // A second dataset for the field version, so that a field hidden through the grid cannot
        // make its result look right.
        Dataset fields;
        defineFields(fields, names);
        ShowPriceFields(fields, c.allowed);
        for (int i = 0; i < names.size(); ++i) {
            SCOPED_TRACE(names.at(i).toStdString());
            EXPECT_EQ(grid.column(i).isVisible(), c.visible.at(i));
            EXPECT_EQ(fields.Fields(i).Visible(), c.visible.at(i));
        }
    }
}

TEST_F(GridRoutinesTest, WarehouseAndLockedColumns)
{
    Dataset ds;
    defineFields(ds, {QStringLiteral("YPBM"), QStringLiteral("CKBM"), QStringLiteral("CKMC"),
                      QStringLiteral("SL"), QStringLiteral("DJ")});
    DataGrid grid;
    grid.setDataset(&ds);
    ShowWarehouseColumns(grid, false);
    EXPECT_EQ(grid.isColumnHidden(1) && grid.isColumnHidden(2), true);
    EXPECT_FALSE(grid.isColumnHidden(0));
    ShowWarehouseColumns(grid, true);
    EXPECT_FALSE(grid.isColumnHidden(1));

    // Marks the listed columns as editable and colours their titles. The warehouse code also gets
    // a permanent button, a quantity does not, and the unlisted CKMC keeps a title without colour.
    SetGridColumnsReadOnly(grid, QStringLiteral("CKBM,SL,DJ"), false, Qt::blue);
    // Locked by hand and not blue, to show that the unlocking below does not reach it.
    grid.column(0).setReadOnly(true);
    EXPECT_EQ(grid.column(3).titleColor(), QColor(Qt::blue));
    EXPECT_TRUE(grid.column(1).alwaysShowEditButton());
    EXPECT_FALSE(grid.column(3).alwaysShowEditButton());
    EXPECT_FALSE(grid.column(2).titleColor().isValid());

    // An audited document locks its blue columns; editable again unlocks them.
    SetBlueColumnsReadOnly(grid, true);
    // The blue title is the only mark by which the columns are found, so colouring and locking
    // depend on each other: a column without the colour is never switched.
    for (int i : {1, 3, 4})
        EXPECT_TRUE(grid.column(i).isReadOnly()) << i;
    EXPECT_FALSE(grid.column(2).isReadOnly());
    SetBlueColumnsReadOnly(grid, false);
    for (int i : {1, 3, 4})
        EXPECT_FALSE(grid.column(i).isReadOnly()) << i;
    EXPECT_TRUE(grid.column(0).isReadOnly()); // not blue: left alone
}

TEST_F(GridRoutinesTest, FooterTotalsAndSorting)
{
    Dataset ds;
    defineFields(ds, {QStringLiteral("YPBM"), QStringLiteral("SL"), QStringLiteral("JE"), QStringLiteral("DJ")},
                 {QStringLiteral("SL"), QStringLiteral("JE"), QStringLiteral("DJ")});
    // The SL values add up to 4.75 and JE is ten times that, 47.5. The rows are not in order of
    // SL, so the sort at the end has something to move.
    for (const auto &[bm, sl] : {std::pair{"B", 1.5}, std::pair{"A", 2.25}, std::pair{"C", 1.0}}) {
        ds.Append();
        ds.FieldByName(QStringLiteral("YPBM")).SetAsString(QString::fromLatin1(bm));
        ds.FieldByName(QStringLiteral("SL")).SetAsFloat(sl);
        ds.FieldByName(QStringLiteral("JE")).SetAsFloat(sl * 10);
        ds.FieldByName(QStringLiteral("DJ")).SetAsFloat(10);
        ds.Post();
    }
    DataGrid grid;
    grid.setDataset(&ds);
    // The first list gets the record count, the second the sums. DJ is in neither, so its footer
    // stays empty although it still gets the footer font.
    SetupGridFooter(grid, QStringLiteral("YPBM"), QStringLiteral("SL,JE"));
    EXPECT_TRUE(grid.footerVisible());
    EXPECT_EQ(grid.footerText(0), QStringLiteral("合计(记录:3)"));
    EXPECT_EQ(grid.footerText(1), QStringLiteral("4.75"));
    EXPECT_EQ(grid.footerText(2), QStringLiteral("47.50"));
    EXPECT_EQ(grid.footerText(3), QString());
    EXPECT_EQ(grid.column(3).footerFont().family(), QStringLiteral("宋体"));
    EXPECT_EQ(grid.column(0).footerFont().pointSize(), 9);
    EXPECT_EQ(grid.footerColor(), grid.palette().color(QPalette::Button));
    // The footer follows the data without another setup call: one more row with SL 1 makes four
    // records and 5.75.
    ds.Append();
    ds.FieldByName(QStringLiteral("SL")).SetAsFloat(1);
    ds.Post();
    EXPECT_EQ(grid.footerText(0), QStringLiteral("合计(记录:4)"));
    EXPECT_EQ(grid.footerText(1), QStringLiteral("5.75"));

    SortGridByColumn(ds, grid, 1);
    EXPECT_EQ(ds.Sort(), QStringLiteral("SL"));
    // A second call on the same column turns the order round, from "SL" to "SL DESC".
    SortGridByColumn(ds, grid, 1);
    EXPECT_EQ(ds.Sort(), QStringLiteral("SL DESC"));
    // In descending order the first row is the largest SL, 2.25, which belongs to A.
    ds.First();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("A"));
}

TEST_F(GridRoutinesTest, AttachBcdSetTextSkipsFieldsTaggedTwoOrMore)
{
    Dataset ds;
    defineFields(ds, {QStringLiteral("MC"), QStringLiteral("SL"), QStringLiteral("DJ"), QStringLiteral("ZK")},
                 {QStringLiteral("SL"), QStringLiteral("DJ"), QStringLiteral("ZK")});
    // Tag 1 is still below the limit, so DJ gets the form's handler; ZK with tag 2 keeps its own.
    ds.FieldByName(QStringLiteral("DJ")).SetTag(1);
    ds.FieldByName(QStringLiteral("ZK")).SetTag(2);
    int own = 0;
    // Set before the attach call, so an overwritten handler would show as a count of 0 and a third
    // entry in the list.
    ds.FieldByName(QStringLiteral("ZK")).OnSetText = [&own](db::Field &f, const QString &t) {
        ++own;
        f.SetAsString(t);
    };
    QStringList seen;
    // Held by pointer so that the test can destroy the owner while the dataset lives on, as when a
    // form closes before its data.
    auto owner = std::make_unique<QObject>();
    AttachBcdSetText(ds, [&seen](db::Field &f, const QString &t) {
        seen << f.Name() + QLatin1Char('=') + t;
        f.SetAsString(t);
    }, owner.get());
    // MC is a text field and gets no handler, because only the decimal fields are treated.
    EXPECT_FALSE(ds.FieldByName(QStringLiteral("MC")).OnSetText);
    ds.Append();
    for (const char *name : {"SL", "DJ", "ZK"})
        ds.FieldByName(QString::fromLatin1(name)).SetText(QStringLiteral("1.5"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("SL=1.5"), QStringLiteral("DJ=1.5")}));
    EXPECT_EQ(own, 1);

    // Once the form is gone its handler is not called; the shared check takes over.
    owner.reset();
    // SL has two decimals and 1.234 has three, so the shared check refuses the text with a
    // message: the field keeps 1.5 and the old handler's list stays at two entries.
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("对于[SL]的值[1.234],其小数部分超出允许范围！"), Answer::Ok);
    ds.FieldByName(QStringLiteral("SL")).SetText(QStringLiteral("1.234"));
    EXPECT_EQ(seen.size(), 2);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("SL")).AsFloat(), 1.5);
}

} // namespace
} // namespace lumora::core
