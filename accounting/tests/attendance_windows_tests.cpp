/*
 * Tests the attendance windows by filling in their fields, calling their click handlers and
 * reading back the tables. The fixture inserts two shifts and three employees, installs a fake
 * fingerprint program and replaces the clock by m_now, so a test moves time by assigning to that
 * field. Dialogs are answered by a ScriptedResponder, whose expected message is registered before
 * the click that raises it. Whether a print matches depends on an environment variable, which the
 * signing test changes midway and sets back for its last step.
 */
#include "accounting/attendance_windows.h"

#include "testing/core_fixture.h"
#include "testing/expected_table.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>

namespace lumora::accounting {
namespace {

using lumora::testing::RowsMatch;
using lumora::testing::ScriptedResponder;
using ui::Answer;
using namespace lumora::core;

// The same text is stored as employee 801's print and given to the fake program as its match; a
// signing passes the print check while the two agree.
const QString kTemplate = QString(512, QLatin1Char('A'));

class AttendanceWindowTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it is
        // checked here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("KQ_BC"), {{"BM", "1"}, {"MC", "白班"}, {"SBSJ", "08:00"}, {"XBSJ", "17:00"}});
        insert(QStringLiteral("KQ_BC"), {{"BM", "2"}, {"MC", "晚班"}, {"SBSJ", "10:00"}, {"XBSJ", "22:00"}});
        // The three employees stand for three outcomes: 801 is enabled and has a print, 802 is
        // enabled without one, 803 is disabled.
        insert(QStringLiteral("BM_YG"), {{"BM", "801"}, {"MC", "张三"}, {"DLMC", "zs"}, {"BMBM", "01"}, {"QY_FLAG", "T"},
                                         {"Fingerprint", kTemplate}});
        insert(QStringLiteral("BM_YG"), {{"BM", "802"}, {"MC", "李四"}, {"DLMC", "ls"}, {"BMBM", "01"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YG"), {{"BM", "803"}, {"MC", "王五"}, {"DLMC", "ww"}, {"QY_FLAG", "F"}});
        // The outside fingerprint program answers "match" for the registered template.
        ASSERT_TRUE(QDir().mkpath(programFolder() + QStringLiteral("/Fingerprint")));
        const QString program = programFolder() + QStringLiteral("/Fingerprint/Fingerprint.exe");
        // QFile::copy refuses to overwrite, so a copy left from an earlier test has to go first.
        QFile::remove(program);
        ASSERT_TRUE(QFile::copy(QStringLiteral(LUMORA_FAKES_DIR "/fake_fingerprint_program.sh"), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FormDM->DefaultIni->WriteString(QStringLiteral("Public"), QStringLiteral("Fingerprint"),
                                        QStringLiteral("设备(2)"));
        qputenv("FAKE_FINGERPRINT_MATCH", kTemplate.toLatin1());
        // The lambda reads m_now at each call, so a later assignment takes effect in windows that
        // are already open.
        SetClockForTests([this] { return m_now; });
    }

    void TearDown() override
    {
        // The variable belongs to the whole process and would otherwise carry over into the next
        // test.
        qunsetenv("FAKE_FINGERPRINT_MATCH");
        CoreTest::TearDown();
    }

    // The shift is found by its item data, the BM code, not by its caption. The employee is put in
    // as if typed, so a test can pass a code such as 801 or a DLMC such as zs.
    static void choose(TFormKQ_Main &w, const char *shift, const char *employee)
    {
        w.DBLookupComboboxEh_BC->setCurrentIndex(w.DBLookupComboboxEh_BC->findData(QString::fromLatin1(shift)));
        w.Edit_BM->setText(QString::fromLatin1(employee));
    }

    int records() { return main().scalar(QStringLiteral("select count(*) from KQ_JL")).toInt(); }

    // One minute before midnight, so that the signing test can cross into the next day with its
    // window open.
    QDateTime m_now{QDate(2026, 12, 21), QTime(23, 59)};
};

TEST_P(AttendanceWindowTest, SigningTakesTheServersTimeAtTheSigningAndRefusesRepeatsAndFailedPrints)
{
    // The window shows 23:59 on the 21st. Measured within the day, 10:00 is 13:59 away and 08:00
    // is 15:59 away, so shift 2 is preselected; counting across midnight would have favoured
    // 08:00.
    TFormKQ_Main w;
    EXPECT_EQ(w.Edit_Time->text(), "2026-12-21 23:59:00");
    EXPECT_EQ(w.RecordDate(), QDate(2026, 12, 21));
    // Nearest start to 23:59 is the later shift's 10:00.
    EXPECT_EQ(w.DBLookupComboboxEh_BC->currentData().toString(), "2");

    // Past midnight: the record belongs to the day it is signed on.
    m_now = QDateTime(QDate(2026, 12, 22), QTime(8, 0, 40));
    choose(w, "1", "zs");
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("签到成功！\n\n恭喜您按时上班！"), Answer::Ok)
            .withCaption(QStringLiteral("提示："));
        // The clock stands 40 seconds past the 08:00 start and the signing still counts as on
        // time. The row below carries the 22nd and 08:00:40, not the time shown when the window
        // opened.
        EXPECT_TRUE(w.btSignInClick());
    }
    EXPECT_TRUE(w.Edit_BM->text().isEmpty());
    EXPECT_TRUE(RowsMatch(main(), "select RQ,YGBM,BCBM,QDLX,QDSJ,QDZT from KQ_JL", {},
                          "RQ | YGBM | BCBM | QDLX | QDSJ | QDZT\n"
                          "2026-12-22 | 801 | 1 | 上班 | 2026-12-22 08:00:40 | 正常\n"));

    // Again for the same shift and kind; an unknown, a disabled and an unregistered employee.
    choose(w, "1", "801");
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("不好意思，请不要重复签到！"), Answer::Ok)
            .withCaption(QStringLiteral("提示："))
            .withIcon(ui::Icon::Warning);
        EXPECT_FALSE(w.btSignInClick());
        // The quotes must be looked up as plain text; pasted into the SQL they would make the
        // condition true and find somebody.
        choose(w, "1", "' or ''='");
        responder.expectMessage(QStringLiteral("[工号]不存在,请重新填写!"), Answer::Ok);
        EXPECT_FALSE(w.btSignInClick());
        choose(w, "1", "ww");
        responder.expectMessage(QStringLiteral("员工[王五]已停止使用!"), Answer::Ok);
        EXPECT_FALSE(w.btSignInClick());
        choose(w, "1", "ls");
        responder.expectMessage(QStringLiteral("请先在[基础资料-员工资料]中注册指纹信息！"), Answer::Ok);
        EXPECT_FALSE(w.btSignInClick());
    }
    // A print that does not match.
    qputenv("FAKE_FINGERPRINT_MATCH", "FF");
    // No message is scripted for a failed print: the click returns false and the count stays at
    // the one record of the first signing.
    choose(w, "2", "zs");
    EXPECT_FALSE(w.btSignInClick());
    EXPECT_EQ(records(), 1);

    // An absence needs no print; a leave needs its reason.
    choose(w, "2", "ls");
    // The fake program is still set to refuse here and 802 has no print at all, so success shows
    // that neither is consulted.
    w.CB_KG->click();
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("旷工登记成功！"), Answer::Ok);
        EXPECT_TRUE(w.btSignInClick());
    }
    choose(w, "1", "ls");
    w.CB_QJ->click();
    EXPECT_FALSE(w.CB_KG->isChecked());
    EXPECT_TRUE(w.ComboBox_SY->isEnabled());
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("还没有填写[事由]呢！"), Answer::Ok);
        // The refusal leaves the window as it was, so filling in the reason is enough for the
        // second click to succeed.
        EXPECT_FALSE(w.btSignInClick());
        w.ComboBox_SY->setCurrentText(QStringLiteral("看病"));
        responder.expectMessage(QStringLiteral("请假登记成功！"), Answer::Ok);
        EXPECT_TRUE(w.btSignInClick());
    }
    EXPECT_TRUE(RowsMatch(main(), "select YGBM,BCBM,QDZT,QJSY,ZD_H,CD_H from KQ_JL where YGBM=? order by BCBM",
                          {QStringLiteral("802")},
                          "YGBM | BCBM | QDZT | QJSY | ZD_H | CD_H\n802 | 1 | 请假 | 看病 | |\n802 | 2 | 旷工 | | |\n"));

    // Signing out: the kind switch takes the date again and preselects by the end times.
    m_now = QDateTime(QDate(2026, 12, 22), QTime(17, 30));
    // setChecked emits no clicked signal, so the handler is called by hand on the next line.
    w.RB_XB->setChecked(true);
    w.RB_SBClick();
    // At 17:30 the end at 17:00 is 30 minutes away and the one at 22:00 is 4:30 away, hence shift
    // 1.
    EXPECT_EQ(w.DBLookupComboboxEh_BC->currentData().toString(), "1");
    w.CB_QJ->click();
    qputenv("FAKE_FINGERPRINT_MATCH", kTemplate.toLatin1());
    choose(w, "1", "zs");
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("签到成功！\n\n辛苦了，您加班时间为0小时30分！"), Answer::Ok);
        EXPECT_TRUE(w.btSignInClick());
    }
    // 801 in, 802 absent, 802 on leave, 801 out. The last shares day and shift with the first but
    // differs in kind, so it is no repeat.
    EXPECT_EQ(records(), 4);
}

TEST_P(AttendanceWindowTest, TheShiftTableNumbersNewRowsAndRequiresACode)
{
    TFormKQ_BC w;
    w.SQL_ZB.Append();
    // Codes 1 and 2 come from the fixture, so the appended row gets the next one.
    EXPECT_EQ(w.SQL_ZB.FieldByName(QStringLiteral("BM")).AsString(), "3");
    w.SQL_ZB.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("中班"));
    w.SQL_ZB.FieldByName(QStringLiteral("SBSJ")).SetAsString(QStringLiteral("12:00"));
    w.SQL_ZB.Post();
    w.SQL_ZB.Append();
    // Append has already numbered this row, so the code must be emptied to reach the refusal.
    w.SQL_ZB.FieldByName(QStringLiteral("BM")).SetValue(QVariant());
    w.SQL_ZB.FieldByName(QStringLiteral("MC")).SetAsString(QStringLiteral("无码"));
    w.SQL_ZB.Post();
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("当前行[编码]还没有填呢！"), Answer::Ok);
        EXPECT_FALSE(w.tbSaveClick());
    }
    // Removes the row without a code, which would make the next save refuse again.
    w.SQL_ZB.Delete();
    {
        ScriptedResponder responder;
        responder.expectMessage(QStringLiteral("保存成功！"), Answer::Ok);
        EXPECT_TRUE(w.tbSaveClick());
    }
    EXPECT_EQ(main().scalar(QStringLiteral("select MC from KQ_BC where BM='3'")).toString(), "中班");
}

TEST_P(AttendanceWindowTest, TheRecordListAndSummaryShowThePeriodsRecords)
{
    insert(QStringLiteral("KQ_JL"), {{"RQ", QDateTime(QDate(2026, 12, 21), QTime(0, 0))}, {"YGBM", "801"},
                                     {"YGMC", "张三"}, {"BMBM", "01"}, {"BMMC", "总部"}, {"BCBM", "1"},
                                     {"BCMC", "白班"}, {"QDLX", "上班"}, {"QDZT", "迟到"}});
    // Dated a day before the test clock. No period is set in either window, so this row must stay
    // out of both results.
    insert(QStringLiteral("KQ_JL"), {{"RQ", QDateTime(QDate(2026, 12, 20), QTime(0, 0))}, {"YGBM", "801"},
                                     {"YGMC", "张三"}, {"BMBM", "01"}, {"BMMC", "总部"}, {"BCBM", "1"},
                                     {"BCMC", "白班"}, {"QDLX", "上班"}, {"QDZT", "正常"}});
    TFormKQ_MXB list;
    list.tbHZClick();
    EXPECT_TRUE(RowsMatch(list.Rows(), "RQ | YGMC | QDZT\n2026-12-21 | 张三 | 迟到\n"));
    TFormKQ_HZB summary;
    summary.tbHZClick();
    // Only the late record of the 21st is counted. The normal one of the 20th is outside the
    // period, and a count of nothing shows as blank, not 0.
    EXPECT_TRUE(RowsMatch(summary.Rows(), "YGBM | ZCCS | CDCS | ZTCS\n801 | | 1 |\n"));
}

LUMORA_INSTANTIATE_ENGINES(AttendanceWindowTest);

} // namespace
} // namespace lumora::accounting
