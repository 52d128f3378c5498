/*
 * Drives the certificate warning windows for partners and departments against a test database, and
 * checks the date rule behind them on its own. A shared fixture logs in, pins the clock to 1 May
 * 2024 and supplies helpers that insert rows and press a window's search button. The window tests
 * then compare the listed rows, the stored day settings and the windows opened from the reminders
 * form. The last test calls the date rule directly, with neither database nor clock.
 */
#include "gsp/trade/certificate_warnings.h"
#include "gsp/trade/commands.h"

#include "core/dm.h"
#include "core/forms/form_commands.h"
#include "members/reminders_form.h"
#include "platform/ini/ini_file.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace lumora;
using namespace lumora::gsp;
using lumora::testing::RowsMatch;
using lumora::testing::ScriptedResponder;

namespace {

class WarningTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // The base set-up may have skipped or failed the test. A fatal assertion there only leaves
        // that function, so it has to be asked for here before logging in.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // The computer's clock, not the business date, is today.
        core::SetClockForTests([] { return QDateTime(QDate(2024, 5, 1), QTime(9, 30)); });
    }
    void TearDown() override
    {
        // GoogleTest runs this after a failed body too, so a hook whose lambdas refer to dead
        // locals, or the fixed clock, cannot leak into the next test.
        core::SetCommandHook({});
        core::SetClockForTests(nullptr);
        CoreTest::TearDown();
    }

    ini::IniFile &ini() { return *core::FormDM->DefaultIni; }

    void partner(const char *code)
    {
        // The code is read as Latin-1, so it must be plain ASCII. The name derives from it: S1
        // becomes S1医药, which the expected tables rely on.
        insert(QStringLiteral("BM_WLDW"), {{"BM", QLatin1String(code)}, {"MC", QLatin1String(code) + QStringLiteral("医药")},
                                           {"DZ", QStringLiteral("东街")}, {"DH", QStringLiteral("123")},
                                           {"LXR", QStringLiteral("王")}});
    }
    // Validities by column; a null QVariant stays null.
    void approval(const char *table, const char *code, std::initializer_list<std::pair<const char *, QVariant>> values)
    {
        // DWBM carries the partner's code and ties the approval to the BM_WLDW row. Columns not
        // passed are left out of the insert altogether.
        std::vector<std::pair<QString, QVariant>> row{{QStringLiteral("DWBM"), QLatin1String(code)}};
        for (const auto &[column, value] : values)
            row.emplace_back(QLatin1String(column), value);
        insertRow(QLatin1String(table), row);
    }
    void insertRow(const QString &table, const std::vector<std::pair<QString, QVariant>> &row)
    {
        // The three lists grow together, so the nth mark binds the nth value. Table and column
        // names are joined into the SQL text and must be literals from the tests.
        QStringList columns, marks;
        QVariantList params;
        for (const auto &[column, value] : row) {
            columns << column;
            marks << QStringLiteral("?");
            params << value;
        }
        main().execute(QStringLiteral("insert into ") + table + QLatin1String(" (") + columns.join(QLatin1Char(','))
                           + QLatin1String(") values (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                       params);
    }

    static void run(CertificateWarningWindow &w, bool expired, const QString &days, bool limited = true)
    {
        (expired ? w.rbExpired : w.rbValid)->setChecked(true);
        // All the inputs are set before the click, because the search runs from the button's own
        // handler and clicking first would use the previous run's values.
        w.edDays->setText(days);
        w.cbLimit->setChecked(limited);
        w.SearchButton()->click();
    }
};

// Supplier certificates: "-" , "长期", empty and null never; an older "2024/4/30" is read as the
// date it is; the bound of the days is exclusive; buyers' "-" is never expired either.
TEST_P(WarningTest, PartnerCertificatesAreListedByTheDatesTheyReadAs)
{
    partner("S1");
    partner("C1");
    partner("N1"); // no approval: never listed
    // With 30 days the bound is 2024-05-31, so XQ1 on the 30th is listed and XQ2 on the 31st is
    // not. XQ10 expires today and still counts as valid, while XQ3 and XQ0 are a day past. The
    // text abc is no date and appears in neither view.
    approval("GSP_FirstEnterprise", "S1",
             {{"XQ1", QStringLiteral("2024-05-30")}, {"XQ2", QStringLiteral("2024-05-31")},
              {"XQ3", QStringLiteral("2024-04-30")}, {"XQ6", QStringLiteral("长期")}, {"XQ7", QStringLiteral("-")},
              {"XQ8", QString()}, {"XQ9", QVariant()}, {"XQ0", QStringLiteral("2024/4/30")},
              {"XQ10", QStringLiteral("2024-05-01")}, {"XQ4", QStringLiteral("abc")}});
    approval("GSP_Customer", "C1",
             {{"XQ1", QStringLiteral("-")}, {"XQ2", QStringLiteral("2024-04-01")},
              {"XQ3", QStringLiteral("2024-5-1")}, {"XQ6", QStringLiteral("长期")}, {"XQ7", QString()}});

    ScriptedResponder responder;
    TFormGSP_ZJGQTX_QY w;
    EXPECT_FALSE(w.Rows().Active() && w.Rows().RecordCount() > 0); // no query on opening
    EXPECT_EQ(w.edDays->text(), QStringLiteral("30"));

    run(w, false, QStringLiteral("30"));
    EXPECT_EQ(w.Def().title, QStringLiteral("企业证件过期提预警(证件未过期企业)"));
    // ZJXQ shows the validity as stored: C1 keeps 2024-5-1 without padding.
    EXPECT_TRUE(RowsMatch(w.Rows(), QStringLiteral(R"(
        BM | MC     | DZ   | DH  | LXR | ZJLX              | ZJXQ
        S1 | S1医药 | 东街 | 123 | 王  | 药品生产/经营许可证 | 2024-05-30
        S1 | S1医药 | 东街 | 123 | 王  | 企业年度报告        | 2024-05-01
        C1 | C1医药 | 东街 | 123 | 王  | 工商营业执照        | 2024-5-1
    )")));

    // Two expired certificates of one partner are two rows.
    run(w, true, QStringLiteral("30"));
    EXPECT_EQ(w.Def().title, QStringLiteral("企业证件过期提预警(证件已过期企业)"));
    EXPECT_TRUE(RowsMatch(w.Rows(), QStringLiteral(R"(
        BM | ZJLX           | ZJXQ
        S1 | 工商营业执照    | 2024-04-30
        S1 | 食品流通许可证  | 2024/4/30
        C1 | GSP/GMP认证证书 | 2024-04-01
    )")));

    // Days that are no whole number are 0: nothing is about to expire.
    run(w, false, QStringLiteral("x"));
    // Zero days puts the exclusive bound at today itself, so even the certificates ending on
    // 2024-05-01 drop out.
    EXPECT_EQ(w.Rows().RecordCount(), 0);

    // Unticked, the limit is lifted.
    run(w, false, QStringLiteral("30"), false);
    // S1's 2024-05-31 now joins the list, but expired dates and texts that are no date stay out.
    EXPECT_TRUE(RowsMatch(w.Rows(), QStringLiteral(R"(
        BM | ZJLX              | ZJXQ
        S1 | 药品生产/经营许可证 | 2024-05-30
        S1 | GSP/GMP认证证书    | 2024-05-31
        S1 | 企业年度报告        | 2024-05-01
        C1 | 工商营业执照        | 2024-5-1
    )")));
}

// The enabled departments' licences, with the quality manager as contact.
TEST_P(WarningTest, DepartmentCertificatesOfEnabledDepartments)
{
    // Clears the validities of departments already in the database, which would otherwise add rows
    // to the expected tables.
    main().execute(QStringLiteral("update BM_BM set XQ1=null,XQ2=null,XQ3=null"));
    insertRow(QStringLiteral("BM_BM"),
              {{QStringLiteral("BM"), QStringLiteral("91")}, {QStringLiteral("MC"), QStringLiteral("东店")},
               {QStringLiteral("ZLFZR"), QStringLiteral("李")}, {QStringLiteral("QY_FLAG"), QStringLiteral("T")},
               {QStringLiteral("XQ1"), QStringLiteral("2024-05-30")}, {QStringLiteral("XQ2"), QStringLiteral("2024-04-30")},
               {QStringLiteral("XQ3"), QStringLiteral("-")}});
    // Both dates would qualify, one in each view, so only the F in QY_FLAG can keep department 92
    // out.
    insertRow(QStringLiteral("BM_BM"),
              {{QStringLiteral("BM"), QStringLiteral("92")}, {QStringLiteral("MC"), QStringLiteral("西店")},
               {QStringLiteral("QY_FLAG"), QStringLiteral("F")}, {QStringLiteral("XQ1"), QStringLiteral("2024-04-30")},
               {QStringLiteral("XQ2"), QStringLiteral("2024-05-02")}});

    ScriptedResponder responder;
    TFormGSP_ZJGQTX_BM w;
    run(w, false, QStringLiteral("30"));
    EXPECT_TRUE(RowsMatch(w.Rows(), QStringLiteral(R"(
        BM | MC   | LXR | ZJLX           | ZJXQ
        91 | 东店 | 李  | 药品经营许可证 | 2024-05-30
    )")));
    run(w, true, QStringLiteral("30"));
    EXPECT_EQ(w.Def().title, QStringLiteral("部门证件过期提预警(证件已过期部门)"));
    EXPECT_TRUE(RowsMatch(w.Rows(), QStringLiteral(R"(
        BM | ZJLX        | ZJXQ
        91 | GSP认证证书 | 2024-04-30
    )")));
}

// Each window reads its own [Public] key on opening and writes the typed text on closing.
TEST_P(WarningTest, DayKeysAreReadAndWritten)
{
    ini().WriteString(QStringLiteral("Public"), QStringLiteral("Certificates_Alert_Days_QY"), QStringLiteral("12"));
    ini().WriteString(QStringLiteral("Public"), QStringLiteral("Certificates_Alert_Days_BM"), QStringLiteral("8"));
    ScriptedResponder responder;
    {
        TFormGSP_ZJGQTX_QY partners;
        TFormGSP_ZJGQTX_BM departments;
        EXPECT_EQ(partners.edDays->text(), QStringLiteral("12"));
        EXPECT_EQ(departments.edDays->text(), QStringLiteral("8"));
        partners.show();
        partners.edDays->setText(QStringLiteral("45"));
        partners.ExitButton()->click();
    }
    // Only the partner window's text was changed, so the 8 left under the other key shows that 45
    // went to its own key alone.
    EXPECT_EQ(ini().ReadString(QStringLiteral("Public"), QStringLiteral("Certificates_Alert_Days_QY")), QStringLiteral("45"));
    EXPECT_EQ(ini().ReadString(QStringLiteral("Public"), QStringLiteral("Certificates_Alert_Days_BM")), QStringLiteral("8"));
    TFormGSP_ZJGQTX_QY again;
    EXPECT_EQ(again.edDays->text(), QStringLiteral("45"));
}

// The reminders' 查看详情 of partner and department certificates open these windows.
TEST_P(WarningTest, TheRemindersOpenEachWindow)
{
    // The hook's lambdas hold this list by reference, so it has to outlive every hook set below.
    const core::FormCommands commands = GspTradeCommands();
    const struct { const char *button; const char *form; } cases[] = {
        {"btQY", "lumora::gsp::TFormGSP_ZJGQTX_QY"},
        {"btBM", "lumora::gsp::TFormGSP_ZJGQTX_BM"},
    };
    ScriptedResponder responder;
    for (const auto &c : cases) {
        // A QPointer turns null when its widget is destroyed, so the later check also catches a
        // window that died along with the reminders form.
        QPointer<QWidget> opened;
        // The first function tells whether a command is known, the second opens its form. The form
        // is created without a parent, so the test has to delete it.
        core::SetCommandHook({[&](const QString &item) {
                                  return std::any_of(commands.begin(), commands.end(),
                                                     [&](const core::FormCommand &f) { return f.command == item; });
                              },
                              [&](const QString &item) {
                                  for (const core::FormCommand &f : commands)
                                      if (f.command == item)
                                          opened = f.form(nullptr);
                              }});
        {
            members::TFormRemind remind(nullptr);
            remind.show();
            remind.findChild<QPushButton *>(QLatin1String(c.button))->click();
        }
        // The hook refers to this iteration's pointer and must go before the assertion, which
        // returns from the test on failure.
        core::SetCommandHook({});
        ASSERT_NE(opened.data(), nullptr) << c.button;
        EXPECT_STREQ(opened->metaObject()->className(), c.form);
        delete opened.data();
    }
}

// The validity forms read without the general date parser and those left to it must read alike.
TEST(CertificateListedTest, EveryFormTheDialogsAcceptIsReadAsItsDate)
{
    const QDate today(2024, 5, 1);
    // Both flags false means the text is either no readable date or, like 2024-05-31, on or past
    // the bound.
    const struct
    {
        const char *validity;
        bool notExpired, expired;
    } cases[] = {
        {"2024-05-30", true, false},   {"2024/5/30", true, false},     {"2024-5-1", true, false},
        {" 2024-05-30 ", true, false}, {"2024-05-30 10:30", true, false}, {"2024/4/30 23:59:59", false, true},
        {"2024-05-31", false, false},  {"2024-04-30", false, true},    {"2024-02-30", false, false},
        {"2024-13-01", false, false},  {"2024-5-300", false, false},   {"20240530", false, false},
        {"02024-05-30", false, false}, {"2024.05.30", false, false},   {"x2024-05-30", false, false},
        {"2024-05-30x", false, false}, {"2024-05-30 25:00", false, false}, {"长期", false, false},
        {"-", false, false},           {"", false, false},
    };
    // Surrounding blanks and a valid time of day are accepted, and 2024/4/30 23:59:59 still counts
    // as 30 April. An impossible part spoils the whole text: 2024-02-30 does not roll over into
    // March, and 25:00 rejects an otherwise good date.
    for (const auto &c : cases) {
        // The literals include Chinese text, which a Latin-1 conversion would garble.
        const QString v = QString::fromUtf8(c.validity);
        EXPECT_EQ(CertificateListed(v, CertificateView::NotExpired, today, 30), c.notExpired) << c.validity;
        EXPECT_EQ(CertificateListed(v, CertificateView::Expired, today, 30), c.expired) << c.validity;
    }
}

// Parameterised tests run only once instantiated; the plain date test above does not depend on
// this.
LUMORA_INSTANTIATE_ENGINES(WarningTest);

} // namespace
