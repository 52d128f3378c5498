/*
 * Tests the purchase and sales journals, which merge documents and their returns into one list of
 * lines, with returns signed negative. The first tests build a journal statement and run it as one
 * page through run(); later ones drive the windows with their condition dialog, paging, footer,
 * double click and filters. Header and line rows are inserted through document(), so a filter has
 * to act on both halves of the union to give the expected list. Footer totals cover the whole
 * result, whatever page is loaded.
 */
#include "reports/journals/journals.h"

#include "core/lists/paging.h"
#include "core/lists/query_conditions.h"
#include "forms/documents/window_kinds.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace lumora::reports {
namespace {

using namespace lumora::core;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

// Drug Y1 has a category row, Y9 none. Documents are audited unless said.
class JournalTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_YPLB"), {{"BM", "01"}, {"MC", u("西药")}});
        insert(QStringLiteral("BM_YP"), {{"BM", "Y1"}, {"MC", u("感冒灵")}, {"LB", "01"}, {"TYMC", u("感冒灵颗粒")}});
        // Category 99 has no BM_YPLB row, so a line with this drug shows whether the journal drops
        // drugs without a category.
        insert(QStringLiteral("BM_YP"), {{"BM", "Y9"}, {"MC", u("无类药")}, {"LB", "99"}});
        // JP holds the initials by which the partner box can find a partner.
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C1"}, {"MC", u("甲医院")}, {"JP", "JYY"}});
        insert(QStringLiteral("BM_WLDW"), {{"BM", "C2"}, {"MC", u("乙诊所")}, {"JP", "YZS"}});
    }

    // The header values that tests vary. A wjs other than 0 makes the document count as unsettled.
    struct Doc
    {
        const char *id;
        const char *rq;
        const char *partner = "C1";
        double wjs = 0;
        const char *sh = "T";
    };
    struct Line
    {
        const char *drug;
        double sl, je;
    };

    // Inserts one header and its lines. The extras are merged last and replace defaults of the
    // same name; lineExtra goes to every line of the document.
    void document(const QString &header, const QString &lines, const Doc &d, const QList<Line> &rows,
                  const QVariantMap &headerExtra = {}, const QVariantMap &lineExtra = {})
    {
        // DWMC gets the partner's code rather than its name, so a journal showing "C2" there has
        // read the document and not BM_WLDW.
        QVariantMap h{{"ID", d.id}, {"RQ", d.rq}, {"BMBM", "01"}, {"BMMC", u("门店")}, {"DWBM", d.partner},
                      {"DWMC", d.partner}, {"SH", d.sh}, {"WJS", d.wjs}};
        h.insert(headerExtra);
        insert(header, h);
        int xh = 0;
        for (const Line &l : rows) {
            ++xh;
            // Tax is 13 percent of the amount: JE 50 gives SE 6.5 and HJ 56.5. XH and NB both
            // number the lines from 1.
            QVariantMap m{{"ID", d.id}, {"XH", xh}, {"NB", xh}, {"YPBM", l.drug}, {"YPMC", l.drug}, {"SL", l.sl},
                          {"JE", l.je}, {"SE", l.je * 0.13}, {"HJ", l.je * 1.13}, {"CKMC", u("常温库")}};
            m.insert(lineExtra);
            insert(lines, m);
        }
    }

    // The footer totals and page count that OpenPagedStatement reports beside the rows.
    struct Result
    {
        PagedTotals totals;
        int pages = 0;
    };

    // The journal's whole result for the period 2026-12-01 .. 2026-12-21, as one page.
    Result run(JournalKind kind, db::Dataset &rows, forms::ListArguments arguments = {},
               const SqlCondition &condition = {})
    {
        // Adds "%" when no department is given, which leaves the departments unlimited; a caller's
        // own value is kept.
        arguments.insert(QStringLiteral("department"), arguments.value(QStringLiteral("department"), QStringLiteral("%")));
        forms::ListRun period{QDate(2026, 12, 1), QDate(2026, 12, 21), condition};
        const PagedStatement st = forms::ListPagedStatement(main().dialect(), JournalDef(kind), arguments, period);
        rows.SetConnection(&main());
        Result r;
        int count = 0;
        // Page size 0 asks for the whole result as page 1. Totals are filled in only because a
        // place for them is passed.
        OpenPagedStatement(rows, st, 0, 1, r.pages, count, &r.totals);
        return r;
    }
};

TEST_P(JournalTest, AReturnIsSignedNegativeAfterTheReceiptOfTheSameDayAndTheFooterIsTheNet)
{
    // The Y9 line must appear neither in the rows nor in the totals.
    document(QStringLiteral("RKD_ZB"), QStringLiteral("RKD_MX"), {"R1", "2026-12-21 09:00:00"},
             {{"Y1", 10, 50}, {"Y9", 5, 25}});
    // Entered after the receipt but dated an hour before it, so order of entry and order of date
    // differ.
    document(QStringLiteral("THD_ZB"), QStringLiteral("THD_MX"), {"R0", "2026-12-21 08:00:00"}, {{"Y1", 4, 20}});
    // Not audited, and after the period.
    document(QStringLiteral("RKD_ZB"), QStringLiteral("RKD_MX"), {"R2", "2026-12-21 10:00:00", "C1", 0, "F"}, {{"Y1", 1, 5}});
    document(QStringLiteral("RKD_ZB"), QStringLiteral("RKD_MX"), {"R3", "2026-12-22 00:00:00"}, {{"Y1", 1, 5}});
    db::Dataset rows;
    const Result r = run(JournalKind::Purchase, rows);
    // The drug without a category row is never listed. By date: the return of 08:00 first.
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        RQ                  | DJLX       | DJID | YPLB | TYMC       | SL | JE  | SE   | HJ
        2026-12-21 08:00:00 | 采购退货单 | R0   | 西药 | 感冒灵颗粒 | -4 | -20 | -2.6 | -22.6
        2026-12-21 09:00:00 | 采购入库单 | R1   | 西药 | 感冒灵颗粒 | 10 | 50  | 6.5  | 56.5
    )")));
    EXPECT_EQ(r.totals.count, 2);
    // 10 received less 4 returned is 6, and 50 less 20 is 30. Counting the Y9 line would give 11
    // and 55.
    EXPECT_DOUBLE_EQ(r.totals.sums.value(QStringLiteral("SL")), 6);
    EXPECT_DOUBLE_EQ(r.totals.sums.value(QStringLiteral("JE")), 30);

    // Same time: receipts before returns.
    main().execute(QStringLiteral("update THD_ZB set RQ=? where ID=?"), {QStringLiteral("2026-12-21 09:00:00"), QStringLiteral("R0")});
    run(JournalKind::Purchase, rows);
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        DJLX       | DJID | SL
        采购入库单 | R1   | 10
        采购退货单 | R0   | -4
    )")));
}

TEST_P(JournalTest, SalesReadToTheEndOfTheLastDayAndReturnsHaveNoTelephoneOrNote)
{
    // 23:30 on the closing day is still inside the period, so the end date has to cover its full
    // day.
    document(QStringLiteral("XSD_ZB"), QStringLiteral("XSD_MX"), {"S1", "2026-12-21 23:30:00"}, {{"Y1", 2, 30}},
             {{"LXDH", "555-1"}}, {{"Notes", u("饭后")}, {"XSCB", 20}, {"XSML", 10}});
    // The return is given no telephone or note, and the union must still supply both columns,
    // blank, for its half.
    document(QStringLiteral("XTD_ZB"), QStringLiteral("XTD_MX"), {"X1", "2026-12-21 10:00:00"}, {{"Y1", 1, 15}},
             {}, {{"XSCB", 10}, {"XSML", 5}});
    db::Dataset rows;
    const Result r = run(JournalKind::Sales, rows);
    EXPECT_TRUE(RowsMatch(rows, u(R"(
        RQ                  | DJLX       | DJID | DWBM | LXDH  | Notes | SL | XSCB | XSML
        2026-12-21 10:00:00 | 销售退货单 | X1   | C1   |       |       | -1 | -10  | -5
        2026-12-21 23:30:00 | 销售出库单 | S1   | C1   | 555-1 | 饭后  | 2  | 20   | 10
    )")));
    // 10 from the sale less 5 from the return.
    EXPECT_DOUBLE_EQ(r.totals.sums.value(QStringLiteral("XSML")), 5);
}

TEST_P(JournalTest, PartnerSettlementStateAndMethodFilterBothHalves)
{
    document(QStringLiteral("XSD_ZB"), QStringLiteral("XSD_MX"), {"S1", "2026-12-20 09:00:00", "C1", 5}, {{"Y1", 1, 10}});
    document(QStringLiteral("XSD_ZB"), QStringLiteral("XSD_MX"), {"S2", "2026-12-20 10:00:00", "C2", 0}, {{"Y1", 2, 20}});
    document(QStringLiteral("XTD_ZB"), QStringLiteral("XTD_MX"), {"X1", "2026-12-20 11:00:00", "C1", 0}, {{"Y1", 3, 30}});
    // S1 paid partly in cash (01) and by bank (02), S2 by bank, the return in cash.
    insert(QStringLiteral("XSD_JS"), {{"ID", "S1"}, {"XH", 1}, {"BM", "01"}, {"JSJE", 5}});
    insert(QStringLiteral("XSD_JS"), {{"ID", "S1"}, {"XH", 2}, {"BM", "02"}, {"JSJE", 5}});
    insert(QStringLiteral("XSD_JS"), {{"ID", "S2"}, {"XH", 1}, {"BM", "02"}, {"JSJE", 20}});
    insert(QStringLiteral("XTD_JS"), {{"ID", "X1"}, {"XH", 1}, {"BM", "01"}, {"JSJE", 30}});
    // One unsettled receipt and one settled return, so that each of the two flags picks a
    // different half of the purchase journal.
    document(QStringLiteral("RKD_ZB"), QStringLiteral("RKD_MX"), {"R1", "2026-12-20 09:00:00", "C1", 5}, {{"Y1", 1, 1}});
    document(QStringLiteral("THD_ZB"), QStringLiteral("THD_MX"), {"T1", "2026-12-20 09:00:00", "C1", 0}, {{"Y1", 1, 1}});

    // Each case names the filters and the expected document numbers in list order. S1 has two
    // payment rows, so its single appearance shows that filtering by method does not multiply
    // lines. Both settlement flags together leave nothing, as no document is settled and unsettled
    // at once.
    const struct
    {
        JournalKind kind;
        forms::ListArguments arguments;
        const char *ids;
    } cases[] = {
        {JournalKind::Sales, {}, "S1,S2,X1"},
        {JournalKind::Sales, {{kJournalMethod, "%"}}, "S1,S2,X1"},
        {JournalKind::Sales, {{kJournalMethod, "01"}}, "S1,X1"},
        {JournalKind::Sales, {{kJournalMethod, "02"}}, "S1,S2"},
        {JournalKind::Sales, {{kJournalPartner, "C1"}}, "S1,X1"},
        {JournalKind::Sales, {{kJournalUnsettled, "1"}}, "S1"},
        {JournalKind::Sales, {{kJournalSettled, "1"}}, "S2,X1"},
        {JournalKind::Purchase, {{kJournalUnsettled, "1"}}, "R1"},
        {JournalKind::Purchase, {{kJournalSettled, "1"}}, "T1"},
        {JournalKind::Purchase, {{kJournalUnsettled, "1"}, {kJournalSettled, "1"}}, ""},
    };
    for (const auto &c : cases) {
        db::Dataset rows;
        run(c.kind, rows, c.arguments);
        QStringList ids;
        // One line per document in this data, so a repeated number would mean a duplicated row.
        for (rows.First(); !rows.Eof(); rows.Next())
            ids << rows.FieldByName(QStringLiteral("DJID")).AsString();
        EXPECT_EQ(ids.join(QLatin1Char(',')), QLatin1String(c.ids)) << c.arguments.keys().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_P(JournalTest, TheConditionDialogTestsTheHeaderNumberInBothHalvesAndTheLineMaker)
{
    // The shipped shared items serve the journal's captions.
    document(QStringLiteral("RKD_ZB"), QStringLiteral("RKD_MX"), {"A1", "2026-12-21 09:00:00"}, {{"Y1", 10, 50}});
    document(QStringLiteral("RKD_ZB"), QStringLiteral("RKD_MX"), {"B1", "2026-12-21 09:00:00"}, {{"Y1", 7, 35}});
    document(QStringLiteral("THD_ZB"), QStringLiteral("THD_MX"), {"A2", "2026-12-21 09:00:00"}, {{"Y1", 4, 20}});
    document(QStringLiteral("THD_ZB"), QStringLiteral("THD_MX"), {"B2", "2026-12-21 09:00:00"}, {{"Y1", 1, 5}});

    ScriptedResponder responder;
    TFormCX_LSZ_CG form;
    responder.expectDialog(QStringLiteral("FormCX_TJ"), [](QDialog &d) {
        auto &dialog = dynamic_cast<TFormCX_TJ &>(d);
        // Maps caption to column. The columns must carry the aliases Z for the header and M for
        // the lines, because the condition is put into both halves, where the result's own names
        // do not exist.
        QHash<QString, QString> columns;
        int number = -1;
        for (int i = 0; i < dialog.Items().size(); ++i) {
            columns.insert(dialog.Items().at(i).name, dialog.Items().at(i).column);
            if (dialog.Items().at(i).name == u("单据编号"))
                number = i;
        }
        // The window's aliases, not the result's names; the kind is no column of either half.
        EXPECT_EQ(columns.value(u("单据编号")), QStringLiteral("Z.ID"));
        EXPECT_EQ(columns.value(u("生产厂家")), QStringLiteral("M.SCCJ"));
        EXPECT_FALSE(columns.contains(u("单据类型")));
        dialog.SelectItem(number);
        // "A" finds both A1 and A2, one in each half, and leaves out B1 and B2. A condition
        // applied to one half only would let a B document through.
        dialog.Edit_Text->setText(QStringLiteral("A"));
        dialog.btAddClick();
        dialog.btOKClick();
        return int(QDialog::Accepted);
    });
    // The dialog's result is kept by the window and used by the search on the next line.
    form.tbTJClick();
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        DJLX       | DJID | SL
        采购入库单 | A1   | 10
        采购退货单 | A2   | -4
    )")));
    const int sl = form.Grid()->columnByField(QStringLiteral("SL"))->index();
    // 10 - 4 = 6, the signed sum over both halves.
    EXPECT_EQ(form.Grid()->footerText(sl).toDouble(), 6);
    const int kind = form.Grid()->columnByField(QStringLiteral("DJLX"))->index();
    EXPECT_EQ(form.Grid()->footerText(kind), u("合计(记录:2)"));
}

TEST_P(JournalTest, FiveThousandLinesComeInPagesWhileTheFooterSumsThemAll)
{
    // 5000 lines at 1000 a page make exactly five pages, and the change from receipts to returns
    // falls at the end of page 3.
    const int receipts = 3000, returns = 2000;
    // Headers only; the lines are generated in the database below, which spares thousands of
    // single inserts.
    document(QStringLiteral("RKD_ZB"), QStringLiteral("RKD_MX"), {"R1", "2026-12-21 09:00:00"}, {});
    document(QStringLiteral("THD_ZB"), QStringLiteral("THD_MX"), {"T1", "2026-12-21 09:00:00"}, {});
    // Counts from 1 to %1 and writes a line for each number into table %2 under document %3. The
    // integer division makes i-(i/7)*7 the remainder by 7, so SL runs from 1 to 7: i = 6 gives 7
    // and i = 7 gives 1. JE is i * 0.5.
    const QString lines = QStringLiteral(
        "with recursive n(i) as (select 1 union all select i+1 from n where i<%1) "
        "insert into %2 (ID,XH,NB,YPBM,YPMC,SL,JE) select '%3',i,i,'Y1','Y1',(i-(i/7)*7)+1,i*0.5 from n");
    main().execute(lines.arg(receipts).arg(QStringLiteral("RKD_MX"), QStringLiteral("R1")));
    main().execute(lines.arg(returns).arg(QStringLiteral("THD_MX"), QStringLiteral("T1")));
    // The same formulas in C++, with returns subtracted, give the totals to expect without asking
    // the journal.
    double sl = 0, je = 0;
    for (int i = 1; i <= receipts; ++i) {
        sl += i % 7 + 1;
        je += i * 0.5;
    }
    for (int i = 1; i <= returns; ++i) {
        sl -= i % 7 + 1;
        je -= i * 0.5;
    }

    ScriptedResponder responder;
    TFormCX_LSZ_CG form;
    form.tbHZClick();
    PagedList &pager = *form.PagedRows();
    EXPECT_EQ(pager.pageSize(), 1000);
    EXPECT_EQ(pager.state().pageCount, 5);
    EXPECT_EQ(pager.state().recordCount, 5000);
    EXPECT_EQ(form.Rows().RecordCount(), 1000);
    // Footer text as shown to the user. Callers strip the thousands commas before turning it into
    // a number.
    const auto footer = [&form](const char *field) {
        return form.Grid()->footerText(form.Grid()->columnByField(QLatin1String(field))->index());
    };
    EXPECT_EQ(footer("DJLX"), u("合计(记录:5000)"));
    EXPECT_NEAR(footer("SL").remove(QLatin1Char(',')).toDouble(), sl, 1e-6);
    EXPECT_NEAR(footer("JE").remove(QLatin1Char(',')).toDouble(), je, 1e-6);

    // Page by page every line once, receipts first, each in line order; the footer stays.
    double pagedSl = 0, pagedJe = 0;
    int seen = 0;
    QString last;
    for (int page = 1; page <= 5; ++page) {
        // Page 1 is already loaded by the search, so paging starts with the second round.
        if (page > 1)
            ASSERT_TRUE(pager.nextPage());
        for (form.Rows().First(); !form.Rows().Eof(); form.Rows().Next()) {
            // Sort, document and line number as one string. The number is padded to five digits so
            // that text order equals numeric order: 00002 comes before 00010, where 2 would come
            // after 10.
            const QString key = QStringLiteral("%1/%2/%3")
                                    .arg(form.Rows().FieldByName(QStringLiteral("Sort")).AsInteger())
                                    .arg(form.Rows().FieldByName(QStringLiteral("DJID")).AsString())
                                    .arg(form.Rows().FieldByName(QStringLiteral("NB")).AsInteger(), 5, 10, QLatin1Char('0'));
            // Strictly less, so a line repeated across a page border fails just like one out of
            // order.
            EXPECT_LT(last, key);
            last = key;
            pagedSl += form.Rows().FieldByName(QStringLiteral("SL")).AsFloat();
            pagedJe += form.Rows().FieldByName(QStringLiteral("JE")).AsFloat();
            ++seen;
        }
        EXPECT_EQ(footer("DJLX"), u("合计(记录:5000)"));
    }
    EXPECT_EQ(seen, 5000);
    EXPECT_NEAR(pagedSl, sl, 1e-6);
    EXPECT_NEAR(pagedJe, je, 1e-6);

    // Print and export see every row; the page comes back afterwards.
    int during = 0;
    // The full result is loaded only while the callback runs, so the count has to be taken inside
    // it.
    form.WithEveryRow([&] { during = form.Rows().RecordCount(); });
    EXPECT_EQ(during, 5000);
    EXPECT_EQ(form.Rows().RecordCount(), 1000);
    EXPECT_EQ(pager.state().pageNo, 5);
}

// Each half takes only its own first rows of a page before the halves merge: with receipts and
// returns alternating by day, small pages put together are the whole result in order.
TEST_P(JournalTest, PagesOfInterleavedHalvesTogetherAreTheWholeJournal)
{
    const char *days[] = {"2026-12-02 09:00:00", "2026-12-03 09:00:00", "2026-12-04 09:00:00",
                          "2026-12-05 09:00:00", "2026-12-06 09:00:00"};
    const char *receipts[] = {"R1", "R2", "R3", "R4", "R5"};
    const char *returns[] = {"T1", "T2", "T3"};
    // Every receipt has two lines, so small pages also split a document in the middle.
    for (int i = 0; i < 5; ++i)
        document(QStringLiteral("RKD_ZB"), QStringLiteral("RKD_MX"), {receipts[i], days[i]},
                 {{"Y1", double(i + 1), 10}, {"Y1", 1, 1}});
    // Returns fall on the first, third and fifth day, at the same time as that day's receipt, and
    // so sort after it.
    for (int i = 0; i < 3; ++i)
        document(QStringLiteral("THD_ZB"), QStringLiteral("THD_MX"), {returns[i], days[2 * i]}, {{"Y1", 1, 2}});

    const auto keys = [](db::Dataset &rows) {
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QStringLiteral("DJID")).AsString() + QLatin1Char('/')
                       + rows.FieldByName(QStringLiteral("NB")).AsString();
        return out;
    };
    db::Dataset whole;
    run(JournalKind::Purchase, whole);
    const QStringList expected = keys(whole);
    // Five receipts of two lines and three returns of one make 13. The order is fixed here first,
    // because the pages are compared with it below.
    ASSERT_EQ(expected, (QStringList{"R1/1", "R1/2", "T1/1", "R2/1", "R2/2", "R3/1", "R3/2", "T2/1", "R4/1",
                                     "R4/2", "R5/1", "R5/2", "T3/1"}));

    const PagedStatement st = forms::ListPagedStatement(
        main().dialect(), JournalDef(JournalKind::Purchase), {{QStringLiteral("department"), QStringLiteral("%")}},
        forms::ListRun{QDate(2026, 12, 1), QDate(2026, 12, 21), {}});
    // One part for the receipts and one for the returns; these are what the page limit is applied
    // to before merging.
    ASSERT_EQ(st.unionParts.size(), 2);
    for (const int size : {1, 2, 3, 5}) {
        QStringList paged;
        // Rounds the page count up: 13 lines at size 2 give 14 / 2 = 7 pages, at size 5 17 / 5 =
        // 3.
        for (int page = 1; page <= (13 + size - 1) / size; ++page) {
            // A new dataset for each page, so nothing can remain from the page before.
            db::Dataset rows(&main());
            int pageCount = 0, recordCount = 0;
            // No totals are wanted here, so none are passed in.
            OpenPagedStatement(rows, st, size, page, pageCount, recordCount, nullptr);
            paged << keys(rows);
        }
        EXPECT_EQ(paged, expected) << "page size " << size;
    }
}

TEST_P(JournalTest, ADoubleClickOpensTheLinesOwnDocument)
{
    document(QStringLiteral("RKD_ZB"), QStringLiteral("RKD_MX"), {"R1", "2026-12-21 09:00:00"}, {{"Y1", 10, 50}});
    document(QStringLiteral("THD_ZB"), QStringLiteral("THD_MX"), {"T1", "2026-12-21 09:00:00"}, {{"Y1", 4, 20}});
    QStringList opened;
    for (const char *kind : {"RKD", "THD"})
        documents::RegisterDocumentWindow(QLatin1String(kind), [&opened, kind](QWidget *, const QString &number, int mode) {
            opened << QStringLiteral("%1 %2 %3").arg(QLatin1String(kind), number).arg(mode);
        });
    ScriptedResponder responder;
    TFormCX_LSZ_CG form;
    // Before a search nothing opens.
    form.DBGridEh1DblClick();
    form.tbHZClick();
    // T1 is the second row, since at equal times receipts come first. Opening it shows that the
    // double click follows the current row.
    ASSERT_TRUE(form.Rows().Locate(QStringLiteral("DJID"), {QStringLiteral("T1")}));
    form.DBGridEh1DblClick();
    ASSERT_TRUE(form.Rows().Locate(QStringLiteral("DJID"), {QStringLiteral("R1")}));
    form.DBGridEh1DblClick();
    // Each entry is kind, number and mode. The kind follows the line's own half, and mode is 0 for
    // both.
    EXPECT_EQ(opened, (QStringList{QStringLiteral("THD T1 0"), QStringLiteral("RKD R1 0")}));
    // Takes the recorders out again before the list they write to is gone.
    documents::RegisterDocumentWindow(QStringLiteral("RKD"), nullptr);
    documents::RegisterDocumentWindow(QStringLiteral("THD"), nullptr);
}

TEST_P(JournalTest, TheSalesJournalDrivenThroughItsHandlers)
{
    // Beside the shipped methods: one disabled, one of kind 9.
    insert(QStringLiteral("BM_JSFS"), {{"BM", "X3"}, {"MC", u("停用")}, {"LX", 1}, {"QY_FLAG", "F"}});
    insert(QStringLiteral("BM_JSFS"), {{"BM", "X9"}, {"MC", u("其他类")}, {"LX", 9}, {"QY_FLAG", "T"}});
    // Read from the table because the shipped codes are not fixed here: the lowest enabled method
    // of a kind below 9, other than 01.
    const QString bank = main().scalar(QStringLiteral("select min(BM) from BM_JSFS where QY_FLAG='T' and LX<9 and BM<>'01'")).toString();
    document(QStringLiteral("XSD_ZB"), QStringLiteral("XSD_MX"), {"S1", "2026-12-21 09:00:00", "C1"}, {{"Y1", 2, 30}});
    document(QStringLiteral("XSD_ZB"), QStringLiteral("XSD_MX"), {"S2", "2026-12-21 10:00:00", "C2"}, {{"Y1", 1, 15}});
    ScriptedResponder responder;
    TFormCX_LSZ_XS form;
    EXPECT_EQ(form.windowTitle(), u("药品销售流水帐"));
    EXPECT_EQ(form.DBLookupComboBox_JSFS->itemText(0), u("全部"));
    EXPECT_EQ(form.DBLookupComboBox_JSFS->itemData(0).toString(), QStringLiteral("%"));
    EXPECT_EQ(form.DBLookupComboBox_JSFS->findText(u("停用")), -1);
    EXPECT_EQ(form.DBLookupComboBox_JSFS->findText(u("其他类")), -1);
    // At least 1, because entry 0 is the one that means all methods.
    EXPECT_GE(form.DBLookupComboBox_JSFS->findData(bank), 1);
    // The toolbar in its order.
    QStringList buttons;
    // Keeps the push buttons and passes over other widgets and layout items. The partner button
    // sits in the same panel but is not part of the toolbar's order.
    for (int i = 0; i < form.Panel()->layout()->count(); ++i)
        if (auto *b = qobject_cast<QPushButton *>(form.Panel()->layout()->itemAt(i)->widget()); b && b != form.btWLDW)
            buttons << b->text();
    EXPECT_EQ(buttons, (QStringList{u("汇总[&H]"), u("条件[&T]"), u("打印[&P]"), u("导出[&O]"), u("格式[&G]"),
                                    u("表栏[&B]"), u("退出[&E]")}));

    // The settlement boxes exclude each other.
    form.CheckBox1->click();
    form.CheckBox2->click();
    EXPECT_FALSE(form.CheckBox1->isChecked());
    form.CheckBox1->click();
    EXPECT_FALSE(form.CheckBox2->isChecked());
    form.CheckBox1->click();
    EXPECT_FALSE(form.CheckBox1->isChecked());

    // The partner box: an unknown code is said and emptied; initials find the partner.
    form.Edit_WLDW->setText(QStringLiteral("ZZ"));
    // Queued before Edit_WLDWExit, which raises the message while it runs.
    responder.expectMessage(u("无符合条件的往来单位！"), ui::Answer::Ok).withCaption(u("提示："));
    form.Edit_WLDWExit(true);
    EXPECT_TRUE(form.Edit_WLDW->text().isEmpty());
    // Lower-case input meets the stored initials YZS, so the lookup ignores case. It then puts the
    // partner's code in the box and the name in the label.
    form.Edit_WLDW->setText(QStringLiteral("yzs"));
    form.Edit_WLDWExit(true);
    EXPECT_EQ(form.Edit_WLDW->text(), QStringLiteral("C2"));
    EXPECT_EQ(form.stWLDW->text(), u("乙诊所"));
    // Once the code is edited the name no longer belongs to it, so the change handler blanks the
    // label.
    form.Edit_WLDWChange();
    EXPECT_TRUE(form.stWLDW->text().isEmpty());

    // The box still holds C2, which leaves S1 out.
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        DJID | DWMC | SL
        S2   | C2   | 1
    )")));
    // Emptied so that the settlement method is the only filter in the next search.
    form.Edit_WLDW->clear();
    // Only S1 gets a payment by this method. S2 has no payment row, so choosing a method must drop
    // it.
    insert(QStringLiteral("XSD_JS"), {{"ID", "S1"}, {"XH", 1}, {"BM", bank}, {"JSJE", 30}});
    form.DBLookupComboBox_JSFS->setCurrentIndex(form.DBLookupComboBox_JSFS->findData(bank));
    form.tbHZClick();
    EXPECT_TRUE(RowsMatch(form.Rows(), u(R"(
        DJID | SL
        S1   | 2
    )")));
    // The cost columns are hidden at first and offered by the column editor.
    EXPECT_FALSE(form.Grid()->columnByField(QStringLiteral("XSCB"))->isShown());
    EXPECT_TRUE(form.Grid()->columnByField(QStringLiteral("LXDH"))->isShown());
    // The column editor has to appear; rejecting it leaves the columns as they are.
    responder.expectDialog(QStringLiteral("TFormSetDisplayStyle"), [](QDialog &) { return int(QDialog::Rejected); });
    form.tbBLClick();
}

LUMORA_INSTANTIATE_ENGINES(JournalTest);

} // namespace
} // namespace lumora::reports
