/*
 * Reads, checks and stores prescriptions, and keeps the option lists and settings their windows
 * use. PrescriptionRecord holds one header and its lines as cached datasets: load fills them, the
 * editing methods change them in memory, and saveWith checks and writes both in one transaction.
 * The state seen at load, m_seenState, guards against changes made elsewhere: saving, submitting
 * and storing a decision all compare with it. PrescriptionHeaderEdit is a separate path that
 * updates patient and staff columns whatever the state. Outcomes are returned as RecordOutcome,
 * with database errors during saving turned into its reason.
 */
#include "retail/prescriptions/prescription_record.h"
#include "core/session/texts.h"
#include "retail/review/prescription_review.h"

#include "core/dm.h"
#include "core/figures/numbering.h"
#include "core/forms/form_routines.h"
#include "core/session/errors.h"
#include "core/session/session.h"
#include "core/text/codes.h"
#include "core/trade/incompatibility.h"
#include "platform/db/connection.h"
#include "platform/db/field.h"
#include "platform/ini/ini_file.h"

#include <QSqlQuery>

#include <cmath>

namespace lumora::retail {

namespace {

// The same text in two roles: kSection names the ini section, kKind the document kind given to the
// numbering functions.
const QString kSection = QStringLiteral("CFD");
const QString kKind = QStringLiteral("CFD");
const QString kStateMoved = QStringLiteral("审方状态已改变！");

// Null while the data module does not exist; reads then give their fallback and writes do nothing.
// The file stays owned by the data module.
ini::IniFile *defaultIni()
{
    return core::FormDM ? core::FormDM->DefaultIni.get() : nullptr;
}

QString iniText(const QString &section, const QString &key, const QString &fallback = {})
{
    ini::IniFile *ini = defaultIni();
    return ini ? ini->ReadString(section, key, fallback) : fallback;
}

void writeIni(const QString &section, const QString &key, const QString &value)
{
    if (ini::IniFile *ini = defaultIni())
        ini->WriteString(section, key, value);
}

QString fieldText(const db::Dataset &d, const QString &name)
{
    // Trimmed, so a field holding nothing but blanks counts as empty in the required-field and
    // line checks.
    return db::convert::toText(d.FieldByName(name).Value()).trimmed();
}

bool isEmptyValue(const QVariant &v)
{
    return v.isNull() || db::convert::toText(v).trimmed().isEmpty();
}

// Sets each patient column that the partner row has; `full` also takes address, birth date,
// telephone and identity number.
void takePartner(db::Connection &c, db::Dataset &header, const QString &code, bool full)
{
    // The values below are taken by position in this select, so a column added or moved here
    // shifts the indexes.
    QSqlQuery q = c.query(QStringLiteral("select BM,MC,DZ,SR,XB,DH,SJ,SFZ from BM_WLDW where BM=?"), {code});
    // An unknown code leaves the header as it was, not even put into edit.
    if (!q.next())
        return;
    header.Edit();
    header.FieldByName(QStringLiteral("BM")).SetValue(q.value(0));
    header.FieldByName(QStringLiteral("XM")).SetValue(q.value(1));
    if (!full)
        return;
    header.FieldByName(QStringLiteral("DZ")).SetValue(q.value(2));
    // Ten characters are the length of yyyy-MM-dd, the form AgeFromBirthDate parses; a time after
    // the date is cut off.
    header.FieldByName(QStringLiteral("SR")).SetValue(db::convert::toText(q.value(3)).trimmed().left(10));
    // Both phone columns share one field, separated by a space; trimming removes that space when
    // either is empty.
    header.FieldByName(QStringLiteral("DH"))
        .SetValue((db::convert::toText(q.value(5)) + QLatin1Char(' ') + db::convert::toText(q.value(6))).trimmed());
    header.FieldByName(QStringLiteral("SFZH")).SetValue(q.value(7));
    // Unlike the columns above, a blank sex is not taken over, so the default set by
    // fillPatientFromPartner survives.
    if (!db::convert::toText(q.value(4)).trimmed().isEmpty())
        header.FieldByName(QStringLiteral("XB")).SetValue(q.value(4));
}

// For outcomes the user can put right or that a rule decides: field names the control to go to, if
// any. An empty message means there was no record to save.
RecordOutcome refused(const QString &message, const QString &field = {})
{
    RecordOutcome o;
    o.message = message;
    o.field = field;
    return o;
}

// For errors: the reason is kept apart from the message so that a window can show both.
RecordOutcome failed(const QString &message, const QString &reason)
{
    RecordOutcome o;
    o.message = message;
    o.reason = reason;
    return o;
}

RecordOutcome done()
{
    RecordOutcome o;
    o.done = true;
    return o;
}

QString reasonOf(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

QString PrescriptionStateName(const QString &state)
{
    static const char *const names[] = {"处方登记", "处方提交", "审方接收", "审方通过", "审方退回"};
    bool ok = false;
    const int n = state.toInt(&ok);
    // The length test rejects forms that toInt would accept, such as "01" or "+1". "4" takes
    // names[3], 审方通过.
    return ok && state.size() == 1 && n >= 1 && n <= 5 ? QString::fromUtf8(names[n - 1]) : QString();
}

bool PrescriptionEditable(const QString &state)
{
    // The empty state must be tested first: every string contains the empty one, so without that
    // test a record with no state would count as locked.
    return state.isEmpty() || !QStringLiteral("2,3,4").contains(state);
}

// Units to dispense: dose times daily frequency times days, divided by the content of one unit and
// rounded up. No value is given when an input is blank, the content is 0 or the result is not
// finite.
std::optional<double> CalcTotalQuantity(const QVariant &yl, const QVariant &pl, const QVariant &ts, const QVariant &jl)
{
    if (isEmptyValue(yl) || isEmptyValue(pl) || isEmptyValue(ts) || isEmptyValue(jl))
        return std::nullopt;
    const QString frequency = db::convert::toText(pl).trimmed();
    static const QStringList frequencies{QStringLiteral("qd"), QStringLiteral("bid"), QStringLiteral("tid"),
                                         QStringLiteral("qid")};
    // The position in the list gives the times per day: qd is 1, qid is 4. A frequency not in the
    // list, upper case included, has position -1 and so counts 0 times, which makes the total 0.
    const int perDay = int(frequencies.indexOf(frequency)) + 1;
    const double perUnit = db::convert::toFloat(jl);
    if (perUnit == 0)
        return std::nullopt;
    // Adding 0.9999 before cutting rounds up: a dose of 10, tid, for 5 days at 20 per unit is 150
    // / 20 = 7.5, then 8.4999, so 8. Exactly 7 becomes 7.9999 and stays 7, and so does an excess
    // below 0.0001, which absorbs floating-point noise.
    const double total = std::trunc(db::convert::toFloat(yl) * perDay * db::convert::toFloat(ts) / perUnit + 0.9999);
    if (!std::isfinite(total))
        return std::nullopt;
    return total;
}

QString AgeFromBirthDate(const QString &birthDate, const QDate &today)
{
    // Other date forms, and blanks, do not parse and give an empty age.
    const QDate born = QDate::fromString(birthDate.trimmed(), QStringLiteral("yyyy-MM-dd"));
    if (!born.isValid() || !today.isValid())
        return {};
    // Whole years by average length: from 2000-01-01 to 2020-01-01 is 7305 days, 7305 / 365.25 =
    // 20, and one day earlier 19.997 is cut to 19.
    return QString::number(qint64(std::trunc(double(born.daysTo(today)) / 365.25)));
}

QString DefaultPrescriptionNumber()
{
    // Names the stored prescription that load uses as a model for new ones; empty when none is
    // set.
    return iniText(kSection, QStringLiteral("DefaultID")).trimmed();
}

void SetDefaultPrescription(const QString &number)
{
    writeIni(kSection, QStringLiteral("DefaultID"), number);
}

QStringList PrescriptionOptions(const db::Connection &connection, const QString &list)
{
    QStringList out;
    QSqlQuery q = connection.query(QStringLiteral("select MC from BM_CF where BM=? order by XH"), {list});
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QStringList PrescriptionStaff(const db::Connection &connection, const QString &list, const QString &department,
                              const QString &post)
{
    // The configured names come first, then the department's employees whose post text contains
    // the given one. Duplicates are kept, so a name found in both places counts twice for callers
    // that look for a list of exactly one.
    QStringList out = PrescriptionOptions(connection, list);
    QSqlQuery q = connection.query(QStringLiteral("select MC from BM_YG where BMBM=? and GW like ? order by BM"),
                                   {department, QLatin1Char('%') + post + QLatin1Char('%')});
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// ---- PrescriptionRecord

PrescriptionRecord::PrescriptionRecord(db::Connection &connection, bool veterinary)
    : m_connection(connection), m_veterinary(veterinary), m_header(&connection), m_lines(&connection)
{
    m_header.SetSQL(QStringLiteral("select * from CFD_ZB where ID=?"));
    m_lines.SetSQL(QStringLiteral("select * from CFD_MX where ID=? order by NB"));
    // Edits stay in memory until write applies them, so the header and its lines reach the
    // database together.
    for (db::Dataset *d : {&m_header, &m_lines})
        d->SetCachedUpdates(true);
}

QString PrescriptionRecord::text(const char *field) const
{
    return fieldText(m_header, QLatin1String(field));
}

void PrescriptionRecord::setText(const char *field, const QString &value)
{
    // Puts the header into edit first, so callers can set fields without looking at its state.
    m_header.Edit();
    m_header.FieldByName(QLatin1String(field)).SetValue(value);
}

// Opens the stored prescription, or prepares a new one when no header has this number. Also used
// to re-read after submitting or deciding; what was cached is then replaced by the stored rows. A
// blank number leaves the record unchanged.
void PrescriptionRecord::load(const QString &number, const QString &partnerCode)
{
    if (number.trimmed().isEmpty())
        return;
    m_number = number.trimmed();
    for (db::Dataset *d : {&m_header, &m_lines}) {
        d->Close();
        d->SetParams({m_number});
        d->Open();
    }
    m_new = m_header.IsEmpty();
    if (!m_new) {
        // The state later checks compare with: stateMoved, SubmitForReview and StoreReviewDecision
        // all rest on this value, so it must be what was read, not what is stored now.
        m_seenState = text("SFZT");
        return;
    }
    const core::SessionVars &s = core::Session();
    // The new header exists only in the cache. "F" in YJ, SH and YY writes the flags out instead
    // of leaving them null.
    m_header.Append();
    m_header.FieldByName(QStringLiteral("ID")).SetValue(m_number);
    m_header.FieldByName(QStringLiteral("ZDR")).SetValue(s.OperatorName);
    m_header.FieldByName(QStringLiteral("BMBM")).SetValue(s.OperatorDept);
    m_header.FieldByName(QStringLiteral("SFZT")).SetValue(kRecorded);
    m_header.FieldByName(QStringLiteral("YJ")).SetValue(QStringLiteral("F"));
    m_header.FieldByName(QStringLiteral("SH")).SetValue(QStringLiteral("F"));
    m_header.FieldByName(QStringLiteral("YY")).SetValue(QStringLiteral("F"));
    m_header.FieldByName(QStringLiteral("RQ")).SetValue(core::GetServerDate());
    m_seenState = kRecorded;
    fillPatientFromPartner(partnerCode);
    // Saves typing: source, type, doctor and dispenser are copied from the model prescription. The
    // patient is not, and a model that no longer exists is ignored.
    const QString model = DefaultPrescriptionNumber();
    if (!model.isEmpty()) {
        QSqlQuery q = m_connection.query(QStringLiteral("select CFLY,CFLX,CFYS,TPRY from CFD_ZB where ID=?"), {model});
        if (q.next()) {
            const char *const fields[] = {"CFLY", "CFLX", "CFYS", "TPRY"};
            for (int i = 0; i < 4; ++i)
                m_header.FieldByName(QLatin1String(fields[i])).SetValue(q.value(i));
        }
    }
    appendLine();
}

void PrescriptionRecord::fillPatientFromPartner(const QString &code)
{
    // The defaults come before the partner so that the partner's sex can replace 男; the age stays
    // 成人 because takePartner does not set it.
    if (!m_veterinary) {
        setText("XB", QStringLiteral("男"));
        setText("NL", QStringLiteral("成人"));
    }
    // For animals only the code and name are taken, hence the reversed flag.
    if (!code.trimmed().isEmpty())
        takePartner(m_connection, m_header, code.trimmed(), !m_veterinary);
}

void PrescriptionRecord::departmentChanged(const QString &departmentName)
{
    if (!editable())
        return;
    // The department code must already be in the header: this method reads it from there and is
    // given only the name.
    const QString department = text("BMBM");
    if (department.isEmpty())
        return;
    setText("BMMC", departmentName);
    const QStringList doctors = PrescriptionStaff(m_connection, QStringLiteral("CF"), department, QStringLiteral("处方开据岗"));
    // A list of exactly one name leaves nothing to choose, so it is filled in; with none or
    // several the present entry stays.
    if (doctors.size() == 1)
        setText("CFYS", doctors.first());
    const QStringList dispensers = PrescriptionStaff(m_connection, QStringLiteral("TP"), department, QStringLiteral("处方调配岗"));
    if (dispensers.size() == 1)
        setText("TPRY", dispensers.first());
}

bool PrescriptionRecord::appendLine()
{
    if (!editable())
        return false;
    // Counted before Append, which would include the new row: with 2 lines the new one gets NB 3.
    const int count = m_lines.RecordCount();
    m_lines.Append();
    m_lines.FieldByName(QStringLiteral("ID")).SetValue(m_number);
    m_lines.FieldByName(QStringLiteral("XH")).SetValue(core::MakeShortTimeId(count + 1));
    m_lines.FieldByName(QStringLiteral("NB")).SetValue(count + 1);
    // Zero marks the quantity as not filled; checkLines refuses the save while it stays so.
    m_lines.FieldByName(QStringLiteral("ZL")).SetValue(0);
    return true;
}

void PrescriptionRecord::takeDrug(const db::Dataset &drug)
{
    if (m_lines.IsEmpty() || drug.IsEmpty())
        return;
    // Pairs of line column and drug column. The values are copied into the line, so the stored
    // prescription does not depend on later changes to the drug.
    static const char *const copied[][2] = {{"YPBM", "BM"},     {"YPMC", "MC"},     {"YPGG", "GG"}, {"JXMC", "JXMC"},
                                            {"CDMC", "CDMC"},   {"SCCJ", "SCCJ"},   {"JLDW", "JLDW"}};
    m_lines.Edit();
    for (const auto &c : copied)
        m_lines.FieldByName(QLatin1String(c[0])).SetValue(drug.FieldByName(QLatin1String(c[1])).Value());
    if (m_veterinary) {
        // FindField gives null when the drug query does not select YFYL; the usage is then left as
        // it is. The text is cut to 50 characters.
        if (const db::Field *usage = drug.FindField(QStringLiteral("YFYL")))
            m_lines.FieldByName(QStringLiteral("YFYL")).SetValue(db::convert::toText(usage->Value()).left(50));
        // There is no dosage calculation for animals, so a line starts with one unit instead of 0.
        m_lines.FieldByName(QStringLiteral("ZL")).SetValue(1);
    }
}

void PrescriptionRecord::recalculateLine()
{
    if (m_veterinary || m_lines.IsEmpty())
        return;
    auto v = [this](const char *f) { return m_lines.FieldByName(QLatin1String(f)).Value(); };
    // While an input is missing, ZL keeps its value, a quantity typed by hand included. With a
    // frequency that is not recognised the total is 0, and the line will not pass checkLines.
    if (const std::optional<double> total = CalcTotalQuantity(v("YL"), v("PL"), v("TS"), v("JL"))) {
        m_lines.Edit();
        m_lines.FieldByName(QStringLiteral("ZL")).SetValue(*total);
    }
}

bool PrescriptionRecord::warnIncompatibility(QWidget *window, const db::Dataset &pairs)
{
    // Without an open list of pairs or a drug in the current line there is nothing to compare, and
    // false means no warning was given.
    if (!pairs.Active() || m_lines.IsEmpty())
        return false;
    const QString drug = fieldText(m_lines, QStringLiteral("YPBM"));
    if (drug.isEmpty())
        return false;
    // Every line is walked, the entered one included.
    return core::WarnIncompatibleDrug(window, pairs, m_lines, drug);
}

// Returns the message for the first empty field in list order and puts its name into field; an
// empty result means all are filled, and field is then untouched.
QString PrescriptionRecord::checkRequired(SavePurpose purpose, QString &field) const
{
    struct Required
    {
        const char *field, *label;
    };
    QList<Required> required;
    if (m_veterinary)
        required = {{"XM", "姓名"}, {"CB", "畜别"}, {"CFLY", "处方来源"}, {"CFLX", "处方类型"}, {"CFYS", "处方医师"},
                    {"TPRY", "调配人员"}};
    else {
        required = {{"XM", "姓名"}, {"XB", "性别"}, {"DH", "联系电话"}, {"CFLY", "处方来源"}, {"CFLX", "处方类型"},
                    {"CFYS", "处方医师"}};
        // The dispenser may still be open when a prescription is merely saved, but not when it
        // goes to review. The diagnosis is added after it so that the messages come in this order.
        if (purpose == SavePurpose::Submit)
            required << Required{"TPRY", "调配人员"};
        required << Required{"ZDJG", "诊断结果"};
    }
    for (const Required &r : required)
        if (text(r.field).isEmpty()) {
            field = QLatin1String(r.field);
            return core::FillInFirst(QString::fromUtf8(r.label));
        }
    return {};
}

QString PrescriptionRecord::checkLines()
{
    // A row still being typed must be posted first, or moving through the rows below would work on
    // unfinished input.
    if (m_lines.State() != db::DatasetState::Browse)
        m_lines.Post();
    // From the last row up, because a deletion moves the following rows: removing row 2 of 3 makes
    // row 3 the new row 2, which a walk downwards would skip.
    for (int row = m_lines.RecordCount(); row >= 1; --row) {
        m_lines.SetRecNo(row);
        if (fieldText(m_lines, QStringLiteral("YPBM")).isEmpty())
            m_lines.Delete();
    }
    for (int row = 1; row <= m_lines.RecordCount(); ++row) {
        m_lines.SetRecNo(row);
        // Returns with the unfilled line current, so the position shows which one is meant.
        if (m_lines.FieldByName(QStringLiteral("ZL")).AsFloat() == 0)
            return core::LineNotFilled(m_veterinary ? QStringLiteral("数量") : QStringLiteral("总量"));
    }
    // Closes the gaps the deletions left: lines numbered 1, 3, 4 become 1, 2, 3. Rows already
    // right are not edited and so cause no update.
    for (int row = 1; row <= m_lines.RecordCount(); ++row) {
        m_lines.SetRecNo(row);
        if (m_lines.FieldByName(QStringLiteral("NB")).AsInteger() != row) {
            m_lines.Edit();
            m_lines.FieldByName(QStringLiteral("NB")).SetValue(row);
            m_lines.Post();
        }
    }
    if (!m_lines.IsEmpty())
        m_lines.First();
    return {};
}

bool PrescriptionRecord::stateMoved() const
{
    // A new record has no stored state to compare with.
    if (m_new)
        return false;
    // Reads the database, not the cached header. saveWith calls it inside the transaction, just
    // before writing.
    return db::convert::toText(m_connection.scalar(QStringLiteral("select SFZT from CFD_ZB where ID=?"), {m_number}))
               .trimmed()
           != m_seenState;
}

void PrescriptionRecord::write(const QString &number)
{
    if (number != m_number) {
        // The number service moved a new record past one stored meanwhile.
        m_number = number;
        // The lines refer to the header by ID, so both sides must change before anything is
        // applied.
        m_header.Edit();
        m_header.FieldByName(QStringLiteral("ID")).SetValue(number);
        for (int row = 1; row <= m_lines.RecordCount(); ++row) {
            m_lines.SetRecNo(row);
            m_lines.Edit();
            m_lines.FieldByName(QStringLiteral("ID")).SetValue(number);
            m_lines.Post();
        }
    }
    if (m_header.State() != db::DatasetState::Browse)
        m_header.Post();
    // Header before lines; if the header fails, the lines are not tried. Throwing keeps the caller
    // from reaching its commit.
    if (!m_header.ApplyUpdates(false) || !m_lines.ApplyUpdates(false))
        throw db::Abort();
}

RecordOutcome PrescriptionRecord::save(SavePurpose purpose)
{
    // A plain save has no step of its own in the transaction and no special text for a moved
    // state.
    return saveWith(purpose, {}, {});
}

// The one way a record is stored. Checks come first and touch no tables for writing; then state
// test, write, the optional extra step and the commit follow in one transaction. The extra step
// returns false to say the state has moved, which undoes the write as well. movedRefusal, if
// given, replaces the general failure message in that case.
RecordOutcome PrescriptionRecord::saveWith(SavePurpose purpose, const QString &movedRefusal,
                                           const std::function<bool(const QString &number)> &inTransaction)
{
    if (!m_header.Active() || m_header.IsEmpty())
        return refused({});
    QString field;
    // checkLines runs only after the header is complete, because it alters the lines: blank ones
    // are dropped.
    const QString missing = checkRequired(purpose, field);
    if (!missing.isEmpty())
        return refused(missing, field);
    const QString lineRefusal = checkLines();
    if (!lineRefusal.isEmpty())
        return refused(lineRefusal, QStringLiteral("ZL"));
    bool moved = false;
    try {
        QString number = m_number;
        // Takes the number as an argument because SaveNewDocument may call it with a different one
        // from that first tried.
        auto writeAll = [&](const QString &n) {
            db::Transaction tx(m_connection);
            // Assigned anew on each call, so an earlier attempt does not decide the outcome of a
            // later one.
            moved = stateMoved();
            if (!moved) {
                write(n);
                moved = inTransaction && !inTransaction(n);
            }
            // Leaves by exception, so commit is skipped and the catch below forms the answer.
            if (moved)
                throw core::BusinessError(kStateMoved);
            // The number is recorded in the same transaction as the document, so neither is stored
            // without the other.
            if (m_new)
                core::SaveDocumentNumber(m_connection, kKind, n);
            tx.commit();
        };
        if (m_new)
            core::SaveNewDocument(m_connection, kKind, number, writeAll);
        else
            writeAll(number);
    } catch (const std::exception &e) {
        // Takes both datasets out of edit or insert, so that a failed save does not leave them
        // half-way through a row.
        for (db::Dataset *d : {&m_header, &m_lines})
            if (d->State() != db::DatasetState::Browse)
                d->Cancel();
        // moved tells a lost race from other errors: the first is a refusal with the caller's
        // text, the rest are failures with a reason.
        if (moved && !movedRefusal.isEmpty())
            return refused(movedRefusal);
        return failed(core::kSaveFailed, reasonOf(e));
    }
    // Only after the commit may the cached changes count as stored; marked earlier, they would be
    // lost if the transaction failed.
    for (db::Dataset *d : {&m_header, &m_lines})
        d->CommitUpdates();
    // The next save is then an update: it compares the state and takes no new number.
    m_new = false;
    return done();
}

RecordOutcome PrescriptionRecord::submit()
{
    const QString refusal = QStringLiteral("【提交处方】失败，原因：") + kStateMoved;
    // Only a recorded or returned prescription can go to review; this stops others before anything
    // is checked or written.
    if (m_seenState != kRecorded && m_seenState != kReturned)
        return refused(refusal);
    // Saved and moved on in one transaction, from the state this record shows.
    const RecordOutcome saved = saveWith(SavePurpose::Submit, refusal, [this](const QString &number) {
        return SubmitForReview(m_connection, number, m_seenState);
    });
    // The texts are compared to recognise a moved state, so refusal must be the very string given
    // to saveWith. In that case and on success the stored record is shown again; after a missing
    // field or a database error what the user entered stays for another try.
    if (saved.done || saved.message == refusal)
        load(m_number);
    return saved;
}

RecordOutcome PrescriptionRecord::storeDecision(const QString &decision, const QString &opinion,
                                                const QString &pharmacist)
{
    bool changed = false;
    try {
        // The queue's and the on-site decision are one statement.
        changed = StoreReviewDecision(m_connection, m_number, m_seenState, ReviewDecision{decision, opinion, pharmacist});
    } catch (const std::exception &e) {
        return failed(QStringLiteral("【审方】失败，原因：") + reasonOf(e), reasonOf(e));
    }
    // Re-read in both cases: after success the new state appears, after a refusal the one that
    // prevented it. An exception returns above and leaves the record as it was.
    load(m_number);
    if (!changed)
        return refused(QStringLiteral("【审方】失败，原因：") + kStateMoved);
    return done();
}

// ---- Options

PrescriptionSettings ReadPrescriptionSettings()
{
    PrescriptionSettings s;
    const QString pub = QStringLiteral("Public");
    // The struct's own default is the fallback, so a missing key does not blank the device.
    s.captureDevice = iniText(pub, QStringLiteral("CaptureDevice"), s.captureDevice);
    s.fingerprint = iniText(pub, QStringLiteral("Fingerprint"));
    s.readerPort = iniText(kSection, QStringLiteral("DK"));
    s.readerModel = iniText(kSection, QStringLiteral("XH"));
    // Missing keys give 1, on-site review and, below, password verification. Text that is not a
    // number gives 0 through toInt, the other choice.
    s.reviewMode = iniText(kSection, QStringLiteral("SFLX"), QStringLiteral("1")).toInt();
    s.verificationMode = iniText(kSection, QStringLiteral("YZLX"), QStringLiteral("1")).toInt();
    s.pollSeconds = iniText(kSection, QStringLiteral("JGSJ"));
    s.sound = iniText(kSection, QStringLiteral("Sound"));
    return s;
}

// The sections and keys must match those of ReadPrescriptionSettings. The interval is kept as the
// text typed, not as a number.
void WritePrescriptionSettings(const PrescriptionSettings &s)
{
    const QString pub = QStringLiteral("Public");
    writeIni(pub, QStringLiteral("CaptureDevice"), s.captureDevice);
    writeIni(pub, QStringLiteral("Fingerprint"), s.fingerprint);
    writeIni(kSection, QStringLiteral("DK"), s.readerPort);
    writeIni(kSection, QStringLiteral("XH"), s.readerModel);
    writeIni(kSection, QStringLiteral("SFLX"), QString::number(s.reviewMode));
    writeIni(kSection, QStringLiteral("YZLX"), QString::number(s.verificationMode));
    writeIni(kSection, QStringLiteral("JGSJ"), s.pollSeconds);
    writeIni(kSection, QStringLiteral("Sound"), s.sound);
}

void OpenOptionList(db::Dataset &list, const QString &code)
{
    // The same dataset serves one list after another; changes not yet applied to the previous one
    // are not saved here.
    list.Close();
    list.SetSQL(QStringLiteral("select * from BM_CF where BM=? order by XH"));
    list.SetParams({code});
    list.SetCachedUpdates(true);
    // Replaced at each opening and capturing the code by value, so a new row always belongs to the
    // list now shown.
    list.OnNewRecord = [code](db::Dataset &d) {
        d.FieldByName(QStringLiteral("BM")).SetValue(code);
        // The new row is already counted here.
        d.FieldByName(QStringLiteral("XH")).SetValue(d.RecordCount());
    };
    list.Open();
    // Set after Open, on the field of the list just opened. Typing a name refreshes its initials
    // at once; JP takes at most 20 characters.
    list.FieldByName(QStringLiteral("MC")).OnChange = [](db::Field &f) {
        f.DataSet().FieldByName(QStringLiteral("JP")).SetValue(core::GetPinyinInitials(f.AsString()).left(20));
    };
}

RecordOutcome SaveOptions(const PrescriptionSettings &settings, db::Dataset &list)
{
    // The settings go to the ini file first and stay written even if the option list is refused or
    // fails below.
    WritePrescriptionSettings(settings);
    if (!list.Active())
        return done();
    if (list.State() != db::DatasetState::Browse)
        list.Post();
    for (int row = 1; row <= list.RecordCount(); ++row) {
        list.SetRecNo(row);
        // The walk stops here with the blank row current, so "当前行" in the message is the row the
        // user sees.
        if (fieldText(list, QStringLiteral("MC")).isEmpty())
            return refused(QStringLiteral("当前行[名称]还没有填呢！"), QStringLiteral("MC"));
        // Initials are worked out again for all rows, which also covers names that did not pass
        // through OnChange. Rows that already agree are not edited.
        const QString initials = core::GetPinyinInitials(fieldText(list, QStringLiteral("MC"))).left(20);
        if (fieldText(list, QStringLiteral("JP")) != initials) {
            list.Edit();
            list.FieldByName(QStringLiteral("JP")).SetValue(initials);
            list.Post();
        }
    }
    try {
        db::Transaction tx(*list.GetConnection());
        // Throwing skips the commit; CommitUpdates further down runs only once the transaction is
        // kept.
        if (!list.ApplyUpdates(false))
            throw db::Abort();
        tx.commit();
    } catch (const std::exception &e) {
        return failed(core::kSaveFailed + QStringLiteral("原因：") + reasonOf(e), reasonOf(e));
    }
    list.CommitUpdates();
    return done();
}

// ---- Header edit

PrescriptionHeaderEdit::PrescriptionHeaderEdit(db::Connection &connection, const QString &number)
    : m_connection(connection), m_header(&connection)
{
    m_header.SetSQL(QStringLiteral("select * from CFD_ZB where ID=?"));
    m_header.SetParams({number});
    m_header.SetCachedUpdates(true);
    m_header.Open();
    // With an unknown number the staff lists stay empty, and save and fillPatientFromPartner do
    // nothing.
    if (m_header.IsEmpty())
        return;
    // A clinic's staff lists are those of the department it belongs to.
    const QString recorded = fieldText(m_header, QStringLiteral("BMBM"));
    // If no owning department is found, the recorded one is used itself.
    const QString owning = recorded.isEmpty() ? QString() : core::GetOwningDepartment(recorded);
    const QString department = owning.isEmpty() ? recorded : owning;
    doctors = PrescriptionStaff(connection, QStringLiteral("CF"), department, QStringLiteral("处方开据岗"));
    dispensers = PrescriptionStaff(connection, QStringLiteral("TP"), department, QStringLiteral("处方调配岗"));
    // Reviewing pharmacists are sought in all departments, so unlike the two lists above there is
    // no BMBM condition.
    QSqlQuery q = connection.query(QStringLiteral("select MC from BM_YG where GW like ? order by BM"),
                                   {QStringLiteral("%处方审核岗%")});
    while (q.next())
        pharmacists << q.value(0).toString();
    const std::pair<const char *, const QStringList *> boxes[] = {{"CFYS", &doctors}, {"TPRY", &dispensers},
                                                                   {"SFYS", &pharmacists}};
    for (const auto &[field, list] : boxes)
        if (list->size() == 1) {
            m_header.Edit();
            m_header.FieldByName(QLatin1String(field)).SetValue(list->first());
        }
}

void PrescriptionHeaderEdit::fillPatientFromPartner(const QString &code)
{
    // Address, birth date, phone and identity number are included whatever the installation's
    // mode.
    if (!m_header.IsEmpty() && !code.trimmed().isEmpty())
        takePartner(m_connection, m_header, code.trimmed(), true);
}

RecordOutcome PrescriptionHeaderEdit::save()
{
    if (m_header.IsEmpty())
        return refused({});
    // Stricter than checkRequired: the record may already have been reviewed, so dispenser and
    // pharmacist must be named too. The first empty field is reported.
    static const char *const required[][2] = {{"XM", "姓名"},       {"XB", "性别"},     {"DH", "联系电话"},
                                              {"CFLY", "处方来源"}, {"CFLX", "处方类型"}, {"CFYS", "处方医师"},
                                              {"TPRY", "调配人员"}, {"SFYS", "审方药师"}};
    for (const auto &r : required)
        if (fieldText(m_header, QLatin1String(r[0])).isEmpty())
            return refused(core::FillInFirst(QString::fromUtf8(r[1])),
                           QLatin1String(r[0]));
    try {
        // Takes the value still being edited into the row before the columns are read.
        if (m_header.State() != db::DatasetState::Browse)
            m_header.Post();
        const QString number = fieldText(m_header, QStringLiteral("ID"));
        // Only the patient and the staff are written: the state, the review and the lines stay
        // whatever the queue did to them meanwhile.
        static const char *const columns[] = {"BM", "XM", "XB", "NL", "SR", "DZ", "DH", "SFZH",
                                              "CFLY", "CFLX", "CFYS", "TPRY", "SFYS"};
        QStringList sets;
        QVariantList values;
        for (const char *c : columns) {
            sets << QLatin1String(c) + QStringLiteral("=?");
            values << m_header.FieldByName(QLatin1String(c)).Value();
        }
        // The number comes last because its question mark, in the where clause, follows those of
        // the set list.
        values << number;
        db::Transaction tx(m_connection);
        m_connection.execute(QStringLiteral("update CFD_ZB set ") + sets.join(QLatin1Char(',')) + QStringLiteral(" where ID=?"),
                             values);
        tx.commit();
    } catch (const std::exception &e) {
        return failed(core::kSaveFailed, reasonOf(e));
    }
    // The values were stored by the statement above, so the cached copies are dropped instead of
    // being applied a second time; Requery then brings in the stored row with its present state.
    m_header.CancelUpdates();
    m_header.Requery();
    return done();
}

} // namespace lumora::retail
