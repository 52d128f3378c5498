/*
 * Drives a sales slip through save, audit, cancel and delete and reads the database after each
 * stage to see what was posted. A typical test seeds an order or voucher rows, saves a slip,
 * audits it, and then compares stock, customer balances, order lines and voucher states with
 * worked figures. The slip under test is shared state: saving makes it the current one, and the
 * audit and cancel act on that slip until another is opened by number. Cancels are held to the
 * exact reverse of their own audit, and refused audits to having changed nothing. The last two
 * tests call the line check and the pre-audit checks directly, without posting.
 */
#include "sales/slip/tests/slip_fixture.h"

#include "core/session/session.h"
#include "core/text/md5.h"
#include "platform/sys/secrets.h"
#include "testing/books.h"
#include "testing/document_fixture.h"

using namespace lumora;
using namespace lumora::sales;
using namespace lumora::documents;
using lumora::sales::testing::SlipLine;
using lumora::sales::testing::SlipPayment;
using lumora::sales::testing::Stock;

namespace {

// Adds one sales order, XDD001, to the slip fixture. Its number is fixed, so the helpers below and
// the slips' ID_DHD can name it without passing it around; a test therefore calls order() at most
// once.
class SlipAuditTest : public sales::testing::SlipTest
{
protected:
    // An audited sales order of `open` units of Y1 on each line, and its reservation row.
    QString order(const QList<double> &open, const QString &audited = QStringLiteral("T"))
    {
        const QString id = QStringLiteral("XDD001");
        insert(QStringLiteral("XDD_ZB"), {{"ID", id}, {"SH", audited}, {"BMBM", "01"}});
        double reserved = 0;
        // Line numbers start at 1, and each line begins with nothing delivered (YFSL 0) and its
        // whole quantity open (WFSL). The sum gathered here must match the reservation row:
        // order({5, 5}) reserves 10.
        for (int i = 0; i < open.size(); ++i) {
            insert(QStringLiteral("XDD_MX"), {{"ID", id}, {"XH", i + 1}, {"NB", i + 1}, {"YPBM", "Y1"},
                                              {"SL", open[i]}, {"YFSL", 0}, {"WFSL", open[i]}});
            reserved += open[i];
        }
        // A reservation lives in the stock table itself, with the order number in the batch column
        // SCPH. It holds no goods, so KCSL is 0 and the ordered quantity stands in YDSL alone.
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", ""}, {"CKMC", ""}, {"YPBM", "Y1"}, {"SCPH", id},
                                            {"KCSL", 0}, {"KYSL", 0}, {"YDSL", reserved}, {"KCJE", 0}, {"CBJJ", 0},
                                            {"ZT", 0}});
        return id;
    }

    // Gives delivered and open quantity as one text, so a single comparison checks both: "6/-2" is
    // 6 delivered where 4 were ordered. A missing line gives an empty text, which matches none of
    // the expected pairs.
    QString orderLine(int xh)
    {
        QSqlQuery q = conn().query(QStringLiteral("select YFSL,WFSL from XDD_MX where ID='XDD001' and XH=?"), {xh});
        return q.next() ? q.value(0).toString() + QLatin1Char('/') + q.value(1).toString() : QString();
    }

    // Reads the row order() wrote for XDD001, using the order number where a batch would stand.
    Stock reservation() { return stock(QStringLiteral("XDD001"), QString::fromLatin1("")); }
};

TEST_P(SlipAuditTest, AMemberSlipGoesFromNewThroughAuditAndCancelToDeleted)
{
    insert(QStringLiteral("DJQ_MX"), {{"PH", "B1"}, {"HM", "Q1"}, {"ZT", 0}});
    insert(QStringLiteral("DJQ_MX"), {{"PH", "B1"}, {"HM", "Q2"}, {"ZT", 0}});
    // 3 at 5.00 and 1 at 5.00 of the same batch: 20.00, paid 8 by stored value and 10 by vouchers.
    const QString id = saveSlip({SlipLine{}, SlipLine{.quantity = 1}}, QStringLiteral("M01"),
                                {{QStringLiteral("C2"), kStoredValue, 8}, {QStringLiteral("C4"), kVoucher, 10, QStringLiteral("Q1,Q2")}});
    EXPECT_EQ(text(QStringLiteral("select SH from XSD_ZB where ID=?"), {id}), QStringLiteral("F"));
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select ZHJ from XSD_ZB where ID=?"), {id}), 20);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select WJS from XSD_ZB where ID=?"), {id}), 2);
    // Four units at a cost of 2 each; the first line's share, 3 units, is the 6 checked in XSCB
    // below.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select ZCB from XSD_ZB where ID=?"), {id}), 8);
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select CZJE from XSD_ZB where ID=?"), {id}), 8);
    // Points: (20 − 10 of vouchers) / YuanPerPoint 1.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select BCJF from XSD_ZB where ID=?"), {id}), 10);
    EXPECT_EQ(text(QStringLiteral("select SKQZ from XSD_ZB where ID=?"), {id}).left(10), QStringLiteral("2027-01-20"));
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select XSCB from XSD_MX where ID=? and NB=1"), {id}), 6);
    // Two payment rows, although the voucher payment names two vouchers: the numbers stay together
    // in one row, separated by a comma.
    EXPECT_EQ(number(QStringLiteral("select count(*) from XSD_JS where ID=?"), {id}), 2);
    // Saving alone moves no stock; the 10 units are still there until the audit.
    EXPECT_DOUBLE_EQ(stock().kcsl, 10);

    // Taken before the audit and handed to CheckBooks afterwards, so that differences already
    // present in the directly inserted rows are not charged to the audit.
    const auto seeded = lumora::testing::UnexplainedBooks(main());
    const Outcome audited = audit();
    ASSERT_TRUE(audited.done()) << audited.text.toStdString();
    EXPECT_EQ(text(QStringLiteral("select SH from XSD_ZB where ID=?"), {id}), QStringLiteral("T"));
    EXPECT_EQ(text(QStringLiteral("select SHR from XSD_ZB where ID=?"), {id}), QStringLiteral("管理员"));
    const Stock out = stock();
    EXPECT_DOUBLE_EQ(out.kcsl, 6);
    EXPECT_DOUBLE_EQ(out.kysl, 6);
    EXPECT_DOUBLE_EQ(out.kcje, 12); // at the lines' cost
    // What is left to pay reaches the customer: 20 − 8 stored value − 10 vouchers = 2. The card
    // falls by the 8 paid from it, 100 to 92, while the turnover in LJXF counts the full 20.
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "YINSYE"), 2);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "CARD_YE"), 92);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "LJXF"), 20);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "LJJF"), 10);
    EXPECT_EQ(text(QStringLiteral("select ID from DJQ_MX where HM='Q2' and ZT=1")), id);
    EXPECT_EQ(text(QStringLiteral("select ID from DJQ_MX where HM='Q1' and ZT=1")), id);
    EXPECT_TRUE(lumora::testing::CheckBooks(main(), seeded));

    // Audited: no delete.
    EXPECT_EQ(slip().checkDelete().text, QStringLiteral("该单已审核通过，不能删除！"));

    const Outcome cancelled = slip().cancel(PostingInput::fromSession());
    ASSERT_TRUE(cancelled.done()) << cancelled.text.toStdString();
    EXPECT_EQ(text(QStringLiteral("select SH from XSD_ZB where ID=?"), {id}), QStringLiteral("F"));
    // Each figure returns to its value before the audit: 6 + 4 units, 12 + 8 of stock value, 92 +
    // 8 on the card.
    EXPECT_DOUBLE_EQ(stock().kcsl, 10);
    EXPECT_DOUBLE_EQ(stock().kcje, 20);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "YINSYE"), 0);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "CARD_YE"), 100);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "LJJF"), 0);
    // Freeing a voucher means both resetting ZT and clearing the slip number, so a row with only
    // one of them undone is not counted.
    EXPECT_EQ(number(QStringLiteral("select count(*) from DJQ_MX where ZT=0 and ID is null")), 2);

    // The same slip that refused deletion while audited can be removed once cancelled, and its
    // payment and line rows must go with the header.
    ASSERT_TRUE(slip().remove().done());
    for (const char *table : {"XSD_ZB", "XSD_MX", "XSD_JS"})
        EXPECT_EQ(number(QStringLiteral("select count(*) from %1 where ID=?").arg(QLatin1String(table)), {id}), 0) << table;
}

TEST_P(SlipAuditTest, ADeliveryReleasesTheOrderOverAllItsOpenLines)
{
    // Two order lines of one drug, 5 + 5, delivered by two slip lines of 5: both released.
    order({5, 5});
    saveSlip({SlipLine{.quantity = 5}, SlipLine{.quantity = 5}}, QStringLiteral("C01"), {},
             {{"ID_DHD", "XDD001"}});
    stockRow(QStringLiteral("P2"), 1, QDate(2028, 1, 1)); // not in the way
    // The two slip lines together take all 10 units of batch P1, which is why its stock is
    // expected to end at exactly 0.
    main().execute(QStringLiteral("update KC_KCDTB set KCSL=10,KYSL=10 where SCPH='P1'"));
    ASSERT_TRUE(audit().done());
    EXPECT_EQ(orderLine(1), QStringLiteral("5/0"));
    EXPECT_EQ(orderLine(2), QStringLiteral("5/0"));
    // Releasing moves the quantity within the reservation row, from YDSL to KYSL: 10 and 0 become
    // 0 and 10, and the cancel turns them back.
    EXPECT_DOUBLE_EQ(reservation().ydsl, 0);
    EXPECT_DOUBLE_EQ(reservation().kysl, 10);
    EXPECT_DOUBLE_EQ(stock().kcsl, 0);
    ASSERT_TRUE(slip().cancel(PostingInput::fromSession()).done());
    EXPECT_EQ(orderLine(1), QStringLiteral("0/5"));
    EXPECT_EQ(orderLine(2), QStringLiteral("0/5"));
    EXPECT_DOUBLE_EQ(reservation().ydsl, 10);
    EXPECT_DOUBLE_EQ(reservation().kysl, 0);
}

TEST_P(SlipAuditTest, SellingBeyondTheOpenQuantityReleasesOnlyWhatWasOpen)
{
    order({4});
    saveSlip({SlipLine{.quantity = 6}}, QStringLiteral("C01"), {}, {{"ID_DHD", "XDD001"}});
    ASSERT_TRUE(audit().done());
    // The order line records all 6 delivered, so its open quantity is 4 − 6 = −2. The reservation
    // gives up only the 4 it held; taking off 6 would leave YDSL at −2.
    EXPECT_EQ(orderLine(1), QStringLiteral("6/-2"));
    EXPECT_DOUBLE_EQ(reservation().ydsl, 0);
    ASSERT_TRUE(slip().cancel(PostingInput::fromSession()).done());
    EXPECT_EQ(orderLine(1), QStringLiteral("0/4"));
    // The cancel must return 4 to the reservation, not the 6 that were sold, or more would be
    // reserved than was ordered.
    EXPECT_DOUBLE_EQ(reservation().ydsl, 4);
}

// A second slip against a line already over-delivered moves nothing, and each cancel gives back
// exactly what its own audit moved.
TEST_P(SlipAuditTest, NothingOpenMovesNothingAndTheCancelGivesBackWhatTheAuditMoved)
{
    order({4});
    const QString first = saveSlip({SlipLine{.quantity = 6}}, QStringLiteral("C01"), {}, {{"ID_DHD", "XDD001"}});
    ASSERT_TRUE(audit().done());
    EXPECT_EQ(orderLine(1), QStringLiteral("6/-2"));
    // The order line stands at −2 open by now, so this slip finds nothing to deliver against. Its
    // 3 units still leave the stock, 10 − 6 − 3 = 1, while the order and its reservation stay put.
    const QString second = saveSlip({SlipLine{.quantity = 3}}, QStringLiteral("C01"), {}, {{"ID_DHD", "XDD001"}});
    ASSERT_TRUE(audit().done());
    EXPECT_EQ(orderLine(1), QStringLiteral("6/-2"));
    EXPECT_DOUBLE_EQ(reservation().ydsl, 0);
    EXPECT_DOUBLE_EQ(reservation().kysl, 4); // as the first slip left it
    EXPECT_DOUBLE_EQ(stock().kcsl, 1);

    // The current slip is the second one, whose audit moved nothing on the order. Working back
    // from its quantity of 3 instead would wrongly change the line from 6/-2.
    ASSERT_TRUE(slip().cancel(PostingInput::fromSession()).done());
    EXPECT_EQ(orderLine(1), QStringLiteral("6/-2"));
    EXPECT_DOUBLE_EQ(reservation().ydsl, 0);
    // Saving the second slip made it current, so the first must be opened by number before it can
    // be cancelled.
    slip().open(first);
    ASSERT_TRUE(slip().cancel(PostingInput::fromSession()).done());
    EXPECT_EQ(orderLine(1), QStringLiteral("0/4"));
    EXPECT_DOUBLE_EQ(reservation().ydsl, 4);
    // XSD_DDFH keeps what each slip delivered to the order. Its rows must go with the cancel,
    // since a row left behind would describe a delivery that no longer stands.
    EXPECT_EQ(number(QStringLiteral("select count(*) from XSD_DDFH where ID in (?,?)"), {first, second}), 0);

    // A slip audited before deliveries were kept is cancelled as it was delivered then: what went
    // beyond the open quantity first.
    ASSERT_TRUE(audit().done());
    // With the kept rows gone, the cancel has only the slip's 6 units and the line's 6/-2 to go
    // by. The 2 beyond the order come off first without touching the reservation, and the other 4
    // go back to it, giving 0/4 and YDSL 4.
    main().execute(QStringLiteral("delete from XSD_DDFH where ID=?"), {first});
    slip().open(first);
    ASSERT_TRUE(slip().cancel(PostingInput::fromSession()).done());
    EXPECT_EQ(orderLine(1), QStringLiteral("0/4"));
    EXPECT_DOUBLE_EQ(reservation().ydsl, 4);
}

// Two lines of one drug: a delivery fills the open lines in turn and over-delivers the last one
// it reached, never a line with nothing open; a cancel takes back from its own lines only.
TEST_P(SlipAuditTest, EachCancelTakesBackFromTheOrderLinesItsAuditMoved)
{
    order({5, 5});
    // The two slips need 5 + 7 = 12 units, more than the 10 the batch starts with; without the
    // larger stock the second audit would be refused for want of goods.
    main().execute(QStringLiteral("update KC_KCDTB set KCSL=20,KYSL=20 where SCPH='P1'"));
    const QString first = saveSlip({SlipLine{.quantity = 5}}, QStringLiteral("C01"), {}, {{"ID_DHD", "XDD001"}});
    ASSERT_TRUE(audit().done());
    EXPECT_EQ(orderLine(1), QStringLiteral("5/0"));
    EXPECT_EQ(orderLine(2), QStringLiteral("0/5"));
    saveSlip({SlipLine{.quantity = 7}}, QStringLiteral("C01"), {}, {{"ID_DHD", "XDD001"}});
    ASSERT_TRUE(audit().done());
    EXPECT_EQ(orderLine(1), QStringLiteral("5/0"));
    EXPECT_EQ(orderLine(2), QStringLiteral("7/-2"));
    EXPECT_DOUBLE_EQ(reservation().ydsl, 0);

    slip().open(first);
    ASSERT_TRUE(slip().cancel(PostingInput::fromSession()).done());
    EXPECT_EQ(orderLine(1), QStringLiteral("0/5"));
    EXPECT_EQ(orderLine(2), QStringLiteral("7/-2"));
    EXPECT_DOUBLE_EQ(reservation().ydsl, 5);
}

// An audit failing after the order was moved leaves the order, its reservation and the kept
// deliveries as they were.
TEST_P(SlipAuditTest, AFailedDeliveryKeepsNothing)
{
    order({5});
    // The voucher is already used by another slip, which makes the audit fail for a reason that
    // has nothing to do with the order or the stock.
    insert(QStringLiteral("DJQ_MX"), {{"PH", "B1"}, {"HM", "Q9"}, {"ZT", 1}, {"ID", "XSD-OTHER"}});
    const QString id = saveSlip({SlipLine{.quantity = 5}}, QStringLiteral("C01"),
                                {{QStringLiteral("C4"), kVoucher, 5, QStringLiteral("Q9")}}, {{"ID_DHD", "XDD001"}});
    EXPECT_EQ(audit().text, QStringLiteral("代金券编号(Q9)已使用！"));
    EXPECT_EQ(orderLine(1), QStringLiteral("0/5"));
    EXPECT_DOUBLE_EQ(reservation().ydsl, 5);
    EXPECT_DOUBLE_EQ(stock().kcsl, 10);
    EXPECT_EQ(number(QStringLiteral("select count(*) from XSD_DDFH where ID=?"), {id}), 0);
}

TEST_P(SlipAuditTest, LinesWithoutQuantityPostNothingAndAMissingReservationIsNotMade)
{
    order({5});
    main().execute(QStringLiteral("delete from KC_KCDTB where SCPH='XDD001'"));
    // The line of −2 is passed over, not booked as a return: stock ends at 10 − 5 = 5, where a
    // return would give 7. The cancel must skip it as well to come back to 10.
    saveSlip({SlipLine{.quantity = 5}, SlipLine{.quantity = -2}}, QStringLiteral("C01"), {}, {{"ID_DHD", "XDD001"}});
    const Outcome out = audit();
    ASSERT_TRUE(out.done()) << out.text.toStdString();
    EXPECT_DOUBLE_EQ(stock().kcsl, 5);
    EXPECT_EQ(orderLine(1), QStringLiteral("5/0"));
    // The release finds no reservation row and must not insert one; the order line is still
    // delivered, and the audit does not fail over it.
    EXPECT_EQ(number(QStringLiteral("select count(*) from KC_KCDTB where SCPH='XDD001'")), 0);
    ASSERT_TRUE(slip().cancel(PostingInput::fromSession()).done());
    EXPECT_DOUBLE_EQ(stock().kcsl, 10);
    EXPECT_EQ(orderLine(1), QStringLiteral("0/5"));
}

TEST_P(SlipAuditTest, AnOrderNotAuditedIsNotDelivered)
{
    // The order's own audit state decides here; quantity and stock would both be sufficient for
    // the delivery.
    order({5}, QStringLiteral("F"));
    saveSlip({SlipLine{.quantity = 5}}, QStringLiteral("C01"), {}, {{"ID_DHD", "XDD001"}});
    EXPECT_EQ(audit().text, QStringLiteral("销售订货单[XDD001]未审核，不能出库！"));
    EXPECT_EQ(orderLine(1), QStringLiteral("0/5"));
    EXPECT_DOUBLE_EQ(stock().kcsl, 10);
}

TEST_P(SlipAuditTest, TheAuditRefusesOnLockedRowsAndLeavesEverythingAsItWas)
{
    const struct
    {
        const char *name;
        SlipLine line;
        const char *setup;
        bool canLowPrice;
        const char *refusal;
    } cases[] = {
        {"available 3 for 5", SlipLine{.quantity = 5}, "update KC_KCDTB set KYSL=3", false,
         "审核通过后，当前行药品的可用库存数量(3)将为负数！"},
        {"floor", SlipLine{.price = 9, .floor = 9.5}, "", false, "当前行药品的售价低于最低售价(9.5)！"},
        {"ceiling", SlipLine{.price = 9, .ceiling = 8}, "", false, "当前行药品的售价高于最高售价(8)！"},
        {"below cost", SlipLine{.price = 1.5}, "", false, "当前行药品的售价低于成本均价！"},
        {"stopped", SlipLine{}, "update KC_KCDTB set ZT=1", false, "当前行的药品已经停售！"},
        {"stopped and under its floor", SlipLine{.price = 9, .floor = 9.5}, "update KC_KCDTB set ZT=1", false,
         "当前行的药品已经停售！"},
        {"gift at 0 under its floor", SlipLine{.price = 0, .gift = QStringLiteral("T"), .floor = 9.5}, "", false, ""},
        {"below cost with CanLowPrice", SlipLine{.price = 1.5}, "", true, ""},
    };
    for (const auto &c : cases) {
        // All cases share one database, so stock is put back before each of them; otherwise a
        // lowered KYSL or a stopped batch would carry over into the next case.
        main().execute(QStringLiteral("update KC_KCDTB set KCSL=10,KYSL=10,KCJE=20,ZT=0"));
        if (*c.setup)
            main().execute(QLatin1String(c.setup));
        // Read after the setup statement and before the slip is saved, so the comparison below
        // covers both the save and the refused audit.
        const Stock before = stock();
        const QString id = saveSlip({c.line});
        const Outcome out = audit(c.canLowPrice);
        // A case without a refusal text must go through. Such an audit can raise the customer's
        // balance, for example by 3 × 1.5 = 4.5, so these cases have to follow the refused ones,
        // which expect YINSYE still at 0.
        if (!*c.refusal) {
            EXPECT_TRUE(out.done()) << c.name << ": " << out.text.toStdString();
            continue;
        }
        EXPECT_EQ(out.text, QString::fromUtf8(c.refusal)) << c.name;
        EXPECT_EQ(text(QStringLiteral("select SH from XSD_ZB where ID=?"), {id}), QStringLiteral("F")) << c.name;
        EXPECT_DOUBLE_EQ(stock().kcsl, before.kcsl) << c.name;
        EXPECT_DOUBLE_EQ(partnerFigure("C01", "YINSYE"), 0) << c.name;
    }
}

TEST_P(SlipAuditTest, AFailingFirstLinePostedLastUndoesEverything)
{
    stockRow(QStringLiteral("P9"), 10, QDate(2027, 12, 31));
    // Only batch P9 is stopped, so the slip's other line, on P1, could be posted by itself. The
    // refusal for P9 must take back whatever was done before it, including any movement of P1.
    main().execute(QStringLiteral("update KC_KCDTB set ZT=1 where SCPH='P9'"));
    insert(QStringLiteral("DJQ_MX"), {{"PH", "B1"}, {"HM", "Q1"}, {"ZT", 0}});
    insert(QStringLiteral("XDD_ZB"), {{"ID", "XDD001"}, {"SH", "T"}, {"BMBM", "01"}});
    // The order has 9 open for this drug, enough for both slip lines of 3. A delivery not undone
    // would therefore show in the order line as something other than 0/9.
    insert(QStringLiteral("XDD_MX"), {{"ID", "XDD001"}, {"XH", 1}, {"NB", 1}, {"YPBM", "Y1"}, {"SL", 9}, {"YFSL", 0}, {"WFSL", 9}});
    const QString id = saveSlip({SlipLine{.batch = QStringLiteral("P9")}, SlipLine{}}, QStringLiteral("M01"),
                                {{QStringLiteral("C2"), kStoredValue, 5}, {QStringLiteral("C4"), kVoucher, 5, QStringLiteral("Q1")}},
                                {{"ID_DHD", "XDD001"}});
    EXPECT_EQ(audit().text, QStringLiteral("当前行的药品已经停售！"));
    EXPECT_DOUBLE_EQ(stock().kcsl, 10);
    EXPECT_DOUBLE_EQ(stock(QStringLiteral("P9")).kcsl, 10);
    EXPECT_EQ(orderLine(1), QStringLiteral("0/9"));
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "CARD_YE"), 100);
    EXPECT_DOUBLE_EQ(partnerFigure("M01", "YINSYE"), 0);
    EXPECT_EQ(number(QStringLiteral("select ZT from DJQ_MX where HM='Q1'")), 0);
    EXPECT_EQ(text(QStringLiteral("select SH from XSD_ZB where ID=?"), {id}), QStringLiteral("F"));
}

TEST_P(SlipAuditTest, AVoucherUsedElsewhereRefusesAndTheCancelChecksPostingAndSettlement)
{
    insert(QStringLiteral("DJQ_MX"), {{"PH", "B1"}, {"HM", "Q9"}, {"ZT", 1}, {"ID", "XSD-OTHER"}});
    // QX has no voucher row at all. The refusal names only Q9, and once Q9 is free the audit
    // succeeds, so an unknown number does not stop it.
    const QString id = saveSlip({SlipLine{}}, QStringLiteral("C01"),
                                {{QStringLiteral("C4"), kVoucher, 5, QStringLiteral("Q9,QX")}});
    EXPECT_EQ(audit().text, QStringLiteral("代金券编号(Q9)已使用！"));
    main().execute(QStringLiteral("update DJQ_MX set ZT=0,ID=null"));
    ASSERT_TRUE(audit().done());

    // Stands in for a settlement made after the audit. The row is changed directly in the
    // database, so the slip is opened again to let the cancel work from the changed header.
    main().execute(QStringLiteral("update XSD_ZB set EJS=EJS+1 where ID=?"), {id});
    slip().open(id);
    EXPECT_EQ(slip().cancel(PostingInput::fromSession()).text, QStringLiteral("该单已有其它相关结算记录，不能取消审核！"));
    // Setting EJS back to XJS removes the first obstacle, so the refusal that follows can come
    // only from PZH.
    main().execute(QStringLiteral("update XSD_ZB set EJS=XJS,PZH='PZ1' where ID=?"), {id});
    slip().open(id);
    EXPECT_EQ(slip().cancel(PostingInput::fromSession()).text, QStringLiteral("该单已记帐，取消审核前，请先反记帐(编制)！"));
    EXPECT_EQ(text(QStringLiteral("select ID from DJQ_MX where HM='Q9'")), id);

    // The cancel frees this slip's vouchers only: QX, not found at the audit, is another's now.
    insert(QStringLiteral("DJQ_MX"), {{"PH", "B1"}, {"HM", "QX"}, {"ZT", 1}, {"ID", "XSD-OTHER"}});
    main().execute(QStringLiteral("update XSD_ZB set PZH=null where ID=?"), {id});
    slip().open(id);
    ASSERT_TRUE(slip().cancel(PostingInput::fromSession()).done());
    EXPECT_EQ(number(QStringLiteral("select ZT from DJQ_MX where HM='Q9'")), 0);
    EXPECT_EQ(text(QStringLiteral("select ID from DJQ_MX where HM='QX' and ZT=1")), QStringLiteral("XSD-OTHER"));
}

TEST_P(SlipAuditTest, TheSaveChecksHeaderPaymentAndLines)
{
    saveSlip({SlipLine{}});
    // The header is edited in memory after a good save. Each failing save reports the first thing
    // missing, and Outcome::field names the column concerned as well as the text.
    header().FieldByName(QStringLiteral("DWBM")).Clear();
    Outcome out = slip().save(SaveMode::Button);
    EXPECT_EQ(out.text, QStringLiteral("请先填写[客户]！"));
    EXPECT_EQ(out.field, QStringLiteral("DWBM"));
    header().FieldByName(QStringLiteral("DWBM")).SetAsString(QStringLiteral("C01"));
    header().FieldByName(QStringLiteral("JSFSBM")).SetAsString(QStringLiteral("C2"));
    EXPECT_EQ(slip().save(SaveMode::Button).text, QStringLiteral("普通客户不能使用[储值卡]结算方式！"));
    header().FieldByName(QStringLiteral("JSFSBM")).SetAsString(QStringLiteral("C0"));
    header().Post();

    // The line check names the last item that fails.
    const struct
    {
        const char *column;
        QVariant value;
        SaveMode mode;
        bool review;
        const char *refusal;
    } cases[] = {
        {"CKBM", QString(), SaveMode::Button, false, "当前行的[仓库]还没有填写呢！"},
        {"SL", 0, SaveMode::Button, false, "当前行的[数量]还没有填写呢！"},
        {"SCPH", QString(), SaveMode::Button, false, "当前行的[生产批号]还没有填写呢！"},
        {"YXQZ", QVariant(), SaveMode::BeforeAudit, false, "当前行的[有效期至]还没有填写呢！"},
        {"YXQZ", QDateTime(QDate(2026, 12, 20), QTime(0, 0)), SaveMode::BeforeAudit, false, "当前行的药品已过期！"},
        {"FHJL", QString(), SaveMode::BeforeAudit, true, "当前行的[包装情况]还没有填写呢！"},
        {"FHJL", QString(), SaveMode::Button, true, ""},
    };
    for (const auto &c : cases) {
        lines().First();
        lines().Edit();
        lines().FieldByName(QLatin1String(c.column)).SetValue(c.value);
        lines().Post();
        EXPECT_EQ(SlipLineRefusal(lines(), c.mode, c.review, QDate(2026, 12, 21)), QString::fromUtf8(c.refusal))
            << c.column;
        // Drops the edit, so the next case again starts from the complete saved line and fails on
        // its own column alone.
        slip().cancelChanges();
    }
}

TEST_P(SlipAuditTest, TheQuestionsAndTheCardComeBeforeTheAudit)
{
    // A batch that expires in 30 days for a drug whose near-expiry period is 90: "31天后".
    main().execute(QStringLiteral("update KC_KCDTB set YXQZ=? where SCPH='P1'"),
                   {QDateTime(QDate(2027, 1, 20), QTime(0, 0))});
    // The price of 1.5 lies below the cost of 2 and the payment uses stored value, so this one
    // slip raises the password step and both questions.
    saveSlip({SlipLine{.price = 1.5}}, QStringLiteral("M01"), {{QStringLiteral("C2"), kStoredValue, 2}});
    const PreAuditInput input{.canLowPrice = true, .warnBelowCost = true, .businessDate = QDate(2026, 12, 21)};
    insert(QStringLiteral("HY_CARD"), {{"CARD", "K1"}, {"KHBM", "M01"}, {"STATE", "在用"},
                                       {"YXQZ", QDateTime(QDate(2027, 6, 1), QTime(0, 0))},
                                       {"MM", sys::hashPassword(QStringLiteral("1234"))}});
    QList<PreAuditStep> steps = PreAuditChecks(main(), header(), lines(), QStringLiteral("01"), input);
    // The order of the steps is part of the contract: the card password first, then the near
    // expiry, then the price below cost. The checks below rely on these positions.
    ASSERT_EQ(steps.size(), 3);
    EXPECT_EQ(steps[0].kind, PreAuditStep::Kind::CardPassword);
    EXPECT_TRUE(CardPasswordMatches(main(), steps[0].card, QStringLiteral("1234")));
    EXPECT_FALSE(CardPasswordMatches(main(), steps[0].card, QStringLiteral("4321")));
    // A card an earlier installation keeps the digest of opens with the typed text.
    main().execute(QStringLiteral("update HY_CARD set MM=? where CARD='K1'"), {core::md5Hex(QStringLiteral("1234"))});
    EXPECT_TRUE(CardPasswordMatches(main(), steps[0].card, QStringLiteral("1234")));
    // Typing the stored digest itself must not open the card; only the text it was made from does.
    EXPECT_FALSE(CardPasswordMatches(main(), steps[0].card, core::md5Hex(QStringLiteral("1234"))));
    EXPECT_EQ(steps[1].text, QStringLiteral("当前行的药品31天后即将过期！，您确信要销售吗？"));
    EXPECT_EQ(steps[2].text, QStringLiteral("当前行药品的售价低于成本均价，您确信要销售吗？"));
    // Without below-cost warnings that question is not asked.
    EXPECT_EQ(PreAuditChecks(main(), header(), lines(), QStringLiteral("01"),
                             {.canLowPrice = true, .businessDate = QDate(2026, 12, 21)})
                  .size(),
              2);

    const struct
    {
        const char *state;
        QDate expires;
        const char *refusal;
    } cards[] = {
        {"在用", QDate(2026, 12, 1), "该会员卡号已过期！\r\r有效期至：2026-12-01"},
        {"挂失", QDate(2027, 6, 1), "该会员卡号已挂失！"},
    };
    for (const auto &c : cards) {
        main().execute(QStringLiteral("update HY_CARD set STATE=?,YXQZ=?"),
                       {QString::fromUtf8(c.state), QDateTime(c.expires, QTime(0, 0))});
        // The card is named in the input this time. The batch still expires soon, yet the result
        // holds a single step: a refusal stands alone, with no questions beside it.
        steps = PreAuditChecks(main(), header(), lines(), QStringLiteral("01"),
                               PreAuditInput{.memberCard = QStringLiteral("K1"), .businessDate = QDate(2026, 12, 21)});
        ASSERT_EQ(steps.size(), 1);
        EXPECT_EQ(steps[0].kind, PreAuditStep::Kind::Refusal);
        EXPECT_EQ(steps[0].text, QString::fromUtf8(c.refusal));
    }
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(SlipAuditTest);
