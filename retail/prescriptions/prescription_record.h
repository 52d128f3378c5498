#pragma once

#include "platform/db/dataset.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

namespace lumora::db {
class Connection;
}

// The prescription record without a window: its review states, the header and lines of one
// prescription as the prescription windows edit them, the line total, the save with its checks,
// the submit and the review decision as changes of the state the operator saw, the default
// prescription, and the option lists with the installation's prescription settings.
namespace lumora::retail {

// Review states (SFZT).
inline const QString kRecorded = QStringLiteral("1");
inline const QString kSubmitted = QStringLiteral("2");
inline const QString kTaken = QStringLiteral("3");
inline const QString kPassed = QStringLiteral("4");
inline const QString kReturned = QStringLiteral("5");

// "处方登记", "处方提交", "审方接收", "审方通过", "审方退回"; empty for any other value.
QString PrescriptionStateName(const QString &state);
// Editable exactly outside "2", "3" and "4"; an empty state is editable.
bool PrescriptionEditable(const QString &state);

// ZL from dose YL, frequency PL (qd 1, bid 2, tid 3, qid 4 a day, anything else 0), days TS and
// dose per unit JL, rounded up to whole units; nothing (ZL stays) while a value is empty or the
// division fails.
std::optional<double> CalcTotalQuantity(const QVariant &yl, const QVariant &pl, const QVariant &ts,
                                        const QVariant &jl);

// The age typed from a birth date "yyyy-mm-dd": whole years to `today` (elapsed days / 365.25);
// empty when the date does not parse, and the age then stays as it was.
QString AgeFromBirthDate(const QString &birthDate, const QDate &today);

enum class SavePurpose { Save = 0, Submit = 1, Print = 2 };

// The number new prescriptions take their source, type, doctor and dispenser from ([CFD]
// DefaultID), and its setting: "设为默认" stores a number, "取消默认" an empty one.
QString DefaultPrescriptionNumber();
void SetDefaultPrescription(const QString &number);

// The entries of one option list of BM_CF, in order.
QStringList PrescriptionOptions(const db::Connection &connection, const QString &list);
// The option list followed by the department's employees whose post contains `post`
// ("处方开据岗", "处方调配岗"), in code order.
QStringList PrescriptionStaff(const db::Connection &connection, const QString &list, const QString &department,
                              const QString &post);

struct RecordOutcome
{
    bool done = false;
    QString message; // the refusal or "保存失败！"
    QString reason;  // with a failure: why
    QString field;   // with a missing field: the column to put the focus on
};

// One prescription with its lines, as the prescription window (or its veterinary one) edits it.
class PrescriptionRecord
{
public:
    PrescriptionRecord(db::Connection &connection, bool veterinary);

    db::Dataset &header() { return m_header; }
    db::Dataset &lines() { return m_lines; }
    bool veterinary() const { return m_veterinary; }
    bool isNew() const { return m_new; }
    // The state as it was read or last stored by this record.
    QString seenState() const { return m_seenState; }
    bool editable() const { return PrescriptionEditable(m_seenState); }

    // Shows the stored prescription, or starts a new one under the number: maker and department
    // of the operator, state "1", the patient from the partner, the default prescription's
    // source, type, doctor and dispenser, and one empty line. Empty numbers do nothing.
    void load(const QString &number, const QString &partnerCode = {});

    // The patient from a partner of BM_WLDW (sex "男" and age "成人" first unless veterinary).
    void fillPatientFromPartner(const QString &code);
    // After the department changed: its name, and the doctor and the dispenser when their box
    // has exactly one entry.
    void departmentChanged(const QString &departmentName);

    // A new line at the end (XH from its position, NB the line count + 1); false while locked.
    bool appendLine();
    // The chosen drug (the current row of a BM_YP query) into the current line: code, name,
    // strength (规格), form, origin, maker and unit; a veterinary line also its usage text and a
    // quantity of 1.
    void takeDrug(const db::Dataset &drug);
    // ZL of the current line from its doses (not in a veterinary record, where it is typed).
    void recalculateLine();
    // After a drug was entered into the current line: warns once, of the first line pairing with it.
    bool warnIncompatibility(QWidget *window, const db::Dataset &pairs);

    // Checks the required fields and the lines, drops lines without a drug, renumbers NB, and
    // writes header and lines in one transaction; a new record takes its number through the
    // number service. A stored state changed meanwhile fails the save.
    RecordOutcome save(SavePurpose purpose);
    // Saves for submitting and moves the state from the one seen ("1" or "5") to "2", in one
    // transaction; "【提交处方】失败，原因：审方状态已改变！" when the stored state moved.
    RecordOutcome submit();
    // A review decision ("4" pass, "5" return) on the state seen: SFZT, PZ, SFYS, SFRQ (server
    // time) and SH "T" with a pass; "【审方】失败，原因：审方状态已改变！" when the state moved.
    RecordOutcome storeDecision(const QString &decision, const QString &opinion, const QString &pharmacist);

private:
    QString text(const char *field) const;
    void setText(const char *field, const QString &value);
    RecordOutcome saveWith(SavePurpose purpose, const QString &movedRefusal,
                           const std::function<bool(const QString &number)> &inTransaction);
    QString checkRequired(SavePurpose purpose, QString &field) const;
    QString checkLines();
    void write(const QString &number);
    bool stateMoved() const;

    db::Connection &m_connection;
    bool m_veterinary = false;
    db::Dataset m_header, m_lines;
    QString m_number, m_seenState;
    bool m_new = false;
};

// ---- Option lists and settings (the options window without its window)

inline const char *const kOptionLists[] = {"LY", "LX", "CF", "TP", "DW", "YF", "PL", "BZ"};

struct PrescriptionSettings
{
    QString captureDevice = QStringLiteral("普通摄像头"), fingerprint, readerPort, readerModel;
    int reviewMode = 1;       // SFLX: 0 remote, 1 on site
    int verificationMode = 1; // YZLX: 0 fingerprint, 1 password
    QString pollSeconds, sound;
};

PrescriptionSettings ReadPrescriptionSettings();
void WritePrescriptionSettings(const PrescriptionSettings &settings);

// Opens one option list for editing (cached): "select * from BM_CF where BM=? order by XH". A new
// row gets the list code and XH row count + 1; a changed MC its pinyin initials.
void OpenOptionList(db::Dataset &list, const QString &code);
// Writes the settings, then the list in one transaction unless a row has no name
// ("当前行[名称]还没有填呢！", the list stays unwritten); "保存失败！原因：" + why on failure.
RecordOutcome SaveOptions(const PrescriptionSettings &settings, db::Dataset &list);

// The header edit: patient and staff of a stored prescription in any state; never the state,
// SH, SFRQ, PZ or the lines.
class PrescriptionHeaderEdit
{
public:
    // Opens the record; the doctor, dispenser and pharmacist boxes get their lists, and a list of
    // exactly one entry fills its field.
    PrescriptionHeaderEdit(db::Connection &connection, const QString &number);
    db::Dataset &header() { return m_header; }
    // Option list CF / TP and the employees by post of the department owning the record's one
    // (a clinic's parent); the pharmacists are every employee whose post contains "处方审核岗".
    QStringList doctors, dispensers, pharmacists;
    // The partner's patient fields (no default sex or age).
    void fillPatientFromPartner(const QString &code);
    RecordOutcome save();

private:
    db::Connection &m_connection;
    db::Dataset m_header;
};

} // namespace lumora::retail
