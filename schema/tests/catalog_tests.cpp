/*
 * Exercises the built-in schema catalogue and the validator that guards it. The first tests read
 * the shared catalogue through lookup by name, listing by scope and the full list, and check its
 * order, its mirrored tables and its decimal widths. The validator is tested from the other side:
 * a small sound table is copied, spoiled in one way per case and passed to validate, whose
 * messages are searched for the expected text. The tests share no mutable state, so they can run
 * in any order.
 */
#include "schema/catalog.h"
#include "testing/account_set.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

using namespace lumora::schema;

namespace {

// Keeps the order of the input, so comparing the result with a list checks the sorting as well as
// the membership.
QStringList namesOf(const QList<const Table *> &tables)
{
    QStringList names;
    for (const Table *t : tables)
        names << t->name;
    return names;
}

TEST(Catalog, DeclarationsAreSound)
{
    // validate reports by returning messages, one per fault; an empty list means the declarations
    // are sound. The joined list is printed so that one failing run shows them all.
    const QStringList faults = validate(catalog().all());
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

TEST(Catalog, ScopesInIdOrderAndLookUpIgnoresCase)
{
    // Compared as a whole list: adding, removing or renumbering a registry table has to be
    // reflected here.
    EXPECT_EQ(namesOf(catalog().tables(Scope::Registry)),
              QStringList({"GG_ZT", "GG_DL", "TB_ZB", "TB_MX"}));
    // Unlike the registry, only membership is checked, so new account-set tables do not break this
    // test.
    const QStringList accountSet = namesOf(catalog().tables(Scope::AccountSet));
    for (const char *name : {"GG_TB_ZB", "GG_TB_MX", "GG_XTBL", "BM_YG", "GG_QX"})
        EXPECT_TRUE(accountSet.contains(QLatin1String(name))) << name;
    // Kinds sort by their thousands: master data first, system tables last.
    EXPECT_EQ(catalog().tables(Scope::AccountSet).first()->kind, TableKind::MasterData);
    EXPECT_EQ(catalog().tables(Scope::AccountSet).last()->kind, TableKind::System);
    for (Scope scope : {Scope::Registry, Scope::AccountSet}) {
        const auto tables = catalog().tables(scope);
        // Starting at 1 compares each table with its predecessor. The strict comparison also
        // rejects two tables with the same id in one scope.
        for (qsizetype i = 1; i < tables.size(); ++i)
            EXPECT_LT(tables.at(i - 1)->id, tables.at(i)->id) << tables.at(i)->name.toStdString();
    }

    // ASSERT stops the test here on null, because the next check dereferences the pointer.
    const Table *mx = catalog().find("gg_tb_mx");
    ASSERT_NE(mx, nullptr);
    EXPECT_EQ(mx->name, "GG_TB_MX");
    // Both spellings must yield the very same entry, not merely an equal one.
    EXPECT_EQ(catalog().find("GG_TB_MX"), mx);
    EXPECT_EQ(catalog().find("NO_SUCH_TABLE"), nullptr);
    EXPECT_EQ(catalog().find(""), nullptr);

    // A catalogue sorts what it is given.
    const Catalog unsorted({Table{.id = 1002, .name = "B", .kind = TableKind::MasterData,
                                  .columns = {key(integer("ID"))}},
                            Table{.id = 1001, .name = "A", .kind = TableKind::MasterData,
                                  .columns = {key(integer("ID"))}}});
    // Neither table names a scope, so this also pins AccountSet as the default. Given as 1002 then
    // 1001, they must come back as A (1001), B (1002).
    EXPECT_EQ(namesOf(unsorted.tables(Scope::AccountSet)), QStringList({"A", "B"}));
    EXPECT_TRUE(unsorted.tables(Scope::Registry).isEmpty());
}

// The account set's catalogue tables must stay in step with the registry's.
TEST(Catalog, AccountSetCatalogueTablesMirrorTheRegistry)
{
    // Turns each column into one string, in declaration order, so a mismatch in order, type, size,
    // key or default shows up as a list difference. A non-key numeric("JE", 12, 2) becomes JE, its
    // type name, then "(12,2) null" and an empty default.
    auto shape = [](const Table *t, const QString &skip = {}) {
        QStringList out;
        for (const Column &c : t->columns)
            if (c.name != skip)
                out << QStringLiteral("%1 %2(%3,%4) %5 %6")
                           .arg(c.name, typeName(c.type))
                           .arg(c.width)
                           .arg(c.scale)
                           .arg(c.key ? "key" : "null", c.defaultClause);
        return out;
    };
    EXPECT_EQ(shape(catalog().find("GG_TB_ZB")), shape(catalog().find("TB_ZB"), "IsUse"));
    EXPECT_EQ(shape(catalog().find("GG_TB_MX")), shape(catalog().find("TB_MX")));
    // Keeps the skipped name above honest: IsUse must exist in the registry table and be absent
    // from its account-set counterpart.
    EXPECT_NE(catalog().find("TB_ZB")->column("IsUse"), nullptr);
    EXPECT_EQ(catalog().find("GG_TB_ZB")->column("IsUse"), nullptr);
}

// The cases below address this table by position: column 0 is the key, column 3 carries a text
// default, and index 0 covers JE. Reordering them changes what those cases spoil.
Table goodTable()
{
    return Table{
        .id = 1001,
        .name = "T_GOOD",
        .displayName = "测试",
        .kind = TableKind::MasterData,
        .columns = {key(varchar("BM", 16)), numeric("JE", 12, 2), datetime("RQ").mr(kCurrentDateTime),
                    varchar("SH", 1).mr("default 'F'")},
        .indexes = {{"T_GOOD_JE", {"JE"}}},
    };
}

// One way to break a sound table list: spoil edits the list in place, fault is a fragment of the
// message expected from validate, and label identifies the case in failure output.
struct FaultCase
{
    const char *label;
    std::function<void(QList<Table> &)> spoil;
    const char *fault;
};

// The options let the quantity and unit-price decimals go up to four, so every column the
// shipped value kinds name must keep four decimals, in whichever table declares it.
TEST(Catalog, QuantitiesAndPricesKeepFourDecimals)
{
    QFile file(lumora::testing::shareDataFolder() + QStringLiteral("/GG_TB_XS.jsonl"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList columns;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // A blank or malformed line parses to an empty object, whose kind is empty, so it is
        // passed over.
        const QJsonObject row = QJsonDocument::fromJson(line).object();
        const QString kind = row.value(QStringLiteral("XM")).toString();
        if (kind == QStringLiteral("数量") || kind == QStringLiteral("单价"))
            columns << row.value(QStringLiteral("FW")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    // Without this guard, an unmatched kind name would leave the list empty and the loop below
    // would check nothing.
    ASSERT_TRUE(columns.contains(QStringLiteral("SL")) && columns.contains(QStringLiteral("DJ")));

    int checked = 0;
    for (const Table &t : catalog().all())
        for (const Column &c : t.columns) {
            if (!columns.contains(c.name, Qt::CaseInsensitive))
                continue;
            // The prescription's permanent flag and a change request's decision only share the
            // list price's name; the decimals are applied to decimal fields alone.
            if ((t.name == QLatin1String("CFD_ZB") || t.name == QLatin1String("GSP_SJXGJL")) && c.name == QLatin1String("YJ")) {
                // Pins the exemption to text: if either column became numeric, this would fail
                // instead of skipping the decimal check.
                EXPECT_EQ(c.type, ColumnType::Varchar);
                continue;
            }
            // An integer of the same name (a tax bracket's number) takes no decimals either.
            if (c.type == ColumnType::Int)
                continue;
            ++checked;
            // Besides four decimals, twelve digits must remain before the point: numeric(16,4)
            // passes, while numeric(18,8) leaves only ten and fails.
            EXPECT_TRUE(c.type == ColumnType::Numeric && c.scale >= 4 && c.width - c.scale >= 12)
                << t.name.toStdString() << "." << c.name.toStdString() << " numeric(" << c.width << ","
                << c.scale << ")";
        }
    // Guards against a pass by default, should the name matching stop finding columns.
    EXPECT_GT(checked, 50);
}

TEST(Catalog, ValidationFindsEachFault)
{
    // The baseline must be faultless, otherwise a case could match a message its own change did
    // not cause.
    ASSERT_TRUE(validate({goodTable()}).isEmpty()) << validate({goodTable()}).join('\n').toStdString();

    const FaultCase cases[] = {
        {"no key", [](QList<Table> &t) { t[0].columns[0].key = false; }, "no key column"},
        {"column twice", [](QList<Table> &t) { t[0].columns << integer("bm"); }, "declared twice"},
        {"bad column name", [](QList<Table> &t) { t[0].columns << integer("A-B"); }, "not a valid identifier"},
        {"bad table name", [](QList<Table> &t) { t[0].name = "T GOOD"; }, "not a valid identifier"},
        {"varchar without width", [](QList<Table> &t) { t[0].columns << varchar("MC", 0); }, "needs a width"},
        {"scale over precision", [](QList<Table> &t) { t[0].columns << numeric("SL", 2, 4); }, "numeric(2,4)"},
        {"identity not in key", [](QList<Table> &t) { t[0].columns << identity("ID"); }, "part of the key"},
        {"two identities",
         [](QList<Table> &t) { t[0].columns << key(identity("ID1")) << key(identity("ID2")); },
         "more than one identity"},
        {"id outside its kind", [](QList<Table> &t) { t[0].id = 2001; }, "outside the range"},
        {"default without keyword", [](QList<Table> &t) { t[0].columns[3].defaultClause = "'F'"; },
         "must start with"},
        {"current time on text", [](QList<Table> &t) { t[0].columns[3].defaultClause = kCurrentDateTime; },
         "needs a datetime column"},
        {"long display name", [](QList<Table> &t) { t[0].displayName = QString(51, QChar(u'表')); },
         "display name"},
        {"index on unknown column", [](QList<Table> &t) { t[0].indexes[0].columns = {"NOPE"}; },
         "unknown column"},
        {"table twice", [](QList<Table> &t) { t << goodTable(); t[1].name = "t_good"; t[1].id = 1002; },
         "declared twice"},
        {"id twice in a scope", [](QList<Table> &t) { t << goodTable(); t[1].name = "T_OTHER"; t[1].indexes.clear(); },
         "is taken"},
        {"index named like a key",
         [](QList<Table> &t) {
             // No index name is declared twice here; the clash is with T_GOOD_INDEX, the name
             // taken by the first table's key. The new name, id and index list keep other
             // duplicates out of the case.
             t << goodTable();
             t[1].name = "T_OTHER";
             t[1].id = 1002;
             t[1].indexes = {{"T_GOOD_INDEX", {"BM"}}};
         },
         "used twice"},
    };
    for (const FaultCase &c : cases) {
        // A fresh copy for each case, so no change carries over to the next.
        QList<Table> tables{goodTable()};
        c.spoil(tables);
        const QStringList faults = validate(tables);
        // A fragment match is enough, and further messages are tolerated, since one change may
        // break several rules.
        EXPECT_FALSE(faults.filter(QLatin1String(c.fault)).isEmpty())
            << c.label << ": " << faults.join('\n').toStdString();
    }

    // The same id in the other scope is no fault: registry and account set are separate databases.
    QList<Table> tables{goodTable(), goodTable()};
    // Name and index are changed so that the shared id 1001 is the only possible clash left.
    tables[1].name = "T_REGISTRY";
    tables[1].scope = Scope::Registry;
    tables[1].indexes.clear();
    EXPECT_TRUE(validate(tables).isEmpty()) << validate(tables).join('\n').toStdString();
}

} // namespace
