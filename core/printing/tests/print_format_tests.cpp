/*
 * Checks how a print template, its preview flag and its row and copy counts are chosen from the
 * operator's mode columns, PrintFormat.ini, the format tables and the files on disk. The fixture
 * points PrintFormatIni at a file in the program folder and empties the three format tables, so a
 * test first supplies its inputs, then calls a Resolve function. Document tests read the counts
 * afterwards through DocPrintRows and DocPrintCopies, which reflect the resolve just made. Two
 * tests without the fixture cover the name, time and kind helpers and the shipped templates.
 */
#include "core/printing/print_format.h"
#include "core/printing/receipts.h"
#include "testing/core_fixture.h"
#include "platform/report/report_template.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace lumora::coretest {
namespace {

const QDateTime kAddDate(QDate(2026, 12, 20), QTime(10, 0, 0));

// An unreadable sample gives an empty string instead of a failure here, so the caller has to
// assert that the text is not empty.
QString sampleTemplate()
{
    QFile file(::lumora::testing::shareDataFolder() + QStringLiteral("/../PrintFormatDJ/sample.frf"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

class PrintFormatTest : public CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal assertion in the base SetUp returns from that function alone. Without
        // this test the lines below would run against a fixture that is not ready.
        if (IsSkipped() || HasFatalFailure())
            return;
        FormDM->PrintFormatIni = std::make_unique<ini::IniFile>(path(QStringLiteral("PrintFormat.ini")));
        // Leaves the row a test inserts as the sole one in its table, so the result cannot come
        // from rows that were there before.
        for (const char *table : {"GG_PZ", "GG_BB", "GSP_BB"})
            main().execute(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        // Resolving a global template throws when its family folder is missing, so the folders
        // have to exist before a test starts.
        for (const char *folder : {"PrintFormatDJ", "PrintFormatBB", "PrintFormatGSP"})
            QDir().mkpath(path(QLatin1String(folder)));
    }

    // Joins without normalising, which is why the table test passes both sides through cleanPath
    // before comparing them.
    QString path(const QString &relative) const { return programFolder() + QLatin1Char('/') + relative; }

    // Takes a path relative to the program folder or an absolute one, and creates missing folders.
    // It returns void because ASSERT_TRUE needs that; a failed open ends this helper but not the
    // calling test.
    void writeFile(const QString &relative, const QByteArray &bytes, const QDateTime &mtime = {})
    {
        const QString full = QFileInfo(relative).isAbsolute() ? relative : path(relative);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << full.toStdString();
        file.write(bytes);
        // The bytes must reach the file before its time is set, since a buffered write made later,
        // on close, would move the modification time again.
        file.flush();
        if (mtime.isValid())
            file.setFileTime(mtime, QFileDevice::FileModificationTime);
    }

    // A file that cannot be opened reads as empty, so comparing it with non-empty bytes still
    // fails.
    QByteArray readFile(const QString &full)
    {
        QFile file(full);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Each family has its own mode column: "1" leads to the custom files, "2" to the global copy
    // extracted from the table, and an empty DJ mode to no document template.
    void operatorWithModes(const QString &dj, const QString &bb = {}, const QString &gsp = {})
    {
        insert(QStringLiteral("BM_YG"), {{"BM", "1001"}, {"ID", "01"}, {"MC", "张三"}, {"PrintFormatDJ", dj},
                                         {"PrintFormatBB", bb}, {"PrintFormatGSP", gsp}});
        loginAs(QStringLiteral("1001"), QStringLiteral("01"), QStringLiteral("张三"), QStringLiteral("zhangsan"));
    }

    // The values tell the sources apart: 5 rows and 2 copies come from this row, 9 and 3 from the
    // ini file in the table test, and 7 and 1 are the defaults. The ID is fixed, so a test that
    // calls this again deletes the old row first.
    void docRow(const QString &fileName, const QVariant &blob, const QString &attribute = {},
                const QString &fullName = QStringLiteral("销售出库单"))
    {
        insert(QStringLiteral("GG_PZ"), {{"ID", 1}, {"ShortName", "XSD"}, {"FullName", fullName},
                                         {"Attribute", attribute}, {"FileName", fileName}, {"Preview", "T"},
                                         {"AllRows", 5}, {"AllCopies", 2}, {"AddDate", kAddDate},
                                         {"FileData", blob}, {"IsPrint", "T"}});
    }
};

// State of the file at kGlobal before the resolve: absent, dated exactly AddDate, or dated one
// second earlier.
enum class Cache { None, SameTime, Older };

struct ResolveCase
{
    const char *name;
    const char *login;              // "admin" or an operator
    const char *mode;               // the operator's PrintFormatDJ
    // A value also writes AllRows=9 and AllCopies=3 to the section; nullopt writes none of the
    // three keys.
    std::optional<QString> iniFile; // PrintFormat.ini [XSD] FileName
    const char *iniPreview;         // "" = no key
    const char *rowFile;
    QStringList files;              // created under the program folder
    Cache cache;
    // False stores a null FileData, which leaves the global mode nothing to extract.
    bool blob;
    const char *expected;           // relative to the program folder; "" = none
    bool preview;
    int rows, copies;
    // Compared only when a file was chosen, so the empty strings in the cases without a file are
    // not checked.
    const char *content;            // the chosen file's bytes
};

// The global name is built from the row's FullName, a fixed ending and the extension of its
// FileName, so a.frf does not appear in it.
const QString kGlobal = QStringLiteral("PrintFormatDJ/全局打印格式/销售出库单打印格式.frf");
// Shares its file name and test bytes with kFallback, so the chosen path is what shows which
// folder was searched first.
const QString kCustom = QStringLiteral("PrintFormatDJ/自定义打印格式/销售出库单/a.frf");
const QString kFallback = QStringLiteral("PrintFormatDJ/销售出库单/a.frf");

// An empty subclass gives this table its own suite name, which the instantiation at the end of the
// file refers to.
class ResolveDocTable : public PrintFormatTest
{
};

TEST_P(ResolveDocTable, ChoosesFilePreviewRowsAndCopies)
{
    // Take the case found only in the fallback folder: mode "1" and the ini name a.frf override
    // the row's b.frf, the custom folder has no such file, and PrintFormatDJ/销售出库单 does. Preview
    // "1" and 9 rows with 3 copies then come from the ini file. In the admin case the same ini
    // keys are ignored, and preview and counts come from the row. When the file is nowhere, the
    // ini counts still apply although no path is returned.
    const ResolveCase cases[] = {
        {"admin ignores the operator column", "admin", "1", QStringLiteral("a.frf"), "0", "a.frf", {kCustom},
         Cache::None, true, "PrintFormatDJ/全局打印格式/销售出库单打印格式.frf", true, 5, 2, "BLOB"},
        {"global cache as new as AddDate is kept", "op", "2", std::nullopt, "", "a.frf", {}, Cache::SameTime, true,
         "PrintFormatDJ/全局打印格式/销售出库单打印格式.frf", true, 5, 2, "CACHED"},
        {"global cache older than AddDate is replaced", "op", "2", std::nullopt, "", "a.frf", {}, Cache::Older, true,
         "PrintFormatDJ/全局打印格式/销售出库单打印格式.frf", true, 5, 2, "BLOB"},
        {"global row without bytes and no cache", "op", "2", std::nullopt, "", "a.frf", {}, Cache::None, false, "",
         true, 5, 2, ""},
        {"custom: ini name found in the custom folder", "op", "1", QStringLiteral("a.frf"), "0", "b.frf",
         {kCustom, kFallback}, Cache::None, true, "PrintFormatDJ/自定义打印格式/销售出库单/a.frf", false, 9, 3,
         "FILE"},
        {"custom: ini name found only in the fallback folder", "op", "1", QStringLiteral("a.frf"), "1", "b.frf",
         {kFallback}, Cache::None, true, "PrintFormatDJ/销售出库单/a.frf", true, 9, 3, "FILE"},
        {"custom: no ini entry takes the row's file and values", "op", "1", std::nullopt, "", "a.frf", {kCustom},
         Cache::None, true, "PrintFormatDJ/自定义打印格式/销售出库单/a.frf", true, 5, 2, "FILE"},
        {"custom: full path used unchanged", "op", "1", QStringLiteral("ELSEWHERE/x.frf"), "0", "a.frf",
         {QStringLiteral("ELSEWHERE/x.frf"), kCustom}, Cache::None, true, "ELSEWHERE/x.frf", false, 9, 3, "FILE"},
        {"custom: file nowhere", "op", "1", QStringLiteral("a.frf"), "", "a.frf", {}, Cache::None, true, "", true, 9,
         3, ""},
        {"empty mode gives no template", "op", "", QStringLiteral("a.frf"), "1", "a.frf", {kCustom, kFallback},
         Cache::SameTime, true, "", false, 5, 2, ""},
    };

    for (const ResolveCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, and both helpers below insert fixed keys, so the rows of
        // the previous case have to go first.
        main().execute(QStringLiteral("delete from GG_PZ"));
        main().execute(QStringLiteral("delete from BM_YG"));
        // Removes cached copies and custom files of earlier cases. The family folder itself goes
        // too, so it is created again below.
        QDir(path(QStringLiteral("PrintFormatDJ"))).removeRecursively();
        QDir(path(QStringLiteral("ELSEWHERE"))).removeRecursively();
        QDir().mkpath(path(QStringLiteral("PrintFormatDJ")));
        // A case without an ini entry writes nothing, so it would otherwise inherit the FileName
        // of the case before it.
        FormDM->PrintFormatIni->EraseSection(QStringLiteral("XSD"));

        operatorWithModes(QString::fromUtf8(c.mode));
        // The operator row with its mode stays in the table; this login only replaces the session,
        // which shows that the mode is not applied to the administrator.
        if (QString::fromUtf8(c.login) == QStringLiteral("admin"))
            loginAs(QStringLiteral("0000"), QStringLiteral("00"), QStringLiteral("管理员"), QStringLiteral("Admin"));
        // The null carries the byte array type, so the column is bound with the same type in both
        // cases.
        docRow(QString::fromUtf8(c.rowFile), c.blob ? QVariant(QByteArray("BLOB")) : QVariant(QMetaType(QMetaType::QByteArray)));
        if (c.iniFile) {
            QString ini = *c.iniFile;
            // The program folder is known only at run time, so the table holds a relative path
            // that becomes absolute here.
            if (ini.startsWith(QStringLiteral("ELSEWHERE")))
                ini = path(ini);
            FormDM->PrintFormatIni->WriteString(QStringLiteral("XSD"), QStringLiteral("FileName"), ini);
            FormDM->PrintFormatIni->WriteString(QStringLiteral("XSD"), QStringLiteral("AllRows"), QStringLiteral("9"));
            FormDM->PrintFormatIni->WriteString(QStringLiteral("XSD"), QStringLiteral("AllCopies"), QStringLiteral("3"));
        }
        // Tests the first character, so "" writes no key and the row's Preview stays in force.
        // This does not depend on iniFile.
        if (*c.iniPreview)
            FormDM->PrintFormatIni->WriteString(QStringLiteral("XSD"), QStringLiteral("Preview"),
                                                QString::fromUtf8(c.iniPreview));
        for (const QString &f : c.files)
            writeFile(f, "FILE");
        if (c.cache == Cache::SameTime)
            writeFile(kGlobal, "CACHED", kAddDate);
        else if (c.cache == Cache::Older)
            writeFile(kGlobal, "CACHED", kAddDate.addSecs(-1));

        QString chosen;
        bool preview = false;
        ResolveDocPrintFormat(chosen, preview, QStringLiteral("XSD"));

        // No expected file has to stay an empty string; path("") would give the program folder
        // instead.
        const QString expected = *c.expected ? path(QString::fromUtf8(c.expected)) : QString();
        EXPECT_EQ(QDir::cleanPath(chosen), QDir::cleanPath(expected));
        EXPECT_EQ(preview, c.preview);
        EXPECT_EQ(DocPrintRows(), c.rows);
        EXPECT_EQ(DocPrintCopies(), c.copies);
        if (!chosen.isEmpty()) {
            EXPECT_EQ(readFile(chosen), QByteArray(c.content));
        }
        // Rows and copies of the custom mode stay in memory.
        EXPECT_EQ(main().scalar(QStringLiteral("select AllRows from GG_PZ where ShortName=?"), {QStringLiteral("XSD")}).toInt(), 5);
    }
}

class PrintFormatResolve : public PrintFormatTest
{
};

// Follows one global template through first extraction, reuse and replacement, with AddDate
// deciding between the last two.
TEST_P(PrintFormatResolve, ExtractedCacheCarriesAddDateAndIsReusedUntilStoredAgain)
{
    loginAsAdmin();
    // Only the extension of this full path reaches the cache name. The slash in FullName becomes
    // an underscore, and the attribute goes between the fixed ending and the extension.
    docRow(QStringLiteral("D:\\formats\\pos.rmf"), QByteArray("V1"), QStringLiteral("(POS)"),
           QStringLiteral("零售/小票"));

    QString chosen;
    bool preview = false;
    ResolveDocPrintFormat(chosen, preview, QStringLiteral("XSD"));
    const QString cache = path(QStringLiteral("PrintFormatDJ/全局打印格式/零售_小票打印格式(POS).rmf"));
    ASSERT_EQ(chosen, cache);
    // The copy is dated with AddDate, not with the moment of extraction, so a later resolve can
    // compare the two.
    EXPECT_EQ(GetFileTimeOf(cache, 1), kAddDate);

    // Same AddDate: the blob is not read again.
    main().execute(QStringLiteral("update GG_PZ set FileData=?"), {QByteArray("V2")});
    chosen.clear();
    ResolveDocPrintFormat(chosen, preview, QStringLiteral("XSD"));
    EXPECT_EQ(readFile(cache), QByteArray("V1"));

    // Stored again: a later AddDate replaces the copy.
    main().execute(QStringLiteral("update GG_PZ set AddDate=?"), {kAddDate.addSecs(2)});
    chosen.clear();
    ResolveDocPrintFormat(chosen, preview, QStringLiteral("XSD"));
    EXPECT_EQ(readFile(cache), QByteArray("V2"));
}

// Nobody gets no receipt, or no lines a page, by a stored 0 or a negative number.
TEST_P(PrintFormatResolve, ZeroOrNegativeCopiesPrintOneAndRowsFallBackToSeven)
{
    loginAsAdmin();
    docRow(QStringLiteral("a.frf"), QByteArray("BLOB"));
    // Both columns get the same bad value, and the results match the defaults used when there is
    // no row.
    for (const int stored : {0, -2}) {
        main().execute(QStringLiteral("update GG_PZ set AllCopies=?,AllRows=?"), {stored, stored});
        QString chosen;
        bool preview = false;
        ResolveDocPrintFormat(chosen, preview, QStringLiteral("XSD"));
        EXPECT_EQ(DocPrintCopies(), 1) << stored;
        EXPECT_EQ(DocPrintRows(), 7) << stored;
    }
}

TEST_P(PrintFormatResolve, NoRowAndMissingFamilyFolder)
{
    loginAsAdmin();
    // Starts with text in the output argument to show that a resolve without a row clears it.
    QString chosen = QStringLiteral("left over");
    bool preview = false;
    ResolveDocPrintFormat(chosen, preview, QStringLiteral("XSD"));
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_EQ(DocPrintRows(), 7);
    EXPECT_EQ(DocPrintCopies(), 1);

    docRow(QStringLiteral("a.frf"), QByteArray("BLOB"));
    // The row now has bytes to extract but no family folder to put them under. The global
    // subfolder is created on demand, as the other tests show, while a missing family folder is an
    // error.
    QDir(path(QStringLiteral("PrintFormatDJ"))).removeRecursively();
    EXPECT_THROW(ResolveDocPrintFormat(chosen, preview, QStringLiteral("XSD")), std::runtime_error);
}

TEST_P(PrintFormatResolve, ReportsLoadTheFileIntoTheReport)
{
    const QString bytes = sampleTemplate();
    ASSERT_FALSE(bytes.isEmpty());
    // Different modes for the report families show that each resolver reads its own column: BB
    // takes a custom file, GSP extracts a global one.
    operatorWithModes(QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("2"));
    insert(QStringLiteral("GG_BB"), {{"ID", 1}, {"ShortName", "KC108"}, {"FullName", "效期报表"},
                                     {"FileName", "kc.rmf"}, {"Preview", "F"}});
    insert(QStringLiteral("GSP_BB"), {{"ID", 1}, {"ShortName", "YPYSJL"}, {"FullName", "验收记录"},
                                      {"FileName", "ys.frf"}, {"Preview", "T"}, {"AddDate", kAddDate},
                                      {"FileData", bytes.toUtf8()}});
    // This section has AllRows but no FileName, so the file name still comes from the row.
    FormDM->PrintFormatIni->WriteString(QStringLiteral("KC108"), QStringLiteral("AllRows"), QStringLiteral("4"));
    writeFile(QStringLiteral("PrintFormatBB/效期报表/kc.rmf"), bytes.toUtf8());

    // Custom: an .rmf file goes into the report all the same.
    report::ReportTemplate bb;
    QString chosen;
    // Starts as true so that the row's "F" has to overwrite it.
    bool preview = true;
    ResolveReportPrintFormat(chosen, preview, QStringLiteral("KC108"), &bb);
    EXPECT_EQ(chosen, path(QStringLiteral("PrintFormatBB/效期报表/kc.rmf")));
    EXPECT_FALSE(preview);
    EXPECT_EQ(bb.source, chosen);
    EXPECT_FALSE(bb.bands.empty());

    // Global: extracted under the GSP family's cache with ".frf".
    report::ReportTemplate gsp;
    chosen.clear();
    ResolveGspPrintFormat(chosen, preview, QStringLiteral("YPYSJL"), &gsp);
    EXPECT_EQ(chosen, path(QStringLiteral("PrintFormatGSP/全局打印格式/验收记录打印格式.frf")));
    EXPECT_TRUE(preview);
    EXPECT_FALSE(gsp.bands.empty());

    // Unknown report: no file, the report is left alone.
    report::ReportTemplate none;
    chosen.clear();
    ResolveReportPrintFormat(chosen, preview, QStringLiteral("XS999"), &none);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(none.bands.empty());
}

TEST(PrintFormatPure, FileTimesNamesAndKinds)
{
    EXPECT_FALSE(GetFileTimeOf(QStringLiteral("/nonexistent/file.frf"), 1).isValid());
    // Drops the milliseconds and rounds the seconds down to an even number: 3.5 becomes 2.
    EXPECT_EQ(ToDosResolution(QDateTime(QDate(2026, 1, 2), QTime(10, 0, 3, 500))),
              QDateTime(QDate(2026, 1, 2), QTime(10, 0, 2)));

    EXPECT_EQ(PlainPathName(QStringLiteral("a/b\\c:d")), QStringLiteral("a_b_c_d"));
    // Dots are replaced here as well, so a name of ".." cannot lead to the parent folder.
    EXPECT_EQ(PlainPathName(QStringLiteral("..")), QStringLiteral("__"));
    // Only the separators change; the drive and folders stay, unlike in PlainPathName.
    EXPECT_EQ(StoredFileName(QStringLiteral("C:\\x\\y.frf")), QStringLiteral("C:/x/y.frf"));
    EXPECT_FALSE(HoldsFolder(QStringLiteral("y.frf")));

    for (const char *kind : {"DHD", "RKD", "XTD_POS", "XSD", "XSD_POS"})
        EXPECT_TRUE(IsFixedRowKind(QLatin1String(kind))) << kind;
    for (const char *kind : {"JZPZ", "TJD", ""})
        EXPECT_FALSE(IsFixedRowKind(QLatin1String(kind))) << kind;
    // RKD has fixed rows but no copies setting, so the two predicates cannot stand in for each
    // other.
    EXPECT_TRUE(HasCopiesSetting(QStringLiteral("XSD_POS")));
    EXPECT_FALSE(HasCopiesSetting(QStringLiteral("RKD")));
    EXPECT_EQ(PrintFamilyFromCode(QStringLiteral("gsp")), PrintFamily::GSP);
    EXPECT_THROW(PrintFamilyFromCode(QStringLiteral("XX")), std::invalid_argument);
}


// Every document template the shipped GG_PZ rows name is in the program folder and is ours.
TEST(PrintFormatPure, EveryShippedDocumentTemplateLoads)
{
    const QString root = ::lumora::testing::shareDataFolder() + QStringLiteral("/..");
    QFile rows(::lumora::testing::shareDataFolder() + QStringLiteral("/GG_PZ.jsonl"));
    ASSERT_TRUE(rows.open(QIODevice::ReadOnly));
    int named = 0;
    // A blank last line parses to an empty object, whose missing FileName makes the loop skip it.
    for (const QByteArray &line : rows.readAll().split('\n')) {
        const QJsonObject row = QJsonDocument::fromJson(line).object();
        const QString file = row.value(QStringLiteral("FileName")).toString();
        if (file.isEmpty())
            continue;
        ++named;
        const QString path = root + QStringLiteral("/PrintFormatDJ/") + row.value(QStringLiteral("FullName")).toString()
                             + QLatin1Char('/') + file;
        SCOPED_TRACE(path.toStdString());
        // A missing file ends the whole test, so the rows after it are not looked at in that run.
        ASSERT_TRUE(QFileInfo::exists(path));
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix == QLatin1String("frf") || suffix == QLatin1String("rmf")) {
            EXPECT_NO_THROW(report::ReportTemplate::fromFile(path));
        } else {
            // A receipt: a port and a body line for each sold line.
            const TicketTemplate ticket(path);
            EXPECT_FALSE(ticket.ReadString(QStringLiteral("Public"), QStringLiteral("XPPort")).isEmpty());
            EXPECT_GT(ticket.ReadInteger(QStringLiteral("Data"), QStringLiteral("Count")), 0);
        }
    }
    // Without a lower bound the test would pass even if no row named a file.
    EXPECT_GE(named, 2);
}

} // namespace

// A TEST_P suite runs only when it is instantiated, so a new fixture class needs its own line
// here.
LUMORA_INSTANTIATE_ENGINES(ResolveDocTable);
LUMORA_INSTANTIATE_ENGINES(PrintFormatResolve);

} // namespace lumora::coretest
