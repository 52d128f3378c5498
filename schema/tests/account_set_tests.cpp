/*
 * Checks, against open account-set databases, that the stored table catalogue, the declarations in
 * memory and the tables the engine holds agree. The first fixture compares those three views, then
 * the registry's copy of the catalogue, then the effect of writing the catalogue rows a second
 * time. The second fixture tests the test setup: two tests write marks into their databases, and
 * neither may see the other's.
 */
#include "schema/build.h"
#include "schema/catalog.h"
#include "schema/tests/readback.h"
#include "testing/account_set.h"

#include <QDir>
#include <QFileInfo>

using namespace lumora;
using namespace lumora::schema;
using lumora::testing::AccountSetTest;

namespace {

class AccountSetCatalogueTest : public AccountSetTest
{
};

TEST_P(AccountSetCatalogueTest, RowsDescribeExactlyWhatWasCreated)
{
    // Kept in the order tables() returns, which is by id; the comparison of the two lists further
    // down relies on it.
    QStringList declared;
    for (const Table *t : catalog().tables(Scope::AccountSet))
        declared << t->name;

    QStringList listed;
    for (const QVariantList &r : test::fetchAll(conn(), "select TableName, ID, DisplayName, IsType, IsExecute, "
                                                         "IsEnd, UpDownFlag, BillName from GG_TB_ZB order by ID")) {
        const QString name = r[0].toString();
        listed << name;
        const Table *t = catalog().find(name);
        // Stops the test here because the lines below dereference t.
        ASSERT_NE(t, nullptr) << name.toStdString();
        EXPECT_EQ(r[1].toInt(), t->id);
        EXPECT_EQ(r[2].toString(), t->displayName);
        EXPECT_EQ(r[3].toString(), t->isType());
        EXPECT_EQ(r[4].toString(), "F");
        EXPECT_EQ(r[5].toString(), t->isEnd ? "T" : "F");
        EXPECT_EQ(r[6].toString(), t->upDownFlag);
        EXPECT_EQ(r[7].toString(), t->billName);

        // The catalogue rows are checked twice: against the declaration, then against the columns
        // the engine reports. A mistake in writing the catalogue fails the first check, one in
        // creating the table the second.
        const QList<test::Described> rows = test::readRows(conn(), "GG_TB_MX", name);
        EXPECT_EQ(rows, test::expectedRows(*t));
        test::expectCreatedAsDescribed(conn(), name, rows);
    }
    EXPECT_EQ(listed, declared);
    // tablesIn() returns lower-case, sorted names, so the declared ones are brought to the same
    // form. Equality also fails on a table that exists but is not declared.
    EXPECT_EQ(test::tablesIn(conn()), [&] {
        QStringList names = test::lower(declared);
        names.sort();
        return names;
    }());
    // The loop reads column rows by table name and would miss those of an unlisted table; equal
    // counts rule out such orphans.
    EXPECT_EQ(conn().scalar("select count(*) from GG_TB_MX").toInt(),
              conn().scalar("select count(*) from GG_TB_MX where TableName in "
                            "(select TableName from GG_TB_ZB)").toInt());
}

TEST_P(AccountSetCatalogueTest, RegistryDescribesTheAccountSetTheSameWay)
{
    auto rows = [](const db::Connection &c, const QString &sql) {
        QStringList out;
        for (const QVariantList &r : test::fetchAll(c, sql)) {
            QStringList fields;
            for (const QVariant &v : r)
                fields << v.toString();
            out << fields.join('|');
        }
        return out;
    };
    // SM is compared here as well, which the Described rows of the first test leave out.
    const QString columns = "select TableName, XH, MC, LX, KD, XSW, AllowNull, MR, SM from %1 "
                          "order by TableName, XH";
    EXPECT_EQ(rows(registry(), columns.arg("TB_MX")),
              rows(conn(), columns.arg("GG_TB_MX")));
    // IsUse is not selected because GG_TB_ZB has no such column; it is checked by itself below.
    const QString tables = "select ID, TableName, DisplayName, IsType, IsExecute, IsEnd, UpDownFlag, "
                         "BillName from %1 order by ID";
    EXPECT_EQ(rows(registry(), tables.arg("TB_ZB")),
              rows(conn(), tables.arg("GG_TB_ZB")));
    // The null test is needed: in SQL, null<>'T' is not true, so an unset flag would escape the
    // count.
    EXPECT_EQ(registry().scalar("select count(*) from TB_ZB where IsUse<>'T' or IsUse is null").toInt(), 0);
}

TEST_P(AccountSetCatalogueTest, RewritingReplacesColumnsAndKeepsIsExecute)
{
    // IsExecute is state that must survive a rewrite, while DisplayName is description that must
    // be restored from the declaration.
    conn().execute("update GG_TB_ZB set IsExecute='T', DisplayName='旧' where TableName='GG_TB_MX'");
    // A column no declaration has: it would stay behind if rewriting merely updated the rows of
    // known columns.
    conn().execute("insert into GG_TB_MX(TableName, XH, MC, LX) values('GG_TB_MX', 99, 'OLD', 'int')");
    writeCatalogRows(conn(), "GG_TB_ZB", "GG_TB_MX");

    EXPECT_EQ(conn().scalar("select IsExecute from GG_TB_ZB where TableName='GG_TB_MX'").toString(), "T");
    EXPECT_EQ(conn().scalar("select DisplayName from GG_TB_ZB where TableName='GG_TB_MX'").toString(),
              catalog().find("GG_TB_MX")->displayName);
    EXPECT_EQ(test::readRows(conn(), "GG_TB_MX", "GG_TB_MX"), test::expectedRows(*catalog().find("GG_TB_MX")));
    EXPECT_EQ(conn().scalar("select count(*) from GG_TB_ZB").toInt(),
              catalog().tables(Scope::AccountSet).size());
}

LUMORA_INSTANTIATE_ENGINES(AccountSetCatalogueTest);

// Each test gets its own copies; both tests check for the other's marks, so whichever runs
// second catches a leak.
class AccountSetFixtureTest : public AccountSetTest
{
protected:
    void expectFreshThenMark(const QString &mark)
    {
        EXPECT_EQ(qEnvironmentVariable("LUMORA_HOME"), programFolder());
        EXPECT_TRUE(QFileInfo::exists(QDir(programFolder()).filePath("data/zt.db")));
        // Canonical paths make two spellings of one file equal. They are empty for a missing file,
        // so the existence check above keeps two empty strings from passing.
        EXPECT_EQ(QFileInfo(registry().params().file).canonicalFilePath(),
                  QFileInfo(QDir(programFolder()).filePath("data/zt.db")).canonicalFilePath());

        // The checks must come before the inserts, or the test would find its own mark.
        EXPECT_EQ(conn().scalar("select count(*) from GG_TB_ZB where TableName like 'MARK%'").toInt(), 0);
        EXPECT_EQ(registry().scalar("select count(*) from GG_ZT").toInt(), 0);
        EXPECT_EQ(conn().scalar("select count(*) from GG_TB_ZB").toInt(),
                  catalog().tables(Scope::AccountSet).size());

        conn().execute("insert into GG_TB_ZB(TableName, ID) values(?, 1)", {mark});
        registry().execute("insert into GG_ZT(XH, MC) values(1, ?)", {mark});
        // A second connection, as another till would open, sees the committed write.
        EXPECT_EQ(accountSet().openAnother()->scalar("select count(*) from GG_TB_ZB where TableName=?", {mark})
                      .toInt(),
                  1);
    }
};

TEST_P(AccountSetFixtureTest, FirstWrite) { expectFreshThenMark("MARK_A"); }
TEST_P(AccountSetFixtureTest, SecondWrite) { expectFreshThenMark("MARK_B"); }

LUMORA_INSTANTIATE_ENGINES(AccountSetFixtureTest);

} // namespace
