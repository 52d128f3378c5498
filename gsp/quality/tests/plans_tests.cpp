/*
 * Checks how maintenance and inspection plans are generated, edited, saved, audited, listed,
 * printed and deleted, against stock rows seeded around today's date. The seed data puts batches
 * on either side of each day limit, so an off-by-one in the SQL changes an expected list. Messages
 * and modal dialogs are scripted on a responder before the call that raises them, because that
 * call does not return until they are answered. Results are read twice where it matters: from the
 * form's datasets and with plain counts on the tables.
 */
#include "gsp/quality/plans.h"

#include "core/dm.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/documents/fields.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "platform/report/layout.h"
#include "platform/report/report_template.h"
#include "testing/account_set.h"
#include "platform/ui/data_grid.h"
#include "gsp/quality/tests/gsp_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace lumora::gsp {
namespace {

using documents::FieldText;
using documents::SetFieldText;

using namespace gsptest;

// The expected lists in the tests depend on this seed data as a whole. Adding a drug with stock in
// department 01 changes the unfiltered result, the six lines of the add-and-print test and the
// order of the printed drugs.
class PlanTest : public GspDocumentTest
{
protected:
    void arrange() override
    {
        // CC is the level of the category and BM extends the parent's code: 0101 at level 2 sits
        // under 01 at level 1. This is what lets a filter on 01 also reach drug B, which is filed
        // under 0101.
        for (const auto &[code, level] : {std::pair{"01", 1}, std::pair{"0101", 2}, std::pair{"02", 1}})
            insert(QStringLiteral("BM_YPLB"), {{"BM", code}, {"MC", code}, {"CC", level}, {"QY_FLAG", "T"}});
        // A: one batch in both warehouses of 01, received 91 days ago. B: expires today, received
        // exactly 90 days ago, a key variety of 01. C: expired yesterday, a key variety of 02.
        // E: expires in 30 and 31 days, a split drug. H hidden, Z out of stock, O held by 02 only.
        drug("A", "01");
        drug("B", "0101");
        drug("C", "02");
        drug("E", "01");
        drug("H", "01", "*");
        drug("Z", "01");
        drug("O", "01");
        // Two rows with the same drug and batch differ only by warehouse, so A must give two plan
        // lines. At 10 days to expiry and 91 days in stock it meets both day criteria at once.
        stock("A", "A1", "0101", fromToday(10), fromToday(-91));
        stock("A", "A1", "0102", fromToday(10), fromToday(-91));
        stock("B", "B1", "0101", fromToday(0), fromToday(-90));
        stock("C", "C1", "0101", fromToday(-1), fromToday(-200));
        stock("E", "E1", "0101", fromToday(30), fromToday(-5));
        stock("E", "E2", "0101", fromToday(31), fromToday(-5));
        stock("H", "H1", "0101", fromToday(5), fromToday(-100));
        // Quantity 0 is the only thing that keeps Z out: its expiry and its 100 days in stock
        // would satisfy both day criteria.
        stock("Z", "Z1", "0101", fromToday(5), fromToday(-100), 0);
        // O lies in warehouse 0201 under department 02, so a plan of department 01 must not see it
        // although its category is 01.
        stock("O", "O1", "0201", fromToday(5), fromToday(-100), 5, "02");
        insert(QStringLiteral("GSP_ZDYHPZ"), {{"BMBM", "01"}, {"YPBM", "B"}});
        // C is a key variety of 02 while its stock lies in 01. A check limited to the plan's own
        // department misses it and a check over any department finds it, which tells the two plan
        // kinds apart.
        insert(QStringLiteral("GSP_ZDYHPZ"), {{"BMBM", "02"}, {"YPBM", "C"}});
        // E is the split product and A the drug it is split from. The split criterion is expected
        // to return E's batches and not A's.
        insert(QStringLiteral("YP_SPLIT"), {{"YPBM", "A"}, {"SPLIT_YPBM", "E"}, {"SPLIT_NUM", 10}});
    }

    // The JP value is "YP" plus the code, so the tests can type "YPH" or "ypa" and reach a drug by
    // something other than its code.
    void drug(const char *code, const char *category, const char *hidden = "")
    {
        drugRow(code, category, hidden,
                {{"JP", QLatin1String("YP") + QLatin1String(code)}, {"TM", QLatin1String("69") + QLatin1String(code)}});
    }

    // Quantity and department come last with defaults, so a row that leaves them out has 5 in
    // stock and belongs to department 01.
    void stock(const char *drugCode, const char *batch, const char *warehouse, const QDateTime &expires,
               const QDateTime &received, double quantity = 5, const char *department = "01")
    {
        batchRow(drugCode, batch, warehouse, quantity, department, {{"YXQZ", expires}, {"RKRQ", received}});
    }

    // "drug/batch/warehouse" of each row the statement gives, in its order.
    QStringList generated(const PlanKind &plan, const PlanCriteria &criteria)
    {
        // An absent statement and a statement without rows are different results: the first gives
        // the single entry "nothing", the second an empty list. A rejected day count therefore
        // cannot pass for a search that found no batch.
        const std::optional<SqlCondition> q = PlanGenerationStatement(main().dialect(), plan, criteria);
        if (!q)
            return {QStringLiteral("nothing")};
        QStringList out;
        QSqlQuery rows = main().query(q->sql, q->params);
        // Values are read by position: column 0 is the drug, 10 the batch and 9 the warehouse.
        // Reordering the select list of the statement breaks these tests even if the column names
        // stay the same.
        while (rows.next())
            out << rows.value(0).toString() + QLatin1Char('/') + rows.value(10).toString() + QLatin1Char('/')
                       + rows.value(9).toString();
        return out;
    }

    // The warehouse is left out, so a batch held in two warehouses shows up as two equal entries.
    // The walk moves the dataset's cursor and leaves it at the end, so a caller that needs a
    // certain row must position it again.
    static QStringList lines(db::Dataset &mx)
    {
        QStringList out;
        for (mx.First(); !mx.Eof(); mx.Next())
            out << FieldText(mx, "YPBM") + QLatin1Char('/') + FieldText(mx, "SCPH");
        return out;
    }
};

TEST_P(PlanTest, GenerationFollowsItsCriteria)
{
    const PlanKind &yh = MaintenancePlan();
    const PlanKind &jc = InspectionPlan();
    // The order is part of the expectation: category 01 first with A and E, then 0101 with B, then
    // 02 with C. Sorting by drug code alone would put B before E and fail.
    const QStringList everything{"A/A1/0101", "A/A1/0102", "E/E1/0101", "E/E2/0101", "B/B1/0101", "C/C1/0101"};
    struct Case
    {
        const char *name;
        // Held by reference, so the plan kinds have to outlive the table; yh and jc above do.
        const PlanKind &plan;
        PlanCriteria criteria;
        QStringList expected;
    };
    // For the 30 day limit, B at 0 days, A at 10 and E1 at 30 are in, while C at -1 and E2 at 31
    // are out. For more than 90 days in stock, A at 91 and C at 200 are in and B at exactly 90 is
    // out. Ticking both intersects the two sets: C is old enough but already expired, B and E1
    // expire soon but are too recent, and A alone remains.
    const Case cases[] = {
        {"nothing ticked: every batch in stock, hidden and other departments' left out", yh, {}, everything},
        {"category with its sub-categories", yh, {.category = "01"}, {"A/A1/0101", "A/A1/0102", "E/E1/0101", "E/E2/0101", "B/B1/0101"}},
        {"expiring within 30: today and 30 days in, yesterday and 31 out", yh,
         {.expiring = true, .expiringDays = "30"}, {"A/A1/0101", "A/A1/0102", "E/E1/0101", "B/B1/0101"}},
        {"in stock more than 90: exactly 90 out, 91 in", yh, {.longInStock = true, .inStockDays = "90"},
         {"A/A1/0101", "A/A1/0102", "C/C1/0101"}},
        {"both day criteria", yh, {.expiring = true, .expiringDays = "30", .longInStock = true, .inStockDays = "90"},
         {"A/A1/0101", "A/A1/0102"}},
        {"key varieties of the plan's department", yh, {.keyVarieties = true}, {"B/B1/0101"}},
        {"key varieties of any department", jc, {.keyVarieties = true}, {"B/B1/0101", "C/C1/0101"}},
        {"split drugs", jc, {.splitDrugs = true}, {"E/E1/0101", "E/E2/0101"}},
        {"a day count that is not an integer", yh, {.expiring = true, .expiringDays = "abc"}, {"nothing"}},
        {"the other count not an integer", jc, {.longInStock = true, .inStockDays = "9.5"}, {"nothing"}},
        {"an untouched count is not read", yh, {.expiring = false, .expiringDays = "abc"}, everything},
    };
    for (const Case &c : cases) {
        // The table is const, so the criteria are copied before the department is filled in.
        // Setting it here for each case keeps it out of the table, where the cases then show only
        // what they tick.
        PlanCriteria criteria = c.criteria;
        criteria.department = QStringLiteral("01");
        EXPECT_EQ(generated(c.plan, criteria), c.expected) << c.name;
    }
}

// The dialog generates, saves and audits a plan; a second window on it cannot audit it again,
// and the audited plan is kept by the list's delete.
TEST_P(PlanTest, GeneratedPlanIsSavedAuditedOnceAndKeptFromDeletion)
{
    ScriptedResponder responder;
    // The last argument is the dataset of plans to walk through. With null the form starts a new
    // plan, which is why the generation panel is visible and the department is already filled with
    // 01.
    PlanForm form(MaintenancePlan(), nullptr, nullptr);
    ASSERT_TRUE(form.HeaderOpen());
    EXPECT_TRUE(form.Panel_Generate->isVisibleTo(&form));
    EXPECT_EQ(FieldText(form.SQL_ZB, "BMBM"), QStringLiteral("01"));
    form.CheckBox_GQ->setChecked(true);
    form.Edit_GQTS->setText(QStringLiteral("30"));
    form.btGenerateClick();
    // E2 expires in 31 days and C expired yesterday, so four of the six batches remain. The later
    // counts of 4 rest on this list.
    EXPECT_EQ(lines(form.SQL_MX), (QStringList{"A/A1", "A/A1", "E/E1", "B/B1"}));
    SetFieldText(form.SQL_ZB, "JHSM", u("月度养护"));
    // The expected message is registered before Save because the message box is answered from
    // inside that call.
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    ASSERT_TRUE(form.Save(documents::SaveMode::Button));
    EXPECT_FALSE(form.Panel_Generate->isVisibleTo(&form)) << "a stored plan is not generated again";
    const QString number = FieldText(form.SQL_ZB, "ID");
    // Origin and approval number are looked up in the stored lines, not on the form, to prove that
    // Save writes them. Two of the four lines match, as many as A has.
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_YHJH_MX where ID=? and CDMC=? and PZWH='PZA'"),
                    {number, u("杭州")}),
              2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_YHJH_ZB where ID=? and JHSM=? and BMMC is not null"),
                    {number, u("月度养护")}),
              1);

    db::Dataset rows(&main());
    rows.SetSQL(QStringLiteral("select ID from GSP_YHJH_ZB"));
    rows.Open();
    // Opened while the plan is still unaudited, so this window goes on holding the old state after
    // the first one audits. The order matters: opened after the audit, it would not test the
    // conflict between two windows.
    PlanForm other(MaintenancePlan(), nullptr, &rows);
    ASSERT_TRUE(other.HeaderOpen());
    EXPECT_FALSE(other.Panel_Generate->isVisibleTo(&other)) << "a stored plan is not generated";
    EXPECT_EQ(other.SQL_MX.RecordCount(), 4);
    EXPECT_FALSE(other.Engine().hasPendingChanges()) << "loading the plan's department is no change";

    responder.expectMessage(u("审核通过成功！"), ui::Answer::Ok);
    EXPECT_TRUE(form.AuditWorker(documents::AuditDirection::Audit));
    // The second window must notice that the stored state has moved on since it loaded the plan.
    // Its refusal is checked through the message and the false result, and the count below
    // confirms that the audit stands under the operator's name.
    responder.expectMessage(documents::kStateChangedMessage, ui::Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(other.AuditWorker(documents::AuditDirection::Audit));
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_YHJH_ZB where ID=? and SH='T' and SHR=?"),
                    {number, Session().OperatorName}),
              1);

    // Calls the delete directly, without the list's question. The returned text is the refusal,
    // and the four lines still being there shows that nothing was removed before the audit state
    // was tested.
    EXPECT_EQ(DeletePlan(main(), MaintenancePlan(), number), kAuditedPlanRefusal);
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_YHJH_MX where ID=?"), {number}), 4);
}

// A typed hidden drug is taken for an operator with SEE_ALL_YP (the administrator has it) and
// refused as not in stock for one without it.
TEST_P(PlanTest, TypedHiddenDrugFollowsTheOperatorsRight)
{
    struct Case
    {
        // A null pointer logs in the administrator and an empty string an operator without the
        // right, so the two must not be merged into one case.
        const char *rights;
        bool taken;
    } cases[] = {{nullptr, true}, {"", false}, {"SEE_ALL_YP", true}};
    ScriptedResponder responder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rights ? c.rights : "admin");
        // The login comes before the form is built, so the form works under the rights of this
        // case from its construction on.
        loginWithOtherRight(c.rights);
        PlanForm form(MaintenancePlan(), nullptr, nullptr);
        if (!c.taken)
            responder.expectMessage(u("该药品在库存中不存在！"), ui::Answer::Ok);
        form.SQL_MX.Edit();
        // "YPH" is the JP value of H, not its code. H has one batch, so a successful entry fills
        // SCPH with H1 and a refused one leaves it empty.
        form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("YPH"));
        EXPECT_EQ(FieldText(form.SQL_MX, "SCPH"), c.taken ? QStringLiteral("H1") : QString());
        // A refused entry can leave the line in edit state, so it is cancelled before the form
        // goes out of scope. An accepted one may already be back in Browse, where there is nothing
        // to cancel.
        if (form.SQL_MX.State() != db::DatasetState::Browse)
            form.SQL_MX.Cancel();
    }
}

// Picking and typing take every stock batch of the drug; what is not in stock or matches nothing
// adds no line; the department's change asks before the lines go; the day fields are kept as typed.
TEST_P(PlanTest, LinesByHandDepartmentChangeAndDayFields)
{
    ScriptedResponder responder;
    {
        // The inner block destroys this form before the next one is built, so the day count seen
        // later can only have come through the ini file.
        PlanForm form(InspectionPlan(), nullptr, nullptr);
        EXPECT_EQ(form.Edit_GQTS->text(), QStringLiteral("30"));
        EXPECT_EQ(form.Edit_ZKTS->text(), QStringLiteral("90"));
        // No person box on a plan, and the generation panel sits below the audit buttons.
        form.show();
        // Geometry and visibility are only meaningful once the pending show and layout events have
        // run.
        QApplication::processEvents();
        EXPECT_FALSE(form.DBLookupComboboxEh_JBR->isVisible());
        EXPECT_GE(form.Panel_Generate->geometry().top(), form.btOK->geometry().bottom());
        // 提醒设置(&R) opens the reminder settings.
        bool reminders = false;
        responder.expectDialog(QStringLiteral("TFormGSP_Conifg"), [&reminders](QDialog &) {
            reminders = true;
            // The settings dialog is closed as rejected, so opening it here changes no setting;
            // the flag alone records that it appeared.
            return int(QDialog::Rejected);
        });
        form.btRemind->click();
        EXPECT_TRUE(reminders);
        form.SQL_MX.Edit();
        // Lower case "ypa" has to find the JP value "YPA". The one edited line becomes two, one
        // for each stock row of batch A1.
        form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("ypa"));
        EXPECT_EQ(lines(form.SQL_MX), (QStringList{"A/A1", "A/A1"}));
        EXPECT_EQ(form.SQL_MX.FindField(QStringLiteral("CDMC")), nullptr);

        responder.expectMessage(u("该药品在库存中不存在！"), ui::Answer::Ok).withCaption(u("提示："));
        form.SQL_MX.Append();
        // Z exists as a drug but has quantity 0, so it gets the message for missing stock and not
        // the one for an unknown drug.
        form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("YPZ"));
        responder.expectMessage(u("无符合条件的药品！"), ui::Answer::Ok);
        // An underscore matches any single character in SQL LIKE, so an unescaped "Y_A" would find
        // "YPA". Expecting no match proves that typed text is taken literally.
        form.SQL_MX.FieldByName(QStringLiteral("YPBM")).SetText(QStringLiteral("Y_A"));
        if (form.SQL_MX.State() != db::DatasetState::Browse)
            form.SQL_MX.Cancel();
        EXPECT_EQ(lines(form.SQL_MX), (QStringList{"A/A1", "A/A1"}));

        // Answering No must put the old department back as well as keep the two lines, since the
        // field has already been given the new value when the question comes.
        responder.expectMessage(u("更换部门将删除全部药品明细，您确信要更换部门吗？"), ui::Answer::No);
        SetFieldText(form.SQL_ZB, "BMBM", QStringLiteral("02"));
        EXPECT_EQ(FieldText(form.SQL_ZB, "BMBM"), QStringLiteral("01"));
        EXPECT_EQ(form.SQL_MX.RecordCount(), 2);
        responder.expectMessage(u("更换部门将删除全部药品明细，您确信要更换部门吗？"), ui::Answer::Yes);
        SetFieldText(form.SQL_ZB, "BMBM", QStringLiteral("02"));
        EXPECT_EQ(FieldText(form.SQL_ZB, "BMMC"), u("二店"));
        EXPECT_EQ(form.SQL_MX.RecordCount(), 0);

        form.CheckBox_GQ->setChecked(true);
        // The text is stored as typed, without a check that it is a number. The check belongs to
        // generation, where "abc" gives no statement and so no lines.
        form.Edit_GQTS->setText(QStringLiteral("abc"));
        form.FormClose();
    }
    EXPECT_EQ(FormDM->DefaultIni->ReadString(QStringLiteral("JCJH"), QStringLiteral("GQTS")), QStringLiteral("abc"));
    PlanForm next(InspectionPlan(), nullptr, nullptr);
    EXPECT_EQ(next.Edit_GQTS->text(), QStringLiteral("abc"));
    next.CheckBox_GQ->setChecked(true);
    next.btGenerateClick();
    // An empty drug code and an empty batch joined by the slash give "/", which stands for the
    // blank line a new plan starts with.
    EXPECT_EQ(lines(next.SQL_MX), QStringList{QStringLiteral("/")}) << "only the new plan's empty line";
}

// The list finds the plan on 汇总; its delete removes lines and header together, refuses an audited
// plan, and a failing header delete keeps the lines.
TEST_P(PlanTest, ListDeletesLinesAndHeaderInOneTransaction)
{
    // Writes a header and two numbered lines straight into the tables, so a plan can be audited
    // from the start without going through the dialog.
    const auto plan = [&](const char *number, const char *audited) {
        insert(QStringLiteral("GSP_YHJH_ZB"), {{"ID", number}, {"RQ", QDateTime(Session().CurrentRQ, QTime(0, 0))},
                                               {"BMBM", "01"}, {"BMMC", u("总部")}, {"ZDR", u("甲")}, {"SH", audited}});
        for (int xh = 1; xh <= 2; ++xh)
            insert(QStringLiteral("GSP_YHJH_MX"), {{"ID", number}, {"XH", xh}, {"NB", xh}, {"YPBM", "A"}});
    };
    plan("P1", "F");
    plan("P2", "T");
    plan("P3", "F");
    ScriptedResponder responder;
    TFormGSP_YHJH_List list;
    EXPECT_EQ(list.EditButton()->text(), u("编辑[&M]"));
    list.tbHZClick();
    ASSERT_EQ(list.Rows().RecordCount(), 3);

    // ASSERT_TRUE leaves only this lambda when the row is missing, not the whole test. The delete
    // acts on the current row, hence the Locate first. A non-empty second argument adds the
    // message expected after the confirmation.
    const auto remove = [&](const char *number, const QString &then = {}) {
        ASSERT_TRUE(list.Rows().Locate(QStringLiteral("ID"), {QLatin1String(number)}));
        responder.expectMessage(u("您确信要删除当前行吗?"), ui::Answer::Yes);
        if (!then.isEmpty())
            responder.expectMessage(then, ui::Answer::Ok, MatchMode::Contains);
        list.tbDeleteClick();
    };
    remove("P1");
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_YHJH_MX where ID='P1'")), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_YHJH_ZB where ID='P1'")), 0);

    remove("P2", kAuditedPlanRefusal);
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_YHJH_MX where ID='P2'")), 2);

    // The trigger makes the header delete fail for P3. It is created after P1 has been removed,
    // since it would have refused that delete too. SQLite takes the body inside the trigger, while
    // PostgreSQL needs a separate trigger function.
    if (main().engine() == db::Engine::SQLite) {
        main().execute(QStringLiteral("create trigger refuse_plan before delete on GSP_YHJH_ZB "
                                      "begin select raise(abort, 'delete refused'); end"));
    } else {
        main().execute(QStringLiteral("create function refuse_plan() returns trigger language plpgsql as $$ "
                                      "begin raise exception 'delete refused'; end $$"));
        main().execute(QStringLiteral("create trigger refuse_plan before delete on GSP_YHJH_ZB for each row "
                                      "execute function refuse_plan()"));
    }
    remove("P3", u("删除失败！"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_YHJH_MX where ID='P3'")), 2);
    EXPECT_EQ(list.Rows().RecordCount(), 2) << "the refused rows stay listed";
}

// 新增 from the list opens the dialog; what it saves is listed afterwards and prints through the
// shipped template.
TEST_P(PlanTest, AddFromTheListAndPrint)
{
    ScriptedResponder responder;
    TFormGSP_JCJH_List list;
    // Filled inside the dialog handler and read after tbAddClick returns, so an empty value means
    // the handler never ran or nothing was saved.
    QString number;
    responder.expectDialog(QStringLiteral("TFormGSP_JCJH_Add"), [&](QDialog &dialog) {
        auto *form = dialog.findChild<PlanForm *>();
        // EXPECT is used with a manual return because GoogleTest's ASSERT macros only work in
        // functions returning void, and this handler returns the dialog result.
        EXPECT_NE(form, nullptr);
        if (!form)
            return int(QDialog::Rejected);
        EXPECT_EQ(form->windowTitle(), u("陈列药品检查计划－新增"));
        form->btGenerateClick();
        EXPECT_EQ(form->SQL_MX.RecordCount(), 6);
        // The silent mode is expected to save without a success message, so none is scripted here.
        EXPECT_TRUE(form->Save(documents::SaveMode::Silent));
        EXPECT_EQ(form->SQL_MX.RecordCount(), 6) << "after save";
        number = FieldText(form->SQL_ZB, "ID");
        // The print formats lie in a folder next to the shared data folder, so the path is built
        // from that folder's parent.
        const QString shipped = QFileInfo(lumora::testing::shareDataFolder())
                                    .dir()
                                    .filePath(u("PrintFormatGSP/陈列药品检查计划单/YPJCJH.frf"));
        const report::LaidOutReport printed = form->LayOutPrint(report::ReportTemplate::fromFile(shipped));
        EXPECT_FALSE(printed.pages.empty());
        if (!printed.pages.empty()) {
            const auto drugs = printed.pages[0].findAll(QStringLiteral("YPBM"));
            QStringList printedDrugs;
            for (const auto *item : drugs)
                printedDrugs << item->text;
            // The printout keeps the order of generation, A and E before B and C, with one entry
            // for each warehouse or batch.
            EXPECT_EQ(printedDrugs, (QStringList{"A", "A", "E", "E", "B", "C"}));
            EXPECT_FALSE(printed.pages[0].findAll(QStringLiteral("CDMC")).size()) << "no origin on an inspection plan";
        }
        return int(QDialog::Accepted);
    });
    list.tbAddClick();
    ASSERT_FALSE(number.isEmpty());
    EXPECT_EQ(FieldText(list.Rows(), "ID"), number);
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_JCJH_MX where ID=?"), {number}), 6);
}

// 上移/下移 walk the list's plans, asking first only when the shown plan has unsaved edits.
TEST_P(PlanTest, WalkingAsksOnlyForUnsavedEdits)
{
    for (const char *number : {"P1", "P2"}) {
        // JHSM is set to the plan's number, so reading that one field tells which plan the form
        // shows.
        insert(QStringLiteral("GSP_YHJH_ZB"), {{"ID", number}, {"RQ", QDateTime(Session().CurrentRQ, QTime(0, 0))},
                                               {"BMBM", "01"}, {"BMMC", u("总部")}, {"JHSM", number}, {"SH", "F"}});
        insert(QStringLiteral("GSP_YHJH_MX"), {{"ID", number}, {"XH", 1}, {"NB", 1}, {"YPBM", "A"}});
    }
    db::Dataset rows(&main());
    // The sort makes P1 the first row, which the disabled up button and the step down to P2 depend
    // on.
    rows.SetSQL(QStringLiteral("select ID from GSP_YHJH_ZB order by ID"));
    rows.Open();
    ScriptedResponder responder;
    PlanForm form(MaintenancePlan(), nullptr, &rows);
    EXPECT_EQ(form.windowTitle(), u("药品养护计划－编辑"));
    EXPECT_FALSE(form.btUp->isEnabled());
    // No message is scripted for this step: the plan was not edited, so the form has to move on
    // without asking.
    form.btDownClick();
    EXPECT_EQ(FieldText(form.SQL_ZB, "JHSM"), QStringLiteral("P2"));

    SetFieldText(form.SQL_ZB, "JHSM", QStringLiteral("changed"));
    responder.expectMessage(u("数据还没有保存，您确信要放弃修改吗？"), ui::Answer::No);
    form.btUpClick();
    EXPECT_EQ(FieldText(form.SQL_ZB, "JHSM"), QStringLiteral("changed"));
    responder.expectMessage(u("数据还没有保存，您确信要放弃修改吗？"), ui::Answer::Yes);
    form.btUpClick();
    EXPECT_EQ(FieldText(form.SQL_ZB, "ID"), QStringLiteral("P1"));
    // Yes discards the edit; the count proves that the form did not store it on the way to P1.
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_YHJH_ZB where JHSM='changed'")), 0);
}

// GoogleTest runs a TEST_P body only for instantiated parameters, so without this line none of the
// cases above would run.
LUMORA_INSTANTIATE_ENGINES(PlanTest);

} // namespace
} // namespace lumora::gsp
