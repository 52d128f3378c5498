/*
 * Runs sales promotions against live slip datasets and checks the lines, header fields and points
 * they leave behind. A case inserts scheme rows, opens a slip and adds lines that name a scheme;
 * fullTotals then loads the schemes in force, applies the promotion of the current line, stores
 * the combination reduction, applies the bundle and recalculates the totals. The line cursor is
 * shared state: it decides which line a promotion or a typed quantity applies to, so the helpers
 * place or restore it with care. Extra points are followed from the rule text through the totals
 * and the settlement to the saved slip.
 */
#include "sales/lines/promotions.h"
#include "sales/slip/tests/slip_fixture.h"

#include "core/session/session.h"

#include <functional>

using namespace lumora;
using namespace lumora::sales;

namespace {

// Promotions on the engine's slip datasets, run in the form's order of the full totals. Besides
// the fixture's Y1: G1, a drug given away (stock batch G-A), B1 a bundle master whose item K1
// comes twice per unit at 1.50.
class PromotionTest : public sales::testing::SlipTest
{
protected:
    void SetUp() override
    {
        SlipTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // With no tax and two decimals, a line's amount is simply quantity times price, which the
        // expected values rely on.
        core::Settings().DefaultTaxRate = 0;
        core::Settings().SalePriceTrack.clear();
        core::Settings().QtyDecimals = 2;
        core::Settings().AmountDecimals = 2;
        drug("G1", {{"MC", "棉签"}, {"LSJ", 3}, {"PFJ", 2}});
        // The batch number and the cost of 0.8 here are what the gift line of G1 must show later.
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "0101"}, {"CKMC", "主仓库"}, {"YPBM", "G1"},
                                            {"SCPH", "G-A"}, {"YXQX", 730},
                                            {"YXQZ", QDateTime(QDate(2027, 6, 30), QTime(0, 0))}, {"KCSL", 50},
                                            {"KYSL", 50}, {"YDSL", 0}, {"KCJE", 50}, {"CBJJ", 0.8}, {"ZT", 0}});
        drug("B1", {{"MC", "感冒套装"}, {"KB_FLAG", "T"}, {"LSJ", 20}});
        drug("K1", {{"MC", "口罩"}, {"LSJ", 2.5}, {"DZ_FLAG", "T"}, {"JF_FLAG", "T"}});
        // The bundle price of 1.50 differs from K1's own 2.5, so an amount tells which of the two
        // was used.
        insert(QStringLiteral("YP_KB"), {{"YPBM", "B1"}, {"XH", 1}, {"KBBM", "K1"}, {"KBSL", 2}, {"KBJG", 1.5}});
    }

    // Values in extra replace the defaults, because inserting an existing key into the map
    // overwrites it; scheme and addLine merge in the same way.
    void drug(const char *code, const QVariantMap &extra)
    {
        QVariantMap row{{"BM", code}, {"CB_FLAG", "A"}, {"YXQX", 730}, {"QY_FLAG", "T"}, {"JJ", 1}, {"RT", 0}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("BM_YP"), row);
    }

    // A scheme in force for every department, for all customers unless told.
    void scheme(const char *code, const QVariantMap &extra)
    {
        // LX 0 makes a scheme that works on a single drug; the combination cases override it with
        // 1. The wide period contains the slip's date of 2026-12-21.
        QVariantMap row{{"BM", code}, {"MC", code}, {"LX", "0"}, {"BMBM", "ALL"}, {"QY_FLAG", "T"}, {"PTKH", "1"},
                        {"HYKH", "1"}, {"QSSJ", QDateTime(QDate(2020, 1, 1), QTime(0, 0))},
                        {"JZSJ", QDateTime(QDate(2099, 12, 31), QTime(0, 0))}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("BM_ZPCX"), row);
    }

    // The slip must be opened and created before its header is filled. Membership is taken from
    // the code M01 here, not looked up, so another member's code would be treated as an ordinary
    // customer.
    void openSlip(const QString &customer = QStringLiteral("C01"))
    {
        const QString number = core::NewDocumentNumber(kSalesSlipKind);
        slip().open(number);
        slip().create(number);
        const QVariantMap values{{"DWBM", customer}, {"BMBM", "01"}, {"FS", 1}, {"ZDZK", 100}, {"TJE", 0},
                                 {"RQ", QDateTime(QDate(2026, 12, 21), QTime(10, 30))}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            header().FieldByName(it.key()).SetValue(it.value());
        header().Post();
        m_member = customer == QLatin1String("M01");
    }

    // A line as the entry leaves it, the cursor on it.
    void addLine(const char *drugCode, double quantity, double price, const char *schemeCode = "",
                 const QVariantMap &extra = {})
    {
        lines().Append();
        slip().numberNewLine(100);
        QVariantMap line{{"YPBM", drugCode}, {"YPMC", drugCode}, {"CB", "A"}, {"ZK", 100}, {"RT", 0}, {"SE", 0},
                         {"DJ", price}, {"DJ_HS", price}, {"ZP", "F"}, {"DZ", "T"}, {"JF", "T"}, {"KB", "F"},
                         {"ZPCX", schemeCode}, {"CKBM", "0101"}, {"SCPH", "P1"}, {"CBJJ", 2}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            line.insert(it.key(), it.value());
        for (auto it = line.cbegin(); it != line.cend(); ++it)
            lines().FieldByName(it.key()).SetValue(it.value());
        // This comes last because it multiplies by the DJ_HS set just above, and it also posts the
        // line.
        setQuantity(quantity);
    }

    // The current line's quantity typed again, with its amounts.
    void setQuantity(double quantity)
    {
        // Quantity and amounts are set together so that the line stays consistent: 25 at 5 gives
        // 125 in both JE and HJ. No discount is applied, which fits the ZK of 100 that addLine
        // writes.
        const double price = lines().FieldByName(QStringLiteral("DJ_HS")).AsFloat();
        for (const char *f : {"XS", "SL"})
            lines().FieldByName(QLatin1String(f)).SetAsFloat(quantity);
        for (const char *f : {"JE", "HJ"})
            lines().FieldByName(QLatin1String(f)).SetAsFloat(quantity * price);
        lines().Post();
    }

    // The struct points into the fixture's datasets and must not outlive them. It is built anew
    // for each use, so that the schemes queried include the rows a case has just inserted.
    PromotionSlip promotionSlip()
    {
        PromotionSlip s;
        s.connection = &conn();
        s.header = &header();
        s.lines = &lines();
        // Promotions add their lines through this callback, which numbers them like entered lines;
        // false reports that no line could be appended.
        s.appendLine = [this] {
            if (!lines().Append())
                return false;
            slip().numberNewLine(100);
            return true;
        };
        s.schemes = SchemesInForce(conn(), QStringLiteral("01"), QDateTime(QDate(2026, 12, 21), QTime(10, 30)));
        s.department = QStringLiteral("01");
        s.date = QDate(2026, 12, 21);
        s.member = m_member;
        s.priceColumn = QStringLiteral("LSJ");
        return s;
    }

    // The form's full totals on the current line.
    void fullTotals()
    {
        // The order matters. Gift, reduction and bundle lines must exist before the totals are
        // summed, or a reduction of 10 would be missing from them. The combination reduction gets
        // no line of its own but goes into the header's TJE.
        PromotionSlip s = promotionSlip();
        ApplySingleItemPromotion(s);
        header().FieldByName(QStringLiteral("TJE")).SetAsFloat(CombinationReduction(s.schemes, lines(), m_member));
        ApplyBundle(s);
        m_totals = RecalcSlipTotals(header(), lines());
    }

    // The gift lines and the lines tied to a drug, as "drug:XS:JE[:SSYP]" in line order.
    std::string tiedLines()
    {
        QStringList out;
        // Reading moves the cursor, so its place is kept and restored; callers go on to edit the
        // current line.
        const int back = lines().RecNo();
        for (int row = 1; row <= lines().RecordCount(); ++row) {
            lines().SetRecNo(row);
            const QString drugCode = lines().FieldByName(QStringLiteral("YPBM")).AsString();
            const bool gift = lines().FieldByName(QStringLiteral("ZP")).AsString() == QLatin1String("T");
            const QString ssyp = lines().FieldByName(QStringLiteral("SSYP")).AsString();
            // Both tests are needed: a gift of the same drug has no SSYP, and a bundle item has
            // one without being a gift.
            if (!gift && ssyp.isEmpty())
                continue;
            QString entry = drugCode + QLatin1Char(':') + QString::number(lines().FieldByName(QStringLiteral("XS")).AsFloat())
                + QLatin1Char(':') + QString::number(lines().FieldByName(QStringLiteral("JE")).AsFloat());
            if (!ssyp.isEmpty())
                entry += QLatin1Char(':') + ssyp;
            out << entry;
        }
        lines().SetRecNo(back);
        return out.join(QStringLiteral(", ")).toStdString();
    }

    // Back to the first line of the drug, not a gift.
    void goToLine(const char *drugCode, int nth = 1)
    {
        for (int row = 1; row <= lines().RecordCount(); ++row) {
            lines().SetRecNo(row);
            // The count goes down only on a matching line, since it is the last operand of the
            // condition.
            if (lines().FieldByName(QStringLiteral("YPBM")).AsString() == QLatin1String(drugCode)
                && lines().FieldByName(QStringLiteral("ZP")).AsString() != QLatin1String("T") && --nth == 0)
                return;
        }
        // FAIL leaves just this helper; the calling case carries on with the cursor on the last
        // row.
        FAIL() << "no line of " << drugCode;
    }

    // Set by openSlip, and handed on to both the promotion slip and the combination reduction.
    bool m_member = false;
    SlipTotals m_totals;
};

TEST_P(PromotionTest, GiftsReductionsAndBundlesFollowTheLines)
{
    const struct
    {
        const char *name;
        std::function<void()> run;
    } cases[] = {
        {"same drug given: 25 at 10 per 1 gives 2, back to 9 none",
         [this] {
             // Whole multiples count: 25 holds 10 twice, so 2 are given; 30 gives 3, and 9 none.
             scheme("S1", {{"MZSL", 10}, {"ZSSL", 1}});
             openSlip();
             addLine("Y1", 25, 5, "S1");
             fullTotals();
             EXPECT_EQ(tiedLines(), "Y1:2:0");
             // The cursor stays on the selling line.
             EXPECT_EQ(lines().FieldByName(QStringLiteral("ZP")).AsString(), QStringLiteral("F"));
             EXPECT_DOUBLE_EQ(lines().FieldByName(QStringLiteral("XS")).AsFloat(), 25);
             // This edits whichever line is current, so it depends on the totals having left the
             // cursor on the selling line and not on the gift.
             setQuantity(30);
             fullTotals();
             EXPECT_EQ(tiedLines(), "Y1:3:0"); // updated, not a second line
             setQuantity(9);
             fullTotals();
             EXPECT_TRUE(tiedLines().empty());
             EXPECT_EQ(lines().RecordCount(), 1);
         }},
        {"amount off: lines of 230 at 100 per 5 give -10",
         [this] {
             // The lines come to 100 + 130 = 230, which holds 100 twice: 2 times 5 is taken off,
             // as a line with quantity 0 and a negative amount.
             scheme("S2", {{"MZJE", 100}, {"ZSJE", 5}});
             openSlip();
             addLine("Y1", 10, 10, "S2");
             addLine("Y1", 13, 10, "S2", {{"SCPH", "P2"}});
             goToLine("Y1");
             fullTotals();
             EXPECT_EQ(tiedLines(), "Y1:0:-10");
             // A copy of the line edited, not of the last one.
             lines().SetRecNo(3);
             EXPECT_EQ(lines().FieldByName(QStringLiteral("SCPH")).AsString(), QStringLiteral("P1"));
             // The reduction line counts in the total: 230 - 10.
             EXPECT_DOUBLE_EQ(m_totals.total, 220);
         }},
        {"rate off on whole multiples: 7 at 20, 3 per 0.1 gives -12",
         [this] {
             // With YQFB T just the 6 pieces in whole threes are reduced: 6 at 20 is 120, and a
             // tenth of that is 12.
             scheme("S3", {{"MZSL", 3}, {"ZSZK", 0.1}, {"YQFB", "T"}});
             openSlip();
             addLine("Y1", 7, 20, "S3");
             fullTotals();
             EXPECT_EQ(tiedLines(), "Y1:0:-12");
         }},
        {"rate off on the amount: 140 gives -14",
         [this] {
             // With YQFB F the threshold merely has to be reached, and the seventh piece is
             // reduced too: a tenth of 140.
             scheme("S3", {{"MZSL", 3}, {"ZSZK", 0.1}, {"YQFB", "F"}});
             openSlip();
             addLine("Y1", 7, 20, "S3");
             fullTotals();
             EXPECT_EQ(tiedLines(), "Y1:0:-14");
         }},
        {"another drug: 12 sold at 1 box per 5 gives 2 tied by SSYP, gone at 4 and with its line",
         [this] {
             scheme("S4", {{"MZSL", 5}, {"ZPBM", "G1"}, {"ZPSL", 1}});
             openSlip();
             addLine("Y1", 12, 5, "S4");
             fullTotals();
             EXPECT_EQ(tiedLines(), "G1:2:0:Y1");
             // The gift is filled from its own drug and stock: batch and cost from the stock row,
             // and G1's retail price of 3 although the amount is 0. JF F keeps it from earning
             // points.
             lines().SetRecNo(2);
             EXPECT_EQ(lines().FieldByName(QStringLiteral("SCPH")).AsString(), QStringLiteral("G-A"));
             EXPECT_DOUBLE_EQ(lines().FieldByName(QStringLiteral("CBJJ")).AsFloat(), 0.8);
             EXPECT_EQ(lines().FieldByName(QStringLiteral("JF")).AsString(), QStringLiteral("F"));
             EXPECT_DOUBLE_EQ(lines().FieldByName(QStringLiteral("DJ")).AsFloat(), 3);
             goToLine("Y1");
             setQuantity(4);
             fullTotals();
             EXPECT_TRUE(tiedLines().empty());
             setQuantity(12);
             fullTotals();
             ASSERT_EQ(lines().RecordCount(), 2);
             // Removing the gifts leaves the selling line itself in place, so a caller that
             // deletes that line has to do so separately.
             PromotionSlip s = promotionSlip();
             RemoveGiftLines(s);
             EXPECT_EQ(lines().RecordCount(), 1);
             EXPECT_EQ(lines().FieldByName(QStringLiteral("YPBM")).AsString(), QStringLiteral("Y1"));
         }},
        {"combination tiers: 250 gives 15, two schemes add up",
         [this] {
             // The highest tier reached counts alone: 250 passes 100 and 200 but not 300, so 15
             // comes off, not 5 + 15.
             const QVariantMap tiers{{"LX", "1"}, {"JE1", 100}, {"ZS1", 5}, {"JE2", 200},
                                     {"ZS2", 15}, {"JE3", 300}, {"ZS3", 30}};
             scheme("C1", tiers);
             scheme("C2", tiers);
             openSlip();
             addLine("Y1", 25, 10, "C1");
             fullTotals();
             EXPECT_DOUBLE_EQ(header().FieldByName(QStringLiteral("TJE")).AsFloat(), 15);
             // This is 250 under the second scheme, worth another 15.
             addLine("G1", 50, 5, "C2");
             fullTotals();
             EXPECT_DOUBLE_EQ(header().FieldByName(QStringLiteral("TJE")).AsFloat(), 30);
             // Lines outside every scheme do not count.
             addLine("K1", 100, 10);
             fullTotals();
             EXPECT_DOUBLE_EQ(header().FieldByName(QStringLiteral("TJE")).AsFloat(), 30);
         }},
        {"a scheme for ordinary customers only gives a member nothing",
         [this] {
             // HYKH 0 shuts members out. For an ordinary customer the same lines would give 2 free
             // and take 5 off.
             scheme("S1", {{"MZSL", 10}, {"ZSSL", 1}, {"HYKH", "0"}});
             scheme("C1", {{"LX", "1"}, {"JE1", 100}, {"ZS1", 5}, {"HYKH", "0"}});
             openSlip(QStringLiteral("M01"));
             addLine("Y1", 25, 5, "S1");
             addLine("G1", 50, 5, "C1");
             // addLine left the cursor on G1, whose scheme is a combination. Without going back to
             // Y1, the empty gift list would prove nothing about S1.
             goToLine("Y1");
             fullTotals();
             EXPECT_TRUE(tiedLines().empty());
             EXPECT_DOUBLE_EQ(header().FieldByName(QStringLiteral("TJE")).AsFloat(), 0);
         }},
        {"a scheme out of its period or of another department is not in force",
         [this] {
             // Each scheme but S3 fails on a single point: ended two days ago, another department,
             // switched off, or starting tomorrow. One survivor therefore shows that all four
             // conditions are checked.
             scheme("S1", {{"MZSL", 10}, {"ZSSL", 1}, {"JZSJ", QDateTime(QDate(2026, 12, 19), QTime(0, 0))}});
             scheme("S2", {{"MZSL", 10}, {"ZSSL", 1}, {"BMBM", "02"}});
             // Ending today: in force through the day.
             scheme("S3", {{"MZSL", 10}, {"ZSSL", 1}, {"JZSJ", QDateTime(QDate(2026, 12, 21), QTime(0, 0))}});
             scheme("S4", {{"MZSL", 10}, {"ZSSL", 1}, {"QY_FLAG", "F"}});
             scheme("S5", {{"MZSL", 10}, {"ZSSL", 1}, {"QSSJ", QDateTime(QDate(2026, 12, 22), QTime(0, 0))}});
             // No slip is opened in this case; the schemes depend on department and moment, not on
             // the lines.
             const QList<PromotionScheme> schemes = promotionSlip().schemes;
             ASSERT_EQ(schemes.size(), 1);
             EXPECT_EQ(schemes.first().code, QStringLiteral("S3"));
         }},
        {"bundle: master sold 3 times gives its item 6 at 1.50",
         [this] {
             openSlip();
             // Each unit holds 2 of K1, so 3 sold make 6 at 1.50, which is 9. At 4 the same item
             // line is rewritten to 8 and 12, with no second one added.
             addLine("B1", 3, 20, "", {{"KB", "T"}});
             fullTotals();
             EXPECT_EQ(tiedLines(), "K1:6:9:B1");
             setQuantity(4);
             fullTotals();
             EXPECT_EQ(tiedLines(), "K1:8:12:B1");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Codes such as S1 and C1 come back with other terms, so the rows of the previous case
        // have to go first.
        main().execute(QStringLiteral("delete from BM_ZPCX"));
        c.run();
        // An ASSERT inside a case returns from its lambda only, so the slip is still closed before
        // the next case opens one.
        slip().close();
    }
}

TEST_P(PromotionTest, TheDrugsSchemeIsTheDepartmentsBeforeAll)
{
    // No scheme row S9 is inserted here; the lookup hands back the code as it is stored for the
    // drug.
    insert(QStringLiteral("YP_ZPCX"), {{"BMBM", "ALL"}, {"YPBM", "Y1"}, {"ZPCX", "S9"}});
    EXPECT_EQ(DrugScheme(conn(), QStringLiteral("01"), QStringLiteral("Y1")), QStringLiteral("S9"));
    insert(QStringLiteral("YP_ZPCX"), {{"BMBM", "01"}, {"YPBM", "Y1"}, {"ZPCX", "S1"}});
    EXPECT_EQ(DrugScheme(conn(), QStringLiteral("01"), QStringLiteral("Y1")), QStringLiteral("S1"));
    // The row for department 01 does not hide the general one from others, so 02 still gets S9.
    EXPECT_EQ(DrugScheme(conn(), QStringLiteral("02"), QStringLiteral("Y1")), QStringLiteral("S9"));
    EXPECT_TRUE(DrugScheme(conn(), QStringLiteral("01"), QStringLiteral("G1")).isEmpty());
}

TEST(PromotionPoints, ARuleGivesExtraPointsAndKeepsTheLineOutOfTheBase)
{
    // The number before the dash picks what the second one works on. Kind 1 gives a point per so
    // much amount, 55 / 10 = 5.5; kind 2 multiplies the quantity, 20 x 3 = 60; kind 3 takes a
    // percentage of the amount, 5 of 200 = 10; kind 4 one of the margin, 10 of 30 = 3. The result
    // is rounded to the decimals given, so 5.5 becomes 6 with none.
    const struct
    {
        const char *rule;
        double quantity, amount, margin;
        int decimals;
        // A text with a dash counts as a rule even when it yields nothing, as with 1-x, and its
        // line then earns no ordinary points either. An empty text or a bare number is no rule.
        bool ruled;
        double extra;
    } cases[] = {
        {"2-3", 20, 100, 30, 0, true, 60},
        {"1-10", 20, 55, 30, 1, true, 5.5},
        {"1-10", 20, 55, 30, 0, true, 6},
        {"3-5", 1, 200, 30, 0, true, 10},
        {"4-10", 1, 200, 30, 0, true, 3},
        {"5-10", 1, 200, 30, 0, true, 0}, // unknown kind: none, and no base either
        {"1-x", 1, 200, 30, 0, true, 0},
        {"", 1, 200, 30, 0, false, 0},
        {"10", 1, 200, 30, 0, false, 0},
    };
    for (const auto &c : cases) {
        const LinePoints p = PointsOfRule(QLatin1String(c.rule), c.quantity, c.amount, c.margin, c.decimals);
        EXPECT_EQ(p.ruled, c.ruled) << c.rule;
        EXPECT_DOUBLE_EQ(p.extra, c.extra) << c.rule << " " << c.decimals;
    }
}

TEST_P(PromotionTest, TheTotalsCarryTheExtraPointsIntoWhatAMemberEarns)
{
    // One decimal is needed to keep the 5.5 of the second line; with none it would round to 6.
    core::Settings().PointsDecimals = 1;
    core::Settings().YuanPerPoint = 10;
    openSlip(QStringLiteral("M01"));
    addLine("Y1", 20, 5, "", {{"JFGZ", "2-3"}});  // 60 extra, out of the base
    addLine("G1", 11, 5, "", {{"JFGZ", "1-10"}}); // 55 → 5.5
    addLine("K1", 10, 20);                         // 200 into the base → 20
    fullTotals();
    // The two results have different units: extraPoints is already in points, while pointsBase is
    // still an amount that the settlement has to convert.
    EXPECT_DOUBLE_EQ(m_totals.extraPoints, 65.5);
    EXPECT_DOUBLE_EQ(m_totals.pointsBase, 200);
    // The settlement takes its rules as an argument, so they must repeat the settings above. It
    // writes 200 / 10 + 65.5 = 85.5 into the header's BCJF.
    const SettlementResult r = CheckSettlement(
        header(), settlement(),
        SettlementInput{.member = true, .pointsBase = m_totals.pointsBase, .extraPoints = m_totals.extraPoints},
        PointsRules{.yuanPerPoint = 10, .pointsDecimals = 1});
    EXPECT_TRUE(r.refusal.isEmpty());
    EXPECT_DOUBLE_EQ(header().FieldByName(QStringLiteral("BCJF")).AsFloat(), 85.5);
}

TEST_P(PromotionTest, TheSaveStoresThePointsOfTheRules)
{
    core::Settings().PointsDecimals = 1;
    core::Settings().YuanPerPoint = 10;
    // The rule reaches the line through the extra columns, and the second line without one shows
    // that ordinary earning goes on beside it.
    sales::testing::SlipLine ruled{.quantity = 20, .price = 5, .columns = {{"JFGZ", "2-3"}}};
    sales::testing::SlipLine plain{.quantity = 4, .price = 5};
    // The points are read back from the stored row and not from the dataset, so this covers the
    // whole way through the save.
    const QString id = saveSlip({ruled, plain}, QStringLiteral("M01"));
    // 60 for the rule, 20 / 10 for the plain line.
    EXPECT_DOUBLE_EQ(number(QStringLiteral("select BCJF from XSD_ZB where ID=?"), {id}), 62);
}

LUMORA_INSTANTIATE_ENGINES(PromotionTest);

} // namespace
