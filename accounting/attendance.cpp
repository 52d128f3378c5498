/*
 * Judges an employee's clock-in or clock-out against a shift, stores the result as a row of KQ_JL,
 * and builds the queries that list and total those rows. ReadShifts supplies the shifts in code
 * order, which NearestShift relies on when it suggests one for the current time. RecordSignIn
 * passes its request through JudgeSignIn and inserts only what was not refused. The status texts
 * JudgeSignIn produces are stored as they are, and the summary query later counts rows by
 * comparing with the same texts, so the two must change together.
 */
#include "accounting/attendance.h"

#include "core/session/errors.h"
#include "core/session/rights.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"

#include <QSqlQuery>
#include <QTime>

#include <cstdlib>

namespace lumora::accounting {

namespace {

// Text that does not parse gives an invalid QTime; both callers test isValid() before using it.
QTime shiftTime(const QString &text) { return QTime::fromString(text.trimmed(), QStringLiteral("hh:mm")); }

// Whole hours and the whole minutes beyond them of the time between two moments.
void split(const QDateTime &a, const QDateTime &b, int &hours, int &minutes)
{
    // The absolute value lets callers pass the two moments in either order. For 5430 seconds the
    // result is 1 hour and 90 - 60 = 30 minutes; the odd 30 seconds are dropped.
    const qint64 seconds = std::llabs(a.secsTo(b));
    hours = int(seconds / 3600);
    minutes = int(seconds / 60 - 60 * qint64(hours));
}

QString timeText(int hours, int minutes)
{
    // A difference under one minute yields no text, so the message built in JudgeSignIn ends
    // without a time.
    if (hours <= 0 && minutes <= 0)
        return {};
    return QString::number(hours) + QStringLiteral("小时") + QString::number(minutes) + QStringLiteral("分！");
}

} // namespace

// The order here is the order of the count columns in the summary. The last text of each entry is
// compared with QDZT, so it must match a status set by JudgeSignIn exactly, or its column stays
// null.
const AttendanceCount kAttendanceCounts[6] = {
    {"ZCCS", "正常次数", "正常"}, {"CDCS", "迟到次数", "迟到"}, {"ZTCS", "早退次数", "早退"},
    {"JBCS", "加班次数", "加班"}, {"KGCS", "旷工次数", "旷工"}, {"QJCS", "请假次数", "请假"},
};

QList<Shift> ReadShifts(db::Connection &connection)
{
    QList<Shift> shifts;
    connection.read(QStringLiteral("select BM,MC,SBSJ,XBSJ from KQ_BC order by BM"), QVariantList(),
                    [&](QSqlQuery &q) {
                        while (q.next())
                            shifts << Shift{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                            q.value(3).toString()};
                    });
    return shifts;
}

QString SignKindText(SignKind kind)
{
    return kind == SignKind::In ? QStringLiteral("上班") : QStringLiteral("下班");
}

// Returns the code of the shift whose start (for In) or end is closest to now, taking the shift's
// time on now's date. Shifts with an unreadable time are passed over, and if none is left the
// result is an empty string.
QString NearestShift(const QList<Shift> &shifts, SignKind kind, const QDateTime &now)
{
    QString best;
    qint64 bestMinutes = -1;
    for (const Shift &s : shifts) {
        const QTime t = shiftTime(kind == SignKind::In ? s.start : s.end);
        if (!t.isValid())
            continue;
        // Distances are compared in whole minutes, so 60 minutes 10 seconds and 60 minutes 50
        // seconds count as a tie.
        const qint64 minutes = std::llabs(now.secsTo(QDateTime(now.date(), t))) / 60;
        // Shifts come in code order: the later one wins a tie.
        if (bestMinutes < 0 || minutes <= bestMinutes) {
            bestMinutes = minutes;
            best = s.code;
        }
    }
    return best;
}

SignJudgement JudgeSignIn(SignKind kind, Absence absence, const Shift &shift, const QDateTime &now, QString *refusal)
{
    SignJudgement j;
    if (refusal)
        refusal->clear();
    // Absence and leave are settled before the shift's time is parsed, so they can be registered
    // even for a shift whose time is unreadable.
    if (absence == Absence::Absent) {
        j.status = QStringLiteral("旷工");
        j.message = QStringLiteral("旷工登记成功！");
        return j;
    }
    if (absence == Absence::Leave) {
        j.status = QStringLiteral("请假");
        j.message = QStringLiteral("请假登记成功！");
        return j;
    }
    const QTime t = shiftTime(kind == SignKind::In ? shift.start : shift.end);
    if (!t.isValid()) {
        // The judgement returned here has no status; a caller learns of the failure only through
        // refusal, which therefore has to be checked before the result is used.
        if (refusal)
            *refusal = QStringLiteral("班次[") + shift.name
                       + (kind == SignKind::In ? QStringLiteral("]的上班时间不正确！")
                                               : QStringLiteral("]的下班时间不正确！"));
        return j;
    }
    const QDateTime at(now.date(), t);
    QString times;
    if (kind == SignKind::In) {
        // Arrival counts as on time until a full minute has passed: for a 09:00 shift, 09:00:59 is
        // normal and 09:01:00 is late by 0 hours 1 minute.
        if (at.addSecs(60) > now) {
            j.status = QStringLiteral("正常");
            split(now, at, j.earlyH, j.earlyM);
            times = timeText(j.earlyH, j.earlyM);
        } else {
            j.status = QStringLiteral("迟到");
            split(at, now, j.lateH, j.lateM);
            times = timeText(j.lateH, j.lateM);
        }
    } else if (now > at) {
        split(at, now, j.overH, j.overM);
        // Staying less than 30 minutes is still normal, though the minutes are kept in overH and
        // overM and shown in the message. For a 17:30 end, leaving at 17:50 is normal and at 18:00
        // is overtime.
        j.status = j.overH * 60 + j.overM < 30 ? QStringLiteral("正常") : QStringLiteral("加班");
        times = timeText(j.overH, j.overM);
    } else {
        j.status = QStringLiteral("早退");
        split(now, at, j.leftH, j.leftM);
        times = timeText(j.leftH, j.leftM);
    }
    QString text;
    if (j.status == QStringLiteral("正常"))
        text = QStringLiteral("恭喜您按时") + SignKindText(kind) + QStringLiteral("！");
    else if (j.status == QStringLiteral("加班"))
        text = QStringLiteral("辛苦了，您加班时间为");
    else
        text = QStringLiteral("不好意思，您") + j.status;
    j.message = QStringLiteral("签到成功！\n\n") + text + times;
    return j;
}

// The typed text may match either DLMC or BM; if several rows match, the one with the lowest BM is
// taken. A disabled employee is returned too, with enabled false, so the caller has to decide on
// that.
std::optional<AttendanceEmployee> FindAttendanceEmployee(db::Connection &connection, const QString &typed)
{
    std::optional<AttendanceEmployee> found;
    connection.read(QStringLiteral("select BM,MC,BMBM,QY_FLAG,Fingerprint,"
                                   "(select MC from BM_BM where BM_BM.BM=BM_YG.BMBM) from BM_YG "
                                   "where DLMC=? or BM=? order by BM"),
                    {typed, typed}, [&](QSqlQuery &q) {
                        if (!q.next())
                            return;
                        AttendanceEmployee e;
                        e.code = q.value(0).toString();
                        e.name = q.value(1).toString();
                        e.department = q.value(2).toString();
                        e.enabled = q.value(3).toString() == QLatin1String("T");
                        e.fingerprint = q.value(4).toString();
                        e.departmentName = q.value(5).toString();
                        found = e;
                    });
    return found;
}

// Throws BusinessError when the shift's time is unreadable or the row already exists. The success
// message is composed before the insert, but reaches the caller only after the commit.
SignJudgement RecordSignIn(db::Connection &connection, const SignRequest &request, const QDateTime &now)
{
    QString refusal;
    const SignJudgement j = JudgeSignIn(request.kind, request.absence, request.shift, now, &refusal);
    if (!refusal.isEmpty())
        throw core::BusinessError(refusal);
    // The bound values below follow this order one for one; a column added here needs its value at
    // the same position.
    const QStringList columns{"RQ",   "YGBM", "YGMC", "BMBM", "BMMC", "BCBM", "BCMC", "QDLX", "QDSJ", "QDZT",
                              "QJSY", "ZD_H", "ZD_M", "CD_H", "CD_M", "ZT_H", "ZT_M", "JB_H", "JB_M", "CZYMC",
                              "BZ"};
    const bool timed = request.absence == Absence::None;
    // Used for hours and minutes alike: absence and leave rows store null in all eight time
    // columns instead of a figure.
    auto hours = [timed](int v) { return timed ? QVariant(v) : QVariant(); };
    db::Transaction tx(connection);
    // The key is the duplicate rule, also against a computer signing at the same moment.
    const int written = connection.execute(
        connection.dialect().insertOrIgnore(QStringLiteral("KQ_JL"), columns,
                                            {QStringLiteral("RQ"), QStringLiteral("YGBM"), QStringLiteral("BCBM"),
                                             QStringLiteral("QDLX")}),
        {QDateTime(now.date(), QTime(0, 0)), request.employee.code, request.employee.name,
         request.employee.department, request.employee.departmentName, request.shift.code, request.shift.name,
         SignKindText(request.kind), now, j.status, request.reason, hours(j.earlyH), hours(j.earlyM),
         hours(j.lateH), hours(j.lateM), hours(j.leftH), hours(j.leftM), hours(j.overH), hours(j.overM),
         request.operatorName, request.remark});
    // The insert skips a row whose date, employee, shift and kind are already present, and the
    // count is then not 1. RQ holds midnight of the day, so the same sign-in repeated later that
    // day collides as well.
    if (written != 1)
        throw core::BusinessError(kRepeatedSignIn);
    tx.commit();
    return j;
}

namespace {

core::SqlCondition attendanceCondition(const db::Dialect &dialect, const AttendanceFilter &f, bool withPerson)
{
    // The upper bound is exclusive and one day past f.to, so the last day is included whole: from
    // and to both on 3 May cover 3 May 00:00 up to, but not including, 4 May 00:00.
    core::SqlCondition c(QStringLiteral("RQ>=? and RQ<?"),
                         {QDateTime(f.from, QTime(0, 0)), QDateTime(f.to.addDays(1), QTime(0, 0))});
    // An empty department or "%" means none was chosen, and the data scope condition then limits
    // the rows instead.
    if (f.department.isEmpty() || f.department == QLatin1String("%"))
        c.andAlso(core::DataScopeCondition(QStringLiteral("BMBM")));
    else
        c.andAlso(dialect.likeTest(QStringLiteral("BMBM")), {db::LikePrefix(f.department)});
    if (withPerson) {
        if (!f.employee.isEmpty() && f.employee != QLatin1String("%"))
            c.andAlso(QStringLiteral("YGBM=?"), {f.employee});
        if (!f.status.isEmpty())
            c.andAlso(QStringLiteral("QDZT=?"), {f.status});
    }
    return c;
}

} // namespace

core::SqlCondition AttendanceRecordsQuery(const db::Dialect &dialect, const AttendanceFilter &filter)
{
    const core::SqlCondition where = attendanceCondition(dialect, filter, true);
    return {QStringLiteral("select * from KQ_JL where ") + where.sql + QStringLiteral(" order by RQ,BMBM,YGBM"),
            where.params};
}

// Gives one row per employee and department, with a count for each status. The employee and status
// filters are not applied here, as withPerson is false.
core::SqlCondition AttendanceSummaryQuery(const db::Dialect &dialect, const AttendanceFilter &filter)
{
    QString sql = QStringLiteral("select BMBM,BMMC,YGBM,YGMC");
    QVariantList params;
    for (const AttendanceCount &c : kAttendanceCounts) {
        // A status that never occurs sums only nulls and so comes out as null, not 0.
        sql += QStringLiteral(",sum(case when QDZT=? then 1 else null end) as ") + QLatin1String(c.column);
        params << QString::fromUtf8(c.status);
    }
    const core::SqlCondition where = attendanceCondition(dialect, filter, false);
    sql += QStringLiteral(" from KQ_JL where ") + where.sql
           + QStringLiteral(" group by BMBM,BMMC,YGBM,YGMC order by BMBM,YGBM");
    // The placeholders in the select list precede those of the where clause, so the six status
    // values must be bound first.
    params << where.params;
    return {sql, params};
}

} // namespace lumora::accounting
