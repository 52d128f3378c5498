/*
 * Tests unzipToFolder against real archives built on the spot in temporary directories. Each test
 * describes its archive as a list of entries, has writeZip produce it through QuaZip, unpacks it,
 * then checks the return value and what is on disk. One test covers successful extraction, the
 * other archives that must be rejected whole.
 */
#include "platform/files/zip.h"

#include <gtest/gtest.h>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace lumora::files {
namespace {

struct Entry
{
    QString name;
    QByteArray data;
    QFile::Permissions permissions = {};
};

// Entries are stored in list order, which the refusal test relies on. The return type has to stay
// void because gtest's ASSERT macros return without a value.
void writeZip(const QString &path, const QList<Entry> &entries)
{
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const Entry &e : entries) {
        QuaZipNewInfo info(e.name);
        if (e.permissions)
            info.setPermissions(e.permissions);
        QuaZipFile out(&zip);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly, info));
        out.write(e.data);
        out.close();
    }
    zip.close();
    // Closing writes the archive's central directory, so the error is read only afterwards.
    ASSERT_EQ(zip.getZipError(), 0);
}

// A file that cannot be opened reads as empty, so compare only with non-empty content if a missing
// file must fail the test.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Unzip, ExtractsIntoTheFolder)
{
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("pages.zip"));
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                          | QFile::WriteUser | QFile::ExeUser;
    writeZip(zip, {{QStringLiteral("导航/"), {}},
                   {QStringLiteral("导航/index.html"), "<html/>"},
                   {QStringLiteral("img\\logo.png"), "PNG"},
                   {QStringLiteral("run.sh"), "#!/bin/sh\n", executable}});
    const QString target = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(target);
    // The 26 bytes here outlast the 10-byte script, so overwriting without truncating would leave
    // 16 stale bytes and fail the comparison.
    QFile old(target + QStringLiteral("/run.sh"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content that is longer");
    old.close();

    ASSERT_TRUE(unzipToFolder(zip, target));
    EXPECT_EQ(readFile(target + QStringLiteral("/导航/index.html")), QByteArray("<html/>"));
    EXPECT_EQ(readFile(target + QStringLiteral("/img/logo.png")), QByteArray("PNG"));
    EXPECT_EQ(readFile(target + QStringLiteral("/run.sh")), QByteArray("#!/bin/sh\n")) << "always overwritten";
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/run.sh")).isExecutable());
    EXPECT_FALSE(unzipToFolder(dir.filePath(QStringLiteral("missing.zip")), target));
}

TEST(Unzip, RefusesEntriesThatLeaveTheFolder)
{
    for (const QString &bad : {QStringLiteral("../x"), QStringLiteral("/abs"), QStringLiteral("a/../../x"),
                               QStringLiteral("..\\x"), QStringLiteral("C:/x")}) {
        QTemporaryDir dir;
        const QString zip = dir.filePath(QStringLiteral("bad.zip"));
        // The harmless entry comes first, so its absence afterwards shows that one bad name stops
        // extraction before any write.
        writeZip(zip, {{QStringLiteral("first.txt"), "1"}, {bad, "escaped"}});
        // Two levels deep, so that "../x" and "a/../../x" would both land on deep/x, still inside
        // the temporary directory.
        const QString target = dir.filePath(QStringLiteral("deep/out"));
        EXPECT_FALSE(unzipToFolder(zip, target)) << bad.toStdString();
        EXPECT_FALSE(QFile::exists(target + QStringLiteral("/first.txt"))) << "nothing is written";
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("deep/x"))));
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x"))));
        EXPECT_FALSE(QFile::exists(QStringLiteral("/abs")));
    }
}

} // namespace
} // namespace lumora::files
