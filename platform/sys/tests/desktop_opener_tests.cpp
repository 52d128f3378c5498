/*
 * Checks what OpenWithDesktop passes to the xdg-open helper and what it refuses. The fixture puts
 * a stub script at the head of PATH; a test calls the function and then reads through opened()
 * what the stub wrote down. The last test puts a callback in place of the helper.
 */
#include "platform/sys/desktop_opener.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

namespace lumora::sys {
namespace {

// The desktop's helper replaced on PATH by a script that writes its arguments down.
class DesktopOpenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_log = m_dir.filePath(QStringLiteral("opened"));
        QFile script(m_dir.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes to a ".part" file and renames it when done, so opened() cannot find
        // the log half written. arg() fills in each %1 and leaves printf's %s alone.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part'\nmv '%1.part' '%1'\n")
                         .arg(m_log)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_path = qgetenv("PATH");
        // The old PATH stays behind the stub's folder because the script itself needs mv.
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_path);
    }
    void TearDown() override { qputenv("PATH", m_path); }

    QString opened()
    {
        // The helper runs as its own process, so the file is awaited for up to 200 * 10 ms = 2 s;
        // after that the result is empty. Removing the file makes the next call wait for a new
        // one.
        QFile file(m_log);
        for (int i = 0; i < 200 && !file.exists(); ++i)
            QThread::msleep(10);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(file.readAll()).trimmed();
        file.close();
        file.remove();
        return text;
    }

    QTemporaryDir m_dir;
    QString m_log;
    QByteArray m_path;
};

TEST_F(DesktopOpenerTest, FoldersAndWebAddressesReachTheHelperAsAddresses)
{
    // A folder whose name looks like an option still goes as an absolute file address.
    const QString folder = m_dir.filePath(QStringLiteral("-r 报表"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QString error;
    const QString current = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    EXPECT_TRUE(OpenWithDesktop(QStringLiteral("-r 报表"), &error)) << error.toStdString();
    QDir::setCurrent(current);
    EXPECT_EQ(opened(), QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded));
    EXPECT_TRUE(OpenWithDesktop(QStringLiteral("https://example.com/下载?a=1"), &error));
    EXPECT_EQ(opened(), QUrl(QStringLiteral("https://example.com/下载?a=1")).toString(QUrl::FullyEncoded));
}

TEST_F(DesktopOpenerTest, RefusesWhatIsNeitherAnExistingPathNorAWebAddress)
{
    for (const char *text : {"", "  ", "/no/such/folder", "javascript:alert(1)", "ftp://example.com/x"}) {
        QString error;
        EXPECT_FALSE(OpenWithDesktop(QString::fromUtf8(text), &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
    // Gives a helper started by mistake time to write its file before its absence is checked.
    QThread::msleep(50);
    EXPECT_FALSE(QFile::exists(m_log));
}

TEST_F(DesktopOpenerTest, TestsReplaceTheDesktop)
{
    QStringList seen;
    SetDesktopOpenerForTests([&](const QString &text, QString *error) {
        seen << text;
        *error = QStringLiteral("no");
        return false;
    });
    QString error;
    EXPECT_FALSE(OpenWithDesktop(QStringLiteral("relative/folder"), &error));
    EXPECT_EQ(error, QStringLiteral("no"));
    // The callback refers to the local `seen`, so it has to be taken out before the test ends.
    SetDesktopOpenerForTests(nullptr);
    EXPECT_EQ(seen, QStringList{QStringLiteral("relative/folder")});
    EXPECT_FALSE(OpenWithDesktop(QStringLiteral("relative/folder"), &error));
}

} // namespace
} // namespace lumora::sys
