/*
 * Checks drug and batch selection at three levels. Plain tests cover the expiry rule, its colour
 * bands and the mode list without a database. DrugListTest runs the query builders against tables
 * it fills and compares the rows that come back. DrugPickerDialogTest adds the dialogs on top,
 * with a ScriptedResponder answering what they show. Expiry dates are given as offsets from one
 * fixed reference date, and settings and rights that steer a result are set in the test before the
 * list is opened or the handler is called.
 */
#include "core/pickers/drug_pickers.h"
#include "core/pickers/choice_scph.h"
#include "core/pickers/choice_yp.h"
#include "core/figures/expiry.h"

#include "testing/core_fixture.h"
#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVariantMap>

namespace lumora::core {
namespace {

using ::lumora::testing::MatchMode;
using ::lumora::testing::ScriptedResponder;
using ui::Answer;

QString u(const char *text) { return QString::fromUtf8(text); }

// Handed to the expiry functions and batch pickers in place of the current date, so a batch 59
// days from expiry stays 59 days away whenever the tests run.
const QDate kRef(2026, 12, 21);

// ---- the expiry rule, without a database -----------------------------------------------------

TEST(ExpiryRule, ExpiredOnlyBeforeTheReferenceDateAndWithAShelfLife)
{
    const struct
    {
        // Zero or a negative value means the batch has no shelf life, which switches the expiry
        // test off however old the date is.
        int shelfLife;
        QVariant expiry;
        bool expired;
    } cases[] = {
        {360, QDate(2026, 12, 20), true},
        {360, QDate(2026, 12, 21), false}, // on the reference date itself
        {360, QDate(2026, 12, 22), false},
        {360, QDateTime(QDate(2026, 12, 21), QTime(23, 59)), false},
        {360, QDateTime(QDate(2026, 12, 20), QTime(23, 59)), true},
        {360, QStringLiteral("2026-12-20 00:00:00"), true},
        {360, QStringLiteral("2026-12-21"), false},
        {0, QDate(2020, 1, 1), false},  // no shelf life: never expired
        {-1, QDate(2020, 1, 1), false},
        {360, QVariant(), false},       // expiry not set
        {360, QStringLiteral(""), false},
        {360, QStringLiteral("长期"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsBatchExpired(c.shelfLife, c.expiry, kRef), c.expired)
            << c.shelfLife << " " << c.expiry.toString().toStdString();
    // An invalid reference date gives false even for a batch that would otherwise be expired, so a
    // missing date blocks nothing.
    EXPECT_FALSE(IsBatchExpired(360, QDate(2026, 12, 20), QDate())) << "no reference date";
}

// Each band includes its lower bound: 0 to 59 days is Under60, 60 to 89 Under90, 90 to 179
// Under180, and 180 or more Normal. The pairs 59/60, 89/90 and 179/180 would catch a comparison
// that is off by one.
TEST(ExpiryRule, ColourBandsAtTheirBoundaries)
{
    const struct
    {
        int shelfLife;
        // Negative values lie before the reference date. With a shelf life of 0, even -30 stays
        // Normal.
        int days; // from the reference date to the expiry
        ExpiryBand band;
    } cases[] = {
        {360, -1, ExpiryBand::Expired},   {360, 0, ExpiryBand::Under60},   {360, 59, ExpiryBand::Under60},
        {360, 60, ExpiryBand::Under90},   {360, 89, ExpiryBand::Under90},  {360, 90, ExpiryBand::Under180},
        {360, 179, ExpiryBand::Under180}, {360, 180, ExpiryBand::Normal},  {0, -30, ExpiryBand::Normal},
        {0, 10, ExpiryBand::Normal},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BatchExpiryBand(c.shelfLife, kRef.addDays(c.days), kRef), c.band) << c.shelfLife << "/" << c.days;
    EXPECT_EQ(BatchExpiryBand(360, QVariant(), kRef), ExpiryBand::Normal) << "shelf life without an expiry date";

    EXPECT_EQ(ExpiryBandColor(ExpiryBand::Expired), QColor(Qt::red));
    EXPECT_EQ(ExpiryBandColor(ExpiryBand::Under60), QColor(0, 255, 0));
    EXPECT_EQ(ExpiryBandColor(ExpiryBand::Under90), QColor(0, 128, 0));
    EXPECT_EQ(ExpiryBandColor(ExpiryBand::Under180), QColor(Qt::blue));
    // Normal has no colour of its own. Callers must test isValid() before painting with it.
    EXPECT_FALSE(ExpiryBandColor(ExpiryBand::Normal).isValid());
}

// The caller's list is positional: item 0 is the supplier or the add-new marker, item 1 set to "0"
// asks for single choice, and item 2 set to "0" asks for barred drugs only. Missing items leave
// their modes off.
TEST(DrugChoiceItems, ModeItemsOfTheList)
{
    const DrugChoiceItems none = ReadDrugChoiceItems({});
    EXPECT_TRUE(none.supplier.isEmpty());
    EXPECT_FALSE(none.addNewMode || none.singleChoice || none.barredOnly);

    const DrugChoiceItems all = ReadDrugChoiceItems({QStringLiteral("G01"), QStringLiteral("0"), QStringLiteral("0")});
    EXPECT_EQ(all.supplier, QStringLiteral("G01"));
    EXPECT_TRUE(all.singleChoice && all.barredOnly);

    const DrugChoiceItems add = ReadDrugChoiceItems({kAddNewDrugMarker, QStringLiteral("1")});
    EXPECT_TRUE(add.addNewMode);
    EXPECT_TRUE(add.supplier.isEmpty()) << "the marker is no supplier";
    EXPECT_FALSE(add.singleChoice);
}

// ---- lists on both engines -------------------------------------------------------------------

class DrugListTest : public testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAs(QStringLiteral("0101"), QStringLiteral("1"), u("张三"), QStringLiteral("zs"));
    }

    // Stores an enabled drug in category "0101" at cost 2.5. QVariantMap::insert replaces the
    // value of an existing key, so `extra` can both override a default and add a column; a null
    // QVariant stores no value.
    void addDrug(const QString &code, const QVariantMap &extra = {})
    {
        QVariantMap row{{QStringLiteral("BM"), code},
                        {QStringLiteral("MC"), u("阿莫西林胶囊") + code},
                        {QStringLiteral("LB"), QStringLiteral("0101")},
                        {QStringLiteral("QY_FLAG"), QStringLiteral("T")},
                        {QStringLiteral("JJ"), 2.5}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("BM_YP"), row);
    }

    // Stores one batch row. Available and book quantity start equal, the shelf life is 360 and the
    // batch is not barred. No expiry date is set unless `extra` brings YXQZ. The drug need not
    // exist in BM_YP, and several tests store batches without one.
    void addStock(const QString &dept, const QString &warehouse, const QString &drug, const QString &batch,
                  double available, const QVariantMap &extra = {})
    {
        QVariantMap row{{QStringLiteral("BMBM"), dept},      {QStringLiteral("CKBM"), warehouse},
                        {QStringLiteral("CKMC"), u("仓库") + warehouse},
                        {QStringLiteral("YPBM"), drug},      {QStringLiteral("SCPH"), batch},
                        {QStringLiteral("KYSL"), available}, {QStringLiteral("KCSL"), available},
                        {QStringLiteral("YXQX"), 360},       {QStringLiteral("CBJJ"), 1.5},
                        {QStringLiteral("ZT"), 0}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            row.insert(it.key(), it.value());
        insert(QStringLiteral("KC_KCDTB"), row);
    }

    // Leaves the cursor at the end of the dataset, so tests call First, Last or SetRecNo before
    // they act on a current row.
    QStringList codes(db::Dataset &ds, const char *column = "BM")
    {
        QStringList out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out << ds.FieldByName(QString::fromLatin1(column)).AsString();
        return out;
    }

    // A page size of 0 puts the whole result on one page, which lets the condition tests compare
    // complete lists.
    QStringList drugList(const SqlCondition &condition, int pageSize = 0, int page = 1)
    {
        int pages = 0, records = 0;
        OpenPagedQuery(m_list, QStringLiteral("BM_YP"), QStringLiteral("BM"), QStringLiteral("*"), condition,
                       pageSize, page, pages, records);
        return codes(m_list);
    }

    // "code=sum" of the stock picker's list, the sum empty when the drug has none.
    QStringList stockList(const TChoiceYP_KC &choice, const QString &category = QStringLiteral("%"))
    {
        // The sums dataset is prepared against the list before the list is opened, and loaded once
        // the listed drugs are known. SL is then read through m_list, so the check covers the link
        // between the two datasets as well as the sums.
        PrepareStockSums(m_sums, m_list);
        drugList(StockDrugCondition(category, choice, u("全部")));
        LoadStockSums(m_sums, m_list, choice);
        QStringList out;
        for (m_list.First(); !m_list.Eof(); m_list.Next())
            out << m_list.FieldByName(QStringLiteral("BM")).AsString() + QLatin1Char('=')
                       + m_list.FieldByName(QStringLiteral("SL")).AsString();
        return out;
    }

    void TearDown() override
    {
        // The datasets are members and would outlive this function, so they are closed before the
        // base class takes its own set-up down.
        m_list.Close();
        m_sums.Close();
        CoreTest::TearDown();
    }

    db::Dataset m_list;
    db::Dataset m_sums;
};

// The seeded drugs differ from the plain A01 in one respect each, so a wrong list points at the
// rule that failed. A02 is disabled, A03 hidden, A04 tied to a supplier, A05 in a marketing class
// and another category, A06 in category "02" with a barred batch, A07 without a category, and A08
// has an underscore in its category.
TEST_P(DrugListTest, DrugChoiceCondition)
{
    m_list.SetConnection(&main());
    addDrug(QStringLiteral("A01"));
    addDrug(QStringLiteral("A02"), {{QStringLiteral("QY_FLAG"), QStringLiteral("F")}});
    addDrug(QStringLiteral("A03"), {{QStringLiteral("BJ"), QStringLiteral("*")}});
    addDrug(QStringLiteral("A04"), {{QStringLiteral("GHSBM"), QStringLiteral("G01")}});
    addDrug(QStringLiteral("A05"), {{QStringLiteral("LB"), QStringLiteral("0102")}, {QStringLiteral("YXFL"), u("高毛利")}});
    addDrug(QStringLiteral("A06"), {{QStringLiteral("LB"), QStringLiteral("02")}});
    addDrug(QStringLiteral("A07"), {{QStringLiteral("LB"), QVariant()}});
    addDrug(QStringLiteral("A08"), {{QStringLiteral("LB"), QStringLiteral("01_1")}});
    addStock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("A06"), QStringLiteral("P1"), 5,
             {{QStringLiteral("ZT"), 1}});
    // A01 has stock that is not barred. It keeps the barred-only case from passing merely because
    // A06 has a stock row.
    addStock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("A01"), QStringLiteral("P1"), 5);

    const DrugChoiceItems plain;
    DrugChoiceItems supplier;
    supplier.supplier = QStringLiteral("G01");
    DrugChoiceItems barred;
    barred.barredOnly = true;
    const struct
    {
        // "%" stands for all categories; anything else is a prefix. "01" therefore takes in
        // "0101", "0102" and "01_1", while "0_" matches nothing because its underscore is not a
        // wildcard.
        const char *category;
        const DrugChoiceItems *items;
        const char *marketingClass;
        // The supplier in the items takes effect only with this setting on. The same supplier
        // lists one drug with it and five without.
        bool limitBySupplier;
        bool seeAll;
        QStringList expected;
    } cases[] = {
        // Disabled, hidden and uncategorised drugs are left out; "_" in a category is literal.
        {"%", &plain, "全部", false, false, {"A01", "A04", "A05", "A06", "A08"}},
        {"%", &plain, "全部", false, true, {"A01", "A03", "A04", "A05", "A06", "A08"}},
        {"01", &plain, "全部", false, false, {"A01", "A04", "A05", "A08"}},
        {"0101", &plain, "全部", false, false, {"A01", "A04"}},
        {"0_", &plain, "", false, false, {}},
        {"%", &plain, "高毛利", false, false, {"A05"}},
        {"%", &supplier, "全部", true, false, {"A04"}},
        {"%", &supplier, "全部", false, false, {"A01", "A04", "A05", "A06", "A08"}},
        {"%", &barred, "全部", false, false, {"A06"}},
    };
    for (const auto &c : cases) {
        Settings().LimitDrugsBySupplier = c.limitBySupplier;
        // Rights are kept as quoted names in one string. Both the setting and the rights are
        // assigned for every case, so no case inherits them from the one before.
        Session().OtherRights = c.seeAll ? QStringLiteral("'SEE_ALL_YP'") : QString();
        QStringList expected;
        for (const QString &code : c.expected)
            expected << code;
        EXPECT_EQ(drugList(DrugChoiceCondition(u(c.category), *c.items, u(c.marketingClass))), expected)
            << c.category << " " << c.marketingClass << " limit " << c.limitBySupplier << " all " << c.seeAll;
    }
}

// Page 2 must come out in key order although the rows were stored in another order, and the page
// and record counts must follow the condition in force.
TEST_P(DrugListTest, KeySetPageTwoWithAndWithoutFilter)
{
    m_list.SetConnection(&main());
    // Stored out of code order; the filter matches every second drug.
    for (const char *code : {"A07", "A02", "A05", "A01", "A04", "A03", "A06", "A08"})
        addDrug(QString::fromLatin1(code), {{QStringLiteral("GG"), QString::fromLatin1(code).back().digitValue() % 2
                                                                        ? u("10粒") : u("20片")}});
    // Sorts ahead of A01 but is disabled. If it were counted, page 2 would begin at A03 and there
    // would be 9 records.
    addDrug(QStringLiteral("A00"), {{QStringLiteral("QY_FLAG"), QStringLiteral("F")}});
    const SqlCondition all = DrugChoiceCondition(QStringLiteral("%"), {}, u("全部"));

    int pages = 0, records = 0;
    OpenPagedQuery(m_list, QStringLiteral("BM_YP"), QStringLiteral("BM"), QStringLiteral("*"), all, 3, 2, pages,
                   records);
    // Eight drugs at three to a page: A01 to A03, then A04 to A06, then A07 and A08, which makes
    // three pages.
    EXPECT_EQ(codes(m_list), (QStringList{"A04", "A05", "A06"}));
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(records, 8);

    // Works on a copy, so the filter is joined to the category condition and `all` keeps its
    // meaning.
    SqlCondition filtered = all;
    filtered.andAlso(BuildDrugFilter(u("规格"), u("粒")));
    OpenPagedQuery(m_list, QStringLiteral("BM_YP"), QStringLiteral("BM"), QStringLiteral("*"), filtered, 3, 2, pages,
                   records);
    // The odd codes A01, A03, A05 and A07 carry the matching specification. Three fill page 1,
    // leaving A07 alone on page 2 of 2.
    EXPECT_EQ(codes(m_list), (QStringList{"A07"}));
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(records, 4);
}

// Checks which drugs the stock picker lists and what quantity it shows, depending on warehouse,
// document kind and the negative-stock setting. Batches are summed per drug, and a drug can be
// listed with no sum at all.
TEST_P(DrugListTest, StockPickerJoinRules)
{
    m_list.SetConnection(&main());
    for (const char *code : {"B01", "B02", "B03", "B04", "B05"})
        addDrug(QString::fromLatin1(code));
    addDrug(QStringLiteral("B06"), {{QStringLiteral("QY_FLAG"), QStringLiteral("F")}});
    const QString d01 = QStringLiteral("01"), w1 = QStringLiteral("0101"), w2 = QStringLiteral("0102");
    // B01 has 3, 4 and -2 in the department. Its sum is 7 when only positive rows count, 5 when
    // negative ones count too, and 4 in the second warehouse alone.
    addStock(d01, w1, QStringLiteral("B01"), QStringLiteral("P1"), 3);
    addStock(d01, w2, QStringLiteral("B01"), QStringLiteral("P2"), 4);
    addStock(d01, w1, QStringLiteral("B01"), QStringLiteral("P3"), -2);
    addStock(d01, w2, QStringLiteral("B02"), QStringLiteral("P1"), 6);
    addStock(d01, w1, QStringLiteral("B03"), QStringLiteral("P1"), 0);
    addStock(d01, w1, QStringLiteral("B04"), QStringLiteral("P1"), -1);
    // Stock in another department. B05 must never show this 9, although it is listed when stock is
    // not required.
    addStock(QStringLiteral("02"), w1, QStringLiteral("B05"), QStringLiteral("P1"), 9);
    addStock(d01, w1, QStringLiteral("B06"), QStringLiteral("P1"), 9);

    // A sale without a warehouse covers the whole department; the two variants below change one
    // field each.
    TChoiceYP_KC sale{d01, {}, QStringLiteral("LSJ"), QStringLiteral("XSD"), {}};
    TChoiceYP_KC saleInW2 = sale;
    saleInW2.Warehouse = w2;
    TChoiceYP_KC order = sale;
    order.DocumentKind = QStringLiteral("XDD");
    const struct
    {
        const TChoiceYP_KC *choice;
        bool negative;
        QStringList expected;
    } cases[] = {
        // Only drugs with available stock in the department; negative rows do not count.
        {&sale, false, {"B01=7", "B02=6"}},
        {&saleInW2, false, {"B01=4", "B02=6"}},
        // Sales orders list every drug, those without stock with an empty quantity.
        {&order, false, {"B01=7", "B02=6", "B03=", "B04=", "B05="}},
        // With negative stock every drug is listed and every row counts.
        {&sale, true, {"B01=5", "B02=6", "B03=0", "B04=-1", "B05="}},
        {&saleInW2, true, {"B01=4", "B02=6", "B03=", "B04=", "B05="}},
    };
    for (const auto &c : cases) {
        // Set before stockList because it affects both steps: which drugs are listed and which
        // batch rows are added up. It explains B03, which shows 0 when its zero row counts and an
        // empty quantity when it does not.
        Settings().AllowNegativeStock = c.negative;
        QStringList expected;
        for (const QString &row : c.expected)
            expected << row;
        EXPECT_EQ(stockList(*c.choice), expected)
            << c.choice->DocumentKind.toStdString() << " " << c.choice->Warehouse.toStdString() << " " << c.negative;
    }
}

// Pairs the price asked for with the column shown and the columns hidden. Asking for the cost
// price shows LSJ instead, and the stock quantity SL drops out of the hidden list once the
// operator has 'POS_SEE_KCSL'. A sales order without a price name hides nothing, not even SL.
TEST_P(DrugListTest, StockPickerColumns)
{
    const struct
    {
        const char *price;
        const char *kind;
        const char *rights;
        const char *shown;
        const char *hidden;
    } cases[] = {
        {"PFJ", "XSD", "", "PFJ", "[SL][LSJ][HYJ][P1][P2][P3][P4][P5]"},
        {"CBJJ", "XSD", "'POS_SEE_KCSL'", "LSJ", "[PFJ][HYJ][P1][P2][P3][P4][P5]"},
        {"", "XDD", "", "", ""},
    };
    for (const auto &c : cases) {
        Session().OtherRights = QString::fromLatin1(c.rights);
        const TChoiceYP_KC choice{QStringLiteral("01"), {}, QString::fromLatin1(c.price), QString::fromLatin1(c.kind), {}};
        EXPECT_EQ(StockDrugPriceColumn(choice), QString::fromLatin1(c.shown)) << c.price;
        EXPECT_EQ(StockDrugHiddenColumns(choice), QString::fromLatin1(c.hidden)) << c.price;
    }
}

// Batches come earliest expiry first, with ties settled by batch number and undated batches last.
// The last point matters because database engines differ in where they sort nulls.
TEST_P(DrugListTest, BatchesEarliestExpiryFirst)
{
    m_list.SetConnection(&main());
    const QString d01 = QStringLiteral("01"), drug = QStringLiteral("C01");
    const auto expiry = [](int days) { return QDateTime(kRef.addDays(days), QTime(0, 0)); };
    // P9 and P5 expire on the same day. P9 is stored first and sits in the lower warehouse code,
    // so finding P5 ahead of it shows that the batch number decides.
    addStock(d01, QStringLiteral("0101"), drug, QStringLiteral("P9"), 1, {{QStringLiteral("YXQZ"), expiry(30)}});
    addStock(d01, QStringLiteral("0102"), drug, QStringLiteral("P5"), 1, {{QStringLiteral("YXQZ"), expiry(30)}});
    addStock(d01, QStringLiteral("0101"), drug, QStringLiteral("P1"), 1, {{QStringLiteral("YXQZ"), expiry(400)}});
    addStock(d01, QStringLiteral("0101"), drug, QStringLiteral("P0"), 1, {{QStringLiteral("YXQZ"), QVariant()}});
    addStock(d01, QStringLiteral("0101"), drug, QStringLiteral("P3"), 1, {{QStringLiteral("YXQZ"), expiry(-5)}});
    // P7 and P8 would expire before all the others. With zero and negative quantities they must
    // not be listed at all.
    addStock(d01, QStringLiteral("0101"), drug, QStringLiteral("P7"), 0, {{QStringLiteral("YXQZ"), expiry(-9)}});
    addStock(d01, QStringLiteral("0101"), drug, QStringLiteral("P8"), -3, {{QStringLiteral("YXQZ"), expiry(-9)}});
    addStock(QStringLiteral("02"), QStringLiteral("0201"), drug, QStringLiteral("P2"), 1);

    OpenBatchList(m_list, d01, {}, drug);
    EXPECT_EQ(codes(m_list, "SCPH"), (QStringList{"P3", "P5", "P9", "P1", "P0"}));
    OpenBatchList(m_list, d01, QStringLiteral("0102"), drug);
    EXPECT_EQ(codes(m_list, "SCPH"), (QStringList{"P5"}));
}

// Each drug gets exactly one batch with one special property, so opening a drug's batch list puts
// that batch under the cursor, where BatchRefusal looks.
TEST_P(DrugListTest, SalesRefuseBarredAndExpiredBatchesOnly)
{
    m_list.SetConnection(&main());
    const QString d01 = QStringLiteral("01"), w = QStringLiteral("0101");
    const auto expiry = [](int days) { return QDateTime(kRef.addDays(days), QTime(0, 0)); };
    addStock(d01, w, QStringLiteral("C01"), QStringLiteral("BARRED"), 1,
             {{QStringLiteral("ZT"), 1}, {QStringLiteral("YXQZ"), expiry(100)}});
    addStock(d01, w, QStringLiteral("C02"), QStringLiteral("EXPIRED"), 1, {{QStringLiteral("YXQZ"), expiry(-1)}});
    addStock(d01, w, QStringLiteral("C03"), QStringLiteral("TODAY"), 1, {{QStringLiteral("YXQZ"), expiry(0)}});
    // The date lies 400 days back, but a shelf life of 0 means the batch never counts as expired.
    addStock(d01, w, QStringLiteral("C04"), QStringLiteral("NOLIFE"), 1,
             {{QStringLiteral("YXQX"), 0}, {QStringLiteral("YXQZ"), expiry(-400)}});
    addStock(d01, w, QStringLiteral("C05"), QStringLiteral("NODATE"), 1, {{QStringLiteral("YXQZ"), QVariant()}});

    const QString barred = u("当前行的药品已禁售！"), expired = u("当前行的药品已过期！");
    const struct
    {
        const char *drug;
        // Sales and till sales ("XSD", "XSD_POS") are refused; the same batches pass for "XTD",
        // "THD" and an empty kind.
        const char *kind;
        QString refusal;
    } cases[] = {
        {"C01", "XSD", barred},  {"C01", "XSD_POS", barred}, {"C01", "XTD", {}}, {"C01", "THD", {}},
        {"C02", "XSD", expired}, {"C02", "XSD_POS", expired}, {"C02", "XTD", {}}, {"C02", "", {}},
        {"C03", "XSD", {}},      {"C04", "XSD", {}},         {"C05", "XSD", {}},
    };
    for (const auto &c : cases) {
        OpenBatchList(m_list, d01, {}, QString::fromLatin1(c.drug));
        // Stops the test here when the list is empty or ambiguous, since the refusal below would
        // then be read from the wrong row or from none.
        ASSERT_EQ(m_list.RecordCount(), 1) << c.drug;
        EXPECT_EQ(BatchRefusal(m_list, QString::fromLatin1(c.kind), kRef), c.refusal) << c.drug << " " << c.kind;
    }

    // The stored rule in SQL agrees with the one in C++.
    const SqlCondition cond = ExpiredBatchCondition(main().dialect(), kRef);
    int pages = 0, records = 0;
    OpenPagedQuery(m_list, QStringLiteral("KC_KCDTB"), QStringLiteral("SCPH"), QStringLiteral("SCPH"), cond, 0, 1,
                   pages, records);
    // Run over all five batches, the condition finds just one: the batch expiring on the reference
    // date, the one without a shelf life and the undated one are left out, as in the C++ rule.
    EXPECT_EQ(codes(m_list, "SCPH"), (QStringList{"EXPIRED"}));
}

// The batch is stored with a cost of 0 and its drug with 8.25. Which of the two comes back depends
// on the negative-stock setting, and the remaining fields are copied from the current batch row.
TEST_P(DrugListTest, ChosenBatchAndCostFallback)
{
    m_list.SetConnection(&main());
    addDrug(QStringLiteral("C01"), {{QStringLiteral("JJ"), 8.25}});
    addStock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("C01"), QStringLiteral("P1"), 4,
             {{QStringLiteral("CBJJ"), 0},
              {QStringLiteral("YXQZ"), QDateTime(QDate(2027, 6, 30), QTime(0, 0))},
              {QStringLiteral("SCRQ"), QDateTime(QDate(2025, 7, 1), QTime(0, 0))},
              {QStringLiteral("HWBH"), QStringLiteral("H-1")},
              {QStringLiteral("DWBM"), QStringLiteral("G01")},
              {QStringLiteral("DWMC"), u("供货商")}});
    OpenBatchList(m_list, QStringLiteral("01"), {}, QStringLiteral("C01"));

    Settings().AllowNegativeStock = false;
    TChoiceSCPH c = BatchChoiceOf(m_list, QStringLiteral("C01"));
    EXPECT_EQ(c.SCPH, QStringLiteral("P1"));
    EXPECT_EQ(c.CKBM, QStringLiteral("0101"));
    EXPECT_EQ(c.CKMC, u("仓库0101"));
    EXPECT_EQ(c.HWBH, QStringLiteral("H-1"));
    EXPECT_EQ(c.DWBM, QStringLiteral("G01"));
    EXPECT_EQ(c.DWMC, u("供货商"));
    // Only the date part is compared, so the time that may follow it in the text does not matter.
    EXPECT_TRUE(c.YXQZ.startsWith(QStringLiteral("2027-06-30"))) << c.YXQZ.toStdString();
    EXPECT_TRUE(c.SCRQ.startsWith(QStringLiteral("2025-07-01"))) << c.SCRQ.toStdString();
    EXPECT_DOUBLE_EQ(c.KYSL, 4);
    EXPECT_DOUBLE_EQ(c.CBJJ, 0) << "cost stays without negative stock";

    Settings().AllowNegativeStock = true;
    // The drug's own price stands in only when the batch has no cost and negative stock is
    // allowed. With no drug code passed, the code is taken from the row, with the same result.
    EXPECT_DOUBLE_EQ(BatchChoiceOf(m_list, QStringLiteral("C01")).CBJJ, 8.25);
    EXPECT_DOUBLE_EQ(BatchChoiceOf(m_list, {}).CBJJ, 8.25) << "the row's drug when none is given";
}

// Instantiation goes by suite name, so the derived dialog suite needs a line of its own at the
// end.
LUMORA_INSTANTIATE_ENGINES(DrugListTest);

// ---- the dialogs -----------------------------------------------------------------------------

class DrugPickerDialogTest : public DrugListTest
{
protected:
    // A parent of "*" makes a top-level category; any other value names the category above it.
    void addCategory(const QString &code, const QString &parent)
    {
        insert(QStringLiteral("BM_YPLB"), {{QStringLiteral("BM"), code},
                                           {QStringLiteral("MC"), u("类") + code},
                                           {QStringLiteral("FL"), parent},
                                           {QStringLiteral("QY_FLAG"), QStringLiteral("T")}});
    }

    void selectNode(PickerDialog &dialog, const QString &code)
    {
        for (QTreeWidgetItemIterator it(dialog.Tree()); *it; ++it)
            if (TreeNodeCode(*it) == code) {
                // Changing the current item runs the picker's tree handling, including the
                // question about unsaved changes, so callers must queue the expected answers
                // first.
                dialog.Tree()->setCurrentItem(*it);
                return;
            }
        // Records a failure without stopping the test, so a missing node also shows up in the
        // checks that follow.
        ADD_FAILURE() << "no node " << code.toStdString();
    }
};

// Follows one drug with an expired batch, a batch without a number and a good batch in another
// warehouse through the dialog, through the launcher and through ShowBatches.
TEST_P(DrugPickerDialogTest, BatchPickerChoosesRefusesAndSkipsEmptyBatches)
{
    const QString d01 = QStringLiteral("01"), w1 = QStringLiteral("0101");
    const auto expiry = [](int days) { return QDateTime(kRef.addDays(days), QTime(0, 0)); };
    addStock(d01, w1, QStringLiteral("C01"), QStringLiteral(""), 2, {{QStringLiteral("YXQZ"), expiry(10)}});
    addStock(d01, w1, QStringLiteral("C01"), QStringLiteral("OLD"), 2, {{QStringLiteral("YXQZ"), expiry(-1)}});
    addStock(d01, QStringLiteral("0102"), QStringLiteral("C01"), QStringLiteral("NEW"), 3,
             {{QStringLiteral("YXQZ"), expiry(200)}, {QStringLiteral("DWBM"), QStringLiteral("G01")}});

    {
        ScriptedResponder responder;
        TFormChoiceSCPH dialog(nullptr, d01, {}, QStringLiteral("C01"), QStringLiteral("XSD"), kRef, true);
        // Days to expiry are -1, 10 and 200, which gives this order and the bands Expired, Under60
        // and Normal checked below.
        ASSERT_EQ(codes(dialog.List(), "SCPH"), (QStringList{"OLD", "", "NEW"}));
        EXPECT_EQ(dialog.RowBand(0), ExpiryBand::Expired);
        EXPECT_EQ(dialog.RowBand(1), ExpiryBand::Under60);
        EXPECT_EQ(dialog.RowBand(2), ExpiryBand::Normal);
        EXPECT_TRUE(dialog.Grid()->footerVisible());

        // codes() left the cursor at the end, so the list goes back to the expired batch before
        // the first attempt.
        dialog.List().First();
        // Queued before the click because the message box is answered while btOKClick is still
        // running. Just one message is expected for the three attempts.
        responder.expectMessage(u("当前行的药品已过期！"), Answer::Ok).withCaption(u("提示：")).withIcon(ui::Icon::Warning);
        EXPECT_FALSE(dialog.btOKClick());
        dialog.List().Next(); // the empty batch number: nothing happens, nothing is said
        EXPECT_FALSE(dialog.btOKClick());
        dialog.List().Next();
        EXPECT_TRUE(dialog.btOKClick());
        EXPECT_EQ(dialog.Result().SCPH, QStringLiteral("NEW"));
        EXPECT_EQ(dialog.Result().CKBM, QStringLiteral("0102"));
    }
    {
        // A return takes the expired batch; without the stock flag the quantity is not shown.
        TFormChoiceSCPH dialog(nullptr, d01, {}, QStringLiteral("C01"), QStringLiteral("XTD"), kRef, false);
        EXPECT_FALSE(dialog.Grid()->columnByField(QStringLiteral("KYSL"))->isVisible());
        EXPECT_FALSE(dialog.Grid()->footerVisible());
        dialog.List().First();
        EXPECT_TRUE(dialog.btOKClick());
        // The same batch that the sale refused is returned here, because the document kind is a
        // return.
        EXPECT_EQ(dialog.Result().SCPH, QStringLiteral("OLD"));
    }

    // The launcher: the record's warehouse limits the list; a cancel leaves the record alone.
    TChoiceSCPH choice;
    // The record works both ways: its warehouse narrows the list going in, and its fields are
    // overwritten coming out. Only the "NEW" batch is in this warehouse.
    choice.CKBM = QStringLiteral("0102");
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormChoiceSCPH"), [](QDialog &d) {
            auto &picker = static_cast<TFormChoiceSCPH &>(d);
            EXPECT_EQ(picker.List().RecordCount(), 1);
            picker.btExitClick();
            return d.result();
        });
        EXPECT_FALSE(ChooseBatch(choice, d01, QStringLiteral("C01"), QStringLiteral("XSD"), kRef, true));
    }
    EXPECT_TRUE(choice.SCPH.isEmpty());
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormChoiceSCPH"), [](QDialog &d) {
            static_cast<TFormChoiceSCPH &>(d).btOKClick();
            return d.result();
        });
        // The list holds a single row, already current when the dialog opens, so OK needs no
        // positioning.
        EXPECT_TRUE(ChooseBatch(choice, d01, QStringLiteral("C01"), QStringLiteral("XSD"), kRef, true));
    }
    EXPECT_EQ(choice.SCPH, QStringLiteral("NEW"));
    EXPECT_EQ(choice.DWBM, QStringLiteral("G01"));
    EXPECT_DOUBLE_EQ(choice.KYSL, 3);

    // ShowBatches leaves the caller's query on the chosen row.
    OpenBatchList(m_list, d01, {}, QStringLiteral("C01"));
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormChoiceSCPH"), [](QDialog &d) {
            auto &picker = static_cast<TFormChoiceSCPH &>(d);
            picker.List().Last();
            picker.btOKClick();
            return d.result();
        });
        ShowBatches(m_list, QStringLiteral("XSD"), false, kRef);
    }
    // The picker worked on the caller's own query, so the choice is conveyed by where the cursor
    // stands, and the query has to stay open for that.
    EXPECT_TRUE(m_list.Active());
    EXPECT_EQ(m_list.FieldByName(QStringLiteral("SCPH")).AsString(), QStringLiteral("NEW"));
}

// Renders the grid and counts coloured pixels, which shows that the band colour reaches the screen
// and lands on the right row.
TEST_P(DrugPickerDialogTest, BatchRowsArePaintedInTheirBandColour)
{
    const auto expiry = [](int days) { return QDateTime(kRef.addDays(days), QTime(0, 0)); };
    addStock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("C01"), QStringLiteral("P1"), 1,
             {{QStringLiteral("YXQZ"), expiry(-1)}});
    addStock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("C01"), QStringLiteral("P2"), 1,
             {{QStringLiteral("YXQZ"), expiry(30)}});
    addStock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("C01"), QStringLiteral("P3"), 1,
             {{QStringLiteral("YXQZ"), expiry(400)}});
    TFormChoiceSCPH dialog(nullptr, QStringLiteral("01"), {}, QStringLiteral("C01"), QStringLiteral("XTD"), kRef, true);
    dialog.resize(800, 400);
    dialog.show();
    // The third batch serves only to carry the highlight, which would otherwise hide the band
    // colour of one of the two rows being tested.
    dialog.List().Last(); // the current row is drawn highlighted
    QApplication::processEvents();

    ui::DataGrid &grid = *dialog.Grid();
    const QImage image = grid.viewport()->grab().toImage();
    // Pixels of a cell's text near the colour.
    const auto pixels = [&](int row, const QColor &color) {
        // Clipped to the image, since a cell may reach beyond the visible part and pixelColor
        // needs coordinates inside it.
        const QRect cell = grid.visualRect(grid.model()->index(row, 1)).intersected(image.rect());
        int count = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QColor p = image.pixelColor(x, y);
                // Smoothed text seldom has the exact colour, so each channel may differ by up to
                // 59. A pixel of (200, 50, 50) counts as red, with differences of 55, 50 and 50,
                // but not as green.
                count += qAbs(p.red() - color.red()) < 60 && qAbs(p.green() - color.green()) < 60
                         && qAbs(p.blue() - color.blue()) < 60;
            }
        return count;
    };
    EXPECT_GT(pixels(0, ExpiryBandColor(ExpiryBand::Expired)), 0);
    // Looking for the other row's colour as well catches colours that are painted but shifted by a
    // row.
    EXPECT_EQ(pixels(0, ExpiryBandColor(ExpiryBand::Under60)), 0);
    EXPECT_GT(pixels(1, ExpiryBandColor(ExpiryBand::Under60)), 0);
    EXPECT_EQ(pixels(1, ExpiryBandColor(ExpiryBand::Expired)), 0);
    dialog.hide();
}

// Runs the same query object through the three outcomes: a single row that needs no dialog, a
// choice, and a cancel. As the checks show, true means the user cancelled.
TEST_P(DrugPickerDialogTest, PickDrugRow)
{
    addDrug(QStringLiteral("A01"));
    addDrug(QStringLiteral("A02"));
    m_list.SetConnection(&main());
    m_list.SetSQL(QStringLiteral("select * from BM_YP where BM=? order by BM"));
    m_list.SetParams({QStringLiteral("A01")});
    m_list.Open();
    Settings().AllowBeep = true;
    {
        ScriptedResponder responder; // one row: no dialog
        EXPECT_FALSE(PickDrugRow(m_list));
    }
    EXPECT_TRUE(m_list.Active());
    // Compared in upper case so that the case in which an engine reports column names does not
    // matter. Seeing the bare name shows that no caption was set.
    EXPECT_EQ(m_list.FieldByName(QStringLiteral("BM")).DisplayLabel().toUpper(), QStringLiteral("BM")) << "left as it was";

    m_list.SetSQL(QStringLiteral("select * from BM_YP order by BM"));
    m_list.ClearParams();
    m_list.Open();
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormShowYP"), [](QDialog &d) {
            auto &picker = static_cast<TFormShowYP &>(d);
            picker.List().Last();
            picker.btOKClick();
            return d.result();
        });
        EXPECT_FALSE(PickDrugRow(m_list, QStringLiteral("PFJ")));
    }
    EXPECT_EQ(m_list.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("A02"));
    // Captions and visibility set for the dialog stay on the caller's fields after a choice,
    // unlike in the single-row case.
    EXPECT_EQ(m_list.FieldByName(QStringLiteral("BM")).DisplayLabel(), u("药品编码"));
    EXPECT_TRUE(m_list.FieldByName(QStringLiteral("PFJ")).Visible());
    EXPECT_TRUE(m_list.FieldByName(QStringLiteral("LSJ")).Visible());
    EXPECT_FALSE(m_list.FieldByName(QStringLiteral("TM")).Visible());
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormShowYP"), [](QDialog &d) {
            static_cast<TFormShowYP &>(d).btExitClick();
            return d.result();
        });
        // The choice left both rows loaded, so this call has something to choose from and shows
        // the dialog again.
        EXPECT_TRUE(PickDrugRow(m_list));
    }
    EXPECT_FALSE(m_list.Active()) << "a cancel closes the caller's query";
}

// The caller's list is the store of ticks: the dialog writes codes into it directly, so they
// survive a page change that reloads the rows. New ticks go to the end, and unticking removes the
// code, so ticking again loses its earlier place.
TEST_P(DrugPickerDialogTest, TicksSurvivePagingInTickOrder)
{
    for (const char *code : {"A01", "A02", "A03", "A04", "A05"})
        addDrug(QString::fromLatin1(code));
    // Has to be written before the dialog is built, because the page size is read during
    // construction.
    FormDM->DefaultIni->WriteInteger(QStringLiteral("FormChoiceYP"), QStringLiteral("PageSize"), 2);
    // No supplier, and "1" rather than "0" in second place, so several drugs may be ticked.
    QStringList list{QString(), QStringLiteral("1")};
    ScriptedResponder responder;
    TFormChoiceYP dialog(nullptr, list);
    EXPECT_TRUE(list.isEmpty()) << "cleared when the picker starts";
    ASSERT_EQ(codes(dialog.List()), (QStringList{"A01", "A02"}));

    dialog.List().SetRecNo(2);
    dialog.ToggleCurrentRow();
    ASSERT_TRUE(dialog.Pager()->nextPage());
    dialog.List().Last();
    dialog.ToggleCurrentRow();
    dialog.List().First();
    dialog.ToggleCurrentRow();
    dialog.ToggleCurrentRow(); // untick A03
    dialog.ToggleCurrentRow();
    // A02 was ticked on page 1 and A04 on page 2. A03 was ticked, unticked and ticked again, and
    // so comes last.
    EXPECT_EQ(list, (QStringList{"A02", "A04", "A03"}));
    EXPECT_EQ(dialog.List().FieldByName(QStringLiteral("XZ")).AsString(), QStringLiteral("T"));

    ASSERT_TRUE(dialog.Pager()->firstPage());
    EXPECT_EQ(dialog.List().FieldByName(QStringLiteral("XZ")).AsString(), QString()) << "A01";
    dialog.btSelectAllClick();
    // Page 1 holds A01 and A02. A02 is already in the list and keeps its place, so only A01 is
    // added.
    EXPECT_EQ(list, (QStringList{"A02", "A04", "A03", "A01"}));
    dialog.btClearAllClick();
    // Clearing takes away the codes of the page on show, A01 and A02; ticks made on page 2 stay.
    EXPECT_EQ(list, (QStringList{"A04", "A03"}));

    // The current row joins only when nothing is ticked.
    EXPECT_TRUE(dialog.btOKClick());
    EXPECT_EQ(list, (QStringList{"A04", "A03"}));
}

// In single choice the tick column and the select-all button are out of use, and OK returns the
// current row alone. The mode items passed in do not reappear in the result.
TEST_P(DrugPickerDialogTest, SingleChoiceTakesTheCurrentRow)
{
    addDrug(QStringLiteral("A01"));
    addDrug(QStringLiteral("A02"));
    QStringList list{QString(), QStringLiteral("0")};
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormChoiceYP"), [](QDialog &d) {
            auto &picker = static_cast<TFormChoiceYP &>(d);
            EXPECT_FALSE(picker.SelectAllButton()->isEnabled());
            EXPECT_FALSE(picker.Grid()->columnByField(QStringLiteral("XZ"))->isVisible());
            picker.List().Last();
            picker.ToggleCurrentRow(); // no ticks in single choice
            picker.btOKClick();
            return d.result();
        });
        EXPECT_TRUE(ChooseDrugs(list));
    }
    EXPECT_EQ(list, QStringList{QStringLiteral("A02")});
}

TEST_P(DrugPickerDialogTest, ContextMenuOpensTheInstalledHistoryWindowsForTheCurrentDrug)
{
    addDrug(QStringLiteral("A01"));
    // The windows live above core; what the list window frame installs is asked for each one.
    QList<DrugHistory> asked;
    // The factory stays installed after the picker closes and refers to the local `asked`, so it
    // is replaced with nullptr before the test returns.
    SetDrugHistoryWindowFactory([&](DrugHistory which, const QString &drug, const QString &name) -> QDialog * {
        EXPECT_EQ(drug, QStringLiteral("A01"));
        EXPECT_EQ(name, u("阿莫西林胶囊A01"));
        asked << which;
        auto *dialog = new QDialog;
        dialog->setObjectName(QStringLiteral("History"));
        return dialog;
    });
    QStringList list;
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormChoiceYP"), [](QDialog &d) {
            auto &picker = static_cast<TFormChoiceYP &>(d);
            for (DrugHistory which : {DrugHistory::Purchases, DrugHistory::Sales, DrugHistory::LentOut,
                                      DrugHistory::BorrowedIn, DrugHistory::StockDistribution}) {
                // Nested inside the outer responder: the history window opens while the picker
                // itself is still running modally.
                ScriptedResponder inner;
                inner.expectDialog(QStringLiteral("History"), [](QDialog &) { return int(QDialog::Rejected); });
                picker.ShowHistory(which);
            }
            // Without cost rights the purchase history opens nothing.
            Settings().CostHidden = true;
            picker.ShowHistory(DrugHistory::Purchases);
            // Put back at once so that hidden costs do not affect what runs later.
            Settings().CostHidden = false;
            return int(QDialog::Rejected);
        });
        EXPECT_FALSE(ChooseDrugs(list));
    }
    // Purchases was asked for twice but appears once, so the request made with costs hidden never
    // reached the factory.
    EXPECT_EQ(asked, (QList<DrugHistory>{DrugHistory::Purchases, DrugHistory::Sales, DrugHistory::LentOut,
                                         DrugHistory::BorrowedIn, DrugHistory::StockDistribution}));

    // Nothing installed: the menu says the window is not there yet.
    SetDrugHistoryWindowFactory(nullptr);
    ScriptedResponder responder;
    responder.expectMessage(UnavailableFeatureText(u("库存分布")), ui::Answer::Ok);
    OpenDrugHistory(DrugHistory::StockDistribution, QStringLiteral("A01"), QString());
}

// In this mode the list shows just the last drug of the selected category, which serves as the
// pattern for the new one. The test goes from the refused inserts through a saved drug to the
// result handed back.
TEST_P(DrugPickerDialogTest, AddADrugModeShowsTheCategorysLastDrugAndReturnsTheNewOne)
{
    addCategory(QStringLiteral("01"), QStringLiteral("*"));
    addCategory(QStringLiteral("0101"), QStringLiteral("01"));
    addCategory(QStringLiteral("02"), QStringLiteral("*"));
    // The two drugs of "0101" differ in shelf life, 720 against 540, so the copied value tells
    // which of them served as the pattern.
    addDrug(QStringLiteral("01010001"), {{QStringLiteral("CB_FLAG"), QStringLiteral("A")},
                                         {QStringLiteral("YXQX"), 720}, {QStringLiteral("JXQX"), 60}});
    addDrug(QStringLiteral("01010002"), {{QStringLiteral("CB_FLAG"), QStringLiteral("A")},
                                         {QStringLiteral("YXQX"), 540}, {QStringLiteral("JXQX"), 90}});
    addDrug(QStringLiteral("02000001"), {{QStringLiteral("LB"), QStringLiteral("02")}});
    // Without this right the save would be refused.
    Session().OtherRights = QStringLiteral("'YPTZ'");

    QStringList list{kAddNewDrugMarker, QStringLiteral("0")};
    ScriptedResponder responder;
    TFormChoiceYP dialog(nullptr, list);
    EXPECT_FALSE(dialog.Footer()->isVisibleTo(&dialog));
    // Over the whole tree the highest code wins, and "02000001" sorts after both "0101" drugs.
    EXPECT_EQ(codes(dialog.List()), (QStringList{"02000001"})) << "the root's last drug";

    // A new row needs a lowest category.
    responder.expectMessage(u("请先在左侧窗口中选择具体的[药品类别]！"), Answer::Ok);
    EXPECT_FALSE(dialog.NavigatorInsert());
    selectNode(dialog, QStringLiteral("01"));
    // Category "01" is refused because "0101" lies below it; only part of the message, the
    // category code, is compared.
    responder.expectMessage(QStringLiteral("01"), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(dialog.NavigatorInsert());

    selectNode(dialog, QStringLiteral("0101"));
    ASSERT_EQ(codes(dialog.List()), (QStringList{"01010002"}));
    ASSERT_TRUE(dialog.NavigatorInsert());
    db::Dataset &ds = dialog.List();
    // The next number after "01010002" within the category.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("01010003"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("LB")).AsString(), QStringLiteral("0101"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("CB_FLAG")).AsString(), QStringLiteral("A"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("YXQX")).AsInteger(), 540) << "copied from the last listed drug";
    EXPECT_EQ(ds.FieldByName(QStringLiteral("JXQX")).AsInteger(), 90);
    EXPECT_EQ(ds.FieldByName(QStringLiteral("QY_FLAG")).AsString(), QStringLiteral("T"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("ZP_FLAG")).AsString(), QStringLiteral("F"));
    // SetText enters the value as typing would, and the fields that depend on it follow: the name
    // fills the initials, and the cost 3.5 is carried over to GZJ.
    ds.FieldByName(QStringLiteral("MC")).SetText(u("布洛芬缓释胶囊"));
    ds.FieldByName(QStringLiteral("JJ")).SetText(QStringLiteral("3.5"));
    EXPECT_EQ(ds.FieldByName(QStringLiteral("JP")).AsString(), QStringLiteral("BLFHSJN"));
    EXPECT_DOUBLE_EQ(ds.FieldByName(QStringLiteral("GZJ")).AsFloat(), 3.5);

    responder.expectMessage(u("保存成功！"), Answer::Ok);
    ASSERT_TRUE(dialog.btSaveClick());
    EXPECT_EQ(main().scalar(QStringLiteral("select MC from BM_YP where BM=?"), {QStringLiteral("01010003")}).toString(),
              u("布洛芬缓释胶囊"));
    ASSERT_TRUE(dialog.ReloadList());
    // After the reload the saved drug has become the category's last one, so it is the row listed
    // and the one OK returns.
    EXPECT_EQ(codes(dialog.List()), (QStringList{"01010003"}));
    EXPECT_TRUE(dialog.btOKClick());
    EXPECT_EQ(list, (QStringList{"01010003"}));
}

// Edits two rows, then fails to save three times for different reasons: no right, a missing field
// and a duplicate code. Each time the stored first row must be unchanged and the edits still
// pending, so that the final save can write both.
TEST_P(DrugPickerDialogTest, DrugEditsNeedTheRightAndSaveWhole)
{
    addCategory(QStringLiteral("01"), QStringLiteral("*"));
    addDrug(QStringLiteral("010001"), {{QStringLiteral("LB"), QStringLiteral("01")}});
    addDrug(QStringLiteral("010002"), {{QStringLiteral("LB"), QStringLiteral("01")}});
    QStringList list;
    ScriptedResponder responder;
    TFormChoiceYP dialog(nullptr, list);
    db::Dataset &ds = dialog.List();
    ds.First();
    ds.FieldByName(QStringLiteral("MC")).SetText(u("改名"));
    ds.Next();
    // The second row loses its category: the row check stops the save before anything is written.
    ds.FieldByName(QStringLiteral("LB")).SetText(QString());

    responder.expectMessage(u("对不起，您没有"), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(dialog.btSaveClick());
    Session().OtherRights = QStringLiteral("'YPTZ'");
    responder.expectMessage(u("当前行的[类别]还没有填呢！"), Answer::Ok);
    EXPECT_FALSE(dialog.btSaveClick());
    // The check leaves the cursor on the offending row, so the user sees which one to complete.
    EXPECT_EQ(ds.FieldByName(QStringLiteral("BM")).AsString(), QStringLiteral("010002"));
    EXPECT_EQ(main().scalar(QStringLiteral("select MC from BM_YP where BM=?"), {QStringLiteral("010001")}).toString(),
              u("阿莫西林胶囊010001"));

    // A failing write rolls the whole batch back and keeps the changes: the second row takes the
    // first row's code behind the typing check.
    ds.FieldByName(QStringLiteral("LB")).SetText(QStringLiteral("01"));
    ds.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("010001"));
    responder.expectMessage(u("保存失败！"), Answer::Ok, MatchMode::Contains);
    EXPECT_FALSE(dialog.btSaveClick());
    EXPECT_EQ(main().scalar(QStringLiteral("select MC from BM_YP where BM=?"), {QStringLiteral("010001")}).toString(),
              u("阿莫西林胶囊010001"));
    // Both stored rows still belong to the category, so the failed batch neither removed nor moved
    // one of them.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_YP where LB=?"), {QStringLiteral("01")}).toInt(), 2);
    EXPECT_TRUE(ds.UpdatesPending());

    // Goes back to the row that took the duplicate code, whichever row the failed save left
    // current.
    ds.SetRecNo(2);
    ds.FieldByName(QStringLiteral("BM")).SetAsString(QStringLiteral("010002"));
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    EXPECT_TRUE(dialog.btSaveClick());
    EXPECT_EQ(main().scalar(QStringLiteral("select MC from BM_YP where BM=?"), {QStringLiteral("010001")}).toString(),
              u("改名"));

    // Typed in the grid: the coloured rows keep the grid's own editing, Enter commits the cell.
    dialog.resize(900, 400);
    dialog.show();
    ui::DataGrid &grid = *dialog.Grid();
    // The column is looked up by field, so a changed column order does not break the test.
    const QModelIndex cell = grid.model()->index(0, grid.columnByField(QStringLiteral("GG"))->index());
    grid.setCurrentIndex(cell);
    grid.edit(cell);
    // The cell editor exists only while a cell is being edited, as a child of the viewport;
    // finding it shows that editing really started.
    auto *editor = grid.viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("10g"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    EXPECT_GT(grid.currentIndex().column(), cell.column()) << "Enter moves on to the next cell";
    ds.First();
    EXPECT_EQ(ds.FieldByName(QStringLiteral("GG")).AsString(), QStringLiteral("10g"));

    // Closing with pending changes asks first.
    bool closed = false;
    // The finished signal is sent on closing with any result, so the flag staying false proves
    // that the answer No kept the dialog open.
    QObject::connect(&dialog, &QDialog::finished, [&closed] { closed = true; });
    responder.expectMessage(u("数据还没有保存，您确信要退出吗？"), Answer::No);
    dialog.btExitClick();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(ds.UpdatesPending());
}

// Tells two kinds of reference apart: a stock row blocks the deletion, while the drug's own YP_FB
// record does not and is removed together with the drug.
TEST_P(DrugPickerDialogTest, DeleteTakesTheSideRecordButNotADrugInUse)
{
    addCategory(QStringLiteral("01"), QStringLiteral("*"));
    addDrug(QStringLiteral("010001"), {{QStringLiteral("LB"), QStringLiteral("01")}});
    addDrug(QStringLiteral("010002"), {{QStringLiteral("LB"), QStringLiteral("01")}});
    insert(QStringLiteral("YP_FB"), {{QStringLiteral("YPBM"), QStringLiteral("010001")}});
    insert(QStringLiteral("YP_FB"), {{QStringLiteral("YPBM"), QStringLiteral("010002")}});
    addStock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("010002"), QStringLiteral("P1"), 1);
    Session().OtherRights = QStringLiteral("'YPTZ'");
    QStringList list;
    ScriptedResponder responder;
    TFormChoiceYP dialog(nullptr, list);
    db::Dataset &ds = dialog.List();
    // Counts the stored side records, which can be compared before and after the save.
    const auto sideRows = [this](const char *code) {
        return main().scalar(QStringLiteral("select count(*) from YP_FB where YPBM=?"), {QString::fromLatin1(code)}).toInt();
    };

    ASSERT_TRUE(ds.Locate(QStringLiteral("BM"), {QStringLiteral("010002")}));
    responder.expectMessage(u("该[药品]在[库存动态表]中已使用，不能删除！"), Answer::Ok);
    // 010002 has a batch in stock, and the message names the table where it was found. The refusal
    // comes from the dataset's Delete itself, not just from a button.
    EXPECT_FALSE(ds.Delete());

    ASSERT_TRUE(ds.Locate(QStringLiteral("BM"), {QStringLiteral("010001")}));
    EXPECT_TRUE(ds.Delete()) << "its own side record does not keep a drug";
    EXPECT_EQ(sideRows("010001"), 1) << "nothing goes before the save";
    responder.expectMessage(u("保存成功！"), Answer::Ok);
    EXPECT_TRUE(dialog.btSaveClick());
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_YP where BM=?"), {QStringLiteral("010001")}).toInt(), 0);
    EXPECT_EQ(sideRows("010001"), 0);
    // The other drug's side record is untouched, so the removal went by drug code.
    EXPECT_EQ(sideRows("010002"), 1);
}

// Changing the category reloads the list, which would lose unsaved edits, so the picker asks
// first. The operator has no edit right here, which makes the first attempt to save fail.
TEST_P(DrugPickerDialogTest, ANewNodeOffersPendingChangesFirst)
{
    addCategory(QStringLiteral("01"), QStringLiteral("*"));
    addCategory(QStringLiteral("02"), QStringLiteral("*"));
    addDrug(QStringLiteral("010001"), {{QStringLiteral("LB"), QStringLiteral("01")}});
    addDrug(QStringLiteral("020001"), {{QStringLiteral("LB"), QStringLiteral("02")}});
    QStringList list;
    ScriptedResponder responder;
    TFormChoiceYP dialog(nullptr, list);
    selectNode(dialog, QStringLiteral("01"));
    dialog.List().FieldByName(QStringLiteral("GG")).SetText(QStringLiteral("1g"));

    // Yes, but the save is refused: the list and its node stay, the change with them.
    responder.expectMessage(u("数据没有保存，现在保存吗？"), Answer::Yes);
    responder.expectMessage(u("对不起，您没有"), Answer::Ok, MatchMode::Contains);
    selectNode(dialog, QStringLiteral("02"));
    // The failed save sends the tree back to the old node, so the tree and the list still agree.
    EXPECT_EQ(dialog.CurrentCategory(), QStringLiteral("01"));
    EXPECT_EQ(codes(dialog.List()), (QStringList{"010001"}));
    EXPECT_TRUE(dialog.List().UpdatesPending());

    // No drops the change and shows the new node's drugs.
    responder.expectMessage(u("数据没有保存，现在保存吗？"), Answer::No);
    selectNode(dialog, QStringLiteral("02"));
    EXPECT_EQ(codes(dialog.List()), (QStringList{"020001"}));
    EXPECT_FALSE(dialog.List().UpdatesPending());
    EXPECT_TRUE(
        main().scalar(QStringLiteral("select GG from BM_YP where BM=?"), {QStringLiteral("010001")}).toString().isEmpty());
}

// B01 has no stock and is not offered for a sale, which leaves B02 as the only and current row.
TEST_P(DrugPickerDialogTest, StockDrugPickerLauncher)
{
    addDrug(QStringLiteral("B01"));
    addDrug(QStringLiteral("B02"));
    addStock(QStringLiteral("01"), QStringLiteral("0101"), QStringLiteral("B02"), QStringLiteral("P1"), 5);
    const TChoiceYP_KC choice{QStringLiteral("01"), {}, QStringLiteral("CBJJ"), QStringLiteral("XSD"), QStringLiteral("1")};
    // The old content must be replaced by the choice, not added to.
    QStringList list{QStringLiteral("stale")};
    ScriptedResponder responder;
    responder.expectDialog(QStringLiteral("FormChoiceYP_KC"), [](QDialog &d) {
        auto &picker = static_cast<TFormChoiceYP_KC &>(d);
        EXPECT_EQ(picker.List().RecordCount(), 1);
        EXPECT_DOUBLE_EQ(picker.List().FieldByName(QStringLiteral("SL")).AsFloat(), 5);
        EXPECT_TRUE(picker.Grid()->columnByField(QStringLiteral("LSJ"))->isVisible());
        EXPECT_FALSE(picker.Grid()->columnByField(QStringLiteral("PFJ"))->isVisible());
        picker.btOKClick();
        return d.result();
    });
    EXPECT_TRUE(ChooseStockDrugs(choice, list));
    EXPECT_EQ(list, QStringList{QStringLiteral("B02")});
}

// Checks goods against document lines by scanning: a barcode is turned into a drug code, the
// matching line becomes current, and the quantity typed is written to that line. The lines are an
// in-memory dataset, with its fields defined before CreateDataSet.
TEST_P(DrugPickerDialogTest, ScanCheckOfLinesWithoutTheDrug)
{
    addDrug(QStringLiteral("A01"), {{QStringLiteral("TM"), QStringLiteral("6901234567892")}});
    addDrug(QStringLiteral("A02"));
    db::Dataset lines;
    lines.AddField(QStringLiteral("YPBM"), db::FieldType::String, 20);
    lines.AddField(QStringLiteral("SCPH"), db::FieldType::String, 20);
    lines.AddField(QStringLiteral("FHSL"), db::FieldType::Float, 18, 4);
    lines.CreateDataSet();
    // A01 goes in second, so reaching record 2 proves that the scan moved the cursor.
    for (const char *drug : {"A02", "A01"}) {
        lines.Append();
        lines.FieldByName(QStringLiteral("YPBM")).SetAsString(QString::fromLatin1(drug));
        lines.FieldByName(QStringLiteral("SCPH")).SetAsString(QStringLiteral("P-") + QString::fromLatin1(drug));
        lines.Post();
    }

    ScriptedResponder responder;
    TFormSearchYP dialog(nullptr, lines, 2);
    EXPECT_EQ(dialog.windowTitle(), u("扫码复核"));
    dialog.DrugEdit()->setText(QStringLiteral("6901234567892"));
    dialog.Edit_YPExit();
    EXPECT_EQ(dialog.DrugEdit()->text(), QStringLiteral("A01"));
    EXPECT_EQ(dialog.BoundField(), QStringLiteral("FHSL"));
    EXPECT_EQ(dialog.BatchEdit()->text(), QStringLiteral("P-A01"));
    EXPECT_EQ(lines.RecNo(), 2);
    dialog.QuantityEdit()->setText(QStringLiteral("3"));
    // setText clears the modified flag of a QLineEdit, so it is set by hand to stand for typed
    // input.
    dialog.QuantityEdit()->setModified(true);
    dialog.Edit_SLExit();
    EXPECT_DOUBLE_EQ(lines.FieldByName(QStringLiteral("FHSL")).AsFloat(), 3);

    // Searching on from the found line reaches the end; No stops there.
    responder.expectMessage(u("已到结尾，没有搜索到该药品。是否从开始处搜索？"), Answer::No);
    // A01 is on the last line, so nothing follows it. Answering No declines to start again from
    // the top, and the search reports failure.
    EXPECT_FALSE(dialog.btSearchClick());

    // A scanner run on finds no drug rather than being refused as an over-long filter.
    dialog.DrugEdit()->setText(QString(100000, QLatin1Char('6')));
    responder.expectMessage(u("无符合条件的药品！"), Answer::Ok);
    dialog.Edit_YPExit();
    EXPECT_TRUE(dialog.DrugEdit()->text().isEmpty());

    lines.Last();
    lines.Delete(); // the lines no longer hold A01
    dialog.DrugEdit()->setText(QStringLiteral("A01"));
    responder.expectMessage(u("没有搜索到该药品！"), Answer::Ok).withIcon(ui::Icon::Information);
    dialog.Edit_YPExit();
    // With no line found, the quantity box must lose its field as well as its text, or a number
    // could be written to an unrelated line.
    EXPECT_TRUE(dialog.BoundField().isEmpty());
    EXPECT_FALSE(dialog.QuantityEdit()->isEnabled());
    EXPECT_TRUE(dialog.DrugEdit()->text().isEmpty());
}

LUMORA_INSTANTIATE_ENGINES(DrugPickerDialogTest);

} // namespace
} // namespace lumora::core
