/*
 * Drives DataGrid over in-memory datasets and checks what reaches the dataset, the cells, the
 * footer and the layout. GridTest binds three known rows to a grid; its tests act through the
 * model, key presses, mouse events or column settings, and several build a second dataset and grid
 * of their own where other field types are needed. Entries travel from an editor or setData
 * through the field into the current row, which stays in the Edit state until it is posted or
 * cancelled, and the grid's current row and the dataset's record follow each other.
 * FooterLayoutTest counts layout passes instead, to prove that grid, footer and scroll bars come
 * to rest.
 */
#include "platform/ui/data_grid.h"

#include "platform/db/dataset.h"
#include "platform/db/dataset_model.h"
#include "testing/grid_entry.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QContextMenuEvent>
#include <QSignalSpy>
#include <QTest>

using namespace lumora;
using db::Dataset;
using db::FieldType;
using ui::DataGrid;
using ui::FooterKind;
using ui::SortMarker;

namespace {

// The open editor of a view; editors closed before are deleted first so they cannot be found.
template <typename Editor>
Editor *openEditor(QAbstractItemView *view)
{
    // Views dispose of closed editors with deleteLater, so one may still be a child of the
    // viewport and be found first. After this call a pointer to an editor closed earlier dangles,
    // which is why the tests fetch the editor again after each edit. The search covers the given
    // view's viewport alone, so it can tell an editor in the frozen view from one in the grid.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return view->viewport()->findChild<Editor *>();
}

// A document's lines: a code, quantity, price, a calculated amount, a name and a hidden note.
class GridTest : public ::testing::Test
{
protected:
    // The amounts come out as 1.5 * 2 = 3, 2 * 10 = 20 and 4 * 0.5 = 2, and the quantities add up
    // to 7.5; the footer tests count on these numbers. The codes stand in the order B, A, C, so
    // that sorting either way visibly changes the rows.
    void SetUp() override
    {
        ds.AddField(QStringLiteral("BM"), FieldType::String, 10);
        ds.AddField(QStringLiteral("SL"), FieldType::Float, 12, 2);
        ds.AddField(QStringLiteral("DJ"), FieldType::Float, 12, 4);
        ds.AddCalculatedField(QStringLiteral("JE"), FieldType::Float);
        ds.AddField(QStringLiteral("MC"), FieldType::String, 20);
        ds.AddField(QStringLiteral("NB"), FieldType::String, 20).SetVisible(false);
        ds.OnCalcFields = [](Dataset &d) {
            d.FieldByName(QStringLiteral("JE")).SetAsFloat(d.FieldByName(QStringLiteral("SL")).AsFloat()
                                                          * d.FieldByName(QStringLiteral("DJ")).AsFloat());
        };
        ds.CreateDataSet();
        addRow(QStringLiteral("B"), 1.5, 2);
        addRow(QStringLiteral("A"), 2, 10);
        addRow(QStringLiteral("C"), 4, 0.5);
        // Appending leaves the dataset on its last row. Going back to the first lets the tests
        // write through the fields and read the result in grid row 0.
        ds.First();
        // With errors shown, a refused entry also puts up a message, as
        // RefusedEntryIsReportedAndKeepsTheCell expects. Here refusals are to arrive as the
        // errorOccurred signal alone.
        grid.setShowErrors(false);
        grid.setDataset(&ds);
        // Checks every signal the grid's model sends against what it reports.
        tester = std::make_unique<QAbstractItemModelTester>(
            grid.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // Posts the row and leaves the dataset on it, back in the Browse state. JE is left to
    // OnCalcFields, and MC and NB stay empty.
    void addRow(const QString &bm, double sl, double dj)
    {
        ds.Append();
        ds.FieldByName(QStringLiteral("BM")).SetAsString(bm);
        ds.FieldByName(QStringLiteral("SL")).SetAsFloat(sl);
        ds.FieldByName(QStringLiteral("DJ")).SetAsFloat(dj);
        ds.Post();
    }

    // The size matters to the tests that scroll: 30 extra rows overflow the height, and a 600
    // pixel column overflows the width. A failed ASSERT here ends this helper, not the test that
    // called it.
    void show()
    {
        grid.resize(420, 240);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }

    QString cell(int row, int column) const { return grid.model()->index(row, column).data().toString(); }
    // Enters text the way a closing editor does, but without opening one. The dataset row is left
    // in the Edit state, so a test can look at an unfinished row and then cancel it or move away
    // from it.
    bool setCell(int row, int column, const QString &text)
    {
        return grid.model()->setData(grid.model()->index(row, column), text);
    }
    // Row and column of the current cell, both -1 when there is none.
    QPair<int, int> current() const { return {grid.currentIndex().row(), grid.currentIndex().column()}; }
    void setCurrent(int row, int column) { grid.setCurrentIndex(grid.model()->index(row, column)); }
    // Goes to the grid itself. Keys meant for an open editor have to be sent to that editor
    // instead.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&grid, key, modifiers); }

    // Members are destroyed in reverse order: the tester before the grid whose model it watches,
    // and the grid before the dataset it shows. Keep the declarations in this order.
    Dataset ds;
    DataGrid grid;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// A column's index is the position of its field, hidden or not: BM 0, SL 1, DJ 2, JE 3, MC 4, NB
// 5. Hiding takes place in the view while the model goes on reporting six columns, so the indexes
// used throughout these tests stay valid.
TEST_F(GridTest, ColumnsStayInPlaceWhenFieldsAreHidden)
{
    ASSERT_EQ(grid.columnCount(), 6);
    EXPECT_EQ(grid.model()->columnCount(), 6);
    EXPECT_TRUE(grid.isColumnHidden(5)); // NB's field is hidden
    EXPECT_EQ(grid.column(1).title(), QStringLiteral("SL"));

    // Hidden while the grid is already bound, so the grid has to react to a change of the field
    // and not just read it in setDataset.
    ds.FieldByName(QStringLiteral("DJ")).SetVisible(false);
    ASSERT_EQ(grid.columnCount(), 6);
    EXPECT_TRUE(grid.isColumnHidden(2));
    EXPECT_EQ(cell(0, 4), QString()); // MC keeps its place
    EXPECT_EQ(cell(1, 0), QStringLiteral("A"));

    grid.column(2).setVisible(true); // the field still hides it
    EXPECT_TRUE(grid.isColumnHidden(2));
    ds.FieldByName(QStringLiteral("DJ")).SetVisible(true);
    EXPECT_FALSE(grid.isColumnHidden(2));
    // The other half of the rule: a column is shown when both its field and the column itself are
    // visible, and either one is enough to hide it.
    grid.column(2).setVisible(false);
    EXPECT_TRUE(grid.isColumnHidden(2));
}

TEST_F(GridTest, DisplayFormatsAndTitles)
{
    grid.column(2).setDisplayFormat(QStringLiteral("0.0000"));
    grid.column(1).setDisplayFormat(QStringLiteral("#,##0.00"));
    // Written straight to the field of the current row, which is row 0, and not posted; the cells
    // have to show the pending value.
    ds.FieldByName(QStringLiteral("SL")).SetAsFloat(12345.5);
    EXPECT_EQ(cell(0, 1), QStringLiteral("12,345.50"));
    // The edit text keeps the field's two decimals but not the display format's thousands
    // separator, so an editor opens with a plain number: 12345.50, not 12,345.50.
    EXPECT_EQ(grid.model()->index(0, 1).data(Qt::EditRole).toString(), QStringLiteral("12345.50"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("2.0000"));

    grid.column(1).setTitle(QStringLiteral("数量"));
    grid.column(1).setTitleColor(Qt::blue);
    grid.column(1).setTitleAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QAbstractItemModel *m = grid.model();
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("数量"));
    EXPECT_EQ(m->headerData(1, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::blue));
    EXPECT_EQ(m->headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
}

TEST_F(GridTest, DateColumnsTakeTheirFormat)
{
    Dataset dates;
    dates.AddField(QStringLiteral("RQ"), FieldType::DateTime);
    dates.CreateDataSet();
    dates.Append();
    dates.FieldByName(QStringLiteral("RQ")).SetAsDateTime(QDateTime(QDate(2026, 3, 4), QTime(9, 15)));
    dates.Post();
    DataGrid g;
    // No column was added by hand, so the grid makes one for the field, and column 0 below is that
    // automatic column.
    g.setDataset(&dates);
    EXPECT_EQ(g.model()->index(0, 0).data().toString(), QStringLiteral("2026-03-04 09:15:00"));
    g.column(0).setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(g.model()->index(0, 0).data().toString(), QStringLiteral("2026-03-04"));

    // Delphi's letters give the same texts as Qt's.
    dates.FieldByName(QStringLiteral("RQ")).SetAsDateTime(QDateTime(QDate(2026, 3, 4), QTime(9, 15, 7)));
    // The same letters mean different things by position: in yyyy-mm-dd hh:mm:ss the first mm is
    // the month, 03, and the one after the hours is the minutes, 15. nn stands for minutes
    // anywhere, capital letters are taken like small ones, and text in double quotes is copied as
    // it is.
    const std::pair<const char *, const char *> cases[] = {
        {"YYYY/MM/DD", "2026/03/04"},
        {"yyyy-mm-dd hh:nn", "2026-03-04 09:15"},
        {"yyyy-mm-dd hh:mm:ss", "2026-03-04 09:15:07"},
        {"dd.MM.yyyy hh:mm", "04.03.2026 09:15"},
        {"YYYY\"年\"M\"月\"D\"日\"", "2026年3月4日"},
    };
    for (const auto &[format, shown] : cases) {
        g.column(0).setDisplayFormat(QString::fromUtf8(format));
        EXPECT_EQ(g.model()->index(0, 0).data().toString(), QString::fromUtf8(shown)) << format;
        // Unlike a number's, a date's edit text follows the display format, so the editor opens
        // with what the cell shows.
        EXPECT_EQ(g.model()->index(0, 0).data(Qt::EditRole).toString(), QString::fromUtf8(shown)) << format;
    }
}

TEST_F(GridTest, MaskedDateEntryIsReadBackThroughTheFormat)
{
    Dataset dates;
    dates.AddField(QStringLiteral("RQ"), FieldType::DateTime);
    dates.CreateDataSet();
    dates.Append();
    dates.FieldByName(QStringLiteral("RQ")).SetAsDateTime(QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
    dates.Post();
    DataGrid g;
    g.setShowErrors(false);
    g.addColumn(QStringLiteral("RQ"));
    g.column(0).setDisplayFormat(QStringLiteral("YYYY/MM/DD"));
    g.column(0).setEditMask(QStringLiteral("9999/99/99;1;_"));
    g.setDataset(&dates);
    QSignalSpy errors(&g, &DataGrid::errorOccurred);
    db::Field &rq = dates.FieldByName(QStringLiteral("RQ"));
    // A null string leaves the editor's text untouched, while an empty but non-null one wipes it;
    // the isNull test below keeps the two apart. Returns false when no editor opened, so that the
    // caller's ASSERT stops the test.
    auto editCell = [&](const QString &text) {
        g.setCurrentIndex(g.model()->index(0, 0));
        g.edit(g.currentIndex());
        auto *editor = openEditor<QLineEdit>(&g);
        if (!editor)
            return false;
        // The mask's optional digit 9 becomes Qt's 0, which permits a digit without requiring one.
        // With a required digit the emptied cell at the end of this test could not be committed by
        // Return.
        EXPECT_EQ(editor->inputMask(), QStringLiteral("0000/00/00;_"));
        if (!text.isNull())
            editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        return true;
    };

    // Opened and left as it was: the row stays as it was.
    ASSERT_TRUE(editCell(QString()));
    // Writing the same date back would have put the row into the Edit state, so Browse shows that
    // nothing was entered.
    EXPECT_EQ(dates.State(), db::DatasetState::Browse);

    // The input mask spreads the eight digits over its blanks, so the editor holds 2025/12/31 and
    // that is the text read back through the format.
    ASSERT_TRUE(editCell(QStringLiteral("20251231")));
    EXPECT_EQ(rq.AsDateTime(), QDateTime(QDate(2025, 12, 31), QTime(0, 0)));
    EXPECT_EQ(g.model()->index(0, 0).data().toString(), QStringLiteral("2025/12/31"));

    // A date that does not exist is refused by the field and changes nothing.
    ASSERT_TRUE(editCell(QStringLiteral("20251340")));
    // The entry reads 2025/13/40, which has neither a valid month nor a valid day. One signal
    // reports it, and the date entered before stays.
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(rq.AsDateTime().date(), QDate(2025, 12, 31));

    // Every digit removed: no date.
    ASSERT_TRUE(editCell(QStringLiteral("")));
    EXPECT_TRUE(rq.IsNull());
    EXPECT_EQ(errors.count(), 1);
}

// What a clerk types into a date cell: the stored date, or the refusal naming the column.
TEST_F(GridTest, TypedDatesAreStoredOrRefusedByCaption)
{
    // The three columns differ in where their name in a refusal comes from: the first has a title
    // of its own, the second a label on its field, the third neither.
    Dataset lines;
    lines.AddField(QStringLiteral("SCRQ"), FieldType::DateTime);
    lines.AddField(QStringLiteral("YXQZ"), FieldType::DateTime).SetDisplayLabel(QStringLiteral("有效期"));
    lines.AddField(QStringLiteral("RQ"), FieldType::DateTime);
    lines.CreateDataSet();
    lines.Append();
    lines.Post();
    DataGrid g;
    g.setShowErrors(false);
    g.addColumn(QStringLiteral("SCRQ"), QStringLiteral("生产日期")).setDisplayFormat(QStringLiteral("YYYY/MM/DD"));
    g.addColumn(QStringLiteral("YXQZ"));
    g.addColumn(QStringLiteral("RQ"));
    g.setDataset(&lines);
    QSignalSpy errors(&g, &DataGrid::errorOccurred);
    db::Field &scrq = lines.FieldByName(QStringLiteral("SCRQ"));
    const QString refused = QStringLiteral("[生产日期]不是有效的日期，请按 2026-10-01 或 20261001 的格式输入。");
    // A date that none of the cases enters, so an untouched field can be told from a stored one.
    const QDateTime before(QDate(2000, 1, 1), QTime(0, 0));

    // Accepted are a four-digit year first, then month and day of one or two digits with
    // separators, or exactly eight digits without any. Full-width digits and separators, the
    // Chinese date signs and blanks around the parts count as well. Seven digits are refused,
    // since 2026101 could be split in two ways, and so are two-digit years, a year in last place,
    // a doubled separator and 1899. February 29 passes in the leap year 2028 and fails in 2027.
    const struct
    {
        const char *typed;
        QDate stored; // invalid: refused
    } cases[] = {
        {"20261001", QDate(2026, 10, 1)},
        {"2026-10-01", QDate(2026, 10, 1)},
        {"2026/10/01", QDate(2026, 10, 1)},
        {"2026.10.01", QDate(2026, 10, 1)},
        {"2026-1-5", QDate(2026, 1, 5)},
        {"2026/1/5", QDate(2026, 1, 5)},
        {"2026.1.5", QDate(2026, 1, 5)},
        {"2026年10月1日", QDate(2026, 10, 1)},
        {"２０２６－１０－０１", QDate(2026, 10, 1)},
        {"２０２６／１／５", QDate(2026, 1, 5)},
        {"2026。10。01", QDate(2026, 10, 1)},
        {" 2026 - 10 - 01 ", QDate(2026, 10, 1)},
        {"2028-02-29", QDate(2028, 2, 29)},
        {"261001", QDate()},
        {"26-10-01", QDate()},
        {"2026101", QDate()},
        {"202610011", QDate()},
        {"20261301", QDate()},
        {"2026-02-30", QDate()},
        {"2027-02-29", QDate()},
        {"2026--10-01", QDate()},
        {"01/10/2026", QDate()},
        {"18991231", QDate()},
        {"abc", QDate()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts from the same posted date. Without the reset, a refused entry would be
        // compared with whatever the case before it had stored.
        scrq.SetAsDateTime(before);
        lines.Post();
        errors.clear();
        // setData reports the outcome in two ways: its return value, and on a refusal one
        // errorOccurred signal whose first argument is the message.
        const bool accepted = g.model()->setData(g.model()->index(0, 0), QString::fromUtf8(c.typed));
        if (c.stored.isValid()) {
            EXPECT_TRUE(accepted);
            EXPECT_EQ(errors.count(), 0);
            // The time is midnight, because the typed text carries none.
            EXPECT_EQ(scrq.AsDateTime(), QDateTime(c.stored, QTime(0, 0)));
        } else {
            EXPECT_FALSE(accepted);
            ASSERT_EQ(errors.count(), 1);
            EXPECT_EQ(errors.at(0).at(0).toString(), refused);
            // A refusal leaves the field as it was rather than clearing it.
            EXPECT_EQ(scrq.AsDateTime(), before);
        }
    }

    // A stored form with its time is taken as it is; an empty cell clears the date.
    ASSERT_TRUE(g.model()->setData(g.model()->index(0, 2), QStringLiteral("2026-10-01 08:30:00")));
    EXPECT_EQ(lines.FieldByName(QStringLiteral("RQ")).AsDateTime(), QDateTime(QDate(2026, 10, 1), QTime(8, 30)));
    ASSERT_TRUE(g.model()->setData(g.model()->index(0, 0), QString()));
    EXPECT_TRUE(scrq.IsNull());

    // Without a title of its own the column is named by its field's label, else the field's name.
    errors.clear();
    EXPECT_FALSE(g.model()->setData(g.model()->index(0, 1), QStringLiteral("2026-13-01")));
    EXPECT_FALSE(g.model()->setData(g.model()->index(0, 2), QStringLiteral("1001")));
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("[有效期]不是有效的日期，请按 2026-10-01 或 20261001 的格式输入。"));
    EXPECT_EQ(errors.at(1).at(0).toString(), QStringLiteral("[RQ]不是有效的日期，请按 2026-10-01 或 20261001 的格式输入。"));
}

// A date cell's own set-text handler gets the date in the stored form, whatever was typed.
TEST_F(GridTest, DateSetTextHandlersGetTheStoredForm)
{
    Dataset lines;
    lines.AddField(QStringLiteral("YXQZ"), FieldType::DateTime);
    lines.CreateDataSet();
    lines.Append();
    lines.Post();
    QStringList handed;
    // An OnSetText handler takes over the storing, so it has to put the text into the field
    // itself. It records what it was handed to show that the grid reads and normalises the date
    // first.
    lines.FieldByName(QStringLiteral("YXQZ")).OnSetText = [&handed](db::Field &f, const QString &text) {
        handed << text;
        f.SetAsString(text);
    };
    DataGrid g;
    g.setShowErrors(false);
    g.setDataset(&lines);
    ASSERT_TRUE(g.model()->setData(g.model()->index(0, 0), QStringLiteral("2027/3/9")));
    EXPECT_FALSE(g.model()->setData(g.model()->index(0, 0), QStringLiteral("2027/3/32")));
    // One entry only: 2027/3/9 arrives as 2027-03-09 00:00:00, while 2027/3/32 is refused before
    // the handler is called.
    EXPECT_EQ(handed, QStringList{QStringLiteral("2027-03-09 00:00:00")});
}

TEST_F(GridTest, EditMasksBecomeTheEditorsInputMask)
{
    Dataset texts;
    texts.AddField(QStringLiteral("DH"), FieldType::String, 20);
    texts.CreateDataSet();
    texts.Append();
    texts.Post();
    DataGrid g;
    g.setDataset(&texts);
    // Digits trade places, since 9 is optional and 0 required in the mask but the other way round
    // in Qt; L, a, C, c and A become A, n, X, x and N. A leading ! and the middle part, 0 or 1,
    // are dropped, and <> turns into Qt's ! for ending a case rule. The last part is the blank
    // character, an underscore when left out. Plain letters that Qt would read as mask letters,
    // such as N and D, are escaped, and an empty mask stays empty.
    const std::pair<const char *, const char *> cases[] = {
        {"9999/99/99;1;_", "0000/00/00;_"},
        {"!000-0000;0;*", "999-9999;*"},
        {"(999)LLaa", "(000)AAnn;_"},
        {">ccC<>Ac", ">xxX!Nx;_"},
        {"\\9ND:", "\\9\\N\\D:;_"},
        {"", ""},
    };
    for (const auto &[mask, qt] : cases) {
        g.column(0).setEditMask(QString::fromUtf8(mask));
        g.setCurrentIndex(g.model()->index(0, 0));
        g.edit(g.currentIndex());
        auto *editor = openEditor<QLineEdit>(&g);
        ASSERT_NE(editor, nullptr) << mask;
        EXPECT_EQ(editor->inputMask(), QString::fromUtf8(qt)) << mask;
        // Escape closes the editor without entering anything, so the next mask gets a fresh editor
        // on an unchanged cell.
        QTest::keyClick(editor, Qt::Key_Escape);
    }
}

TEST_F(GridTest, PickItemColumnsOfferTheirTexts)
{
    Dataset rows;
    rows.AddField(QStringLiteral("LineNo"), FieldType::Integer);
    rows.AddField(QStringLiteral("XL"), FieldType::String, 20);
    rows.CreateDataSet();
    rows.Append();
    rows.FieldByName(QStringLiteral("LineNo")).SetAsInteger(1);
    rows.Post();
    DataGrid g;
    // The second argument restricts the column to its list: this combo box cannot be edited, while
    // the one for XL, added without the argument, takes typed text too.
    g.addColumn(QStringLiteral("LineNo")).setPickItems({"1", "2", "3", "4", "5"}, true);
    g.addColumn(QStringLiteral("XL")).setPickItems({QStringLiteral("大专"), QStringLiteral("本科")});
    g.setDataset(&rows);

    g.setCurrentIndex(g.model()->index(0, 0));
    g.edit(g.currentIndex());
    auto *combo = openEditor<QComboBox>(&g);
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEditable());
    ASSERT_EQ(combo->count(), 5);
    EXPECT_EQ(combo->currentText(), QStringLiteral("1"));
    // Index 2 is the text 3, which the integer field stores as the number 3.
    combo->setCurrentIndex(2);
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(rows.FieldByName(QStringLiteral("LineNo")).AsInteger(), 3);

    // Text outside the list is taken where the list allows it.
    g.setCurrentIndex(g.model()->index(0, 1));
    g.edit(g.currentIndex());
    combo = openEditor<QComboBox>(&g);
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->itemText(1), QStringLiteral("本科"));
    combo->setEditText(QStringLiteral("硕士"));
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(rows.FieldByName(QStringLiteral("XL")).AsString(), QStringLiteral("硕士"));
}

TEST_F(GridTest, FooterSumsFollowEditsAppendsAndDeletes)
{
    // The %1 in the text is replaced by the number of records.
    grid.column(0).setFooter(FooterKind::RecordCount, QStringLiteral("合计(记录:%1)"));
    grid.column(1).setFooter(FooterKind::Sum);
    grid.column(3).setFooter(FooterKind::Sum);
    grid.column(3).setDisplayFormat(QStringLiteral("0.00"));
    grid.column(4).setFooter(FooterKind::Text, QStringLiteral("元"));
    grid.setFooterVisible(true);

    EXPECT_EQ(grid.footerText(0), QStringLiteral("合计(记录:3)"));
    EXPECT_EQ(grid.footerText(1), QStringLiteral("7.50"));  // the field's two decimals
    EXPECT_EQ(grid.footerText(3), QStringLiteral("25.00")); // 3 + 20 + 2, calculated
    EXPECT_EQ(grid.footerText(2), QString());
    EXPECT_EQ(grid.footerText(4), QStringLiteral("元"));

    // An edit counts while the row is still being edited, and again after Cancel.
    ASSERT_TRUE(setCell(1, 1, QStringLiteral("3")));
    EXPECT_EQ(ds.State(), db::DatasetState::Edit);
    // Row A now has quantity 3: 1.5 + 3 + 4 = 8.5, and its amount is worked out again as 3 * 10,
    // giving 3 + 30 + 2 = 35.
    EXPECT_EQ(grid.footerText(1), QStringLiteral("8.50"));
    EXPECT_EQ(grid.footerText(3), QStringLiteral("35.00"));
    ds.Cancel();
    EXPECT_EQ(grid.footerText(1), QStringLiteral("7.50"));

    // Adds 0.25 to the quantities and 0.25 * 4 = 1 to the amounts.
    addRow(QStringLiteral("D"), 0.25, 4);
    EXPECT_EQ(grid.footerText(0), QStringLiteral("合计(记录:4)"));
    EXPECT_EQ(grid.footerText(1), QStringLiteral("7.75"));
    EXPECT_EQ(grid.footerText(3), QStringLiteral("26.00"));

    // Deletes row B with its quantity of 1.5, so 7.75 becomes 6.25.
    ds.First();
    ds.Delete();
    EXPECT_EQ(grid.footerText(0), QStringLiteral("合计(记录:3)"));
    EXPECT_EQ(grid.footerText(1), QStringLiteral("6.25"));

    // Filtering changes what the footer counts.
    ds.SetFilter([](Dataset &d) { return d.FieldByName(QStringLiteral("SL")).AsFloat() > 1; });
    // Of A 2, C 4 and D 0.25 the filter keeps the first two, so the count is 2 and the sum 6.
    ds.SetFiltered(true);
    EXPECT_EQ(grid.footerText(0), QStringLiteral("合计(记录:2)"));
    EXPECT_EQ(grid.footerText(1), QStringLiteral("6.00"));
}

TEST_F(GridTest, FooterSitsUnderTheRowsAndFollowsScrolling)
{
    for (int i = 0; i < 30; ++i)
        addRow(QStringLiteral("X%1").arg(i), 1, 1);
    grid.column(1).setFooter(FooterKind::Sum);
    grid.setFooterVisible(true);
    show();
    // Taken while the footer is shown. Both rectangles are in the grid's coordinates, so the
    // footer's top can be compared directly with the viewport's bottom.
    const QRect vg = grid.viewport()->geometry();
    const QRect fg = grid.footer()->geometry();
    EXPECT_TRUE(grid.footer()->isVisible());
    EXPECT_EQ(fg.top(), vg.bottom() + 1);
    EXPECT_EQ(fg.right(), vg.right());
    EXPECT_GT(fg.height(), 0);

    // At the end of the scroll range the last row is whole above the footer.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    const QRect last = grid.visualRect(grid.model()->index(grid.model()->rowCount() - 1, 0));
    // The two bounds together say that the last row ends inside the viewport and less than one row
    // height above its lower edge, so the footer neither covers it nor leaves a gap of a whole
    // row.
    EXPECT_LE(last.bottom(), grid.viewport()->height());
    EXPECT_GT(last.bottom(), grid.viewport()->height() - last.height());

    grid.setFooterVisible(false);
    EXPECT_FALSE(grid.footer()->isVisible());
    // With the footer gone the viewport takes its space back and reaches further down than before.
    EXPECT_GT(grid.viewport()->geometry().bottom(), vg.bottom());
}

// A grid with a footer that counts its layout passes.
class CountingGrid : public DataGrid
{
public:
    int passes = 0;

protected:
    // The table view calls this virtual method for each layout pass, so counting here also catches
    // passes that the grid or its scroll bars cause themselves.
    void updateGeometries() override
    {
        ++passes;
        DataGrid::updateGeometries();
    }
};

class FooterLayoutTest : public ::testing::Test
{
protected:
    // Each quantity is 1, so the footer's sum equals the number of rows. Showing the grid is
    // measured as well, and the fixture hands over a grid already at rest, so later counts contain
    // just the passes of the action under test.
    void fill(int rows)
    {
        ds.AddField(QStringLiteral("BM"), FieldType::String, 10);
        ds.AddField(QStringLiteral("SL"), FieldType::Float, 12, 2);
        ds.CreateDataSet();
        for (int i = 0; i < rows; ++i) {
            ds.Append();
            ds.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("X%1").arg(i));
            ds.FieldByName(QStringLiteral("SL")).SetAsFloat(1);
            ds.Post();
        }
        ds.First();
        grid.setShowErrors(false);
        grid.setDataset(&ds);
        grid.column(0).setFooter(FooterKind::RecordCount, QStringLiteral("合计(记录:%1)"));
        grid.column(1).setFooter(FooterKind::Sum);
        grid.setFooterVisible(true);
        grid.resize(300, 400);
        EXPECT_LT(passesOf([this] {
            grid.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        }), kFewPasses);
        expectAtRest();
    }

    // The layout passes an action takes, the event loop run after it until nothing is left; at
    // most two seconds of it, so that a grid that keeps laying itself out fails, not hangs.
    template <typename Action>
    int passesOf(Action action)
    {
        // Only the difference is returned, because the counter runs on from the grid's
        // construction.
        const int before = grid.passes;
        QElapsedTimer clock;
        clock.start();
        action();
        // Processes events until none are pending or the time is up. A grid that keeps posting
        // layout requests to itself uses up the whole time, which the check on the clock then
        // reports.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2000);
        EXPECT_LT(clock.elapsed(), 2000) << "the event loop never went quiet";
        return grid.passes - before;
    }

    // The grid at rest: another look brings no pass, the footer is right under the rows and the
    // vertical range is what the viewport above the footer leaves.
    void expectAtRest()
    {
        // An action that does nothing still runs the event loop, so a layout request left over
        // from earlier would be counted here.
        EXPECT_EQ(passesOf([] {}), 0);
        const QRect vg = grid.viewport()->geometry();
        EXPECT_EQ(grid.footer()->geometry().top(), vg.bottom() + 1);
        QScrollBar *vs = grid.verticalScrollBar();
        // In pixels: rows 600 high above a viewport of 400 give a maximum of 200, and rows that
        // fit give 0. The bar has to be visible exactly when there is something to scroll.
        EXPECT_EQ(vs->maximum(), qMax(0, grid.verticalHeader()->length() - vg.height()));
        EXPECT_EQ(vs->isVisible(), vs->maximum() > 0);
    }

    // Showing or hiding a scroll bar takes a pass or two more; the old loop took thousands.
    static constexpr int kFewPasses = 12;

    Dataset ds;
    CountingGrid grid;
};

// Rows that fit the viewport only without the footer: the vertical scroll bar is needed, and
// stays. (The grid's own pass used to size the scroll bar without the footer, and the two
// resized each other for ever.)
TEST_F(FooterLayoutTest, RowsThatFitOnlyWithoutTheFooterLeaveTheScrollBarShown)
{
    fill(10);
    ASSERT_FALSE(grid.verticalScrollBar()->isVisible());
    const int rows = grid.verticalHeader()->length();
    const int footer = grid.footer()->height();
    // What the grid's height holds besides rows and footer, such as the header and the frame.
    // Measured while the scroll bar is hidden, so that a target height can be built up from its
    // parts.
    const int around = grid.height() - grid.viewport()->height() - footer;
    // Half a footer of spare room puts the height right between the two answers. With rows of 300
    // and a footer of 24, the space is 312 without the footer, where the rows fit, but 288 above
    // it, where they do not.
    EXPECT_LT(passesOf([&] { grid.resize(grid.width(), around + rows + footer / 2); }), kFewPasses);
    expectAtRest();
    EXPECT_TRUE(grid.verticalScrollBar()->isVisible());

    // Scrolled to the end, the last row is whole above the footer.
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    const int last = ds.RecordCount() - 1;
    // The bottom edge of the last row falls exactly on the viewport's lower edge, with nothing cut
    // off and nothing left over.
    EXPECT_EQ(grid.rowViewportPosition(last) + grid.rowHeight(last), grid.viewport()->height());
}

// A whole warehouse: an edit, a scroll and a resize each come to rest in a few passes.
TEST_F(FooterLayoutTest, TenThousandRowsEditScrollAndResizeComeToRest)
{
    fill(10000);
    // The stocktake sets a footer text of its own after every count.
    ds.FieldByName(QStringLiteral("SL")).OnChange = [this](db::Field &) {
        // Changing the footer from inside the field's change handler makes a second request for
        // layout arrive in the middle of the entry.
        grid.column(0).setFooter(FooterKind::Text, QStringLiteral("已改"));
    };
    EXPECT_LT(passesOf([this] {
        grid.setCurrentIndex(grid.model()->index(0, 1));
        // The first digit opens the editor and replaces the cell's 1; the second goes to the open
        // editor, so the entry is 48.
        QTest::keyClicks(&grid, QStringLiteral("4"));
        auto *editor = openEditor<QLineEdit>(&grid);
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, QStringLiteral("8"));
        QTest::keyClick(editor, Qt::Key_Return);
    }), kFewPasses);
    expectAtRest();
    // 10000 rows of 1, one of which became 48: 10000 - 1 + 48 = 10047.
    EXPECT_EQ(grid.footerText(1), QStringLiteral("10047.00"));
    EXPECT_EQ(grid.footerText(0), QStringLiteral("已改"));

    EXPECT_LT(passesOf([this] { grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum()); }),
              kFewPasses);
    expectAtRest();
    const int last = ds.RecordCount() - 1;
    EXPECT_EQ(grid.rowViewportPosition(last) + grid.rowHeight(last), grid.viewport()->height());

    // One size is wide and low, the other narrow and high, so both scroll bars get their chance to
    // appear or go.
    for (const QSize size : {QSize(500, 300), QSize(200, 700)}) {
        EXPECT_LT(passesOf([&] { grid.resize(size); }), kFewPasses);
        expectAtRest();
    }
}

TEST_F(GridTest, EnterMovesToTheNextEditableCellAndRow)
{
    grid.column(0).setReadOnly(true); // BM; JE is calculated, NB hidden
    QSignalSpy past(&grid, &DataGrid::enterPastLastRow);
    setCurrent(0, 0);
    // Starting on the read-only BM, Enter passes through SL, DJ and MC, leaving out the calculated
    // JE in column 3 and the hidden NB in column 5. From MC it goes on to SL of the next row,
    // since BM is read-only there too.
    const QList<QPair<int, int>> expected = {{0, 1}, {0, 2}, {0, 4}, {1, 1}, {1, 2}, {1, 4}, {2, 1}};
    for (const auto &cellPos : expected) {
        press(Qt::Key_Return);
        EXPECT_EQ(current(), cellPos);
    }
    setCurrent(2, 4);
    press(Qt::Key_Enter);
    // After the last editable cell of the last row the grid just sends the signal and stays where
    // it is; adding a line is up to whoever listens.
    EXPECT_EQ(past.count(), 1);
    EXPECT_EQ(current(), qMakePair(2, 4));

    // The form appends a line on Enter past the last one; the grid moves into it.
    QObject::connect(&grid, &DataGrid::enterPastLastRow, &grid, [this] { ds.Append(); });
    // The connected slot runs during the key press, so the new row already exists when the grid
    // looks for its next cell again.
    press(Qt::Key_Return);
    EXPECT_EQ(ds.RecordCount(), 4);
    // The first editable cell of the new row, which counts as a record although it has not been
    // posted.
    EXPECT_EQ(current(), qMakePair(3, 1));

    // Backwards to the previous row's last editable cell.
    setCurrent(2, 1);
    EXPECT_TRUE(grid.moveToPreviousEditableCell());
    EXPECT_EQ(current(), qMakePair(1, 4));
}

// Where nothing can be entered there is no next cell to go to, so Enter reports the row as
// activated and the current cell does not move.
TEST_F(GridTest, EnterInAReadOnlyGridActivatesTheRow)
{
    grid.setReadOnly(true);
    QSignalSpy activated(&grid, &QAbstractItemView::activated);
    setCurrent(1, 0);
    press(Qt::Key_Return);
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(current(), qMakePair(1, 0));
}

TEST_F(GridTest, TypedEntryCommitsOnEnterAndPostsOnLeavingTheRow)
{
    show();
    std::vector<QString> texts;
    // The handler stores the text itself and notes it, so the test can see how often an entry
    // arrives and in which form.
    ds.FieldByName(QStringLiteral("SL")).OnSetText = [&](db::Field &f, const QString &text) {
        texts.push_back(text);
        f.SetAsString(text);
    };
    grid.column(1).setFooter(FooterKind::Sum);
    setCurrent(0, 1);
    // A printing key on a cell opens its editor with that key as the new text, so the digit is not
    // lost; the rest is typed into the editor.
    QTest::keyClicks(&grid, QStringLiteral("7"));
    ASSERT_TRUE(grid.isEditing());
    auto *editor = openEditor<QLineEdit>(&grid);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral(".5"));
    QTest::keyClick(editor, Qt::Key_Return);

    EXPECT_EQ(texts, std::vector<QString>{QStringLiteral("7.5")}); // through the field's handler
    EXPECT_EQ(ds.FieldByName(QStringLiteral("SL")).AsFloat(), 7.5);
    // Return commits the cell but not the row, which waits in the Edit state until the current
    // cell leaves it.
    EXPECT_EQ(ds.State(), db::DatasetState::Edit);
    // The pending 7.5 is counted already: 7.5 + 2 + 4 = 13.5.
    EXPECT_EQ(grid.footerText(1), QStringLiteral("13.50"));
    EXPECT_EQ(current(), qMakePair(0, 2));

    // Opening and leaving a cell without a change enters nothing.
    press(Qt::Key_F2);
    editor = openEditor<QLineEdit>(&grid);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(texts.size(), 1u);

    // Moving to another row posts the one left behind. RecNo counts from 1, so grid row 1 is
    // record 2.
    setCurrent(1, 1);
    EXPECT_EQ(ds.State(), db::DatasetState::Browse);
    EXPECT_EQ(ds.RecNo(), 2);
}

// However the mouse entered the cell, typing replaces its text; in a frozen column too.
TEST_F(GridTest, TypingIntoACellEnteredWithTheMouseReplacesItsText)
{
    grid.column(1).setDisplayFormat(QStringLiteral("0.00"));
    grid.setFrozenColumnCount(2); // BM and SL
    show();
    for (const lumora::testing::CellEntry entry : lumora::testing::kCellEntries) {
        // With two frozen columns SL is edited in the frozen view and DJ in the grid itself, so
        // each way of entering a cell is tried in both.
        for (const char *field : {"SL", "DJ"}) {
            SCOPED_TRACE(std::string(lumora::testing::cellEntryName(entry)) + " " + field);
            const int row = 1;
            db::Field &f = ds.FieldByName(QLatin1String(field));
            // SetRecNo counts records from 1, while grid rows, and ValueAt below, count from 0.
            ds.SetRecNo(row + 1);
            ds.Edit();
            // A known text to replace: if typing were added to the 1 instead of replacing it, the
            // stored value would not be 100.
            f.SetAsFloat(1);
            ds.Post();
            lumora::testing::typeIntoCell(grid, row, grid.columnByField(QLatin1String(field))->index(), entry,
                                          QStringLiteral("100"));
            EXPECT_FALSE(grid.isEditing());
            // Read by row rather than through the current record, so the check does not depend on
            // where the dataset stands after the entry.
            EXPECT_DOUBLE_EQ(ds.ValueAt(row, f).toDouble(), 100);
        }
    }
}

// A double click or a context menu on a frozen column is the grid's, as on any other column.
TEST_F(GridTest, AFrozenCellsDoubleClickAndContextMenuAreTheGrids)
{
    grid.setFrozenColumnCount(1);
    show();
    QSignalSpy doubleClicks(&grid, &QAbstractItemView::doubleClicked);
    grid.setContextMenuPolicy(Qt::CustomContextMenu);
    QSignalSpy menus(&grid, &QWidget::customContextMenuRequested);
    QTableView *frozen = grid.frozenView();
    ASSERT_TRUE(frozen && frozen->isVisible());
    // In the coordinates of the frozen view's own viewport, because the events are sent straight
    // to that widget.
    const QPoint cell = frozen->visualRect(frozen->model()->index(1, 0)).center();
    // The press makes the cell the pressed one; the double click then reports it.
    const auto doubleClick = [](QWidget *viewport, const QPoint &at) {
        // Sends the full sequence of a double click: press, release, double click, release. The
        // events are built by hand so that each one reaches exactly the given viewport.
        const QPointF local(at), global(viewport->mapToGlobal(at));
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(viewport, &release);
        QMouseEvent twice(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(viewport, &twice);
        QCoreApplication::sendEvent(viewport, &release);
    };
    doubleClick(frozen->viewport(), cell);
    ASSERT_EQ(doubleClicks.count(), 1);
    // The signal comes from the grid although the events went to the frozen view, and its index
    // names the row that was clicked.
    EXPECT_EQ(doubleClicks.at(0).at(0).toModelIndex().row(), 1);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, cell, frozen->viewport()->mapToGlobal(cell));
    QCoreApplication::sendEvent(frozen->viewport(), &menu);
    ASSERT_EQ(menus.count(), 1);
    // The reported position has to fit the grid's own indexAt, since a form uses it to find the
    // row its menu is for.
    EXPECT_EQ(grid.indexAt(menus.at(0).at(0).toPoint()).row(), 1);
}

TEST_F(GridTest, RefusedEntryIsReportedAndKeepsTheCell)
{
    Dataset counts;
    counts.AddField(QStringLiteral("JS"), FieldType::Integer);
    counts.AddField(QStringLiteral("BZ"), FieldType::String, 10);
    counts.CreateDataSet();
    counts.Append();
    counts.Post();
    DataGrid g;
    // Errors stay switched on for this grid, so the refusal shows a message as well as sending the
    // signal.
    g.setDataset(&counts);
    QSignalSpy errors(&g, &DataGrid::errorOccurred);
    g.setCurrentIndex(g.model()->index(0, 0));
    g.edit(g.currentIndex());
    auto *editor = openEditor<QLineEdit>(&g);
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("abc"));
    {
        // Answers the message in place of a real box, which would keep the key press waiting for a
        // click. It is limited to this block, so the script covers just the one Return.
        lumora::testing::ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("“abc”不是字段[JS]的有效值"), ui::Answer::Ok)
            .withCaption(QStringLiteral("提示"))
            .withIcon(ui::Icon::Warning);
        QTest::keyClick(editor, Qt::Key_Return);
    }
    EXPECT_EQ(errors.count(), 1);
    EXPECT_TRUE(counts.FieldByName(QStringLiteral("JS")).IsNull());
    // A refused Return does not move on to BZ; the cell stays current so that the entry can be
    // corrected.
    EXPECT_EQ(g.currentIndex().column(), 0);
}

TEST_F(GridTest, GridFollowsTheDatasetRowAndARefusedPostKeepsIt)
{
    // One direction: the dataset moves to row C and the grid's current row follows.
    ds.Locate(QStringLiteral("BM"), {QStringLiteral("C")});
    EXPECT_EQ(grid.currentIndex().row(), 2);
    setCurrent(1, 1);
    // The other direction: a new current cell in the grid moves the dataset's record.
    EXPECT_EQ(ds.RecNo(), 2);

    // Makes each post fail without a message, as a form does when its own check has already
    // refused the row.
    ds.BeforePost = [](Dataset &) { throw db::Abort(); };
    ASSERT_TRUE(setCell(1, 1, QStringLiteral("9")));
    setCurrent(0, 1);
    EXPECT_EQ(ds.RecNo(), 2);
    // Leaving row 1 tries to post it. As that fails, grid and dataset both stay on the row, and
    // its pending 9 is still in the Edit state instead of being lost.
    EXPECT_EQ(grid.currentIndex().row(), 1);
    EXPECT_EQ(ds.State(), db::DatasetState::Edit);
}

TEST_F(GridTest, KeysLeftToTheForm)
{
    // Insert and Delete are passed on as signals, so a form can ask or check before it changes the
    // dataset.
    QSignalSpy inserts(&grid, &DataGrid::insertKeyPressed);
    QSignalSpy deletes(&grid, &DataGrid::deleteKeyPressed);
    setCurrent(0, 1);
    press(Qt::Key_Insert);
    press(Qt::Key_Delete);
    EXPECT_EQ(inserts.count(), 1);
    EXPECT_EQ(deletes.count(), 1);
    EXPECT_EQ(ds.RecordCount(), 3); // the grid itself neither inserts nor deletes

    ASSERT_TRUE(setCell(0, 1, QStringLiteral("99")));
    // Outside an editor, Escape cancels the whole pending row, which brings the posted 1.50 back.
    press(Qt::Key_Escape);
    EXPECT_EQ(ds.State(), db::DatasetState::Browse);
    EXPECT_EQ(cell(0, 1), QStringLiteral("1.50"));
}

TEST_F(GridTest, EditButtonColumns)
{
    show();
    grid.column(1).setAlwaysShowEditButton(true);
    QSignalSpy clicks(&grid, &DataGrid::editButtonClicked);
    const QRect cellRect = grid.visualRect(grid.model()->index(1, 1));
    // Three pixels in from the right edge lies on the button; the click reports the cell's row and
    // column and makes the cell current.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(cellRect.right() - 3, cellRect.center().y()));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 1);
    EXPECT_EQ(clicks.at(0).at(1).toInt(), 1);
    EXPECT_EQ(current(), qMakePair(1, 1));

    // Near the left edge the same cell is just clicked, and the number of button clicks stays at
    // one.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(cellRect.left() + 3, cellRect.center().y()));
    EXPECT_EQ(clicks.count(), 1);
    // Ctrl+Enter presses the current cell's button from the keyboard, where Enter alone would move
    // on.
    press(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(GridTest, SortingByTitleTogglesAscendingThenDescending)
{
    show();
    QSignalSpy titles(&grid, &DataGrid::titleClicked);
    grid.setSortOnTitleClick(true);
    // Joins the first column from top to bottom, so the order of the rows can be compared as one
    // short text; unsorted it reads BAC.
    const auto codes = [this] {
        QStringList out;
        for (int r = 0; r < grid.model()->rowCount(); ++r)
            out << cell(r, 0);
        return out.join(QString());
    };
    // Five pixels into the first title, clear of its edge, where a press could start a resize
    // instead of a click.
    const int x = grid.horizontalHeader()->sectionViewportPosition(0) + 5;
    QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    EXPECT_EQ(titles.count(), 1);
    EXPECT_EQ(ds.Sort(), QStringLiteral("BM"));
    EXPECT_EQ(codes(), QStringLiteral("ABC"));
    EXPECT_EQ(grid.column(0).sortMarker(), SortMarker::Ascending);
    EXPECT_EQ(grid.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);

    QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    // A second click on the same title turns the direction round; the marker, the header's arrow
    // and the dataset's sort text have to agree each time.
    EXPECT_EQ(ds.Sort(), QStringLiteral("BM DESC"));
    EXPECT_EQ(codes(), QStringLiteral("CBA"));
    EXPECT_EQ(grid.column(0).sortMarker(), SortMarker::Descending);
    EXPECT_EQ(grid.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // Not on a calculated column, nor while a row is being edited.
    EXPECT_FALSE(grid.toggleSort(3));
    // Puts the row into the Edit state. Sorting is refused until it is finished, and the sort set
    // before stays in force.
    ASSERT_TRUE(setCell(0, 1, QStringLiteral("5")));
    EXPECT_FALSE(grid.toggleSort(1));
    EXPECT_EQ(ds.Sort(), QStringLiteral("BM DESC"));
}

TEST_F(GridTest, LookupAndPickListColumnsEditThroughACombo)
{
    Dataset units;
    units.AddField(QStringLiteral("BM"), FieldType::String, 4);
    units.AddField(QStringLiteral("MC"), FieldType::String, 10);
    units.CreateDataSet();
    for (const auto &[bm, mc] : {std::pair{"01", "盒"}, std::pair{"02", "瓶"}}) {
        units.Append();
        units.FieldByName(QStringLiteral("BM")).SetAsString(QString::fromUtf8(bm));
        units.FieldByName(QStringLiteral("MC")).SetAsString(QString::fromUtf8(mc));
        units.Post();
    }
    Dataset lines;
    lines.AddField(QStringLiteral("DWBM"), FieldType::String, 4);
    lines.AddField(QStringLiteral("DW2"), FieldType::String, 4);
    // DWMC holds nothing itself: it shows the MC of the units row whose BM equals this line's
    // DWBM, so 01 appears as 盒.
    lines.AddLookupField(QStringLiteral("DWMC"), QStringLiteral("DWBM"), &units, QStringLiteral("BM"), QStringLiteral("MC"));
    lines.CreateDataSet();
    lines.Append();
    lines.FieldByName(QStringLiteral("DWBM")).SetAsString(QStringLiteral("01"));
    lines.FieldByName(QStringLiteral("DW2")).SetAsString(QStringLiteral("02"));
    lines.Post();

    DataGrid g;
    g.addColumn(QStringLiteral("DWMC"), QStringLiteral("单位"));
    // The pick list does the same for a stored field: the field keeps the code while the cell
    // shows the text belonging to it.
    g.addColumn(QStringLiteral("DW2")).setPickList(&units, QStringLiteral("BM"), QStringLiteral("MC"));
    g.setDataset(&lines);
    QAbstractItemModel *m = g.model();
    EXPECT_EQ(m->index(0, 0).data().toString(), QStringLiteral("盒"));
    EXPECT_EQ(m->index(0, 1).data().toString(), QStringLiteral("瓶"));
    ASSERT_TRUE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);

    for (int column : {0, 1}) {
        g.setCurrentIndex(m->index(0, column));
        g.edit(g.currentIndex());
        auto *combo = openEditor<QComboBox>(&g);
        ASSERT_NE(combo, nullptr);
        ASSERT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->itemText(1), QStringLiteral("瓶"));
        // Each column changes to the other unit, so both entries are real changes: the first from
        // 01 to 02, the second from 02 to 01.
        combo->setCurrentIndex(column == 0 ? 1 : 0);
        QTest::keyClick(combo, Qt::Key_Return);
    }
    // A choice in the lookup column is written to its key field DWBM, and the shown name follows
    // from that.
    EXPECT_EQ(lines.FieldByName(QStringLiteral("DWBM")).AsString(), QStringLiteral("02"));
    EXPECT_EQ(lines.FieldByName(QStringLiteral("DW2")).AsString(), QStringLiteral("01"));
    EXPECT_EQ(m->index(0, 0).data().toString(), QStringLiteral("瓶"));
    EXPECT_EQ(m->index(0, 1).data().toString(), QStringLiteral("盒"));

    // Several list fields: the cell keeps the first (the code), the drop-down shows them all.
    g.columnByField(QStringLiteral("DW2"))->setPickList(&units, QStringLiteral("BM"), QStringLiteral("BM;MC"));
    EXPECT_EQ(m->index(0, 1).data().toString(), QStringLiteral("01"));
    g.setCurrentIndex(m->index(0, 1));
    g.edit(g.currentIndex());
    auto *combo = openEditor<QComboBox>(&g);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("02 瓶"));
    // The row shown as 02 瓶 stores its code, 02, and not the combined text.
    combo->setCurrentIndex(1);
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(lines.FieldByName(QStringLiteral("DW2")).AsString(), QStringLiteral("02"));
}

TEST_F(GridTest, CheckColumnsEnterTheirValues)
{
    DataGrid g;
    g.addColumn(QStringLiteral("MC"));
    // The first value is stored for a checked box, the second for an unchecked one.
    g.addColumn(QStringLiteral("NB")).setCheckValues(QStringLiteral("T"), QStringLiteral("F"));
    ds.FieldByName(QStringLiteral("NB")).SetVisible(true);
    g.setDataset(&ds);
    QAbstractItemModel *m = g.model();
    const QModelIndex nb = m->index(0, 1);
    // NB has not been filled in yet, and an empty field counts as unchecked.
    EXPECT_EQ(nb.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_TRUE(m->flags(nb) & Qt::ItemIsUserCheckable);
    ASSERT_TRUE(m->setData(nb, int(Qt::Checked), Qt::CheckStateRole));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NB")).AsString(), QStringLiteral("T"));
    EXPECT_EQ(nb.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    ASSERT_TRUE(m->setData(nb, int(Qt::Unchecked), Qt::CheckStateRole));
    // Unchecking enters the value F; it does not go back to the empty field the row started with.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("NB")).AsString(), QStringLiteral("F"));
}

TEST_F(GridTest, FrozenColumnsAreTheFirstShownOnes)
{
    show();
    QTableView *frozen = grid.frozenView();
    EXPECT_FALSE(frozen->isVisible());

    // Hides a column between others, so counting shown columns and counting column indexes give
    // different answers.
    grid.column(1).setVisible(false);
    struct Case
    {
        int count;
        QList<int> frozenColumns;
    };
    // Shown columns: BM, DJ, JE, MC (SL and NB hidden).
    const Case cases[] = {{1, {0}}, {2, {0, 2}}, {3, {0, 2, 3}}, {4, {0, 2, 3, 4}}, {9, {0, 2, 3, 4}}};
    // Two frozen columns are 0 and 2, since the hidden 1 is not counted, and a count of 9 freezes
    // just the four that are shown. Asking for more than there are is allowed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        grid.setFrozenColumnCount(c.count);
        int width = 0;
        QList<int> shownInFrozen;
        for (int col = 0; col < grid.columnCount(); ++col) {
            EXPECT_EQ(grid.isFrozen(col), c.frozenColumns.contains(col));
            if (!frozen->isColumnHidden(col))
                shownInFrozen << col;
        }
        for (int col : c.frozenColumns)
            width += grid.columnWidth(col);
        EXPECT_EQ(shownInFrozen, c.frozenColumns);
        EXPECT_TRUE(frozen->isVisible());
        // The frozen view is exactly as wide as its columns in the grid, so it covers them and not
        // a pixel of the next one.
        EXPECT_EQ(frozen->width(), width);
        EXPECT_EQ(frozen->x(), grid.viewport()->x());
    }

    grid.setFrozenColumnCount(2);
    // Widths and the current cell are shared with the grid.
    grid.setColumnWidth(0, 111);
    EXPECT_EQ(frozen->columnWidth(0), 111);
    EXPECT_EQ(frozen->width(), 111 + grid.columnWidth(2));
    EXPECT_EQ(grid.column(0).width(), 111);
    EXPECT_EQ(frozen->selectionModel(), grid.selectionModel());

    // Scrolling sideways leaves the frozen view where it is and keeps cells out from under it.
    const int x = frozen->x();
    // Wider than the grid itself, so there is something to scroll sideways.
    grid.setColumnWidth(4, 600);
    QApplication::processEvents(); // the scroll range follows widths on the next pass
    grid.scrollTo(grid.model()->index(0, 4));
    EXPECT_GT(grid.horizontalScrollBar()->value(), 0);
    EXPECT_EQ(frozen->x(), x);
    grid.scrollTo(grid.model()->index(0, 3));
    // Being inside the viewport is not enough here: the frozen view lies over its left part, so a
    // cell scrolled to has to start to the right of it.
    EXPECT_GE(grid.visualRect(grid.model()->index(0, 3)).left(), frozen->width());

    // A frozen cell is edited in the frozen view, above the grid.
    setCurrent(1, 2);
    QTest::keyClicks(&grid, QStringLiteral("3"));
    // The editor has to open in the frozen view. One in the grid would sit underneath it and be
    // hidden.
    EXPECT_EQ(openEditor<QLineEdit>(&grid), nullptr);
    auto *editor = openEditor<QLineEdit>(frozen);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("DJ")).AsFloat(), 3.0);
    EXPECT_EQ(current(), qMakePair(1, 4)); // on past the calculated JE

    grid.setFrozenColumnCount(0);
    EXPECT_FALSE(frozen->isVisible());
    EXPECT_FALSE(grid.isFrozen(0));
}

TEST_F(GridTest, LayoutUpdatesApplyOnceAtTheEnd)
{
    QSignalSpy headers(grid.model(), &QAbstractItemModel::headerDataChanged);
    {
        // Holds back the changes made to the columns until it goes out of scope, so the block
        // around it is part of the test.
        DataGrid::LayoutUpdate update(grid);
        grid.column(0).setTitle(QStringLiteral("编码"));
        grid.column(1).setWidth(150);
        grid.column(4).setVisible(false);
        EXPECT_EQ(headers.count(), 0);
        // Inside the block neither the titles nor the hiding have reached the view yet.
        EXPECT_FALSE(grid.isColumnHidden(4));
    }
    // Two changed columns and a hidden one come out as a single header signal when the block ends.
    EXPECT_EQ(headers.count(), 1);
    EXPECT_TRUE(grid.isColumnHidden(4));
    EXPECT_EQ(grid.columnWidth(1), 150);
    EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("编码"));
}

// Default widths come from the grid's font: names hold twelve characters even where the query
// gives no width and the columns were laid out before the data came; a caption gets its room; a
// width of the column's own wins.
TEST_F(GridTest, DefaultWidthsFollowTheFontAndOwnWidthsWin)
{
    Dataset drugs;
    drugs.AddField(QStringLiteral("BM"), FieldType::String, 20);
    drugs.AddField(QStringLiteral("MC"), FieldType::String);         // a query column: no width
    drugs.AddField(QStringLiteral("SCCJ"), FieldType::String, 50);
    drugs.AddField(QStringLiteral("BZ"), FieldType::String, 60);     // long text: read as a name
    drugs.AddField(QStringLiteral("JLDW"), FieldType::String, 2);
    drugs.AddField(QStringLiteral("LSJ"), FieldType::Float, 12, 2);
    drugs.AddField(QStringLiteral("DJ"), FieldType::Float, 12, 2);
    drugs.CreateDataSet();
    drugs.Append();
    drugs.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("复方氨酚烷胺胶囊(感康)"));
    drugs.Post();

    DataGrid g;
    g.addColumn(QStringLiteral("BM"), QStringLiteral("药品编码"));
    g.addColumn(QStringLiteral("MC"), QStringLiteral("药品名称"));
    // A name column created with a small width still has to pass checkNames, which includes column
    // 2; setWidth(60) further down is kept as it is.
    g.addColumn(QStringLiteral("SCCJ"), QStringLiteral("生产厂家"), 60);
    g.addColumn(QStringLiteral("BZ"), QStringLiteral("备注"));
    g.addColumn(QStringLiteral("JLDW"), QStringLiteral("单位(最小包装)"));
    g.addColumn(QStringLiteral("LSJ"), QStringLiteral("零售价"), 70);
    // Asks for room for six characters rather than for pixels. checkNames holds this column
    // between six digits and seven digits plus 8 pixels.
    g.addColumn(QStringLiteral("DJ"), QStringLiteral("单价")).setCharacters(6);
    g.setDataset(&drugs);

    // Measured again on each call, because the font changes during the test. The second value is
    // twelve full-width characters, the least room a name column gets.
    auto nameRoom = [&g] {
        const QFontMetrics fm(g.font());
        return std::pair{fm.horizontalAdvance(QStringLiteral("复方氨酚烷胺胶囊(感康)")),
                         fm.horizontalAdvance(QString(12, QChar(0x4E2D)))};
    };
    auto checkNames = [&] {
        const auto [name, twelve] = nameRoom();
        for (int c : {1, 2, 3}) {
            SCOPED_TRACE(c);
            EXPECT_GE(g.columnWidth(c), twelve);
            EXPECT_GE(g.columnWidth(c), name);
            // The column and the header section have to report the same width, also when it is a
            // default and not one set by hand.
            EXPECT_EQ(g.column(c).width(), g.columnWidth(c));
        }
        const QFontMetrics fm(g.font());
        EXPECT_GE(g.columnWidth(0), 20 * fm.horizontalAdvance(QLatin1Char('0')));
        EXPECT_GE(g.columnWidth(6), 6 * fm.horizontalAdvance(QLatin1Char('0')));
        EXPECT_LT(g.columnWidth(6), 7 * fm.horizontalAdvance(QLatin1Char('0')) + 8);
    };
    checkNames();
    const QFontMetrics header(g.horizontalHeader()->font());
    EXPECT_GE(g.columnWidth(4), header.horizontalAdvance(QStringLiteral("单位(最小包装)")));
    // A design width is in pixels at 96 dpi.
    EXPECT_EQ(g.columnWidth(5), qRound(70 * g.logicalDpiX() / 96.0));

    // A larger font widens every default.
    const int before = g.columnWidth(1);
    QFont larger = g.font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    // Setting the font has to work the default widths out again, without the dataset or the
    // columns being touched.
    g.setFont(larger);
    EXPECT_GT(g.columnWidth(1), before);
    checkNames();

    // A width of the column's own is kept, below the names' minimum too, until it is given up.
    g.column(1).setWidth(60);
    // Reopening the dataset and changing the font are both occasions for new default widths, and
    // neither may replace the 60 set by hand.
    drugs.Close();
    drugs.CreateDataSet();
    g.setFont(QFont(larger.family(), 9));
    EXPECT_TRUE(g.column(1).hasOwnWidth());
    EXPECT_EQ(g.columnWidth(1), 60);
    // Zero gives the column's own width up, and the default for the current font applies again.
    g.column(1).setWidth(0);
    EXPECT_GE(g.columnWidth(1), nameRoom().second);
}

TEST_F(GridTest, AutomaticColumnsFollowTheFieldsAddedOnesStay)
{
    Dataset other;
    other.AddField(QStringLiteral("X"), FieldType::String, 4);
    other.CreateDataSet();
    // Columns made from the fields are replaced along with the dataset: six become one.
    grid.setDataset(&other);
    EXPECT_EQ(grid.columnCount(), 1);

    DataGrid g;
    g.addColumn(QStringLiteral("BM"), QStringLiteral("编码"), 90);
    // Added by hand, so it stays although the dataset has no such field; it has a null field and
    // empty cells.
    g.addColumn(QStringLiteral("MISSING"));
    g.setDataset(&ds);
    ASSERT_EQ(g.columnCount(), 2);
    EXPECT_EQ(g.columnWidth(0), 90);
    EXPECT_EQ(g.column(1).field(), nullptr);
    EXPECT_EQ(g.model()->index(0, 1).data().toString(), QString());
    // Field names are found whatever their case, and the result is the column object itself, not a
    // copy.
    EXPECT_EQ(g.columnByField(QStringLiteral("bm")), &g.column(0));
    // Without any added columns the grid goes back to making one for each field of the dataset,
    // the hidden one included.
    g.clearColumns();
    EXPECT_EQ(g.columnCount(), 6);
}

TEST_F(GridTest, BandedTitlesShareOneBandOverTheirCaptions)
{
    show();
    QHeaderView *header = grid.horizontalHeader();
    EXPECT_FALSE(grid.hasBandedTitles());
    {
        // The first column added by hand takes the place of the six automatic ones, so from here
        // on the indexes are BM 0, SL 1, DJ 2, MC 3, JE 4. The titles are split at the bar into
        // band and caption.
        DataGrid::LayoutUpdate update(grid);
        grid.addColumn(QStringLiteral("BM"), QStringLiteral("编码"));
        grid.addColumn(QStringLiteral("SL"), QStringLiteral("入库|数量"));
        grid.addColumn(QStringLiteral("DJ"), QStringLiteral("入库|单价"));
        grid.addColumn(QStringLiteral("MC"), QStringLiteral("名称"));
        grid.addColumn(QStringLiteral("JE"), QStringLiteral("入库|金额"));
    }
    ASSERT_TRUE(grid.hasBandedTitles());
    // Two rows of titles; the header goes back to one row at the end.
    const int oneRow = header->height() / 2;
    ASSERT_GT(oneRow, 0);
    // The whole title stays the column's title (exports and layouts); the header shows it in two parts.
    EXPECT_EQ(grid.column(1).title(), QStringLiteral("入库|数量"));
    EXPECT_EQ(grid.column(1).band(), QStringLiteral("入库"));
    EXPECT_EQ(grid.column(1).caption(), QStringLiteral("数量"));
    EXPECT_TRUE(grid.column(0).band().isEmpty());
    EXPECT_EQ(grid.column(0).caption(), QStringLiteral("编码"));

    using Span = std::pair<int, int>;
    EXPECT_EQ(grid.titleBandColumns(0), Span(-1, -1));
    // First and last column of the band; each column in it gives the same answer, and -1, -1 means
    // no band.
    EXPECT_EQ(grid.titleBandColumns(1), Span(1, 2));
    EXPECT_EQ(grid.titleBandColumns(2), Span(1, 2));
    // Not a neighbour: a column without the band stands between.
    EXPECT_EQ(grid.titleBandColumns(4), Span(4, 4));

    const QRect band = grid.titleBandRect(2);
    EXPECT_EQ(band, grid.titleBandRect(1));
    EXPECT_EQ(band.left(), header->sectionViewportPosition(1));
    // QRect's right edge is the last pixel inside, hence the minus one.
    EXPECT_EQ(band.right(), header->sectionViewportPosition(2) + header->sectionSize(2) - 1);
    EXPECT_EQ(band.top(), 0);
    EXPECT_EQ(band.height(), oneRow);
    EXPECT_TRUE(grid.titleBandRect(0).isEmpty());
    // Captions take the lower row; a title without a band both rows.
    EXPECT_EQ(grid.titleCaptionRect(1).top(), oneRow);
    EXPECT_EQ(grid.titleCaptionRect(1).width(), header->sectionSize(1));
    EXPECT_EQ(grid.titleCaptionRect(0).height(), 2 * oneRow);
    // Grabbing paints the header, so the drawing of the two-row titles is run too and not just its
    // geometry.
    EXPECT_FALSE(header->grab().toImage().isNull());

    // Hidden columns do not part neighbours; the frozen edge does.
    grid.column(3).setVisible(false);
    // Hiding MC makes SL, DJ and JE neighbours, so the span runs to 4 with the hidden column 3
    // inside it.
    EXPECT_EQ(grid.titleBandColumns(1), Span(1, 4));
    grid.setFrozenColumnCount(2);
    // Column 1 is frozen and column 2 is not, so the band is cut there into two parts, each with
    // its own rectangle in its own header.
    EXPECT_EQ(grid.titleBandColumns(1), Span(1, 1));
    EXPECT_EQ(grid.titleBandColumns(2), Span(2, 4));
    EXPECT_EQ(grid.titleBandRect(1).left(), grid.frozenView()->horizontalHeader()->sectionViewportPosition(1));
    // The frozen view's header has to take two rows as well, or its rows would not line up with
    // the grid's.
    EXPECT_EQ(grid.frozenView()->horizontalHeader()->height(), 2 * oneRow);
    EXPECT_FALSE(grid.frozenView()->horizontalHeader()->grab().toImage().isNull());

    // Without a band the header is one row again.
    grid.setFrozenColumnCount(0);
    for (int c : {1, 2, 4})
        grid.column(c).setTitle(grid.column(c).caption());
    // Each title was replaced by its caption alone, so no bar is left and the header gives its
    // second row back.
    EXPECT_FALSE(grid.hasBandedTitles());
    EXPECT_EQ(header->height(), oneRow);
}

} // namespace
