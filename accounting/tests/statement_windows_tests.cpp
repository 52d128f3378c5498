/*
 * Exercises the income statement and balance sheet windows, and the editors of their layouts,
 * against a real database holding a small set of balanced books. The fixture stores an opening
 * balance and three vouchers. The tests then set dates, call the click handlers directly and
 * compare the form's rows or the stored tables with expected text tables. Messages and dialogs are
 * answered by a scripted responder, so each expectation is queued before the call that raises it.
 * Computed figures must stay in the form, while an editor's save must reach the table completely
 * or not at all.
 */
#include "accounting/statement_windows.h"

#include "core/lists/period_panel.h"
#include "core/pickers/choice_account.h"
#include "core/dm.h"
#include "core/printing/export.h"
#include "core/session/session.h"
#include "platform/ini/ini_file.h"
#include "forms/documents/fields.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "testing/document_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QPushButton>
#include <QTabBar>

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::accounting;
using lumora::testing::RowsMatch;
using lumora::testing::ScriptedResponder;
using ui::Answer;

namespace {

// The shipped chart and layouts; an opening document of 2026 and a few March vouchers.
class StatementWindowsTest : public lumora::testing::DocumentTest
{
protected:
    // Builds the books after the base fixture has prepared the database. The figures expected in
    // the tests are derived from these rows, so a changed amount here shifts totals throughout the
    // file.
    void SetUp() override
    {
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before anything is inserted.
        DocumentTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The opening document balances: 1001 has 1000 on the debit side, against 400 for 2001 and
        // 600 for 3001 on the credit side. These become the year-start columns NC1 and NC2 of the
        // balance sheet.
        insert(QStringLiteral("QCKMD_ZB"), {{"ID", "QC1"}, {"RQ", QDate(2026, 1, 1)}, {"SH", "T"}});
        for (const auto &[code, parent, debit, credit] :
             QList<std::tuple<const char *, const char *, double, double>>{
                 {"1001", "1", 1000, 0}, {"2001", "2", 0, 400}, {"3001", "3", 0, 600}})
            insert(QStringLiteral("QCKMD_MX"), {{"ID", "QC1"}, {"KMID", code}, {"KMBM", code}, {"FL", parent},
                                                {"NC_JF", debit}, {"NC_DF", credit}});
        // Income of 1000 is received on 1002. Together with the next voucher, which pays a cost of
        // 600 from 1005, it gives March a result of 400.
        voucher("V1", QDate(2026, 3, 5), "SG", {{"1002", 1000, 0}, {"5001", 0, 1000}});
        voucher("V2", QDate(2026, 3, 6), "SG", {{"5002", 600, 0}, {"1005", 0, 600}});
        voucher("V3", QDate(2026, 3, 31), "JZ", {{"5001", 1000, 0}, {"5002", 0, 600}, {"3002", 0, 400}});
    }

    // Stores a voucher header and its lines, where each tuple is account, debit and credit.
    // Nothing here checks that the two sides agree, so the caller must pass balanced lines for the
    // sheet totals to match.
    void voucher(const char *id, const QDate &date, const char *origin,
                 const QList<std::tuple<const char *, double, double>> &lines)
    {
        insert(QStringLiteral("JZPZ_ZB"), {{"ID", id}, {"RQ", date}, {"SH", "T"}, {"DJLX", origin}});
        // Line numbers restart at 1 for each voucher because the counter is local and is
        // incremented before use.
        int xh = 0;
        for (const auto &[account, debit, credit] : lines)
            insert(QStringLiteral("JZPZ_MX"), {{"ID", id}, {"XH", ++xh}, {"ZY", "摘要"}, {"KM1BM", account},
                                               {"KMBM", account}, {"JFJE", debit}, {"DFJE", credit}});
    }

    // Reads a single number straight from the database, which lets a test tell what was stored
    // from what a form merely shows.
    int stored(const QString &sql) { return main().scalar(sql).toInt(); }
};

TEST_P(StatementWindowsTest, TheIncomeStatementComputesARangeAndItsYearAndRefusesARangeAcrossYears)
{
    ScriptedResponder responder;
    TFormZW_LRB form;
    // Loaded as laid out: nothing computed yet.
    EXPECT_TRUE(RowsMatch(form.Rows(), QStringLiteral(R"(
        HC | KMBM | YSF | BQ | LJ
        1  | 5001 | +   |    |
        2  | 5002 | -   |    |
        3  |      | =   |    |
        4  | 5003 | -   |    |
        5  | 5004 | -   |    |
        6  | 5005 | -   |    |
        7  |      | =   |    |
    )")));
    form.Period()->setPeriod(QDate(2026, 3, 1), QDate(2026, 3, 31));
    form.tbHZClick();
    // The closing voucher of March leaves the month's income and costs as they were.
    EXPECT_TRUE(RowsMatch(form.Rows(), QStringLiteral(R"(
        HC | BQ   | LJ
        1  | 1000 | 1000
        2  | 600  | 600
        3  | 400  | 400
        4  |      |
        5  |      |
        6  |      |
        7  | 400  | 400
    )")));
    // Computing fills BQ and LJ in the form's rows only; the layout table must keep them null.
    EXPECT_EQ(stored(QStringLiteral("select count(*) from GG_LRB where BQ is not null or LJ is not null")), 0);
    // A print without a template shows the statement's columns only.
    QStringList printed;
    for (const files::SheetColumn &c : core::SheetOfDataset(form.Rows()).columns)
        printed << c.label;
    // The rows also carry fields such as KMBM and YSF, which steer the calculation and must not
    // turn up as printed columns.
    EXPECT_EQ(printed, (QStringList{"项目", "行次", "本期数", "本年累计数"}));

    // April alone: nothing in the range, March in the year.
    form.Period()->setPeriod(QDate(2026, 4, 1), QDate(2026, 4, 30));
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), QStringLiteral(R"(
        HC | BQ | LJ
        1  |    | 1000
        2  |    | 600
        3  |    | 400
        4  |    |
        5  |    |
        6  |    |
        7  |    | 400
    )")));

    // December 2025 to January 2026 touches two years, so no single year-to-date figure would fit.
    // The refusal leaves the rows alone: LJ still reads 1000 from the April run.
    form.Period()->setPeriod(QDate(2025, 12, 1), QDate(2026, 1, 31));
    responder.expectMessage(QStringLiteral("日期范围不能跨年度！"), Answer::Ok).withCaption(QStringLiteral("提示："));
    form.tbHZClick();
    EXPECT_EQ(documents::FieldText(form.Rows(), "LJ"), QStringLiteral("1000"));

    // The flag is set inside the dialog callback, which proves that the click really opened the
    // preview.
    bool previewed = false;
    responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [&](QDialog &) {
        previewed = true;
        return int(QDialog::Rejected);
    });
    form.tbPrintClick();
    EXPECT_TRUE(previewed);
    responder.expectDialog(QStringLiteral("FormZW_LRB_DY"), [](QDialog &) { return int(QDialog::Rejected); });
    form.tbDefineClick();
}

TEST_P(StatementWindowsTest, AStatementPrintsThroughItsReportTemplateWithItsDatesAndTheCompany)
{
    QTemporaryDir dir;
    // The inner block closes the file at its end, so the template is completely written before the
    // form reads it. The temporary directory is declared first and therefore outlives the form.
    const QString file = dir.filePath(QStringLiteral("利润表.frf"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<LumoraReport version="1" title="利润表">
  <Page size="A4"/>
  <Band kind="ReportTitle" height="8">
    <Text name="head" x="0" y="0" width="180" height="6">[编制单位] [起始日期]至[截止日期]</Text>
  </Band>
  <Band kind="MasterData" dataset="GG_LRB" height="6">
    <Text name="line" x="0" y="0" width="180" height="6">[GG_LRB."HC"]:[GG_LRB."BQ"]</Text>
  </Band>
</LumoraReport>
)");
    }
    // The operator's own (local) format for the report.
    insert(QStringLiteral("BM_YG"), {{"BM", "0001"}, {"MC", "李四"}, {"PrintFormatBB", "1"}, {"QY_FLAG", "T"}});
    loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("李四"), QStringLiteral("lisi"));
    // The operator, the template path under ZW301 and the company name are all in place before the
    // form is created; the assertion on PrintTemplate confirms that the form picked up this file.
    core::FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(programFolder() + QStringLiteral("/PrintFormat.ini"));
    core::FormDM->PrintFormatIni->WriteString(QStringLiteral("ZW301"), QStringLiteral("FileName"), file);
    core::Settings().CompanyName = QStringLiteral("康宁大药房");

    ScriptedResponder responder;
    TFormZW_LRB form;
    ASSERT_EQ(form.PrintTemplate(), file);
    form.Period()->setPeriod(QDate(2026, 3, 1), QDate(2026, 3, 31));
    form.tbHZClick();
    // Laying out without a preview lets the placeholders be compared as text. The title takes the
    // company and both dates of the chosen period, and the data band repeats once per statement
    // line. Amounts get two decimals, while a blank amount leaves nothing after the colon, as in
    // "4:".
    const report::LaidOutReport laidOut = form.LayOutTemplate();
    ASSERT_EQ(laidOut.pages.size(), 1u);
    EXPECT_EQ(laidOut.pages[0].texts(report::BandKind::ReportTitle),
              QStringList{QStringLiteral("康宁大药房 2026-03-01至2026-03-31")});
    EXPECT_EQ(laidOut.pages[0].texts(report::BandKind::MasterData).join(QLatin1Char(' ')),
              QStringLiteral("1:1000.00 2:600.00 3:400.00 4: 5: 6: 7:400.00"));
    responder.expectDialog(QStringLiteral("PrintPreview"), [](QDialog &) { return int(QDialog::Rejected); });
    form.tbPrintClick();
}

TEST_P(StatementWindowsTest, TheBalanceSheetBalancesAtItsDateAndAStoredBadFormulaShowsNothing)
{
    ScriptedResponder responder;
    TFormZW_ZCFZB form;
    // Account codes appear in the form with a trailing comma, so a line without an account reads
    // as a lone comma.
    EXPECT_EQ(documents::FieldText(form.Rows(), "KMBM1"), QStringLiteral(","));
    form.DateTimePicker1->setDate(QDate(2026, 3, 31));
    form.tbHZClick();
    EXPECT_EQ(form.ComputedDate(), QDate(2026, 3, 31));
    EXPECT_TRUE(RowsMatch(form.Rows(), QStringLiteral(R"(
        KMBM1 | HC1 | FX1 | NC1  | YE1  | HC2 | FX2 | NC2  | YE2
        ,     |     |     |      |      |     |     |      |
        1001, | 1   | 借  | 1000 | 1000 | 11  | 贷  | 400  | 400
        1002, | 2   | 借  |      | 1000 | 12  | 贷  |      |
        1003, | 3   | 借  |      |      | 13  | 贷  |      |
        1004, | 4   | 借  |      |      | 14  |     | 400  | 400
        1005, | 5   | 借  |      | -600 |     |     |      |
        1006, | 6   |     |      |      | 21  | 贷  | 600  | 600
        4001, | 7   | 借  |      |      | 22  | 贷  |      | 400
        ,     | 8   |     | 1000 | 1400 | 23  |     | 600  | 1000
        ,     |     |     |      |      | 24  |     | 1000 | 1400
    )")));
    EXPECT_EQ(stored(QStringLiteral("select count(*) from GG_ZCFZB where YE1 is not null or YE2 is not null")), 0);

    main().execute(QStringLiteral("update GG_ZCFZB set GS1=? where HC1=?"), {QStringLiteral("H1+H2+"), 8});
    responder.expectMessage(QStringLiteral("第[8]行的计算公式[H1+H2+]不正确！"), Answer::Ok);
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), QStringLiteral(R"(
        HC1 | NC1 | YE1 | HC2 | YE2
            |     |     |     |
        1   |     |     | 11  |
        2   |     |     | 12  |
        3   |     |     | 13  |
        4   |     |     | 14  |
        5   |     |     |     |
        6   |     |     | 21  |
        7   |     |     | 22  |
        8   |     |     | 23  |
            |     |     | 24  |
    )")));
    responder.expectDialog(QStringLiteral("FormZW_ZCFZB_DY"), [](QDialog &) { return int(QDialog::Rejected); });
    form.tbDefineClick();
    responder.expectDialog(QStringLiteral("TFormSetDisplayStyle"), [](QDialog &) { return int(QDialog::Rejected); });
    form.tbSZBLClick();
    responder.expectDialog(QStringLiteral("TFormPrintFormat_ALL"), [](QDialog &) { return int(QDialog::Rejected); });
    form.tbPrintFormatClick();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sheet.xlsx"));
    // The export proposes the statement's title as file name. The callback checks that proposal,
    // then redirects the file into the temporary directory before accepting.
    responder.expectDialog(QStringLiteral("SaveDialog1"), [path](QDialog &d) {
        auto &fd = dynamic_cast<QFileDialog &>(d);
        EXPECT_EQ(QFileInfo(fd.selectedFiles().value(0)).completeBaseName(), QStringLiteral("资产负债表"));
        fd.selectFile(path);
        return int(QDialog::Accepted);
    });
    form.tbDCClick();
    EXPECT_TRUE(QFileInfo::exists(path));
}

TEST_P(StatementWindowsTest, TheSheetEditorRefusesFormulasThatDoNotParseAndKeepsItsLines)
{
    ScriptedResponder responder;
    // Held by pointer so that this editor can be closed and a second one opened on changed data
    // within the same test.
    auto editor = std::make_unique<TFormZW_ZCFZB_DY>();
    db::Dataset &rows = editor->SQL_Layout;
    const int count = rows.RecordCount();
    ASSERT_TRUE(rows.Locate(QStringLiteral("HC1"), {8}));
    rows.Edit();
    // The check runs as the text is entered, before any Post, and the cell goes back to its
    // previous formula. The replacement set afterwards parses, and merely leaves out H6.
    responder.expectMessage(QStringLiteral("第[8]行的计算公式[H1++H2]不正确！"), Answer::Ok);
    rows.FieldByName(QStringLiteral("GS1")).SetText(QStringLiteral("H1++H2"));
    EXPECT_EQ(documents::FieldText(rows, "GS1"), QStringLiteral("H1+H2+H3+H4+H5+H6+H7"));
    rows.FieldByName(QStringLiteral("GS1")).SetText(QStringLiteral("H1+H2+H3+H4+H5+H7"));
    rows.Post();
    // Lines are neither added nor deleted.
    try {
        // An abort is the dataset's way of turning the call down. It is caught here so that the
        // test can go on to compare the line count.
        rows.Append();
    } catch (const db::Abort &) {
    }
    try {
        rows.Delete();
    } catch (const db::Abort &) {
    }
    EXPECT_EQ(rows.RecordCount(), count);

    // The code's "…": the chosen account replaces the cell.
    ASSERT_TRUE(rows.Locate(QStringLiteral("HC1"), {6}));
    responder.expectDialog(QStringLiteral("FormChoiceKM"), [](QDialog &dialog) {
        auto &picker = static_cast<core::TFormChoiceKM &>(dialog);
        EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("1003")}));
        picker.btOKClick();
        // Passes on the result that the OK handler set, so a picker that did not accept would make
        // the choice fail.
        return dialog.result();
    });
    ASSERT_TRUE(editor->ChooseAccountCode(QStringLiteral("KMBM1")));
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    // The chosen account is not posted by the test, yet the save must still bring it into the
    // table.
    ASSERT_TRUE(editor->tbSaveClick());
    EXPECT_TRUE(RowsMatch(main(), QStringLiteral("select KMBM1,GS1 from GG_ZCFZB where HC1 in (6,8) order by ID"), {},
                          QStringLiteral(R"(
        KMBM1 | GS1
        1003  |
              | H1+H2+H3+H4+H5+H7
    )")));
    EXPECT_EQ(stored(QStringLiteral("select count(*) from GG_ZCFZB")), count);
    // Destroys the editor together with its dataset, so the reference rows must not be used from
    // here on.
    editor.reset();

    // A bad formula stored before is refused at the save, and nothing is written.
    main().execute(QStringLiteral("update GG_ZCFZB set GS2=? where HC2=?"), {QStringLiteral("H14 H23"), 24});
    editor = std::make_unique<TFormZW_ZCFZB_DY>();
    ASSERT_TRUE(editor->SQL_Layout.Locate(QStringLiteral("HC2"), {11}));
    editor->SQL_Layout.Edit();
    editor->SQL_Layout.FieldByName(QStringLiteral("KMMC2")).SetAsString(QStringLiteral("应付帐款"));
    editor->SQL_Layout.Post();
    responder.expectMessage(QStringLiteral("第[24]行的计算公式[H14 H23]不正确！"), Answer::Ok);
    EXPECT_FALSE(editor->tbSaveClick());
    EXPECT_EQ(stored(QStringLiteral("select count(*) from GG_ZCFZB where KMMC2='应付帐款'")), 0);
}

TEST_P(StatementWindowsTest, TheIncomeEditorStoresItsLinesInOneSave)
{
    ScriptedResponder responder;
    TFormZW_LRB_DY editor;
    ASSERT_TRUE(editor.SQL_Layout.Locate(QStringLiteral("HC"), {4}));
    responder.expectDialog(QStringLiteral("FormChoiceKM"), [](QDialog &dialog) {
        auto &picker = static_cast<core::TFormChoiceKM &>(dialog);
        // It opens on the assets; the profit-and-loss tab is the fifth.
        EXPECT_EQ(picker.Tabs()->currentIndex(), 0);
        // The tab has to be switched first, since the list must contain 5005 for the lookup to
        // succeed.
        picker.Tabs()->setCurrentIndex(4);
        EXPECT_TRUE(picker.List().Locate(QStringLiteral("BM"), {QStringLiteral("5005")}));
        picker.btOKClick();
        return dialog.result();
    });
    ASSERT_TRUE(editor.ChooseAccountCode(QStringLiteral("KMBM")));
    // No Edit call comes before this, so the test relies on the account choice having left the
    // line in edit state. The new name and account 5005 are then posted together, and the sign in
    // YSF stays as it was.
    editor.SQL_Layout.FieldByName(QStringLiteral("XM")).SetAsString(QStringLiteral("减：财务费用"));
    editor.SQL_Layout.Post();
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    ASSERT_TRUE(editor.tbSaveClick());
    EXPECT_TRUE(RowsMatch(main(), QStringLiteral("select HC,XM,KMBM,YSF from GG_LRB where HC=4"), {}, QStringLiteral(R"(
        HC | XM           | KMBM | YSF
        4  | 减：财务费用 | 5005 | -
    )")));
}

// Changes one line the server accepts and one it refuses, then checks that the accepted one did
// not survive either.
TEST_P(StatementWindowsTest, AFailedSaveOfALayoutWritesNoneOfItsLines)
{
    // The last line refuses any change on the server.
    if (engine() == db::Engine::SQLite) {
        main().execute(QStringLiteral("create trigger GG_LRB_REFUSE before update on GG_LRB when new.ID=7 "
                                      "begin select raise(abort, 'refused'); end"));
    } else {
        main().execute(QStringLiteral("create function gg_lrb_refuse() returns trigger as $$ begin "
                                      "raise exception 'refused'; end $$ language plpgsql"));
        main().execute(QStringLiteral("create trigger GG_LRB_REFUSE before update on GG_LRB for each row "
                                      "when (new.ID=7) execute function gg_lrb_refuse()"));
    }
    ScriptedResponder responder;
    TFormZW_LRB_DY editor;
    for (int id : {1, 7}) {
        ASSERT_TRUE(editor.SQL_Layout.Locate(QStringLiteral("ID"), {id}));
        editor.SQL_Layout.Edit();
        editor.SQL_Layout.FieldByName(QStringLiteral("XM")).SetAsString(QStringLiteral("改过的"));
        editor.SQL_Layout.Post();
    }
    // Matched by its beginning only, because the reason that follows can differ between database
    // engines.
    responder.expectMessage(QStringLiteral("保存失败！原因："), Answer::Ok, lumora::testing::MatchMode::Contains)
        .withCaption(QStringLiteral("提示："));
    EXPECT_FALSE(editor.tbSaveClick());
    EXPECT_EQ(stored(QStringLiteral("select count(*) from GG_LRB where XM='改过的'")), 0);
    // An open transaction left behind after the failure would swallow later work on the same
    // connection.
    EXPECT_FALSE(main().inTransaction());
}

// Parameterised tests run only through an instantiation; this one supplies the engines that
// engine() reports.
LUMORA_INSTANTIATE_ENGINES(StatementWindowsTest);

} // namespace
