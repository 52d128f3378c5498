/*
 * Runs the shift windows (handover list, handover lines, document list, drug list and the handover
 * form's three buttons) against a real database filled by the tests. A test first stores documents
 * through the fixture, then sets the rights in the shared session, then builds the window and
 * calls its handlers directly. Results are read from the window's dataset and grid. Modal dialogs
 * and messages are answered by a scripted responder, whose expectations must be queued before the
 * click that raises them.
 */
#include "retail/shift/shift_lists_form.h"
#include "retail/shift/shift_handover_form.h"
#include "retail/shift/tests/shift_fixture.h"

#include "core/lists/period_panel.h"
#include "forms/documents/window_kinds.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

using namespace lumora;
using namespace lumora::retail;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

// Adds to the shared shift fixture a way to store documents dated now, and small readers that turn
// a window's rows and columns into values a test can compare.
class ShiftListsFormTest : public lumora::retail::testing::ShiftTest
{
protected:
    // A document of the database's day with one line of the drug.
    void today(int kind, const QString &id, const char *code, const char *drug, double sl, double je, double cost,
               const char *sh = "T")
    {
        // Paid in full by one method: the amount is both the total and the settled sum, with 0
        // owed. An sh of "F" stores the document unaudited.
        document(kind, id, code, {{"C0", 0, je}}, je, je, 0, sh);
        const QString header = kind == ShiftSales ? QStringLiteral("XSD_ZB") : QStringLiteral("XTD_ZB");
        // The date is moved to the database's own clock, because the Today scope is judged by that
        // day. Table name and clock expression are spliced in since neither can be a bound
        // parameter; the number is bound.
        main().execute(QStringLiteral("update %1 set RQ=%2 where ID=?").arg(header, main().dialect().now()), {id});
        // The margin is derived so that the line stays consistent: an amount of 24 with a cost of
        // 4 stores 20.
        insert(kind == ShiftSales ? QStringLiteral("XSD_MX") : QStringLiteral("XTD_MX"),
               {{"ID", id}, {"XH", 1}, {"NB", 1}, {"YPBM", drug}, {"SL", sl}, {"JE", je}, {"XSCB", cost},
                {"XSML", je - cost}});
    }

    // A dataset that was not opened gives an empty list, the same as a query without rows, so
    // tests that care about the difference also check Active(). The walk leaves the cursor at the
    // end; call First() before reading a particular row.
    static QStringList column(db::Dataset &rows, const char *field)
    {
        QStringList out;
        if (!rows.Active())
            return out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QLatin1String(field)).AsString();
        return out;
    }

    // False for a hidden column and also for one the grid does not have, so a misspelt field name
    // passes an EXPECT_FALSE.
    static bool shown(ui::DataGrid &grid, const char *field)
    {
        ui::DataGridColumn *c = grid.columnByField(QLatin1String(field));
        return c && c->isVisible();
    }

    // The form is created without a parent, so the returned pointer is its sole owner.
    std::unique_ptr<TFormXS_JBD> handover()
    {
        return std::unique_ptr<TFormXS_JBD>(TFormXS_JBD::CreateForProgram(nullptr, QStringLiteral("前台")));
    }
};

// The list queries on opening and shows a stored handover; 打开 and the document opener show its
// method lines under the number.
TEST_P(ShiftListsFormTest, TheHandoverListShowsAStoredHandoverAndItsLines)
{
    document(ShiftSales, "S1", "0001", {{"C0", 0, 30.10}}, 30.10, 30.10);
    const ShiftHandover h = OpenShiftHandover(main());
    ASSERT_TRUE(ConfirmShiftHandover(main(), h, to("0003", "3333")).done);
    // Must be set before the list is built, since its constructor already queries and the rows are
    // limited to these departments.
    core::Session().DeptRights = QStringLiteral("'01'");

    TFormXS201 list;
    EXPECT_EQ(list.windowTitle(), QStringLiteral("交接班记录"));
    // "%" is the wildcard choice that takes in every department the rights allow.
    EXPECT_EQ(list.DepartmentBox()->currentData().toString(), QStringLiteral("%"));
    EXPECT_EQ(column(list.Rows(), "ID"), QStringList{h.number});
    EXPECT_EQ(list.Rows().FieldByName(QStringLiteral("XJ1")).AsFloat(), 30.10);
    EXPECT_EQ(list.Grid()->frozenColumnCount(), 4);
    EXPECT_FALSE(shown(*list.Grid(), "XJ3"));
    // A day without handovers lists none.
    list.Period()->setPeriod(QDate(2026, 12, 22), QDate(2026, 12, 22));
    list.tbHZClick();
    EXPECT_TRUE(column(list.Rows(), "ID").isEmpty());
    // Back to the day of the handover, so that the list has a current row for tbOpen below.
    list.Period()->setPeriod(QDate(2026, 12, 21), QDate(2026, 12, 21));
    list.tbHZClick();

    const QString caption = QStringLiteral("交(接)班单结算情况  单号：") + h.number;
    ScriptedResponder responder;
    QStringList seen;
    // Used for both ways of opening. The reference cast throws if another dialog class turns up,
    // and Rejected closes the modal window so that the caller returns.
    const auto check = [&](QDialog &d) {
        auto &lines = dynamic_cast<TFormXS204 &>(d);
        seen << d.windowTitle();
        EXPECT_EQ(column(lines.Rows(), "BM"), QStringList{"C0"});
        // Captioned as the catalogue names the columns, not by their names.
        const ui::DataGridColumn *method = lines.Grid()->columnByField(QStringLiteral("MC"));
        EXPECT_TRUE(method && method->title() == QStringLiteral("结算方式"));
        return int(QDialog::Rejected);
    };
    responder.expectDialog(QStringLiteral("TFormXS204"), check);
    list.tbOpen->click();
    // Makes the "JBD" kind known to the document registry; the lookup on the next line depends on
    // it.
    RegisterShiftListForms();
    const documents::DocumentWindowKind *kind = documents::FindDocumentWindowKind(QStringLiteral("JBD"));
    ASSERT_TRUE(kind && kind->openModal);
    responder.expectDialog(QStringLiteral("TFormXS204"), check);
    kind->openModal(nullptr, h.number);
    // One entry for each opening: had either shown no dialog, the list would be shorter than two.
    EXPECT_EQ(seen, QStringList({caption, caption}));
}

// Only the operator's audited documents not handed over; after a handover the shift is empty
// while today's still list. The box is offered for sales slips and returns only.
TEST_P(ShiftListsFormTest, TheDocumentListKeepsToTheOperatorsShiftAndToday)
{
    // Each document differs from S1 in one respect, so a wrong row in a result points to the
    // filter that failed.
    today(ShiftSales, "S1", "0001", "Y1", 1, 6, 1);
    today(ShiftSales, "S2", "0002", "Y1", 1, 6, 1); // same name, another code
    today(ShiftSales, "S3", "0001", "Y1", 1, 6, 1, "F");
    // Carries a handover number, which keeps it out of the shift. It is stored without today(), so
    // its date is not moved to the current day and the Today list at the end leaves it out as
    // well.
    document(ShiftSales, "S4", "0001", {{"C0", 0, 6}}, 6, 6, 0, "T", "JB0001");
    today(ShiftSales, "S5", "0001", "Y1", 1, 6, 1);
    // today() stores documents with nothing owed, so this makes S5 the single owing one for the
    // checkbox below.
    main().execute(QStringLiteral("update XSD_ZB set WJS=3 where ID='S5'"));
    today(ShiftReturns, "R1", "0001", "Y1", 1, 6, 1);

    TFormXS202 list;
    EXPECT_EQ(list.windowTitle(), QStringLiteral("单据明细表-王芳"));
    // This window waits for tbHZClick before it queries, unlike the handover list.
    EXPECT_FALSE(list.Rows().Active());
    list.tbHZClick();
    EXPECT_EQ(column(list.Rows(), "ID"), QStringList({"S1", "S5"}));
    list.cbOwing->setChecked(true);
    list.tbHZClick();
    EXPECT_EQ(column(list.Rows(), "ID"), QStringList{"S5"});
    list.cbOwing->setChecked(false);
    list.tbHZClick();
    EXPECT_EQ(list.Grid()->columnByField(QStringLiteral("RQ"))->title(), QStringLiteral("单据日期"));
    list.rbKind[1]->setChecked(true);
    // Changing the kind closes the rows, so sales slips cannot stay on display under the returns
    // heading until the next query.
    EXPECT_FALSE(list.Rows().Active());
    list.tbHZClick();
    EXPECT_EQ(column(list.Rows(), "ID"), QStringList{"R1"});
    list.rbKind[2]->setChecked(true);
    // isHidden() rather than isVisible(): the window is not shown here, and a child of an unshown
    // window reports itself invisible in any case.
    EXPECT_TRUE(list.cbOwing->isHidden());
    list.rbKind[0]->setChecked(true);
    EXPECT_FALSE(list.cbOwing->isHidden());

    const ShiftHandover h = OpenShiftHandover(main());
    ASSERT_TRUE(ConfirmShiftHandover(main(), h, to("0003", "3333")).done);
    list.tbHZClick();
    EXPECT_TRUE(column(list.Rows(), "ID").isEmpty());
    // The second scope is Today. S1 and S5 now carry a handover number and still list, while S2
    // and S3 stay out for their operator code and missing audit.
    list.rbScope[1]->setChecked(true);
    list.tbHZClick();
    EXPECT_EQ(column(list.Rows(), "ID"), QStringList({"S1", "S5"}));
}

// A double click opens a sales slip and a return in their counter windows; without the member
// module the recharge slip's window is not there.
TEST_P(ShiftListsFormTest, ADoubleClickOpensTheDocumentInItsOwnWindow)
{
    today(ShiftSales, "S1", "0001", "Y1", 1, 6, 1);
    today(ShiftReturns, "R1", "0001", "Y1", 1, 6, 1);
    insert(QStringLiteral("CZD_ZB"), {{"ID", "CZ1"}, {"RQ", QDateTime(QDate(2026, 12, 21), QTime(9, 0))},
                                      {"SH", "T"}, {"SHR", QStringLiteral("王芳")}, {"SHRBM", "0001"}});
    // Seeing is enough to open a stored document: no refusal of the right to add one.
    core::Session().DocRights = QStringLiteral("'XSD1','XTD1'");
    TFormXS202 list;
    ScriptedResponder responder;
    // The first pass works on sales slips, the kind selected at the start; the end of each pass
    // selects returns, so the second pass queries those. One row per kind leaves no doubt which
    // one the double click opens.
    for (const char *window : {"TFormXS_XSD_POS", "TFormXS_THD_POS"}) {
        list.tbHZClick();
        responder.expectDialog(QLatin1String(window), [](QDialog &) { return int(QDialog::Rejected); });
        list.DBGridEh1DblClick();
        list.rbKind[1]->setChecked(true);
    }
    list.rbKind[2]->setChecked(true);
    list.tbHZClick();
    ASSERT_EQ(column(list.Rows(), "ID"), QStringList{"CZ1"});
    responder.expectMessage(QStringLiteral("会员充值单"), ui::Answer::Ok, MatchMode::Contains);
    list.DBGridEh1DblClick();
}

// Nothing before 汇总; a drug only taken back shows negative actual figures, no sales and no
// margin rate; the total row; the stock column only with its right.
TEST_P(ShiftListsFormTest, TheDrugListNetsReturnsWithATotalRow)
{
    // Y2 needs its own drug record, since the list is expected to show its name.
    insert(QStringLiteral("BM_YP"), {{"BM", "Y2"}, {"MC", "维生素C片"}, {"QY_FLAG", "T"}});
    today(ShiftSales, "S1", "0001", "Y1", 4, 24, 4);
    today(ShiftReturns, "R1", "0001", "Y2", 2, 8, 3);

    TFormXS203 list;
    EXPECT_EQ(list.windowTitle(), QStringLiteral("药品明细表-王芳"));
    EXPECT_FALSE(list.Rows().Active());
    EXPECT_EQ(list.DBLookupComboboxEh_LB->currentText(), QStringLiteral("全部"));
    EXPECT_FALSE(shown(*list.Grid(), "KCSL"));
    list.tbHZClick();
    db::Dataset &rows = list.Rows();
    EXPECT_EQ(column(rows, "YPMC"), QStringList({"阿莫西林胶囊", "维生素C片", "合  计"}));
    rows.First();
    // Margin over sales in percent, rounded to two places: (24 - 4) / 24 gives 83.33.
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("XSMLL")).AsFloat(), 83.33);
    rows.Next();
    // Without a sale the sold quantity is null, not zero. The actual figures are sales less
    // returns: 0 - 2 pieces and 0 - 8 in money.
    EXPECT_TRUE(rows.FieldByName(QStringLiteral("XSSL")).IsNull());
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("SXSL")).AsFloat(), -2);
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("SXJE")).AsFloat(), -8);
    EXPECT_TRUE(rows.FieldByName(QStringLiteral("XSMLL")).IsNull());
    rows.Next();
    // The total row nets both drugs: 24 - 8 = 16.
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("SXJE")).AsFloat(), 16);
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("XSML")).AsFloat(), 20 - 5);
    // Worked out from the totals, 15 / 16, and not by adding or averaging the rates of the rows
    // above.
    EXPECT_DOUBLE_EQ(rows.FieldByName(QStringLiteral("XSMLL")).AsFloat(), 93.75);

    core::Session().OtherRights = QStringLiteral("'POS_SEE_KCSL'");
    // A second window, built after the right was granted, stands beside the first, which was built
    // without it.
    TFormXS203 withStock;
    withStock.tbHZClick();
    EXPECT_TRUE(shown(*withStock.Grid(), "KCSL"));
    withStock.Rows().First();
    EXPECT_DOUBLE_EQ(withStock.Rows().FieldByName(QStringLiteral("KCSL")).AsFloat(), 10);
}

// The handover's list buttons: the handovers under their special right, the documents and drugs
// under the menu right "销售明细".
TEST_P(ShiftListsFormTest, TheHandoversListButtonsAskTheirRights)
{
    const QString menuRefusal = QStringLiteral("对不起，您没有[销售明细]权！\n\n请在[系统维护->权限设置->菜单->前台]中设置！");
    struct Case
    {
        // A member pointer lets the table name a button before the form exists.
        QPushButton *TFormXS_JBD::*button;
        const char *otherRights, *menuRights;
        const char *window; // opened; nullptr: refused
    };
    // Refusals are tried with rights that belong elsewhere: the menu right does not open the
    // handover list, the special right does not open the documents, and holding 'QT_XS' does not
    // pass for 'QT_XSMX'.
    const Case cases[] = {
        {&TFormXS_JBD::btJBJL, "", "'QT_XSMX'", nullptr},
        {&TFormXS_JBD::btJBJL, "'POS_SEE_JJBJL'", "", "TFormXS201"},
        {&TFormXS_JBD::btDJMX, "'POS_SEE_JJBJL'", "'QT_XS'", nullptr},
        {&TFormXS_JBD::btDJMX, "", "'QT_XS','QT_XSMX'", "TFormXS202"},
        {&TFormXS_JBD::btYPMX, "", "", nullptr},
        {&TFormXS_JBD::btYPMX, "", "'QT_XSMX'", "TFormXS203"},
    };
    // One form serves all cases while the rights change between clicks, so the buttons have to
    // read the session at the click.
    auto form = handover();
    for (const Case &c : cases) {
        core::Session().OtherRights = QLatin1String(c.otherRights);
        core::Session().MenuRights = QLatin1String(c.menuRights);
        // A new responder for each case, so that the prompt count below starts from zero.
        ScriptedResponder responder;
        if (c.window)
            responder.expectDialog(QLatin1String(c.window), [](QDialog &) { return int(QDialog::Rejected); });
        else if ((*form).*c.button == form->btJBJL)
            responder.expectMessage(QStringLiteral("请在[系统维护->权限设置->其它]中设置！"), ui::Answer::Ok,
                                    MatchMode::Contains)
                .withCaption(QStringLiteral("提示："));
        else
            responder.expectMessage(menuRefusal, ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        ((*form).*c.button)->click();
        // Exactly one prompt: a refused click must not go on to open the window, and a permitted
        // one must not warn as well.
        EXPECT_EQ(responder.prompts().size(), 1) << c.window;
    }
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(ShiftListsFormTest);
