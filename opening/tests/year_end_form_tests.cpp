/*
 * Drives the year-end dialog through its buttons and handlers against a real account set and
 * checks both the messages and what is stored. The fixture places the session in March 2021 with
 * 2020 as the open year, so 2020 is the year proposed, carried and cleared. Scripted responders
 * answer the message boxes in the order in which they are expected. The tests follow the dialog's
 * own order of backup, carry and clearing, and the last one runs carry and clearing together to
 * show that the second keeps what the first wrote.
 */
#include "opening/year_end.h"
#include "opening/year_end_form.h"

#include "core/forms/form_commands.h"
#include "core/session/settings.h"
#include "platform/db/error.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace lumora;
using namespace lumora::opening;
using lumora::testing::MatchMode;
using lumora::testing::ScriptedResponder;

namespace {

// The year is part of the text, so this matches as long as the dialog's year field holds 2020.
const QString kBackupQuestion = QStringLiteral("为确保数据安全，在结转前应先备份[2020]年帐套，您确信已经备份了吗？");

class YearEndDialogTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns from that function alone. Without
        // this check the lines below would go on to use an account set that may not be open.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // The dialog proposes the year before the session date, here 2021 - 1 = 2020, which is
        // also the start year written to GG_XTBL.
        core::Session().CurrentRQ = QDate(2021, 3, 15);
        main().execute(QStringLiteral("update GG_XTBL set QYBJ='T',QYND=2020,QYYF=1,DQYF=12"));
    }
    void TearDown() override
    {
        // Both hooks are set through free functions and outlive the test body. One of them
        // captures a local list by reference, so leaving it in place would let a later test call
        // into a dead variable.
        SetCarryTestHook({});
        core::SetCommandHook({});
        CoreTest::TearDown();
    }
    int count(const char *table)
    {
        return main().scalar(QStringLiteral("select count(*) from ") + QLatin1String(table)).toInt();
    }
};

TEST_P(YearEndDialogTest, ItProposesLastYearAndSwitchesBetweenAllAndSections)
{
    TFormZT_JZ d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("帐套年终结转"));
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(d.edYear->text(), QStringLiteral("2020"));
    const std::pair<QAbstractButton *, const char *> captions[] = {
        {d.btnBackup, "第一步：备份帐套"}, {d.btnCarry, "第二步：帐套结转"},  {d.btnClear, "第三步：清理帐套"},
        {d.btnExit, "第四步：退    出"},   {d.rbALL, "全部结转"},             {d.rbSection, "分节结转"},
        {d.btnSection[0], "库存结存"},     {d.btnSection[1], "科目余额结转"}, {d.btnSection[2], "应收应付结转"},
        {d.btnSection[3], "往来余额结转"}, {d.btnSection[4], "重置会计期间"},
    };
    for (const auto &[button, caption] : captions)
        EXPECT_EQ(button->text(), QString::fromUtf8(caption));
    EXPECT_TRUE(d.rbALL->isChecked());
    EXPECT_TRUE(d.btnCarry->isEnabled());
    EXPECT_EQ(d.mode(), QStringLiteral("all"));
    // isHidden is asked, not isVisible: the dialog is never shown here, and children of an unshown
    // window are not visible even when nothing has hidden them.
    for (QPushButton *b : d.btnSection)
        EXPECT_TRUE(b->isHidden());

    d.rbSectionClick();
    // In section mode the carry of everything is switched off, so the two ways of carrying are not
    // offered side by side.
    EXPECT_FALSE(d.btnCarry->isEnabled());
    for (QPushButton *b : d.btnSection)
        EXPECT_FALSE(b->isHidden());
    d.rbALLClick();
    EXPECT_TRUE(d.btnCarry->isEnabled());
    EXPECT_TRUE(d.btnSection[0]->isHidden());
}

TEST_P(YearEndDialogTest, TheCarryAsksFirstThenCarriesAndARepeatIsRefusedWithoutAsking)
{
    TFormZT_JZ d;
    d.edYear->clear();
    {
        // Each block has its own responder, so its script covers a single press of the button. An
        // empty year stops at the warning, before the backup question.
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("请先填写[结转数据所属年度]!"), ui::Answer::Ok)
            .withCaption(QStringLiteral("提示："))
            .withIcon(ui::Icon::Warning);
        d.btnCarryClick();
    }
    d.edYear->setText(QStringLiteral("2020"));
    {
        ScriptedResponder responder;
        responder.expectMessage(kBackupQuestion, ui::Answer::No)
            .withCaption(QStringLiteral("提示"))
            .withButtons(ui::Buttons::YesNo);
        d.btnCarryClick();
        ASSERT_EQ(responder.prompts().size(), 1);
        // No is the default button, so pressing Enter without reading does not start the carry.
        EXPECT_EQ(responder.prompts().at(0).defaultButton, ui::Answer::No);
    }
    EXPECT_EQ(count("QC_JZJL"), 0);
    {
        ScriptedResponder responder;
        responder.expectMessage(kBackupQuestion, ui::Answer::Yes);
        responder.expectMessage(QStringLiteral("帐套结转成功！"), ui::Answer::Ok).withCaption(QStringLiteral("提示："));
        d.btnCarryClick();
    }
    // One record for each of the five steps, four opening partner documents, and the start year in
    // the settings moved on to 2021 without a new login.
    EXPECT_EQ(count("QC_JZJL"), 5);
    EXPECT_EQ(count("QCWLD_ZB"), 4);
    EXPECT_EQ(core::Settings().StartYear, 2021);
    {
        ScriptedResponder responder;
        // The repeat check comes before the backup question, which is therefore missing from this
        // script. The refusal names the stock step, though all five are recorded.
        responder.expectMessage(QStringLiteral("[2020]年的[库存结存]已经结转，不能重复结转！"), ui::Answer::Ok)
            .withCaption(QStringLiteral("提示："));
        d.btnCarryClick();
    }
}

TEST_P(YearEndDialogTest, ASectionButtonCarriesItsStepAlone)
{
    TFormZT_JZ d;
    d.rbSectionClick();
    {
        ScriptedResponder responder;
        responder.expectMessage(kBackupQuestion, ui::Answer::Yes);
        responder.expectMessage(QStringLiteral("帐套结转成功！"), ui::Answer::Ok);
        // click() goes through the button's signal, so the connection between button and step is
        // tested along with the handler.
        d.btnSection[4]->click();
    }
    EXPECT_EQ(d.mode(), QStringLiteral("kjqj"));
    // The period step does not depend on the others: it is recorded alone, writes no partner
    // documents and still moves QYND to 2021.
    EXPECT_EQ(CarriedSteps(main(), 2020), QList<CarryStep>{CarryStep::Period});
    EXPECT_EQ(count("QCWLD_ZB"), 0);
    EXPECT_EQ(main().scalar(QStringLiteral("select QYND from GG_XTBL")).toInt(), 2021);
}

TEST_P(YearEndDialogTest, AFailedCarryNamesTheReasonAndLeavesNothing)
{
    // The failure is raised at the point named commit. The step records, the documents and the new
    // start year all have to be taken back, not just the last of them.
    SetCarryTestHook([](const QString &point) {
        if (point == QLatin1String("commit"))
            throw db::DbError(QStringLiteral("磁盘已满"));
    });
    TFormZT_JZ d;
    {
        ScriptedResponder responder;
        responder.expectMessage(kBackupQuestion, ui::Answer::Yes);
        responder.expectMessage(QStringLiteral("帐套结转失败！"), ui::Answer::Ok, MatchMode::Contains)
            .withIcon(ui::Icon::Warning);
        d.btnCarryClick();
        ASSERT_EQ(responder.prompts().size(), 2);
        // The database's own reason has to reach the operator within the general failure message.
        EXPECT_TRUE(responder.prompts().at(1).text.contains(QStringLiteral("磁盘已满")));
    }
    EXPECT_EQ(count("QC_JZJL"), 0);
    EXPECT_EQ(count("QCWLD_ZB"), 0);
    EXPECT_EQ(main().scalar(QStringLiteral("select QYND from GG_XTBL")).toInt(), 2020);
}

TEST_P(YearEndDialogTest, TheBackupRunsTheMenuCommandAndTheClearingWaitsForTheCarry)
{
    QStringList ran;
    // The first function reports every command as available and the second records it in place of
    // running it, so no backup is made.
    core::SetCommandHook({[](const QString &) { return true; }, [&](const QString &c) { ran << c; }});
    TFormZT_JZ d;
    d.btnBackupClick();
    EXPECT_EQ(ran, QStringList{QStringLiteral("XT_Backup")});

    // No step is recorded for 2020, so the refusal is the single message and the clearing asks for
    // no confirmation.
    ScriptedResponder responder;
    responder.expectMessage(QStringLiteral("[2020]年还没有结转完成，不能清理！"), ui::Answer::Ok);
    d.btnClearClick();
}

TEST_P(YearEndDialogTest, ACarriedYearIsClearedAndItsCarriedDocumentsStay)
{
    // A year's open sale and its opening partner document, both older than the carried documents.
    insert(QStringLiteral("XSD_ZB"), {{"ID", "X1"}, {"RQ", QDateTime(QDate(2020, 5, 1), QTime(0, 0))}, {"SH", "T"},
                                      {"WJS", 70}, {"DWBM", "G01"}, {"BMBM", "01"}});
    insert(QStringLiteral("QCWLD_ZB"), {{"ID", "W0"}, {"RQ", QDateTime(QDate(2020, 1, 1), QTime(0, 0))}, {"SH", "T"}});
    TFormZT_JZ d;
    {
        ScriptedResponder responder;
        responder.expectMessage(kBackupQuestion, ui::Answer::Yes);
        responder.expectMessage(QStringLiteral("帐套结转成功！"), ui::Answer::Ok);
        // The carry has to come first: it copies the open 70 into a new document, and the clearing
        // then deletes the sale it was read from.
        d.btnCarryClick();
    }
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("为确保数据安全，在清理2020年数据前，请您确认已经结转成功，继续吗？"),
                                ui::Answer::Yes);
        responder.expectMessage(QStringLiteral("帐套清理成功！"), ui::Answer::Ok);
        d.btnClearClick();
    }
    EXPECT_EQ(count("XSD_ZB"), 0);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from QCWLD_ZB where ID='W0'")).toInt(), 0);
    // The sale lives on as a line of the carried open items.
    EXPECT_EQ(main().scalar(QStringLiteral("select M.WJS from QCWLD_MX M join QCWLD_ZB Z on Z.ID=M.ID "
                                           "where Z.JZBZ='ysyf' and M.DJID='X1'"))
                  .toDouble(),
              70);
    // The four documents written by the carry. W0 would make a fifth, so the count shows that the
    // clearing separates old opening documents from carried ones in the same table.
    EXPECT_EQ(count("QCWLD_ZB"), 4);
}

} // namespace

LUMORA_INSTANTIATE_ENGINES(YearEndDialogTest);
