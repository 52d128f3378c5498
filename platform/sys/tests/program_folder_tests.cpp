/*
 * Checks where the program folder lies, how Windows-style paths map into it and how it is filled
 * from resources. ScopedEnv points LUMORA_HOME at temporary folders, which works because the
 * folder is looked up again on each call. The seeding tests prepare both sides on disk, run the
 * copy and compare file contents.
 */
#include "platform/sys/program_folder.h"
#include "platform/sys/tests/scoped_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace lumora::sys {
namespace {

using testing::ScopedEnv;

// The assertion ends only this helper, not the calling test, which goes on with the failure
// recorded.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker tells a file that cannot be opened from one that is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(ProgramFolderTest, ComesFromLumoraHomeOrTheUsersDataFolderAndIsCreated)
{
    QTemporaryDir temp;
    {
        // Two levels that do not exist yet, with a space and non-ASCII letters, so creation of the
        // whole path is tested.
        const QString home = temp.filePath(QStringLiteral("程序 文件夹/lumora"));
        ScopedEnv env("LUMORA_HOME", home);
        EXPECT_EQ(programFolder(), home);
        EXPECT_TRUE(QFileInfo(home).isDir());
    }
    {
        // The variable is set but empty here, which programFolder treats like an unset one.
        ScopedEnv env("LUMORA_HOME", QString());
        // On Unix QDir::homePath follows HOME, so the default folder is created under the
        // temporary one and not in the tester's own home.
        ScopedEnv userHome("HOME", temp.filePath(QStringLiteral("user")));
        const QString expected = temp.filePath(QStringLiteral("user/.local/share/lumora"));
        EXPECT_EQ(programFolder(), expected);
        EXPECT_TRUE(QFileInfo(expected).isDir());
    }
}

TEST(ProgramFolderTest, WindowsPathsMapUnderTheFolder)
{
    QTemporaryDir temp;
    const QString home = temp.path();
    ScopedEnv env("LUMORA_HOME", home);
    // Letter case must survive, as in "DATA". The doubled and trailing backslashes of the sixth
    // case become "data//double/", which cleaning reduces to "data/double".
    const struct
    {
        QString relative;
        QString expected;
    } cases[] = {
        {QStringLiteral("data\\zt.mdb"), home + QStringLiteral("/data/zt.mdb")},
        {QStringLiteral("DATA\\DB_Codebar.mdb"), home + QStringLiteral("/DATA/DB_Codebar.mdb")},
        {QStringLiteral("PrintFormatDJ\\销售 单.fr3"), home + QStringLiteral("/PrintFormatDJ/销售 单.fr3")},
        {QStringLiteral(".\\Default.ini"), home + QStringLiteral("/Default.ini")},
        {QStringLiteral("data/already/forward.txt"), home + QStringLiteral("/data/already/forward.txt")},
        {QStringLiteral("data\\\\double\\"), home + QStringLiteral("/data/double")},
        {QString(), home},
        {QStringLiteral("/opt/elsewhere/x.ini"), QStringLiteral("/opt/elsewhere/x.ini")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.relative.toStdString());
        EXPECT_EQ(programPath(c.relative), c.expected);
    }
}

// Gives each test a small resource tree and an empty program folder. The tree has a top-level
// file, nested folders with non-ASCII names, a hidden file and a read-only one, so each needs its
// own handling in the copy.
class SeedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeFile(resource(QStringLiteral("Default.ini")), "[Main]\nshipped=1\n");
        writeFile(resource(QStringLiteral("ShareDATA/YP_JX.jsonl")), "{\"JX\":\"片剂\"}\n");
        writeFile(resource(QStringLiteral("PrintFormatDJ/入库/单据.xml")), "<report/>");
        writeFile(resource(QStringLiteral(".hidden")), "h");
        // Installed files are typically read-only.
        QFile::setPermissions(resource(QStringLiteral("PrintFormatDJ/入库/单据.xml")), QFileDevice::ReadOwner);
    }

    QString resource(const QString &relative) const { return m_resources.filePath(relative); }
    QString home(const QString &relative) const { return m_home.filePath(relative); }

    QTemporaryDir m_resources;
    QTemporaryDir m_home;
    // Declared after m_home because it needs its path; destruction runs in reverse, so the
    // variable is restored before the folder is removed.
    ScopedEnv m_env{"LUMORA_HOME", m_home.path()};
};

TEST_F(SeedTest, CopiesMissingFilesAndNeverOverwrites)
{
    // Stands for a file the user already has; its text differs from the shipped one, so an
    // overwrite would show.
    writeFile(home(QStringLiteral("Default.ini")), "[Main]\nuser=1\n");

    QString error;
    ASSERT_TRUE(seedProgramFolder(m_resources.path(), &error)) << error.toStdString();
    EXPECT_EQ(readFile(home(QStringLiteral("Default.ini"))), "[Main]\nuser=1\n");
    EXPECT_EQ(readFile(home(QStringLiteral("ShareDATA/YP_JX.jsonl"))), "{\"JX\":\"片剂\"}\n");
    EXPECT_EQ(readFile(home(QStringLiteral("PrintFormatDJ/入库/单据.xml"))), "<report/>");
    EXPECT_EQ(readFile(home(QStringLiteral(".hidden"))), "h");
    EXPECT_TRUE(QFileInfo(home(QStringLiteral("PrintFormatDJ/入库/单据.xml"))).isWritable());

    // A second start keeps what the user changed and brings files new in the resources.
    writeFile(home(QStringLiteral("ShareDATA/YP_JX.jsonl")), "changed");
    // Added only after the first run, so it can reach the program folder only through the second.
    writeFile(resource(QStringLiteral("ShareDATA/YP_DW.jsonl")), "{\"DW\":\"盒\"}\n");
    ASSERT_TRUE(seedProgramFolder(m_resources.path(), &error)) << error.toStdString();
    EXPECT_EQ(readFile(home(QStringLiteral("ShareDATA/YP_JX.jsonl"))), "changed");
    EXPECT_EQ(readFile(home(QStringLiteral("ShareDATA/YP_DW.jsonl"))), "{\"DW\":\"盒\"}\n");
}

TEST_F(SeedTest, ReportsWhatCouldNotBeCopied)
{
    // A plain file where a folder must go: that sub-tree fails, the rest is still copied.
    writeFile(home(QStringLiteral("PrintFormatDJ")), "not a folder");
    QString error;
    EXPECT_FALSE(seedProgramFolder(m_resources.path(), &error));
    // The path is reported relative to the resources folder. mkpath fails for it because
    // "PrintFormatDJ" is a file.
    EXPECT_TRUE(error.contains(QStringLiteral("PrintFormatDJ/入库/单据.xml"))) << error.toStdString();
    EXPECT_EQ(readFile(home(QStringLiteral("Default.ini"))), "[Main]\nshipped=1\n");

    // A resources folder that does not exist is an error, not an empty set of files to copy.
    EXPECT_FALSE(seedProgramFolder(m_resources.filePath(QStringLiteral("none")), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
} // namespace lumora::sys
