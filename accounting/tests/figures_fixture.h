/*
 * Fills the account database with a small ledger whose figures can be worked out by hand. SetUp
 * empties the chart, buildSample then writes accounts, opening balances and vouchers through the
 * helpers that follow it, and a test can call the same helpers for rows of its own. The helpers
 * pass their rows straight to insert without checking any accounting rule, so the caller has to
 * keep parents, totals and the two sides of a voucher consistent. Account ids are comma-joined
 * paths of codes, which the helpers cut into the columns of the tables.
 */
#pragma once

// The chart, opening documents and vouchers the account-report tests build.

#include "testing/rules_fixture.h"

#include "platform/db/connection.h"

#include <QDate>
#include <QStringList>

namespace lumora::accounting::reporttest {

class FiguresFixture : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure raised in the base SetUp only leaves that function, so it has to
        // be tested again here before the database is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The shipped chart's accounts give way to each test's own; its class rows stay.
        main().execute(QStringLiteral("delete from BM_KM where FL<>'*'"));
    }

    // A small chart, one opening document of 2026 and vouchers around 15-20 March 2026.
    void buildSample()
    {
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
        // The 1380 on * is 1000 + 80 + 300 from the rows under class 1. The deeper rows repeat
        // their parent's amount one level down and are not extra money.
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

        // V03 and V04 sit on 15 and 20 March, V02 and V05 one day outside. Among audited vouchers
        // 1001 is debited 200 within those days, and 201 if the 21st slips in. V06 is unaudited,
        // with an amount large enough to stand out.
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
        // The id 1243,124301,12430101 gives BM 12430101, FL 1243,124301 and CC 2. An id of one
        // code has no parent path, so FL takes its first digit: 1001 goes under 1.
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
        // The partner is already part of kmid, so KMBM becomes 1131DW01 while DWBM holds DW01
        // alone.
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
        insert(QStringLiteral("JZPZ_ZB"), {{"ID", id}, {"RQ", date}, {"SH", QLatin1String(audited)},
                                           {"DJLX", QLatin1String(origin)}, {"DJMC", QStringLiteral("采购入库单")},
                                           {"DJID", QStringLiteral("RK") + id}});
        int order = 0;
        for (const Line &l : lines) {
            QStringList levels = l.account.split(QLatin1Char(','));
            // With a partner, the code is extended and also added as one more level: 1131 with
            // DW01 gives KMBM 1131DW01, KM1BM 1131 and KM2BM 1131DW01.
            QString posted = levels.last();
            if (!l.partner.isEmpty())
                levels << (posted += l.partner);
            // A side of zero is stored as null, so the filled column tells debit from credit.
            QVariantMap row{{"ID", id}, {"XH", ++order}, {"ZY", QStringLiteral("摘要") + id}, {"KMBM", posted},
                            {"JFJE", l.debit == 0 ? QVariant() : QVariant(l.debit)},
                            {"DFJE", l.credit == 0 ? QVariant() : QVariant(l.credit)},
                            {"DWBM", l.partner.isEmpty() ? QVariant() : QVariant(l.partner)}};
            for (int i = 0; i < levels.size(); ++i)
                row.insert(QStringLiteral("KM%1BM").arg(i + 1), levels.at(i));
            insert(QStringLiteral("JZPZ_MX"), row);
        }
    }
};

} // namespace lumora::accounting::reporttest
