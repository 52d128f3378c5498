/*
 * Checks the document library through its window and through the two free functions beneath it,
 * against a real database and a temporary folder. Files go in through a scripted file dialog, are
 * stored as rows of GSP_DOC, and come out as copies on disk whose paths a fake desktop opener
 * records. The tests compare these three places: the window's rows, the table itself and the
 * written copy. Answers to dialogs and messages have to be scripted before the click that raises
 * them.
 */
#include "gsp/quality/document_library.h"

#include "gsp/quality/tests/gsp_fixture.h"
#include "platform/db/connection.h"
#include "platform/sys/program_folder.h"
#include "testing/fake_desktop_opener.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

namespace lumora::gsp {
namespace {

using namespace gsptest;

// Holds the temporary folder that serves both as the source of added files and as the place
// LUMORA_HOME points to, so the variable has to be put back after the test.
class LibraryTest : public GspTest
{
protected:
    void arrange() override
    {
        ASSERT_TRUE(m_files.isValid());
        m_home = qgetenv("LUMORA_HOME");
        // Runs during set-up, before a test body builds a window. The old value is kept first,
        // because the environment belongs to the process and outlives this test.
        qputenv("LUMORA_HOME", m_files.filePath(QStringLiteral("home")).toUtf8());
    }

    void TearDown() override
    {
        qputenv("LUMORA_HOME", m_home);
        GspTest::TearDown();
    }

    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = m_files.filePath(name);
        QFile f(path);
        // An ASSERT_ macro returns without a value, so it cannot be used in a function that
        // returns a QString; a failed open is therefore reported and the test goes on.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The bytes are sure to be flushed when f is destroyed on return, so the caller gets the
        // path of a finished file.
        f.write(content);
        return path;
    }

    // 添加 with the file chosen in the dialog.
    void add(TFormGSP_Doc &window, ScriptedResponder &responder, const QString &path, const char *said = nullptr)
    {
        // The handler runs while btAddClick waits for the dialog. It checks the dialog's settings,
        // picks the path and returns Accepted in place of the user.
        responder.expectDialog(QStringLiteral("OpenDialog1"), [path](QDialog &d) {
            auto &dialog = static_cast<QFileDialog &>(d);
            EXPECT_EQ(dialog.windowTitle(), u("选择文件"));
            EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("doc"));
            dialog.selectFile(path);
            return int(QDialog::Accepted);
        });
        // Scripted after the dialog, since the message follows the choice of file. A part of its
        // text is enough, which lets a database error carry wording of the driver's own.
        if (said)
            responder.expectMessage(u(said), ui::Answer::Ok, MatchMode::Contains);
        window.btAddClick();
    }

    // Counts in the table rather than in the window, so a row that was stored but not shown, or
    // shown but not stored, is noticed.
    int rows() { return main().scalar(QStringLiteral("select count(*) from GSP_DOC")).toInt(); }

    QTemporaryDir m_files;
    QByteArray m_home;
};

// One file added twice is two rows opened over one copy; the filter reads names and authors.
TEST_P(LibraryTest, FilesAreStoredAtOnceFilteredAndOpenedFromTheirCopy)
{
    ScriptedResponder responder;
    lumora::testing::FakeDesktopOpener opener;
    const QString procedure = file(u("养护制度.doc"), QByteArrayLiteral("first"));
    TFormGSP_Doc window;
    EXPECT_TRUE(window.Rows().Active()) << "read on opening";
    add(window, responder, procedure);
    add(window, responder, procedure);
    // This row goes in behind the window's back and has no Content. The search that follows brings
    // it into view, and the last step of the test opens it.
    insert(QStringLiteral("GSP_DOC"), {{"DocName", u("验收规程.doc")}, {"Author", u("张养护")}});
    window.tbHZClick();
    EXPECT_EQ(column(window.Rows(), "DocName"), (QStringList{u("养护制度.doc"), u("养护制度.doc"), u("验收规程.doc")}));
    EXPECT_EQ(column(window.Rows(), "Author").first(), Session().OperatorName);

    const struct
    {
        const char *text;
        // "养护" finds both copies by name and the third row by its author 张养护, which makes 3; "张"
        // occurs in that author alone; the empty text at the end brings all 3 rows back for the
        // steps below.
        int shown;
    } cases[] = {{"养护", 3}, {"规程", 1}, {"张", 1}, {"无此", 0}, {"", 3}};
    for (const auto &c : cases) {
        window.FilterEdit()->setText(u(c.text));
        EXPECT_EQ(window.Rows().RecordCount(), c.shown) << c.text;
    }

    // Opening either copy writes over the same file, for its owner alone.
    window.Rows().First();
    window.btViewClick();
    // Changes the current row alone; its twin still holds "first". Reading "second" from the copy
    // later proves that the second opening fetched the content again and replaced the file.
    main().execute(QStringLiteral("update GSP_DOC set Content=? where ID=?"),
                   {QByteArrayLiteral("second"), window.Rows().FieldByName(QStringLiteral("ID")).Value()});
    // Leaves the row and comes back to it, so the double click opens the row just updated and not
    // its twin of the same name.
    window.Rows().Next();
    window.Rows().Prior();
    window.DBGridEh1DblClick();
    const QString copy = QDir(LibraryFolder()).filePath(u("养护制度.doc"));
    EXPECT_EQ(opener.opened, (QStringList{copy, copy}));
    QFile written(copy);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArrayLiteral("second"));
    // The mask keeps the owner, group and other bits and drops Qt's separate "user" bits, which
    // describe the current user. What remains must be read and write for the owner, with no
    // execute bit.
    EXPECT_EQ(QFileInfo(copy).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // A row without content opens nothing.
    window.Rows().Last();
    window.btViewClick();
    EXPECT_EQ(opener.opened.size(), 2);
    // Also shows that opening the row without content raised no message.
    EXPECT_EQ(responder.prompts().size(), 2) << "the two file dialogs alone";
}

// A stored name that climbs out of the folder is written inside it, never executable.
TEST_P(LibraryTest, AStoredPathIsReducedToItsNameInsideTheFolder)
{
    // Both kinds of slash count as separators. Where no usable name is left, as with ".." or the
    // empty part after "dir/", the name is made from the number passed in: 7 gives 文档7.
    EXPECT_EQ(LibraryFileName(QStringLiteral("../../x.sh"), 1), QStringLiteral("x.sh"));
    EXPECT_EQ(LibraryFileName(QStringLiteral("C:\\tmp\\..\\a.doc"), 1), QStringLiteral("a.doc"));
    EXPECT_EQ(LibraryFileName(QStringLiteral(".."), 7), u("文档7"));
    EXPECT_EQ(LibraryFileName(QStringLiteral("dir/"), 8), u("文档8"));

    lumora::testing::FakeDesktopOpener opener;
    insert(QStringLiteral("GSP_DOC"), {{"DocName", "../../x.sh"}, {"Content", QByteArrayLiteral("#!/bin/sh\n")}});
    const qint64 id = main().scalar(QStringLiteral("select max(ID) from GSP_DOC")).toLongLong();
    // An empty string means success; otherwise the returned text is the reason, as the refusal at
    // the end of this test shows.
    EXPECT_EQ(OpenLibraryDocument(main(), id), QString());
    const QString expected = QDir(sys::programFolder()).filePath(QStringLiteral("Document/x.sh"));
    ASSERT_EQ(opener.opened, QStringList{expected});
    EXPECT_EQ(QFileInfo(expected).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Taken literally from the Document folder, "../../x.sh" would land one level above the
    // program folder, so that place is checked as well.
    EXPECT_FALSE(QFileInfo::exists(QDir(sys::programFolder()).filePath(QStringLiteral("../x.sh"))));

    // The desktop's refusal is said.
    opener.succeed = false;
    EXPECT_EQ(OpenLibraryDocument(main(), id), opener.failure);
}

// Only the administrator deletes, after the question; a file over the limit is refused; a
// failing insert leaves nothing.
TEST_P(LibraryTest, DeletingIsTheAdministratorsAndLargeFilesAreRefused)
{
    // a.doc is stored first and is the row the window stands on, so the confirmed deletion must
    // leave b.doc.
    insert(QStringLiteral("GSP_DOC"), {{"DocName", "a.doc"}});
    insert(QStringLiteral("GSP_DOC"), {{"DocName", "b.doc"}});
    ScriptedResponder responder;
    {
        loginAs(QStringLiteral("0001"), QStringLiteral("01"), u("李四"), QStringLiteral("li"));
        TFormGSP_Doc window;
        // The refusal is the one message scripted here: a user without the right is turned away
        // before the question is asked.
        responder.expectMessage(u("不好意思，您无权删除！\n若确需删除，请与系统管理员联系。"), ui::Answer::Ok).withCaption(u("提示："));
        window.btDeleteClick();
        EXPECT_EQ(rows(), 2);
    }
    loginAsAdmin();
    TFormGSP_Doc window;
    responder.expectMessage(u("您确信要删除当前行文件吗?"), ui::Answer::No);
    window.btDeleteClick();
    EXPECT_EQ(rows(), 2);
    responder.expectMessage(u("您确信要删除当前行文件吗?"), ui::Answer::Yes);
    window.btDeleteClick();
    EXPECT_EQ(column(window.Rows(), "DocName"), QStringList{QStringLiteral("b.doc")});
    EXPECT_EQ(main().scalar(QStringLiteral("select DocName from GSP_DOC")).toString(), QStringLiteral("b.doc"));

    const QString large = m_files.filePath(QStringLiteral("big.doc"));
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the limit is the smallest size that must be refused. Resizing gives the
        // file that length without building the content in memory.
        ASSERT_TRUE(f.resize(kLibraryFileLimit + 1));
    }
    add(window, responder, large, "[big.doc]超过50MB，不能添加！");
    EXPECT_EQ(rows(), 1);

    // A failing write is said and stores nothing.
    const QString small = file(QStringLiteral("c.doc"), QByteArrayLiteral("c"));
    // A trigger makes the insert fail inside the database, after the file has been chosen and
    // accepted. SQLite takes the raise in the trigger body, while the other branch needs a plpgsql
    // function for the trigger to call.
    if (main().engine() == db::Engine::SQLite) {
        main().execute(QStringLiteral("create trigger refuse_doc before insert on GSP_DOC "
                                      "begin select raise(abort, 'write refused'); end"));
    } else {
        main().execute(QStringLiteral("create function refuse_doc() returns trigger language plpgsql as $$ "
                                      "begin raise exception 'write refused'; end $$"));
        main().execute(QStringLiteral("create trigger refuse_doc before insert on GSP_DOC for each row "
                                      "execute function refuse_doc()"));
    }
    add(window, responder, small, "write refused");
    EXPECT_EQ(rows(), 1);
}

} // namespace

// TEST_P defines the tests without a parameter; this line supplies the engines they run against,
// which is why the trigger above has two forms.
LUMORA_INSTANTIATE_ENGINES(LibraryTest);

} // namespace lumora::gsp
