/*
 * Checks the opening account balance document from the first typed amount to its use as a year's
 * opening figures. Each test starts with a small chart of accounts written to BM_KM and an engine
 * whose new, unsaved document already has its lines. Amounts go in through a helper that places
 * the line cursor and calls SetLineAmount, and the parents' totals are then read back by account
 * id as one text per line. Later tests feed lines from other approved opening documents, and the
 * last one takes the document through save, approval, cancel and removal.
 */
#include "opening/account_balances.h"

#include "core/figures/balances.h"
#include "core/figures/numbering.h"
#include "platform/db/dataset.h"
#include "testing/document_fixture.h"

#include <QSqlQuery>

using namespace lumora;
using namespace lumora::opening;
using namespace lumora::documents;

namespace {

// Holds one engine per test, with the document open and filled when the test body begins. The
// helpers share the cursor of lines(), so a call that works on the current line depends on the
// last Locate.
class AccountBalancesTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be tested here before the database is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        // A chart of its own: cash with two sub-accounts, receivables per partner with a
        // sub-account of the same name, stock per department, a payable kept as one line.
        main().execute(QStringLiteral("delete from BM_KM"));
        // Columns are id, code, name, parent id, level, balance side and the detail kept: DW for
        // partners, BM for departments. A sub-account's id is its parent's id, a comma and a
        // suffix, as in 1001,01, while its code runs on without the comma.
        const std::tuple<const char *, const char *, const char *, const char *, int, const char *, const char *> accounts[] = {
            {"1", "1", "<<资产类>>", "*", 0, "借", ""},     {"1001", "1001", "现金", "1", 0, "借", ""},
            {"1001,01", "100101", "人民币", "1001", 1, "借", ""}, {"1001,02", "100102", "美元", "1001", 1, "借", ""},
            {"1003", "1003", "应收账款", "1", 0, "借", "DW"}, {"1003,01", "100301", "应收账款", "1003", 1, "借", ""},
            {"1005", "1005", "库存商品", "1", 0, "借", "BM"}, {"2", "2", "<<负债类>>", "*", 0, "贷", ""},
            {"2001", "2001", "应付账款", "2", 0, "贷", ""},   {"3", "3", "<<权益类>>", "*", 0, "贷", ""},
            {"3001", "3001", "实收资本", "3", 0, "贷", ""},
        };
        // The last column becomes two T/F flags; an empty one sets both to F.
        for (const auto &[id, code, name, parent, level, side, by] : accounts)
            insert(QStringLiteral("BM_KM"), {{"ID", QLatin1String(id)}, {"BM", QLatin1String(code)},
                                             {"MC", QString::fromUtf8(name)}, {"FL", QLatin1String(parent)},
                                             {"CC", level}, {"FX", QString::fromUtf8(side)}, {"QY_FLAG", "T"},
                                             {"FZ_DW", qstrcmp(by, "DW") == 0 ? "T" : "F"},
                                             {"FZ_BM", qstrcmp(by, "BM") == 0 ? "T" : "F"}});
        // Every mapping is cleared first, so just the two accounts set below can be extracted. The
        // payable stays unmapped, which the extraction test relies on.
        main().execute(QStringLiteral("update GG_KM set KMBM=null"));
        main().execute(QStringLiteral("update GG_KM set KMBM='1003' where KMMC='应收账款'"));
        main().execute(QStringLiteral("update GG_KM set KMBM='1005' where KMMC='库存商品'"));
        m_doc = std::make_unique<DocumentEngine>(OpeningAccountKind(), main());
        const QString number = core::NewDocumentNumber(kOpeningAccountKind);
        doc().open(number);
        // The lines are made from the chart, so BM_KM has to be complete by this point.
        StartOpeningAccountDocument(doc(), number);
    }
    void TearDown() override
    {
        // The engine was built on main(), so it is released before the base fixture is torn down.
        m_doc.reset();
        DocumentTest::TearDown();
    }

    DocumentEngine &doc() { return *m_doc; }
    db::Dataset &lines() { return doc().lines(); }

    // Puts an amount into one account's line and checks that the roll-up, which has to reach the
    // parent lines, leaves the cursor on the line it started from.
    void set(const char *id, const char *column, double amount)
    {
        // A failed ASSERT leaves this helper but not the calling test; the id in the message tells
        // which call it was.
        ASSERT_TRUE(lines().Locate(QStringLiteral("KMID"), {QLatin1String(id)})) << id;
        SetLineAmount(doc(), QLatin1String(column), amount);
        EXPECT_EQ(lines().FieldByName(QStringLiteral("KMID")).AsString(), QLatin1String(id));
    }
    // A line's column as shown: empty for null.
    QString shown(const QString &id, const char *column)
    {
        // A null gives "-" while a stored zero gives "0", so the expected texts can tell an
        // emptied amount from a zero.
        const QVariant v = lines().Lookup(QStringLiteral("KMID"), {id}, QLatin1String(column));
        return v.isNull() ? QStringLiteral("-") : db::convert::floatText(v.toDouble());
    }
    // NC_JF NC_DF YE_JF YE_DF of each line asked for.
    QStringList figures(const QStringList &ids)
    {
        // "1001:150 - 130 -" reads as NC_JF 150, NC_DF null, YE_JF 130 and YE_DF null.
        QStringList out;
        for (const QString &id : ids)
            out << id + QLatin1Char(':') + shown(id, "NC_JF") + QLatin1Char(' ') + shown(id, "NC_DF") + QLatin1Char(' ')
                       + shown(id, "YE_JF") + QLatin1Char(' ') + shown(id, "YE_DF");
        return out;
    }

    std::unique_ptr<DocumentEngine> m_doc;
};

TEST_P(AccountBalancesTest, ANewDocumentHasOneIndentedLinePerAccount)
{
    // The three class lines count too: 11 chart rows give 11 lines.
    EXPECT_EQ(lines().RecordCount(), 11);
    EXPECT_EQ(doc().header().FieldByName(QStringLiteral("ZY")).AsString(), QStringLiteral("期初会计科目余额"));
    // A level 1 account has four spaces before its name. They are part of the stored text, so a
    // comparison by name has to allow for them.
    EXPECT_EQ(lines().Lookup(QStringLiteral("KMID"), {QStringLiteral("1001,01")}, QStringLiteral("KMMC")).toString(),
              QStringLiteral("    人民币"));
    EXPECT_EQ(lines().Lookup(QStringLiteral("KMID"), {QStringLiteral("1")}, QStringLiteral("FL")).toString(), QStringLiteral("*"));
}

TEST_P(AccountBalancesTest, AnAmountRollsUpToTheClassLineAndBackToZeroEmptiesTheParents)
{
    QStringList path{QStringLiteral("1001,01"), QStringLiteral("1001"), QStringLiteral("1")};
    set("1001,01", "NC_JF", 100);
    // The sub-account, its account and the class line each carry the same 100, with the unused
    // credit side left null.
    EXPECT_EQ(figures(path), (QStringList{"1001,01:100 - 100 -", "1001:100 - 100 -", "1:100 - 100 -"}));
    set("1001,02", "NC_JF", 50);
    set("1001,02", "LJ_DF", 20);
    // The operator adds 1001,02 to path itself, so the later check of path covers four lines. For
    // 1001 the opening debit is 100 + 50 = 150, and the credit of 20 in LJ_DF brings the balance
    // to 130.
    EXPECT_EQ(figures(path << QStringLiteral("1001,02")),
              (QStringList{"1001,01:100 - 100 -", "1001:150 - 130 -", "1:150 - 130 -", "1001,02:50 - 30 -"}));
    set("1001,01", "NC_JF", 0);
    set("1001,02", "NC_JF", 0);
    set("1001,02", "LJ_DF", 0);
    // Zero amounts must come back as null, on the typed lines as well as on the parents.
    EXPECT_EQ(figures(path), (QStringList{"1001,01:- - - -", "1001:- - - -", "1:- - - -", "1001,02:- - - -"}));

    // A credit account whose debit is larger shows its balance on the debit side.
    set("3001", "NC_JF", 30);
    set("3001", "NC_DF", 10);
    // 30 debit less 10 credit leaves 20, shown in YE_JF although both accounts have 贷 as their
    // side.
    EXPECT_EQ(figures({QStringLiteral("3001"), QStringLiteral("3")}), (QStringList{"3001:30 10 20 -", "3:30 10 20 -"}));
}

TEST_P(AccountBalancesTest, AParentMissingFromTheDocumentIsTakenFromTheChartBeforeTheRollUp)
{
    ASSERT_TRUE(lines().Locate(QStringLiteral("KMID"), {QStringLiteral("1001")}));
    // Deletes the bare parent line through the dataset, before any amount exists, so the roll-up
    // meets a gap between 1001,02 and the class line.
    lines().Delete();
    set("1001,02", "NC_JF", 40);
    EXPECT_EQ(figures({QStringLiteral("1001"), QStringLiteral("1")}), (QStringList{"1001:40 - 40 -", "1:40 - 40 -"}));
    EXPECT_EQ(lines().Lookup(QStringLiteral("KMID"), {QStringLiteral("1001")}, QStringLiteral("KMBM")).toString(),
              QStringLiteral("1001"));
    // Deleting a line takes its amounts out of its parents first.
    ASSERT_TRUE(lines().Locate(QStringLiteral("KMID"), {QStringLiteral("1001,02")}));
    // Works on the current line, hence the Locate before it. Removing the line without the roll-up
    // would leave 40 standing in 1001 and 1.
    DeleteAccountLine(doc());
    EXPECT_FALSE(lines().Locate(QStringLiteral("KMID"), {QStringLiteral("1001,02")}));
    EXPECT_EQ(figures({QStringLiteral("1001"), QStringLiteral("1")}), (QStringList{"1001:- - - -", "1:- - - -"}));
}

TEST_P(AccountBalancesTest, BalancedOnlyWhenTheDifferenceIsZeroAtCents)
{
    // The difference is judged after rounding to cents: 0.004 becomes 0 and balances, 0.005
    // becomes 0.01 and does not. The sign makes no difference.
    const std::pair<double, bool> differences[] = {{0, true},      {0.004, true},  {-0.004, true}, {0.01, false},
                                                   {-0.01, false}, {-0.02, false}, {0.005, false}};
    for (const auto &[difference, balanced] : differences) {
        TrialBalance t;
        t.difference = difference;
        EXPECT_EQ(t.balanced(), balanced) << difference;
    }
    set("1001,01", "NC_JF", 100);
    set("2001", "NC_DF", 40);
    set("3001", "NC_DF", 59.99);
    TrialBalance t = ComputeTrialBalance(lines());
    EXPECT_DOUBLE_EQ(t.assets, 100);
    EXPECT_DOUBLE_EQ(t.liabilities, 40);
    EXPECT_DOUBLE_EQ(t.equity, 59.99);
    // 100 - 40 - 59.99 is not exact in binary floating point, so the cent is compared with a
    // tolerance.
    EXPECT_NEAR(t.difference, 0.01, 1e-9);
    EXPECT_FALSE(t.balanced());
    set("3001", "NC_DF", 60);
    EXPECT_TRUE(ComputeTrialBalance(lines()).balanced());
}

TEST_P(AccountBalancesTest, ExtractionFillsSubLinesFromTheApprovedDocumentsAndATwiceRunReplaces)
{
    // The indented name belongs to the sub-account of the same name, 1003,01. It must find no
    // extraction, or a sub-line would be offered its parent's.
    EXPECT_FALSE(ExtractionFor(QStringLiteral("    应收账款")));
    EXPECT_FALSE(ExtractionFor(QStringLiteral("现金")));
    const auto receivable = ExtractionFor(QStringLiteral("应收账款"));
    ASSERT_TRUE(receivable);
    EXPECT_EQ(receivable->caption, QStringLiteral("从[期初往来余额单]中提取期初[应收账款]"));
    EXPECT_EQ(receivable->column, QStringLiteral("NC_JF"));
    EXPECT_EQ(ExtractionFor(QStringLiteral("库存商品"))->caption, QStringLiteral("从[期初商品库存单]中提取期初[库存商品]"));
    EXPECT_EQ(ExtractionFor(QStringLiteral("预收账款"))->column, QStringLiteral("NC_DF"));

    // W1 is approved and W2 is not; the 1000 on W2 must not appear in any figure below.
    insert(QStringLiteral("QCWLD_ZB"), {{"ID", "W1"}, {"RQ", QDateTime(QDate(2026, 1, 1), QTime())}, {"SH", "T"}});
    insert(QStringLiteral("QCWLD_ZB"), {{"ID", "W2"}, {"RQ", QDateTime(QDate(2026, 1, 1), QTime())}, {"SH", "F"}});
    // Of W1's three lines the two receivables count, 70 + 30 = 100; the 5 is of another kind and
    // stays out.
    const std::tuple<const char *, int, const char *, const char *, double> partnerLines[] = {
        {"W1", 1, "P1", "应收账款", 70}, {"W1", 2, "P2", "应收账款", 30}, {"W1", 3, "P1", "应付账款", 5},
        {"W2", 1, "P1", "应收账款", 1000}};
    for (const auto &[id, xh, partner, kind, open] : partnerLines)
        insert(QStringLiteral("QCWLD_MX"), {{"ID", QLatin1String(id)}, {"XH", xh}, {"DWBM", QLatin1String(partner)},
                                            {"DWMC", QStringLiteral("单位") + QLatin1String(partner)},
                                            {"KXLX", QString::fromUtf8(kind)}, {"WJS", open}});
    // The second pass must give the same figures. If it added to the sub-lines instead of
    // replacing them, 1003 would show 200.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_TRUE(RunExtraction(doc(), *receivable));
        // The cursor ends on the account that was filled, not on the last sub-line.
        EXPECT_EQ(lines().FieldByName(QStringLiteral("KMID")).AsString(), QStringLiteral("1003"));
        // A sub-line's id is the account's id, a comma, the account's code and the partner's code:
        // 1003 and P1 give 1003,1003P1.
        EXPECT_EQ(figures({QStringLiteral("1003,1003P1"), QStringLiteral("1003,1003P2"), QStringLiteral("1003"),
                           QStringLiteral("1")}),
                  (QStringList{"1003,1003P1:70 - 70 -", "1003,1003P2:30 - 30 -", "1003:100 - 100 -", "1:100 - 100 -"}));
    }
    EXPECT_EQ(lines().Lookup(QStringLiteral("KMID"), {QStringLiteral("1003,1003P1")}, QStringLiteral("KMMC")).toString(),
              QStringLiteral("    单位P1"));
    EXPECT_EQ(lines().Lookup(QStringLiteral("KMID"), {QStringLiteral("1003,1003P1")}, QStringLiteral("DWBM")).toString(),
              QStringLiteral("P1"));

    insert(QStringLiteral("QCKCD_ZB"), {{"ID", "K1"}, {"RQ", QDateTime(QDate(2026, 1, 1), QTime())}, {"SH", "T"},
                                        {"BMBM", "01"}, {"BMMC", "总部"}, {"ZJE", 46}});
    insert(QStringLiteral("QCKCD_ZB"), {{"ID", "K2"}, {"RQ", QDateTime(QDate(2026, 1, 1), QTime())}, {"SH", "F"},
                                        {"BMBM", "01"}, {"BMMC", "总部"}, {"ZJE", 500}});
    EXPECT_TRUE(RunExtraction(doc(), *ExtractionFor(QStringLiteral("库存商品"))));
    // The class line keeps the receivables: 100 + 46 = 146. The 500 of the unapproved K2 is left
    // out.
    EXPECT_EQ(figures({QStringLiteral("1005,100501"), QStringLiteral("1005"), QStringLiteral("1")}),
              (QStringList{"1005,100501:46 - 46 -", "1005:46 - 46 -", "1:146 - 146 -"}));
    EXPECT_EQ(lines().Lookup(QStringLiteral("KMID"), {QStringLiteral("1005,100501")}, QStringLiteral("BMBM")).toString(),
              QStringLiteral("01"));

    // An account not mapped fills nothing.
    const int count = lines().RecordCount();
    // W1 does hold a payable line of 5, so the refusal comes from the cleared mapping and not from
    // a lack of data.
    EXPECT_FALSE(RunExtraction(doc(), *ExtractionFor(QStringLiteral("应付账款"))));
    EXPECT_EQ(lines().RecordCount(), count);
}

TEST_P(AccountBalancesTest, TheApprovedDocumentIsTheYearsOpeningBalance)
{
    set("1001,01", "NC_JF", 100);
    set("1001,01", "LJ_JF", 25);
    set("3001", "NC_DF", 125);
    // 100 + 25 on the debit side equals the 125 on the credit side, so the document balances when
    // it is saved and approved.
    ASSERT_TRUE(doc().save(SaveMode::Button).done());
    const QString id = doc().number();
    // Lines without amounts are stored as well, giving one row per account.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from QCKMD_MX where ID=?"), {id}).toInt(), 11);

    db::Dataset list(&main());
    // The zero columns give the loader fields to fill; the chart itself has no amounts.
    list.SetSQL(QStringLiteral("select ID,BM,MC,CC,FX,FL,FZ_DW,FZ_BM,FZ_YG,0.0 as NC_JF,0.0 as NC_DF,"
                               "0.0 as LJ_JF,0.0 as LJ_DF,0.0 as NC,0.0 as YE from BM_KM order by ID"));
    list.Open();
    // Loads the balances anew at each call, so the same list shows the effect of the approval and
    // of its cancel.
    auto opening = [&] {
        core::LoadAccountOpeningBalances(list, QStringLiteral("mx"), QStringLiteral("2026"));
        return list.Lookup(QStringLiteral("ID"), {QStringLiteral("1001,01")}, QStringLiteral("YE")).toDouble();
    };
    // Saved but not approved, the document does not count yet.
    EXPECT_EQ(opening(), 0);
    const Outcome approved = doc().audit(PostingInput::fromSession());
    ASSERT_TRUE(approved.done()) << approved.text.toStdString();
    EXPECT_EQ(main().scalar(QStringLiteral("select SH from QCKMD_ZB where ID=?"), {id}).toString(), QStringLiteral("T"));
    EXPECT_EQ(opening(), 125);
    EXPECT_EQ(core::OpeningYearStart(main(), QStringLiteral("QCKMD_ZB"), 2026), QDate(2026, 1, 1));

    ASSERT_TRUE(doc().cancel(PostingInput::fromSession()).done());
    // After the cancel the year has no opening balance again, although the document is still
    // stored.
    EXPECT_EQ(opening(), 0);
    ASSERT_TRUE(doc().remove().done());
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from QCKMD_MX where ID=?"), {id}).toInt(), 0);
}

// A TEST_P body runs only once its suite is instantiated, which this line does.
LUMORA_INSTANTIATE_ENGINES(AccountBalancesTest);

} // namespace
