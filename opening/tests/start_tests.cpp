/*
 * Tests starting and un-starting an account set, first through StartAccountSet and
 * UnstartAccountSet and then through the window that calls for them. The state is one row of
 * GG_XTBL with a flag, the start year, the start month and the current month. Both functions are
 * given the row as the caller read it, and a row changed in the meantime is refused. An un-start
 * is also refused once a closing voucher exists, and the window adds rights, a question and the
 * session settings on top.
 */
#include "opening/start.h"

#include "accounting/closing.h"
#include "core/session/errors.h"
#include "platform/db/connection.h"
#include "testing/responder.h"
#include "testing/rules_fixture.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace lumora::opening {
namespace {

using accounting::PeriodRow;
using lumora::testing::ScriptedResponder;

// Each test begins logged in as administrator with a set not started: year 2024, start month 3,
// current month 11. The two months differ, so a start that forgot to reset the current one would
// be seen.
class StartTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        store(QStringLiteral("F"), 2024, 3, 11);
    }

    void store(const QString &flag, int year, int startMonth, int month)
    {
        // Has no where clause, as the table is used as a single row.
        main().execute(QStringLiteral("update GG_XTBL set QYBJ=?,QYND=?,QYYF=?,DQYF=?"), {flag, year, startMonth, month});
    }

    PeriodRow stored() { return accounting::ReadPeriodRow(main()); }

    void closingVoucher()
    {
        // An audited voucher of kind JZ for July 2024. SSNY joins year and month without a leading
        // zero, so July is 20247.
        insert(QStringLiteral("JZPZ_ZB"), {{"ID", "2407310000800001"}, {"RQ", QDateTime(QDate(2024, 7, 31), QTime(0, 0))},
                                           {"SH", "T"}, {"DJLX", "JZ"}, {"SSNY", "20247"}});
    }

    // Fills the year and month boxes and clicks, answering the question with Yes; the messages
    // after it as given.
    void click(TFormZT_QY &d, const QStringList &after, bool asked = true)
    {
        // Lives until the click has returned, because the boxes open during the click.
        ScriptedResponder responder;
        // The question quotes the caption of the button, which is read before the click since a
        // successful one changes it. With asked false the refusal must come without a question.
        if (asked)
            responder.expectMessage(QStringLiteral("您确信要[") + d.BitBtn1->text() + QStringLiteral("]吗?"),
                                    ui::Answer::Yes)
                .withCaption(QStringLiteral("提示："));
        for (const QString &text : after)
            responder.expectMessage(text, ui::Answer::Ok);
        d.BitBtn1Click();
    }
};

TEST_P(StartTest, TheStartSetsTheCurrentMonthToTheStartMonthAndTheUnStartBringsItBack)
{
    // The old current month 11 gives way to the start month 7. The returned row must match the
    // stored one, as callers go on working with it.
    EXPECT_EQ(StartAccountSet(main(), stored(), 2024, 7), (PeriodRow{true, 2024, 7, 7}));
    EXPECT_EQ(main().scalar(QStringLiteral("select QYBJ from GG_XTBL")).toString(), QStringLiteral("T"));
    EXPECT_EQ(stored(), (PeriodRow{true, 2024, 7, 7}));

    // Months closed since, by the row (no closing vouchers): the un-start goes back to July.
    main().execute(QStringLiteral("update GG_XTBL set DQYF=10"));
    EXPECT_EQ(UnstartAccountSet(main(), stored()), (PeriodRow{false, 2024, 7, 7}));
    EXPECT_EQ(stored(), (PeriodRow{false, 2024, 7, 7}));
    EXPECT_EQ(main().scalar(QStringLiteral("select QYBJ from GG_XTBL")).toString(), QStringLiteral("F"));
}

// Tries a bad period, a row that is out of date and an existing closing, and checks after the
// attempts that GG_XTBL holds what it held before.
TEST_P(StartTest, RefusalsLeaveTheRowAsItWas)
{
    const PeriodRow before = stored();
    // A year needs four digits and a month must lie in 1 to 12; each case breaks one of the two.
    struct Case
    {
        int year, month;
    } bad[] = {{24, 7}, {20245, 7}, {2024, 0}, {2024, 13}};
    for (const Case &c : bad) {
        SCOPED_TRACE(c.year * 100 + c.month);
        try {
            StartAccountSet(main(), before, c.year, c.month);
            // Reached only when nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << "started";
        } catch (const core::BusinessError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("启用年度或启用月份不正确！"));
        }
    }
    // Started by another computer since the row was read.
    conn().execute(QStringLiteral("update GG_XTBL set QYBJ='T',QYND=2025,QYYF=1,DQYF=1"));
    // Year and month are valid this time, so it is the outdated row in before that is refused; the
    // other computer's 2025 start stays.
    EXPECT_THROW(StartAccountSet(main(), before, 2024, 7), core::BusinessError);
    EXPECT_EQ(stored(), (PeriodRow{true, 2025, 1, 1}));

    // An un-start while a closing exists.
    closingVoucher();
    // The voucher is from July 2024, before the current start in January 2025, and still holds the
    // un-start.
    try {
        UnstartAccountSet(main(), stored());
        ADD_FAILURE() << "un-started";
    } catch (const core::BusinessError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("已经结转过损益，不能取消启用！"));
    }
    EXPECT_EQ(stored(), (PeriodRow{true, 2025, 1, 1}));
}

// Starting into a month that already has its closing is allowed; closing that month a second time
// is not.
TEST_P(StartTest, ARestartIntoAClosedMonthCannotCloseItAgain)
{
    // A set un-started before this rule, with July 2024 closed: started again into July.
    closingVoucher();
    main().execute(QStringLiteral("update GG_KM set KMBM='3002' where KMMC=?"), {QStringLiteral("本年利润")});
    const PeriodRow started = StartAccountSet(main(), stored(), 2024, 7);
    EXPECT_EQ(accounting::ClosingRefusal(main(), started), QStringLiteral("[2024]年[7]月的损益已经结转，不能重复结转！"));
    // CloseMonth has to refuse by itself too, not only through the question asked above.
    EXPECT_THROW(accounting::CloseMonth(main(), started, {QStringLiteral("记"), QStringLiteral("结转7月份损益"),
                                                          QStringLiteral("0000"), QStringLiteral("管理员")}),
                 core::BusinessError);
    // The failed closing has not moved the current month on.
    EXPECT_EQ(stored(), started);
}

// Goes through the window in the order a user might: bad input, a start, a missing right, a held
// un-start, a successful one and a window that is out of date. The steps share the stored row, so
// their order matters.
TEST_P(StartTest, TheWindowStartsAndUnStartsWithTheRightsThePartsNeed)
{
    TFormZT_QY d;
    EXPECT_TRUE(d.PageControl1->isTabVisible(0));
    EXPECT_FALSE(d.PageControl1->isTabVisible(1));
    EXPECT_EQ(d.LabelState->text(), QStringLiteral("账套未启用"));
    EXPECT_EQ(d.BitBtn1->text(), QStringLiteral("账套启用"));
    EXPECT_EQ(d.EditQYND->text(), QStringLiteral("2024"));
    EXPECT_EQ(d.EditQYYF->text(), QStringLiteral("03"));
    EXPECT_EQ(d.EditDQYF->text(), QStringLiteral("11"));
    EXPECT_FALSE(d.EditQYND->isReadOnly());
    EXPECT_TRUE(d.EditDQYF->isReadOnly());

    // A bad year or month is refused before the question.
    for (const auto &[year, month] : {std::pair{"24", "07"}, std::pair{"2024", "13"}, std::pair{"2024", ""}}) {
        d.EditQYND->setText(QString::fromLatin1(year));
        d.EditQYYF->setText(QString::fromLatin1(month));
        // No question is scripted, so the input has to be checked before anything is asked.
        click(d, {QStringLiteral("启用年度或启用月份不正确！")}, false);
    }
    EXPECT_FALSE(stored().started);

    // An operator who may start but not un-start.
    loginAs(QStringLiteral("0002"), QStringLiteral("0002"), QStringLiteral("李会计"), QStringLiteral("li"));
    // The window was opened by the administrator and stays open; the rights count as they are at
    // the click.
    core::Session().OtherRights = QStringLiteral("'ZTQY'");
    d.EditQYND->setText(QStringLiteral("2025"));
    d.EditQYYF->setText(QStringLiteral("7"));
    click(d, {QStringLiteral("账套启用成功！")});
    EXPECT_EQ(stored(), (PeriodRow{true, 2025, 7, 7}));
    // The settings of the running session must follow the stored row without a new login.
    EXPECT_TRUE(core::Settings().AccountSetEnabled);
    EXPECT_EQ(core::Settings().StartYear, 2025);
    EXPECT_EQ(core::Settings().StartMonth, 7);
    EXPECT_EQ(core::Settings().CurrentPeriod, 7);
    EXPECT_FALSE(d.PageControl1->isTabVisible(0));
    EXPECT_TRUE(d.PageControl1->isTabVisible(1));
    EXPECT_EQ(d.LabelState->text(), QStringLiteral("账套已启用"));
    EXPECT_EQ(d.BitBtn1->text(), QStringLiteral("账套取消启用"));
    EXPECT_TRUE(d.EditQYND->isReadOnly());
    EXPECT_EQ(d.EditDQYF->text(), QStringLiteral("7"));

    // The same button now un-starts, and that takes a right of its own which the operator lacks.
    click(d, {QStringLiteral("对不起，您没有[账套取消启用权]！\n\n请在[系统维护->权限设置->其它]中设置！")}, false);
    EXPECT_TRUE(stored().started);

    // With the right: a month closed since is refused before the question, then un-started.
    core::Session().OtherRights = QStringLiteral("'ZTQXQY'");
    main().execute(QStringLiteral("update GG_XTBL set DQYF=9"));
    closingVoucher();
    {
        // A new window, so that it reads the row with month 9 instead of working with the one d
        // remembers.
        TFormZT_QY again;
        click(again, {QStringLiteral("已经结转过损益，不能取消启用！")}, false);
        // With the voucher gone the same window may go on; the current month returns from 9 to 7.
        main().execute(QStringLiteral("delete from JZPZ_ZB"));
        click(again, {QStringLiteral("账套取消启用成功！")});
        EXPECT_EQ(stored(), (PeriodRow{false, 2025, 7, 7}));
        EXPECT_FALSE(core::Settings().AccountSetEnabled);
        EXPECT_EQ(again.BitBtn1->text(), QStringLiteral("账套启用"));
    }

    // A row another user changed after the window opened: the failure names it and nothing moves.
    TFormZT_QY stale;
    // Changes the flag behind the window, which still takes the set as not started and offers the
    // start.
    conn().execute(QStringLiteral("update GG_XTBL set QYBJ='T'"));
    core::Session().OtherRights = QStringLiteral("'ZTQY'");
    // The question comes first here, because the change is noticed only when the row is to be
    // written.
    click(stale, {QStringLiteral("账套启用失败！原因：会计期间已被其他用户改变，请重新打开本窗口！")});
    EXPECT_EQ(stored(), (PeriodRow{true, 2025, 7, 7}));
}

// Supplies the database engines as parameters; without it the test bodies above would not run.
LUMORA_INSTANTIATE_ENGINES(StartTest);

} // namespace
} // namespace lumora::opening
