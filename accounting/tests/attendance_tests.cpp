/*
 * Checks attendance in two layers. The AttendanceJudgement tests need no database: they feed a
 * shift and a time to the judging functions and compare status, durations and message. The
 * AttendanceTest cases store sign-ins through RecordSignIn for three employees in a small
 * department tree, then read them back directly or through the record and summary queries. Times
 * come from at(), so no result depends on the day the tests run, except for the check that the
 * real clock returns.
 */
#include "accounting/attendance.h"

#include "core/session/errors.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "testing/expected_table.h"
#include "testing/rules_fixture.h"

#include <gtest/gtest.h>

namespace lumora::accounting {
namespace {

using lumora::testing::RowsMatch;
using namespace lumora::core;

// The two shifts start two hours apart, which puts 09:00 exactly between them for the tie below.
const Shift kDay{QStringLiteral("1"), QStringLiteral("白班"), QStringLiteral("08:00"), QStringLiteral("17:00")};
const Shift kLate{QStringLiteral("2"), QStringLiteral("晚班"), QStringLiteral("10:00"), QStringLiteral("22:00")};

// The day comes last and defaults to 21 December 2026, so most calls give only a time.
QDateTime at(int hour, int minute, int second = 0, int day = 21)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second));
}

TEST(AttendanceJudgement, StatusTimesAndTextFollowKindShiftAndTime)
{
    const struct
    {
        SignKind kind;
        QDateTime now;
        const char *status;
        int h, m; // of the pair the status fills
        const char *message;
    } cases[] = {
        {SignKind::In, at(8, 0, 40), "正常", 0, 0, "签到成功！\n\n恭喜您按时上班！"},
        {SignKind::In, at(8, 1, 0), "迟到", 0, 1, "签到成功！\n\n不好意思，您迟到0小时1分！"},
        {SignKind::In, at(8, 1, 10), "迟到", 0, 1, "签到成功！\n\n不好意思，您迟到0小时1分！"},
        {SignKind::In, at(7, 45), "正常", 0, 15, "签到成功！\n\n恭喜您按时上班！0小时15分！"},
        {SignKind::In, at(10, 5), "迟到", 2, 5, "签到成功！\n\n不好意思，您迟到2小时5分！"},
        {SignKind::Out, at(17, 29), "正常", 0, 29, "签到成功！\n\n恭喜您按时下班！0小时29分！"},
        {SignKind::Out, at(17, 30), "加班", 0, 30, "签到成功！\n\n辛苦了，您加班时间为0小时30分！"},
        {SignKind::Out, at(17, 0), "早退", 0, 0, "签到成功！\n\n不好意思，您早退"},
        {SignKind::Out, at(15, 20), "早退", 1, 40, "签到成功！\n\n不好意思，您早退1小时40分！"},
    };
    // Seconds are dropped before judging: 08:00:40 is still on time and 08:01:10 is one minute
    // late. Staying on counts as overtime from 30 minutes: 17:29 is normal with 29 minutes noted,
    // 17:30 is 加班.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.now.toString().toStdString());
        const SignJudgement j = JudgeSignIn(c.kind, Absence::None, kDay, c.now);
        EXPECT_EQ(j.status, QString::fromUtf8(c.status));
        EXPECT_EQ(j.message, QString::fromUtf8(c.message));
        const QString status = j.status;
        int h = 0, m = 0;
        // Normal is used for both kinds, so the status alone does not say which pair to read:
        // signing in early fills the early pair, while a normal sign-out falls through to the
        // overtime pair.
        if (c.kind == SignKind::In && status == QStringLiteral("正常"))
            h = j.earlyH, m = j.earlyM;
        else if (status == QStringLiteral("迟到"))
            h = j.lateH, m = j.lateM;
        else if (status == QStringLiteral("早退"))
            h = j.leftH, m = j.leftM;
        else
            h = j.overH, m = j.overM;
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(m, c.m);
        // Only the status's own pair is filled.
        EXPECT_EQ(j.earlyH + j.earlyM + j.lateH + j.lateM + j.leftH + j.leftM + j.overH + j.overM, c.h + c.m);
    }
    // A registered absence goes before the clock: 09:00 would otherwise be an hour late for this
    // shift.
    EXPECT_EQ(JudgeSignIn(SignKind::In, Absence::Absent, kDay, at(9, 0)).message, "旷工登记成功！");
    EXPECT_EQ(JudgeSignIn(SignKind::Out, Absence::Leave, kDay, at(9, 0)).status, "请假");

    QString refusal;
    Shift broken = kDay;
    // A start that cannot be read as a time is reported through the last argument, with the
    // shift's name in the text, rather than as a status.
    broken.start = QStringLiteral("8点");
    JudgeSignIn(SignKind::In, Absence::None, broken, at(9, 0), &refusal);
    EXPECT_EQ(refusal, "班次[白班]的上班时间不正确！");
}

TEST(AttendanceJudgement, TheNearestShiftIsPreselectedTheLaterOnATie)
{
    const QList<Shift> shifts{kDay, kLate};
    // Signing in is measured from the shift's start and signing out from its end. At 08:20 the day
    // shift is 20 minutes away and the late one 100; at 18:00 the ends are 60 and 240 minutes
    // away.
    EXPECT_EQ(NearestShift(shifts, SignKind::In, at(8, 20)), "1");
    EXPECT_EQ(NearestShift(shifts, SignKind::In, at(9, 0)), "2"); // 60 minutes from each
    EXPECT_EQ(NearestShift(shifts, SignKind::Out, at(18, 0)), "1");
    EXPECT_EQ(NearestShift(shifts, SignKind::Out, at(21, 0)), "2");
    // With no shifts there is nothing to preselect, and the code comes back empty.
    EXPECT_EQ(NearestShift({}, SignKind::In, at(9, 0)), QString());
}

// Seeds a tree in which 9101 lies under 91 by its code prefix and 92 stands apart, with one
// employee in each department.
class AttendanceTest : public coretest::CoreTest
{
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        loginAsAdmin();
        insert(QStringLiteral("BM_BM"), {{"BM", "91"}, {"MC", "门店"}});
        insert(QStringLiteral("BM_BM"), {{"BM", "9101"}, {"MC", "门店一"}});
        insert(QStringLiteral("BM_BM"), {{"BM", "92"}, {"MC", "仓库"}});
        insert(QStringLiteral("BM_YG"), {{"BM", "801"}, {"MC", "张三"}, {"DLMC", "zs"}, {"BMBM", "91"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YG"), {{"BM", "802"}, {"MC", "李四"}, {"DLMC", "ls"}, {"BMBM", "9101"}, {"QY_FLAG", "T"}});
        insert(QStringLiteral("BM_YG"), {{"BM", "803"}, {"MC", "王五"}, {"DLMC", "ww"}, {"BMBM", "92"}, {"QY_FLAG", "T"}});
    }

    SignRequest request(const QString &typed, SignKind kind = SignKind::In, const Shift &shift = kDay)
    {
        SignRequest r;
        // The lookup result is dereferenced unchecked, so typed must match one of the employees
        // seeded in SetUp, by code or by login name.
        r.employee = *FindAttendanceEmployee(main(), typed);
        r.shift = shift;
        r.kind = kind;
        r.operatorName = QStringLiteral("管理员");
        return r;
    }

    static QString refusal(const std::function<void()> &step)
    {
        // Gives the refusal's text, or an empty string when the step went through. Only
        // BusinessError is caught; anything else still fails the test.
        try {
            step();
        } catch (const lumora::core::BusinessError &e) {
            return e.message();
        }
        return {};
    }
};

TEST_P(AttendanceTest, ARecordTakesItsDateAndTimesFromTheSigningAndTheKeyRefusesARepeat)
{
    // The login name is accepted; the typed text is a value, never SQL.
    ASSERT_TRUE(FindAttendanceEmployee(main(), QStringLiteral("zs")).has_value());
    EXPECT_EQ(FindAttendanceEmployee(main(), QStringLiteral("zs"))->code, "801");
    EXPECT_EQ(FindAttendanceEmployee(main(), QStringLiteral("zs"))->departmentName, "门店");
    EXPECT_FALSE(FindAttendanceEmployee(main(), QStringLiteral("' or '1'='1")).has_value());

    // Signing out just past midnight belongs to the new day.
    RecordSignIn(main(), request(QStringLiteral("zs")), at(8, 1, 10));
    RecordSignIn(main(), request(QStringLiteral("801"), SignKind::In, kLate), at(9, 50));
    // The shift's end is taken on the day of signing, so 00:05 on the 22nd is measured against
    // 22:00 that same evening and stored as 21 hours 55 minutes early.
    RecordSignIn(main(), request(QStringLiteral("801"), SignKind::Out, kLate), at(0, 5, 0, 22));
    SignRequest absent = request(QStringLiteral("802"));
    // An absence is not timed: its eight duration columns stay empty, whereas judged records hold
    // zeros in the pairs that do not apply.
    absent.absence = Absence::Absent;
    RecordSignIn(main(), absent, at(9, 0));
    EXPECT_TRUE(RowsMatch(main(),
                          "select RQ,YGBM,YGMC,BMBM,BMMC,BCBM,BCMC,QDLX,QDSJ,QDZT,ZD_H,ZD_M,CD_H,CD_M,ZT_H,ZT_M,JB_H,"
                          "JB_M,CZYMC from KQ_JL order by RQ,YGBM,BCBM,QDLX",
                          {},
                          "RQ | YGBM | YGMC | BMBM | BMMC | BCBM | BCMC | QDLX | QDSJ | QDZT | ZD_H | ZD_M | CD_H | CD_M | ZT_H | ZT_M | JB_H | JB_M | CZYMC\n"
                          "2026-12-21 | 801 | 张三 | 91 | 门店 | 1 | 白班 | 上班 | 2026-12-21 08:01:10 | 迟到 | 0 | 0 | 0 | 1 | 0 | 0 | 0 | 0 | 管理员\n"
                          "2026-12-21 | 801 | 张三 | 91 | 门店 | 2 | 晚班 | 上班 | 2026-12-21 09:50:00 | 正常 | 0 | 10 | 0 | 0 | 0 | 0 | 0 | 0 | 管理员\n"
                          "2026-12-21 | 802 | 李四 | 9101 | 门店一 | 1 | 白班 | 上班 | 2026-12-21 09:00:00 | 旷工 | | | | | | | | | 管理员\n"
                          "2026-12-22 | 801 | 张三 | 91 | 门店 | 2 | 晚班 | 下班 | 2026-12-22 00:05:00 | 早退 | 0 | 0 | 0 | 0 | 21 | 55 | 0 | 0 | 管理员\n"));

    // The same day, employee, kind and shift again, from another computer: refused, nothing written.
    EXPECT_EQ(refusal([&] { RecordSignIn(conn(), request(QStringLiteral("801")), at(8, 30)); }), kRepeatedSignIn);
    EXPECT_EQ(main().scalar(QStringLiteral("select count(*) from KQ_JL")).toInt(), 4);
}

TEST_P(AttendanceTest, TheClockSeamAnswersForTheServerAndTheComputer)
{
    const QDateTime fixed = at(23, 59, 59);
    // The lambda refers to the local fixed, so the clock has to be reset before this test returns;
    // a later reading would otherwise use a dead variable.
    SetClockForTests([&] { return fixed; });
    EXPECT_EQ(GetServerDate(), fixed);
    EXPECT_EQ(ComputerNow(), fixed);
    // Reading the fixed clock also brings the session's current date to that day.
    EXPECT_EQ(Session().CurrentRQ, QDate(2026, 12, 21));
    SetClockForTests(nullptr);
    EXPECT_NE(GetServerDate(), fixed);
    // The difference is signed, so its absolute value is taken; five seconds leave room for a slow
    // run.
    EXPECT_LT(std::llabs(ComputerNow().secsTo(QDateTime::currentDateTime())), 5);
}

TEST_P(AttendanceTest, RecordsAndSummaryFilterByPeriodDepartmentTreeAndScope)
{
    RecordSignIn(main(), request(QStringLiteral("801")), at(8, 0, 30, 1));
    RecordSignIn(main(), request(QStringLiteral("801"), SignKind::Out), at(18, 0, 0, 1));
    RecordSignIn(main(), request(QStringLiteral("802")), at(8, 5, 0, 31)); // the period's last day
    RecordSignIn(main(), request(QStringLiteral("803")), at(8, 0, 0, 15));
    // Moves 王五's record to a department code containing an underscore, which LIKE would read as
    // any single character. Unescaped, a search for 9_ would also match 91 and 9101.
    main().execute(QStringLiteral("update KQ_JL set BMBM=? where YGBM=?"), {QStringLiteral("9_"), QStringLiteral("803")});

    // Department 91 takes in 9101 below it, and the percent sign as status means all of them. The
    // record of the 31st at 08:05 shows that the last day counts in full.
    AttendanceFilter f{QDate(2026, 12, 1), QDate(2026, 12, 31), QStringLiteral("91"), QStringLiteral("%"), {}};
    core::SqlCondition q = AttendanceRecordsQuery(main().dialect(), f);
    db::Dataset rows(&main());
    rows.SetSQL(q.sql);
    rows.SetParams(q.params);
    rows.Open();
    EXPECT_TRUE(RowsMatch(rows, "RQ | YGBM | QDLX | QDZT\n"
                                "2026-12-01 | 801 | 上班 | 正常\n"
                                "2026-12-01 | 801 | 下班 | 加班\n"
                                "2026-12-31 | 802 | 上班 | 迟到\n"));

    f.status = QStringLiteral("加班");
    q = AttendanceRecordsQuery(main().dialect(), f);
    // The same dataset serves every query here, so it is closed before its SQL and parameters are
    // replaced, and the two are set together from one condition.
    rows.Close();
    rows.SetSQL(q.sql);
    rows.SetParams(q.params);
    rows.Open();
    EXPECT_EQ(rows.RecordCount(), 1);

    // "9_" is a code, not a pattern: department 91's records are not its.
    f = {QDate(2026, 12, 1), QDate(2026, 12, 31), QStringLiteral("9_"), QStringLiteral("%"), {}};
    q = AttendanceRecordsQuery(main().dialect(), f);
    rows.Close();
    rows.SetSQL(q.sql);
    rows.SetParams(q.params);
    rows.Open();
    EXPECT_TRUE(RowsMatch(rows, "YGBM\n803\n"));

    // 全部 keeps the operator's scope; the counts are empty where there are none.
    loginAs(QStringLiteral("0001"), {}, QStringLiteral("录入员"), QStringLiteral("ly"));
    // With all departments chosen, the rights alone narrow the result: the record under 9_ is
    // outside them and gets no summary row. 801 has one normal sign-in and one overtime, 802 one
    // late arrival.
    Session().DeptRights = QStringLiteral("'91','9101'");
    f = {QDate(2026, 12, 1), QDate(2026, 12, 31), QStringLiteral("%"), QStringLiteral("%"), {}};
    q = AttendanceSummaryQuery(main().dialect(), f);
    rows.Close();
    rows.SetSQL(q.sql);
    rows.SetParams(q.params);
    rows.Open();
    EXPECT_TRUE(RowsMatch(rows, "BMBM | BMMC | YGBM | YGMC | ZCCS | CDCS | ZTCS | JBCS | KGCS | QJCS\n"
                                "91 | 门店 | 801 | 张三 | 1 | | | 1 | |\n"
                                "9101 | 门店一 | 802 | 李四 | | 1 | | | |\n"));
}

// Runs only the database tests per engine; the AttendanceJudgement tests are plain TESTs and need
// no instantiation.
LUMORA_INSTANTIATE_ENGINES(AttendanceTest);

} // namespace
} // namespace lumora::accounting
