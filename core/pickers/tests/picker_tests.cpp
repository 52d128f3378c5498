/*
 * Exercises PickerDialog through TestPicker, a subclass that makes the protected setup calls
 * public and fills its list from literal rows, so the first group of tests works on memory data.
 * Those tests send key events or call the click handlers, then read result(), ResultCode() and the
 * current row. RunPicker is tested with a ScriptedResponder, whose lambda plays the user while the
 * dialog would be running. The paging tests at the end use a fixture that inserts five partners
 * and counts reloads through a pager callback, and they run on both engines.
 */
#include "core/pickers/picker.h"

#include "core/lists/paging.h"
#include "testing/core_fixture.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <stdexcept>
#include <vector>

namespace lumora::core {
namespace {

using ::lumora::testing::ScriptedResponder;
using ui::Answer;

QString u(const char *text) { return QString::fromUtf8(text); }

// Delivers the key synchronously, so a test can read the outcome on the next line. No key release
// is sent, and the target needs neither focus nor a visible window.
void press(QWidget *target, int key, const QString &text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The event may live on the stack because sendEvent, unlike postEvent, does not take
    // ownership.
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &event);
}

void pressEnter(QWidget *target) { press(target, Qt::Key_Return, QStringLiteral("\r")); }

// A picker over a memory list of (BM, MC, JP) rows.
class TestPicker : public PickerDialog
{
public:
    using PickerDialog::addDoubleClickBox;
    using PickerDialog::addHelpButton;
    using PickerDialog::addLocalFilter;
    using PickerDialog::addPagedList;
    using PickerDialog::addTree;
    using PickerDialog::setEnterRule;
    using PickerDialog::setInitialFilter;
    using PickerDialog::setPlusChooses;
    using PickerDialog::setResult;

    // Empty rows leave List() without fields or data. The paging fixture relies on this form and
    // lets addPagedList supply the list.
    explicit TestPicker(const QList<QStringList> &rows = {})
    {
        // expectDialog finds the dialog by this name, and the paged list stores its page size in a
        // settings section of the same name.
        setObjectName(QStringLiteral("FormTestPicker"));
        if (rows.isEmpty())
            return;
        List().AddField(QStringLiteral("BM"), db::FieldType::String, 10);
        List().AddField(QStringLiteral("MC"), db::FieldType::String, 50);
        List().AddField(QStringLiteral("JP"), db::FieldType::String, 10);
        List().CreateDataSet();
        for (const QStringList &row : rows) {
            List().Append();
            // value() gives an empty string for a missing index, so a short row is allowed.
            List().FieldByName(QStringLiteral("BM")).SetAsString(row.value(0));
            List().FieldByName(QStringLiteral("MC")).SetAsString(row.value(1));
            List().FieldByName(QStringLiteral("JP")).SetAsString(row.value(2));
            List().Post();
        }
        // Appending leaves the cursor on the last row. Tests that choose without moving expect row
        // 1.
        List().First();
    }

    // Null until addOtherControl() runs; afterwards the dialog owns it as its parent.
    QLineEdit *other = nullptr;
    // Answer given by canClose(). A test sets it to false to make the dialog refuse to close.
    bool allowClose = true;

    void addOtherControl()
    {
        other = new QLineEdit(this);
        TopBar()->addWidget(other);
    }

    // Collects the codes that pass the current filter, in list order. It leaves the cursor at the
    // end, so read the current row before calling it.
    QStringList visibleCodes()
    {
        QStringList out;
        for (List().First(); !List().Eof(); List().Next())
            out << List().FieldByName(QStringLiteral("BM")).AsString();
        return out;
    }

protected:
    bool canClose(int) override { return allowClose; }
};

// Chosen so that filters can be told apart: "0" begins two codes but sits inside "103", and among
// the initials "B" and "FP" occur only in BLFP.
const QList<QStringList> kRows = {
    {"01", u("阿莫西林胶囊"), "AMXLJN"},
    {"02", u("布洛芬片"), "BLFP"},
    {"103", u("复方甘草片"), "FFGCP"},
};

// The flag beside a field is true for a match from the beginning and false for a match anywhere.
// The first entry names three fields, and a row passes when one of them matches.
QList<PickerFilterColumn> codeTableFilter()
{
    return {
        {u("全部"), {{"BM", true}, {"MC", false}, {"JP", false}}},
        {u("编码"), {{"BM", true}}},
        {u("名称"), {{"MC", false}}},
        {u("简拼"), {{"JP", false}}},
    };
}

TEST(Picker, ChoosingTakesCodeAndNameOfTheCurrentRow)
{
    TestPicker picker(kRows);
    // RecNo counts from 1, so this is the row with code "02".
    picker.List().SetRecNo(2);
    EXPECT_TRUE(picker.btOKClick());
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(picker.ResultCode(), QStringLiteral("02"));
    EXPECT_EQ(picker.ResultName(), u("布洛芬片"));
}

TEST(Picker, NothingToChooseKeepsTheDialogOpen)
{
    // A row without a code, and an empty list.
    TestPicker noCode({{"", u("无编码"), ""}});
    // A name alone is not enough: the choice is refused because BM is empty.
    EXPECT_FALSE(noCode.btOKClick());
    EXPECT_NE(noCode.result(), QDialog::Accepted);

    TestPicker empty(kRows);
    empty.List().EmptyDataSet();
    EXPECT_FALSE(empty.btOKClick());
    EXPECT_NE(empty.result(), QDialog::Accepted);
    EXPECT_TRUE(empty.ResultCode().isEmpty());
}

TEST(Picker, PlusChoosesAndIsNeverTyped)
{
    TestPicker picker(kRows);
    picker.addLocalFilter(codeTableFilter());
    // "B" leaves just the row with initials BLFP, so the plus key below must choose "02" and not
    // "01".
    picker.FilterText()->setText(QStringLiteral("B"));
    press(picker.FilterText(), Qt::Key_Plus, QStringLiteral("+"));
    EXPECT_EQ(picker.result(), QDialog::Accepted);
    EXPECT_EQ(picker.FilterText()->text(), QStringLiteral("B"));
    EXPECT_EQ(picker.ResultCode(), QStringLiteral("02"));

    // In the grid too; a picker without the rule lets the key through.
    TestPicker inGrid(kRows);
    // The keypad modifier must not stop the key from being recognised.
    press(inGrid.Grid(), Qt::Key_Plus, QStringLiteral("+"), Qt::KeypadModifier);
    EXPECT_EQ(inGrid.result(), QDialog::Accepted);

    TestPicker noPlus(kRows);
    noPlus.addLocalFilter(codeTableFilter());
    noPlus.setPlusChooses(false);
    press(noPlus.FilterText(), Qt::Key_Plus, QStringLiteral("+"));
    EXPECT_NE(noPlus.result(), QDialog::Accepted);
    EXPECT_EQ(noPlus.FilterText()->text(), QStringLiteral("+"));
}

TEST(Picker, EscapeClosesWithoutAChoice)
{
    TestPicker picker(kRows);
    picker.addLocalFilter(codeTableFilter());
    // The cursor sits on a valid row, so the empty ResultCode() below shows that Esc took nothing
    // from it.
    picker.List().SetRecNo(2);
    press(picker.Grid(), Qt::Key_Escape);
    EXPECT_EQ(picker.result(), QDialog::Rejected);
    EXPECT_TRUE(picker.ResultCode().isEmpty());

    // A close the dialog refuses keeps it open.
    TestPicker refusing(kRows);
    // A QDialog's result starts as Rejected and cannot reveal a refused close, so visibility is
    // checked, which needs the dialog shown.
    refusing.show();
    refusing.allowClose = false;
    press(refusing.Grid(), Qt::Key_Escape);
    EXPECT_TRUE(refusing.isVisible());
    refusing.allowClose = true;
    refusing.btExitClick();
    EXPECT_FALSE(refusing.isVisible());
}

TEST(Picker, UpAndDownInTheFilterTextMoveTheGridRow)
{
    TestPicker picker(kRows);
    picker.addLocalFilter(codeTableFilter());
    ASSERT_EQ(picker.List().RecNo(), 1);
    // Two presses move from row 1 to row 3, and one Up returns to row 2. The filter text stays
    // empty throughout.
    press(picker.FilterText(), Qt::Key_Down);
    press(picker.FilterText(), Qt::Key_Down);
    EXPECT_EQ(picker.List().RecNo(), 3);
    press(picker.FilterText(), Qt::Key_Up);
    EXPECT_EQ(picker.List().RecNo(), 2);
    EXPECT_TRUE(picker.FilterText()->text().isEmpty());
}

struct EnterCase
{
    // Set on the picker before the key is sent.
    PickerEnter rule;
    const char *where; // "filter", "grid", "other"
    const char *text;  // filter text
    // Whether Enter is expected to end with Accepted.
    bool chooses;
};

TEST(Picker, EnterFollowsTheRule)
{
    // ChooseWhenFiltered needs text in the filter: "B" chooses and "" does not. Choose works from
    // the filter and the grid but not from another control, ChooseAnywhere covers that control
    // too, and NextControl does not choose even with text.
    const std::vector<EnterCase> cases = {
        {PickerEnter::ChooseWhenFiltered, "filter", "B", true},
        {PickerEnter::ChooseWhenFiltered, "filter", "", false},
        {PickerEnter::ChooseWhenFiltered, "grid", "", false},
        {PickerEnter::Choose, "filter", "", true},
        {PickerEnter::Choose, "grid", "", true},
        {PickerEnter::Choose, "other", "", false},
        {PickerEnter::ChooseAnywhere, "other", "", true},
        {PickerEnter::NextControl, "filter", "B", false},
        {PickerEnter::NextControl, "other", "", false},
    };
    for (const EnterCase &c : cases) {
        // A fresh picker for each case, since an accepted result would carry over into the next
        // one.
        TestPicker picker(kRows);
        picker.addLocalFilter(codeTableFilter());
        picker.addOtherControl();
        picker.setEnterRule(c.rule);
        picker.FilterText()->setText(QString::fromUtf8(c.text));
        const QString where = QString::fromUtf8(c.where);
        // The casts give the branches a common type, because the grid and line edit pointers do
        // not convert to each other.
        QWidget *target = where == QLatin1String("filter") ? static_cast<QWidget *>(picker.FilterText())
                          : where == QLatin1String("grid") ? static_cast<QWidget *>(picker.Grid())
                                                           : picker.other;
        pressEnter(target);
        EXPECT_EQ(picker.result() == QDialog::Accepted, c.chooses) << int(c.rule) << " " << c.where << " " << c.text;
    }
}

TEST(Picker, DoubleClickHonoursTheBox)
{
    TestPicker plain(kRows);
    EXPECT_TRUE(plain.GridDblClick());

    TestPicker boxed(kRows);
    QCheckBox *box = boxed.addDoubleClickBox();
    EXPECT_EQ(box->text(), u("双击选中"));
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    EXPECT_FALSE(boxed.GridDblClick());
    EXPECT_NE(boxed.result(), QDialog::Accepted);
    box->setChecked(true);
    EXPECT_TRUE(boxed.GridDblClick());
}

struct FilterCase
{
    // Index into the list returned by codeTableFilter().
    int column;
    const char *text;
    QStringList codes;
};

TEST(Picker, LocalFilterTestsLoadedRows)
{
    // In "甘%片" the percent sign spans the "草" of 复方甘草片. "0_" needs one more character after a
    // leading 0, which "01" and "02" have and "103" lacks.
    const std::vector<FilterCase> cases = {
        {0, "", {"01", "02", "103"}},
        {0, "0", {"01", "02"}},            // a code test matches the beginning
        {0, "fp", {"02"}},                 // names anywhere, letter case ignored
        {1, "1", {"103"}},
        {2, "片", {"02", "103"}},
        {2, "甘%片", {"103"}},             // "%" keeps its meaning
        {1, "0_", {"01", "02"}},           // so does "_"
        {3, "x", {"01"}},
        {2, "nothing", {}},
    };
    for (const FilterCase &c : cases) {
        TestPicker picker(kRows);
        picker.addLocalFilter(codeTableFilter());
        // The column comes before the text because changing the column clears the text.
        picker.FilterColumns()->setCurrentIndex(c.column);
        picker.FilterText()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(picker.visibleCodes(), c.codes) << c.column << " " << c.text;
    }

    // Another column clears the text and with it the filter; the argument filters at once.
    TestPicker picker(kRows);
    picker.addLocalFilter(codeTableFilter());
    picker.setInitialFilter(QStringLiteral("BLF"));
    // "BLF" is tested under the first column and matches the initials BLFP.
    EXPECT_EQ(picker.visibleCodes(), QStringList{"02"});
    picker.FilterColumns()->setCurrentIndex(2);
    EXPECT_TRUE(picker.FilterText()->text().isEmpty());
    EXPECT_EQ(picker.visibleCodes().size(), 3);
}

TEST(Picker, HelpShowsTheHotKeys)
{
    ScriptedResponder responder;
    // The scripted expectation is what checks the text, caption and icon, so it must exist before
    // the button is clicked.
    responder.expectMessage(u("[F1过滤][F2明细][F3单位类别]"), Answer::Ok)
        .withCaption(u("[热键]提示："))
        .withIcon(ui::Icon::Information);
    TestPicker picker(kRows);
    picker.addTree();
    picker.addHelpButton(u("热键[&H]"), u("[F1过滤][F2明细][F3单位类别]"), u("[热键]提示："));
    picker.HelpButton()->click();
}

TEST(Picker, RunPickerCopiesOnlyAChoiceAndFreesTheDialog)
{
    QString code = QStringLiteral("old");
    // A QPointer becomes null when its object is destroyed, which lets the test see that the
    // dialog was freed without touching freed memory.
    QPointer<TestPicker> seen;
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormTestPicker"), [&](QDialog &d) {
            seen = static_cast<TestPicker *>(&d);
            static_cast<TestPicker &>(d).btExitClick();
            return d.result();
        });
        // After btExitClick() the callback must not run: code would otherwise lose its "old"
        // value.
        EXPECT_FALSE(RunPicker<TestPicker>(std::make_unique<TestPicker>(kRows),
                                           [&](TestPicker &p) { code = p.ResultCode(); }));
    }
    EXPECT_EQ(code, QStringLiteral("old"));
    EXPECT_TRUE(seen.isNull());

    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormTestPicker"), [&](QDialog &d) {
            static_cast<TestPicker &>(d).btOKClick();
            return d.result();
        });
        EXPECT_TRUE(RunPicker<TestPicker>(std::make_unique<TestPicker>(kRows),
                                          [&](TestPicker &p) { code = p.ResultCode(); }));
    }
    EXPECT_EQ(code, QStringLiteral("01"));

    // Freed when an exception passes through.
    {
        ScriptedResponder responder;
        // The return type is written out because a body that only throws would be deduced as void.
        responder.expectDialog(QStringLiteral("FormTestPicker"), [&](QDialog &d) -> int {
            seen = static_cast<TestPicker *>(&d);
            throw std::runtime_error("lost");
        });
        // Called without a copy callback. The dialog was moved into RunPicker, so unwinding has to
        // destroy it.
        EXPECT_THROW(RunPicker<TestPicker>(std::make_unique<TestPicker>(kRows)), std::runtime_error);
    }
    EXPECT_TRUE(seen.isNull());
}

// ---- paged lists on both engines ------------------------------------------------------------

class PickerPagingTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it must be
        // tested here before touching the database.
        if (IsSkipped() || HasFatalFailure())
            return;
        for (int i = 1; i <= 5; ++i)
            insert(QStringLiteral("BM_WLDW"), {{"BM", QStringLiteral("G%1").arg(i)},
                                               {"MC", u("供货商%1").arg(i)},
                                               {"DWLX", 1},
                                               {"QY_FLAG", "T"}});
    }

    // Builds a picker over the partner table with the given page size already stored; 0 gives an
    // unpaged list. The size is written before the picker exists so that the pager starts with it.
    std::unique_ptr<TestPicker> makePicker(int storedPageSize)
    {
        FormDM->DefaultIni->WriteInteger(QStringLiteral("FormTestPicker"), QStringLiteral("PageSize"), storedPageSize);
        auto picker = std::make_unique<TestPicker>();
        picker->setEnterRule(PickerEnter::ChooseWhenFiltered);
        picker->addPagedList(QStringLiteral("BM_WLDW"), 4);
        FillPartnerFilterColumns(picker->FilterColumns(), 0);
        picker->Pager()->BuildFilter = [](const QString &caption, const QString &text) {
            return BuildPartnerFilter(caption, text);
        };
        // The lambda holds the fixture, which outlives the picker because tests keep the picker in
        // a local variable.
        picker->Pager()->AfterReload = [this] { ++m_reloads; };
        picker->Pager()->reloadFirstPage();
        // The first load also counts as a reload. Clearing the counter lets tests count from their
        // own first action.
        m_reloads = 0;
        return picker;
    }

    int m_reloads = 0;
};

TEST_P(PickerPagingTest, PagedTypingWaitsForEnter)
{
    auto picker = makePicker(2);
    ASSERT_EQ(picker->Pager()->pageSize(), 2);
    EXPECT_EQ(picker->List().RecordCount(), 2);

    picker->FilterText()->setText(QStringLiteral("5"));
    // Typing alone neither reloads nor narrows the two rows of the first page.
    EXPECT_EQ(m_reloads, 0);
    EXPECT_EQ(picker->List().RecordCount(), 2);

    pressEnter(picker->FilterText());
    EXPECT_EQ(m_reloads, 1);
    EXPECT_NE(picker->result(), QDialog::Accepted) << "paged Enter reloads, it does not choose";
    ASSERT_EQ(picker->List().RecordCount(), 1);
    EXPECT_EQ(picker->List().FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("G5"));

    // The page size goes back to the form's section when the dialog closes.
    picker->Footer()->pageSizeEdit()->setText(QStringLiteral("3"));
    // setText() does not emit editingFinished, so the signal that ends an edit is sent by hand.
    emit picker->Footer()->pageSizeEdit()->editingFinished();
    picker->btExitClick();
    EXPECT_EQ(FormDM->DefaultIni->ReadInteger(QStringLiteral("FormTestPicker"), QStringLiteral("PageSize"), 0), 3);
}

TEST_P(PickerPagingTest, UnpagedTypingReloadsAndEnterChooses)
{
    auto picker = makePicker(0);
    EXPECT_EQ(picker->List().RecordCount(), 5);
    picker->FilterText()->setText(QStringLiteral("4"));
    // With page size 0 the typed "4" reloads at once and leaves G4, so Enter has a filtered row to
    // choose.
    EXPECT_EQ(m_reloads, 1);
    ASSERT_EQ(picker->List().RecordCount(), 1);
    pressEnter(picker->FilterText());
    EXPECT_EQ(picker->result(), QDialog::Accepted);
    EXPECT_EQ(picker->ResultCode(), QStringLiteral("G4"));
    EXPECT_EQ(picker->ResultName(), u("供货商4"));
}

LUMORA_INSTANTIATE_ENGINES(PickerPagingTest);

} // namespace
} // namespace lumora::core
