/*
 * Drives four small windows (notice editor, about box, question list, operation guide) by calling
 * their handlers directly, then reads the database or the ini setting back to see what was really
 * stored. The cases are parameterised by database engine and start logged in as administrator.
 * Message boxes and modal dialogs are answered by a ScriptedResponder, so an expectation has to be
 * queued before the call that raises the box. The guide case also passes its setting on to the
 * start-up reminders, which read it from the same ini object.
 */
#include "shell/tools/help_windows.h"

#include "core/session/version.h"
#include "shell/main/startup.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

namespace lumora::shell {
namespace {

using lumora::testing::ScriptedResponder;
using ui::Answer;

class HelpWindowsTest : public core::testing::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure in the base set-up only leaves that function, so it has to be
        // tested here before the login uses a connection.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
    }
    QString msg() { return conn().scalar(QStringLiteral("select MSG from GG_XTBL")).toString(); }
};

TEST_P(HelpWindowsTest, TheNoticeIsWrittenOnlyBySaving)
{
    // Stored before the form is built, because the form loads the notice while it is constructed.
    conn().execute(QStringLiteral("update GG_XTBL set MSG=?"), {QStringLiteral("旧公告")});
    TFormMsg form;
    EXPECT_EQ(form.Memo_MSG->toPlainText(), QStringLiteral("旧公告"));
    form.btnClearClick();
    EXPECT_EQ(msg(), QStringLiteral("旧公告"));
    // The line break and the single quotes must come back unchanged; a quote pasted raw into the
    // SQL would end the literal early.
    form.Memo_MSG->setPlainText(QStringLiteral("今日盘点\n暂停营业'半天'"));
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
    EXPECT_TRUE(form.btnSaveClick());
    EXPECT_EQ(msg(), QStringLiteral("今日盘点\n暂停营业'半天'"));

    // A failing write is said and leaves the stored text.
    conn().execute(engine() == db::Engine::SQLite
                       ? QStringLiteral("create trigger no_msg before update on GG_XTBL begin select raise(abort,'locked'); end")
                       : QStringLiteral("alter table GG_XTBL add constraint no_msg check (MSG <> 'x')"));
    // On SQLite the trigger aborts whatever is written; elsewhere the check rejects just this
    // value, so the notice already stored does not stop the constraint from being added.
    form.Memo_MSG->setPlainText(QStringLiteral("x"));
    // Matched by its fixed beginning, since the reason that follows is worded by the engine.
    responder.expectMessage(QStringLiteral("保存失败！原因："), Answer::Ok, lumora::testing::MatchMode::Contains);
    EXPECT_FALSE(form.btnSaveClick());
    EXPECT_EQ(msg(), QStringLiteral("今日盘点\n暂停营业'半天'"));
}

TEST_P(HelpWindowsTest, AboutShowsTitleAndVersion)
{
    core::Session().ProgramTitle = QStringLiteral("药店管理系统");
    TFormAbout about;
    EXPECT_EQ(about.Label_Title->text(), QStringLiteral("药店管理系统"));
    EXPECT_EQ(about.Label_Version->text(), QStringLiteral("Ver20.0609"));
}

TEST_P(HelpWindowsTest, QuestionsAreWrittenRowByRowAsPosted)
{
    const int shipped = conn().scalar(QStringLiteral("select count(*) from GG_RJYL")).toInt();
    EXPECT_GT(shipped, 0);
    {
        TFormRjyl form;
        EXPECT_EQ(form.SQL_RJYL.RecordCount(), shipped);
        form.NavigatorClick(TFormRjyl::NavInsert);
        form.SQL_RJYL.FieldByName(QStringLiteral("ID")).SetText(QStringLiteral("0099"));
        form.SQL_RJYL.FieldByName(QStringLiteral("QUESTION")).SetText(QStringLiteral("新问题"));
        // The answer goes in through the memo, not through a dataset field, so posting has to
        // carry it into the ANSWER column.
        form.Memo_Answer->setPlainText(QStringLiteral("回答一\n回答二"));
        form.NavigatorClick(TFormRjyl::NavPost);
        EXPECT_EQ(conn().scalar(QStringLiteral("select ANSWER from GG_RJYL where ID='0099'")).toString(),
                  QStringLiteral("回答一\n回答二"));
        form.NavigatorClick(TFormRjyl::NavRefresh); // back in ID order
        form.NavigatorClick(TFormRjyl::NavFirst);
        // Read before the delete, because afterwards the current row is a different one.
        const QString first = form.SQL_RJYL.FieldByName(QStringLiteral("ID")).AsString();
        form.NavigatorClick(TFormRjyl::NavDelete); // no question asked
        EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from GG_RJYL where ID=?"), {first}).toInt(), 0);
        // An edit left unposted is written as the window closes.
        form.NavigatorClick(TFormRjyl::NavLast);
        form.Memo_Answer->setPlainText(QStringLiteral("改过"));
        form.close();
    }
    EXPECT_EQ(conn().scalar(QStringLiteral("select ANSWER from GG_RJYL where ID='0099'")).toString(), QStringLiteral("改过"));
    // One row inserted and one deleted bring the count back to where it began.
    EXPECT_EQ(conn().scalar(QStringLiteral("select count(*) from GG_RJYL")).toInt(), shipped);
}

TEST_P(HelpWindowsTest, TheGuideBoxIsTheStartUpSetting)
{
    ini::IniFile &ini = *core::FormDM->DefaultIni;
    {
        TFormOperationGuide guide;
        EXPECT_FALSE(guide.CheckBox_NoShow->isChecked()); // nothing stored: shown at the first start
        EXPECT_TRUE(guide.PageControl1->isTabVisible(0));
        guide.StepClick(7);
        EXPECT_EQ(guide.PageControl1->tabText(7), QStringLiteral("【8.编制记帐凭证】操作说明"));
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(guide.PageControl1->isTabVisible(i), i == 7) << i;
        // The box is already clear, so this emits no change signal; the value has to be written by
        // closing the window.
        guide.CheckBox_NoShow->setChecked(false);
        guide.btnClose->click();
    }
    // The default is the opposite of the expected value, so a key that was never written fails the
    // check. The flag holds the box's state: true means ticked, and a ticked box keeps the guide
    // from opening at start-up.
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Public"), QStringLiteral("ShowOperationGuide"), true));

    StartupReminderCommands c;
    c.operationGuide = [] { return std::unique_ptr<QDialog>(new TFormOperationGuide); };
    {
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("FormOperationGuide"), [](QDialog &d) {
            EXPECT_FALSE(d.findChild<QCheckBox *>(QStringLiteral("CheckBox_NoShow"))->isChecked());
            d.findChild<QCheckBox *>(QStringLiteral("CheckBox_NoShow"))->setChecked(true);
            d.accept();
            return int(QDialog::Accepted);
        });
        StartupReminders(nullptr, c);
    }
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Public"), QStringLiteral("ShowOperationGuide"), false));
    ScriptedResponder quiet; // ticked: the start-up shows nothing
    StartupReminders(nullptr, c);
}

LUMORA_INSTANTIATE_ENGINES(HelpWindowsTest);

} // namespace
} // namespace lumora::shell
