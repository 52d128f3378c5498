/*
 * Walks the whole catalogue and checks that each table with a non-empty upDownFlag is a named
 * document header whose two digits agree with its neighbour tables, then that the headers found
 * are exactly the listed kinds.
 */
#include "schema/catalog.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace lumora;

namespace {

// The document kinds the head office books and the point of sale uploads.
const QStringList kTravelling = {"RKD", "THD", "XSD", "XTD", "DHD", "XDD", "SKD", "FKD", "SRD", "ZCD", "DFD", "CZD",
                                 "HXD", "CLD", "ASS", "BSD", "BYD", "PDD", "TZD", "DBD", "TXD", "CFD", "BHD", "JBD"};

QString prefixOf(const QString &table)
{
    // XSD_ZB gives XSD_; a name without an underscore gives an empty prefix, since indexOf returns
    // -1.
    return table.left(table.indexOf(QLatin1Char('_')) + 1);
}

} // namespace

TEST(CatalogueFlags, EveryTravellingHeaderFlagsItsLinesAndSettlementRows)
{
    const schema::Catalog &cat = schema::catalog();
    QSet<QString> flagged;
    for (const schema::Table &t : cat.all()) {
        if (t.upDownFlag.isEmpty())
            continue;
        flagged.insert(t.name);
        SCOPED_TRACE(t.name.toStdString());
        ASSERT_EQ(t.upDownFlag.size(), 2);
        EXPECT_TRUE(t.name.endsWith(QLatin1String("_ZB")));
        EXPECT_EQ(t.kind, schema::TableKind::Document);
        EXPECT_FALSE(t.billName.isEmpty());
        const QString prefix = prefixOf(t.name);
        // Checked both ways: '1' needs the MX table to exist, and another digit needs it to be
        // absent.
        EXPECT_EQ(t.upDownFlag[0] == QLatin1Char('1'), cat.find(prefix + QStringLiteral("MX")) != nullptr);
        EXPECT_EQ(t.upDownFlag[1] == QLatin1Char('1'), cat.find(prefix + QStringLiteral("JS")) != nullptr);
    }
    QSet<QString> expected;
    for (const QString &kind : kTravelling)
        expected.insert(kind + QStringLiteral("_ZB"));
    EXPECT_EQ(flagged, expected);
}
