#include "accounting/account_figures.h"

#include "testing/rules_fixture.h"

#include "platform/db/connection.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace lumora::accounting {
namespace {

// A small chart, one opening document of 2026 and vouchers around 15-20 March 2026.
class AccountFiguresTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The shipped chart's accounts give way to this one; its class rows stay.
        main().execute(QStringLiteral("delete from BM_KM where FL<>'*'"));
        account("1001", "现金", "借");
        account("1002", "银行存款", "借");
        account("1009", "停用科目", "借", {}, false);
        account("1131", "应收账款", "借", "DW");
        account("1243", "库存商品", "借");
        account("1243,124301", "药品", "借");
        account("1243,124301,12430101", "西药", "借");
        account("1243,124302", "器械", "借");
        account("2121", "应付账款", "贷");
        account("3131", "本年利润", "贷");
        account("5101", "主营业务收入", "贷");

        openingDocument("QC1", QDate(2026, 1, 1), "T");
        openingLine("QC1", "1", "*", {}, 1380, 0, 0, 0);
        openingLine("QC1", "1001", "1", {}, 1000, 0, 0, 0);
        openingLine("QC1", "1131", "1", {}, 80, 0, 0, 0);
        openingLine("QC1", "1131,1131DW01", "1131", "DW01", 80, 0, 0, 0);
        openingLine("QC1", "1243", "1", {}, 300, 0, 0, 0);
        openingLine("QC1", "1243,124301", "1243", {}, 300, 0, 0, 0);
        openingLine("QC1", "2121", "2", {}, 0, 500, 10, 40);
        // Not approved, and another year: neither counts.
        openingDocument("QC2", QDate(2026, 1, 1), "F");
        openingLine("QC2", "1001", "1", {}, 5000, 0, 0, 0);
        openingDocument("QC3", QDate(2025, 1, 1), "T");
        openingLine("QC3", "1001", "1", {}, 7000, 0, 0, 0);

        voucher("V01", QDate(2026, 1, 1), {{"1002", 10, 0}, {"5101", 0, 10}});
        voucher("V02", QDate(2026, 3, 14), {{"1002", 20, 0}, {"5101", 0, 20}});
        voucher("V03", QDate(2026, 3, 15), {{"1001", 200, 0}, {"5101", 0, 200}});
        voucher("V04", QDate(2026, 3, 20), {{"2121", 500, 0}, {"1001", 0, 500}});
        voucher("V05", QDate(2026, 3, 21), {{"1001", 1, 0}, {"5101", 0, 1}});
        voucher("V06", QDate(2026, 3, 16), {{"1001", 9999, 0}, {"5101", 0, 9999}}, "F");
        voucher("V07", QDate(2026, 3, 17), {{"5101", 30, 0}, {"3131", 0, 30}}, "T", "JZ");
        voucher("V08", QDate(2025, 12, 31), {{"1001", 4000, 0}, {"5101", 0, 4000}});
        voucher("V09", QDate(2026, 3, 18),
                {{"1243,124301,12430101", 70, 0}, {"1243,124302", 30, 0}, {"2121", 0, 100}});
        voucher("V10", QDate(2026, 3, 19), {{"1131", 50, 0, "DW01"}, {"1131", 25, 0, "DW02"}, {"5101", 0, 75}});
    }

    void account(const QString &id, const char *name, const char *side, const QString &aux = {}, bool enabled = true)
    {
        const QStringList path = id.split(QLatin1Char(','));
        insert(QStringLiteral("BM_KM"),
               {{"ID", id}, {"BM", path.last()}, {"MC", QString::fromUtf8(name)}, {"QC", QString::fromUtf8(name)},
                {"FL", path.size() == 1 ? id.left(1) : path.mid(0, path.size() - 1).join(QLatin1Char(','))},
                {"CC", int(path.size()) - 1}, {"FX", QString::fromUtf8(side)},
                {"FZ_DW", aux == QStringLiteral("DW") ? "T" : "F"}, {"FZ_BM", "F"}, {"FZ_YG", "F"},
                {"QY_FLAG", enabled ? "T" : "F"}});
    }

    void openingDocument(const QString &id, const QDate &date, const char *approved)
    {
        insert(QStringLiteral("QCKMD_ZB"), {{"ID", id}, {"RQ", date}, {"SH", QLatin1String(approved)}});
    }

    void openingLine(const QString &id, const QString &kmid, const QString &parent, const QString &partner, double ncJf,
                     double ncDf, double ljJf, double ljDf)
    {
        const QString last = kmid.split(QLatin1Char(',')).last();
        insert(QStringLiteral("QCKMD_MX"), {{"ID", id}, {"KMID", kmid}, {"KMBM", last}, {"FL", parent},
                                            {"DWBM", partner.isEmpty() ? QVariant() : QVariant(partner)},
                                            {"NC_JF", ncJf}, {"NC_DF", ncDf}, {"LJ_JF", ljJf}, {"LJ_DF", ljDf}});
    }

    struct Line
    {
        QString account; // the path of codes
        double debit, credit;
        QString partner;
    };

    void voucher(const QString &id, const QDate &date, const QList<Line> &lines, const char *audited = "T",
                 const char *origin = "SG")
    {
        insert(QStringLiteral("JZPZ_ZB"),
               {{"ID", id}, {"RQ", date}, {"SH", QLatin1String(audited)}, {"DJLX", QLatin1String(origin)}});
        int order = 0;
        for (const Line &l : lines) {
            QStringList levels = l.account.split(QLatin1Char(','));
            QString posted = levels.last();
            if (!l.partner.isEmpty())
                levels << (posted += l.partner);
            QVariantMap row{{"ID", id}, {"XH", ++order}, {"ZY", QStringLiteral("摘要")}, {"KMBM", posted},
                            {"JFJE", l.debit == 0 ? QVariant() : QVariant(l.debit)},
                            {"DFJE", l.credit == 0 ? QVariant() : QVariant(l.credit)},
                            {"DWBM", l.partner.isEmpty() ? QVariant() : QVariant(l.partner)}};
            for (int i = 0; i < levels.size(); ++i)
                row.insert(QStringLiteral("KM%1BM").arg(i + 1), levels.at(i));
            insert(QStringLiteral("JZPZ_MX"), row);
        }
    }

    // code: opening D/C, prior D/C, before D/C, range D/C, year D/C | balances at the range's start and end
    static QStringList shown(const QList<AccountFigures> &rows)
    {
        QStringList out;
        auto n = [](double v) { return QString::number(v, 'f', 2); };
        for (const AccountFigures &f : rows)
            out << QStringLiteral("%1: %2/%3 %4/%5 %6/%7 %8/%9 %10/%11 | %12 %13")
                       .arg(f.code, n(f.openingDebit), n(f.openingCredit), n(f.priorDebit), n(f.priorCredit),
                            n(f.beforeDebit), n(f.beforeCredit), n(f.debit), n(f.credit), n(f.yearDebit))
                       .arg(n(f.yearCredit), n(f.rangeOpeningBalance()), n(f.closingBalance()));
        return out;
    }

    QList<AccountFigures> read(const QDate &from, const QDate &to, const AccountFigureOptions &options = {})
    {
        return ReadAccountFigures(main(), from, to, options);
    }
};

TEST_P(AccountFiguresTest, SplitsTheYearAtTheRangeAndRollsVouchersUpTheChart)
{
    // 15-20 March: the opening row of 1002 holds 1 January to 14 March; 1001 is the ledger's
    // 1000 / 200 / 500 (-300, 700); unaudited and last year's vouchers never count, the closing
    // voucher does; a parent sums its sub-accounts and its items.
    EXPECT_EQ(shown(read(QDate(2026, 3, 15), QDate(2026, 3, 20))),
              (QStringList{
                  "1001: 1000.00/0.00 0.00/0.00 0.00/0.00 200.00/500.00 200.00/500.00 | 1000.00 700.00",
                  "1002: 0.00/0.00 0.00/0.00 30.00/0.00 0.00/0.00 30.00/0.00 | 30.00 30.00",
                  "1009: 0.00/0.00 0.00/0.00 0.00/0.00 0.00/0.00 0.00/0.00 | 0.00 0.00",
                  "1131: 80.00/0.00 0.00/0.00 0.00/0.00 75.00/0.00 75.00/0.00 | 80.00 155.00",
                  "1243: 300.00/0.00 0.00/0.00 0.00/0.00 100.00/0.00 100.00/0.00 | 300.00 400.00",
                  "124301: 300.00/0.00 0.00/0.00 0.00/0.00 70.00/0.00 70.00/0.00 | 300.00 370.00",
                  "12430101: 0.00/0.00 0.00/0.00 0.00/0.00 70.00/0.00 70.00/0.00 | 0.00 70.00",
                  "124302: 0.00/0.00 0.00/0.00 0.00/0.00 30.00/0.00 30.00/0.00 | 0.00 30.00",
                  "2121: 0.00/500.00 10.00/40.00 0.00/0.00 500.00/100.00 510.00/140.00 | 530.00 130.00",
                  "3131: 0.00/0.00 0.00/0.00 0.00/0.00 0.00/30.00 0.00/30.00 | 0.00 30.00",
                  "5101: 0.00/0.00 0.00/0.00 0.00/30.00 30.00/275.00 30.00/305.00 | 30.00 275.00",
              }));

    // From 1 January nothing lies before the range.
    const QList<AccountFigures> year = read(QDate(2026, 1, 1), QDate(2026, 3, 20));
    ASSERT_EQ(year.size(), 11);
    EXPECT_EQ(shown({year.at(1)}),
              QStringList{"1002: 0.00/0.00 0.00/0.00 0.00/0.00 30.00/0.00 30.00/0.00 | 0.00 30.00"});
}

TEST_P(AccountFiguresTest, OptionsNarrowTheRowsAndTheLines)
{
    const QDate from(2026, 3, 15), to(2026, 3, 20);
    auto codes = [](const QList<AccountFigures> &rows) {
        QStringList out;
        for (const AccountFigures &f : rows)
            out << f.code;
        return out;
    };

    AccountFigureOptions level1;
    level1.maxLevel = 0;
    level1.enabledOnly = true;
    const QList<AccountFigures> top = read(from, to, level1);
    EXPECT_EQ(codes(top), (QStringList{"1001", "1002", "1131", "1243", "2121", "3131", "5101"}));
    EXPECT_EQ(shown({top.at(3)}),
              QStringList{"1243: 300.00/0.00 0.00/0.00 0.00/0.00 100.00/0.00 100.00/0.00 | 300.00 400.00"});

    AccountFigureOptions stock;
    stock.account = QStringLiteral("124301");
    EXPECT_EQ(codes(read(from, to, stock)), (QStringList{"124301", "12430101"}));
    stock.account = QStringLiteral("9999");
    EXPECT_TRUE(read(from, to, stock).isEmpty());

    // An item narrows both the opening and the vouchers to its sub-lines.
    AccountFigureOptions item;
    item.account = QStringLiteral("1131");
    item.itemKind = AuxiliaryKind::Partner;
    item.item = QStringLiteral("DW01");
    EXPECT_EQ(shown(read(from, to, item)),
              QStringList{"1131: 80.00/0.00 0.00/0.00 0.00/0.00 50.00/0.00 50.00/0.00 | 80.00 130.00"});
    item.item = QStringLiteral("DW02");
    EXPECT_EQ(shown(read(from, to, item)),
              QStringList{"1131: 0.00/0.00 0.00/0.00 0.00/0.00 25.00/0.00 25.00/0.00 | 0.00 25.00"});

    // The income statement leaves the closing vouchers out.
    AccountFigureOptions income;
    income.account = QStringLiteral("5101");
    income.includeClosing = false;
    EXPECT_EQ(shown(read(from, to, income)),
              QStringList{"5101: 0.00/0.00 0.00/0.00 0.00/30.00 0.00/275.00 0.00/305.00 | 30.00 305.00"});
}

TEST_P(AccountFiguresTest, AYearWithoutAnApprovedOpeningDocumentCountsEveryEarlierVoucher)
{
    main().execute(QStringLiteral("update QCKMD_ZB set SH='F' where ID='QC1'"));
    EXPECT_EQ(AccountYearStart(main(), 2026), QDate(1899, 1, 1));
    AccountFigureOptions cash;
    cash.account = QStringLiteral("1001");
    EXPECT_EQ(shown(read(QDate(2026, 3, 15), QDate(2026, 3, 20), cash)),
              QStringList{"1001: 0.00/0.00 0.00/0.00 4000.00/0.00 200.00/500.00 4200.00/500.00 | 4000.00 3700.00"});
    // 2025 has its approved document: last year's books start on 1 January 2025.
    EXPECT_EQ(AccountYearStart(main(), 2025), QDate(2025, 1, 1));
    EXPECT_EQ(shown(read(QDate(2025, 12, 1), QDate(2025, 12, 31), cash)),
              QStringList{"1001: 7000.00/0.00 0.00/0.00 0.00/0.00 4000.00/0.00 4000.00/0.00 | 7000.00 11000.00"});
}

TEST_P(AccountFiguresTest, LedgerMovementsPerDayAndPerLine)
{
    auto shownMoves = [](const QList<LedgerMovement> &rows) {
        QStringList out;
        for (const LedgerMovement &m : rows)
            out << QStringLiteral("%1 %2 %3/%4")
                       .arg(m.date.toString(Qt::ISODate), m.voucher, QString::number(m.debit), QString::number(m.credit));
        return out;
    };
    LedgerQuery q{.account = QStringLiteral("5101"), .from = QDate(2026, 1, 1), .to = QDate(2026, 3, 31)};
    EXPECT_EQ(shownMoves(ReadLedgerDays(main(), q)),
              (QStringList{"2026-01-01  0/10", "2026-03-14  0/20", "2026-03-15  0/200", "2026-03-17  30/0",
                           "2026-03-19  0/75", "2026-03-21  0/1"}));
    q = LedgerQuery{.account = QStringLiteral("1243"), .from = QDate(2026, 3, 1), .to = QDate(2026, 3, 31)};
    EXPECT_EQ(shownMoves(ReadLedgerDays(main(), q)), QStringList{"2026-03-18  100/0"});
    q.account = QStringLiteral("124302");
    EXPECT_EQ(shownMoves(ReadLedgerLines(main(), q)), QStringList{"2026-03-18 V09 30/0"});
    q = LedgerQuery{.account = QStringLiteral("1131"), .itemKind = AuxiliaryKind::Partner,
                    .item = QStringLiteral("DW02"), .from = QDate(2026, 3, 1), .to = QDate(2026, 3, 31)};
    EXPECT_EQ(shownMoves(ReadLedgerLines(main(), q)), QStringList{"2026-03-19 V10 25/0"});
    q = LedgerQuery{.account = QStringLiteral("1001"), .from = QDate(2026, 3, 15), .to = QDate(2026, 3, 20)};
    EXPECT_EQ(shownMoves(ReadLedgerLines(main(), q)), (QStringList{"2026-03-15 V03 200/0", "2026-03-20 V04 0/500"}));
    EXPECT_EQ(AccountAuxiliaryKind(main(), QStringLiteral("1131")), AuxiliaryKind::Partner);
    EXPECT_EQ(AccountAuxiliaryKind(main(), QStringLiteral("1001")), AuxiliaryKind::None);
}

LUMORA_INSTANTIATE_ENGINES(AccountFiguresTest);

} // namespace
} // namespace lumora::accounting
