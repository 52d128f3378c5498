#pragma once

#include "core/session/sql_condition.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace lumora::db {
class Connection;
class Dialect;
} // namespace lumora::db

// Staff attendance without widgets: the shifts, the judgement of a sign-in, its record, and the
// record list and summary queries. The attendance windows and the tests run these.
namespace lumora::accounting {

struct Shift
{
    QString code, name; // BM, MC
    QString start, end; // SBSJ, XBSJ "hh:mm"
};
QList<Shift> ReadShifts(db::Connection &connection);

enum class SignKind { In, Out };
QString SignKindText(SignKind kind); // "上班", "下班"

// The shift whose start (signing in) or end (signing out) on the day of `now` is nearest to it in
// whole minutes, the later in code order on a tie; empty without shifts.
QString NearestShift(const QList<Shift> &shifts, SignKind kind, const QDateTime &now);

enum class Absence { None, Absent, Leave };

struct SignJudgement
{
    QString status; // QDZT
    // Whole hours and the minutes beyond them: early (ZD), late (CD), leaving early (ZT), overtime (JB).
    int earlyH = 0, earlyM = 0, lateH = 0, lateM = 0, leftH = 0, leftM = 0, overH = 0, overM = 0;
    QString message; // what the operator is told
};

// The status of a sign-in as one function of kind, shift and time: on time up to a minute after
// the start, else late; signing out after the end is overtime from 30 minutes, at or before it
// early leave. Absences and leaves carry no times. An empty refusal text when the shift's time
// is valid.
SignJudgement JudgeSignIn(SignKind kind, Absence absence, const Shift &shift, const QDateTime &now,
                          QString *refusal = nullptr);

struct AttendanceEmployee
{
    QString code, name, department, departmentName, fingerprint;
    bool enabled = false;
};
// By login name or code, the typed text bound as itself; none when neither matches.
std::optional<AttendanceEmployee> FindAttendanceEmployee(db::Connection &connection, const QString &typed);

struct SignRequest
{
    AttendanceEmployee employee;
    Shift shift;
    SignKind kind = SignKind::In;
    Absence absence = Absence::None;
    QString reason, remark, operatorName;
};

inline const QString kRepeatedSignIn = QStringLiteral("不好意思，请不要重复签到！");

// Writes the record of a sign-in at `now` (the server's time of the signing, which also gives
// its date) in one transaction; the key refuses a second one for the day, employee, kind and
// shift from any computer (core::BusinessError with kRepeatedSignIn). Returns the judgement.
SignJudgement RecordSignIn(db::Connection &connection, const SignRequest &request, const QDateTime &now);

// ---- Records and summary

struct AttendanceFilter
{
    QDate from, to;
    QString department; // "%" for all: the operator's data scope
    QString employee;   // "%" for all
    QString status;     // empty for all
};

// "select * from KQ_JL" over the period (both days whole), the department and its sub-departments,
// the employee and the status, ordered by date, department and employee.
core::SqlCondition AttendanceRecordsQuery(const db::Dialect &dialect, const AttendanceFilter &filter);
// One row per department and employee with the count of each status, empty when none.
core::SqlCondition AttendanceSummaryQuery(const db::Dialect &dialect, const AttendanceFilter &filter);

// The summary's status columns in order.
struct AttendanceCount
{
    const char *column, *title, *status;
};
extern const AttendanceCount kAttendanceCounts[6];

} // namespace lumora::accounting
