/*
 * Tests the audit centre's window: which documents it lists, which columns it hides, how an audit
 * started from it ends, and how the statement of each kind is built. The fixture writes orders
 * straight into the tables, a window is made for the order kind, the search button's handler fills
 * its dataset, and the tests read the numbers back from that dataset. Dialogs and messages that a
 * click brings up are answered by a scripted responder, so each expectation has to be set before
 * the click that needs it. The last test runs no query; it checks only the statement text and
 * parameters.
 */
#include "admin/check_center.h"

#include "core/session/settings.h"
#include "forms/documents/frame.h"
#include "platform/ui/data_grid.h"
#include "purchasing/receiving/tests/receiving_fixture.h"

#include <QDateEdit>
#include <QDialog>
#include <QPushButton>

using namespace lumora;
using namespace lumora::admin;
using lumora::testing::ScriptedResponder;

namespace {

// Builds on the receiving fixture for its database, logins and text lookups, and adds orders and
// the audit window on top.
class CheckCenterTest : public purchasing::testing::ReceivingTest
{
protected:
    // Writes the header and its one line by direct insert, so that a test can choose any date,
    // department and audit state without going through the order form. SH is F for an unaudited
    // order unless the caller says T.
    void order(const QString &id, const QDateTime &rq, const QString &department, const QString &sh = QStringLiteral("F"))
    {
        insert(QStringLiteral("DHD_ZB"), {{"ID", id}, {"RQ", rq}, {"BMBM", department}, {"BMMC", "总部"},
                                          {"DWBM", "G01"}, {"DWMC", "康宁医药"}, {"SH", sh}, {"ZDR", "管理员"},
                                          {"JBRBM", "0000"}, {"JBRMC", "管理员"}, {"JSFSBM", "1"}, {"JSFSMC", "现金"},
                                          {"ZSL", 1}, {"ZJE", 2}, {"ZHJ", 2}, {"YJS", 0}});
        insert(QStringLiteral("DHD_MX"), {{"ID", id}, {"XH", 1}, {"YPBM", "Y1"}, {"YPMC", "阿莫西林胶囊"}, {"SL", 1},
                                          {"DJ", 2}, {"JE", 2}, {"HJ", 2}});
    }

    // Walks the dataset from first to last and so leaves it at the end. A test that then acts on
    // the current row has to call First() again.
    static QStringList listed(TFormCheckCenter &w)
    {
        QStringList ids;
        db::Dataset &rows = w.Rows();
        for (rows.First(); !rows.Eof(); rows.Next())
            ids << rows.FieldByName(QStringLiteral("ID")).AsString();
        return ids;
    }

    std::unique_ptr<TFormCheckCenter> centre()
    {
        return std::unique_ptr<TFormCheckCenter>(TFormCheckCenter::CreateForKind(
            nullptr, QStringLiteral("DHD"), QStringLiteral("采购订货审核"), QStringLiteral("审核[S]")));
    }
};

TEST_P(CheckCenterTest, ItListsTheUnauditedDocumentsOfThePeriodAndDepartment)
{
    // D1 and D2 stand on the period's two edges, 00:00:00 of 1 January and 23:59:59 of the
    // business date. D3 is one second too early and D4 is already audited, so neither may be
    // listed.
    const QDate today = core::Session().CurrentRQ;
    const QDate newYear(today.year(), 1, 1);
    order(QStringLiteral("D1"), QDateTime(newYear, QTime(0, 0)), QStringLiteral("01"));
    order(QStringLiteral("D2"), QDateTime(today, QTime(23, 59, 59)), QStringLiteral("0101"));
    order(QStringLiteral("D3"), QDateTime(newYear.addDays(-1), QTime(23, 59, 59)), QStringLiteral("01"));
    order(QStringLiteral("D4"), QDateTime(today, QTime(8, 0)), QStringLiteral("01"), QStringLiteral("T"));
    order(QStringLiteral("D5"), QDateTime(today, QTime(8, 0)), QStringLiteral("02"));
    // A code holding the pattern's wildcards stays literal.
    order(QStringLiteral("D6"), QDateTime(today, QTime(8, 0)), QStringLiteral("0_1"));
    ScriptedResponder responder;
    auto w = centre();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("采购订货审核"));
    EXPECT_EQ(w->btCheck->text(), QStringLiteral("审核[S]"));
    ASSERT_TRUE(w->SearchButton());
    EXPECT_EQ(w->SearchButton()->text(), QStringLiteral("汇总[&S]"));
    EXPECT_EQ(w->DateFrom()->date(), newYear);
    EXPECT_EQ(w->DateTo()->date(), today);
    w->tbHZClick();
    // "%": every department the administrator sees, by date.
    EXPECT_EQ(listed(*w), (QStringList{"D1", "D5", "D6", "D2"}));

    // The code is matched as a beginning: 01 finds D1 in 01 and D2 in 0101, but not 02 or 0_1.
    // Taken as a wildcard, the underscore in 0_ below would bring in D1, D2 and D5 as well.
    w->SetArgument(QStringLiteral("department"), QStringLiteral("01"));
    w->tbHZClick();
    EXPECT_EQ(listed(*w), (QStringList{"D1", "D2"}));
    w->SetArgument(QStringLiteral("department"), QStringLiteral("0_"));
    w->tbHZClick();
    EXPECT_EQ(listed(*w), QStringList{"D6"});

    // An operator whose scope is department 02 sees only it under "%".
    loginAs(QStringLiteral("0001"), QString(), QStringLiteral("李四"), QStringLiteral("lisi"));
    // The scope is a list of quoted codes, the form in which the session holds it.
    core::Session().DeptRights = QStringLiteral("'02'");
    w->SetArgument(QStringLiteral("department"), QStringLiteral("%"));
    w->tbHZClick();
    EXPECT_EQ(listed(*w), QStringList{"D5"});
}

TEST_P(CheckCenterTest, CostColumnsAreHiddenWithoutTheCostRight)
{
    ScriptedResponder responder;
    // The setting is changed before each window is made, and a second window is made for the other
    // value instead of reusing the first.
    core::Settings().CostHidden = true;
    auto hidden = centre();
    hidden->tbHZClick();
    for (const char *field : {"ZJE", "ZSE", "ZHJ", "YJS"})
        EXPECT_FALSE(hidden->Grid()->columnByField(QLatin1String(field))->isVisible()) << field;
    EXPECT_TRUE(hidden->Grid()->columnByField(QStringLiteral("ZSL"))->isVisible());
    core::Settings().CostHidden = false;
    auto shown = centre();
    shown->tbHZClick();
    EXPECT_TRUE(shown->Grid()->columnByField(QStringLiteral("ZJE"))->isVisible());
}

TEST_P(CheckCenterTest, AReviewedDocumentDropsOutAndTwoReviewersAuditItOnce)
{
    const QDate today = core::Session().CurrentRQ;
    order(QStringLiteral("D1"), QDateTime(today, QTime(8, 0)), QStringLiteral("01"));
    order(QStringLiteral("D2"), QDateTime(today, QTime(9, 0)), QStringLiteral("01"));
    ScriptedResponder responder;
    auto w = centre();
    w->tbHZClick();
    ASSERT_EQ(listed(*w), (QStringList{"D1", "D2"}));
    // Back to D1, because listed() has left the dataset at its end and the audit button works on
    // the current row.
    w->Rows().First();

    // A second reviewer has the same order open meanwhile.
    std::unique_ptr<documents::TDocumentForm> other =
        documents::FindDocumentWindowKind(QStringLiteral("DHD"))->review(nullptr, QStringLiteral("D1"));
    ASSERT_TRUE(other->HeaderOpen());

    // The audit is pressed inside the dialog's script, while the review window is open; its
    // success message is therefore expected from within the same script.
    responder.expectDialog(QStringLiteral("TFormCG_DHD"), [&](QDialog &d) {
        auto *form = d.findChild<documents::TDocumentForm *>();
        EXPECT_EQ(form->windowTitle(), QStringLiteral("采购订货单审核 ( 单号: D1 )"));
        responder.expectMessage(QStringLiteral("审核通过成功！"), ui::Answer::Ok);
        form->btOKClick();
        return int(QDialog::Accepted);
    });
    w->btCheckClick();
    EXPECT_EQ(text(QStringLiteral("select SH from DHD_ZB where ID=?"), {QStringLiteral("D1")}), QStringLiteral("T"));
    EXPECT_EQ(listed(*w), QStringList{"D2"});

    // Keeps the name the first audit stored. The second reviewer logs in under another name below,
    // so a second audit that got through would show as a changed SHR.
    const QString reviewer = text(QStringLiteral("select SHR from DHD_ZB where ID=?"), {QStringLiteral("D1")});
    responder.expectMessage(QStringLiteral("当前单据的审核状态已经发生变化，不能再执行该操作，请重新打开单据或进入再试！"),
                            ui::Answer::Ok);
    loginAs(QStringLiteral("0001"), QString(), QStringLiteral("李四"), QStringLiteral("admin"));
    other->btOKClick();
    EXPECT_EQ(text(QStringLiteral("select SHR from DHD_ZB where ID=?"), {QStringLiteral("D1")}), reviewer);
    EXPECT_EQ(text(QStringLiteral("select SH from DHD_ZB where ID=?"), {QStringLiteral("D1")}), QStringLiteral("T"));

    // An empty list opens nothing.
    w->SetArgument(QStringLiteral("department"), QStringLiteral("09"));
    // No order is in department 09, and no dialog is scripted for the click that follows.
    w->tbHZClick();
    w->btCheckClick();
}

TEST_P(CheckCenterTest, EachKindReadsItsOwnTableOnItsDepartmentColumn)
{
    const struct
    {
        // The transfer is the one kind here filtered on DCBMBM instead of BMBM. An empty cost list
        // means that the kind names no cost columns.
        const char *kind, *table, *department, *costColumns;
    } cases[] = {
        {"DHD", "DHD_ZB", "BMBM", "[ZJE][ZSE][ZHJ][TJE][YJS][XJS][EJS][WJS][ZCE][ZZK]"},
        {"THD", "THD_ZB", "BMBM", "[ZJE][ZSE][ZHJ][TJE][YJS][XJS][EJS][WJS][ZCE][ZZK]"},
        {"XDD", "XDD_ZB", "BMBM", ""},
        {"XSD", "XSD_ZB", "BMBM", "[ZCB][ZML]"},
        {"XTD", "XTD_ZB", "BMBM", ""},
        {"DBD", "DBD_ZB", "DCBMBM", ""},
    };
    const forms::ListRun run{QDate(2026, 1, 1), QDate(2026, 6, 30), {}};
    for (const auto &c : cases) {
        const forms::ListWindowDef def = CheckCenterDef(QString::fromLatin1(c.kind), QStringLiteral("审批"));
        ASSERT_EQ(def.queries.size(), 1);
        // The statement is only built for the connection's dialect, not executed, so the tables
        // need no rows. The spaces after the table and column names in the checks below keep a
        // longer name with the same beginning from passing.
        const forms::BoundStatement st = forms::ListStatement(main().dialect(), def.queries.first(),
                                                              {{QStringLiteral("department"), QStringLiteral("01")}}, run);
        EXPECT_TRUE(st.sql.startsWith(QStringLiteral("select * from ") + QLatin1String(c.table) + QLatin1Char(' ')))
            << st.sql.toStdString();
        EXPECT_TRUE(st.sql.contains(QStringLiteral("where ") + QLatin1String(c.department) + QLatin1Char(' '))) << st.sql.toStdString();
        EXPECT_TRUE(st.sql.endsWith(QStringLiteral("order by RQ,ID"))) << st.sql.toStdString();
        EXPECT_TRUE(st.params.contains(QStringLiteral("F"))) << c.kind;
        EXPECT_EQ(def.costColumns, QString::fromLatin1(c.costColumns)) << c.kind;
    }
    // The receiving note is a registered document elsewhere, but the audit centre does not take
    // it.
    EXPECT_FALSE(IsCheckCenterKind(QStringLiteral("RKD")));
}

LUMORA_INSTANTIATE_ENGINES(CheckCenterTest);

} // namespace
