/*
 * Drives real Qt controls bound through a FieldBinder to a small dataset and checks both
 * directions: what the current row makes the controls show, and what a user's entry leaves in the
 * fields. Most cases use one fixture, whose build() creates rows, departments, window, controls
 * and bindings in that order and can be called again mid-test for a fresh start. Since no window
 * is shown, the helpers type, choose and typeInto raise the signals that real input would raise.
 * Refusals are gathered in a list, so a test can tell a reported failure from a silent one. The
 * last parts check the labelled grid builder and then the same binding against stored tables.
 */
#include "core/forms/field_binder.h"

#include "core/forms/form_frame.h"
#include "platform/db/error.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QWidget>

#include <functional>
#include <memory>

using namespace lumora;
using namespace lumora::core;

namespace {

using ::lumora::testing::ScriptedResponder;
using ui::Answer;

// Decodes a literal as UTF-8, which the Chinese texts need; a Latin-1 conversion would turn each
// of their bytes into a character of its own.
QString u(const char *text) { return QString::fromUtf8(text); }

// What a user does to a control.
void type(QLineEdit *edit, const QString &text)
{
    // The order matters: setText clears the modified flag, so the flag that marks the text as
    // typed has to be set afterwards. editingFinished is raised by hand because neither Return nor
    // a loss of focus happens here.
    edit->setText(text);
    edit->setModified(true);
    emit edit->editingFinished();
}

void choose(QComboBox *combo, int index)
{
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user, so it is emitted separately.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

void typeInto(QComboBox *combo, const QString &text)
{
    // The combo must be editable, since lineEdit() is null otherwise. Setting the edit text leaves
    // the current index alone, so text and index may disagree, just as after real typing.
    combo->setEditText(text);
    emit combo->lineEdit()->editingFinished();
}

// A header row as a form binds it, and a department list for its look-up combo.
class FieldBinderTest : public ::testing::Test
{
protected:
    void SetUp() override { build(); }

    // Everything afresh: cases of one test each start from the same two rows.
    void build()
    {
        // The binder goes first, because it was built on the rows and controls replaced below. On
        // the first call the pointer is still null and the reset does nothing.
        m_binder.reset();
        m_window = std::make_unique<QWidget>();
        m_refusals.clear();
        m_rows = std::make_unique<db::Dataset>();
        m_rows->AddField(QStringLiteral("MC"), db::FieldType::String, 20);
        m_rows->AddField(QStringLiteral("BZ"), db::FieldType::String, 100);
        m_rows->AddField(QStringLiteral("SH"), db::FieldType::String, 1);
        m_rows->AddField(QStringLiteral("RQ"), db::FieldType::DateTime);
        m_rows->AddField(QStringLiteral("JE"), db::FieldType::Float, 12, 2);
        m_rows->AddField(QStringLiteral("LX"), db::FieldType::String, 10);
        m_rows->AddField(QStringLiteral("BMBM"), db::FieldType::String, 10);
        m_rows->AddCalculatedField(QStringLiteral("QC"), db::FieldType::String, 20);
        // QC follows MC, so the first row reads 一号店. The calculated-field case later expects
        // exactly this text after an attempt to type over it.
        m_rows->OnCalcFields = [](db::Dataset &ds) {
            ds.FieldByName(QStringLiteral("QC")).SetAsString(ds.FieldByName(QStringLiteral("MC")).AsString() + u("店"));
        };
        m_rows->CreateDataSet();
        addRow({u("一号"), u("备注一"), QStringLiteral("T"), QDateTime(QDate(2026, 3, 1), QTime(8, 30)), 12.5, u("男"),
                QStringLiteral("01")});
        // The row for blanks: an empty BZ, null RQ and JE, and the department key 09, which the
        // list below does not contain.
        addRow({u("二号"), QString(), QStringLiteral("F"), QVariant(), QVariant(), u("女"), QStringLiteral("09")});
        // The cursor stands on the row added last, so it is moved back for the bindings to start
        // on 一号.
        m_rows->First();

        m_departments = std::make_unique<db::Dataset>();
        m_departments->AddField(QStringLiteral("BM"), db::FieldType::String, 10);
        m_departments->AddField(QStringLiteral("MC"), db::FieldType::String, 20);
        m_departments->CreateDataSet();
        addDepartment(QStringLiteral("01"), u("门店"));
        addDepartment(QStringLiteral("02"), u("仓库"));

        QWidget *window = m_window.get();
        m_binder = std::make_unique<FieldBinder>(*m_rows, window);
        // Refusals are collected instead of shown; with no handler set, a failed write opens a
        // message box.
        m_binder->WriteRefused = [this](const QString &reason) { m_refusals << reason; };
        // The window is the parent of the controls and deletes them with itself, so these raw
        // pointers hold only until the next build() or TearDown().
        m_name = new QLineEdit(window);
        m_memo = new QPlainTextEdit(window);
        m_audited = new QCheckBox(window);
        m_date = new QDateEdit(window);
        m_amount = new QLineEdit(window);
        m_sex = new QComboBox(window);
        m_sex->addItems({u("男"), u("女")});
        m_department = new QComboBox(window);
        m_spare = new QLineEdit(window);
        m_binder->bind(m_name, QStringLiteral("MC"));
        m_binder->bind(m_memo, QStringLiteral("BZ"));
        m_binder->bind(m_audited, QStringLiteral("SH"));
        m_binder->bind(m_date, QStringLiteral("RQ"));
        m_binder->bind(m_amount, QStringLiteral("JE"));
        m_binder->bind(m_sex, QStringLiteral("LX"));
        // A look-up binding: BMBM stores the BM key while the combo lists the MC texts, so 01 in
        // the row shows as 门店.
        m_binder->bind(m_department, QStringLiteral("BMBM"), *m_departments, QStringLiteral("BM"), QStringLiteral("MC"));
    }

    void TearDown() override
    {
        // Same order as in build(): the binder is gone before the controls it is bound to.
        m_binder.reset();
        m_window.reset();
    }

    void addRow(const QVariantList &values)
    {
        // Values are matched to the names by position. A shorter list leaves the remaining fields
        // unset, and a list may hold at most seven values. QC is absent because it is calculated.
        m_rows->Append();
        const char *const names[] = {"MC", "BZ", "SH", "RQ", "JE", "LX", "BMBM"};
        for (int i = 0; i < values.size(); ++i)
            m_rows->FieldByName(QLatin1String(names[i])).SetValue(values[i]);
        m_rows->Post();
    }

    void addDepartment(const QString &code, const QString &name)
    {
        m_departments->Append();
        m_departments->FieldByName(QStringLiteral("BM")).SetAsString(code);
        m_departments->FieldByName(QStringLiteral("MC")).SetAsString(name);
        m_departments->Post();
    }

    db::Dataset &rows() const { return *m_rows; }
    // Refers to the field of whichever row is current, so the same call reads another value after
    // Next() or First().
    db::Field &field(const char *name) const { return m_rows->FieldByName(QLatin1String(name)); }
    QString text(const char *name) const { return field(name).AsString(); }

    std::unique_ptr<db::Dataset> m_rows;
    std::unique_ptr<db::Dataset> m_departments;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<FieldBinder> m_binder;
    // Reasons in the order they arrived since the last build(), which empties the list.
    QStringList m_refusals;
    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_memo = nullptr;
    QCheckBox *m_audited = nullptr;
    QDateEdit *m_date = nullptr;
    QLineEdit *m_amount = nullptr;
    QComboBox *m_sex = nullptr;
    QComboBox *m_department = nullptr;
    QLineEdit *m_spare = nullptr; // bound by the test that needs it
};

TEST_F(FieldBinderTest, ShowsTheCurrentRowAndNothingWithoutOne)
{
    // Compares all seven controls at once. An invalid date stands for no date, which a QDateEdit
    // cannot hold; the control is then expected to sit at its minimum date.
    const auto expectShown = [this](const QString &name, const QString &memo, bool audited, const QDate &date,
                                    const QString &amount, const QString &sex, const QString &department) {
        EXPECT_EQ(m_name->text(), name);
        EXPECT_EQ(m_memo->toPlainText(), memo);
        EXPECT_EQ(m_audited->isChecked(), audited);
        EXPECT_EQ(m_date->date(), date.isValid() ? date : m_date->minimumDate());
        EXPECT_EQ(m_amount->text(), amount);
        EXPECT_EQ(m_sex->currentText(), sex);
        EXPECT_EQ(m_department->currentText(), department);
    };
    expectShown(u("一号"), u("备注一"), true, QDate(2026, 3, 1), QStringLiteral("12.5"), u("男"), u("门店"));
    EXPECT_EQ(m_department->count(), 2);
    EXPECT_TRUE(m_name->isEnabled());

    // A key the list does not hold shows no department rather than another one.
    rows().Next();
    expectShown(u("二号"), QString(), false, QDate(), QString(), u("女"), QString());
    EXPECT_EQ(m_department->currentIndex(), -1);
    // Trimmed because Qt ignores an empty special-value text, so a date edit that looks blank has
    // to hold at least a space.
    EXPECT_EQ(m_date->text().trimmed(), QString()) << "no date shows blank";

    // No refresh() follows: the binder has to notice by itself that the rows were closed, clear
    // the controls and disable them.
    rows().Close();
    expectShown(QString(), QString(), false, QDate(), QString(), QString(), QString());
    for (QWidget *w : {static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_memo), static_cast<QWidget *>(m_audited),
                       static_cast<QWidget *>(m_date), static_cast<QWidget *>(m_sex), static_cast<QWidget *>(m_department)})
        EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className();
}

// A date-time in an edit shows the day alone when it has no time, and a typed day reads back.
TEST_F(FieldBinderTest, DateTimesInEditsShowTheDayAloneWithoutATime)
{
    // A second control on RQ, next to the date edit; one field may be bound more than once.
    m_binder->bind(m_spare, QStringLiteral("RQ"));
    EXPECT_EQ(m_spare->text(), QStringLiteral("2026-03-01 08:30:00"));
    rows().Edit();
    field("RQ").SetAsDateTime(QDateTime(QDate(2026, 12, 27), QTime(0, 0)));
    rows().Post();
    // The value was changed through the dataset and not through a control, so the controls are
    // told to show it again.
    m_binder->refresh();
    EXPECT_EQ(m_spare->text(), QStringLiteral("2026-12-27"));
    type(m_spare, QStringLiteral("2026-12-28"));
    // A typed day without a time is stored as midnight of that day.
    EXPECT_EQ(field("RQ").AsDateTime(), QDateTime(QDate(2026, 12, 28), QTime(0, 0)));
    EXPECT_TRUE(m_refusals.isEmpty());
}

// A hot key pressed with the caret still in a box: the action first takes what was typed.
TEST_F(FieldBinderTest, CommittingTypingWritesOnlyTheBoxesTypedInto)
{
    // Shares BZ with the memo, so this also covers typing into the edit part of a combo.
    auto *kind = new QComboBox(m_window.get());
    kind->setEditable(true);
    m_binder->bind(kind, QStringLiteral("BZ"));
    m_name->setText(u("三号"));
    // Marked as typed, but without editingFinished, as when the caret has not yet left the box.
    m_name->setModified(true);
    kind->lineEdit()->setText(u("加急"));
    kind->lineEdit()->setModified(true);
    // Shown but not typed: stays as stored even though its text differs.
    m_amount->setText(QStringLiteral("99"));
    // Two boxes are flagged as modified and are written. The amount's 99 was set by setText alone,
    // which leaves the flag clear, so the box returns to the stored 12.5.
    m_binder->commitTyping();
    EXPECT_EQ(text("MC"), u("三号"));
    EXPECT_EQ(text("BZ"), u("加急"));
    EXPECT_DOUBLE_EQ(field("JE").AsFloat(), 12.5);
    EXPECT_EQ(m_amount->text(), QStringLiteral("12.5"));
    // Finishing the edit afterwards writes nothing twice.
    field("MC").OnSetText = [](db::Field &, const QString &) { ADD_FAILURE() << "written again"; };
    // The handler above fails the test if it is reached, which shows that commitTyping left
    // nothing pending for the later end of the edit.
    emit m_name->editingFinished();
    EXPECT_TRUE(m_refusals.isEmpty());
}

TEST_F(FieldBinderTest, WritesWhatTheUserEntersThroughTheFieldsEntryRules)
{
    // Entry goes through SetText, so a field's own entry handler sees the typed text.
    field("MC").OnSetText = [](db::Field &field, const QString &typed) {
        // Trims and uppercases, so \" abc \" becomes ABC. The edit must then show ABC too, not the
        // text as typed.
        field.SetAsString(typed.trimmed().toUpper());
    };
    type(m_name, QStringLiteral(" abc "));
    EXPECT_EQ(text("MC"), QStringLiteral("ABC"));
    EXPECT_EQ(m_name->text(), QStringLiteral("ABC")) << "the stored value is shown back";

    // The memo, the check box and the date edit announce changes made from code as well, so these
    // need no helper and write at once.
    m_memo->setPlainText(u("新备注"));
    EXPECT_EQ(text("BZ"), u("新备注"));
    m_audited->setChecked(false);
    EXPECT_EQ(text("SH"), QStringLiteral("F"));
    type(m_amount, QStringLiteral("7.25"));
    EXPECT_DOUBLE_EQ(field("JE").AsFloat(), 7.25);
    choose(m_sex, 1);
    EXPECT_EQ(text("LX"), u("女"));
    // Index 1 is the second department, and its key 02 is written, not the shown text 仓库.
    choose(m_department, 1);
    EXPECT_EQ(text("BMBM"), QStringLiteral("02"));

    // The same day keeps the stored time; another day is that day.
    m_date->setDate(QDate(2026, 3, 1));
    EXPECT_EQ(field("RQ").AsDateTime(), QDateTime(QDate(2026, 3, 1), QTime(8, 30)));
    m_date->setDate(QDate(2026, 4, 2));
    // The earlier 08:30 belonged to the first of March and is not carried over to the new day.
    EXPECT_EQ(field("RQ").AsDateTime(), QDateTime(QDate(2026, 4, 2), QTime(0, 0)));
    // The minimum date is how the control says no date, so the field becomes null instead of
    // storing that day.
    m_date->setDate(m_date->minimumDate());
    EXPECT_TRUE(field("RQ").IsNull());
    EXPECT_TRUE(m_refusals.isEmpty()) << m_refusals.join(QLatin1Char('|')).toStdString();
}

TEST_F(FieldBinderTest, EditableCombosTakeWhatIsTyped)
{
    auto *days = new QComboBox(m_window.get());
    days->setEditable(true);
    days->addItems({QStringLiteral("30"), QStringLiteral("60")});
    m_binder->bind(days, QStringLiteral("BZ"));
    // Typed without choosing from the list: an item's text counts as much as a new text.
    typeInto(days, QStringLiteral("60"));
    EXPECT_EQ(text("BZ"), QStringLiteral("60"));
    typeInto(days, QStringLiteral("45"));
    EXPECT_EQ(text("BZ"), QStringLiteral("45"));

    // A look-up list names keys: its display text writes the key, anything else nothing.
    auto *department = new QComboBox(m_window.get());
    department->setEditable(true);
    m_binder->bind(department, QStringLiteral("BMBM"), *m_departments, QStringLiteral("BM"), QStringLiteral("MC"));
    typeInto(department, u("仓库"));
    EXPECT_EQ(text("BMBM"), QStringLiteral("02"));
    // 总部 is in no row of the list, so there is no key to write: the field keeps 02 and the box
    // returns to 仓库.
    typeInto(department, u("总部"));
    EXPECT_EQ(text("BMBM"), QStringLiteral("02"));
    EXPECT_EQ(department->currentText(), u("仓库"));
}

TEST_F(FieldBinderTest, RefusesWritesThatWouldLandWrong)
{
    // Each case names an obstacle, sets it up in prepare, enters something in act and checks in
    // expect that nothing landed. The lambdas capture this and not the controls, so they find the
    // new controls after build() has replaced the old ones.
    const struct
    {
        // Printed with a failure, so that the failing case can be told from the others.
        const char *what;
        std::function<void()> prepare;
        std::function<void()> act;
        std::function<void()> expect;
    } cases[] = {
        {"an empty list gets no row",
         [this] { rows().EmptyDataSet(); },
         [this] { type(m_name, u("新")); m_audited->setChecked(true); },
         [this] { EXPECT_EQ(rows().RecordCount(), 0); EXPECT_EQ(m_name->text(), QString()); }},
        {"text typed on the row that was left",
         [this] { m_name->setText(u("给一号的")); m_name->setModified(true); rows().Next(); },
         [this] { emit m_name->editingFinished(); },
         [this] {
             // Both rows are checked: the text must reach neither the row now shown nor the one it
             // was typed for.
             EXPECT_EQ(text("MC"), u("二号"));
             rows().First();
             EXPECT_EQ(text("MC"), u("一号"));
         }},
        {"a read-only binder",
         [this] { m_binder->setReadOnly(true); },
         [this] { type(m_name, u("新")); m_memo->setPlainText(u("新")); m_audited->setChecked(false); },
         [this] { EXPECT_EQ(text("MC"), u("一号")); EXPECT_EQ(text("BZ"), u("备注一")); EXPECT_EQ(text("SH"), QStringLiteral("T")); }},
        {"a disabled control",
         [this] { m_sex->setEnabled(false); },
         [this] { choose(m_sex, 1); },
         [this] { EXPECT_EQ(text("LX"), u("男")); EXPECT_EQ(m_sex->currentText(), u("男")); }},
        {"a calculated field",
         [this] { m_binder->bind(m_spare, QStringLiteral("QC")); },
         [this] { type(m_spare, u("别名")); },
         [this] { EXPECT_EQ(text("QC"), u("一号店")); EXPECT_EQ(rows().State(), db::DatasetState::Browse); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Needed in every round, as the cases before may have emptied the rows, moved the cursor
        // or made the binder read-only.
        build();
        c.prepare();
        c.act();
        c.expect();
        // These entries are dropped, not failed, so no reason may reach the handler.
        EXPECT_TRUE(m_refusals.isEmpty()) << "refused in silence";
    }
}

TEST_F(FieldBinderTest, AFailedWriteIsReportedAndTheStoredValueShownAgain)
{
    // Two kinds of failure: a DbError carries a message for the user, while an Abort stops the
    // write without one. The limit is four characters, so the stored 一号 passes and the seven of
    // the first entry do not.
    field("MC").OnValidate = [](db::Field &field) {
        if (field.AsString().size() > 4)
            throw db::DbError(u("[名称]不能超过4个字符！"));
        if (field.AsString() == QLatin1String("X"))
            throw db::Abort();
    };
    type(m_name, u("很长很长的名字"));
    EXPECT_EQ(m_refusals, QStringList{u("[名称]不能超过4个字符！")});
    EXPECT_EQ(text("MC"), u("一号"));
    EXPECT_EQ(m_name->text(), u("一号"));
    // The flag has to be cleared as well; left set, it would mark the restored text as typed and
    // pending.
    EXPECT_FALSE(m_name->isModified());

    type(m_name, QStringLiteral("X"));
    EXPECT_EQ(m_refusals.size(), 1) << "an Abort says nothing";
    EXPECT_EQ(m_name->text(), u("一号"));

    // Text that is no date is the date field's own refusal.
    auto *when = new QLineEdit(m_window.get());
    m_binder->bind(when, QStringLiteral("RQ"));
    // RQ has no validation handler here, so this refusal comes from converting the text to a date.
    // The stored day stays as it was.
    type(when, QStringLiteral("明天"));
    ASSERT_EQ(m_refusals.size(), 2);
    EXPECT_EQ(field("RQ").AsDateTime().date(), QDate(2026, 3, 1));

    // Without a handler of its own the window shows the reason as an error.
    Session().ProgramTitle = u("测试程序");
    m_binder->WriteRefused = nullptr;
    ScriptedResponder responder;
    // The expectation must stand before the entry is made, because the message is raised and
    // answered inside that call.
    responder.expectMessage(u("[名称]不能超过4个字符！"), Answer::Ok).withCaption(u("测试程序")).withIcon(ui::Icon::Critical);
    type(m_name, u("又一个很长的名字"));
    // The session is reached through a global function and outlives this test, so the title is
    // taken back out.
    Session().ProgramTitle.clear();
}

TEST_F(FieldBinderTest, LookUpListsFollowTheirList)
{
    // The second row's key 09 has no match at first, so the combo is blank until 诊所 is added and
    // the list is filled again.
    rows().Next();
    addDepartment(QStringLiteral("09"), u("诊所"));
    // Refilled at the next showing after a change, at once after a reload.
    m_binder->refresh();
    EXPECT_EQ(m_department->count(), 3);
    EXPECT_EQ(m_department->currentText(), u("诊所"));
    // Closing empties the combo at once, without a call to refresh().
    m_departments->Close();
    EXPECT_EQ(m_department->count(), 0);
    EXPECT_EQ(m_department->currentIndex(), -1);
}

TEST_F(FieldBinderTest, ReadOnlySwitchesBackToWhatEachControlHad)
{
    auto *fixed = new QLineEdit(m_window.get());
    // Set before binding, so the binder meets a control that was already read-only for its own
    // reasons.
    fixed->setReadOnly(true);
    m_binder->bind(fixed, QStringLiteral("BZ"));
    m_binder->setReadOnly(true);
    // Edits and the date edit have a read-only state. Combos and check boxes have none in Qt, so
    // those are disabled instead.
    EXPECT_TRUE(m_name->isReadOnly());
    EXPECT_TRUE(m_date->isReadOnly());
    EXPECT_FALSE(m_sex->isEnabled());
    EXPECT_FALSE(m_audited->isEnabled());
    m_binder->setReadOnly(false);
    EXPECT_FALSE(m_name->isReadOnly());
    EXPECT_TRUE(m_sex->isEnabled());
    EXPECT_TRUE(fixed->isReadOnly()) << "read-only of its own";
    // Qt's read-only blocks only the keyboard, and setText still works. The unchanged field
    // therefore shows that the binder itself turns the entry down.
    type(fixed, u("改了"));
    EXPECT_EQ(text("BZ"), u("备注一"));

    // Made read-only by the form after binding (an amount the operator may not change).
    m_amount->setReadOnly(true);
    type(m_amount, QStringLiteral("99"));
    EXPECT_DOUBLE_EQ(field("JE").AsFloat(), 12.5);
    // The amount became read-only after it was bound, so the state to restore is the one found
    // when switching, not the one at binding.
    m_binder->setReadOnly(true);
    m_binder->setReadOnly(false);
    EXPECT_TRUE(m_amount->isReadOnly());
}

TEST_F(FieldBinderTest, AFormThatEnablesItsControlsItselfKeepsThat)
{
    // A second binder on the same rows and window as the fixture's, with its own settings and
    // controls.
    FieldBinder header(rows(), m_window.get());
    header.ManageEnabled = false;
    header.FormattedNumbers = true;
    int labelsShown = 0;
    header.AfterRefresh = [&labelsShown] { ++labelsShown; };
    auto *amount = new QLineEdit(m_window.get());
    auto *locked = new QComboBox(m_window.get());
    locked->setEnabled(false);
    // The settings above come before the first bind, because binding already shows the value: 12.5
    // appears as 12.50 with the field's two decimals, without a refresh().
    header.bind(amount, QStringLiteral("JE"));
    header.bind(locked, QStringLiteral("BMBM"), *m_departments, QStringLiteral("BM"), QStringLiteral("MC"));
    EXPECT_EQ(amount->text(), QStringLiteral("12.50"));
    EXPECT_EQ(locked->currentText(), u("门店"));

    // The shown figure, left as it was, changes nothing.
    type(amount, QStringLiteral("12.50"));
    // Browse means that the row was not even put into edit mode, so just passing through a box
    // leaves no change to save.
    EXPECT_EQ(rows().State(), db::DatasetState::Browse);
    type(amount, QStringLiteral("3"));
    EXPECT_EQ(amount->text(), QStringLiteral("3.00"));
    // Only a lower bound: the callback must run repeatedly, but the exact number of refreshes is
    // not part of the contract.
    EXPECT_GE(labelsShown, 2);

    // Read-only and back: boxes get back what the form gave them.
    auto *open = new QComboBox(m_window.get());
    header.bind(open, QStringLiteral("LX"));
    header.setReadOnly(true);
    EXPECT_FALSE(open->isEnabled());
    header.setReadOnly(false);
    EXPECT_TRUE(open->isEnabled());
    // It was disabled before binding, so switching back must not enable it.
    EXPECT_FALSE(locked->isEnabled());

    rows().Close();
    // With ManageEnabled off, closing the rows clears the text but leaves the enabled state to the
    // form, unlike the fixture's binder, which disables its controls.
    EXPECT_TRUE(amount->isEnabled());
    EXPECT_FALSE(locked->isEnabled());
    EXPECT_EQ(amount->text(), QString());
}

TEST(LabelledFields, PlacesLabelledBoundAndTaggedControls)
{
    db::Dataset rows;
    rows.AddField(QStringLiteral("ZCZH"), db::FieldType::String, 30);
    rows.AddField(QStringLiteral("YT"), db::FieldType::String, 200);
    rows.AddField(QStringLiteral("QY_FLAG"), db::FieldType::String, 1);
    rows.AddField(QStringLiteral("PWXQ"), db::FieldType::DateTime);
    rows.AddField(QStringLiteral("YPLX"), db::FieldType::String, 20);
    rows.CreateDataSet();
    rows.Append();
    rows.FieldByName(QStringLiteral("ZCZH")).SetAsString(QStringLiteral("Z-1"));
    rows.FieldByName(QStringLiteral("QY_FLAG")).SetAsString(QStringLiteral("T"));
    rows.Post();

    QWidget page;
    auto *grid = new QGridLayout(&page);
    FieldBinder binder(rows, &page);
    LabelledFields fields(grid, &page, &binder);
    // The tag applies to controls created from here until the next setTag, so the four entry
    // fields get 5 and the check box gets 0.
    fields.setTag(5);
    // The label takes column 0 and the edit starts beside it; a span of 3 covers columns 1 to 3.
    QLineEdit *licence = fields.edit(0, 0, u("注册证号(&Z)："), QStringLiteral("ZCZH"), 3);
    // Has to be fetched before the next field is added, since it gives the label of the latest
    // one.
    QLabel *label = fields.lastLabel();
    QPlainTextEdit *memo = fields.memo(1, 0, u("功能主治："), QStringLiteral("YT"));
    QDateEdit *date = fields.date(1, 2, u("批准文件效期："), QStringLiteral("PWXQ"));
    // The final true makes the combo editable, which the typing further down relies on: it goes
    // through lineEdit().
    QComboBox *kind = fields.combo(2, 0, u("药品类型："), QStringLiteral("YPLX"), {u("处方药"), u("非处方药")}, true);
    fields.setTag(0);
    QCheckBox *enabled = fields.check(2, 2, u("启用"), QStringLiteral("QY_FLAG"));

    EXPECT_EQ(label->text(), u("注册证号(&Z)："));
    // The buddy link is what lets the &Z mnemonic in the label move the focus to the edit.
    EXPECT_EQ(label->buddy(), licence);
    EXPECT_EQ(grid->itemAtPosition(0, 0)->widget(), label);
    EXPECT_EQ(grid->itemAtPosition(0, 1)->widget(), licence);
    EXPECT_EQ(grid->itemAtPosition(0, 3)->widget(), licence) << "across three columns";
    // The check box carries its own caption, so it sits in the given column itself instead of one
    // further right.
    EXPECT_EQ(grid->itemAtPosition(2, 2)->widget(), enabled);
    EXPECT_EQ(licence->objectName(), QStringLiteral("DBEdit_ZCZH"));
    EXPECT_EQ(memo->objectName(), QStringLiteral("DBMemo_YT"));
    EXPECT_EQ(date->objectName(), QStringLiteral("DBDateEdit_PWXQ"));
    EXPECT_EQ(kind->objectName(), QStringLiteral("DBComboBox_YPLX"));
    EXPECT_EQ(enabled->objectName(), QStringLiteral("DBCheckBox_QY_FLAG"));
    EXPECT_EQ(ControlTag(licence), 5);
    EXPECT_EQ(ControlTag(kind), 5);
    EXPECT_EQ(ControlTag(enabled), 0);

    EXPECT_EQ(licence->text(), QStringLiteral("Z-1"));
    EXPECT_TRUE(enabled->isChecked());
    kind->setEditText(u("非处方药"));
    emit kind->lineEdit()->editingFinished();
    EXPECT_EQ(rows.FieldByName(QStringLiteral("YPLX")).AsString(), u("非处方药"));

    // The tag is what EnableEditControls goes by.
    EnableEditControls(&page, false, 5);
    EXPECT_FALSE(licence->isEnabled());
    EXPECT_TRUE(enabled->isEnabled());
}

// A stored document header bound as a form binds it: what is entered is what is stored.
class FieldBinderDbTest : public lumora::coretest::CoreTest {};

// Takes a document row from the table through the bound controls and back, and reads the result
// with a separate query. One entry is refused on the way, to show that it neither blocks the later
// ones nor leaves a trace in the table.
TEST_P(FieldBinderDbTest, EnteredValuesReachTheTableAndRefusalsNothing)
{
    insert(QStringLiteral("BM_BM"), {{QStringLiteral("BM"), QStringLiteral("88")}, {QStringLiteral("MC"), u("门店")}});
    insert(QStringLiteral("BM_BM"), {{QStringLiteral("BM"), QStringLiteral("89")}, {QStringLiteral("MC"), u("仓库")}});
    insert(QStringLiteral("RKD_ZB"), {{QStringLiteral("ID"), QStringLiteral("RK0001")},
                                      {QStringLiteral("RQ"), QDateTime(QDate(2026, 12, 1), QTime(0, 0))},
                                      {QStringLiteral("BMBM"), QStringLiteral("88")},
                                      {QStringLiteral("TJE"), 1.5},
                                      {QStringLiteral("SH"), QStringLiteral("F")}});
    db::Dataset departments(&main());
    // Restricting and ordering the list fixes the positions whatever else the table holds: 88 is
    // index 0 and 89 is index 1.
    departments.SetSQL(QStringLiteral("select BM,MC from BM_BM where BM in (?,?) order by BM"));
    departments.SetParams({QStringLiteral("88"), QStringLiteral("89")});
    departments.Open();
    db::Dataset header(&main());
    header.SetSQL(QStringLiteral("select * from RKD_ZB where ID=?"));
    header.SetParams({QStringLiteral("RK0001")});
    // Entries stay in the dataset until ApplyUpdates, so all four fields reach the table from that
    // one call.
    header.SetCachedUpdates(true);
    header.Open();

    QWidget form;
    FieldBinder binder(header, &form);
    QStringList refusals;
    binder.WriteRefused = [&refusals](const QString &reason) { refusals << reason; };
    auto *date = new QDateEdit(&form);
    auto *reduction = new QLineEdit(&form);
    auto *remark = new QLineEdit(&form);
    auto *department = new QComboBox(&form);
    binder.bind(date, QStringLiteral("RQ"));
    binder.bind(reduction, QStringLiteral("TJE"));
    binder.bind(remark, QStringLiteral("BZ"));
    binder.bind(department, QStringLiteral("BMBM"), departments, QStringLiteral("BM"), QStringLiteral("MC"));
    EXPECT_EQ(date->date(), QDate(2026, 12, 1));
    EXPECT_EQ(department->currentText(), u("门店"));

    // The fixture's type() is for dataset fields; these go through the edits.
    ::type(reduction, QStringLiteral("不是数字"));
    // The text is not a number, so the amount field refuses it. The same count is checked again at
    // the end, which proves that the later entries all passed.
    EXPECT_EQ(refusals.size(), 1);
    date->setDate(QDate(2026, 12, 20));
    ::type(reduction, QStringLiteral("2.375"));
    ::type(remark, u("到货"));
    choose(department, 1);
    ASSERT_TRUE(header.ApplyUpdates());

    // Reads the table directly and not through the header dataset, whose own values would match
    // even if nothing had been stored.
    QSqlQuery stored = main().query(QStringLiteral("select RQ,TJE,BZ,BMBM from RKD_ZB where ID=?"), {QStringLiteral("RK0001")});
    ASSERT_TRUE(stored.next());
    EXPECT_EQ(db::convert::toDateTime(stored.value(0)), QDateTime(QDate(2026, 12, 20), QTime(0, 0)));
    // 2.375 is 2 + 3/8, which a binary floating-point number holds exactly, so conversion to
    // double adds no rounding of its own.
    EXPECT_DOUBLE_EQ(stored.value(1).toDouble(), 2.375);
    EXPECT_EQ(stored.value(2).toString(), u("到货"));
    EXPECT_EQ(stored.value(3).toString(), QStringLiteral("89"));
    EXPECT_EQ(refusals.size(), 1);
}

// A TEST_P body runs only for the parameters it is instantiated with, so without this line the
// database test would not run.
LUMORA_INSTANTIATE_ENGINES(FieldBinderDbTest);

} // namespace
