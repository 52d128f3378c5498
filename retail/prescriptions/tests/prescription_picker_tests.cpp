/*
 * Exercises the list from which a stored prescription is picked: opening it by period, department
 * and state, filtering it, deriving the buttons of a row, choosing a row and deleting one. The
 * cases write headers to CFD_ZB and lines to CFD_MX, open the list as a Dataset, and then call
 * functions that work on its current row, so positioning comes before each of those calls. Dialogs
 * are answered by a ScriptedResponder, whose expectations have to be queued before the call that
 * shows them. Deletions are checked by counting rows in both tables, not by looking at the list.
 */
#include "retail/prescriptions/prescription_picker.h"

#include "core/session/session.h"
#include "platform/db/dataset.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QSqlQuery>

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;
using ui::Answer;

namespace {

// Chinese literals must be decoded as UTF-8; QLatin1String would turn each byte into a character
// of its own.
QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Runs each case as an ordinary operator whose name equals the default ZDR of prescription(), so
// stored rows count as the operator's own unless a case overrides that field.
class PrescriptionPickerTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it has to be
        // asked for here before the session is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The settings are global and a case switches StrictGspFlow on; this copy is what TearDown
        // puts back.
        m_settings = core::Settings();
        loginAs(QStringLiteral("0001"), QStringLiteral("1"), u("王芳"), QStringLiteral("wf"));
        // The rights are a ready-quoted code list. "02" is left out so that a row of that
        // department can prove the restriction.
        core::Session().DeptRights = QStringLiteral("'01','0101'");
    }
    void TearDown() override
    {
        // A skipped SetUp never took the copy, and restoring would put default values over the
        // global settings.
        if (!IsSkipped())
            core::Settings() = m_settings;
        CoreTest::TearDown();
    }

    // Stores one header and lineCount lines numbered from 1 in both XH and NB; a lineCount of 0
    // stores the header alone.
    void prescription(const char *id, const QDateTime &rq, const char *department, const char *state,
                      const QVariantMap &extra = {}, int lineCount = 2)
    {
        QVariantMap row{{"ID", id},           {"RQ", rq},           {"BMBM", department}, {"SFZT", state},
                        {"XM", u("李四")},    {"DZ", u("西湖路1号")}, {"DH", "13800000000"}, {"SFZH", "330101"},
                        {"BL", 10},           {"YY", "F"},          {"SH", "F"},          {"ZDR", u("王芳")}};
        // Inserting an existing key replaces its value, so extra wins over the defaults: {"YY",
        // "T"} turns the "F" above into a used prescription.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("CFD_ZB"), row);
        for (int i = 1; i <= lineCount; ++i)
            insert(QStringLiteral("CFD_MX"), {{"ID", id}, {"XH", i}, {"NB", i}, {"YPBM", "Y1"}, {"ZL", 1}});
    }
    // Walks the whole list and leaves it at the end, so a caller that needs a current row must
    // position again. The comparison of the result also checks the row order.
    QStringList ids(db::Dataset &list)
    {
        QStringList out;
        for (list.First(); !list.Eof(); list.Next())
            out << list.FieldByName(QStringLiteral("ID")).AsString();
        return out;
    }
    int count(const char *sql, const QVariantList &params = {})
    {
        return main().scalar(QString::fromUtf8(sql), params).toInt();
    }
    // The list of the day opened on the one prescription.
    void openOn(db::Dataset &list, const char *id)
    {
        // Opening again reads the rows afresh, which lets the cases change a state by SQL and see
        // it here. "ALL" and 0 narrow neither department nor state beyond the operator's rights.
        OpenPrescriptionList(list, {QDate(2026, 12, 21), QDate(2026, 12, 21), QStringLiteral("ALL"), 0});
        ASSERT_TRUE(list.Locate(QStringLiteral("ID"), {QLatin1String(id)}));
    }

    const QDateTime m_day{QDate(2026, 12, 21), QTime(9, 0)};
    core::SettingsVars m_settings;
};

TEST_P(PrescriptionPickerTest, TheListKeepsItsPeriodDepartmentAndStateAndFilters)
{
    // C3 is stored first but dated 10:00, an hour after C1 and C2, so a list in order of insertion
    // would fail.
    prescription("C3", m_day.addSecs(3600), "01", "4", {{"CFYS", u("赵医生")}});
    prescription("C1", m_day, "0101", "1", {{"XM", "Zhang"}});
    prescription("C2", m_day, "01", "5");
    prescription("C4", m_day, "02", "4");                     // outside the operator's departments
    prescription("C5", m_day.addDays(1), "01", "4");          // the next day
    // One second before the day begins, which tests the lower bound; C5 does the same for the
    // upper one.
    prescription("C0", QDateTime(QDate(2026, 12, 20), QTime(23, 59, 59)), "01", "4");

    db::Dataset list(&main());
    const QDate day(2026, 12, 21);
    // "ALL" stays within the operator's rights and so leaves C4 out, while "02" named outright
    // does find it. "%" also keeps to the rights: of C3 and C4, both in state 4 that day, only C3
    // appears.
    const struct
    {
        QString department;
        int state;
        QStringList ids;
    } cases[] = {
        {QStringLiteral("ALL"), 0, {"C1", "C2", "C3"}},
        {QStringLiteral("%"), 4, {"C3"}},
        {QStringLiteral("0101"), 0, {"C1"}},
        {QStringLiteral("02"), 0, {"C4"}},
        {QStringLiteral("ALL"), 5, {"C2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.department.toStdString() + " " + std::to_string(c.state));
        OpenPrescriptionList(list, {day, day, c.department, c.state});
        EXPECT_EQ(ids(list), c.ids);
    }
    // The end date is inclusive, so C5 joins the list, and opening leaves the cursor on this
    // latest row instead of the first.
    OpenPrescriptionList(list, {day, day.addDays(1), QStringLiteral("ALL"), 0});
    EXPECT_EQ(list.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("C5")) << "the last row is current";

    // The filter looks into the patient, the number and the people, ignoring case.
    OpenPrescriptionList(list, {day, day, QStringLiteral("ALL"), 0});
    // Each text replaces the previous filter instead of narrowing it: after "nobody" leaves no
    // row, the empty text brings all three back.
    const struct
    {
        QString text;
        QStringList ids;
    } filters[] = {
        {QStringLiteral("zhA"), {"C1"}}, {u("赵医"), {"C3"}}, {QStringLiteral("c2"), {"C2"}},
        {u("西湖"), {"C1", "C2", "C3"}}, {QStringLiteral("nobody"), {}}, {QString(), {"C1", "C2", "C3"}},
    };
    for (const auto &f : filters) {
        FilterPrescriptionList(list, f.text);
        EXPECT_EQ(ids(list), f.ids) << f.text.toStdString();
    }
}

TEST_P(PrescriptionPickerTest, TheButtonsFollowTheState)
{
    // Choosing needs state 4, and changing is open in 1 and 5. An empty or unknown state offers
    // nothing and is listed under the name for unknown.
    const struct
    {
        const char *state;
        const char *name;
        bool choose, modify, view;
    } cases[] = {
        {"1", "处方登记", false, true, false}, {"2", "处方提交", false, false, true},
        {"3", "审方接收", false, false, true}, {"4", "审方通过", true, false, true},
        {"5", "审方退回", false, true, false}, {"", "不详", false, false, false},
        {"7", "不详", false, false, false},
    };
    db::Dataset list(&main());
    OpenPrescriptionList(list, {QDate(2026, 12, 21), QDate(2026, 12, 21), QStringLiteral("ALL"), 0});
    EXPECT_FALSE(PickerButtonsFor(list).modify) << "nothing on an empty list";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        // Every pass stores C1 again, so the previous header must go first. No lines are stored
        // here, hence nothing is left behind in CFD_MX.
        main().execute(QStringLiteral("delete from CFD_ZB"));
        prescription("C1", m_day, "01", c.state, {}, 0);
        openOn(list, "C1");
        EXPECT_EQ(ListedStateName(QLatin1String(c.state)), u(c.name));
        const PickerButtons b = PickerButtonsFor(list);
        EXPECT_EQ(b.choose, c.choose);
        EXPECT_EQ(b.modify, c.modify);
        // Deleting is allowed in exactly the states that allow changing, so the table needs no
        // column for it.
        EXPECT_EQ(b.remove, c.modify);
        EXPECT_EQ(b.view, c.view);
    }
}

TEST_P(PrescriptionPickerTest, OnlyAPassedPrescriptionIsChosenAndAUsedOneAsksOrIsRefused)
{
    prescription("C1", m_day, "01", "4");
    prescription("C2", m_day, "01", "4", {{"YY", "T"}});
    prescription("C3", m_day, "01", "5");
    db::Dataset list(&main());
    ChosenPrescription chosen;

    // State 5 is turned down although the prescription is unused.
    openOn(list, "C3");
    EXPECT_FALSE(ChoosePrescription(nullptr, list, chosen));
    openOn(list, "C1");
    ASSERT_TRUE(ChoosePrescription(nullptr, list, chosen));
    EXPECT_EQ(chosen.number, QStringLiteral("C1"));
    EXPECT_EQ(chosen.name, u("李四"));
    EXPECT_EQ(chosen.address, u("西湖路1号"));
    EXPECT_EQ(chosen.phone, QStringLiteral("13800000000"));
    EXPECT_EQ(chosen.idNumber, QStringLiteral("330101"));
    EXPECT_DOUBLE_EQ(chosen.markup, 10);

    openOn(list, "C2");
    ScriptedResponder responder;
    const QString question = u("该处方已被引用过，您确信要继续引用吗?");
    responder.expectMessage(question, Answer::No).withButtons(ui::Buttons::YesNo);
    // The structure still holds C1 from the choice above; only after a reset does an empty number
    // show that the answer No filled nothing in.
    chosen = {};
    EXPECT_FALSE(ChoosePrescription(nullptr, list, chosen));
    EXPECT_TRUE(chosen.number.isEmpty());
    responder.expectMessage(question, Answer::Yes);
    EXPECT_TRUE(ChoosePrescription(nullptr, list, chosen));
    EXPECT_EQ(chosen.number, QStringLiteral("C2"));

    // The strict flow replaces the question by a refusal. It takes effect on the same open list,
    // so the setting is read at the time of the choice.
    core::Settings().StrictGspFlow = true;
    responder.expectMessage(u("该处方已被引用过，不能重复引用！"), Answer::Ok);
    EXPECT_FALSE(ChoosePrescription(nullptr, list, chosen));
}

TEST_P(PrescriptionPickerTest, OnlyTheMakerDeletesHeaderAndLinesTogether)
{
    // State 1 would allow the deletion, which leaves the different maker as the only ground for
    // refusal.
    prescription("C1", m_day, "01", "1", {{"ZDR", u("李强")}});
    prescription("C2", m_day, "01", "5");
    db::Dataset list(&main());
    ScriptedResponder responder;
    const QString question = u("您确信要删除当前行吗?");

    openOn(list, "C1");
    responder.expectMessage(u("该处方非您本人录入，不能删除！"), Answer::Ok);
    EXPECT_FALSE(DeletePrescription(nullptr, main(), list));

    openOn(list, "C2");
    responder.expectMessage(question, Answer::No);
    EXPECT_FALSE(DeletePrescription(nullptr, main(), list));
    EXPECT_EQ(count("select count(*) from CFD_MX where ID='C2'"), 2);
    responder.expectMessage(question, Answer::Yes);
    EXPECT_TRUE(DeletePrescription(nullptr, main(), list));
    EXPECT_EQ(count("select count(*) from CFD_ZB where ID='C2'"), 0);
    EXPECT_EQ(count("select count(*) from CFD_MX where ID='C2'"), 0);
    // The lines of C1 must survive, which shows that the deletion is bound to one number.
    EXPECT_EQ(count("select count(*) from CFD_MX where ID='C1'"), 2);

    // The administrator deletes another's record; not once it was submitted meanwhile.
    loginAsAdmin();
    // The list is opened before the update, so its row still shows "1" while the table holds "2".
    // The question is therefore asked, and the change is only noticed when the deletion reaches
    // the database.
    openOn(list, "C1");
    main().execute(QStringLiteral("update CFD_ZB set SFZT='2' where ID='C1'"));
    responder.expectMessage(question, Answer::Yes);
    responder.expectMessage(u("删除失败！原因：审方状态已改变！"), Answer::Ok);
    EXPECT_FALSE(DeletePrescription(nullptr, main(), list));
    EXPECT_EQ(count("select count(*) from CFD_ZB where ID='C1'"), 1);
    EXPECT_EQ(count("select count(*) from CFD_MX where ID='C1'"), 2);
}

TEST_P(PrescriptionPickerTest, AFailedDeleteOfTheLinesKeepsTheHeader)
{
    prescription("C1", m_day, "01", "1");
    // The trigger stops the deletion of any line. SQLite's raise(abort) undoes only the failing
    // statement, so a header deleted earlier in the transaction comes back only through a
    // rollback. PostgreSQL needs a separate function for the trigger body.
    if (engine() == db::Engine::SQLite) {
        main().execute(QStringLiteral("create trigger keep_lines before delete on CFD_MX "
                                      "begin select raise(abort, 'lines kept'); end"));
    } else {
        main().execute(QStringLiteral("create function keep_lines() returns trigger language plpgsql as "
                                      "$$ begin raise exception 'lines kept'; end $$"));
        main().execute(QStringLiteral("create trigger keep_lines before delete on CFD_MX for each row "
                                      "execute function keep_lines()"));
    }
    db::Dataset list(&main());
    openOn(list, "C1");
    ScriptedResponder responder;
    responder.expectMessage(u("您确信要删除当前行吗?"), Answer::Yes);
    // Only the beginning is compared, because the reason that follows comes from the database and
    // its wording differs between engines.
    responder.expectMessage(u("删除失败！原因："), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(DeletePrescription(nullptr, main(), list));
    EXPECT_EQ(count("select count(*) from CFD_ZB where ID='C1'"), 1);
    EXPECT_EQ(count("select count(*) from CFD_MX where ID='C1'"), 2);
}

LUMORA_INSTANTIATE_ENGINES(PrescriptionPickerTest);

} // namespace
