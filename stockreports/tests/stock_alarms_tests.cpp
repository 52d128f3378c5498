/*
 * Checks the near-expiry and stock-level alarms, first as bare list definitions and then through
 * their windows. Drugs get their shelf life, warning days and limits in BM_YP, and stock is posted
 * per department and batch with expiry dates counted from a fixed business date. The list cases
 * run a definition with named arguments and compare the rows, while the window cases press the
 * same controls a user would and look at titles, colours and detail rows. A drug has to exist
 * before stock is posted for it, because the posting reads its shelf life.
 */
#include "stockreports/commands.h"
#include "stockreports/stock_alarms.h"

#include "core/figures/expiry.h"
#include "core/forms/form_commands.h"
#include "core/pickers/drug_pickers.h"
#include "forms/documents/stock_posting.h"
#include "members/reminders_form.h"
#include "platform/db/connection.h"
#include "platform/ui/data_grid.h"
#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace lumora::stockreports {
namespace {

using namespace lumora::core;
using documents::StockDirection;
using ::lumora::testing::RowsMatch;
using ::lumora::testing::ScriptedResponder;

// Expiry offsets count from this date. Batches expire at midnight while the test clock stands at
// 10:00, so one expiring today is already behind the clock and still must not count as expired:
// the rule compares dates, not times.
const QDate kToday(2026, 12, 21);

class AlarmTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        // The server's clock an hour into the business date.
        SetClockForTests([] { return QDateTime(kToday, QTime(10, 0)); });
        // Department 01 is added only when the base fixture has not already done so, so its name
        // may differ from the one given here. A case that needs the name reads it from the table.
        if (!main().scalar(QStringLiteral("select count(*) from BM_BM where BM=?"), {QStringLiteral("01")}).toInt())
            insert(QStringLiteral("BM_BM"), {{"BM", "01"}, {"MC", "总店"}, {"FL", "*"}, {"QY_FLAG", "T"}});
        // Department 0101 lies under 01 through FL. The warehouse in the next line has the same
        // code but is a different thing, a store belonging to 01.
        insert(QStringLiteral("BM_BM"), {{"BM", "0101"}, {"MC", "分店"}, {"FL", "01"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_CK"), {{"BM", "0101"}, {"MC", "主仓库"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
    }

    void drug(const char *code, int shelfLife, int nearDays, double low = 0, double high = 0)
    {
        insert(QStringLiteral("BM_YP"), {{"BM", code}, {"MC", code}, {"LB", "01"}, {"QY_FLAG", "T"}, {"YXQX", shelfLife},
                                         {"JXQX", nearDays}, {"MIN_KC", low}, {"MAX_KC", high}});
    }

    // Posts one movement at a value of 2 per unit. The warehouse code is the department's with 01
    // added, so 01 uses 0101 and 0101 uses 010101. A negative expiresIn gives a batch that has
    // already expired.
    void post(const char *department, const char *drug, const char *batch, StockDirection direction, double quantity,
              int expiresIn = 0)
    {
        db::Transaction tx(main());
        documents::StockPoster poster(main());
        documents::StockPosting p;
        const QString dept = QLatin1String(department);
        p.key = {dept, dept + QStringLiteral("01"), QLatin1String(drug), QLatin1String(batch)};
        p.warehouseName = QStringLiteral("主仓库");
        p.direction = direction;
        p.quantity = quantity;
        p.value = quantity * 2;
        p.action = QStringLiteral("审核通过");
        // Taken from the drug so that batch and drug agree. The expiry date is passed even when
        // the shelf life is 0, so such a batch is missing from the alarm because of its shelf life
        // and not for want of a date.
        const int shelfLife = main().scalar(QStringLiteral("select YXQX from BM_YP where BM=?"), {QLatin1String(drug)}).toInt();
        p.created = {{QStringLiteral("YXQX"), shelfLife},
                     {QStringLiteral("YXQZ"), QDateTime(kToday.addDays(expiresIn), QTime(0, 0))}};
        poster.post(p);
        tx.commit();
    }
    void receive(const char *department, const char *drug, const char *batch, double quantity, int expiresIn = 0)
    {
        post(department, drug, batch, StockDirection::In, quantity, expiresIn);
    }

    static void run(const forms::ListWindowDef &def, const forms::ListArguments &arguments, db::Dataset &rows)
    {
        forms::RunList(MainDb(), def, arguments, {}, rows);
    }
};

TEST_P(AlarmTest, NearExpiryByTheDrugsOwnDaysOrTheGivenOnesAndExpiredBeforeToday)
{
    drug("A", 365, 30);
    drug("B", 365, 10);
    drug("N", 0, 30);   // no shelf life: never an alarm
    drug("Z", 365, 30); // sold out
    receive("01", "A", "a20", 5, 20);
    receive("01", "A", "a00", 1, 0);
    receive("01", "A", "a-1", 2, -1);
    receive("01", "A", "a31", 1, 31);
    receive("01", "B", "b20", 3, 20);
    receive("01", "N", "n05", 4, 5);
    receive("01", "Z", "z05", 6, 5);
    // Issues the same 6 that were received, leaving nothing in stock; its expiry in 5 days would
    // otherwise put it in the list.
    post("01", "Z", "z05", StockDirection::Out, 6, 5);
    receive("0101", "A", "s05", 7, 5);

    const struct
    {
        const char *department;
        const char *days;
        bool expired;
        const char *expected;
    } cases[] = {
        // A's own 30 days take a20 and today's batch, B's 10 leave b20 out.
        {"%", "", false, "BMBM | BM | SCPH | KCSL\n01 | A | a00 | 1\n01 | A | a20 | 5\n0101 | A | s05 | 7"},
        {"%", "20", false, "SCPH\na00\na20\nb20\ns05"},
        {"%", "19", false, "SCPH\na00\ns05"},
        {"%", "x", false, "SCPH\na00\na20\ns05"},
        // 01 is that department alone, not 0101 under it.
        {"01", "", false, "SCPH\na00\na20"},
        {"%", "", true, "BMBM | SCPH | KCSL | YXQZ\n01 | a-1 | 2 | 2026-12-20"},
        {"0101", "", true, "SCPH"},
    };
    // The cases fix both ends of the window. 20 given days take in a20 and b20, and 19 leave both
    // out, so the last day counts. Today's a00 is near expiry while a-1 is only in the expired
    // list. Text that is not a number, such as x, falls back to the drug's own days, just like an
    // empty argument.
    for (const auto &c : cases) {
        db::Dataset rows;
        run(NearExpiryDef(),
            {{QStringLiteral("department"), QLatin1String(c.department)},
             {kDaysArgument, QLatin1String(c.days)},
             {kExpiredArgument, c.expired ? QStringLiteral("1") : QString()}},
            rows);
        EXPECT_TRUE(RowsMatch(rows, QLatin1String(c.expected))) << c.department << " " << c.days << " " << c.expired;
    }
    // The alarm and the one rule agree at the boundary.
    EXPECT_FALSE(IsBatchExpired(365, kToday, kToday));
    EXPECT_TRUE(IsBatchExpired(365, kToday.addDays(-1), kToday));
}

TEST_P(AlarmTest, NearExpiryHonoursTheScopeAndHiddenDrugs)
{
    drug("A", 365, 30);
    drug("H", 365, 30);
    main().execute(QStringLiteral("update BM_YP set BJ=? where BM=?"), {QStringLiteral("*"), QStringLiteral("H")});
    receive("01", "A", "a1", 1, 3);
    receive("01", "H", "h1", 1, 3);
    receive("0101", "A", "s1", 1, 3);
    // An operator of 0101 without SEE_ALL_YP: the scope under 全部, no hidden drug.
    loginAs(QStringLiteral("E9"), QString(), QStringLiteral("E9"), QStringLiteral("E9"));
    // The rights list holds quoted codes. With only 0101 in it, the department argument % no
    // longer reaches 01, so a1 drops out and s1 stays.
    Session().DeptRights = QStringLiteral("'0101'");
    db::Dataset rows;
    run(NearExpiryDef(), {{QStringLiteral("department"), QStringLiteral("%")}}, rows);
    EXPECT_TRUE(RowsMatch(rows, QStringLiteral("SCPH\ns1")));
}

TEST_P(AlarmTest, StockLevelsAgainstTheDrugsLimitsOrTheDepartmentsOwn)
{
    drug("L", 0, 0, 10, 100); // no stock at all
    drug("K", 0, 0, 10, 100); // department limit 0 keeps its own
    drug("M", 0, 0, 10, 0);   // no upper limit of its own: never examined
    drug("E", 0, 0, 10, 100); // exactly at the lower limit
    drug("U", 0, 0, 0, 5);    // above its upper limit
    drug("V", 0, 0, 0, 5);    // at the upper limit
    receive("01", "E", "e", 10);
    // Neither batch alone is above the limit of 5. Only their sum of 8 is, by 3, so the level has
    // to be taken per drug and not per batch.
    receive("01", "U", "u1", 5);
    receive("01", "U", "u2", 3);
    receive("01", "V", "v", 5);
    receive("0101", "K", "k", 4);
    // These limits count only when department 01 is asked for: L then lacks 20 instead of 10. K's
    // 0 falls back to the drug's 10, and as its 4 units lie in 0101, it lacks all 10 in 01. M
    // would be short of 20 here, but its own upper limit of 0 still keeps it out.
    insert(QStringLiteral("YP_KCYJ"), {{"BMBM", "01"}, {"YPBM", "L"}, {"MIN_KC", 20}, {"MAX_KC", 0}});
    insert(QStringLiteral("YP_KCYJ"), {{"BMBM", "01"}, {"YPBM", "K"}, {"MIN_KC", 0}, {"MAX_KC", 0}});
    insert(QStringLiteral("YP_KCYJ"), {{"BMBM", "01"}, {"YPBM", "M"}, {"MIN_KC", 20}, {"MAX_KC", 50}});

    const struct
    {
        const char *department;
        bool upper;
        const char *expected;
    } cases[] = {
        {"%", false, "YPBM | MINSL | MAXSL | KCSL | CYSL\nK | 10 | 100 | 4 | 6\nL | 10 | 100 | 0 | 10"},
        {"01", false, "YPBM | MINSL | KCSL | CYSL\nK | 10 | 0 | 10\nL | 20 | 0 | 20"},
        {"%", true, "YPBM | MAXSL | KCSL | CYSL\nU | 5 | 8 | 3"},
    };
    for (const auto &c : cases) {
        db::Dataset rows;
        run(StockLevelDef(),
            {{QStringLiteral("department"), QLatin1String(c.department)},
             {kUpperArgument, c.upper ? QStringLiteral("1") : QString()}},
            rows);
        EXPECT_TRUE(RowsMatch(rows, QLatin1String(c.expected))) << c.department << " " << c.upper;
    }
}

TEST_P(AlarmTest, TheNearExpiryWindowTitlesColoursAndRunsFromTheReminders)
{
    // 200 warning days are enough to bring in the batch with 180 days left, the first one past the
    // last colour band.
    drug("A", 365, 200);
    receive("01", "A", "b059", 1, 59);
    receive("01", "A", "b060", 1, 60);
    receive("01", "A", "b179", 1, 179);
    receive("01", "A", "b180", 1, 180);
    receive("01", "A", "old", 1, -3);

    ScriptedResponder responder;
    // The reminders' 查看详情 opens the alarm through the registered menu item.
    const FormCommands commands = StockReportCommands();
    QPointer<QWidget> opened;
    // The first function tells whether an item is known and the second opens it. Both refer to
    // locals of this test, so the hook is cleared again once the reminders window has done its
    // work.
    SetCommandHook({[&](const QString &item) {
                        return std::any_of(commands.begin(), commands.end(),
                                           [&](const FormCommand &c) { return c.command == item; });
                    },
                    [&](const QString &item) {
                        for (const FormCommand &c : commands)
                            if (c.command == item)
                                opened = c.form(nullptr);
                    }});
    {
        members::TFormRemind remind(nullptr);
        remind.show();
        remind.findChild<QPushButton *>(QStringLiteral("btXQ"))->click();
    }
    SetCommandHook({});
    auto *form = qobject_cast<TFormKc002 *>(opened.data());
    ASSERT_NE(form, nullptr);
    // The command has to register the window it opens as the shared instance, not create a
    // separate one.
    EXPECT_EQ(FormInstance<TFormKc002>().data(), form);
    EXPECT_TRUE(form->rb1->isChecked());
    EXPECT_TRUE(form->Edit_Day->text().isEmpty());
    EXPECT_FALSE(form->DBLookupComboboxEh_CK->isEnabled());

    // The warehouse box stays disabled until a single department is chosen, as the checks on
    // either side show.
    form->DepartmentBox()->setCurrentIndex(form->DepartmentBox()->findData(QStringLiteral("01")));
    EXPECT_TRUE(form->DBLookupComboboxEh_CK->isEnabled());
    form->tbHZClick();
    const QString name = main().scalar(QStringLiteral("select MC from BM_BM where BM=?"), {QStringLiteral("01")}).toString();
    EXPECT_EQ(form->Def().title, QStringLiteral("【") + name + QStringLiteral("】药品近效期报警表－近效期药品"));
    ASSERT_TRUE(RowsMatch(form->Rows(), QStringLiteral("SCPH\nb059\nb060\nb179\nb180")));
    // In row order, with each band's limit exclusive: 59 days is under 60, 60 already belongs to
    // the next band, 179 is under 180, and 180 gets no colour.
    const QColor expected[] = {ExpiryBandColor(ExpiryBand::Under60), ExpiryBandColor(ExpiryBand::Under90),
                               ExpiryBandColor(ExpiryBand::Under180), QColor()};
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(form->RowColor(row), expected[row]) << row;

    form->rb2->setChecked(true);
    form->tbHZClick();
    EXPECT_EQ(form->Def().title, QStringLiteral("【") + name + QStringLiteral("】药品近效期报警表－已过期药品"));
    EXPECT_TRUE(RowsMatch(form->Rows(), QStringLiteral("SCPH\nold")));
    EXPECT_EQ(form->RowColor(0), QColor()) << "no colours for expired batches";
    // The window was created without a parent and outlives the reminders window, so the test has
    // to delete it.
    delete form;
}

TEST_P(AlarmTest, TheStockLevelWindowShowsTheBatchesOfTheCurrentDrug)
{
    drug("L", 0, 0, 10, 100);
    drug("K", 0, 0, 10, 100);
    insert(QStringLiteral("BM_WLDW"), {{"BM", "G1"}, {"MC", "康宁医药"}, {"DH", "123"}});
    receive("01", "K", "k1", 2);
    receive("01", "K", "k2", 1);
    // The poster was given no supplier, so DWBM is set directly. k1 stays without one, to show
    // that a batch with no matching supplier is still listed, with empty name and phone columns.
    main().execute(QStringLiteral("update KC_KCDTB set DWBM=? where SCPH=?"), {QStringLiteral("G1"), QStringLiteral("k2")});
    ScriptedResponder responder;
    TFormKc003 form(nullptr);
    form.tbHZClick();
    EXPECT_EQ(form.Def().title, QStringLiteral("药品库存下限报警表"));
    // K has 2 + 1 = 3 of its lower limit of 10 and lacks 7. It is the first row, so the detail
    // rows checked next are its batches.
    ASSERT_TRUE(RowsMatch(form.Rows(), QStringLiteral("YPBM | CYSL\nK | 7\nL | 10")));
    EXPECT_TRUE(RowsMatch(form.SQL_MX, QStringLiteral("SCPH | KCSL | MC | DH\nk1 | 2 | |\nk2 | 1 | 康宁医药 | 123")));
    // Moving to L refills the detail. L has no stock rows, so the dataset is empty but not closed,
    // unlike further down, where no drug is listed at all and the detail is inactive.
    form.Rows().Next();
    EXPECT_TRUE(form.SQL_MX.IsEmpty());
    form.RB2->setChecked(true);
    form.tbHZClick();
    EXPECT_EQ(form.Def().title, QStringLiteral("药品库存上限报警表"));
    EXPECT_TRUE(form.Rows().IsEmpty());
    EXPECT_FALSE(form.SQL_MX.Active());
}

// The cases are TEST_P, so they run only because the fixture is instantiated here.
LUMORA_INSTANTIATE_ENGINES(AlarmTest);

} // namespace
} // namespace lumora::stockreports
