/*
 * Checks the start-up reminders in two layers. The first tests call the counting functions
 * directly with rows placed on both sides of each limit, to fix which days, departments and
 * document states count. The later ones build the TFormRemind window over the same kind of rows
 * and check what its refresh shows, what closing it stores in the ini file and how its detail
 * buttons start menu items through the command hook.
 */
#include "members/reminders.h"
#include "members/reminders_form.h"

#include "core/forms/form_commands.h"
#include "platform/db/connection.h"
#include "platform/ini/ini_file.h"
#include "testing/core_fixture.h"
#include "testing/responder.h"

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::members;
using lumora::testing::ScriptedResponder;

namespace {

// Holds the row builders shared by the function tests and, through RemindFormTest, the window
// tests.
class RemindersTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // Returning from the base SetUp does not mean it succeeded, so a skip or fatal failure has
        // to end this one too.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The administrator is not limited by department rights, so a scope of "%" covers all the
        // rows a test inserts.
        loginAsAdmin();
    }
    void TearDown() override
    {
        // The hook is global and its functions refer to locals of a test body, which are gone by
        // now, so it must not stay set.
        core::SetCommandHook({});
        CoreTest::TearDown();
    }

    // Certificate columns hold dates as text in this form, beside words such as "长期".
    static QString day(const QDate &d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

    void drug(const QString &code, int shelfLife)
    {
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", code}, {"YXQX", shelfLife}});
    }
    // The store code is the department code with "01" added, and the expiry is stored as midnight
    // of its day.
    void stock(const QString &dept, const QString &drug, const QString &batch, double available, const QDate &expiry)
    {
        insert(QStringLiteral("KC_KCDTB"), {{"BMBM", dept}, {"CKBM", dept + QStringLiteral("01")}, {"YPBM", drug},
                                            {"SCPH", batch}, {"KYSL", available},
                                            {"YXQZ", QDateTime(expiry, QTime(0, 0))}});
    }
    // The time of 10:30 makes sure that date comparisons cope with a time part. sh is "T" for an
    // audited slip and "F" for one that is not.
    void slip(const QString &id, const QString &dept, const QDate &date, const char *sh, double unpaid)
    {
        insert(QStringLiteral("XSD_ZB"), {{"ID", id}, {"BMBM", dept}, {"RQ", QDateTime(date, QTime(10, 30))},
                                          {"SH", QLatin1String(sh)}, {"WJS", unpaid}});
    }
    void openingStock(const QString &id, const QDate &date, const char *sh)
    {
        insert(QStringLiteral("QCKCD_ZB"), {{"ID", id}, {"RQ", QDateTime(date, QTime(0, 0))}, {"SH", QLatin1String(sh)}});
    }
    void member(const QString &code, int kind, const QString &birthday)
    {
        insert(QStringLiteral("BM_WLDW"), {{"BM", code}, {"MC", code}, {"DWLX", kind}, {"SR", birthday}});
    }
};

// Stock expiring from today to N days on counts, both ends; a drug without a shelf life never
// does, nor a row with nothing available; the department narrows to its sections.
TEST_P(RemindersTest, ExpiringStock)
{
    // CountExpiringStock takes no date, so the rows are laid around the current day and not around
    // a fixed one.
    const QDate today = QDate::currentDate();
    drug(QStringLiteral("Y1"), 720);
    drug(QStringLiteral("Y0"), 0);
    stock(QStringLiteral("01"), QStringLiteral("Y1"), QStringLiteral("today"), 5, today);
    stock(QStringLiteral("01"), QStringLiteral("Y1"), QStringLiteral("in30"), 5, today.addDays(30));
    stock(QStringLiteral("0101"), QStringLiteral("Y1"), QStringLiteral("in10"), 1, today.addDays(10));
    stock(QStringLiteral("02"), QStringLiteral("Y1"), QStringLiteral("in31"), 5, today.addDays(31));
    stock(QStringLiteral("02"), QStringLiteral("Y1"), QStringLiteral("past"), 5, today.addDays(-1));
    stock(QStringLiteral("02"), QStringLiteral("Y1"), QStringLiteral("none"), 0, today);
    stock(QStringLiteral("02"), QStringLiteral("Y0"), QStringLiteral("noshelf"), 5, today);
    const db::Dialect &d = main().dialect();
    // Under "%", 30 days finds today, in10 and in30; 29 loses in30, 31 gains in31 and 0 leaves
    // today alone. A department matches by the start of its code: "01" also takes 0101, and "0"
    // takes both 01 and 02, though in31 lies beyond the 30 days.
    const struct { const char *department; int days; int count; } cases[] = {
        {"%", 30, 3}, {"%", 29, 2}, {"%", 0, 1}, {"%", 31, 4}, {"%", -1, 0},
        {"01", 30, 3}, {"0101", 30, 1}, {"02", 365, 1}, {"0", 30, 3},
    };
    for (const auto &c : cases) {
        // The scope carries the column name as the query knows it: K.BMBM for the stock, plain
        // BMBM for the unpaid sales.
        const core::SqlCondition scope = ReminderDepartmentScope(d, QLatin1String(c.department), QStringLiteral("K.BMBM"));
        EXPECT_EQ(CountExpiringStock(main(), scope, c.days), c.count) << c.department << " " << c.days;
    }
    // An operator sees his departments only.
    loginAs(QStringLiteral("0001"), QString(), QStringLiteral("张三"), QStringLiteral("zs"));
    core::Session().DeptRights = QStringLiteral("'02'");
    // The scope is built after the login and so takes the new operator's rights. Of the four rows
    // within 365 days only in31 belongs to 02.
    EXPECT_EQ(CountExpiringStock(main(), ReminderDepartmentScope(d, QStringLiteral("%"), QStringLiteral("K.BMBM")), 365), 1);
}

// A certificate due today counts, one due in N days does not; "长期", "-" and empty never count.
TEST_P(RemindersTest, Certificates)
{
    // These functions are given the date, so a fixed one will do.
    const QDate today(2026, 12, 21);
    const int n = 30;
    insert(QStringLiteral("GSP_FirstEnterprise"), {{"DWBM", "G1"}, {"XQ3", day(today)}});
    insert(QStringLiteral("GSP_FirstEnterprise"), {{"DWBM", "G2"}, {"XQ10", day(today.addDays(n - 1))}});
    // Due exactly n days ahead, the first day outside the window; it is counted only when the
    // window is n + 1.
    insert(QStringLiteral("GSP_FirstEnterprise"), {{"DWBM", "G3"}, {"XQ0", day(today.addDays(n))}});
    insert(QStringLiteral("GSP_FirstEnterprise"), {{"DWBM", "G4"}, {"XQ1", "长期"}, {"XQ2", "-"}, {"XQ4", ""}});
    // Already expired yesterday: the window starts today, so this one is not counted.
    insert(QStringLiteral("GSP_FirstEnterprise"), {{"DWBM", "G5"}, {"XQ5", day(today.addDays(-1))}});
    // Two due certificates are one partner.
    insert(QStringLiteral("GSP_Customer"), {{"DWBM", "K1"}, {"XQ9", day(today)}, {"XQ0", day(today.addDays(3))}});
    insert(QStringLiteral("GSP_Customer"), {{"DWBM", "K2"}, {"XQ1", "长期"}});
    // G1, G2 and K1. The window runs from today up to but without today + n, unlike the stock
    // reminder, which includes its last day.
    EXPECT_EQ(CountPartnerCertificates(main(), today, n), 3);
    // With 0 days the window is empty, so even the certificates due today are left out.
    EXPECT_EQ(CountPartnerCertificates(main(), today, 0), 0);
    EXPECT_EQ(CountPartnerCertificates(main(), today, n + 1), 4);

    insert(QStringLiteral("BM_BM"), {{"BM", "91"}, {"MC", "一部"}, {"XQ1", day(today)}});
    insert(QStringLiteral("BM_BM"), {{"BM", "92"}, {"MC", "二部"}, {"XQ3", day(today.addDays(n))}});
    insert(QStringLiteral("BM_BM"), {{"BM", "93"}, {"MC", "三部"}, {"XQ1", "长期"}, {"XQ2", "-"}, {"XQ3", ""}});
    EXPECT_EQ(CountDepartmentCertificates(main(), today, n), 1);
    // 92 falls due on day n and joins 91; the texts of 93 never count.
    EXPECT_EQ(CountDepartmentCertificates(main(), today, n + 1), 2);
}

// Members only, solar "yyyy-mm-dd" on the solar day, eight digits on the lunar day (2024-05-13 is
// lunar 04-06).
TEST_P(RemindersTest, Birthdays)
{
    member(QStringLiteral("H1"), 3, QStringLiteral("1980-05-13"));
    member(QStringLiteral("H2"), 3, QStringLiteral("19900406"));
    // H3 and H4 carry the right digits in the wrong notation: H3 would match only if eight digits
    // were read as a solar date, H4 only if the dashed form were read as lunar.
    member(QStringLiteral("H3"), 3, QStringLiteral("19900513"));
    member(QStringLiteral("H4"), 3, QStringLiteral("1990-04-06"));
    // Has the birthday of H1 but is of kind 2, so it is no member.
    member(QStringLiteral("K1"), 2, QStringLiteral("1980-05-13"));
    // H1 by its solar day and H2 by its lunar day.
    EXPECT_EQ(CountBirthdays(main(), QDate(2024, 5, 13)), 2);
    EXPECT_EQ(CountBirthdays(main(), QDate(2024, 5, 14)), 0);
}

// Unpaid audited slips of every year, or of the business year alone once an audited opening stock
// document is dated in it.
TEST_P(RemindersTest, UnpaidSalesFollowTheOpeningYear)
{
    const QDate business(2026, 12, 21);
    slip(QStringLiteral("X1"), QStringLiteral("01"), QDate(2025, 3, 1), "T", 100);
    slip(QStringLiteral("X2"), QStringLiteral("01"), QDate(2026, 12, 1), "T", 20.5);
    slip(QStringLiteral("X3"), QStringLiteral("02"), QDate(2026, 11, 1), "T", 30);
    // X4 is not audited and X5 has nothing unpaid. Both are older than the rest, so counting
    // either would also show in the oldest date.
    slip(QStringLiteral("X4"), QStringLiteral("01"), QDate(2024, 1, 1), "F", 999);
    slip(QStringLiteral("X5"), QStringLiteral("01"), QDate(2024, 1, 1), "T", 0);
    const db::Dialect &d = main().dialect();
    const core::SqlCondition all = ReminderDepartmentScope(d, QStringLiteral("%"), QStringLiteral("BMBM"));

    auto found = FindUnpaidSales(main(), all, business);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->oldest, QDate(2025, 3, 1));
    EXPECT_EQ(found->count, 3);
    // 100 + 20.5 + 30 = 150.5.
    EXPECT_DOUBLE_EQ(found->amount, 150.5);

    // Only an audited one of this year limits.
    openingStock(QStringLiteral("Q1"), QDate(2026, 1, 5), "F");
    openingStock(QStringLiteral("Q2"), QDate(2025, 1, 5), "T");
    // Q1 has the right year but is not audited, and Q2 is audited but of the year before, so
    // neither sets the limit.
    EXPECT_EQ(FindUnpaidSales(main(), all, business)->count, 3);
    openingStock(QStringLiteral("Q3"), QDate(2026, 1, 5), "T");
    found = FindUnpaidSales(main(), all, business);
    ASSERT_TRUE(found);
    // X1 of 2025 drops out, which leaves X2 and X3: the oldest is now 1 November and the amount
    // 20.5 + 30 = 50.5.
    EXPECT_EQ(found->oldest, QDate(2026, 11, 1));
    EXPECT_EQ(found->count, 2);
    EXPECT_DOUBLE_EQ(found->amount, 50.5);

    found = FindUnpaidSales(main(), ReminderDepartmentScope(d, QStringLiteral("01"), QStringLiteral("BMBM")), business);
    ASSERT_TRUE(found);
    // Year and department apply together: X1 is in 01 but too old, X3 is in 02, so X2 remains.
    EXPECT_EQ(found->count, 1);
    // Finding nothing gives an empty result and not a count of 0, so callers have to test it
    // before reading its fields.
    EXPECT_FALSE(FindUnpaidSales(main(), ReminderDepartmentScope(d, QStringLiteral("03"), QStringLiteral("BMBM")), business));
}

class RemindFormTest : public RemindersTest
{
protected:
    // The settings the window itself reads and writes, so a test can prepare them before building
    // the form and check them after it closes.
    ini::IniFile &ini() { return *core::FormDM->DefaultIni; }
};

// The window's refresh fills each line; a refresh that finds no unpaid slip clears its boxes.
TEST_P(RemindFormTest, RefreshFillsTheLinesAndClearsStaleOnes)
{
    const QDate today = QDate::currentDate();
    ini().WriteString(QStringLiteral("Public"), QStringLiteral("Stock_Alert_Days"), QStringLiteral("10"));
    // No number at all: the birthday line still has to count the member whose birthday is today.
    ini().WriteString(QStringLiteral("Public"), QStringLiteral("Birthdy_Alert_Days"), QStringLiteral("abc"));
    drug(QStringLiteral("Y1"), 720);
    stock(QStringLiteral("01"), QStringLiteral("Y1"), QStringLiteral("a"), 5, today.addDays(10));
    // One day past the 10 set above, so the drug line must show 1 and not 2.
    stock(QStringLiteral("01"), QStringLiteral("Y1"), QStringLiteral("b"), 5, today.addDays(11));
    // The last day inside the default window of 30 days, whose end is not included.
    insert(QStringLiteral("GSP_Customer"), {{"DWBM", "K1"}, {"XQ2", day(today.addDays(29))}});
    insert(QStringLiteral("BM_BM"), {{"BM", "91"}, {"MC", "一部"}, {"XQ2", day(today)}});
    // 1980 was a leap year, so the text is a real date even when the test runs on 29 February.
    member(QStringLiteral("H1"), 3, QStringLiteral("1980-") + today.toString(QStringLiteral("MM-dd")));
    // Dated from the session's business date, since the unpaid line measures its days from there.
    slip(QStringLiteral("X1"), QStringLiteral("01"), core::Session().CurrentRQ.addDays(-5), "T", 12.5);

    ScriptedResponder responder;
    TFormRemind form(nullptr);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("提醒事项"));
    EXPECT_EQ(form.cbDepartment->currentData().toString(), QStringLiteral("%"));
    EXPECT_FALSE(form.cbNoRemind->isChecked());
    EXPECT_EQ(form.DayBoxes[TFormRemind::Drugs]->text(), QStringLiteral("10"));
    // No setting was written for the partners, so the box shows the default.
    EXPECT_EQ(form.DayBoxes[TFormRemind::Partners]->text(), QStringLiteral("30"));
    form.btRefreshClick();
    const char *expected[] = {"1", "1", "1", "1", "1"};
    for (int i = 0; i < TFormRemind::LineCount; ++i)
        EXPECT_EQ(form.CountBoxes[i]->text(), QLatin1String(expected[i])) << i;
    // On this line the days box is a result: the age in days of the oldest unpaid slip.
    EXPECT_EQ(form.DayBoxes[TFormRemind::Unpaid]->text(), QStringLiteral("5"));
    EXPECT_EQ(form.edAmount->text(), QStringLiteral("12.50"));

    main().execute(QStringLiteral("update XSD_ZB set WJS=0"));
    form.btRefreshClick();
    // The boxes become empty and do not show 0, so nothing of the last refresh is left standing.
    EXPECT_EQ(form.DayBoxes[TFormRemind::Unpaid]->text(), QString());
    EXPECT_EQ(form.CountBoxes[TFormRemind::Unpaid]->text(), QString());
    EXPECT_EQ(form.edAmount->text(), QString());

    // Closing keeps the drug days and the start-up choice, nothing else.
    form.DayBoxes[TFormRemind::Drugs]->setText(QStringLiteral("45"));
    form.DayBoxes[TFormRemind::Partners]->setText(QStringLiteral("7"));
    form.cbNoRemind->setChecked(true);
    form.btExit->click();
    EXPECT_EQ(ini().ReadString(QStringLiteral("Public"), QStringLiteral("Stock_Alert_Days")), QStringLiteral("45"));
    // Would read 7 if closing had stored the partner days.
    EXPECT_EQ(ini().ReadString(QStringLiteral("Public"), QStringLiteral("Certificates_Alert_Days_QY"), QStringLiteral("30")),
              QStringLiteral("30"));
    // The box means "do not remind" while the setting means "show", so ticking one stores false in
    // the other. The default of true proves that the value was really written.
    EXPECT_FALSE(ini().ReadBool(QStringLiteral("Remind"), QStringLiteral("Show"), true));
}

// Each 查看详情 runs its menu item after closing the window; one whose list is not built says so,
// runs nothing and leaves the window open.
TEST_P(RemindFormTest, DetailButtonsRunTheirMenuItems)
{
    const struct { const char *button; const char *command; const char *list; } cases[] = {
        {"btXQ", "KC_XQBJ", "药品效期报警表"},
        {"btQY", "GSP_ZJGQTX_QY", "企业证件过期预警"},
        {"btBM", "GSP_ZJGQTX_BM", "部门证件过期预警"},
        {"btSR", "FZ_HY", "会员管理"},
        {"btQZ", "CX_WJQDJQC", "未结清业务单据清册"},
    };
    for (const auto &c : cases) {
        for (const bool available : {true, false}) {
            QStringList ran;
            // Starts as true, so the check below also fails when the command is never run.
            bool openWhenRun = true;
            TFormRemind form(nullptr);
            form.show();
            // The first function answers whether a menu item can be run, the second runs it. Here
            // the second records the item and whether the window was still visible at that moment.
            core::SetCommandHook({[&](const QString &item) { return available && item == QLatin1String(c.command); },
                                  [&](const QString &item) {
                                      ran << item;
                                      openWhenRun = form.isVisible();
                                  }});
            ScriptedResponder responder;
            if (!available)
                responder.expectMessage(core::UnavailableFeatureText(QString::fromUtf8(c.list)), ui::Answer::Ok);
            // The buttons are found by object name, so renaming one in the form breaks this
            // lookup.
            form.findChild<QPushButton *>(QLatin1String(c.button))->click();
            if (available) {
                EXPECT_EQ(ran, QStringList{QLatin1String(c.command)}) << c.button;
                EXPECT_FALSE(openWhenRun) << c.button;
                EXPECT_FALSE(form.isVisible()) << c.button;
            } else {
                EXPECT_TRUE(ran.isEmpty()) << c.button;
                EXPECT_TRUE(form.isVisible()) << c.button;
            }
            // The hook refers to this round's form and list, so it is cleared before they are
            // destroyed.
            core::SetCommandHook({});
        }
    }
}

LUMORA_INSTANTIATE_ENGINES(RemindersTest);
// RemindFormTest is a suite of its own, so the instantiation of its base class does not run its
// tests.
LUMORA_INSTANTIATE_ENGINES(RemindFormTest);

} // namespace
