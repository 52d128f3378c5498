/*
 * Checks the split-sales window on a database: which splits a search lists, which sales the trace
 * of one split follows, how the balance runs down, and what empties the trace. The fixture fills
 * the tables with splits, matching sales and near misses. The tests then call the window's
 * handlers in the order a user would: search, choose a row, double-click. The list and the trace
 * are separate datasets, and the trace belongs to the list's current row, so that row has to be
 * set first.
 */
#include "gsp/trade/split_sales.h"

#include "core/dm.h"
#include "core/session/session.h"
#include "platform/ui/data_grid.h"
#include "gsp/trade/tests/trade_fixture.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QPushButton>

namespace lumora::gsp {
namespace {

using coretest::CoreTest;
using ::lumora::testing::ScriptedResponder;

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

QDateTime at(int day, int hour)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, 0));
}

class SplitSalesTest : public tradetest::TradeTest
{
protected:
    void arrange() override
    {
        for (const char *bm : {"01", "02"})
            if (main().scalar(QStringLiteral("select count(*) from BM_BM where BM=?"), {QLatin1String(bm)}).toInt() == 0)
                insert(QStringLiteral("BM_BM"), {{"BM", bm}, {"MC", u("门店") + QLatin1String(bm)}, {"FL", "*"},
                                                 {"LX", u("门店")}, {"QY_FLAG", "T"}});
        // H differs from the others by its BJ of "*", the mark that hides a drug. Comparing the
        // first character is enough for one-letter codes.
        for (const char *code : {"A", "B", "C", "H"})
            insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", u("药品") + QLatin1String(code)},
                                             {"TYMC", u("通用") + QLatin1String(code)},
                                             {"PZWH", QLatin1String("PZ") + QLatin1String(code)},
                                             {"BJ", *code == 'H' ? "*" : ""}, {"QY_FLAG", "T"}});
        // A: 10 sold as 3, 3, 4 and a further 1, with sales that are not the pack's.
        split("CL1", at(10, 10), "A", "A1", 10);
        // 10 - 3 - 3 - 4 brings the pack to 0 at XS3, so XS4 finds nothing left and must not
        // appear in the trace.
        sale("XS1", at(10, 11), "A", "A1", 3);
        sale("XS2", at(11, 9), "A", "A1", 3);
        sale("XS3", at(12, 9), "A", "A1", 4);
        sale("XS4", at(13, 9), "A", "A1", 1);
        sale("XO1", at(10, 12), "A", "A1", 2, "02");       // another department
        sale("XO2", at(10, 12), "A", "A2", 2);             // another batch
        sale("XO3", at(10, 9), "A", "A1", 2);              // before the split
        sale("XO4", at(10, 12), "A", "A1", 11);            // more than the split
        sale("XO5", at(10, 12), "A", "A1", 2, "01", "F");  // not audited
        // B: 10 sold as 6 and 6. C: halves counted to the even neighbour.
        split("CL2", at(10, 10), "B", "B1", 10);
        // The first 6 leaves 4. The second is more than that, so the trace omits XB2 instead of
        // going down to -2.
        sale("XB1", at(10, 11), "B", "B1", 6);
        sale("XB2", at(11, 11), "B", "B1", 6);
        split("CL3", at(10, 10), "C", "C1", 10);
        // 2.5 counts as 2 and 3.5 as 4, so the balance runs 10, 8, 4. Rounding halves up would
        // give 7 and 3.
        sale("XC1", at(10, 11), "C", "C1", 2.5);
        sale("XC2", at(10, 12), "C", "C1", 3.5);
        // Never listed: unaudited, hidden.
        split("CL4", at(10, 10), "A", "A1", 5, "F");
        // CL5 is audited and dated on the searched day, so only the drug's mark can keep it off
        // the list.
        split("CL5", at(10, 10), "H", "H1", 5);
    }

    void split(const char *id, const QDateTime &when, const char *drug, const char *batch, double quantity,
               const char *audited = "T")
    {
        insert(QStringLiteral("CLD_ZB"), {{"ID", id}, {"RQ", when}, {"BMBM", "01"}, {"BMMC", u("门店01")},
                                          {"JBRMC", u("张三")}, {"SHR", u("李四")}, {"SH", audited}});
        insert(QStringLiteral("CLD_MX"), {{"ID", id}, {"XH", 1}, {"NB", 1}, {"YPBM", drug}, {"YPMC", u("药品") + QLatin1String(drug)},
                                          {"SCPH", batch}, {"YXQZ", at(30, 0)}, {"JLDW", u("片")}, {"SL", quantity}});
    }

    void sale(const char *id, const QDateTime &when, const char *drug, const char *batch, double quantity,
              const char *department = "01", const char *audited = "T")
    {
        insert(QStringLiteral("XSD_ZB"), {{"ID", id}, {"RQ", when}, {"BMBM", department}, {"JBRMC", u("王五")},
                                          {"SHR", u("赵六")}, {"SH", audited}});
        insert(QStringLiteral("XSD_MX"), {{"ID", id}, {"XH", 1}, {"NB", 1}, {"YPBM", drug}, {"YPMC", u("药品") + QLatin1String(drug)},
                                          {"SCPH", batch}, {"JLDW", u("片")}, {"SL", quantity}});
    }

    void search(TFormGSP_YPCLXSJL_List &window)
    {
        // The period is the single day of the splits. Sales of the 11th and 12th still turn up in
        // the traces, so it limits the splits and not the sales followed from them.
        window.DateFrom()->setDate(QDate(2026, 12, 10));
        window.DateTo()->setDate(QDate(2026, 12, 10));
        window.tbHZClick();
    }

    bool locate(TFormGSP_YPCLXSJL_List &window, const char *id)
    {
        // Moves the list's cursor as well as answering; the double click takes its split from the
        // row that is current then.
        return window.Rows().Locate(QStringLiteral("ID"), {QLatin1String(id)});
    }

    // "number kind balance sold-out" of the trace's rows.
    static QStringList traced(db::Dataset &trace)
    {
        QStringList out;
        for (trace.First(); !trace.Eof(); trace.Next()) {
            // A null KCSL prints as "-" and marks the sale that used up the pack. SWRQ is empty on
            // the other rows, and trimmed() drops the blank that leaves: "XS1 7", but "XS3 -
            // 2026-12-12".
            const db::Field &left = trace.FieldByName(QStringLiteral("KCSL"));
            out << QStringList{trace.FieldByName(QStringLiteral("ID")).AsString(),
                               left.IsNull() ? QStringLiteral("-") : QString::number(left.AsFloat()),
                               trace.FieldByName(QStringLiteral("SWRQ")).AsDateTime().date().toString(Qt::ISODate)}
                       .join(QLatin1Char(' '))
                       .trimmed();
        }
        return out;
    }
};

TEST_P(SplitSalesTest, TheTraceRunsTheBalanceAndDropsSalesOfAnotherPack)
{
    TFormGSP_YPCLXSJL_List window;
    search(window);
    QStringList listed;
    for (window.Rows().First(); !window.Rows().Eof(); window.Rows().Next())
        listed << window.Rows().FieldByName(QStringLiteral("ID")).AsString();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"CL1", "CL2", "CL3"})) << "audited only, hidden drugs never";

    struct Case
    {
        const char *split;
        QStringList trace;
    } cases[] = {
        {"CL1", {"CL1 10", "XS1 7", "XS2 4", "XS3 - 2026-12-12"}},
        {"CL2", {"CL2 10", "XB1 4"}},
        {"CL3", {"CL3 10", "XC1 8", "XC2 4"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.split);
        ASSERT_TRUE(locate(window, c.split));
        // Each double click has to rebuild the trace for the row just located; rows left from the
        // previous case would fail the comparison.
        window.DBGridEh1DblClick();
        EXPECT_EQ(traced(window.Trace()), c.trace);
    }
    // The shown fields: the split's and the sale's dates as text, who split, sold and audited.
    ASSERT_TRUE(locate(window, "CL1"));
    window.DBGridEh1DblClick();
    db::Dataset &trace = window.Trace();
    // traced() left the cursor at the end. The first row is the split itself, with CLRQ and CLR,
    // and Next() reaches the sale XS1.
    trace.First();
    EXPECT_EQ(trace.FieldByName(QStringLiteral("CLRQ")).AsString(), QStringLiteral("2026-12-10"));
    EXPECT_EQ(trace.FieldByName(QStringLiteral("CLR")).AsString(), u("张三"));
    EXPECT_EQ(trace.FieldByName(QStringLiteral("PZWH")).AsString(), QStringLiteral("PZA"));
    trace.Next();
    EXPECT_EQ(trace.FieldByName(QStringLiteral("XSRQ")).AsString(), QStringLiteral("2026-12-10"));
    EXPECT_EQ(trace.FieldByName(QStringLiteral("JBR")).AsString(), u("王五"));
    EXPECT_EQ(trace.FieldByName(QStringLiteral("FHR")).AsString(), u("赵六"));
    EXPECT_FALSE(trace.FieldByName(QStringLiteral("RQ")).Visible());
}

TEST_P(SplitSalesTest, AMoveEmptiesTheTraceButExportAndPrintDoNot)
{
    ScriptedResponder responder;
    TFormGSP_YPCLXSJL_List window;
    window.DBGridEh1DblClick();
    EXPECT_TRUE(window.Trace().IsEmpty()) << "nothing before a search";

    search(window);
    ASSERT_TRUE(locate(window, "CL2"));
    const int row = window.Rows().RecNo();
    window.DBGridEh1DblClick();
    ASSERT_EQ(window.Trace().RecordCount(), 2);

    // Printing walks the list; the trace and the list's row stay.
    responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [](QDialog &) { return 0; });
    // The preview is scripted before the click because it opens during it. A move in the list
    // normally empties the trace, so a print run that walks the same list has to keep the trace
    // and restore the row.
    window.btPrint1->click();
    EXPECT_EQ(window.Trace().RecordCount(), 2);
    EXPECT_EQ(window.Rows().RecNo(), row);

    // The trace prints as a table of its own, and empty after a move.
    responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [](QDialog &) { return 0; });
    window.btPrint2->click();
    // Steps to a neighbour whichever end CL2 sits at. With three splits listed there is always
    // one, so the cursor really moves.
    window.Rows().RecNo() > 1 ? window.Rows().Prior() : window.Rows().Next();
    EXPECT_TRUE(window.Trace().IsEmpty());
    responder.expectDialog(QStringLiteral("PrintDataSetPreview"), [](QDialog &) { return 0; });
    window.btPrint2->click();

    // A new search empties it too.
    window.DBGridEh1DblClick();
    ASSERT_FALSE(window.Trace().IsEmpty());
    window.tbHZClick();
    EXPECT_TRUE(window.Trace().IsEmpty());
}

// TEST_P bodies run only through an instantiation; without this line neither test would run on any
// engine.
LUMORA_INSTANTIATE_ENGINES(SplitSalesTest);

} // namespace
} // namespace lumora::gsp
