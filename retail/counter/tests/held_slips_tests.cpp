/*
 * Saves slips with the counter's hooks, which marks them as held, and checks what may happen to
 * them afterwards: being listed, filtered, deleted or chosen in the dialog. Most tests make
 * several slips and then change single columns with SQL, so that each slip differs from the plain
 * one in just the point under test. The day to ask for is taken from the saved slip itself, so
 * held() has to run before today(). Slips that are posted, tied to an order or made without the
 * counter's hooks serve as the counterexamples that must stay out.
 */
#include "retail/counter/counter_posting.h"
#include "retail/counter/held_slip_list.h"
#include "retail/counter/held_slips.h"

#include "core/session/session.h"
#include "sales/slip/tests/slip_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QApplication>
#include <QKeyEvent>

using namespace lumora;
using namespace lumora::retail;
using lumora::sales::testing::SlipLine;

namespace {

// Sends the key straight to the widget and returns after it is handled, so the result can be
// checked on the next line without focus or an event loop.
void press(QWidget *widget, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Answers every question of a posting with consent, so that posting runs through without a dialog.
struct Yes : PostingQuestions
{
    bool ask(const QString &) override { return true; }
    std::optional<QString> cardPassword(const QString &) override { return QString(); }
};

class HeldSlipsTest : public sales::testing::SlipTest
{
protected:
    // A skip or a fatal failure in the base SetUp only ends that function, so it is checked here
    // before the database is used. The counter's hooks are set afterwards and hold for all slips
    // saved later, unless a test replaces them.
    void SetUp() override
    {
        SlipTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        useHooks(MakeCounterHooks());
        core::Session().OperatorDept = QStringLiteral("01");
        insert(QStringLiteral("BM_BM"), {{"BM", "02"}, {"MC", "分店"}});
    }

    // A counter slip saved (and held); its RQ is the server's day.
    QString held(const QVariantMap &extra = {})
    {
        const QString id = saveSlip({SlipLine{}}, QStringLiteral("C01"), {}, extra);
        // The stored date is read back as text and its first ten characters are parsed, which
        // drops the time of day. Using the stored day keeps the queries right even if the test
        // machine's date differs.
        m_day = QDateTime::fromString(text(QStringLiteral("select RQ from XSD_ZB where ID=?"), {id}).left(10),
                                      QStringLiteral("yyyy-MM-dd"))
                    .date();
        return id;
    }

    QStringList listed(const HeldSlipQuery &query, const QString &field = {}, const QString &typed = {})
    {
        // Opens the list as the dialog would and applies the typed filter only when a field is
        // named.
        db::Dataset list(&main());
        OpenHeldSlips(list, query);
        if (!field.isEmpty())
            ApplyHeldSlipFilter(list, field, typed);
        QStringList ids;
        for (list.First(); !list.Eof(); list.Next())
            ids << list.FieldByName(QStringLiteral("ID")).AsString();
        // Sorted because the slips can share a second, so the tests compare which numbers are
        // listed and not their order.
        ids.sort();
        return ids;
    }

    // An empty operator or department leaves the list unnarrowed by it. The range is the single
    // day m_day, which is set by held().
    HeldSlipQuery today(bool mine = false, bool department = false) const
    {
        return {m_day, m_day, mine ? core::Session().OperatorCode : QString(),
                department ? core::Session().OperatorDept : QString()};
    }

    QDate m_day;
};

TEST_P(HeldSlipsTest, OnlyMarkedUnpostedCounterSlipsAreListedAndTheBoxesNarrowThem)
{
    const QString mine = held();
    const QString otherMaker = held();
    // Both maker columns are changed, so the slip no longer belongs to the session's operator but
    // stays in department 01.
    main().execute(QStringLiteral("update XSD_ZB set ZDR='李四',ZDRBM='0009' where ID=?"), {otherMaker});
    const QString otherDepartment = held({{"BMBM", "02"}});
    const QString posted = held();
    const QString ordered = held();
    main().execute(QStringLiteral("update XSD_ZB set ID_DHD='XDD001' where ID=?"), {ordered});
    const QString yesterday = held();
    // One second before midnight is the closest a slip can come to the day and still has to be
    // left out.
    main().execute(QStringLiteral("update XSD_ZB set RQ=? where ID=?"),
                   {QDateTime(m_day.addDays(-1), QTime(23, 59, 59)), yesterday});
    // A back-office slip of the same day carries no mark.
    useHooks({});
    const QString office = saveSlip({SlipLine{}});
    EXPECT_EQ(text(QStringLiteral("select QT_FLAG from XSD_ZB where ID=?"), {office}), QStringLiteral("F"));
    // The hooks are put back before the slip is posted, so that it is posted as a counter slip.
    useHooks(MakeCounterHooks());
    slip().open(posted);
    Yes yes;
    ASSERT_TRUE(PostCounterSlip(slip(), documents::PostingInput::fromSession(), {.allowArrears = true}, yes).done());

    QStringList all{mine, otherMaker, otherDepartment};
    all.sort();
    EXPECT_EQ(listed(today()), all);
    EXPECT_EQ(listed(today(true, true)), QStringList{mine});
    // With the department box alone the other maker's slip stays and only the one of department 02
    // goes.
    EXPECT_EQ(listed(today(false, true)), (QStringList{mine, otherMaker}));
    EXPECT_TRUE(IsHeldSlip(main(), mine));
    for (const QString &id : {posted, ordered, office})
        EXPECT_FALSE(IsHeldSlip(main(), id)) << id.toStdString();
}

TEST_P(HeldSlipsTest, TheTypedFilterMatchesTextFieldsAndNumbers)
{
    const QString a = held(), b = held(), c = held();
    // The three slips are arranged so that 12.5 is the quantity of b and the amount of c. A search
    // over all fields has to find both, a search in one number field only one of them.
    main().execute(QStringLiteral("update XSD_ZB set DWMC='仁和药店',JBRMC='王五' where ID=?"), {a});
    main().execute(QStringLiteral("update XSD_ZB set DWMC='百草堂',JBRMC='赵六',ZSL=12.5 where ID=?"), {b});
    main().execute(QStringLiteral("update XSD_ZB set DWMC='同仁',JBRMC='王五',ZJE=12.5,ZSL=3 where ID=?"), {c});
    main().execute(QStringLiteral("update XSD_ZB set ZSL=3,ZJE=15 where ID=?"), {a});
    main().execute(QStringLiteral("update XSD_ZB set ZJE=15 where ID=?"), {b});
    auto sorted = [](QStringList l) {
        l.sort();
        return l;
    };
    // Text fields match anywhere in the value, and an underscore stands for one character, as in
    // SQL LIKE: 仁_药 finds 仁和药店. A text that is no number does not narrow a number field, so all
    // three slips remain.
    const struct
    {
        const char *field;
        QString typed;
        QStringList expected;
    } cases[] = {
        {"全部", QString(), sorted({a, b, c})},
        {"全部", QStringLiteral("12.5"), sorted({b, c})},
        {"全部", QStringLiteral("仁"), sorted({a, c})},
        {"客户", QStringLiteral("百草"), {b}},
        {"经办人", QStringLiteral("王"), sorted({a, c})},
        {"单号", c.right(4), {c}},
        {"总数量", QStringLiteral("12.5"), {b}},
        {"总金额", QStringLiteral("12.5"), {c}},
        {"总金额", QStringLiteral("abc"), sorted({a, b, c})},
        {"客户", QStringLiteral("仁_药"), {a}},
    };
    for (const auto &t : cases)
        EXPECT_EQ(listed(today(), QString::fromUtf8(t.field), t.typed), t.expected) << t.field << " " << t.typed.toStdString();
}

TEST_P(HeldSlipsTest, DeletingAHeldSlipTakesItsRowsAndCodesAndLeavesAPostedOne)
{
    const QString id = held({}), posted = held();
    // Each slip gets a code row under its number, to show that deleting takes the codes of one
    // slip and leaves those of the other.
    insert(QStringLiteral("JG_JGDTB"), {{"DJLX", "XSD"}, {"DJID", id}, {"UID", "U1"}, {"CODE", "81234567890123456789"}});
    insert(QStringLiteral("JG_JGDTB"), {{"DJLX", "XSD"}, {"DJID", posted}, {"UID", "U2"}, {"CODE", "81234567890123456788"}});
    slip().open(posted);
    Yes yes;
    ASSERT_TRUE(PostCounterSlip(slip(), documents::PostingInput::fromSession(), {.allowArrears = true}, yes).done());

    EXPECT_TRUE(DeleteHeldSlip(main(), id));
    for (const char *table : {"XSD_ZB", "XSD_MX", "XSD_JS"})
        EXPECT_EQ(number(QStringLiteral("select count(*) from %1 where ID=?").arg(QLatin1String(table)), {id}), 0) << table;
    EXPECT_EQ(number(QStringLiteral("select count(*) from JG_JGDTB where DJID=?"), {id}), 0);

    // A posted slip is refused as a whole: the call reports false, and its line and its code are
    // still there.
    EXPECT_FALSE(DeleteHeldSlip(main(), posted));
    EXPECT_EQ(number(QStringLiteral("select count(*) from XSD_MX where ID=?"), {posted}), 1);
    EXPECT_EQ(number(QStringLiteral("select count(*) from JG_JGDTB where DJID=?"), {posted}), 1);
}

TEST_P(HeldSlipsTest, TheListChoosesWithEnterMovesWithTheArrowsAndKeepsItsBoxes)
{
    {
        // Nothing held: Enter chooses nothing.
        TFormXS_TD list;
        EXPECT_EQ(list.windowTitle(), QStringLiteral("提单(操作员：管理员)"));
        EXPECT_TRUE(list.CheckBox_CZY->isChecked());
        EXPECT_TRUE(list.CheckBox_BM->isChecked());
        press(list.Edit_FilterContent, Qt::Key_Return);
        EXPECT_EQ(list.result(), QDialog::Accepted);
        // Enter accepts the dialog even with an empty list, so a caller has to look at the number
        // and not only at the result.
        EXPECT_TRUE(list.ChosenNumber().isEmpty());
    }
    const QString first = held(), second = held();
    // The session's day is set before the list is made, so that the day it works with is the one
    // on which the slips were stored.
    core::Session().CurrentRQ = m_day;
    TFormXS_TD list;
    list.CheckBox_BM->setChecked(false);
    list.tbHZClick();
    ASSERT_EQ(list.SQL_List.RecordCount(), 2);
    // By RQ, then number descending: the later slip first when both share a second.
    const QString top = list.SQL_List.FieldByName(QStringLiteral("ID")).AsString();
    // The key goes to the filter box but moves the list, so the typing position need not be left
    // to choose a slip. Enter then takes the row reached.
    press(list.Edit_FilterContent, Qt::Key_Down);
    const QString below = list.SQL_List.FieldByName(QStringLiteral("ID")).AsString();
    EXPECT_NE(top, below);
    EXPECT_TRUE((QStringList{top, below} == QStringList{first, second}) || (QStringList{top, below} == QStringList{second, first}));
    press(list.Edit_FilterContent, Qt::Key_Return);
    EXPECT_EQ(list.ChosenNumber(), below);
    // Each default is the opposite of the expected value, so the check passes only if the dialog
    // really stored the state of its boxes.
    EXPECT_FALSE(core::FormDM->DefaultIni->ReadBool(QStringLiteral("Public"), QStringLiteral("LIMIT_BM"), true));
    EXPECT_TRUE(core::FormDM->DefaultIni->ReadBool(QStringLiteral("Public"), QStringLiteral("LIMIT_CZY"), false));
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(HeldSlipsTest);
