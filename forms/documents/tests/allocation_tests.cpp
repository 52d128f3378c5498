#include "forms/documents/allocation.h"

#include "testing/rules_fixture.h"

using namespace lumora;
using namespace lumora::documents;

namespace {

// Stock of one batch-managed drug in department 01: batch A expires first, B later.
class AllocationTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A expires first with 3 available, B later with 10.
        stockRow("A1", "0101", "A", "2027-03-01", 3, 3);
        stockRow("A1", "0101", "B", "2027-09-01", 10, 10);
    }

    void stockRow(const char *drug, const char *warehouse, const char *batch, const char *expiry, double stock,
                  double available, double reserved = 0, int state = 0, int shelfLife = 730)
    {
        insert(QStringLiteral("KC_KCDTB"),
               {{"BMBM", "01"}, {"CKBM", warehouse}, {"CKMC", QStringLiteral("仓库") + QLatin1String(warehouse)},
                {"YPBM", drug}, {"SCPH", batch}, {"YXQX", shelfLife},
                {"YXQZ", expiry ? QVariant(QDateTime(QDate::fromString(QLatin1String(expiry), Qt::ISODate), QTime(0, 0)))
                                : QVariant()},
                {"KCSL", stock}, {"KYSL", available}, {"YDSL", reserved}, {"KCJE", stock * 2}, {"CBJJ", 2},
                {"ZT", state}});
    }

    QStringList batches(const char *drug, const QDate &date = QDate(2026, 12, 21))
    {
        QStringList out;
        for (const BatchRow &r : SaleableBatches(main(), QStringLiteral("01"), QLatin1String(drug), date))
            out << r.batch + QLatin1Char('@') + r.warehouse;
        return out;
    }

    static QStringList splitText(const QList<LineSplit> &splits)
    {
        QStringList out;
        for (const LineSplit &s : splits)
            out << (s.keepsLine ? QStringLiteral("line") : s.batch.isEmpty() ? QStringLiteral("-") : s.batch)
                    + QLatin1Char(':') + QString::number(s.quantity);
        return out;
    }
};

TEST_P(AllocationTest, TypedQuantitiesSpreadFirstExpiryFirst)
{
    const QList<BatchRow> rows = SaleableBatches(main(), QStringLiteral("01"), QStringLiteral("A1"), QDate(2026, 12, 21));
    const struct
    {
        const char *current;
        double quantity;
        const char *cb;
        double doses;
        QStringList expected;
    } cases[] = {
        {"", 5, "A", 1, {"A:3", "B:2"}},
        {"", 20, "A", 1, {"A:3", "B:10", "-:7"}},
        {"B", 5, "A", 1, {"B:5"}},           // the named batch has enough
        {"B", 12, "A", 1, {"A:3", "B:9"}},   // it has not: spread from A again
        {"", 3, "A", 1, {"A:3"}},            // "+3" types 3
        {"", 5, "A", 2, {"line:5"}},         // doses 2: XS 5 on the one line (SL 10)
        {"", 8, "M", 1, {"line:8"}},
        {"", 8, "N", 1, {"line:8"}},
        {"", 0, "A", 1, {"line:0"}},
    };
    for (const auto &c : cases) {
        AllocationRequest request{.quantity = c.quantity, .costMethod = QLatin1String(c.cb), .doses = c.doses,
                                  .currentBatch = QLatin1String(c.current), .fallbackWarehouse = QStringLiteral("0101")};
        const QList<LineSplit> splits = AllocateBatches(rows, request);
        EXPECT_EQ(splitText(splits), c.expected) << c.current << " " << c.quantity << " " << c.cb;
    }

    // The rest beyond the stock: the fallback warehouse at cost 0, or at JJ (and the line's batch)
    // when negative stock is allowed.
    AllocationRequest rest{.quantity = 20, .costMethod = QStringLiteral("A"), .currentBatch = QStringLiteral("X"),
                           .fallbackWarehouse = QStringLiteral("0101"), .purchasePrice = 1.5};
    LineSplit last = AllocateBatches(rows, rest).last();
    EXPECT_FALSE(last.fromStock);
    EXPECT_EQ(last.warehouse, QStringLiteral("0101"));
    EXPECT_TRUE(last.batch.isEmpty());
    EXPECT_DOUBLE_EQ(last.cost, 0);
    rest.allowNegativeStock = true;
    last = AllocateBatches(rows, rest).last();
    EXPECT_EQ(last.batch, QStringLiteral("X"));
    EXPECT_DOUBLE_EQ(last.cost, 1.5);
    // A batch row carries its own cost and dates.
    const LineSplit first = AllocateBatches(rows, rest).first();
    EXPECT_TRUE(first.fromStock);
    EXPECT_DOUBLE_EQ(first.cost, 2);
    EXPECT_EQ(first.warehouseName, QStringLiteral("仓库0101"));
}

TEST_P(AllocationTest, TheOrderIsTheSameOnBothEnginesAndSkipsWhatTheAuditRefuses)
{
    // Equal expiry: by batch number; equal batch in two warehouses: the larger stock first.
    stockRow("E1", "0101", "B2", "2027-05-01", 4, 4);
    stockRow("E1", "0101", "B1", "2027-05-01", 4, 4);
    stockRow("E1", "0101", "B3", "2027-05-01", 2, 2);
    stockRow("E1", "0102", "B3", "2027-05-01", 6, 6);
    // Without expiry: last, whatever its batch number.
    stockRow("E1", "0101", "A0", nullptr, 5, 5);
    // Never offered: reserved, stopped, expired at the slip date, nothing available.
    stockRow("E1", "0101", "A1", "2027-01-01", 5, 5, 2);
    stockRow("E1", "0101", "A2", "2027-01-01", 5, 5, 0, 1);
    stockRow("E1", "0101", "A3", "2026-12-20", 5, 5);
    stockRow("E1", "0101", "A4", "2027-01-01", 5, 0);
    EXPECT_EQ(batches("E1"), (QStringList{"B1@0101", "B2@0101", "B3@0102", "B3@0101", "A0@0101"}));
    // An expiry on the slip date itself is still saleable; a drug without shelf life never expires.
    stockRow("E2", "0101", "T", "2026-12-21", 1, 1);
    stockRow("E2", "0101", "U", "2020-01-01", 1, 1, 0, 0, 0);
    EXPECT_EQ(batches("E2"), (QStringList{"U@0101", "T@0101"}));
    EXPECT_EQ(batches("E2", QDate(2026, 12, 22)), (QStringList{"U@0101"}));

    const auto first = FirstSaleableBatch(main(), QStringLiteral("01"), QStringLiteral("A1"), QDate(2026, 12, 21));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->batch, QStringLiteral("A"));
    EXPECT_FALSE(FirstSaleableBatch(main(), QStringLiteral("01"), QStringLiteral("none"), QDate(2026, 12, 21)));
}

TEST_P(AllocationTest, ATypedBatchIsRefusedWhenStoppedOrExpired)
{
    BatchRow row;
    row.shelfLife = 365;
    row.expires = QDateTime(QDate(2026, 12, 20), QTime(0, 0));
    EXPECT_EQ(TypedBatchRefusal(row, QDate(2026, 12, 21)), QStringLiteral("该批次的药品已过期！"));
    EXPECT_TRUE(TypedBatchRefusal(row, QDate(2026, 12, 20)).isEmpty());
    row.state = 1;
    EXPECT_EQ(TypedBatchRefusal(row, QDate(2026, 12, 1)), QStringLiteral("该批次的药品已禁售！"));
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(AllocationTest);
