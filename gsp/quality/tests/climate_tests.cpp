/*
 * Checks the monthly temperature and humidity log in GSP_WSDJLB and the single readings in
 * GSP_WSDCJB, each through its windows and then against the stored rows. In the log, tbHZClick
 * shows a stored month or generates an empty one in memory, tbSaveClick writes the month as a
 * whole and tbDeleteClick removes it. The clock is fixed at kNow for each test, so default dates,
 * times and years are predictable. show() and save() wrap the usual sequence: a month has to be
 * shown before its days can be filled and saved.
 */
#include "gsp/quality/climate.h"

#include "core/session/data_module.h"
#include "gsp/quality/tests/gsp_fixture.h"
#include "platform/ui/data_grid.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimeEdit>

namespace lumora::gsp {
namespace {

using namespace gsptest;

// The odd seconds are useful: the time picker is expected to start at 09:15, while AddTime keeps
// the full 09:15:42, so a mix-up of the two shows.
const QDateTime kNow(QDate(2026, 12, 21), QTime(9, 15, 42));

class ClimateTest : public GspTest
{
protected:
    void arrange() override
    {
        Session().OperatorDept = QStringLiteral("01");
        Session().OperatorName = u("张三");
        departments({"01", "02"});
        SetClockForTests([] { return kNow; });
    }
    void TearDown() override
    {
        // The clock hook outlives the fixture object, so it is cleared here; left in place, it
        // would carry the fixed time into tests that follow.
        SetClockForTests(nullptr);
        GspTest::TearDown();
    }

    int count(const char *sql, const QVariantList &params = {})
    {
        return main().scalar(QLatin1String(sql), params).toInt();
    }

    // The log of a month and department, shown by 汇总.
    static void show(TFormGSP_WSDJLB_List &log, int year, int month, const char *department = "01")
    {
        // The boxes only choose the month and the rows change with tbHZClick, so the choices have
        // to be made before it.
        choose(log.DepartmentCombo(), QLatin1String(department));
        log.YearBox()->setEditText(QString::number(year));
        // Button ids count from 0 while months count from 1: April is button(3) and December
        // button(11). Tests that use MonthGroup() directly have to allow for this.
        log.MonthGroup()->button(month - 1)->setChecked(true);
        log.tbHZClick();
    }

    static void save(TFormGSP_WSDJLB_List &log)
    {
        // For saves that must succeed: any other message than 保存成功！ does not match the script. A
        // save meant to fail needs its own responder.
        ScriptedResponder responder;
        responder.expectMessage(u("保存成功！"), ui::Answer::Ok).withCaption(u("提示："));
        log.tbSaveClick();
    }

    // The area has no table of its own in these tests; it exists by being named in a reading,
    // which is where the area box of a new reading gets its choices.
    void reading(const char *house, const char *area, const QDateTime &at)
    {
        insert(QStringLiteral("GSP_WSDCJB"), {{"HouseCode", house}, {"HouseName", u("门店") + QLatin1String(house)},
                                              {"DeviceName", u(area)}, {"RecordTime", at}, {"Temperature", 20},
                                              {"Humid", 55}, {"Measure", u("无")}, {"Recorder", u("甲")}});
    }
};

TEST_P(ClimateTest, AnEmptyMonthIsGeneratedUntickedAndWrittenOnlyBySave)
{
    struct Case
    {
        int year, month, days;
    } cases[] = {{2024, 2, 29}, {2025, 2, 28}, {2026, 4, 30}, {2026, 12, 31}};
    // The four lengths cover a leap February, a common one, and months of 30 and 31 days. Since
    // nothing is saved, the table stays empty from case to case and every month is generated
    // afresh.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.month);
        TFormGSP_WSDJLB_List log;
        show(log, c.year, c.month);
        db::Dataset &rows = log.Rows();
        ASSERT_EQ(rows.RecordCount(), c.days);
        // The cursor is back on day 1 after generating, so an edit made without moving lands on
        // the first of the month.
        EXPECT_EQ(rows.RecNo(), 1);
        for (rows.First(); !rows.Eof(); rows.Next()) {
            EXPECT_EQ(rows.FieldByName(QStringLiteral("R")).AsInteger(), rows.RecNo());
            EXPECT_EQ(rows.FieldByName(QStringLiteral("N")).AsInteger(), c.year);
            EXPECT_EQ(rows.FieldByName(QStringLiteral("Y")).AsInteger(), c.month);
            EXPECT_EQ(rows.FieldByName(QStringLiteral("BMBM")).AsString(), QStringLiteral("01"));
            // The measures start as an explicit F and the recorder empty, so a day nobody has
            // filled in does not look like one that was attended to.
            for (const char *flag : {"SW_CS_TF", "SW_CS_SW", "XW_CS_PQ", "XW_CS_JW"})
                EXPECT_EQ(rows.FieldByName(QLatin1String(flag)).AsString(), QStringLiteral("F"));
            EXPECT_EQ(rows.FieldByName(QStringLiteral("SW_JLR")).AsString(), QString());
        }
        EXPECT_EQ(count("select count(*) from GSP_WSDJLB"), 0);
    }
    // The window opens on the operator's department, this business year and month; the year list
    // goes five years back.
    TFormGSP_WSDJLB_List log;
    EXPECT_EQ(log.DepartmentCombo()->currentData().toString(), QStringLiteral("01"));
    EXPECT_EQ(items(log.YearBox()), (QStringList{"2026", "2025", "2024", "2023", "2022", "2021"}));
    // The id 11 stands for December, as ids count from 0.
    EXPECT_EQ(log.MonthGroup()->checkedId(), 11);
    EXPECT_FALSE(log.Rows().Active());
}

TEST_P(ClimateTest, TheFirstToFillAHalfDayIsItsRecorder)
{
    TFormGSP_WSDJLB_List log;
    show(log, 2026, 4);
    db::Dataset &rows = log.Rows();
    // Moves the cursor to the day as a side effect, then returns both recorders as "SW/XW": "/"
    // means neither is named, "张三/" only the first half day.
    const auto recorders = [&rows](int day) {
        rows.SetRecNo(day);
        return rows.FieldByName(QStringLiteral("SW_JLR")).AsString() + QLatin1Char('/')
               + rows.FieldByName(QStringLiteral("XW_JLR")).AsString();
    };
    rows.SetRecNo(1);
    // In the SW_ half a time alone names nobody and the first reading does. In the XW_ half,
    // tested on day 2, the time is already enough.
    rows.FieldByName(QStringLiteral("SW_JLSJ")).SetText(QStringLiteral("08:30"));
    EXPECT_EQ(recorders(1), QStringLiteral("/"));
    rows.FieldByName(QStringLiteral("SW_KN_WD")).SetText(QStringLiteral("21"));
    EXPECT_EQ(recorders(1), u("张三/"));
    rows.SetRecNo(2);
    rows.FieldByName(QStringLiteral("XW_JLSJ")).SetText(QStringLiteral("14:30"));
    EXPECT_EQ(recorders(2), u("/张三"));
    // A ticked action names the recorder too; a recorder already there stays.
    rows.SetRecNo(3);
    // 李四 is entered before the action is ticked, so the tick finds a recorder and keeps him. The
    // other half of the same day is still empty and gets the operator, which shows that the halves
    // are handled separately.
    rows.FieldByName(QStringLiteral("SW_JLR")).SetText(u("李四"));
    rows.FieldByName(QStringLiteral("SW_CS_TF")).SetText(QStringLiteral("T"));
    rows.FieldByName(QStringLiteral("XW_CS_TF")).SetText(QStringLiteral("T"));
    EXPECT_EQ(recorders(3), u("李四/张三"));
}

TEST_P(ClimateTest, ASavedMonthIsShownAsStoredAndItsDaysStay)
{
    {
        // The inner scope closes this window before the month is opened again, so what is checked
        // later comes from the database and not from rows in memory.
        TFormGSP_WSDJLB_List log;
        show(log, 2026, 4);
        log.Rows().SetRecNo(5);
        log.Rows().FieldByName(QStringLiteral("SW_TQZK")).SetText(u("晴"));
        save(log);
        // Only day 5 was filled in, yet all 30 days are written: a month is stored complete or not
        // at all.
        EXPECT_EQ(count("select count(*) from GSP_WSDJLB where N=2026 and Y=4 and BMBM='01'"), 30);
        // Insert and Delete in the grid neither add nor remove a day, nor does anything else.
        for (const Qt::Key key : {Qt::Key_Insert, Qt::Key_Delete}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(log.Grid(), &press);
        }
        // The dataset itself refuses to add or remove rows, so the fixed set of days does not hang
        // on the grid's key handling alone.
        EXPECT_FALSE(log.Rows().Append());
        EXPECT_FALSE(log.Rows().Delete());
        EXPECT_EQ(log.Rows().RecordCount(), 30);
        log.Rows().SetRecNo(6);
        log.Rows().FieldByName(QStringLiteral("XW_KW_SD")).SetText(QStringLiteral("60"));
        // The days exist by now, so this second save has to update them; inserting them again
        // would collide with the stored month or double it.
        save(log);
    }
    // Another department's month is its own.
    insert(QStringLiteral("GSP_WSDJLB"), {{"N", 2026}, {"Y", 4}, {"R", 1}, {"BMBM", "02"}, {"SW_TQZK", u("雪")}});
    TFormGSP_WSDJLB_List log;
    show(log, 2026, 4);
    EXPECT_EQ(log.Rows().RecordCount(), 30);
    // A month read from the table starts without pending changes, unlike a generated one, which
    // still has to be written.
    EXPECT_FALSE(log.Rows().UpdatesPending());
    log.Rows().SetRecNo(5);
    EXPECT_EQ(log.Rows().FieldByName(QStringLiteral("SW_TQZK")).AsString(), u("晴"));
    log.Rows().SetRecNo(6);
    EXPECT_EQ(log.Rows().FieldByName(QStringLiteral("XW_KW_SD")).AsString(), QStringLiteral("60"));
    EXPECT_EQ(log.Rows().FieldByName(QStringLiteral("XW_JLR")).AsString(), u("张三"));
    // Department 02 has a single stored day and exactly that one row appears: days are generated
    // only when nothing is stored, and a partial month is not filled up.
    show(log, 2026, 4, "02");
    EXPECT_EQ(column(log.Rows(), "SW_TQZK"), QStringList{u("雪")});
    // Day 1 was saved along with the others but never filled in, so no recorder may be stored for
    // it.
    EXPECT_EQ(count("select count(*) from GSP_WSDJLB where BMBM='01' and R=1 and SW_JLR is not null"), 0);
}

TEST_P(ClimateTest, ThePrintNamesTheMonthShown)
{
    TFormGSP_WSDJLB_List log;
    show(log, 2024, 2, "02");
    // Changed boxes do not change what is printed until the next 汇总.
    log.MonthGroup()->button(6)->setChecked(true);
    // The values come from the month last read, here February 2024 of department 02, although
    // button 6, July, is now checked. Otherwise a sheet could carry July's heading over February's
    // rows.
    const QVariantMap values = log.Def().print.variables(log);
    EXPECT_EQ(values.value(u("年度")).toString(), QStringLiteral("2024"));
    EXPECT_EQ(values.value(u("月份")).toString(), QStringLiteral("2"));
    EXPECT_EQ(values.value(u("部门")).toString(), u("门店02"));
    EXPECT_EQ(log.PrintHeader(), u("年度:2024月份:2"));
}

TEST_P(ClimateTest, TheSecondOfTwoSavesOfOneNewMonthIsRefusedWhole)
{
    TFormGSP_WSDJLB_List first, second;
    // Nothing is stored yet, so both windows generate the same 29 days and each takes them for new
    // rows to insert.
    show(first, 2024, 2);
    show(second, 2024, 2);
    first.Rows().FieldByName(QStringLiteral("SW_KN_WD")).SetText(QStringLiteral("18"));
    // The two windows edit different days, 1 and 29. The clash therefore lies in the days
    // themselves, which the first save has already stored, and not in two values for one cell.
    second.Rows().SetRecNo(29);
    second.Rows().FieldByName(QStringLiteral("SW_KN_WD")).SetText(QStringLiteral("25"));
    save(first);
    {
        ScriptedResponder responder;
        // Only the beginning of the message is fixed, because the reason after it comes from the
        // database and differs between engines.
        responder.expectMessage(u("保存失败！"), ui::Answer::Ok, MatchMode::Contains).withCaption(u("提示："));
        second.tbSaveClick();
    }
    EXPECT_EQ(count("select count(*) from GSP_WSDJLB"), 29);
    // Day 29 with its 25 must not have slipped in: one filled reading is stored, the 18 of the
    // first window.
    EXPECT_EQ(count("select count(*) from GSP_WSDJLB where SW_KN_WD is not null"), 1);
    EXPECT_EQ(count("select count(*) from GSP_WSDJLB where R=1 and SW_KN_WD='18'"), 1);
    // The refused edits are still there to save once the month is read again.
    EXPECT_TRUE(second.Rows().UpdatesPending());
}

TEST_P(ClimateTest, SummingAndDeletingNeedDepartmentAndYear)
{
    TFormGSP_WSDJLB_List log;
    ScriptedResponder responder;
    log.YearBox()->setEditText(QString());
    responder.expectMessage(u("请先填写[年度]！"), ui::Answer::Ok);
    log.tbHZClick();
    // A year that is not a number counts as not filled in and gets the same message as an empty
    // box.
    log.YearBox()->setEditText(QStringLiteral("20x6"));
    responder.expectMessage(u("请先填写[年度]！"), ui::Answer::Ok);
    log.tbHZClick();
    EXPECT_FALSE(log.Rows().Active());
    // The year is put right first, so the messages that follow can only be due to the missing
    // department.
    log.YearBox()->setEditText(QStringLiteral("2026"));
    log.DepartmentCombo()->setCurrentIndex(-1);
    responder.expectMessage(u("请先填写[部门]！"), ui::Answer::Ok);
    log.tbHZClick();
    responder.expectMessage(u("请先填写[部门]！"), ui::Answer::Ok);
    log.tbDeleteClick();
    EXPECT_FALSE(log.Rows().Active());
}

TEST_P(ClimateTest, DeletingAMonthRemovesOnlyItsRowsAndRegeneratesIt)
{
    // Two neighbours that must survive: the same month of another department, and the next month
    // of the same one. With the 30 days saved below that makes 32 rows, and 2 after the delete.
    insert(QStringLiteral("GSP_WSDJLB"), {{"N", 2026}, {"Y", 4}, {"R", 1}, {"BMBM", "02"}});
    insert(QStringLiteral("GSP_WSDJLB"), {{"N", 2026}, {"Y", 5}, {"R", 1}, {"BMBM", "01"}});
    TFormGSP_WSDJLB_List log;
    show(log, 2026, 4);
    save(log);
    // The month deleted is the one shown, whatever the boxes say now.
    log.MonthGroup()->button(4)->setChecked(true);
    ScriptedResponder responder;
    responder.expectMessage(u("您确信要删除本月温湿度记录记录吗?"), ui::Answer::No).withCaption(u("提示："));
    log.tbDeleteClick();
    EXPECT_EQ(count("select count(*) from GSP_WSDJLB"), 32);
    log.MonthGroup()->button(3)->setChecked(true);
    responder.expectMessage(u("您确信要删除本月温湿度记录记录吗?"), ui::Answer::Yes);
    responder.expectMessage(u("删除成功！"), ui::Answer::Ok).withCaption(u("提示："));
    log.tbDeleteClick();
    EXPECT_EQ(count("select count(*) from GSP_WSDJLB"), 2);
    EXPECT_EQ(log.Rows().RecordCount(), 30);
    // The deleted month is generated again at once, but only in memory: its 30 rows are pending
    // until the next save.
    EXPECT_TRUE(log.Rows().UpdatesPending());

    // A delete the database refuses leaves the month whole and on screen.
    save(log);
    if (main().engine() == db::Engine::SQLite) {
        // Only day 30 is refused, so other days may already have been removed when the error
        // comes. Finding all 30 afterwards shows that the delete was rolled back as a whole.
        main().execute(QStringLiteral("create trigger refuse_log_delete before delete on GSP_WSDJLB "
                                      "when OLD.R=30 begin select raise(abort, 'delete refused'); end"));
    } else {
        // A "before delete" trigger in PostgreSQL has to return the old row to let the deletion go
        // on; returning null would silently skip it.
        main().execute(QStringLiteral("create function refuse_log_delete() returns trigger language plpgsql as $$ "
                                      "begin if old.R = 30 then raise exception 'delete refused'; end if; "
                                      "return old; end $$"));
        main().execute(QStringLiteral("create trigger refuse_log_delete before delete on GSP_WSDJLB for each row "
                                      "execute function refuse_log_delete()"));
    }
    responder.expectMessage(u("您确信要删除本月温湿度记录记录吗?"), ui::Answer::Yes);
    responder.expectMessage(u("删除失败！"), ui::Answer::Ok, MatchMode::Contains).withCaption(u("提示："));
    log.tbDeleteClick();
    EXPECT_EQ(count("select count(*) from GSP_WSDJLB where N=2026 and Y=4 and BMBM='01'"), 30);
    // No pending changes means the stored rows are still shown. A regenerated month would count as
    // unsaved.
    EXPECT_FALSE(log.Rows().UpdatesPending());
}

TEST_P(ClimateTest, LeavingUnsavedDaysAsks)
{
    TFormGSP_WSDJLB_List log;
    // This is the widget's own show(), needed because isVisible() below would otherwise be false
    // from the start. The next line calls the fixture's helper of the same name.
    log.show();
    show(log, 2026, 4);
    ScriptedResponder responder;
    // Nothing has been typed: the generated days alone count as unsaved and are enough to raise
    // the question.
    responder.expectMessage(u("数据还没有保存，您确信要退出吗？"), ui::Answer::No).withCaption(u("提示"));
    log.tbExitClick();
    EXPECT_TRUE(log.isVisible());
    save(log);
    log.tbExitClick(); // nothing left to ask about
    EXPECT_FALSE(log.isVisible());
}

TEST_P(ClimateTest, AReadingIsListedOnItsDayAndItsAreasStayWithTheirDepartment)
{
    // The times test the edges of a one-day range: 14:35 and 23:59:30 on the 20th belong to it,
    // midnight of the 21st does not. Comparing with the bare end date would lose both readings of
    // the 20th.
    reading("01", "阴凉库", QDateTime(QDate(2026, 12, 20), QTime(14, 35)));
    reading("01", "常温库", QDateTime(QDate(2026, 12, 21), QTime(0, 0)));
    reading("02", "冷库", QDateTime(QDate(2026, 12, 20), QTime(23, 59, 30)));
    TFormGSP_WSDCJB_List list;
    list.DateFrom()->setDate(QDate(2026, 12, 20));
    list.DateTo()->setDate(QDate(2026, 12, 20));
    list.tbHZClick();
    EXPECT_EQ(column(list.Rows(), "DeviceName"), (QStringList{u("阴凉库"), u("冷库")}));
    choose(list.DepartmentBox(), QStringLiteral("02"));
    list.tbHZClick();
    EXPECT_EQ(column(list.Rows(), "DeviceName"), QStringList{u("冷库")});

    ScriptedResponder responder;
    // The areas offered are those of the operator's department 01, taken from its readings of any
    // day; 冷库 belongs to 02 and is missing until that department is chosen.
    TFormGSP_WSDCJB_Add dialog(nullptr, nullptr);
    QStringList areas = items(dialog.AreaBox());
    // Both lists are sorted before comparing because the order of Chinese text depends on the
    // engine's collation and is not what is tested.
    areas.sort();
    QStringList expected{u("阴凉库"), u("常温库")};
    expected.sort();
    EXPECT_EQ(areas, expected);
    choose(dialog.DepartmentBox(), QStringLiteral("02"));
    EXPECT_EQ(items(dialog.AreaBox()), QStringList{u("冷库")});
    EXPECT_EQ(dialog.Record().FieldByName(QStringLiteral("HouseName")).AsString(), u("门店02"));
}

TEST_P(ClimateTest, ANewReadingIsCheckedInOrderAndSavedWithItsTimeOfDay)
{
    // An enabled employee of department 01, so that the recorder box has a name to offer.
    insert(QStringLiteral("BM_YG"), {{"BM", "G1"}, {"MC", u("库管甲")}, {"BMBM", "01"}, {"GW", u("库管岗")}, {"QY_FLAG", "T"}});
    ScriptedResponder responder;
    TFormGSP_WSDCJB_Add dialog(nullptr, nullptr);
    EXPECT_EQ(dialog.windowTitle(), u("温湿度采集记录－新增"));
    EXPECT_EQ(dialog.Record().FieldByName(QStringLiteral("HouseCode")).AsString(), QStringLiteral("01"));
    EXPECT_EQ(dialog.DepartmentBox()->currentData().toString(), QStringLiteral("01"));
    EXPECT_EQ(dialog.DatePicker()->date(), kNow.date());
    EXPECT_EQ(dialog.TimePicker()->time(), QTime(9, 15));
    EXPECT_TRUE(dialog.DatePicker()->isEnabled());
    EXPECT_TRUE(items(static_cast<QComboBox *>(dialog.Control(QStringLiteral("Recorder")))).contains(u("库管甲")));
    // The captions run parallel to the fields in values: entry i of one names entry i of the
    // other. Each refused save has to name the first item still missing, so the two lists also fix
    // the order of the checks.
    const QStringList order{u("监控区域"), u("温度"), u("湿度"), u("处理措施"), u("记录员")};
    const std::pair<const char *, const char *> values[] = {
        {"DeviceName", "阴凉库"}, {"Temperature", "21.5"}, {"Humid", "60"}, {"Measure", "通风"}, {"Recorder", "库管甲"}};
    for (int i = 0; i < order.size(); ++i) {
        responder.expectMessage(u("请先填写[") + order[i] + u("]！"), ui::Answer::Ok);
        EXPECT_FALSE(dialog.btSaveClick());
        // The area goes in through its box as free text: no reading is stored yet, so there is no
        // area to choose, and the first one has to be typed.
        if (i == 0)
            dialog.AreaBox()->setEditText(u(values[0].second));
        else
            dialog.Record().FieldByName(QLatin1String(values[i].first)).SetAsString(u(values[i].second));
    }
    dialog.TimePicker()->setTime(QTime(14, 35));
    responder.expectMessage(u("保存成功！"), ui::Answer::Ok);
    ASSERT_TRUE(dialog.btSaveClick());
    db::Dataset stored(&main());
    stored.SetSQL(QStringLiteral("select * from GSP_WSDCJB"));
    stored.Open();
    ASSERT_EQ(stored.RecordCount(), 1);
    // The record combines the date picker's day with the time picker's 14:35. AddTime keeps the
    // moment of entry from the clock, so a reading noted late can be recognised.
    EXPECT_EQ(stored.FieldByName(QStringLiteral("RecordTime")).AsDateTime(), QDateTime(kNow.date(), QTime(14, 35)));
    EXPECT_EQ(stored.FieldByName(QStringLiteral("AddTime")).AsDateTime(), kNow);
    EXPECT_EQ(stored.FieldByName(QStringLiteral("Operator")).AsString(), u("张三"));
    EXPECT_EQ(stored.FieldByName(QStringLiteral("HouseName")).AsString(),
              main().scalar(QStringLiteral("select MC from BM_BM where BM='01'")).toString());
    // 21.5 has an exact binary form, so comparing for equality works; a value such as 21.3 might
    // need a tolerance.
    EXPECT_EQ(stored.FieldByName(QStringLiteral("Temperature")).AsFloat(), 21.5);

    // A stored reading shows its own time; a locked bill date locks both pickers.
    Settings().BillDateLocked = true;
    reading("02", "冷库", QDateTime(QDate(2026, 11, 3), QTime(7, 5)));
    TFormGSP_WSDCJB_List list;
    // The start date is moved back because the reading is of 3 November and the business date is
    // in December.
    list.DateFrom()->setDate(QDate(2026, 11, 1));
    list.tbHZClick();
    list.Rows().Locate(QStringLiteral("DeviceName"), {u("冷库")});
    TFormGSP_WSDCJB_Add edit(nullptr, &list.Rows());
    EXPECT_EQ(edit.DatePicker()->date(), QDate(2026, 11, 3));
    EXPECT_EQ(edit.TimePicker()->time(), QTime(7, 5));
    EXPECT_FALSE(edit.DatePicker()->isEnabled());
    EXPECT_FALSE(edit.TimePicker()->isEnabled());
    // An existing reading keeps its own department 02; the operator's 01 is only the default for a
    // new one.
    EXPECT_EQ(edit.DepartmentBox()->currentData().toString(), QStringLiteral("02"));
    Settings().BillDateLocked = false;
}

// Runs each test above once per engine; the trigger test branches on that engine.
LUMORA_INSTANTIATE_ENGINES(ClimateTest);

} // namespace
} // namespace lumora::gsp
