#include "schema/catalog.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace lumora::schema;

namespace {

// The GSP records the year end clears; every other GSP table (approvals, archives, ledgers,
// transport records) is kept across years. Names not declared yet are checked once they are.
const QSet<QString> kGspCleared{
    "GSP_BFYPXHB", "GSP_BHGYPBSSPB", "GSP_BHGYPCLJL", "GSP_GQYPHSDJB", "GSP_JCJH_ZB",  "GSP_JCJH_MX",
    "GSP_JCJL",    "GSP_JTTZD",      "GSP_JXQYPGZJL", "GSP_KJYWJCJL",  "GSP_TSTZD",    "GSP_WSDCJB",
    "GSP_WSDJLB",  "GSP_YGJKJCJL",   "GSP_YGPXJHYLB", "GSP_YGPXJL",    "GSP_YHJH_ZB",  "GSP_YHJH_MX",
    "GSP_YHJL",    "GSP_YPBLFYBG",   "GSP_YPJSBGD",   "GSP_YPZHJL",    "GSP_YSZGFWJL", "GSP_ZDJCKHJL",
    "GSP_ZYYPQDFHJL", "GSP_ZYYPZDFHJL",
};

// Marked outside the document families: the upgrade's own marks, the vouchers (not their
// templates), and the supervision codes, which go with their documents.
const QSet<QString> kClearedByName{"DHD_MX", "BHD_ZB", "BHD_MX", "GG_LOG", "GG_LOG_BF",
                                   "JZPZ_ZB", "JZPZ_MX", "JG_JGDTB"};

// The purchase, sales, handover, inventory, money and member documents, by kind prefix; their
// headers, lines and settlement rows are all cleared.
const QSet<QString> kClearedDocumentKinds{
    "DHD", "SHD", "YSD", "RKD", "THD",                                            // purchase
    "XSD", "XTD", "XDD", "BHD", "WXD",                                            // sales
    "JBD",                                                                        // handover
    "DBD", "BSD", "BYD", "ORD", "OCD", "ASS", "CLD", "PDD", "TJD", "TZD", "LYD", // inventory
    "TKD", "LLD",
    "SKD", "FKD", "HXD", "SRD", "ZCD", "ZZD", "FSD", "TXD", "GBD", "GFD", "KBD", "KFD", // money
    "CZD", "DFD",                                                                        // member
};

// Document tables kept across the year end: price promotions run across it, a stocktaking
// sheet may be half counted, prescriptions and insurance settlements are records of their own.
const QSet<QString> kKeptDocumentTables{"CXD_ZB", "CXD_MX", "PDD_FB", "CFD_ZB", "CFD_MX", "YB_JSXX",
                                        "YB_JYJL"};

// Marked tables dated by another column than RQ.
const QHash<QString, QString> kDateColumns{{"GG_LOG", "SJ"}, {"GG_LOG_BF", "BF_TIME"}, {"GSP_WSDJLB", "N"}};

QString kindPrefix(const QString &table) { return table.section(QLatin1Char('_'), 0, 0).toUpper(); }

bool isGsp(const Table &t) { return t.kind == TableKind::Gsp || t.name.startsWith("GSP_", Qt::CaseInsensitive); }

TEST(YearEndMarks, EveryDeclaredTableIsMarkedByTheRule)
{
    for (const Table &t : catalog().all()) {
        if (t.scope != Scope::AccountSet)
            continue;
        const QString name = t.name.toUpper();
        bool expected = false;
        if (isGsp(t)) {
            expected = kGspCleared.contains(name);
        } else if (kClearedByName.contains(name)) {
            expected = true;
        } else if (t.kind == TableKind::Document) {
            if (kKeptDocumentTables.contains(name)) {
                expected = false;
            } else if (kClearedDocumentKinds.contains(kindPrefix(name))) {
                expected = true;
            } else {
                ADD_FAILURE() << name.toStdString()
                              << ": a document table nobody has decided about; list it as cleared or kept";
                continue;
            }
        }
        EXPECT_EQ(t.isEnd, expected) << name.toStdString();
    }
}

TEST(YearEndMarks, AMarkedTableNamesTheColumnThatDatesIt)
{
    for (const Table &t : catalog().all()) {
        if (!t.isEnd)
            continue;
        const QString name = t.name.toUpper();
        if (kDateColumns.contains(name)) {
            EXPECT_EQ(t.endDateColumn, kDateColumns.value(name)) << name.toStdString();
            continue;
        }
        if (!t.endDateColumn.isEmpty()) {
            EXPECT_NE(t.endDateColumn.toUpper(), "RQ") << name.toStdString() << ": RQ is the default";
            continue;
        }
        if (t.column("RQ") || name == "JG_JGDTB")
            continue;
        // A line or settlement table goes with its header; anything else that carries a date
        // must say which one, or the clearing would empty it whole.
        const Table *header = catalog().find(name.section(QLatin1Char('_'), 0, -2) + "_ZB");
        if (t.column("ID") && header && header != &t && header->isEnd)
            continue;
        bool dated = false;
        for (const Column &c : t.columns)
            dated = dated || c.type == ColumnType::DateTime;
        EXPECT_FALSE(dated) << name.toStdString() << ": name the column that dates it (endDateColumn)";
    }
}

TEST(YearEndMarks, TheDateColumnBelongsToAMarkedTable)
{
    Table unmarked{.id = 1999, .name = "XX_ZB", .kind = TableKind::MasterData, .endDateColumn = "SJ",
                   .columns = {key(integer("ID")), datetime("SJ")}};
    Table missing{.id = 2999, .name = "YY_ZB", .kind = TableKind::Document, .isEnd = true,
                  .endDateColumn = "SJ", .columns = {key(integer("ID"))}};
    const QStringList faults = validate({unmarked, missing});
    ASSERT_EQ(faults.size(), 2) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].startsWith("XX_ZB:"));
    EXPECT_TRUE(faults[1].startsWith("YY_ZB:"));
}

} // namespace
