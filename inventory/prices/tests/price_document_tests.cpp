/*
 * Drives the price documents through the engine on a real connection, without a window, and checks
 * what reaches the tables. The fixture seeds drugs, builds and saves a document from short line
 * lists, and reads a row's eight prices back as one string. Posting cases go from save to audit to
 * cancel and compare prices and header state after the steps; the others cover the header checks,
 * the category look-up and the markup.
 */
#include "core/figures/numbering.h"
#include "core/forms/form_routines.h"
#include "inventory/prices/price_hooks.h"
#include "inventory/prices/price_kinds.h"
#include "inventory/prices/price_lines.h"
#include "testing/document_fixture.h"

#include "core/session/session.h"
#include "platform/db/connection.h"

#include <QSqlQuery>

using namespace lumora;
using namespace lumora::inventory;
using namespace lumora::documents;

namespace {

// A line's drug with its old and new prices, the same figure for all eight columns.
struct PriceLine
{
    QString drug;
    double oldPrice = 0;
    double newPrice = 0;
};

class PriceDocumentTest : public lumora::testing::DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // A skip or fatal failure in the base set-up returns only from that function, so it is
        // tested here before anything is inserted.
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterPriceKinds();
        // A clinic's prices are its parent department's.
        insert(QStringLiteral("BM_BM"), {{"BM", "0103"}, {"MC", "内科"}, {"FL", "01"}, {"LX", "科室"}, {"QY_FLAG", "T"}});
    }

    void TearDown() override
    {
        // The engines were built on the fixture's connection, so they are destroyed before the
        // base class tears down.
        m_engines.clear();
        DocumentTest::TearDown();
    }

    // Gives all eight sale prices the same figure, so prices() can report an untouched row as a
    // single number.
    void drugPriced(const QString &code, double price)
    {
        QVariantMap row{{"BM", code}, {"MC", QStringLiteral("药品") + code}, {"CB_FLAG", "M"}, {"QY_FLAG", "T"},
                        {"JG_FLAG", "F"}, {"JJ", 1}, {"MJSL", 1}};
        for (const QString &c : SalePriceColumns())
            row.insert(c, price);
        insert(QStringLiteral("BM_YP"), row);
    }

    // Builds the document as a window would, header first and then the lines, and saves it through
    // the engine's own checks. The fixture keeps the engine, so the returned reference lasts until
    // TearDown. A failed save is reported with its text but does not stop the test, since a fatal
    // assertion cannot be used in a function that returns a value.
    DocumentEngine &saved(const QString &kind, const QList<PriceLine> &lines, const QVariantMap &header = {})
    {
        const DocumentKind &k = PriceKind(kind);
        m_engines.push_back(std::make_unique<DocumentEngine>(k, main()));
        DocumentEngine &e = *m_engines.back();
        const QString number = core::NewDocumentNumber(k.kind);
        e.open(number);
        e.create(number);
        QVariantMap values{{"BMBM", "01"}, {"BMMC", "总部"}, {"JBRBM", "0000"}, {"JBRMC", "管理员"}};
        // Inserting an existing key replaces its value, so a case can override the defaults: BMBM
        // "%" takes the place of "01".
        for (auto it = header.cbegin(); it != header.cend(); ++it)
            values.insert(it.key(), it.value());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            e.header().FieldByName(it.key()).SetValue(it.value());
        e.header().Post();
        for (const PriceLine &l : lines) {
            e.lines().Append();
            e.numberNewLine(100);
            e.lines().FieldByName(QStringLiteral("YPBM")).SetAsString(l.drug);
            e.lines().FieldByName(QStringLiteral("YPMC")).SetAsString(QStringLiteral("药品") + l.drug);
            for (const QString &c : SalePriceColumns()) {
                // The old price is set by hand instead of being read from the master, so a case
                // can tell a restored old price from the price in the table.
                e.lines().FieldByName(c + QStringLiteral("_OLD")).SetValue(l.oldPrice);
                e.lines().FieldByName(c).SetValue(l.newPrice);
            }
            e.lines().Post();
        }
        const Outcome outcome = e.save(SaveMode::Button);
        EXPECT_TRUE(outcome.done()) << outcome.text.toStdString();
        return e;
    }

    // The eight prices of a row, joined, or "none" when there is no row.
    QString prices(const QString &table, const QString &where, const QVariantList &keys)
    {
        QSqlQuery q = main().query(QStringLiteral("select %1 from %2 where %3")
                                       .arg(SalePriceColumns().join(QLatin1Char(',')), table, where),
                                   keys);
        if (!q.next())
            return QStringLiteral("none");
        QStringList out;
        for (int i = 0; i < SalePriceColumns().size(); ++i)
            out << QString::number(db::convert::toFloat(q.value(i)));
        // Equal figures collapse into one, so "12" proves that all eight columns hold 12. Eight
        // prices of 20 with LSJ at 99 would read "20/99", and one missed column makes a comparison
        // fail.
        out.removeDuplicates();
        return out.join(QLatin1Char('/'));
    }
    QString masterPrices(const QString &drug) { return prices(QStringLiteral("BM_YP"), QStringLiteral("BM=?"), {drug}); }
    QString departmentPrices(const QString &dept, const QString &drug)
    {
        return prices(QStringLiteral("YP_PRICE"), QStringLiteral("BMBM=? and YPBM=?"), {dept, drug});
    }
    // The header table is named after the kind: TJD reads TJD_ZB.
    QString stored(const QString &kind, const QString &number, const char *column)
    {
        return main().scalar(QStringLiteral("select %1 from %2_ZB where ID=?").arg(QLatin1String(column), kind), {number})
            .toString();
    }

    // Held by pointer, so references handed out by saved() stay valid when the vector grows.
    std::vector<std::unique_ptr<DocumentEngine>> m_engines;
};

TEST_P(PriceDocumentTest, TheAuditWritesTheMasterPricesTheUppermostLineWinsAndTheCancelRestoresTheOldOnes)
{
    drugPriced(QStringLiteral("D1"), 10);
    drugPriced(QStringLiteral("D2"), 20);
    // D1 stands on the first and third lines with 12 and 13. Posting goes from the last line up,
    // so the first line's 12 is the price that remains.
    DocumentEngine &e = saved(kPriceAdjustmentKind, {{"D1", 10, 12}, {"D2", 20, 22}, {"D1", 10, 13}, {"GONE", 1, 2}});
    EXPECT_EQ(stored(QStringLiteral("TJD"), e.number(), "LX"), QStringLiteral("0")) << "an empty target is the master";
    // The operator changes before the audit and again before the cancel, so SHR shows who took the
    // latest step.
    core::Session().OperatorName = QStringLiteral("调价员");
    ASSERT_TRUE(e.audit(PostingInput::fromSession()).done());
    EXPECT_EQ(masterPrices(QStringLiteral("D1")), QStringLiteral("12"));
    EXPECT_EQ(masterPrices(QStringLiteral("D2")), QStringLiteral("22"));
    EXPECT_EQ(masterPrices(QStringLiteral("GONE")), QStringLiteral("none")) << "a drug not in the master is passed over";
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from YP_PRICE")).toInt(), 0);
    EXPECT_EQ(stored(QStringLiteral("TJD"), e.number(), "SH"), QStringLiteral("T"));
    EXPECT_EQ(stored(QStringLiteral("TJD"), e.number(), "SHR"), QStringLiteral("调价员"));

    // Whatever the prices became meanwhile, the cancel writes the old ones.
    main().execute(QStringLiteral("update BM_YP set LSJ=99 where BM='D2'"));
    core::Session().OperatorName = QStringLiteral("复核员");
    ASSERT_TRUE(e.cancel(PostingInput::fromSession()).done());
    // Both D1 lines carry the old price 10, so this result does not depend on which of them wins.
    EXPECT_EQ(masterPrices(QStringLiteral("D1")), QStringLiteral("10"));
    // A cancel that skipped LSJ would leave "20/99" here.
    EXPECT_EQ(masterPrices(QStringLiteral("D2")), QStringLiteral("20"));
    EXPECT_EQ(stored(QStringLiteral("TJD"), e.number(), "SH"), QStringLiteral("F"));
    EXPECT_EQ(stored(QStringLiteral("TJD"), e.number(), "SHR"), QStringLiteral("复核员"));
}

// The document belongs to 0103, whose prices are kept by its parent 01. D1 already has a price row
// there and D2 has none, so one audit covers both the update and the append.
TEST_P(PriceDocumentTest, TheDepartmentTargetWritesTheOwningDepartmentsRowsAndAnAppendedRowStaysAfterTheCancel)
{
    drugPriced(QStringLiteral("D1"), 10);
    drugPriced(QStringLiteral("D2"), 20);
    QVariantMap row{{"BMBM", "01"}, {"YPBM", "D1"}};
    // The row's 11 differs from the master's 10, so the cancel below shows that it restores the
    // line's old price and not the master's.
    for (const QString &c : SalePriceColumns())
        row.insert(c, 11);
    insert(QStringLiteral("YP_PRICE"), row);

    DocumentEngine &e = saved(kPriceAdjustmentKind, {{"D1", 11, 15}, {"D2", 20, 25}},
                              {{"LX", "1"}, {"BMBM", "0103"}, {"BMMC", "内科"}});
    ASSERT_TRUE(e.audit(PostingInput::fromSession()).done());
    EXPECT_EQ(departmentPrices(QStringLiteral("01"), QStringLiteral("D1")), QStringLiteral("15"));
    EXPECT_EQ(departmentPrices(QStringLiteral("01"), QStringLiteral("D2")), QStringLiteral("25"));
    // A row under 0103 would mean the prices were written to the document's department instead of
    // the owning one.
    EXPECT_EQ(departmentPrices(QStringLiteral("0103"), QStringLiteral("D1")), QStringLiteral("none"));
    EXPECT_EQ(masterPrices(QStringLiteral("D1")), QStringLiteral("10")) << "the master keeps its prices";

    ASSERT_TRUE(e.cancel(PostingInput::fromSession()).done());
    EXPECT_EQ(departmentPrices(QStringLiteral("01"), QStringLiteral("D1")), QStringLiteral("11"));
    // The row the audit appended is not deleted, it gets the line's old price. From then on D2 has
    // its own row in department 01, and the look-ups read that row instead of the master's prices.
    EXPECT_EQ(departmentPrices(QStringLiteral("01"), QStringLiteral("D2")), QStringLiteral("20"));
}

TEST_P(PriceDocumentTest, AFailingLastWriteLeavesEveryPriceAndTheHeaderAsTheyWere)
{
    drugPriced(QStringLiteral("D1"), 10);
    drugPriced(QStringLiteral("D2"), 20);
    // Both targets run on the same drugs. The second pass relies on the first having left the
    // master unchanged, which the checks at the end of the loop confirm.
    for (const char *target : {"0", "1"}) {
        DocumentEngine &e = saved(kPriceAdjustmentKind, {{"D1", 10, 12}, {"D2", 20, 22}}, {{"LX", target}});
        // Lines post from the last up: D1's write is the last one.
        lumora::testing::RefuseUpdates(main(), target == QLatin1String("0") ? QStringLiteral("BM_YP") : QStringLiteral("YP_PRICE"),
                                       target == QLatin1String("0") ? QStringLiteral("BM") : QStringLiteral("YPBM"),
                                       QStringLiteral("D1"));
        const Outcome outcome = e.audit(PostingInput::fromSession());
        EXPECT_EQ(outcome.status, Outcome::Status::Failed) << target;
        // The refusal concerns D1 alone, so an unchanged D2 shows that the whole posting was
        // undone and not just the refused write.
        EXPECT_EQ(masterPrices(QStringLiteral("D2")), QStringLiteral("20")) << target;
        // No price row existed before, so for target "1" a count of zero means that D2's new row
        // is gone too.
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from YP_PRICE")).toInt(), 0) << target;
        EXPECT_EQ(stored(QStringLiteral("TJD"), e.number(), "SH"), QStringLiteral("F")) << target;
        // The engine's own state has to agree with the stored SH, or a later audit or cancel would
        // start from the wrong one.
        EXPECT_FALSE(e.audited()) << target;
    }
}

// Each case leaves one header field blank, expects the refusal that names it, then fills the field
// and saves the same document again. The line holds nothing but a drug code throughout.
TEST_P(PriceDocumentTest, TheHeaderNeedsItsDepartmentAndPersonAndALineNothingButItsDrug)
{
    const struct
    {
        // A reference is enough, as the kind constants outlive the array.
        const QString &kind;
        const char *blank;
        const char *refusal;
    } cases[] = {
        {kPriceAdjustmentKind, "BMBM", "请先填写[部门]！"},
        {kPriceAdjustmentKind, "JBRBM", "请先填写[调价人]！"},
        {kPromotionKind, "JBRBM", "请先填写[经办人]！"},
    };
    for (const auto &c : cases) {
        DocumentEngine e(PriceKind(c.kind), main());
        const QString number = core::NewDocumentNumber(c.kind);
        e.open(number);
        e.create(number);
        e.header().FieldByName(QStringLiteral("BMBM")).SetAsString(QStringLiteral("01"));
        e.header().FieldByName(QStringLiteral("JBRBM")).SetAsString(QStringLiteral("0000"));
        // Blanked after both fields were filled, so exactly one is missing and the message can be
        // tied to it. The person's name in the message follows the kind's label: 调价人 for the
        // adjustment, 经办人 for the promotion.
        e.header().FieldByName(QLatin1String(c.blank)).SetAsString(QString());
        e.header().Post();
        e.lines().Append();
        e.numberNewLine(100);
        e.lines().FieldByName(QStringLiteral("YPBM")).SetAsString(QStringLiteral("D1"));
        e.lines().Post();
        const Outcome refused = e.save(SaveMode::Button);
        EXPECT_EQ(refused.status, Outcome::Status::Refused) << c.blank;
        EXPECT_EQ(refused.text, QString::fromUtf8(c.refusal));
        // The header was posted before the refused save, so it is put back into edit before the
        // field changes.
        e.header().Edit();
        e.header().FieldByName(QLatin1String(c.blank))
            .SetAsString(QLatin1String(c.blank) == QLatin1String("BMBM") ? QStringLiteral("01") : QStringLiteral("0000"));
        e.header().Post();
        // Uses the same engine, which shows that a refusal leaves the document open for
        // correction.
        const Outcome done = e.save(SaveMode::Button);
        EXPECT_TRUE(done.done()) << done.text.toStdString() << " a line without quantity or prices is stored";
    }
}

// The document is for every department ("%") and the look-up asks for 02, so the price 8 also
// shows that such a promotion reaches a department it does not name.
TEST_P(PriceDocumentTest, APromotionAppliesOnceAuditedAndStopsAtOnceWhenCancelledTouchingNoPrice)
{
    drugPriced(QStringLiteral("D1"), 10);
    // One date serves both the period and the look-ups, so the result does not hang on the
    // session's date. It is also the first day of the period, which must already count.
    const QDate today = QDate::currentDate();
    DocumentEngine &e = saved(kPromotionKind, {{"D1", 10, 8}},
                              {{"BMBM", "%"}, {"BMMC", "全部"}, {"SSSJ1", QDateTime(today, QTime(0, 0))},
                               {"SSSJ2", QDateTime(today.addDays(30), QTime(0, 0))}});
    EXPECT_DOUBLE_EQ(core::GetPromotionPrice(QStringLiteral("02"), QStringLiteral("D1"), QStringLiteral("LSJ"), today), 0)
        << "an unaudited promotion never applies";
    ASSERT_TRUE(e.audit(PostingInput::fromSession()).done());
    EXPECT_DOUBLE_EQ(core::GetPromotionPrice(QStringLiteral("02"), QStringLiteral("D1"), QStringLiteral("LSJ"), today), 8);
    // The promotion price of 8 is found by the look-up while the master still holds 10.
    EXPECT_EQ(masterPrices(QStringLiteral("D1")), QStringLiteral("10"));
    ASSERT_TRUE(e.cancel(PostingInput::fromSession()).done());
    // Zero stands for no promotion, the same answer as before the audit.
    EXPECT_DOUBLE_EQ(core::GetPromotionPrice(QStringLiteral("02"), QStringLiteral("D1"), QStringLiteral("LSJ"), today), 0);
    EXPECT_EQ(masterPrices(QStringLiteral("D1")), QStringLiteral("10"));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from YP_PRICE")).toInt(), 0);
}

// The drugs differ in one respect each: A3 is not discountable, A4 is not active, B1 is in another
// category, and C1's category 1 must not be taken for 01. A2 is listed first but comes after A1,
// because category 01 sorts before 0101.
TEST_P(PriceDocumentTest, ACategoryBringsItsSubCategoriesDiscountableActiveDrugsWithTheDepartmentsPrices)
{
    const struct
    {
        const char *code, *category, *discountable, *active;
    } drugs[] = {{"A2", "0101", "T", "T"}, {"A1", "01", "T", "T"}, {"A3", "01", "F", "T"},
                 {"A4", "01", "T", "F"},   {"B1", "02", "T", "T"}, {"C1", "1", "T", "T"}};
    for (const auto &d : drugs) {
        QVariantMap row{{"BM", d.code}, {"MC", d.code}, {"LB", d.category}, {"DZ_FLAG", d.discountable},
                        {"QY_FLAG", d.active}, {"JJ", 3}, {"CB_FLAG", "M"}, {"JG_FLAG", "F"}, {"MJSL", 1}};
        for (const QString &c : SalePriceColumns())
            row.insert(c, 10);
        insert(QStringLiteral("BM_YP"), row);
    }
    // Only A2 gets a row in department 01, so a single result can show both sources: 7 from the
    // row and 10 from the master for A1.
    QVariantMap own{{"BMBM", "01"}, {"YPBM", "A2"}};
    for (const QString &c : SalePriceColumns())
        own.insert(c, 7);
    insert(QStringLiteral("YP_PRICE"), own);

    auto codes = [](const QList<PricedDrug> &list) {
        QStringList out;
        // All eight prices of a drug are equal here, so one of them stands for the rest.
        for (const PricedDrug &d : list)
            out << d.code + QLatin1Char(':') + QString::number(d.prices[1].toDouble());
        return out.join(QLatin1Char(' '));
    };
    EXPECT_EQ(codes(CategoryDrugs(main(), QStringLiteral("01"), QString())), QStringLiteral("A1:10 A2:10"));
    EXPECT_EQ(codes(CategoryDrugs(main(), QStringLiteral("01"), QStringLiteral("01"))), QStringLiteral("A1:10 A2:7"));
    // "%" as department reads the master's prices, so A2 is back at 10 although its department row
    // exists.
    EXPECT_EQ(codes(CategoryDrugs(main(), QStringLiteral("01"), QStringLiteral("%"))), QStringLiteral("A1:10 A2:10"));
    EXPECT_EQ(codes(CategoryDrugs(main(), QStringLiteral("%"), QString())), QStringLiteral("A1:10 A2:10 B1:10 C1:10"));
    const QList<PricedDrug> one = PricedDrugByCode(main(), QStringLiteral("A2"), QStringLiteral("01"));
    ASSERT_EQ(one.size(), 1);
    EXPECT_DOUBLE_EQ(one[0].purchasePrice.toDouble(), 3) << "the purchase price stays the master's";
    // A4 is discountable, so being inactive is what excludes it. The look-up by code does not test
    // DZ_FLAG at all.
    EXPECT_TRUE(PricedDrugByCode(main(), QStringLiteral("A4"), QString()).isEmpty());
}

TEST_P(PriceDocumentTest, TheMarkupPricesEveryLineFromItsPurchasePriceAndLeavesTheOldPrices)
{
    // ApplyMarkup rounds to this setting, so it is fixed here for the expected figures to hold.
    core::Settings().PriceDecimals = 2;
    DocumentEngine &e = saved(kPriceAdjustmentKind, {{"D1", 20, 20}, {"D2", 20, 20}});
    db::Dataset &lines = e.lines();
    lines.First();
    lines.Edit();
    // Only the first line gets a purchase price; the second keeps none and covers the zero case.
    lines.FieldByName(QStringLiteral("JJ")).SetAsFloat(12.34);
    lines.Post();
    // Item 1 is LSJ: 12.34 × 1.10 = 13.574, rounded to 13.57.
    ApplyMarkup(lines, 1, 10);
    // ApplyMarkup moves the current record, so the line is chosen again before it is read.
    lines.First();
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("LSJ")).AsFloat(), 13.57);
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("LSJ_OLD")).AsFloat(), 20);
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("HYJ")).AsFloat(), 20) << "only the chosen column";
    lines.Next();
    // An empty purchase price counts as 0, and the markup replaces the earlier 20 with 0 instead
    // of skipping the line.
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("LSJ")).AsFloat(), 0) << "no purchase price";
    // Item 7 is P5, the last column: 12.34 × 0.5 = 6.17.
    ApplyMarkup(lines, 7, -50);
    lines.First();
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("P5")).AsFloat(), 6.17) << "a markdown";
}

// Supplies the parameters for the cases above; a TEST_P without an instantiation does not run.
LUMORA_INSTANTIATE_ENGINES(PriceDocumentTest);

} // namespace
