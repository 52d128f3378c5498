/*
 * Checks the upgrade of account sets, first its plain text functions and then whole runs against
 * live databases. A typical run goes one way: the fixture's complete set is damaged until it looks
 * like an older one, an old stamp may be written, DatabaseUpgrade runs over it, and the tables,
 * rows and stamp are compared with what they were or should be. Many tests run the upgrade twice
 * with the same expectations, because the script must be repeatable. The tests share the
 * connections main() and registry() of CoreTest, so expected contents have to be read before the
 * damage is done. The closing macro is what makes the database tests run, once per engine.
 */
#include "shell/account_sets/database_upgrade.h"
#include "shell/main/startup.h"

#include "testing/core_fixture.h"
#include "core/lists/query_conditions.h"
#include "core/session/version.h"
#include "schema/catalog.h"
#include "schema/ddl.h"
#include "platform/sys/program_folder.h"
#include "testing/responder.h"

#include "testing/expected_table.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>

#include <utility>

namespace lumora::shell {
namespace {

using core::testing::CoreTest;

// One text holds the separator cases together: a CRLF ending, an empty line, a line of blanks
// only, a switch in both directions and a marker with nothing after it.
TEST(UpgradeScript, MarkersChooseTheTarget)
{
    // Traced: "select 1" comes before any marker and goes to the registry, "select 2" follows
    // [DB], "select 3" follows [ZT]. The line of two blanks counts as empty and the last [DB] has
    // no statement after it, so three entries remain.
    const QList<UpgradeStatement> st =
        ParseUpgradeScript(QStringLiteral("select 1\r\n\r\n[DB]\nselect 2\n  \n[ZT]\nselect 3\n[DB]\n"));
    // An assertion that ends the test here, since the lines below index the list and would read
    // past its end if it were shorter.
    ASSERT_EQ(st.size(), 3);
    EXPECT_EQ(st[0].target, UpgradeTarget::Registry);
    // Equality with the bare text also shows that the carriage return of the CRLF ending is not
    // left on the statement.
    EXPECT_EQ(st[0].sql, QStringLiteral("select 1"));
    EXPECT_EQ(st[1].target, UpgradeTarget::AccountSet);
    EXPECT_EQ(st[2].target, UpgradeTarget::Registry);
}

// The gate decides whether a version step is still due, so its borders matter: a stamp equal to
// the mark must not count as older, or the step would be due again on a set that already has it.
TEST(UpgradeScript, VersionGate)
{
    struct Case { const char *stamp; const char *mark; bool older; };
    // "Ver17.1231" is older than "Ver18.0517" although its month and day are higher, because the
    // year is compared first. The empty stamp and "V2", which lacks the "Ver" start, both count as
    // older than the mark.
    const Case cases[] = {
        {"", "Ver18.0517", true},           {"Ver17.1231", "Ver18.0517", true},
        {"Ver18.0517", "Ver18.0517", false}, {"Ver20.0609", "Ver20.0423", false},
        {"V2", "Ver18.0517", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SoftVersionOlderThan(QString::fromLatin1(c.stamp), QString::fromLatin1(c.mark)), c.older)
            << c.stamp << " vs " << c.mark;
}

// Ties the generated script to the schema: a column added to the catalogue without an add-column
// line in the right part fails here with its table and column name.
TEST(UpgradeScript, BuiltInCoversEveryCatalogueColumn)
{
    // Only the account set's engine is passed, so the registry part is generated for the default,
    // SQLite.
    const QString script = BuiltInUpgradeScript(db::Engine::PostgreSQL);
    // The line breaks on both sides make this match the marker on a line of its own. Its position
    // divides the text: registry tables are looked for before it, account-set tables after it.
    const qsizetype db = script.indexOf(QStringLiteral("\n[DB]\n"));
    // A missing marker gives -1, and left() and mid() would then no longer separate the two parts,
    // so the loop below would prove nothing about the target. Zero is refused too, as it would
    // mean an empty registry part.
    ASSERT_GT(db, 0);
    for (const schema::Table &t : schema::catalog().all()) {
        const QString part = t.scope == schema::Scope::Registry ? script.left(db) : script.mid(db);
        // The blank at the end of the pattern closes the column name, so a longer name with the
        // same beginning cannot stand in for a missing one.
        for (const schema::Column &c : t.columns)
            EXPECT_TRUE(part.contains(QStringLiteral("alter table %1 add column %2 ")
                                          .arg(db::Dialect::quote(t.name), db::Dialect::quote(c.name))))
                << t.name.toStdString() << "." << c.name.toStdString();
    }
}

// Adds to CoreTest what the upgrade needs from the set: a row in GG_XTBL to carry the stamp, and
// short ways to read and write it. In these tests main() is the account set being upgraded and
// registry() the account-set registry.
class DatabaseUpgradeTest : public CoreTest
{
protected:
    // Reads without a condition and so counts on GG_XTBL having one row that matters. A null stamp
    // comes back as an empty text.
    QString softVersion() { return main().scalar(QStringLiteral("select SoftVersion from GG_XTBL")).toString(); }
    // An update only, so on an empty GG_XTBL it would change nothing; SetUp sees to the row. The
    // parameter is a QVariant so that a null stamp can be written as well as a text.
    void stamp(const QVariant &v) { main().execute(QStringLiteral("update GG_XTBL set SoftVersion=?"), {v}); }
    // Runs before each test of the suite, after the base has prepared its databases. The base must
    // come first, since main() is used right below.
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or a fatal failure inside the base's SetUp only ends that function, and control
        // returns here. Without this check the queries below would still run on a fixture that was
        // not set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The row is added only when there is none, so a row the fixture already brings keeps its
        // values. Tests that don't call stamp() start from whatever stamp stands here.
        if (main().scalar(QStringLiteral("select count(*) from GG_XTBL")).toInt() == 0)
            main().execute(QStringLiteral("insert into GG_XTBL(ID,SoftVersion) values(1,?)"), {QStringLiteral("Ver20.0609")});
    }
};

// The broad case: a table, a column, catalogue rows, a setting and a registry text are each put
// back to an older state, and one run has to repair them all.
TEST_P(DatabaseUpgradeTest, OlderSetGetsBackWhatItLacksAndTheStamp)
{
    // Each statement from here takes away something a different part of the upgrade restores: a
    // whole table, one column, the set's own copy of the catalogue rows for GG_XTBL, and a range
    // list cut down to its first entry.
    main().execute(QStringLiteral("drop table BM_TSFL"));
    main().execute(QStringLiteral("alter table GG_XTBL drop column LIMIT_XSD"));
    main().execute(QStringLiteral("delete from GG_TB_MX where TableName=?"), {QStringLiteral("GG_XTBL")});
    main().execute(QStringLiteral("update GG_TB_XS set FW=? where XM=?"), {QStringLiteral(",DJ,"), QStringLiteral("单价")});
    // The name is written with the older character, which the registry part of the upgrade
    // replaces. That the new spelling is found later shows that the registry was really worked on,
    // not just the account set.
    registry().execute(QStringLiteral("insert into GG_ZT(XH,MC) values(?,?)"), {901, QStringLiteral("演示帐套")});
    // By the rule of SoftVersionOlderThan this stamp is not older than the mark "Ver19.1029"
    // itself but is older than "Ver20.0423", so the set stands between two version steps.
    stamp(QStringLiteral("Ver19.1029"));

    DatabaseUpgrade upgrade(main(), &registry());
    const QString script = BuiltInUpgradeScript(engine());
    // run() answers with an empty text on success and with the message otherwise, so comparing
    // with an empty QString prints the reason when it fails. The test stops there, as the checks
    // below would only repeat the failure.
    ASSERT_EQ(upgrade.run(script), QString());

    EXPECT_TRUE(main().tableExists(QStringLiteral("BM_TSFL")));
    EXPECT_TRUE(main().columnExists(QStringLiteral("GG_XTBL"), QStringLiteral("LIMIT_XSD")));
    EXPECT_EQ(softVersion(), QString::fromLatin1(core::ProgramVersion));
    // Creating the table again would leave it empty; this row shows that its initial data came
    // back too.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_TSFL where BM='99'")).toInt(), 1);
    // The row of GG_XTBL existed before the column was added again, so "F" shows that existing
    // rows are given the value and are not left at null.
    EXPECT_EQ(main().scalar(QStringLiteral("select LIMIT_XSD from GG_XTBL")).toString(), QStringLiteral("F"));
    // The rows were deleted above, so the count can only match if the catalogue refresh wrote one
    // row per declared column.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_TB_MX where TableName=?"), {QStringLiteral("GG_XTBL")}).toInt(),
              schema::catalog().find(QStringLiteral("GG_XTBL"))->columns.size());
    EXPECT_EQ(registry().scalar(QStringLiteral("select MC from GG_ZT where XH=901")).toString(), QStringLiteral("演示账套"));

    // A second run changes nothing the first one did.
    const QString fw = main().scalar(QStringLiteral("select FW from GG_TB_XS where XM=?"), {QStringLiteral("单价")}).toString();
    // The missing entries are appended to ",DJ," and the comma at both ends is kept. A second run
    // that appended blindly would give RKDJ and CKDJ twice, which the comparison after it would
    // show.
    EXPECT_EQ(fw, QStringLiteral(",DJ,RKDJ,CKDJ,"));
    ASSERT_EQ(upgrade.run(script), QString());
    EXPECT_EQ(main().scalar(QStringLiteral("select FW from GG_TB_XS where XM=?"), {QStringLiteral("单价")}).toString(), fw);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from BM_TSFL where BM='99'")).toInt(), 1);
    // A transaction left open by the upgrade would swallow the caller's later work, so the
    // connection must come back without one.
    EXPECT_FALSE(main().inTransaction());
}

// Checks two rules at once over print templates, hot keys and indexes: what is empty or missing
// gets the shipped value, and what the user has set stays. The many edits below imitate sets of
// different ages in one database.
TEST_P(DatabaseUpgradeTest, ShippedTemplatesKeysAndIndexesReachAnOlderSetWithoutOverwritingItsOwn)
{
    // Both the name and the stored bytes are cleared, so that a template found afterwards must
    // have come from the upgrade.
    main().execute(QStringLiteral("update GG_PZ set FileName='', FileData=null where ShortName in ('XSD','XSD_POS','XTD_POS','JBD','XDD','BHD','BSD','DBD','ASS','TZD','TJD','CXD','CLD','ZZD')"));
    main().execute(QStringLiteral("delete from GG_KEY_HOT where XH in (131,142,151,184,201,211)"));
    // A set from before the member's recharge and redemption windows.
    main().execute(QStringLiteral("delete from GG_KEY_HOT where XH in (172,333)"));
    // The ranges are lists in which each code is followed by a comma, so removing "CZD," with its
    // comma leaves a well-formed list. For example "XSD,CZD,XTD," becomes "XSD,XTD,".
    main().execute(QStringLiteral("update GG_KEY_HOT set RANGE=replace(replace(RANGE,'CZD,',''),'DFD,','')"));
    main().execute(QStringLiteral("update GG_PZ set FileName='' where ShortName in ('CZD','DFD')"));
    const QString shipped = sys::programPath(QStringLiteral("PrintFormatDJ/销售出库单"));
    // The upgrade takes the template's bytes from the program folder, so the file must be there,
    // in the folder of its kind, before the first run. The word written into it is easy to
    // recognise in the database afterwards.
    QDir().mkpath(shipped);
    QFile file(shipped + QStringLiteral("/销售出库单.frf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("SHIPPED");
    // Closing writes the buffered bytes out. Until then the upgrade could read an empty file.
    file.close();
    // A file name of the user's own choice, which has to survive although the kind also has a
    // shipped template.
    main().execute(QStringLiteral("update GG_PZ set FileName=? where ShortName='XTD'"), {QStringLiteral("我的退货单.frf")});
    // These rows are missing altogether and must be inserted again, while the rows edited below
    // exist and must only have their lists completed.
    main().execute(QStringLiteral("delete from GG_KEY_HOT where XH in (171,316,410,601)"));
    // Starts the list with two codes of which THD stands first. The upgrade must keep them in
    // place and append the rest, which is why the expected text further down also begins with
    // "THD,XSD,".
    main().execute(QStringLiteral("update GG_KEY_HOT set RANGE='THD,XSD,' where XH=403"));
    main().execute(QStringLiteral("update GG_KEY_HOT set RANGE='XSD,XTD,XSD_POS,' where XH=408"));
    // This row exists but has no key at all. Unlike row 301 below, there is nothing of the user's
    // to respect, so the shipped key is expected along with the longer range.
    main().execute(QStringLiteral("update GG_KEY_HOT set RANGE='XSD,XTD,',CTRL='F',MOD_VALUE=null,KEY_VALUE=null,"
                                  "KEY_LIST='' where XH=407"));
    // The user gave Shift+F6 to the barcode box: the counter shares it as it stands.
    main().execute(QStringLiteral("update GG_KEY_HOT set RANGE='XSD,',SHIFT='T',MOD_VALUE=4,KEY_LIST='Shift+F6' where XH=301"));
    // A set from before the opening partner window: no template row, no keys.
    main().execute(QStringLiteral("delete from GG_PZ where ShortName='QCWLD'"));
    main().execute(QStringLiteral("update GG_KEY_HOT set RANGE=replace(RANGE,'QCWLD,','')"));
    // A set from before the recharge and redemption windows.
    main().execute(QStringLiteral("update GG_PZ set FileName='' where ShortName in ('CZD','DFD')"));
    main().execute(QStringLiteral("update GG_KEY_HOT set RANGE=replace(replace(RANGE,'CZD,',''),'DFD,','')"));
    // A set from before the card issue's print.
    main().execute(QStringLiteral("update GG_PZ set FileName='', FileData=null where ShortName='HYK'"));
    // And from before the barcode labels and price tags.
    main().execute(QStringLiteral("update GG_KEY_HOT set RANGE=replace(RANGE,'YPTM,YPJQ,','')"));
    main().execute(QStringLiteral("update GG_PZ set FileName='' where ShortName in ('YPTM','YPJQ')"));
    // Both indexes are dropped so that the script's create statements have something to do. On the
    // second run they exist already, and the failing lines must be passed over.
    main().execute(QStringLiteral("drop index XSD_MX_YPBM"));
    main().execute(QStringLiteral("drop index INDEX_QCWLD_MX_DWBM"));
    stamp(QStringLiteral("Ver19.1029"));
    // Each engine lists its indexes in its own catalogue. The name is lowered because PostgreSQL
    // folds unquoted names to lower case while SQLite keeps them as written; the values bound to
    // it are therefore lower case as well.
    const QString indexCount = engine() == db::Engine::SQLite
                                   ? QStringLiteral("select count(*) from sqlite_master where type='index' and lower(name)=?")
                                   : QStringLiteral("select count(*) from pg_indexes where lower(indexname)=?");

    DatabaseUpgrade upgrade(main(), &registry());
    const QString script = BuiltInUpgradeScript(engine());
    // The same expectations hold after both passes. The first proves that everything arrives, the
    // second that lists are not extended again, rows not inserted twice and user values still left
    // alone.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(upgrade.run(script), QString());
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='XSD'")).toString(),
                  QStringLiteral("销售出库单.frf"));
        // The global format holds the shipped template, as a new set's does.
        EXPECT_EQ(main().scalar(QStringLiteral("select FileData from GG_PZ where ShortName='XSD'")).toByteArray(),
                  QByteArray("SHIPPED"));
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='XSD_POS'")).toString(),
                  QStringLiteral("零售出库单.qtf"));
        // The counterpart of the row before it: the name was not empty, so the shipped one is not
        // put in its place.
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='XTD'")).toString(),
                  QStringLiteral("我的退货单.frf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='XTD_POS'")).toString(),
                  QStringLiteral("零售退货单.qtf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='JBD'")).toString(),
                  QStringLiteral("交接班单.frf"));
        // All the codes after "THD,XSD," were appended by the upgrade, in this order. A comparison
        // of the whole text catches a missing code, a doubled one and a changed order.
        EXPECT_EQ(main().scalar(QStringLiteral("select RANGE from GG_KEY_HOT where XH=403")).toString(),
                  QStringLiteral("THD,XSD,XTD,XSD_POS,XTD_POS,BSD,BYD,OCD,DBD,ASS,PDD,CLD,CLD_POS,"));
        // Row 171 was deleted above, so here the range arrives with a newly inserted row instead
        // of by appending.
        EXPECT_EQ(main().scalar(QStringLiteral("select RANGE from GG_KEY_HOT where XH=171")).toString(),
                  QStringLiteral("XSD,XTD,XDD,XSD_POS,XTD_POS,"));
        EXPECT_EQ(main().scalar(QStringLiteral("select RANGE from GG_KEY_HOT where XH=408")).toString(),
                  QStringLiteral("XSD,XTD,XSD_POS,XTD_POS,"));
        // Key and range are joined into one value so that one comparison covers both. If either
        // were null the joined value would be null too and read as an empty text, which fails the
        // check.
        EXPECT_EQ(main().scalar(QStringLiteral("select KEY_LIST||'/'||RANGE from GG_KEY_HOT where XH=316")).toString(),
                  QStringLiteral("Alt+4/XDD,"));
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='XDD'")).toString(),
                  QStringLiteral("销售订货单.frf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='BHD'")).toString(),
                  QStringLiteral("销售补货单.frf"));
        // The row was deleted once and the upgrade runs twice, so a count of 1 rules out both a
        // missing insert and a second one.
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_KEY_HOT where XH=410")).toInt(), 1);
        EXPECT_EQ(main().scalar(QStringLiteral("select KEY_LIST||'/'||RANGE from GG_KEY_HOT where XH=601")).toString(),
                  QStringLiteral("End/XSD_POS,"));
        // The empty key has been filled with Ctrl+D and XSD_POS and XTD_POS have been added behind
        // the two codes that were there.
        EXPECT_EQ(main().scalar(QStringLiteral("select KEY_LIST||'/'||RANGE from GG_KEY_HOT where XH=407")).toString(),
                  QStringLiteral("Ctrl+D/XSD,XTD,XSD_POS,XTD_POS,"));
        // Here the key was the user's own and stays Shift+F6, while the range grows from "XSD," to
        // the full list. Key and range are thus handled separately within one row.
        EXPECT_EQ(main().scalar(QStringLiteral("select KEY_LIST||'/'||RANGE from GG_KEY_HOT where XH=301")).toString(),
                  QStringLiteral("Shift+F6/XSD,XSD_POS,XTD_POS,BSD,BYD,ORD,OCD,DBD,ASS,TJD,CXD,QCKCD,"));
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='BSD'")).toString(),
                  QStringLiteral("报损单.frf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select RANGE from GG_KEY_HOT where XH=151")).toString(),
                  QStringLiteral("ORD,OCD,ZZD,"));
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='DBD'")).toString(),
                  QStringLiteral("调拨单.frf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='PDD'")).toString(),
                  QStringLiteral("盘点单.frf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select RANGE from GG_KEY_HOT where XH=131")).toString(),
                  QStringLiteral("DBD,"));
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='ASS'")).toString(),
                  QStringLiteral("组装单.frf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='TZD'")).toString(),
                  QStringLiteral("库存差额调整单.frf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select KEY_LIST||'/'||RANGE from GG_KEY_HOT where XH=211")).toString(),
                  QStringLiteral("Ctrl+6/ASS,"));
        // Two kinds share one check; the first letter picks the expected file, 'T' for TJD and
        // otherwise the one for CXD.
        for (const char *kind : {"TJD", "CXD"})
            EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName=?"), {QLatin1String(kind)})
                          .toString(),
                      QString::fromUtf8(kind[0] == 'T' ? "调价单.frf" : "促销单.frf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select RANGE from GG_KEY_HOT where XH=184")).toString(),
                  QStringLiteral("CXD,"));
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='CLD'")).toString(),
                  QStringLiteral("拆零单.frf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select KEY_LIST||'/'||RANGE from GG_KEY_HOT where XH=201")).toString(),
                  QStringLiteral("Ctrl+6/CLD,CLD_POS,"));
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='ZZD'")).toString(),
                  QStringLiteral("转帐单.frf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select RANGE from GG_KEY_HOT where XH=142")).toString(),
                  QStringLiteral("ZZD,"));
        EXPECT_EQ(main().scalar(QStringLiteral("select RANGE from GG_KEY_HOT where XH=172")).toString(),
                  QStringLiteral("CZD,"));
        // Counts over the whole table find a row that was passed over without naming each one.
        // They cannot see a code entered twice in the same row, for which the separate checks on
        // rows 361 and 501 count the occurrences inside the text.
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_KEY_HOT where RANGE like '%CZD,%'")).toInt(), 15);
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_KEY_HOT where RANGE like '%DFD,%'")).toInt(), 12);
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='DFD'")).toString(),
                  QStringLiteral("兑现积分单.frf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='QCWLD'")).toString(),
                  QStringLiteral("期初往来余额单.frf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_KEY_HOT where RANGE like '%QCWLD,%'")).toInt(), 7);
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_KEY_HOT where RANGE like '%QCKCD,%'")).toInt(), 12);
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_KEY_HOT where RANGE like '%QCKMD,%'")).toInt(), 5);
        // Counts the code within one range: 1 on the second pass shows that a list which already
        // holds it is left as it is.
        EXPECT_EQ(main().scalar(QStringLiteral("select RANGE from GG_KEY_HOT where XH=361")).toString().count(
                      QStringLiteral("QCWLD,")),
                  1);
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='CZD'")).toString(),
                  QStringLiteral("充值单.frf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='HYK'")).toString(),
                  QStringLiteral("会员卡.frf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='DFD'")).toString(),
                  QStringLiteral("兑现积分单.frf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='YPTM'")).toString(),
                  QStringLiteral("药品条码.frf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select FileName from GG_PZ where ShortName='YPJQ'")).toString(),
                  QStringLiteral("药品价签.frf"));
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_KEY_HOT where RANGE like '%YPTM,YPJQ,%'")).toInt(), 4);
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_KEY_HOT where RANGE like '%CZD,%'")).toInt(), 15);
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_KEY_HOT where RANGE like '%DFD,%'")).toInt(), 12);
        EXPECT_EQ(main().scalar(QStringLiteral("select RANGE from GG_KEY_HOT where XH=501")).toString().count(
                      QStringLiteral("CZD,")),
                  1);
        // Exactly one index of the name, so it was created by the first pass and the second pass
        // did no harm to it.
        EXPECT_EQ(main().scalar(indexCount, {QStringLiteral("xsd_mx_ypbm")}).toInt(), 1);
        EXPECT_EQ(main().scalar(indexCount, {QStringLiteral("index_qcwld_mx_dwbm")}).toInt(), 1);
    }
}

// The profit item is recognised by its name, not by its number, because an older set may have used
// any number for items of its own.
TEST_P(DatabaseUpgradeTest, AnOlderSetGetsTheProfitItemOnceAfterItsOwnItems)
{
    main().execute(QStringLiteral("delete from GG_KM where KMMC=?"), {QStringLiteral("本年利润")});
    // An item of the user's with the number 40. The new item must be placed behind it, at 40 + 1 =
    // 41, and must not take over its row.
    main().execute(QStringLiteral("insert into GG_KM(ID,KMMC,KMBM) values(40,'自定义项目','1001')"));
    stamp(QStringLiteral("Ver19.1029"));
    DatabaseUpgrade upgrade(main(), &registry());
    const QString script = BuiltInUpgradeScript(engine());
    // On the second pass the item is found by name. Were it added again, the count would be 2 and
    // the new row would stand at 42.
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(upgrade.run(script), QString());
        EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_KM where KMMC=?"), {QStringLiteral("本年利润")}).toInt(), 1);
        EXPECT_EQ(main().scalar(QStringLiteral("select ID from GG_KM where KMMC=?"), {QStringLiteral("本年利润")}).toInt(), 41);
        // The user's item still has its code, so the insert did not renumber or overwrite it.
        EXPECT_EQ(main().scalar(QStringLiteral("select KMBM from GG_KM where ID=40")).toString(), QStringLiteral("1001"));
    }
}

// The layouts are filled per table and only where there is nothing: a missing or empty table gets
// the shipped rows, a table with even one row of its own is left alone.
TEST_P(DatabaseUpgradeTest, AnOlderSetGetsTheStatementsStandardLayoutsAndASetWithItsOwnKeepsThem)
{
    // A new set has the shipped layouts; an older one gets the same rows.
    const auto layout = [this](const QString &table) {
        // Reads all columns in ID order and turns them into text, so that two states of a layout
        // can be compared as a whole whatever columns they have.
        db::Dataset rows(&main());
        rows.SetSQL(QStringLiteral("select * from ") + table + QStringLiteral(" order by ID"));
        rows.Open();
        return lumora::testing::RowsAsTable(rows, rows.FieldNames());
    };
    // Both layouts are taken before the damage; read later, they would show the damaged state and
    // the comparison would be worthless.
    const QString income = layout(QStringLiteral("GG_LRB")), sheet = layout(QStringLiteral("GG_ZCFZB"));
    // Makes sure the reference holds real lines, indentation included. Two empty layouts would
    // otherwise compare as equal and the test would pass without having shown anything.
    ASSERT_TRUE(income.contains(QStringLiteral("    管理费用")));
    // Two different starting points: GG_LRB is gone entirely, while GG_ZCFZB exists and holds a
    // single row of the user's, inserted two statements below.
    main().execute(QStringLiteral("drop table GG_LRB"));
    main().execute(QStringLiteral("delete from GG_ZCFZB"));
    main().execute(QStringLiteral("insert into GG_ZCFZB(ID,KMMC1) values(1,'自己的')"));

    DatabaseUpgrade upgrade(main(), &registry());
    ASSERT_EQ(upgrade.run(BuiltInUpgradeScript(engine())), QString());
    EXPECT_EQ(layout(QStringLiteral("GG_LRB")), income);
    // Still one row: the shipped lines were neither added to the user's own nor put in their
    // place.
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from GG_ZCFZB")).toInt(), 1);

    // Now the table is empty, and the next run fills it. The first run has already brought the set
    // to the current stamp, so it is the empty table that decides here, not the age of the set.
    main().execute(QStringLiteral("delete from GG_ZCFZB"));
    ASSERT_EQ(upgrade.run(BuiltInUpgradeScript(engine())), QString());
    EXPECT_EQ(layout(QStringLiteral("GG_ZCFZB")), sheet);
}

// The stamp may only move forward. Opening a set with an older program must not mark it as older
// than it is.
TEST_P(DatabaseUpgradeTest, StampNeverLowersANewerSet)
{
    struct Case { QVariant before; QString after; };
    const QString current = QString::fromLatin1(core::ProgramVersion);
    // A lower stamp, an empty one and a null one all become the current version. "Ver99.0101" is
    // higher and stays. "X1" stays as well: as text it sorts after "Ver", although
    // SoftVersionOlderThan counts a stamp without "Ver" as older than every mark.
    const Case cases[] = {
        {QStringLiteral("Ver19.1029"), current}, {QString(""), current}, {QVariant(), current},
        {QStringLiteral("Ver99.0101"), QStringLiteral("Ver99.0101")}, {QStringLiteral("X1"), QStringLiteral("X1")},
    };
    for (const Case &c : cases) {
        stamp(c.before);
        // With no registry and an empty script, only the steps built into run() are at work, and
        // they end with the stamp.
        DatabaseUpgrade upgrade(main(), nullptr);
        ASSERT_EQ(upgrade.run(QString()), QString());
        EXPECT_EQ(softVersion(), c.after) << c.before.toString().toStdString();
    }
}

// Documents of the open shift audited before the auditor's code was kept take it from the one
// employee of that name; a shared name, a handed-over document or a stored code stays as it is.
TEST_P(DatabaseUpgradeTest, TheOpenShiftsDocumentsTakeTheirAuditorsCodeWhereTheNameIsUnique)
{
    // Three employees are made, and 0001 and 0002 get the same name. A lookup by that name is
    // ambiguous, while the name of 0003 leads to one code.
    for (const char *code : {"0001", "0002", "0003"})
        main().execute(QStringLiteral("insert into BM_YG (BM,ID,MC,QY_FLAG) values (?,?,?,'T')"),
                       {QLatin1String(code), QLatin1String(code),
                        QLatin1String(code) == QLatin1String("0003") ? QStringLiteral("李强") : QStringLiteral("王芳")});
    const struct
    {
        // A null pointer stands for a database null. S1 is the plain case and gets 0003; S2 bears
        // the shared name; S3 has a hand-over number in ID_JBD; S4 already has 0009, which stays
        // although no employee made above has that code.
        const char *id, *shr, *code, *handover, *expected;
    } cases[] = {{"S1", "李强", nullptr, nullptr, "0003"},
                 {"S2", "王芳", nullptr, nullptr, ""},
                 {"S3", "李强", nullptr, "JB1", ""},
                 {"S4", "李强", "0009", nullptr, "0009"}};
    // The pointers are turned into real nulls here. Binding an empty text instead would test a
    // different case, since null and empty are distinct values in both engines.
    for (const auto &c : cases)
        main().execute(QStringLiteral("insert into XSD_ZB (ID,SH,SHR,SHRBM,ID_JBD) values (?,'T',?,?,?)"),
                       {QLatin1String(c.id), QString::fromUtf8(c.shr),
                        c.code ? QVariant(QLatin1String(c.code)) : QVariant(), c.handover ? QVariant(QLatin1String(c.handover)) : QVariant()});
    DatabaseUpgrade upgrade(main(), &registry());
    ASSERT_EQ(upgrade.run(BuiltInUpgradeScript(engine())), QString());
    // A null code reads as an empty text, so "" in the expected column means that no code was
    // filled in.
    for (const auto &c : cases)
        EXPECT_EQ(main().scalar(QStringLiteral("select SHRBM from XSD_ZB where ID=?"), {QLatin1String(c.id)}).toString(),
                  QLatin1String(c.expected))
            << c.id;
}

// The same rule as for the auditor, applied to the maker in ZDRBM, but for the opposite documents:
// here rows with SH 'F' are filled and a row with SH 'T' is left.
TEST_P(DatabaseUpgradeTest, HeldSlipsTakeTheirMakersCodeWhereTheNameIsUnique)
{
    for (const char *code : {"0001", "0002", "0003"})
        main().execute(QStringLiteral("insert into BM_YG (BM,ID,MC,QY_FLAG) values (?,?,?,'T')"),
                       {QLatin1String(code), QLatin1String(code),
                        QLatin1String(code) == QLatin1String("0003") ? QStringLiteral("李强") : QStringLiteral("王芳")});
    const struct
    {
        // H1 is open and its name is unique, so it gets 0003. H2 fails on the shared name, H3 only
        // on its SH 'T', and H4 keeps the code it has. Each case differs from H1 in one point, so
        // a failure tells which condition broke.
        const char *id, *sh, *zdr, *code, *expected;
    } cases[] = {{"H1", "F", "李强", nullptr, "0003"},
                 {"H2", "F", "王芳", nullptr, ""},
                 {"H3", "T", "李强", nullptr, ""},
                 {"H4", "F", "李强", "0009", "0009"}};
    for (const auto &c : cases)
        main().execute(QStringLiteral("insert into XSD_ZB (ID,SH,ZDR,ZDRBM) values (?,?,?,?)"),
                       {QLatin1String(c.id), QLatin1String(c.sh), QString::fromUtf8(c.zdr),
                        c.code ? QVariant(QLatin1String(c.code)) : QVariant()});
    DatabaseUpgrade upgrade(main(), &registry());
    ASSERT_EQ(upgrade.run(BuiltInUpgradeScript(engine())), QString());
    for (const auto &c : cases)
        EXPECT_EQ(main().scalar(QStringLiteral("select ZDRBM from XSD_ZB where ID=?"), {QLatin1String(c.id)}).toString(),
                  QLatin1String(c.expected))
            << c.id;
}

// A failing script line does not end the upgrade or show in its result, so the only evidence of
// where a line ran is which database has the table afterwards.
TEST_P(DatabaseUpgradeTest, ScriptLinesGoWhereTheirMarkerSays)
{
    // The first line precedes any marker and therefore belongs to the registry. The table under
    // [DB] is written with a "dbo." prefix, yet it has to be found under its plain name, so the
    // prefix must not hinder the line.
    const QString script = QStringLiteral("create table ZT_FIRST (A int)\n[DB]\ncreate table dbo.DB_PROBE (A int)\n"
                                          "[ZT]\ncreate table ZT_PROBE (A int)\n");
    DatabaseUpgrade upgrade(main(), &registry());
    ASSERT_EQ(upgrade.run(script), QString());
    EXPECT_TRUE(registry().tableExists(QStringLiteral("ZT_FIRST")));
    EXPECT_TRUE(registry().tableExists(QStringLiteral("ZT_PROBE")));
    // The opposite side is checked too: a line sent to both databases would satisfy the positive
    // checks alone.
    EXPECT_FALSE(main().tableExists(QStringLiteral("ZT_PROBE")));
    EXPECT_TRUE(main().tableExists(QStringLiteral("DB_PROBE")));
    EXPECT_FALSE(registry().tableExists(QStringLiteral("DB_PROBE")));

    // Without the registry its lines are skipped, not sent to the account set.
    DatabaseUpgrade withoutRegistry(main(), nullptr);
    // Skipping is no error: the result is still the empty text, even though the script's only line
    // was not run.
    ASSERT_EQ(withoutRegistry.run(QStringLiteral("create table ZT_ONLY (A int)\n")), QString());
    EXPECT_FALSE(main().tableExists(QStringLiteral("ZT_ONLY")));
}

// An upgrade that cannot do its work must leave the old stamp, because the stamp is what tells the
// next run which steps are still due.
TEST_P(DatabaseUpgradeTest, SetWithoutCatalogueStopsBeforeTheStamp)
{
    // Without this table the step "Ver18.0517" cannot read the catalogue and reports failure. The
    // stamp set next is older than that mark, so the step is due.
    main().execute(QStringLiteral("drop table GG_TB_MX"));
    stamp(QStringLiteral("Ver17.0101"));
    DatabaseUpgrade upgrade(main(), nullptr);
    // The script is empty on purpose: the built-in one brings create statements for the catalogued
    // tables and could repair the damage before the step is reached. Only the presence of a
    // message is checked, not its wording.
    EXPECT_FALSE(upgrade.run(QString()).isEmpty());
    EXPECT_EQ(softVersion(), QStringLiteral("Ver17.0101"));
}

// Stored numeric(precision, scale) of a PostgreSQL column.
std::pair<int, int> storedNumeric(db::Connection &conn, const QString &table, const QString &column)
{
    // PostgreSQL keeps unquoted names in lower case, so table and column are lowered before they
    // are bound. The schema condition keeps a table of the same name in another schema out of the
    // result.
    QSqlQuery q = conn.query(QStringLiteral("select numeric_precision, numeric_scale from information_schema.columns "
                                            "where table_schema=current_schema() and table_name=? and column_name=?"),
                             {table.toLower(), column.toLower()});
    // An unknown column gives 0 and 0, which no expectation here uses, so a mistyped name fails
    // the comparison.
    return q.next() ? std::pair{q.value(0).toInt(), q.value(1).toInt()} : std::pair{0, 0};
}

// Widening has to raise a column's digits without taking whole digits away, and one column that
// cannot be changed must not hold up the others. On SQLite declared widths are not enforced, so
// part of the checks are for PostgreSQL only.
TEST_P(DatabaseUpgradeTest, WidensFiguresOfASetMadeAtTheOldWidths)
{
    // XSD_MX as older programs created it: every figure numeric(12,2), the drug name 20 wide;
    // XSCB was later given more digits by hand, which the upgrade must not take away.
    schema::Table old = *schema::catalog().find(QStringLiteral("XSD_MX"));
    // The old table is derived from the current declaration, so it has every present column and
    // differs only in the widths.
    for (schema::Column &c : old.columns) {
        // XSCB gets 20 digits with 2 decimals, that is 18 whole digits, against 18 - 4 = 14 in the
        // declared numeric(18,4). Taking the declared type would gain decimals but lose room in
        // front of the point.
        if (c.type == schema::ColumnType::Numeric)
            c = schema::numeric(c.name, c.name == QLatin1String("XSCB") ? 20 : 12, 2);
        if (c.name == QLatin1String("YPMC"))
            c.width = 20;
    }
    main().execute(QStringLiteral("drop table XSD_MX"));
    for (const QString &sql : schema::createTableStatements(old, main().dialect()))
        main().execute(sql);
    // The set's own catalogue must carry the old widths too, as it would in an older set. Its
    // refresh to 18 and 4 is checked separately from the column itself.
    main().execute(QStringLiteral("update GG_TB_MX set KD=12, XSW=2 where TableName='XSD_MX' and MC='SL'"));
    // A view over XS makes its type change fail on PostgreSQL; the other columns still widen.
    main().execute(QStringLiteral("create view XSD_MX_XS as select ID, XS from XSD_MX"));

    const QString line = QStringLiteral("insert into XSD_MX(ID,XH,SL,YPMC) values(?,?,?,?)");
    // Thirty characters, more than the old width of 20, so the same value can show the refusal
    // before and the acceptance after.
    const QString name30 = QString(30, QChar(0x836F));
    main().execute(line, {QStringLiteral("XS-OLD"), 1, 1.235, QStringLiteral("药")});
    const bool postgres = engine() == db::Engine::PostgreSQL;
    if (postgres) {
        // The old width was in force: the third decimal was rounded away, a long name refused.
        EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select SL from XSD_MX where ID='XS-OLD'")).toDouble(), 1.24);
        // tryExecute reports the refusal as false, so the test goes on. The refused row is not
        // stored, which is why the count further down is 2 on both engines.
        EXPECT_FALSE(main().tryExecute(line, {QStringLiteral("XS-LONG"), 1, 1, name30}));
    }

    DatabaseUpgrade upgrade(main(), &registry());
    ASSERT_EQ(upgrade.run(BuiltInUpgradeScript(engine())), QString());
    // The stamp is written although the type of XS could not be changed: a column that resists
    // does not end the upgrade.
    EXPECT_EQ(softVersion(), QString::fromLatin1(core::ProgramVersion));

    main().execute(line, {QStringLiteral("XS-NEW"), 1, 1.235, name30});
    // Three decimals survive now that the column has four. With the old width PostgreSQL would
    // have rounded this to 1.24, as it did with the first row.
    EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select SL from XSD_MX where ID='XS-NEW'")).toDouble(), 1.235);
    EXPECT_EQ(main().scalar(QStringLiteral("select YPMC from XSD_MX where ID='XS-NEW'")).toString(), name30);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from XSD_MX")).toInt(), 2);
    EXPECT_EQ(main().scalar(QStringLiteral("select KD from GG_TB_MX where TableName='XSD_MX' and MC='SL'")).toInt(), 18);
    EXPECT_EQ(main().scalar(QStringLiteral("select XSW from GG_TB_MX where TableName='XSD_MX' and MC='SL'")).toInt(), 4);
    if (postgres) {
        // Widening keeps the stored value as it is; the decimal that was rounded away at the
        // insert does not return.
        EXPECT_DOUBLE_EQ(main().scalar(QStringLiteral("select SL from XSD_MX where ID='XS-OLD'")).toDouble(), 1.24);
        EXPECT_EQ(storedNumeric(main(), QStringLiteral("XSD_MX"), QStringLiteral("SL")), std::pair(18, 4));
        EXPECT_EQ(storedNumeric(main(), QStringLiteral("XSD_MX"), QStringLiteral("HJ")), std::pair(18, 4));
        // numeric(18,4) has fewer whole digits than numeric(20,2): left alone, not narrowed.
        EXPECT_EQ(storedNumeric(main(), QStringLiteral("XSD_MX"), QStringLiteral("XSCB")), std::pair(20, 2));
        // Still the old type, because the view depends on the column. HJ and SL were widened all
        // the same.
        EXPECT_EQ(storedNumeric(main(), QStringLiteral("XSD_MX"), QStringLiteral("XS")), std::pair(12, 2));
    }
    EXPECT_FALSE(main().inTransaction());
}

TEST_P(DatabaseUpgradeTest, AnOlderPrescriptionTableKeepsItsRowsWithTheBirthDateAsTextAndGetsTheFrequencies)
{
    // CFD_ZB as the sales slip first declared it: the birth date a date, no diagnosis, pictures
    // or veterinary columns; no option lists at all.
    main().execute(QStringLiteral("drop table CFD_ZB"));
    // With the option table gone as well, its frequencies must come back with it, in the order of
    // XH.
    main().execute(QStringLiteral("drop table BM_CF"));
    // Only three columns are made, so every other column the current program uses has to be added.
    // The type for date and time differs by engine and is filled in for %1.
    main().execute(QStringLiteral("create table CFD_ZB (ID varchar(30) not null primary key, SR %1, XM varchar(20))")
                       .arg(main().dialect().isSQLite() ? QStringLiteral("datetime") : QStringLiteral("timestamp")));
    main().execute(QStringLiteral("insert into CFD_ZB (ID,SR,XM) values (?,?,?)"),
                   {QStringLiteral("CF1"), QDateTime(QDate(1980, 5, 1), QTime(0, 0)), QStringLiteral("张三")});

    DatabaseUpgrade upgrade(main(), &registry());
    const QString script = BuiltInUpgradeScript(engine());
    // The second pass meets a column that is already text. Converting once more must not change
    // "1980-05-01".
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(upgrade.run(script), QString());
        // The stored midnight is dropped in the conversion and only the ten characters of the date
        // remain.
        EXPECT_EQ(main().scalar(QStringLiteral("select SR from CFD_ZB where ID='CF1'")).toString(), QStringLiteral("1980-05-01"));
        EXPECT_EQ(main().scalar(QStringLiteral("select XM from CFD_ZB where ID='CF1'")).toString(), QStringLiteral("张三"));
        QStringList frequencies;
        QSqlQuery q = main().query(QStringLiteral("select MC from BM_CF where BM='PL' order by XH"));
        while (q.next())
            frequencies << q.value(0).toString();
        EXPECT_EQ(frequencies, (QStringList{"qd", "bid", "tid", "qid"}));
    }
    // None of these three columns was in the old table, so the update depends on their having been
    // added. The length of 6 is given for the picture because it is binary data: two bytes and
    // four letters.
    main().execute(QStringLiteral("update CFD_ZB set ZDJG=?, YYFW=?, PIC1=? where ID='CF1'"),
                   {QStringLiteral("感冒"), QStringLiteral("群体给药"), QByteArray("\xff\xd8jpeg", 6)});
    main().execute(QStringLiteral("insert into CFD_ZB (ID,SR) values (?,?)"), {QStringLiteral("CF2"), QStringLiteral("1990-01-02")});
    EXPECT_EQ(main().scalar(QStringLiteral("select SR from CFD_ZB where ID='CF2'")).toString(), QStringLiteral("1990-01-02"));
    EXPECT_FALSE(main().inTransaction());
}

TEST_P(DatabaseUpgradeTest, ThePermanentFlagOfAnOlderPrescriptionTableBecomesTheTextFlag)
{
    // CFD_ZB as it was declared before: YJ a figure, 1 for permanent.
    schema::Table old = *schema::catalog().find(QStringLiteral("CFD_ZB"));
    // Only YJ is put back to a number; all other columns keep the current declaration, so that a
    // difference afterwards is due to this one column.
    for (schema::Column &c : old.columns)
        if (c.name == QLatin1String("YJ"))
            c = schema::numeric(c.name, 18, 4);
    main().execute(QStringLiteral("drop table CFD_ZB"));
    for (const QString &sql : schema::createTableStatements(old, main().dialect()))
        main().execute(sql);
    // The three rows cover all the old states: 1, 0 and no value.
    const QString row = QStringLiteral("insert into CFD_ZB (ID,YJ,XM) values (?,?,?)");
    main().execute(row, {QStringLiteral("CF1"), 1, QStringLiteral("张三")});
    main().execute(row, {QStringLiteral("CF2"), 0, QStringLiteral("李四")});
    main().execute(row, {QStringLiteral("CF3"), QVariant(), QStringLiteral("王五")});

    DatabaseUpgrade upgrade(main(), &registry());
    const QString script = BuiltInUpgradeScript(engine());
    // On the second pass the column already holds letters, and a repeated conversion from figures
    // must not turn "T" or "F" into something else.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(upgrade.run(script), QString());
        // Read as the windows read it: a text field whose flag is the stored letter.
        db::Dataset header(&main());
        header.SetSQL(QStringLiteral("select ID,YJ,XM from CFD_ZB order by ID"));
        header.Open();
        QStringList rows;
        // Null is written out as the word "null", so that a flag turned into an empty text would
        // not pass for one that stayed null.
        for (header.First(); !header.Eof(); header.Next())
            rows << header.FieldByName(QStringLiteral("ID")).AsString() + QLatin1Char('/')
                        + (header.FieldByName(QStringLiteral("YJ")).IsNull() ? QStringLiteral("null")
                                                                             : header.FieldByName(QStringLiteral("YJ")).AsString())
                        + QLatin1Char('/') + header.FieldByName(QStringLiteral("XM")).AsString();
        EXPECT_EQ(rows.join(QLatin1Char(' ')).toStdString(), "CF1/T/张三 CF2/F/李四 CF3/null/王五");
        // The value alone could look right in a column of another type, so the field type is
        // checked as well.
        EXPECT_EQ(header.FieldByName(QStringLiteral("YJ")).DataType(), db::FieldType::String);
    }
    // The rest of the table came through: a new record with its flag and a picture.
    main().execute(QStringLiteral("insert into CFD_ZB (ID,YJ,PIC1) values (?,?,?)"),
                   {QStringLiteral("CF4"), QStringLiteral("T"), QByteArray("\xff\xd8jpeg", 6)});
    EXPECT_EQ(main().scalar(QStringLiteral("select YJ from CFD_ZB where ID='CF4'")).toString(), QStringLiteral("T"));
    EXPECT_FALSE(main().inTransaction());
}

// The new table is keyed by the document's ID and the line's number: XH of the line becomes SN of
// the picture row, as with 11 below.
TEST_P(DatabaseUpgradeTest, AcceptancePicturesMoveFromTheLinesToTheirOwnTable)
{
    // An older set: the pictures sit on the acceptance lines and there is no picture table.
    main().execute(QStringLiteral("drop table YSD_TP"));
    const QString blob = engine() == db::Engine::SQLite ? QStringLiteral("blob") : QStringLiteral("bytea");
    // Adds PIC0 to PIC9 to the lines, which the current declaration no longer has there. The
    // binary type is named differently by the two engines, hence the second argument.
    for (int n = 0; n < 10; ++n)
        main().execute(QStringLiteral("alter table YSD_MX add column PIC%1 %2 null").arg(n).arg(blob));
    // The lengths count the raw bytes: three, a blank and five letters make 9, with six letters
    // 10. The blank also ends the hex escape; without it the "f" of the word would be read as
    // another hex digit.
    const QByteArray first("\xff\xd8\xff first", 9), fourth("\xff\xd8\xff fourth", 10);
    main().execute(QStringLiteral("insert into YSD_MX(ID,XH,PIC0,PIC3) values(?,?,?,?)"),
                   {QStringLiteral("YS001"), 11, first, fourth});
    // A line without any picture. It still gets its row in the new table, which makes the expected
    // count 2.
    main().execute(QStringLiteral("insert into YSD_MX(ID,XH) values(?,?)"), {QStringLiteral("YS001"), 12});
    // Older than the mark "Ver20.0423", so the step that makes the picture tables is due.
    stamp(QStringLiteral("Ver20.0101"));

    DatabaseUpgrade upgrade(main(), nullptr);
    ASSERT_EQ(upgrade.run(BuiltInUpgradeScript(engine())), QString());
    ASSERT_TRUE(main().tableExists(QStringLiteral("YSD_TP")));
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from YSD_TP")).toInt(), 2);
    EXPECT_EQ(main().scalar(QStringLiteral("select PIC0 from YSD_TP where ID='YS001' and SN=11")).toByteArray(), first);
    EXPECT_EQ(main().scalar(QStringLiteral("select PIC3 from YSD_TP where ID='YS001' and SN=11")).toByteArray(), fourth);
    // PIC1 was not set on the line and must arrive as null; an empty picture would not be the
    // same.
    EXPECT_TRUE(main().scalar(QStringLiteral("select PIC1 from YSD_TP where ID='YS001' and SN=11")).isNull());

    // The set is current now: a second run copies nothing again.
    ASSERT_EQ(upgrade.run(BuiltInUpgradeScript(engine())), QString());
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from YSD_TP")).toInt(), 2);
}

// The first part checks who may change the script, the second that the start button runs what the
// pane holds and then stamps the set.
TEST_P(DatabaseUpgradeTest, DialogRightsAndRun)
{
    struct Case { int mode; const char *login; bool editable; };
    // In mode 1 even the administrator only reads the script. In mode 2 the login name counts
    // regardless of its letter case, as "Admin" shows, and another login may not edit.
    const Case cases[] = {{1, "admin", false}, {2, "Admin", true}, {2, "zhang", false}};
    for (const Case &c : cases) {
        // The login comes before the form is built, so that the form finds the right operator when
        // it sets its controls.
        loginAs(QStringLiteral("0001"), QStringLiteral("1"), QStringLiteral("x"), QString::fromLatin1(c.login));
        TFormZT_UpdateDB form(nullptr, c.mode);
        EXPECT_EQ(!form.scriptPane()->isReadOnly(), c.editable) << c.mode << c.login;
        EXPECT_EQ(form.findChild<QCheckBox *>()->isEnabled(), c.editable);
        EXPECT_EQ(form.windowTitle(), c.mode == 1 ? QStringLiteral("升级数据库") : QStringLiteral("账套升级"));
    }

    loginAsAdmin();
    TFormZT_UpdateDB form(nullptr, 2);
    EXPECT_TRUE(form.scriptPane()->toPlainText().contains(QStringLiteral("[DB]")));
    // Replaces the prefilled script with a single statement, so the table made by it can only come
    // from the text in the pane.
    form.scriptPane()->setPlainText(QStringLiteral("[DB]\ncreate table FORM_PROBE (A int)\n"));
    stamp(QStringLiteral("Ver20.0101"));
    {
        // The expected message is registered before the click, because the click itself shows it
        // and would otherwise find no answer. The block ends the responder's life before the
        // checks that follow.
        lumora::testing::ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("账套升级成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        form.btnStartClick();
    }
    EXPECT_TRUE(main().tableExists(QStringLiteral("FORM_PROBE")));
    EXPECT_EQ(softVersion(), QString::fromLatin1(core::ProgramVersion));
}

TEST_P(DatabaseUpgradeTest, TheSalesReportsConditionItemsAndIndexesReachAnOlderSet)
{
    loginAsAdmin();
    // Goes through the condition dialog instead of the table, so the items are compared as a user
    // is offered them. Each becomes name/kind/table/column.
    const auto items = [](const char *code) {
        core::TFormCX_TJ dialog(nullptr, nullptr, QString::fromLatin1(code));
        QStringList out;
        for (const core::QueryItem &i : dialog.Items())
            out << i.name + QLatin1Char('/') + i.kind + QLatin1Char('/') + i.table + QLatin1Char('/') + i.column;
        return out;
    };
    // An item without a lookup table has an empty third part, hence the two slashes in a row, as
    // in "//Z.DWBM".
    QStringList shipped;
    for (const char *item : {"部门/Lookup4/BM_BM/Z.BMBM", "客户/choice1//Z.DWBM", "经办人/Lookup2/BM_YG/Z.JBRBM",
                             "药品类别/Lookup4/BM_YPLB/Y.LB", "药品/choice2//M.YPBM", "会员级别/Lookup2/BM_HYJB/W.HYJB",
                             "开单日期/date//Z.RQ"})
        shipped << QString::fromUtf8(item);
    // A new set offers them.
    EXPECT_EQ(items("XS_101"), shipped);
    EXPECT_EQ(items("XS_102"), shipped);

    // A set from before them, and one with an item of its own in the place of the date.
    main().execute(QStringLiteral("delete from GG_CXXM where BB='XS_101'"));
    // A gap in the middle: the item must return to its third place and not be appended at the end.
    main().execute(QStringLiteral("delete from GG_CXXM where BB='XS_102' and XH=3"));
    // Number 7 is taken by an item under another name. The shipped date item must not be added
    // beside it or written over it.
    main().execute(QStringLiteral("update GG_CXXM set XM=? where BB='XS_102' and XH=7"), {QStringLiteral("日期")});
    const QStringList indexes{QStringLiteral("xsd_zb_sh_rq"), QStringLiteral("xtd_zb_sh_rq"), QStringLiteral("rkd_zb_sh_rq"),
                              QStringLiteral("thd_zb_sh_rq"), QStringLiteral("cfd_zb_sh_rq"), QStringLiteral("xtd_mx_ypbm"),
                              QStringLiteral("index_bm_yp_ghsbm")};
    // The list is in lower case for the catalogue query; the drop can use upper case, as both
    // engines ignore the case of unquoted names.
    for (const QString &index : indexes)
        main().execute(QStringLiteral("drop index ") + index.toUpper());
    stamp(QStringLiteral("Ver19.1029"));
    const QString indexCount = engine() == db::Engine::SQLite
                                   ? QStringLiteral("select count(*) from sqlite_master where type='index' and lower(name)=?")
                                   : QStringLiteral("select count(*) from pg_indexes where lower(indexname)=?");

    DatabaseUpgrade upgrade(main(), &registry());
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(upgrade.run(BuiltInUpgradeScript(engine())), QString());
        EXPECT_EQ(items("XS_101"), shipped);
        // The expected list for XS_102 is the shipped one with only the last item exchanged, which
        // covers the restored third item and the kept seventh in one comparison.
        QStringList own = shipped;
        own.last() = QStringLiteral("日期/date//Z.RQ");
        EXPECT_EQ(items("XS_102"), own);
        for (const QString &index : indexes)
            EXPECT_EQ(main().scalar(indexCount, {index}).toInt(), 1) << index.toStdString();
    }
}

TEST_P(DatabaseUpgradeTest, TheOrderPurchaseAndJournalConditionItemsAndIndexesReachAnOlderSet)
{
    // The condition is used for the reading and for the deletion, so both are sure to concern the
    // same rows.
    const QString codes = QStringLiteral("BB in ('CG_001','CG_002','CG_101','CG_102','XS_001','XS_002','PUBLIC')");
    const auto items = [&] {
        db::Dataset rows(&main());
        rows.SetSQL(QStringLiteral("select BB,XH,XM,LX,Z1,Z2,ZD from GG_CXXM where ") + codes + QStringLiteral(" order by BB,XH"));
        rows.Open();
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next()) {
            QStringList cells;
            // All seven columns are joined, so Z1 and Z2 count too. Where both are empty three
            // slashes meet, as in "date///Z.RQ".
            for (const QString &f : rows.FieldNames())
                cells << rows.FieldByName(f).AsString();
            out << cells.join(QLatin1Char('/'));
        }
        return out;
    };
    // A new set has them.
    const QStringList shipped = items();
    // A few known items are looked for first. Without them the later comparison could succeed with
    // an empty list on both sides.
    for (const char *item : {"CG_001/6/订货日期/date///Z.RQ", "CG_101/4/仓库/Lookup2/BM_CK//M.CKBM",
                             "XS_002/6/会员级别/Lookup2/BM_HYJB//W.HYJB", "PUBLIC/1/单据日期/date///Z.RQ",
                             "PUBLIC/2/单据编号/string///Z.ID", "PUBLIC/10/生产厂家/string///M.SCCJ"})
        EXPECT_TRUE(shipped.contains(QString::fromUtf8(item))) << item;

    // A set from before them gets the same rows; one with a shared item of its own in a shipped
    // item's place keeps it.
    main().execute(QStringLiteral("delete from GG_CXXM where ") + codes);
    // Takes the number 1 under PUBLIC before the upgrade runs. The shipped item of that number has
    // to give way, while the others of the group still arrive.
    main().execute(QStringLiteral("insert into GG_CXXM(BB,XH,XM,LX,Z1,Z2,ZD) values('PUBLIC',1,?,'string','','','Z.BZ')"),
                   {QStringLiteral("自己的")});
    // Only the one place differs from a new set; it keeps its position, because the rows are read
    // in the order of BB and XH.
    QStringList expected = shipped;
    expected.replace(expected.indexOf(QStringLiteral("PUBLIC/1/单据日期/date///Z.RQ")),
                     QStringLiteral("PUBLIC/1/自己的/string///Z.BZ"));
    const QStringList indexes{QStringLiteral("dhd_zb_sh_rq"), QStringLiteral("xdd_zb_sh_rq"), QStringLiteral("bhd_zb_sh_rq")};
    for (const QString &index : indexes)
        main().execute(QStringLiteral("drop index ") + index.toUpper());
    stamp(QStringLiteral("Ver19.1029"));
    const QString indexCount = engine() == db::Engine::SQLite
                                   ? QStringLiteral("select count(*) from sqlite_master where type='index' and lower(name)=?")
                                   : QStringLiteral("select count(*) from pg_indexes where lower(indexname)=?");

    DatabaseUpgrade upgrade(main(), &registry());
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(upgrade.run(BuiltInUpgradeScript(engine())), QString());
        EXPECT_EQ(items(), expected);
        for (const QString &index : indexes)
            EXPECT_EQ(main().scalar(indexCount, {index}).toInt(), 1) << index.toStdString();
    }
}

TEST_P(DatabaseUpgradeTest, TheHealthCheckConditionItemsReachAnOlderSetOnce)
{
    const auto items = [&] {
        db::Dataset rows(&main());
        rows.SetSQL(QStringLiteral("select XH,XM,ZD from GG_CXXM where BB='GSP_YGJKJC' order by XH"));
        rows.Open();
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QStringLiteral("XH")).AsString() + QLatin1Char('/') + rows.FieldByName(QStringLiteral("XM")).AsString()
                       + QLatin1Char('/') + rows.FieldByName(QStringLiteral("ZD")).AsString();
        return out;
    };
    const QStringList shipped = items();
    // Size and first entry pin down the reference before it is deleted, so that an empty list
    // cannot serve as the expected result.
    EXPECT_EQ(shipped.size(), 5);
    EXPECT_EQ(shipped.first(), QString::fromUtf8("1/姓名/XM"));
    main().execute(QStringLiteral("delete from GG_CXXM where BB='GSP_YGJKJC'"));
    stamp(QStringLiteral("Ver19.1029"));
    DatabaseUpgrade upgrade(main(), &registry());
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(upgrade.run(BuiltInUpgradeScript(engine())), QString());
        EXPECT_EQ(items(), shipped);
    }
}

// Giving the table a key of its own means rebuilding it, so three things are checked: the rows are
// kept, the count of due drugs that reads them is unchanged, and the numbering goes on after them.
TEST_P(DatabaseUpgradeTest, TheKeyVarietiesOfAnOlderSetAreKeyedByIdAndKeepTheirRows)
{
    // The table as older sets have it: keyed on department and drug.
    main().execute(QStringLiteral("drop table GSP_ZDYHPZ"));
    main().execute(QStringLiteral("create table GSP_ZDYHPZ (BMBM varchar(10) not null, YPBM varchar(20) not null, "
                                  "constraint GSP_ZDYHPZ_INDEX primary key (BMBM,YPBM))"));
    loginAsAdmin();
    core::Session().OperatorDept = QStringLiteral("01");
    // Twenty days back, further than the 15 days passed to the count below, so all three drugs are
    // due by their date.
    const QDateTime longAgo = QDateTime::currentDateTime().addDays(-20);
    for (const char *drug : {"Y1", "Y2", "Y3"}) {
        insert(QStringLiteral("BM_YP"), {{"BM", drug}, {"MC", drug}});
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", "01"}, {"CKBM", "01"}, {"YPBM", drug}, {"SCPH", "P1"}, {"KCSL", 5},
                                            {"YHRQ", longAgo}});
    }
    main().execute(QStringLiteral("insert into GSP_ZDYHPZ(BMBM,YPBM) values('01','Y2')"));
    main().execute(QStringLiteral("insert into GSP_ZDYHPZ(BMBM,YPBM) values('01','Y3')"));
    // Y1 is listed for department 02 only. If the department were ignored, Y1 would count as
    // listed for 01 as well and the results would be 3 and 0.
    main().execute(QStringLiteral("insert into GSP_ZDYHPZ(BMBM,YPBM) values('02','Y1')"));
    // The state before the upgrade: of the three due drugs of department 01, Y2 and Y3 are listed
    // there and Y1 is not. This gives 2 with true and 1 with false, and both must hold after the
    // rebuild.
    ASSERT_EQ(DrugsDueForMaintenance(15, true), 2);
    ASSERT_EQ(DrugsDueForMaintenance(15, false), 1);

    DatabaseUpgrade upgrade(main(), &registry());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(upgrade.run(BuiltInUpgradeScript(engine())), QString());
        // Joined and raised to upper case because the engines may report the name in different
        // case. A key still made of two columns would show as two names.
        EXPECT_EQ(main().primaryKey(QStringLiteral("GSP_ZDYHPZ")).join(QLatin1Char(',')).toUpper(), QStringLiteral("ID"));
        EXPECT_TRUE(lumora::testing::RowsMatch(main(), QStringLiteral("select ID,BMBM,YPBM from GSP_ZDYHPZ order by ID"), {}, R"(
            ID | BMBM | YPBM
            1  | 01   | Y2
            2  | 01   | Y3
            3  | 02   | Y1
        )"));
        EXPECT_EQ(DrugsDueForMaintenance(15, true), 2);
        EXPECT_EQ(DrugsDueForMaintenance(15, false), 1);
    }
    // New rows are numbered after the kept ones.
    main().execute(QStringLiteral("insert into GSP_ZDYHPZ(BMBM,YPBM,YPMC) values('01','Y1','Y1')"));
    // The kept rows have 1 to 3. A numbering that started afresh after the rebuild would hand out
    // 1 again and collide with the primary key; 4 shows that it continues.
    EXPECT_EQ(main().scalar(QStringLiteral("select ID from GSP_ZDYHPZ where BMBM='01' and YPBM='Y1'")).toInt(), 4);
}

TEST_P(DatabaseUpgradeTest, TheDrugRegistersConditionItemsReachAnOlderSetOnce)
{
    // The shipped items are written out here instead of being read from the set, so a change to
    // what a new set contains is noticed too.
    const QString sql = QStringLiteral("select XH,XM,LX,ZD from GG_CXXM where BB='GSP_BM_YP' order by XH");
    const QString shipped = R"(
        XH | XM       | LX      | ZD
        1  | 药品类别 | Lookup4 | Y.LB
        2  | 药品     | choice2 | Z.YPBM
        3  | 通用名称 | string  | Y.TYMC
        4  | 剂型     | string  | Y.JXMC
        5  | 生产企业 | string  | Y.SCCJ
        6  | 批准文号 | string  | Y.PZWH
        7  | 存储条件 | string  | Y.CCTJ
        8  | 养护类型 | string  | Y.BYFS
    )";
    EXPECT_TRUE(lumora::testing::RowsMatch(main(), sql, {}, shipped));
    // Leaves items 1 and 2 and removes the other six, so the upgrade has to complete a half-filled
    // list without doubling what is there.
    main().execute(QStringLiteral("delete from GG_CXXM where BB='GSP_BM_YP' and XH>2"));
    DatabaseUpgrade upgrade(main(), &registry());
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(upgrade.run(BuiltInUpgradeScript(engine())), QString());
        EXPECT_TRUE(lumora::testing::RowsMatch(main(), sql, {}, shipped));
    }
}

// Items can also be withdrawn: besides adding the missing ones, the upgrade has to delete an item
// that the lists no longer offer.
TEST_P(DatabaseUpgradeTest, TheRecordListsConditionItemsReachAnOlderSetOnceWithoutThePartnerItem)
{
    const QString sql = QStringLiteral("select XH,XM,LX,ZD from GG_CXXM where BB='GSP_YP' order by XH");
    const QString shipped = R"(
        XH | XM       | LX      | ZD
        1  | 药品类别 | Lookup4 | Y.LB
        2  | 药品     | choice2 | M.YPBM
        3  | 通用名称 | string  | Y.TYMC
        4  | 剂型     | string  | Y.JXMC
        5  | 生产企业 | string  | Y.SCCJ
        6  | 批准文号 | string  | Y.PZWH
        7  | 存储条件 | string  | Y.CCTJ
    )";
    EXPECT_TRUE(lumora::testing::RowsMatch(main(), sql, {}, shipped));
    // An older set: two items missing and the partner item the lists no longer offer.
    main().execute(QStringLiteral("delete from GG_CXXM where BB='GSP_YP' and XH>5"));
    // Stands at number 8, outside the shipped seven. Only a deliberate removal makes it vanish,
    // since filling the gaps at 6 and 7 would not touch it.
    main().execute(QStringLiteral("insert into GG_CXXM(BB,XH,XM,LX,Z1,Z2,ZD) values('GSP_YP',8,?,'Lookup3','BM_WLDW','','Z.DWBM')"),
                   {QStringLiteral("往来单位(供货商或客户)")});
    stamp(QStringLiteral("Ver19.1029"));
    DatabaseUpgrade upgrade(main(), &registry());
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(upgrade.run(BuiltInUpgradeScript(engine())), QString());
        EXPECT_TRUE(lumora::testing::RowsMatch(main(), sql, {}, shipped));
    }
}

// Five report codes go through the same steps, each with its own upgrade runs; the trace names the
// code that failed.
TEST_P(DatabaseUpgradeTest, TheRejectionHerbalBinAndRecallConditionItemsReachAnOlderSetOnce)
{
    for (const char *code : {"GSP_YPJSBGD", "GSP_ZYYPZDFHJL", "GSP_ZYYPQDFHJL", "GSP_YPZHJL", "GSP_YPZHJL2"}) {
        SCOPED_TRACE(code);
        const QString bb = QLatin1String(code);
        const auto items = [&] {
            return main().scalar(QStringLiteral("select count(*) from GG_CXXM where BB=?"), {bb}).toInt();
        };
        EXPECT_EQ(items(), 5);
        const QString first = main().scalar(QStringLiteral("select ZD from GG_CXXM where BB=? and XH=1"), {bb}).toString();
        // One item kept under another number: its place is not filled twice.
        main().execute(QStringLiteral("delete from GG_CXXM where BB=? and XH<>5"), {bb});
        // The one remaining item moves from 5 to 9, which leaves 1 to 5 free. Filling by number
        // alone would add five and give six rows; recognising the item adds four, and 4 + 1 is the
        // expected 5.
        main().execute(QStringLiteral("update GG_CXXM set XH=9 where BB=?"), {bb});
        stamp(QStringLiteral("Ver19.1029"));
        DatabaseUpgrade upgrade(main(), &registry());
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(upgrade.run(BuiltInUpgradeScript(engine())), QString());
            EXPECT_EQ(items(), 5);
        }
        // The first item was deleted and is back with the same column, so the unchanged total was
        // not reached with other rows.
        EXPECT_EQ(main().scalar(QStringLiteral("select ZD from GG_CXXM where BB=? and XH=1"), {bb}).toString(), first);
    }
}

TEST_P(DatabaseUpgradeTest, TheBorrowingReportsConditionItemsReachAnOlderSet)
{
    // Number and order come from XH, but only code, name and column are put into the text, so the
    // position in the list stands for the number.
    const auto items = [&] {
        db::Dataset rows(&main());
        rows.SetSQL(QStringLiteral("select BB,XH,XM,ZD from GG_CXXM where BB in ('KC_101','KC_102') order by BB,XH"));
        rows.Open();
        QStringList out;
        for (rows.First(); !rows.Eof(); rows.Next())
            out << rows.FieldByName(QStringLiteral("BB")).AsString() + QLatin1Char('/')
                       + rows.FieldByName(QStringLiteral("XM")).AsString() + QLatin1Char('/')
                       + rows.FieldByName(QStringLiteral("ZD")).AsString();
        return out;
    };
    const QStringList shipped = items();
    for (const char *item : {"KC_101/部门/Z.BMBM", "KC_101/药品/M.YPBM", "KC_102/药品类别/Y.LB", "KC_102/单据日期/Z.RQ"})
        EXPECT_TRUE(shipped.contains(QString::fromUtf8(item))) << item;
    main().execute(QStringLiteral("delete from GG_CXXM where BB in ('KC_101','KC_102')"));
    stamp(QStringLiteral("Ver19.1029"));
    DatabaseUpgrade upgrade(main(), &registry());
    ASSERT_EQ(upgrade.run(BuiltInUpgradeScript(engine())), QString());
    EXPECT_EQ(items(), shipped);
}

// Covers new columns and a wider one on a table that already has lines, which must still be there
// afterwards.
TEST_P(DatabaseUpgradeTest, AnOlderAcceptanceTableGetsTheQualityFindingsKeepingItsLines)
{
    // YSD_MX as older programs made it: no cause or measure columns, the quality state 10 wide.
    schema::Table old = *schema::catalog().find(QStringLiteral("YSD_MX"));
    // Takes two columns out of the declaration before the table is made, so that only the upgrade
    // can supply them.
    old.columns.removeIf([](const schema::Column &c) { return c.name == QLatin1String("YYFX") || c.name == QLatin1String("CLCS"); });
    for (schema::Column &c : old.columns)
        if (c.name == QLatin1String("ZLZK"))
            c.width = 10;
    main().execute(QStringLiteral("drop table YSD_MX"));
    for (const QString &sql : schema::createTableStatements(old, main().dialect()))
        main().execute(sql);
    main().execute(QStringLiteral("insert into YSD_MX(ID,XH,YPBM,ZLZK) values('YS-OLD',1,'A1',?)"), {QStringLiteral("合格")});
    // Forty characters: too long for the old width of 10, and used again for the two new columns.
    const QString finding = QString(40, QChar(0x7834));
    const QString write = QStringLiteral("update YSD_MX set ZLZK=? where ID='YS-OLD'");
    // Only PostgreSQL enforces the width. On SQLite the update would succeed and overwrite the
    // value that is checked after the upgrade.
    if (engine() == db::Engine::PostgreSQL)
        EXPECT_FALSE(main().tryExecute(write, {finding}));

    DatabaseUpgrade upgrade(main(), &registry());
    ASSERT_EQ(upgrade.run(BuiltInUpgradeScript(engine())), QString());

    EXPECT_EQ(main().scalar(QStringLiteral("select ZLZK from YSD_MX where ID='YS-OLD'")).toString(), QStringLiteral("合格"));
    // The same statement and value that PostgreSQL refused before the upgrade.
    main().execute(write, {finding});
    main().execute(QStringLiteral("update YSD_MX set YYFX=?, CLCS=? where ID='YS-OLD'"), {finding, finding});
    EXPECT_EQ(main().scalar(QStringLiteral("select ZLZK from YSD_MX where ID='YS-OLD'")).toString(), finding);
    EXPECT_EQ(main().scalar(QStringLiteral("select CLCS from YSD_MX where ID='YS-OLD'")).toString(), finding);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from YSD_MX")).toInt(), 1);
}

// A TEST_P has no effect until its suite is instantiated. This runs each test of the fixture once
// per engine, with engine() telling which one; the plain UpgradeScript tests do not depend on it.
LUMORA_INSTANTIATE_ENGINES(DatabaseUpgradeTest);

} // namespace
} // namespace lumora::shell
