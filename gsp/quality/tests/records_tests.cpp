/*
 * Checks the maintenance and inspection records: which stock batches are generated, how rows are
 * taken from an audited plan or typed by hand, what saving writes, and how the record list filters
 * by maintenance type. The central rule is the last maintenance date on the stock rows, which a
 * maintenance record may only move forward and an inspection record leaves alone. Last maintenance
 * dates are seeded on both sides of the 30 day limit and exactly on the 15 day one. Messages and
 * dialogs are scripted ahead of the call that raises them.
 */
#include "gsp/quality/records.h"

#include "core/dm.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "forms/lists/settlement_history.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "gsp/quality/tests/gsp_fixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace lumora::gsp {
namespace {

using namespace gsptest;

// The letters of the drugs carry meaning through the tests: K and G differ only in which
// department names them a key variety, and H differs by its hidden mark. The stamps and the row
// counts below rely on exactly these batches.
class RecordTest : public GspDocumentTest
{
protected:
    void arrange() override
    {
        // A: one batch in both warehouses of 01 (none left in the second). K: a key variety of 01.
        // G: a key variety of 02 only. H hidden. N never maintained.
        for (const char *code : {"A", "K", "G", "H", "N"})
            drug(code, *code == 'H' ? "*" : "");
        // A1 at 29 days and A2 at 30 sit on either side of the limit for ordinary drugs, so one
        // drug supplies both the batch that is due and the one that is not.
        stock("A", "A1", "0101", fromToday(-29), 5);
        // The empty stock row matters: generation and typing skip it, while taking a plan keeps it
        // with quantity 0.
        stock("A", "A1", "0102", fromToday(-29), 0);
        stock("K", "K1", "0101", fromToday(-15), 3);
        stock("G", "G1", "0101", fromToday(-40), 3);
        stock("H", "H1", "0101", fromToday(-40), 3);
        // The null date leaves YHRQ empty. A comparison with null is not true in SQL, so N appears
        // in neither of the lists limited by last maintenance.
        stock("N", "N1", "0101", QDateTime(), 3);
        stock("A", "A2", "0101", fromToday(-30), 2);
        insert(QStringLiteral("GSP_ZDYHPZ"), {{"BMBM", "01"}, {"YPBM", "K"}});
        // G is named by department 02 but stocked in 01, so for 01 it counts as ordinary and only
        // a check over any department treats it as key.
        insert(QStringLiteral("GSP_ZDYHPZ"), {{"BMBM", "02"}, {"YPBM", "G"}});
    }

    // The storage condition is set on the drug, not on the batch or the record; the list test at
    // the end reads it back from there.
    void drug(const char *code, const char *hidden)
    {
        drugRow(code, "01", hidden, {{"CCTJ", u("阴凉")}});
    }

    // The date here is the last maintenance, and the quantity has no default. Expiry and receipt
    // are fixed well away from today because no case in this suite selects by them.
    void stock(const char *drugCode, const char *batch, const char *warehouse, const QDateTime &maintained,
               double quantity, const char *department = "01")
    {
        batchRow(drugCode, batch, warehouse, quantity, department,
                 {{"YXQZ", fromToday(300)}, {"RKRQ", fromToday(-100)}, {"DWMC", u("供货甲")}, {"YHRQ", maintained}});
    }

    // Lines are written without a look at the stock, so a plan can name a batch such as V1 that no
    // longer exists. Plans are audited unless "F" is passed.
    void plan(const PlanKind &kind, const char *number, std::initializer_list<std::pair<const char *, const char *>> lines,
              const char *audited = "T")
    {
        const documents::DocumentKind &k = PlanDocumentKind(kind);
        insert(k.headerTable(), {{"ID", number}, {"RQ", QDateTime(Session().CurrentRQ, QTime(0, 0))}, {"BMBM", "01"},
                                 {"BMMC", u("总部")}, {"SH", audited}});
        // Numbering starts at 1 because the counter is raised before the first insert.
        int xh = 0;
        for (const auto &[drugCode, batch] : lines) {
            ++xh;
            insert(k.lineTable(), {{"ID", number}, {"XH", xh}, {"NB", xh}, {"YPBM", drugCode}, {"YPMC", drugCode},
                                   {"SCPH", batch}, {"JLDW", u("盒")}});
        }
    }

    QStringList generated(const RecordKind &kind, RecordCriteria criteria, bool restricted = false)
    {
        // The criteria arrive by value, so filling in the department here does not touch the
        // caller's table.
        criteria.stock.department = QStringLiteral("01");
        // The restriction for hidden drugs is passed in, not taken from the session, so this
        // helper tests the statement without a login.
        const std::optional<SqlCondition> q = RecordGenerationStatement(main().dialect(), kind, criteria, restricted);
        if (!q)
            return {QStringLiteral("nothing")};
        db::Dataset rows(&main());
        rows.SetSQL(q->sql);
        rows.SetParams(q->params);
        rows.Open();
        QStringList out;
        // Columns are read by name, unlike a lookup by position, and the warehouse is left out.
        // The drug comes back as BM here, not as YPBM.
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QStringLiteral("BM")).AsString() + QLatin1Char('/')
                       + rows.FieldByName(QStringLiteral("SCPH")).AsString();
        return out;
    }

    // "drug/batch/quantity/examination..." of the dialog's rows.
    static QStringList rowsOf(RecordForm &form)
    {
        QStringList out;
        db::Dataset &rows = form.Rows();
        for (rows.First(); !rows.Eof(); rows.Next()) {
            // QString::number turns 5.0 into "5", so a row of batch A1 starts with "A/A1/5". The
            // examination values follow in the order the record kind lists them, and an empty one
            // leaves two slashes side by side.
            QStringList row{rows.FieldByName(QStringLiteral("YPBM")).AsString(),
                            rows.FieldByName(QStringLiteral("SCPH")).AsString(),
                            QString::number(rows.FieldByName(QStringLiteral("KCSL")).AsFloat()),
                            rows.FieldByName(QStringLiteral("GHQY")).AsString()};
            for (const RecordExamination &e : form.Kind().examination)
                row << rows.FieldByName(e.field).AsString();
            out << row.join(QLatin1Char('/'));
        }
        return out;
    }

    QStringList stamps()
    {
        QStringList out;
        // The sort fixes the positions the save test indexes: 0 is A1 in 0101, 1 is A1 in 0102, 2
        // is A2 and 3 is K1. An empty date is written as "-".
        QSqlQuery q = main().query(QStringLiteral("select YPBM,SCPH,CKBM,YHRQ from KC_KCDTB where YPBM in ('A','K') "
                                                  "order by YPBM,SCPH,CKBM"));
        while (q.next())
            out << q.value(0).toString() + QLatin1Char('/') + q.value(1).toString() + QLatin1Char('/')
                       + q.value(2).toString() + QLatin1Char('/')
                       + (q.value(3).isNull() ? QStringLiteral("-") : q.value(3).toDateTime().date().toString(Qt::ISODate));
        return out;
    }
};

TEST_P(RecordTest, GenerationByCriteria)
{
    const RecordKind &yh = MaintenanceRecord();
    const RecordKind &jc = InspectionRecord();
    // A1 appears once although it has two stock rows, because the one in 0102 has quantity 0.
    const QStringList everything{"A/A1", "A/A2", "G/G1", "H/H1", "K/K1", "N/N1"};
    struct Case
    {
        const char *name;
        const RecordKind &kind;
        RecordCriteria criteria;
        // True stands for an operator who may not see hidden drugs. Only the second case sets it,
        // and H is the only batch its result lacks.
        bool restricted;
        // For ordinary drugs due after 30 days, A2 at exactly 30 is in and A1 at 29 is out; G and
        // H at 40 are in, since G is key for 02 only. K at exactly 15 meets the limit for key
        // drugs. Ticking both gives an empty list because a drug cannot be ordinary and key for
        // the same department, which is not the same as "nothing", the mark of a rejected day
        // count.
        QStringList expected;
    } cases[] = {
        {"nothing ticked: every batch with stock, the hidden one too", yh, {}, false, everything},
        {"hidden drugs left out for a restricted operator only", jc, {}, true, {"A/A1", "A/A2", "G/G1", "K/K1", "N/N1"}},
        {"key varieties of the department", yh, {.stock = {.keyVarieties = true}}, false, {"K/K1"}},
        {"key varieties of any department", jc, {.stock = {.keyVarieties = true}}, false, {"G/G1", "K/K1"}},
        {"ordinary, maintained 30 days ago or more: 29 out, never maintained out", yh, {.dueOrdinary = true}, false,
         {"A/A2", "G/G1", "H/H1"}},
        {"key, maintained 15 days ago or more", yh, {.dueKey = true}, false, {"K/K1"}},
        {"both last-maintenance criteria", yh, {.dueOrdinary = true, .dueKey = true}, false, {}},
        {"not an integer day count", yh, {.stock = {.expiring = true, .expiringDays = "3x"}}, false, {"nothing"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(generated(c.kind, c.criteria, c.restricted), c.expected) << c.name;
}

// A hidden drug is generated and accepted when typed for an operator with SEE_ALL_YP (the
// administrator has it), never for one without it.
TEST_P(RecordTest, HiddenDrugsFollowTheOperatorsRight)
{
    struct Case
    {
        // Null means the administrator, an empty string an operator without the right. With two
        // record kinds this makes six rounds.
        const char *rights;
        bool hiddenShown;
    } cases[] = {{nullptr, true}, {"", false}, {"SEE_ALL_YP", true}};
    ScriptedResponder responder;
    for (const RecordKind *kind : {&MaintenanceRecord(), &InspectionRecord()}) {
        for (const Case &c : cases) {
            SCOPED_TRACE((kind->formClass + QLatin1Char(' ') + QLatin1String(c.rights ? c.rights : "admin")).toStdString());
            // The login has to precede both forms of the round, so that they are built and used
            // under the rights being tested.
            loginWithOtherRight(c.rights);
            RecordForm generating(*kind, nullptr, nullptr);
            choose(generating.ComboBox_BM, QStringLiteral("01"));
            generating.btGenerateClick();
            const QStringList rows = rowsOf(generating);
            // The slash in "H/" limits the match to the drug code H itself. H has one batch, so
            // the count is 1 or 0.
            EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const QString &r) { return r.startsWith(QLatin1String("H/")); }),
                      c.hiddenShown ? 1 : 0)
                << rows.join(QLatin1Char(' ')).toStdString();
            // Guards the zero case: without other rows present, a generation that failed
            // altogether would look like a hidden drug correctly left out.
            EXPECT_GT(rows.size(), 1);

            // A second form is used so that an H already generated in the first cannot make the
            // typing check pass.
            RecordForm typing(*kind, nullptr, nullptr);
            choose(typing.ComboBox_BM, QStringLiteral("01"));
            if (!c.hiddenShown)
                responder.expectMessage(kNotInStock, ui::Answer::Ok);
            typing.AddDrug(QStringLiteral("H"));
            EXPECT_EQ(column(typing.Rows(), "YPBM").contains(QStringLiteral("H")), c.hiddenShown);
        }
    }
}

// Taken from an audited plan: every line with the department's stock rows of its batch, quantity 0
// kept, a vanished batch dropped, the examination defaults but no 环境卫生 from an inspection plan.
TEST_P(RecordTest, RowsFromAnAuditedPlan)
{
    // V has no stock row, so its line shows what happens to a batch that has vanished since the
    // plan was made.
    plan(MaintenancePlan(), "YH1", {{"A", "A1"}, {"V", "V1"}, {"K", "K1"}});
    // Left unaudited so that the picker has something to leave out; the single row counted in the
    // dialog is YH1.
    plan(MaintenancePlan(), "YH0", {{"K", "K1"}}, "F");
    plan(InspectionPlan(), "JC1", {{"A", "A1"}, {"V", "V1"}, {"K", "K1"}});
    ScriptedResponder responder;
    RecordForm yh(MaintenanceRecord(), nullptr, nullptr);
    EXPECT_TRUE(yh.Panel_Generate->isVisibleTo(&yh));
    EXPECT_EQ(yh.Department(), QStringLiteral("01"));
    responder.expectDialog(QStringLiteral("FormCX_CKDJ"), [](QDialog &dialog) {
        // The cast relies on the class name expected just above: the handler is meant to run for
        // that dialog only.
        auto &picker = static_cast<forms::TFormCX_CKDJ &>(dialog);
        EXPECT_EQ(picker.Rows().RecordCount(), 1) << "only the audited plans of the department";
        picker.btOKClick();
        return int(QDialog::Accepted);
    });
    yh.btFromPlanClick();
    const QString supplier = u("供货甲");
    const QString yhDefaults = u("合格/合格/无异常/清洁/无/继续销售");
    // Three plan lines give three rows, but not one for one: A1 becomes two, with quantities 5 and
    // 0 from its two warehouses, V1 drops out and K1 stays one.
    EXPECT_EQ(rowsOf(yh), (QStringList{"A/A1/5/" + supplier + "/" + yhDefaults, "A/A1/0/" + supplier + "/" + yhDefaults,
                                       "K/K1/3/" + supplier + "/" + yhDefaults}));
    EXPECT_EQ(yh.Rows().FieldByName(QStringLiteral("CDMC")).AsString(), u("杭州")) << "the origin from the drug";

    RecordForm jc(InspectionRecord(), nullptr, nullptr);
    // Takes the plan by number, without the picker that the maintenance form went through.
    jc.TakePlan(QStringLiteral("JC1"));
    // The gap between the third and fourth slash is the hygiene value that a plan does not fill
    // in, while the other four examination values get their defaults.
    const QString jcDefaults = u("无异常/无异常//无/合格");
    EXPECT_EQ(rowsOf(jc), (QStringList{"A/A1/5/" + supplier + "/" + jcDefaults, "A/A1/0/" + supplier + "/" + jcDefaults,
                                       "K/K1/3/" + supplier + "/" + jcDefaults}));
    jc.CheckBox_ZDYH->setChecked(true);
    jc.btGenerateClick();
    // Three rows from the plan plus G and K make five. K is now there twice, so generation adds to
    // the rows without looking for a batch already listed.
    EXPECT_EQ(jc.Rows().RecordCount(), 5) << "key varieties of any department appended";
    // The last row is one of the two just generated, which is what the next check needs to compare
    // with the rows from the plan.
    jc.Rows().Last();
    EXPECT_EQ(jc.Rows().FieldByName(QStringLiteral("HJWS")).AsString(), u("清洁")) << "generated rows take every default";
}

// Saving writes one row per batch under the dialog's date, department and signer, drops rows
// without a drug and stamps every stock row of each batch whose date is earlier — never a later one.
TEST_P(RecordTest, SaveStampsTheBatchesForwardOnly)
{
    // One stock row of batch A1 is dated five days ahead, later than the date being saved, while
    // its twin in 0101 is 29 days back. Saving must move the second and leave the first.
    main().execute(QStringLiteral("update KC_KCDTB set YHRQ=? where YPBM='A' and CKBM='0102'"), {fromToday(5)});
    const QStringList before{"A/A1/0101/" + fromToday(-29).date().toString(Qt::ISODate),
                             "A/A1/0102/" + fromToday(5).date().toString(Qt::ISODate),
                             "A/A2/0101/" + fromToday(-30).date().toString(Qt::ISODate),
                             "K/K1/0101/" + fromToday(-15).date().toString(Qt::ISODate)};
    // An ASSERT, because the comparisons after the failed and the successful save mean nothing if
    // the starting dates are not as listed.
    ASSERT_EQ(stamps(), before);
    ScriptedResponder responder;
    RecordForm form(MaintenanceRecord(), nullptr, nullptr);
    // 提醒设置(&R) opens the reminder settings.
    bool reminders = false;
    responder.expectDialog(QStringLiteral("TFormGSP_Conifg"), [&reminders](QDialog &) {
        reminders = true;
        return int(QDialog::Rejected);
    });
    form.btRemind->click();
    EXPECT_TRUE(reminders);
    form.DateEdit_RQ->setDate(QDate::currentDate());
    // A1 in 0101 and A2 have stock, while A1 in 0102 has none, so typing the code gives two rows
    // and not three.
    form.AddDrug(QStringLiteral("A"));
    EXPECT_EQ(form.Rows().RecordCount(), 2) << "both batches with stock of the typed drug";
    // The added row has no drug. It is there to be dropped on saving.
    form.btInsert->click();
    ASSERT_EQ(form.Rows().RecordCount(), 3);

    // A failing write after the stamps keeps every stamp as it was, and the rows on screen.
    if (main().engine() == db::Engine::SQLite) {
        // The refusal sits on the insert into the record table, so the stamps can only stay
        // unchanged if they are undone together with it. SQLite keeps the body in the trigger and
        // PostgreSQL calls a function.
        main().execute(QStringLiteral("create trigger refuse_record before insert on GSP_YHJL "
                                      "begin select raise(abort, 'insert refused'); end"));
    } else {
        main().execute(QStringLiteral("create function refuse_record() returns trigger language plpgsql as $$ "
                                      "begin raise exception 'insert refused'; end $$"));
        main().execute(QStringLiteral("create trigger refuse_record before insert on GSP_YHJL for each row "
                                      "execute function refuse_record()"));
    }
    responder.expectMessage(u("保存失败！"), ui::Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(form.btSaveClick());
    EXPECT_EQ(stamps(), before);
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_YHJL")), 0);
    // The row without a drug is already gone after the failed save, but the two real ones remain,
    // so the user can save again without typing them.
    EXPECT_EQ(form.Rows().RecordCount(), 2);
    // PostgreSQL requires the table name when a trigger is dropped, while SQLite does not accept
    // one.
    main().execute(QStringLiteral("drop trigger refuse_record") + (main().engine() == db::Engine::SQLite
                                                                       ? QString()
                                                                       : QStringLiteral(" on GSP_YHJL")));

    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    EXPECT_TRUE(form.btSaveClick());
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // Both batches move to today in warehouse 0101. The row dated five days ahead keeps its date,
    // and K, which is not in the record, keeps the entry it had before.
    EXPECT_EQ(stamps(), (QStringList{"A/A1/0101/" + today, "A/A1/0102/" + fromToday(5).date().toString(Qt::ISODate),
                                     "A/A2/0101/" + today, before[3]}));
    // Matching on department, its name, signer and date in one query shows that both rows carry
    // the values from the head of the dialog.
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_YHJL where BMBM='01' and BMMC=? and YHR=? and RQ=?"),
                    {u("总部"), Session().OperatorName, fromToday(0)}),
              2);
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_YHJL where YPBM is null or YPBM=''")), 0);

    // An earlier date on a second save keeps the later stamps.
    form.DateEdit_RQ->setDate(QDate::currentDate().addDays(-3));
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    EXPECT_TRUE(form.btSaveClick());
    EXPECT_EQ(stamps()[0], "A/A1/0101/" + today);
    // Still two: saving the same form again does not add its rows a second time.
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_YHJL")), 2);

    // The inspection record stamps nothing.
    RecordForm jc(InspectionRecord(), nullptr, nullptr);
    jc.AddDrug(QStringLiteral("K"));
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    EXPECT_TRUE(jc.btSaveClick());
    // K1 was last maintained 15 days ago, so a stamp written by the inspection would show up here
    // as a changed date.
    EXPECT_EQ(stamps()[3], before[3]);
    EXPECT_EQ(count(QStringLiteral("select count(*) from GSP_JCJL where JCR=? and YPBM='K'"), {Session().OperatorName}), 1);
}

// 养护类型 tests key varieties of the departments the department choice covers.
TEST_P(RecordTest, MaintenanceTypeByDepartment)
{
    // No storage condition is written here, so the one read from the list at the end has to come
    // from the drug.
    const auto row = [&](const char *department, const char *drugCode) {
        insert(QStringLiteral("GSP_YHJL"), {{"RQ", QDateTime(Session().CurrentRQ, QTime(9, 0))}, {"BMBM", department},
                                            {"YPBM", drugCode}, {"SCPH", "X"}});
    };
    row("01", "K");
    row("01", "G");
    row("02", "G");
    row("02", "A");
    // K is key for 01 and G for 02. Viewed for 01 alone, G is ordinary and type 1 gives 01G.
    // Viewed for every department, G is key even in the record of 01, because 02 is among the
    // departments covered, and A is the only ordinary drug left.
    struct Case
    {
        const char *rights; // nullptr: the administrator
        const char *department;
        int type; // 0 全部, 1 常规养护, 2 重点养护
        const char *expected;
    } cases[] = {
        {nullptr, "01", 2, "01K"},
        {nullptr, "01", 1, "01G"},
        {nullptr, "%", 2, "01K,01G,02G"},
        {nullptr, "%", 1, "02A"},
        {nullptr, "%", 0, "01K,01G,02G,02A"},
        // Under a scope of 02 only, a key variety of 01 is none.
        {"02", "%", 2, "02G"},
        {"02", "%", 1, "02A"},
    };
    ScriptedResponder responder;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.department) + " " + (c.rights ? c.rights : "admin") + " " + std::to_string(c.type));
        if (c.rights) {
            // The rights are set after the login and before the window is built, so that the
            // window already works with a scope of 02. In that scope the records of 01 disappear
            // from the result.
            loginAsClerk();
            Session().DeptRights = JoinRightsKeys({QLatin1String(c.rights)});
        } else {
            loginAsAdmin();
        }
        TFormGSP_YHJL_List window;
        // findData returns -1 when the entry is missing, which the assertion catches before it
        // would be used as an index. "%" is the entry for all departments.
        const int at = window.DepartmentBox()->findData(QLatin1String(c.department));
        ASSERT_GE(at, 0);
        window.DepartmentBox()->setCurrentIndex(at);
        window.ComboBox_BMChange();
        window.ComboBox_YHLX->setCurrentIndex(c.type);
        window.tbHZClick();
        QStringList found;
        for (window.Rows().First(); !window.Rows().Eof(); window.Rows().Next())
            found << window.Rows().FieldByName(QStringLiteral("BMBM")).AsString()
                         + window.Rows().FieldByName(QStringLiteral("YPBM")).AsString();
        EXPECT_EQ(found.join(QLatin1Char(',')), QLatin1String(c.expected));
        // After the walk the cursor stands on the last row, so the storage condition is checked
        // for that one.
        if (!window.Rows().IsEmpty()) {
            EXPECT_EQ(window.Rows().FieldByName(QStringLiteral("CCTJ")).AsString(), u("阴凉"));
        }
    }
}

// The TEST_P cases have no parameters to run with until the suite is instantiated. The engine
// checks inside them choose the trigger syntax for each database.
LUMORA_INSTANTIATE_ENGINES(RecordTest);

} // namespace
} // namespace lumora::gsp
