/*
 * Posts one receiving note line into stock and takes it out again, with header and lines built as
 * in-memory datasets instead of through the form. ReceivingNotePosting turns the two datasets into
 * a posting, and StockPoster applies it inside a transaction. The stock row is then read back to
 * see which descriptions were refreshed by the second posting and which were kept from the first.
 */
#include "purchasing/receiving/receiving_hooks.h"

#include "testing/core_fixture.h"

#include <QSqlQuery>

using namespace lumora;
using namespace lumora::documents;
using lumora::purchasing::ReceivingNotePosting;

namespace {

class ReceivingPostingTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The base set-up must have succeeded before these are set. Negative stock is refused, so
        // the cancel passes only because it takes out no more than came in.
        core::Settings().PriceDecimals = 2;
        core::Settings().AllowNegativeStock = false;
    }
};

// Both directions run in one transaction, and the table is read only after the commit.
TEST_P(ReceivingPostingTest, AReceivingNoteLineCopiesItsDescriptionsAndNamesTheWarehouseOnce)
{
    db::Dataset header, lines;
    header.AddField(QStringLiteral("RQ"), db::FieldType::DateTime);
    header.AddField(QStringLiteral("DWBM"), db::FieldType::String, 15);
    header.AddField(QStringLiteral("DWMC"), db::FieldType::String, 50);
    header.CreateDataSet();
    header.Append();
    header.FieldByName(QStringLiteral("RQ")).SetAsDateTime(QDateTime(QDate(2026, 12, 20), QTime()));
    header.FieldByName(QStringLiteral("DWBM")).SetAsString(QStringLiteral("G01"));
    header.FieldByName(QStringLiteral("DWMC")).SetAsString(QStringLiteral("康宁医药"));
    header.Post();
    for (const char *name : {"CKBM", "CKMC", "YPBM", "SCPH", "CB", "HWBH", "BZ"})
        lines.AddField(QLatin1String(name), db::FieldType::String, 50);
    lines.AddField(QStringLiteral("SL"), db::FieldType::Float);
    lines.AddField(QStringLiteral("JE"), db::FieldType::Float);
    lines.AddField(QStringLiteral("YXQX"), db::FieldType::Integer);
    lines.AddField(QStringLiteral("SCRQ"), db::FieldType::DateTime);
    lines.AddField(QStringLiteral("YXQZ"), db::FieldType::DateTime);
    lines.CreateDataSet();
    lines.Append();
    // The quote in the batch B'1 checks that text values reach the SQL intact. The amount of 50
    // for 10 pieces sets a unit cost of 5.
    const QVariantMap values{{"CKBM", "0101"}, {"CKMC", "主仓库"}, {"YPBM", "Y1"}, {"SCPH", "B'1"}, {"CB", "A"},
                             {"HWBH", "A-01"}, {"BZ", "首批"}, {"SL", 10}, {"JE", 50}, {"YXQX", 730},
                             {"SCRQ", QDateTime(QDate(2026, 3, 1), QTime())},
                             {"YXQZ", QDateTime(QDate(2028, 2, 29), QTime())}};
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        lines.FieldByName(it.key()).SetValue(it.value());
    lines.Post();

    StockPoster poster(main());
    db::Transaction tx(main());
    ASSERT_TRUE(poster.post(ReceivingNotePosting(header, lines, QStringLiteral("01"), StockDirection::In)));
    // A later posting does not rename the warehouse; the cancel copies the descriptions as well.
    lines.FieldByName(QStringLiteral("CKMC")).SetAsString(QStringLiteral("改名仓库"));
    lines.FieldByName(QStringLiteral("HWBH")).SetAsString(QStringLiteral("B-02"));
    lines.Post();
    // The posting is built again after the edits, so it carries the new warehouse name and the new
    // HWBH.
    const StockPosting cancel =
        ReceivingNotePosting(header, lines, QStringLiteral("01"), StockDirection::Out);
    EXPECT_EQ(cancel.action, QStringLiteral("取消审核"));
    ASSERT_TRUE(poster.post(cancel));
    tx.commit();

    QSqlQuery q = conn().query(QStringLiteral("select CKMC,DWBM,DWMC,RKRQ,YHRQ,SCRQ,YXQX,YXQZ,HWBH,BZ,KCSL,CBJJ "
                                              "from KC_KCDTB where SCPH=?"),
                               {QStringLiteral("B'1")});
    // The row is still there although its quantity went back to 0, so a cancel empties the batch
    // and does not delete it.
    ASSERT_TRUE(q.next());
    auto date = [&q](int i) { return db::convert::toDateTime(q.value(i)).date(); };
    // The name from the first posting stands even though the cancel carried another one.
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("主仓库"));
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("G01"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("康宁医药"));
    EXPECT_EQ(date(3), QDate(2026, 12, 20));
    EXPECT_EQ(date(4), QDate(2026, 12, 20));
    EXPECT_EQ(date(5), QDate(2026, 3, 1));
    EXPECT_EQ(q.value(6).toInt(), 730);
    EXPECT_EQ(date(7), QDate(2028, 2, 29));
    // Unlike the warehouse name, this comes from the cancel: A-01 was replaced by B-02.
    EXPECT_EQ(q.value(8).toString(), QStringLiteral("B-02"));
    EXPECT_EQ(q.value(9).toString(), QStringLiteral("首批"));
    EXPECT_DOUBLE_EQ(q.value(10).toDouble(), 0);
    // 50 / 10 = 5, and the cost stays at 5 with nothing left in stock.
    EXPECT_DOUBLE_EQ(q.value(11).toDouble(), 5);
}

// The suite gets its engine parameter here; without this line the test would not run.
LUMORA_INSTANTIATE_ENGINES(ReceivingPostingTest);

} // namespace
