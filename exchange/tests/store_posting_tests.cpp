/*
 * Checks that ApplyStoreDocuments books a store's audited documents into the head office: partner
 * balances, stock rows, settled documents and amortisation lines. A test writes rows on the store
 * side and on the head office side, calls apply() to move documents from the first to the second,
 * then reads single figures or a whole dump back from the head office. The order matters, because
 * the expected figures are the head office's starting values plus or minus what the documents
 * carry. The later tests turn from amounts to behaviour: passed-over tables, new partners,
 * repeats, two applies at once, a failure midway and refused collisions.
 */
#include "exchange/store_posting.h"

#include "core/session/errors.h"
#include "exchange/tests/exchange_fixture.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace lumora::exchange {
namespace {

// Two databases are in play. storeHeader, storeLine and atStore write to the source, while
// partner, stockRow and headOffice write to the target. The figure helpers and dump() read the
// target, so a test sees a store row only through what apply() did with it.
class StorePostingTest : public exchangetest::ExchangeTest
{
protected:
    // An audited store document of department 02.
    void storeHeader(const QString &table, const QString &id, QVariantMap values)
    {
        // These three inserts replace whatever the caller passed under the same key, so a document
        // that must not be audited has to be written with atStore directly, as XS2 is below.
        values.insert(QStringLiteral("ID"), id);
        values.insert(QStringLiteral("SH"), QStringLiteral("T"));
        values.insert(QStringLiteral("RQ"), QDate(2026, 12, 20));
        // A transfer names its departments in DCBMBM and DRBMBM, so DBD_ZB gets no BMBM. For other
        // headers a BMBM given by the caller wins over the default 02.
        if (!values.contains(QStringLiteral("BMBM")) && table != QLatin1String("DBD_ZB"))
            values.insert(QStringLiteral("BMBM"), QStringLiteral("02"));
        atStore(table, values);
    }
    void storeLine(const QString &table, const QString &id, int xh, QVariantMap values)
    {
        // ID ties the line to its header, and xh numbers it within that document. Nothing here
        // checks that the header exists.
        values.insert(QStringLiteral("ID"), id);
        values.insert(QStringLiteral("XH"), xh);
        atStore(table, values);
    }

    void partner(const QString &code, QVariantMap values = {})
    {
        // Values given here become the starting balances that the documents then move, so each
        // expected figure has to count them in.
        headOffice(QStringLiteral("BM_WLDW"), partnerRow(code, values, exchangetest::kLedgerBalances + exchangetest::kCardAndPoints));
    }

    void stockRow(const QString &dept, const QString &warehouse, const QString &drug, double kcsl, double kcje,
                  double cbjj)
    {
        headOffice(QStringLiteral("KC_KCDTB"), stockValues(dept, warehouse, drug, kcsl, kcje, cbjj));
    }

    // Reads one number from the head office. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value, so a null result is reported with its sql and the test goes
    // on.
    double figure(const QString &sql, const QVariantList &params) const
    {
        const QVariant v = core::FormDM->MainConnection->scalar(sql, params);
        EXPECT_FALSE(v.isNull()) << sql.toStdString();
        return db::convert::toFloat(v);
    }
    double partnerFigure(const QString &code, const char *column) const
    {
        // A column name cannot be a bound parameter, so it is put into the text and only the
        // partner code is bound. The column must therefore be a literal from the test.
        return figure(QStringLiteral("select %1 from BM_WLDW where BM=?").arg(QLatin1String(column)), {code});
    }
    double stockFigure(const QString &dept, const QString &warehouse, const QString &drug, const char *column) const
    {
        // SCPH is fixed to B1, so a document line has to carry that value for its stock row to be
        // found here.
        return figure(QStringLiteral("select %1 from KC_KCDTB where BMBM=? and CKBM=? and YPBM=? and SCPH='B1'")
                          .arg(QLatin1String(column)),
                      {dept, warehouse, drug});
    }
    int stockRows(const QString &drug) const
    {
        // Counts over every department and warehouse, so 0 means the drug got no stock row
        // anywhere.
        return core::FormDM->MainConnection->scalar(QStringLiteral("select count(*) from KC_KCDTB where YPBM=?"), {drug})
            .toInt();
    }

    // The head office's rows: two dumps are equal exactly when nothing changed.
    QString dump() const { return exchangetest::DumpRows(*core::FormDM->MainConnection); }
// As a macro it reports a failure at the line of the test that used it. It compares with
// EXPECT_TRUE and prints just the first difference instead of two whole dumps. The argument must
// not be named now, since the macro's own variable would hide it.
#define EXPECT_UNCHANGED(before) \
    do { const QString now = dump(); EXPECT_TRUE(now == (before)) << exchangetest::FirstDifference(before, now); } while (0)

    // The store is the source and comes first, the head office is the target. Exceptions pass
    // through to the test, which the failure and collision tests rely on.
    StoreReceipt apply(const StoreReceiptOptions &options = {}) { return ApplyStoreDocuments(store(), main(), options); }
};

// One apply carries many kinds at once, so partners and drugs are mostly kept apart per document
// to make each figure traceable. Where documents share a partner, as on M1 and C3, the expected
// value is their sum.
TEST_P(StorePostingTest, BooksEachKindAsTheStoreDid)
{
    // Partners at the head office, and what the file settles or amortises.
    partner(QStringLiteral("C1"));
    partner(QStringLiteral("C2"), {{"YINSYE", 1000}, {"WLYE", 1000}});
    // C3 is moved by two documents. RK1 adds its unpaid 30 - 10 = 20 to YINFYE and HX1 takes 50
    // off, giving 170, while HX1 also brings YUFYE from 80 to 30.
    partner(QStringLiteral("C3"), {{"YINFYE", 200}, {"YUFYE", 80}, {"WLYE", -120}});
    // M1 pays 80 by card in XS1 out of a CARD_YE of 50, which ends at -30. Its SYJF goes 30 + 10
    // from the sale - 20 from DF1 = 20.
    partner(QStringLiteral("M1"), {{"DWLX", 3}, {"CARD_YE", 50}, {"YUSYE", 50}, {"WLYE", -50}, {"LJJF", 30},
                                   {"SYJF", 30}, {"LJXF", 0}, {"CARD_XF", 0}});
    partner(QStringLiteral("M2"), {{"DWLX", 3}});
    partner(QStringLiteral("M4"), {{"DWLX", 3}, {"LJJF", 10}, {"SYJF", 10}});
    partner(QStringLiteral("C4"), {{"YINSYE", 400}, {"WLYE", 400}});
    headOffice(QStringLiteral("XSD_ZB"), {{"ID", "XS-H1"}, {"SH", "T"}, {"DWBM", "C2"}, {"BMBM", "02"},
                                          {"YJS", 300}, {"XJS", 0}, {"EJS", 0}, {"WJS", 300}});
    headOffice(QStringLiteral("QCWLD_MX"), {{"ID", "QC1"}, {"XH", 1}, {"DJID", "QC1"}, {"DWBM", "C2"},
                                            {"KXLX", "应收账款"}, {"YJS", 90}, {"EJS", 0}, {"WJS", 90}});
    headOffice(QStringLiteral("QCWLD_MX"), {{"ID", "QC2"}, {"XH", 1}, {"DJID", "QC2"}, {"DWBM", "C2"},
                                            {"KXLX", "应收账款"}, {"YJS", 9}, {"EJS", 0}, {"WJS", 9}});
    headOffice(QStringLiteral("FSD_ZB"), {{"ID", "FS1"}, {"SH", "T"}, {"BMBM", "02"}});
    // Of 1000 in DTX, 900 is already in ETX, so just 100 is left for TX1 to amortise.
    headOffice(QStringLiteral("FSD_MX"), {{"ID", "FS1"}, {"XH", 1}, {"KM1BM", "5501"}, {"KM2BM", ""}, {"KM3BM", ""},
                                          {"DTX", 1000}, {"ETX", 900}, {"WTX", 100}});
    stockRow("02", "0201", "D3", 2, 10, 5);
    stockRow("02", "0201", "D4", 10, 50, 5);
    stockRow("02", "0201", "D5", 1, 4, 4);

    // An advance receipt, and a receipt settling a sale, an opening line, a kind no receipt settles
    // and a sale the head office never had.
    storeHeader("SKD_ZB", "SK1", {{"DWBM", "C1"}, {"BJ", "T"}, {"ZJE", 500}, {"EJS", 0}, {"WJS", 500}});
    // The balance moves by the header's 390 and not by the sum of the lines, which is 300 + 90 + 7
    // + 5 + 4 = 406. YINSYE thus goes from 1000 to 610.
    storeHeader("SKD_ZB", "SK2", {{"DWBM", "C2"}, {"BJ", "F"}, {"ZJE", 390}, {"YSE", 390}, {"YFE", 0}});
    storeLine("SKD_MX", "SK2", 1, {{"DJLX", "XSD"}, {"DJID", "XS-H1"}, {"XJS", 300}});
    storeLine("SKD_MX", "SK2", 2, {{"DJLX", "QCWLD-YS"}, {"DJID", "QC1"}, {"XJS", 90}});
    // Carries the number of a real sale under another kind. XS-H1 must end with an EJS of 300 and
    // not 307, which shows that the kind decides and not the number alone.
    storeLine("SKD_MX", "SK2", 3, {{"DJLX", "RKD"}, {"DJID", "XS-H1"}, {"XJS", 7}});
    // No row matches this number, and apply() must neither fail nor drop the line. The count of 5
    // SKD_MX rows at the end covers that.
    storeLine("SKD_MX", "SK2", 4, {{"DJLX", "XSD"}, {"DJID", "XS-GONE"}, {"XJS", 5}});
    // The kind without the -YS suffix still settles an opening line: QC2 goes from a WJS of 9 to 9
    // - 4 = 5.
    storeLine("SKD_MX", "SK2", 5, {{"DJLX", "QCWLD"}, {"DJID", "QC2"}, {"XJS", 4}});
    // A sale paid from a card holding less than it pays, with two lines out of stock.
    storeHeader("XSD_ZB", "XS1", {{"DWBM", "M1"}, {"YJS", 100}, {"XJS", 100}, {"CZJE", 80}, {"BCJF", 10},
                                  {"DXJF", 0}});
    // Sells 2 of D5 where 1 is in stock. The head office books it all the same and KCSL becomes 1
    // - 2 = -1.
    storeLine("XSD_MX", "XS1", 1, {{"YPBM", "D5"}, {"SCPH", "B1"}, {"SL", 2}, {"XSCB", 8}, {"CB", "M"},
                                   {"CKBM", "0201"}, {"CKMC", "二店仓库"}});
    // With CB set to N the line must not touch stock, so D9 gets no row at all, not even a
    // negative one.
    storeLine("XSD_MX", "XS1", 2, {{"YPBM", "D9"}, {"SCPH", "B1"}, {"SL", 1}, {"XSCB", 1}, {"CB", "N"},
                                   {"CKBM", "0201"}, {"CKMC", "二店仓库"}});
    // A sale redeeming more points than the head office's copy of the member has.
    storeHeader("XSD_ZB", "XS3", {{"DWBM", "M4"}, {"YJS", 5}, {"XJS", 5}, {"DXJF", 30}, {"BCJF", 0}});
    // Receipts into new stock rows: 10 / 3 and 20 / 3.
    storeHeader("RKD_ZB", "RK1", {{"DWBM", "C3"}, {"DWMC", "三号"}, {"YJS", 30}, {"XJS", 10}});
    // 10 / 3 must be stored as 3.33. The unrounded 3.3333 is off by 0.0033, more than the 0.001
    // allowed below, so the check does prove the rounding. D2 does the same for rounding up, from
    // 6.6667 to 6.67.
    storeLine("RKD_MX", "RK1", 1, {{"YPBM", "D1"}, {"SCPH", "B1"}, {"SL", 3}, {"JE", 10}, {"CB", "M"},
                                   {"CKBM", "0201"}, {"CKMC", "二店仓库"}, {"BZ", "L1"}});
    storeLine("RKD_MX", "RK1", 2, {{"YPBM", "D2"}, {"SCPH", "B1"}, {"SL", 3}, {"JE", 20}, {"CB", "M"},
                                   {"CKBM", "0201"}, {"CKMC", "二店仓库"}});
    // A value adjustment and a transfer from the store to the head office's warehouse.
    storeHeader("TZD_ZB", "TZ1", {{"CKBM", "0201"}, {"CKMC", "二店仓库"}});
    // JE is taken off the stock value and leaves the quantity alone: D3 goes from 10 to 6 with
    // KCSL still 2, so CBJJ is worked out anew as 6 / 2 = 3.
    storeLine("TZD_MX", "TZ1", 1, {{"YPBM", "D3"}, {"SCPH", "B1"}, {"JE", 4}});
    storeHeader("DBD_ZB", "DB1", {{"DCBMBM", "02"}, {"DCCKBM", "0201"}, {"DCCKMC", "二店仓库"}, {"DRBMBM", "01"},
                                  {"DRCKBM", "0101"}, {"DRCKMC", "主仓库"}});
    // The two sides use different amounts. The sending warehouse loses DBCB, 50 - 5 = 45, and the
    // receiving one gains JE, which is 6. Equal numbers here would hide a mix-up.
    storeLine("DBD_MX", "DB1", 1, {{"YPBM", "D4"}, {"SCPH", "B1"}, {"SL", 1}, {"DBCB", 5}, {"JE", 6}, {"CB", "M"}});
    // Member effects, a write-off, an income slip and an amortisation of more than is left.
    storeHeader("DFD_ZB", "DF1", {{"DWBM", "M1"}, {"DXJF", 20}});
    // One HJ of 100 reaches four fields of M2: CARD_CZ, CARD_YE and YUSYE each rise by 100 and
    // WLYE falls to -100.
    storeHeader("CZD_ZB", "CZ1", {{"DWBM", "M2"}, {"HJ", 100}});
    storeHeader("HXD_ZB", "HX1", {{"DWBM", "C3"}, {"LX", 1}, {"ZJE", 50}});
    // The partner is charged the unpaid part and not the total: 400 + (200 - 50) = 550.
    storeHeader("SRD_ZB", "SR1", {{"DWBM", "C4"}, {"ZJE", 200}, {"XJS", 50}, {"WJS", 150}});
    storeHeader("TXD_ZB", "TX1", {});
    // Asks for 120 where 100 is left. ETX stops at the DTX of 1000 instead of reaching 1020, and
    // WTX stops at 0 instead of going negative. The line finds its target by DJID together with
    // the three KM codes.
    storeLine("TXD_MX", "TX1", 1, {{"DJID", "FS1"}, {"KM1BM", "5501"}, {"KM2BM", ""}, {"KM3BM", ""}, {"XTX", 120}});
    // Not audited: stays at the store.
    atStore(QStringLiteral("XSD_ZB"), {{"ID", "XS2"}, {"SH", "F"}, {"DWBM", "C1"}, {"BMBM", "02"}, {"YJS", 9}});

    // The figures below are read once this has returned, so they show the end state after all
    // documents and not the steps between.
    const StoreReceipt r = apply();
    EXPECT_TRUE(r.changedRepeats.isEmpty());
    EXPECT_TRUE(r.log().contains(QStringLiteral("收款单: 2 条"))) << r.log().join(QLatin1Char('\n')).toStdString();

    struct Expect
    {
        const char *what;
        double got;
        double want;
    };
    // Reads a column of a head office document by its ID. Table and column names go into the text,
    // so they must be literals.
    const auto header = [&](const char *table, const char *id, const char *column) {
        return figure(QStringLiteral("select %1 from %2 where ID=?").arg(QLatin1String(column), QLatin1String(table)),
                      {QLatin1String(id)});
    };
    // Each got is queried while the array is being built, so the array has to stay after apply().
    const Expect cases[] = {
        {"advance receipt EJS", header("SKD_ZB", "SK1", "EJS"), 0},
        {"advance receipt WJS", header("SKD_ZB", "SK1", "WJS"), 500},
        {"advance receipt YUSYE", partnerFigure("C1", "YUSYE"), 500},
        {"advance receipt WLYE", partnerFigure("C1", "WLYE"), -500},
        {"receipt YINSYE", partnerFigure("C2", "YINSYE"), 610},
        {"receipt YUFYE untouched", partnerFigure("C2", "YUFYE"), 0},
        {"settled sale EJS", header("XSD_ZB", "XS-H1", "EJS"), 300},
        {"settled sale WJS", header("XSD_ZB", "XS-H1", "WJS"), 0},
        {"settled opening line WJS", figure(QStringLiteral("select WJS from QCWLD_MX where ID='QC1'"), {}), 0},
        {"settled opening line EJS", figure(QStringLiteral("select EJS from QCWLD_MX where ID='QC1'"), {}), 90},
        {"opening line under the bare kind", figure(QStringLiteral("select WJS from QCWLD_MX where ID='QC2'"), {}), 5},
        {"overdrawn card still booked", partnerFigure("M1", "CARD_YE"), -30},
        {"sale points then redemption", partnerFigure("M1", "SYJF"), 20},
        {"redeemed points", partnerFigure("M1", "DXJF"), 20},
        {"points short still booked", partnerFigure("M4", "SYJF"), -20},
        {"recharge CARD_CZ", partnerFigure("M2", "CARD_CZ"), 100},
        {"recharge CARD_YE", partnerFigure("M2", "CARD_YE"), 100},
        {"recharge YUSYE", partnerFigure("M2", "YUSYE"), 100},
        {"recharge WLYE", partnerFigure("M2", "WLYE"), -100},
        {"receiving YINFYE less write-off", partnerFigure("C3", "YINFYE"), 200 + 20 - 50},
        {"write-off YUFYE", partnerFigure("C3", "YUFYE"), 30},
        {"receiving EJS", header("RKD_ZB", "RK1", "EJS"), 10},
        {"receiving WJS", header("RKD_ZB", "RK1", "WJS"), 20},
        {"income EJS", header("SRD_ZB", "SR1", "EJS"), 50},
        {"income WJS", header("SRD_ZB", "SR1", "WJS"), 150},
        {"income YINSYE", partnerFigure("C4", "YINSYE"), 550},
        {"10/3", stockFigure("02", "0201", "D1", "CBJJ"), 3.33},
        {"20/3", stockFigure("02", "0201", "D2", "CBJJ"), 6.67},
        {"receipt KCSL", stockFigure("02", "0201", "D1", "KCSL"), 3},
        {"value adjustment KCJE", stockFigure("02", "0201", "D3", "KCJE"), 6},
        {"value adjustment CBJJ", stockFigure("02", "0201", "D3", "CBJJ"), 3},
        {"value adjustment KCSL", stockFigure("02", "0201", "D3", "KCSL"), 2},
        {"transfer out KCJE at DBCB", stockFigure("02", "0201", "D4", "KCJE"), 45},
        {"transfer out KCSL", stockFigure("02", "0201", "D4", "KCSL"), 9},
        {"transfer in KCJE at JE", stockFigure("01", "0101", "D4", "KCJE"), 6},
        {"sale into negative KCSL", stockFigure("02", "0201", "D5", "KCSL"), -1},
        {"negative keeps CBJJ", stockFigure("02", "0201", "D5", "CBJJ"), 4},
        {"amortised ETX capped", figure(QStringLiteral("select ETX from FSD_MX where ID='FS1'"), {}), 1000},
        {"amortised WTX", figure(QStringLiteral("select WTX from FSD_MX where ID='FS1'"), {}), 0},
    };
    // EXPECT_NEAR does not stop the loop, so one run lists every wrong figure, each with its
    // label.
    for (const Expect &e : cases)
        EXPECT_NEAR(e.got, e.want, 0.001) << e.what;

    EXPECT_EQ(stockRows(QStringLiteral("D9")), 0) << "a line with CB N";
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from XSD_ZB where ID='XS2'")).toInt(), 0);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from SKD_MX where ID='SK2'")).toInt(), 5);
    // The new stock row takes its date and its partner from the receiving header, as line RK1
    // carries neither.
    EXPECT_EQ(main().scalar(QStringLiteral("select RKRQ from KC_KCDTB where YPBM='D1'")).toDate(), QDate(2026, 12, 20));
    EXPECT_EQ(main().scalar(QStringLiteral("select DWBM from KC_KCDTB where YPBM='D1'")).toString(), QStringLiteral("C3"));
}

// Covers the kinds the test above leaves out, again in a single apply. P1 takes part in three
// documents, but each of the balances checked on it is moved by one of them alone, apart from its
// starting value.
TEST_P(StorePostingTest, BooksTheOtherKinds)
{
    partner(QStringLiteral("P1"), {{"YINFYE", 100}, {"YUSYE", 50}, {"WLYE", -150}});
    partner(QStringLiteral("P2"));
    partner(QStringLiteral("P3"), {{"YUSYE", 10}, {"YINSYE", 10}});
    partner(QStringLiteral("P4"), {{"YINSYE", 10}, {"YINFYE", 10}});
    partner(QStringLiteral("P5"), {{"YINSYE", 10}, {"YUSYE", 10}});
    // The purchase total must go down by the returned amount: 100 - 40 = 60.
    partner(QStringLiteral("M3"), {{"DWLX", 3}, {"LJXF", 100}});
    headOffice(QStringLiteral("XSD_ZB"), {{"ID", "XS-H2"}, {"SH", "T"}, {"DWBM", "P4"}, {"BMBM", "02"},
                                          {"YJS", 10}, {"EJS", 0}, {"WJS", 10}});
    headOffice(QStringLiteral("RKD_ZB"), {{"ID", "RK-H2"}, {"SH", "T"}, {"DWBM", "P4"}, {"BMBM", "02"},
                                          {"YJS", 20}, {"EJS", 0}, {"WJS", 20}});
    stockRow("02", "0201", "D6", 5, 50, 10);
    stockRow("02", "0201", "D8", 2, 24, 12);
    stockRow("02", "0201", "DB", 4, 30, 7.5);
    stockRow("02", "0201", "D10", 3, 9, 3);
    const QVariantMap warehouse{{"CKBM", "0201"}, {"CKMC", "二店仓库"}};
    // Adds the two fields a stock line needs besides its warehouse. Lines built with this alone
    // have no CKBM, so their stock can be found under 0201 only if booking takes the warehouse
    // from the header.
    auto line = [&](QVariantMap values) {
        values.insert(QStringLiteral("SCPH"), QStringLiteral("B1"));
        values.insert(QStringLiteral("CB"), QStringLiteral("M"));
        return values;
    };
    // Purchase and sales lines carry their own warehouse.
    auto placed = [&](QVariantMap values) {
        values = line(values);
        // Merges the whole map into values. It would overwrite a CKBM or CKMC given by the caller.
        values.insert(warehouse);
        return values;
    };

    // 30 less the 10 already paid leaves 20, which shows both as the document's WJS and as P1's
    // YINSYE. The return raises what the partner owes and leaves its YINFYE to the payment below.
    storeHeader("THD_ZB", "TH1", {{"DWBM", "P1"}, {"YJS", 30}, {"XJS", 10}});
    storeLine("THD_MX", "TH1", 1, placed({{"YPBM", "D6"}, {"SL", 1}, {"JE", 10}}));
    storeHeader("XTD_ZB", "XT1", {{"DWBM", "M3"}, {"YJS", 40}, {"XJS", 40}});
    storeLine("XTD_MX", "XT1", 1, placed({{"YPBM", "D7"}, {"SL", 1}, {"XSCB", 9}}));
    storeHeader("DHD_ZB", "DH1", {{"DWBM", "P1"}, {"YJS", 70}});
    // A total of 0 must pass through without an error and without moving P2.
    storeHeader("XDD_ZB", "XD1", {{"DWBM", "P2"}, {"YJS", 0}});
    // The payment is split by the header: YFE lowers YINFYE from 100 to 75 and YSE lowers YUSYE
    // from 50 to 45.
    storeHeader("FKD_ZB", "FK1", {{"DWBM", "P1"}, {"BJ", "F"}, {"ZJE", 30}, {"YFE", 25}, {"YSE", 5}});
    storeHeader("ZCD_ZB", "ZC1", {{"DWBM", "P2"}, {"ZJE", 60}, {"XJS", 10}, {"WJS", 50}});
    // LX selects the pair of balances a write-off lowers. With 0 it is YUSYE and YINSYE, with 1 it
    // is YINFYE and YUFYE as in the test above, with 2 it is YINSYE and YINFYE, and with 4 YINSYE
    // stays at 10.
    storeHeader("HXD_ZB", "HX0", {{"DWBM", "P3"}, {"LX", 0}, {"ZJE", 10}});
    storeHeader("HXD_ZB", "HX2", {{"DWBM", "P4"}, {"LX", 2}, {"ZJE", 10}});
    // Grid 1 of kind 2 settles receivables, grid 2 payables: a receiving note in grid 1 books nothing.
    atStore(QStringLiteral("HXD_MX"), {{"ID", "HX2"}, {"POS", 1}, {"XH", 1}, {"DJLX", "XSD"}, {"DJID", "XS-H2"}, {"XJS", 10}});
    // Its amount of 1 differs from the 10 in grid 2 so that a wrong booking shows: EJS of RK-H2
    // would then be 11 and not 10.
    atStore(QStringLiteral("HXD_MX"), {{"ID", "HX2"}, {"POS", 1}, {"XH", 2}, {"DJLX", "RKD"}, {"DJID", "RK-H2"}, {"XJS", 1}});
    atStore(QStringLiteral("HXD_MX"), {{"ID", "HX2"}, {"POS", 2}, {"XH", 1}, {"DJLX", "RKD"}, {"DJID", "RK-H2"}, {"XJS", 10}});
    storeHeader("HXD_ZB", "HX4", {{"DWBM", "P5"}, {"LX", 4}, {"ZJE", 10}});
    // Here the header itself is a stock line. A split takes the header's drug out, D8 from 2 to 1,
    // and puts the line's drug in, 10 of D9.
    storeHeader("CLD_ZB", "CL1", placed({{"YPBM", "D8"}, {"SL", 1}, {"JE", 12}}));
    storeLine("CLD_MX", "CL1", 1, line({{"YPBM", "D9"}, {"SL", 10}, {"JE", 12}}));
    // The opposite direction to the split: the header's drug DA comes in with a value of 15 and
    // the line's drug DB goes out, from 4 to 2.
    storeHeader("ASS_ZB", "AS1", placed({{"YPBM", "DA"}, {"SL", 1}, {"JE", 15}}));
    storeLine("ASS_MX", "AS1", 1, line({{"YPBM", "DB"}, {"SL", 2}, {"JE", 15}}));
    storeHeader("BSD_ZB", "BS1", warehouse);
    // The loss takes JE off the stock value, 9 - 3 = 6. The overage and the count below add to
    // drugs that have no stock row yet.
    storeLine("BSD_MX", "BS1", 1, line({{"YPBM", "D10"}, {"SL", 1}, {"JE", 3}}));
    storeHeader("BYD_ZB", "BY1", warehouse);
    storeLine("BYD_MX", "BY1", 1, line({{"YPBM", "D11"}, {"SL", 2}, {"JE", 4}}));
    storeHeader("PDD_ZB", "PD1", warehouse);
    storeLine("PDD_MX", "PD1", 1, line({{"YPBM", "D12"}, {"SL", 1}, {"JE", 5}}));

    apply();
    const auto header = [&](const char *table, const char *id, const char *column) {
        return figure(QStringLiteral("select %1 from %2 where ID=?").arg(QLatin1String(column), QLatin1String(table)),
                      {QLatin1String(id)});
    };
    const auto stock = [&](const char *drug, const char *column) {
        return stockFigure(QStringLiteral("02"), QStringLiteral("0201"), QLatin1String(drug), column);
    };
    struct Expect
    {
        const char *what;
        double got;
        double want;
    };
    const Expect cases[] = {
        {"return YINSYE", partnerFigure("P1", "YINSYE"), 20},
        {"return WJS", header("THD_ZB", "TH1", "WJS"), 20},
        {"return out of stock", stock("D6", "KCJE"), 40},
        {"sales return takes the member's purchase back", partnerFigure("M3", "LJXF"), 60},
        {"sales return into stock at XSCB", stock("D7", "KCJE"), 9},
        {"purchase order YUFYE", partnerFigure("P1", "YUFYE"), 70},
        {"purchase order WJS", header("DHD_ZB", "DH1", "WJS"), 70},
        {"sales order of 0 books nothing", partnerFigure("P2", "YUSYE"), 0},
        {"payment YINFYE", partnerFigure("P1", "YINFYE"), 75},
        {"payment YUSYE", partnerFigure("P1", "YUSYE"), 45},
        {"expense YINFYE", partnerFigure("P2", "YINFYE"), 50},
        {"expense EJS", header("ZCD_ZB", "ZC1", "EJS"), 10},
        {"write-off 0 YUSYE", partnerFigure("P3", "YUSYE"), 0},
        {"write-off 0 YINSYE", partnerFigure("P3", "YINSYE"), 0},
        {"write-off 2 YINSYE", partnerFigure("P4", "YINSYE"), 0},
        {"write-off 2 YINFYE", partnerFigure("P4", "YINFYE"), 0},
        {"write-off 4 moves no balance", partnerFigure("P5", "YINSYE"), 10},
        {"write-off grid 1 settles the sale", header("XSD_ZB", "XS-H2", "WJS"), 0},
        {"write-off grid 2 settles the receiving note only", header("RKD_ZB", "RK-H2", "EJS"), 10},
        {"split takes the packs out", stock("D8", "KCSL"), 1},
        {"split puts the loose units in", stock("D9", "KCSL"), 10},
        {"assembly puts the kit in", stock("DA", "KCJE"), 15},
        {"assembly takes the parts out", stock("DB", "KCSL"), 2},
        {"loss", stock("D10", "KCJE"), 6},
        {"overage", stock("D11", "KCSL"), 2},
        {"count", stock("D12", "KCJE"), 5},
    };
    for (const Expect &e : cases)
        EXPECT_NEAR(e.got, e.want, 0.001) << e.what;
}

// A table the source lacks, or one not ticked, is passed over; a header without its line table
// still comes.
TEST_P(StorePostingTest, MissingAndUntickedTablesArePassedOver)
{
    partner(QStringLiteral("C1"));
    storeHeader("SKD_ZB", "SK1", {{"DWBM", "C1"}, {"BJ", "T"}, {"ZJE", 500}});
    storeHeader("DHD_ZB", "DH1", {{"DWBM", "C1"}, {"YJS", 70}});
    // SKD_ZB is ticked and keeps its header but loses its lines, while XSD_ZB is ticked and
    // missing altogether. DHD_ZB is present and not ticked, so each way of being passed over has
    // its own table.
    store().execute(QStringLiteral("drop table SKD_MX"));
    store().execute(QStringLiteral("drop table XSD_ZB"));

    StoreReceiptOptions only;
    only.tables = {QStringLiteral("SKD_ZB"), QStringLiteral("XSD_ZB")};
    const StoreReceipt r = apply(only);
    // ASSERT, because the next lines index the list. The size of 1 also shows that a missing table
    // leaves no entry, not even one with a count of 0.
    ASSERT_EQ(r.tables.size(), 1);
    EXPECT_EQ(r.tables[0].table, QStringLiteral("SKD_ZB"));
    EXPECT_EQ(r.tables[0].documents, 1);
    EXPECT_NEAR(partnerFigure(QStringLiteral("C1"), "YUSYE"), 500, 0.001);
    // DH1 would have put 70 here, so 0 shows that the table left unticked booked nothing onto the
    // partner either.
    EXPECT_NEAR(partnerFigure(QStringLiteral("C1"), "YUFYE"), 0, 0.001);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from DHD_ZB where ID='DH1'")).toInt(), 0);
}

// A partner new to the head office comes whole after its documents, with the store's balances,
// so its documents are not booked onto it a second time; one sent again is skipped.
TEST_P(StorePostingTest, NewPartnersComeWholeAfterTheirDocuments)
{
    // DJRQ is the same on both sides. The collision test shows a partner code being refused when
    // the dates differ, whereas C1 is meant to be recognised and skipped, keeping its name and its
    // 5 against the store's 77.
    partner(QStringLiteral("C1"), {{"DJRQ", QDate(2026, 1, 5)}, {"YINSYE", 5}, {"WLYE", 5}});
    atStore(QStringLiteral("BM_WLDW"), {{"BM", "C1"}, {"MC", "C1 renamed"}, {"LLBM", "01"}, {"DJRQ", QDate(2026, 1, 5)},
                                        {"YINSYE", 77}, {"WLYE", 77}});
    atStore(QStringLiteral("BM_WLDW"), {{"BM", "HY0001"}, {"MC", "new"}, {"LLBM", "02"}, {"DJRQ", QDate(2026, 12, 1)},
                                        {"DWLX", 3}, {"YUSYE", 70}, {"WLYE", -70}, {"YINSYE", 0}, {"YINFYE", 0},
                                        {"YUFYE", 0}});
    atStore(QStringLiteral("HY_CARD"), {{"CARD", "K1"}, {"KHBM", "HY0001"}});
    storeHeader("SKD_ZB", "SK1", {{"DWBM", "HY0001"}, {"BJ", "T"}, {"ZJE", 70}});

    const StoreReceipt r = apply();
    EXPECT_EQ(r.partners, 1);
    EXPECT_EQ(r.cards, 1);
    // The store's balance of 70 already includes SK1. Were the partner brought in before the
    // documents, SK1 would be added again and this would read 140.
    EXPECT_NEAR(partnerFigure(QStringLiteral("HY0001"), "YUSYE"), 70, 0.001);
    EXPECT_NEAR(partnerFigure(QStringLiteral("C1"), "YINSYE"), 5, 0.001);
    EXPECT_EQ(main().scalar(QStringLiteral("select MC from BM_WLDW where BM='C1'")).toString(), QStringLiteral("C1"));
    EXPECT_EQ(main().scalar(QStringLiteral("select KHBM from HY_CARD where CARD='K1'")).toString(),
              QStringLiteral("HY0001"));

    StoreReceiptOptions without;
    without.partnersAndCards = false;
    atStore(QStringLiteral("BM_WLDW"), {{"BM", "HY0002"}, {"MC", "later"}, {"LLBM", "02"}});
    // This is a second apply on the same rows, so the new HY0002 is what the switched-off option
    // has to keep out.
    EXPECT_EQ(apply(without).partners, 0);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_WLDW where BM='HY0002'")).toInt(), 0);
}

// Applied twice, the second changes nothing; a repeat whose header changed at the store stays as
// first received and is listed.
TEST_P(StorePostingTest, SecondApplyChangesNothingAndListsChangedRepeats)
{
    partner(QStringLiteral("C1"));
    storeHeader("SKD_ZB", "SK1", {{"DWBM", "C1"}, {"BJ", "T"}, {"ZJE", 500}});
    storeHeader("RKD_ZB", "RK1", {{"DWBM", "C1"}, {"YJS", 10}, {"XJS", 0}});
    storeLine("RKD_MX", "RK1", 1, {{"YPBM", "D1"}, {"SCPH", "B1"}, {"SL", 3}, {"JE", 10}, {"CB", "M"},
                                   {"CKBM", "0201"}, {"CKMC", "二店仓库"}});
    atStore(QStringLiteral("BM_WLDW"), {{"BM", "HY0001"}, {"MC", "new"}, {"LLBM", "02"}});
    apply();
    // Taken after the first apply, so the later comparisons cover documents, balances, stock and
    // partners together.
    const QString once = dump();

    const StoreReceipt again = apply();
    EXPECT_UNCHANGED(once);
    EXPECT_EQ(again.partners, 0);
    // The tables are still listed on a repeat, with 0 documents each, so the loop checks the
    // counts and not an empty list.
    for (const StoreReceiptTable &t : again.tables)
        EXPECT_EQ(t.documents, 0) << t.table.toStdString();
    EXPECT_TRUE(again.changedRepeats.isEmpty());

    // Cancelled, edited and audited again at the store: the head office keeps its copy.
    store().execute(QStringLiteral("update SKD_ZB set ZJE=600 where ID='SK1'"));
    const StoreReceipt edited = apply();
    EXPECT_UNCHANGED(once);
    // RK1 is sent again as well but was not edited, so the list must hold SK1 and nothing else.
    EXPECT_EQ(edited.changedRepeats, QStringList{ChangedRepeatMessage(QStringLiteral("SK1"))});
    EXPECT_TRUE(edited.log().contains(QStringLiteral("单据[SK1]总店已接收，内容已改变，未重新接收！")));
}

// The same file applied on two connections at once is booked once, and neither fails.
TEST_P(StorePostingTest, TwoAppliesAtOnceBookOnce)
{
    partner(QStringLiteral("C1"));
    stockRow("02", "0201", "D1", 1, 5, 5);
    storeHeader("RKD_ZB", "RK1", {{"DWBM", "C1"}, {"YJS", 10}, {"XJS", 0}});
    storeLine("RKD_MX", "RK1", 1, {{"YPBM", "D1"}, {"SCPH", "B1"}, {"SL", 3}, {"JE", 10}, {"CB", "M"},
                                   {"CKBM", "0201"}, {"CKMC", "二店仓库"}});
    storeHeader("SKD_ZB", "SK1", {{"DWBM", "C1"}, {"BJ", "T"}, {"ZJE", 500}});

    // Designated initialisers have to follow the order in which the fields are declared.
    const StoreReceiptOptions options{.partnersAndCards = false, .priceDecimals = 2, .pointsDecimals = 2};
    const db::ConnectionParams headOfficeParams = accountSet().params();
    // Both threads add to this one counter, hence the atomic. The list of failures is guarded by
    // the mutex instead.
    std::atomic<int> booked{0};
    QStringList failures;
    std::mutex failed;
    // The captures are references, so the copies of run held by the two threads share the locals
    // above. Both threads must be joined before those go out of scope.
    auto run = [&] {
        try {
            // Each thread opens its own pair of connections, so the two applies meet in the
            // database and not on a shared connection object.
            std::unique_ptr<db::Connection> target = db::Connection::open(headOfficeParams);
            std::unique_ptr<db::Connection> source = m_store->openAnother();
            const StoreReceipt r = ApplyStoreDocuments(*source, *target, options);
            for (const StoreReceiptTable &t : r.tables)
                booked += t.documents;
        } catch (const std::exception &e) {
            // An exception leaving a thread function would end the whole program, so it is turned
            // into text here and checked after the joins.
            std::lock_guard<std::mutex> lock(failed);
            failures << QString::fromStdString(e.what());
        }
    };
    std::thread first(run), second(run);
    first.join();
    second.join();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    // 2 is the sum over both runs, one for RK1 and one for SK1. How the runs share them does not
    // matter; booking everything twice would give 4.
    EXPECT_EQ(booked.load(), 2);
    EXPECT_NEAR(partnerFigure(QStringLiteral("C1"), "YUSYE"), 500, 0.001);
    EXPECT_NEAR(partnerFigure(QStringLiteral("C1"), "YINFYE"), 10, 0.001);
    // 1 in stock plus 3 received once is 4; a second booking would make it 7.
    EXPECT_NEAR(stockFigure(QStringLiteral("02"), QStringLiteral("0201"), QStringLiteral("D1"), "KCSL"), 4, 0.001);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from RKD_MX where ID='RK1'")).toInt(), 1);
}

// A failure on the last line of the last table leaves the head office as it was.
TEST_P(StorePostingTest, FailureOnTheLastLineAppliesNothing)
{
    partner(QStringLiteral("C1"));
    headOffice(QStringLiteral("FSD_ZB"), {{"ID", "FS1"}, {"SH", "T"}, {"BMBM", "02"}});
    headOffice(QStringLiteral("FSD_MX"), {{"ID", "FS1"}, {"XH", 1}, {"KM1BM", "5501"}, {"KM2BM", ""}, {"KM3BM", ""},
                                          {"DTX", 1000}, {"ETX", 0}, {"WTX", 1000}});
    headOffice(QStringLiteral("FSD_MX"), {{"ID", "FS1"}, {"XH", 2}, {"KM1BM", "5502"}, {"KM2BM", ""}, {"KM3BM", ""},
                                          {"DTX", 1000}, {"ETX", 0}, {"WTX", 1000}});
    storeHeader("SKD_ZB", "SK1", {{"DWBM", "C1"}, {"BJ", "T"}, {"ZJE", 500}});
    storeHeader("RKD_ZB", "RK1", {{"DWBM", "C1"}, {"YJS", 10}, {"XJS", 0}});
    storeLine("RKD_MX", "RK1", 1, {{"YPBM", "D1"}, {"SCPH", "B1"}, {"SL", 3}, {"JE", 10}, {"CB", "M"},
                                   {"CKBM", "0201"}, {"CKMC", "二店仓库"}});
    storeHeader("TXD_ZB", "TX1", {});
    storeLine("TXD_MX", "TX1", 1, {{"DJID", "FS1"}, {"KM1BM", "5501"}, {"KM2BM", ""}, {"KM3BM", ""}, {"XTX", 100}});
    // 250 is well within the 1000 left on this line, so the amount is no reason to fail; the
    // refused update set up below is.
    storeLine("TXD_MX", "TX1", 2, {{"DJID", "FS1"}, {"KM1BM", "5502"}, {"KM2BM", ""}, {"KM3BM", ""}, {"XTX", 250}});
    atStore(QStringLiteral("BM_WLDW"), {{"BM", "HY0001"}, {"MC", "new"}, {"LLBM", "02"}});
    // Refuses updates to the 5502 row alone, so the 5501 line, the receipt and the receiving note
    // can be booked first and then have to be undone. It is set up before the dump, so that it
    // cannot count as a change.
    testing::RefuseUpdates(main(), QStringLiteral("FSD_MX"), QStringLiteral("KM1BM"), QStringLiteral("5502"));
    const QString before = dump();

    EXPECT_THROW(apply(), db::DbError);
    EXPECT_UNCHANGED(before);
    // The rollback must be finished by apply() itself, since a transaction left open would carry
    // over into the connection's next use.
    EXPECT_FALSE(main().inTransaction());
}

// Numbers, partner codes and card numbers another store already uses refuse the whole file.
TEST_P(StorePostingTest, CollisionsRefuseTheWholeFile)
{
    struct Case
    {
        const char *name;
        // Arranging is deferred to a function because the rows have to be written inside the loop,
        // after the clean-up and not while the array is built.
        std::function<void()> arrange;
        QString message;
    };
    const Case cases[] = {
        {"document number of another department",
         [&] {
             // The head office row belongs to department 03, while storeHeader stamps 02 on the
             // store's XS1. The same number under another department is a collision and not a
             // repeat.
             headOffice(QStringLiteral("XSD_ZB"), {{"ID", "XS1"}, {"SH", "T"}, {"BMBM", "03"}, {"YJS", 5}});
             storeHeader("XSD_ZB", "XS1", {{"YJS", 5}});
         },
         DocumentCollisionMessage(QStringLiteral("XS1"))},
        {"transfer number of another sending department",
         [&] {
             // Transfers have no BMBM here, so the sending department in DCBMBM is what tells the
             // two documents apart.
             headOffice(QStringLiteral("DBD_ZB"), {{"ID", "DB1"}, {"SH", "T"}, {"DCBMBM", "03"}});
             storeHeader("DBD_ZB", "DB1", {{"DCBMBM", "02"}});
         },
         DocumentCollisionMessage(QStringLiteral("DB1"))},
        {"member code of another store",
         [&] {
             // The dates agree and just LLBM differs, so this case rests on LLBM alone. The next
             // case does the reverse, with equal LLBM and different dates.
             partner(QStringLiteral("HY0001"), {{"LLBM", "03"}, {"DJRQ", QDate(2026, 12, 1)}});
             atStore(QStringLiteral("BM_WLDW"), {{"BM", "HY0001"}, {"MC", "x"}, {"LLBM", "02"},
                                                 {"DJRQ", QDate(2026, 12, 1)}});
         },
         PartnerCollisionMessage(QStringLiteral("HY0001"))},
        {"member code registered another day",
         [&] {
             partner(QStringLiteral("HY0001"), {{"LLBM", "02"}, {"DJRQ", QDate(2026, 11, 1)}});
             atStore(QStringLiteral("BM_WLDW"), {{"BM", "HY0001"}, {"MC", "x"}, {"LLBM", "02"},
                                                 {"DJRQ", QDate(2026, 12, 1)}});
         },
         PartnerCollisionMessage(QStringLiteral("HY0001"))},
        {"card number of another member",
         [&] {
             // The card exists on both sides but its KHBM differs, HY0009 against HY0001.
             headOffice(QStringLiteral("HY_CARD"), {{"CARD", "K1"}, {"KHBM", "HY0009"}});
             atStore(QStringLiteral("HY_CARD"), {{"CARD", "K1"}, {"KHBM", "HY0001"}});
         },
         CardCollisionMessage(QStringLiteral("K1"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are emptied between cases. Otherwise XS1 from the first case would still
        // collide and the later ones would be refused with the wrong message.
        for (const char *t : {"XSD_ZB", "DBD_ZB", "SKD_ZB", "BM_WLDW", "HY_CARD"})
            store().execute(QStringLiteral("delete from ") + QLatin1String(t));
        for (const char *t : {"XSD_ZB", "DBD_ZB", "SKD_ZB"})
            main().execute(QStringLiteral("delete from ") + QLatin1String(t));
        // Deletes the codes these cases use and leaves other partners in place. C1 is then created
        // afresh for SK1.
        main().execute(QStringLiteral("delete from BM_WLDW where BM like 'HY%' or BM='C1'"));
        main().execute(QStringLiteral("delete from HY_CARD"));
        partner(QStringLiteral("C1"));
        // Something that would book, so that a refusal has something to undo.
        storeHeader("SKD_ZB", "SK1", {{"DWBM", "C1"}, {"BJ", "T"}, {"ZJE", 500}});
        // Must come before the dump, since it also writes rows at the head office.
        c.arrange();
        const QString before = dump();
        try {
            apply();
            // Does not throw, so the comparison after the try still runs and shows what was
            // booked. An exception of another type is not caught here and fails the test.
            ADD_FAILURE() << "not refused";
        } catch (const core::BusinessError &e) {
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_UNCHANGED(before);
    }
}

// TEST_P bodies have no cases to run until their suite is instantiated, so another parameterised
// fixture would need such a line of its own.
LUMORA_INSTANTIATE_ENGINES(StorePostingTest);

} // namespace
} // namespace lumora::exchange
