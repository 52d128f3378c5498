#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// What fills a prescription faster or documents it, without a window: a doctor's templates per
// disease, the doctor's own drug library per prescription category, the repeat visit and the five
// pictures. All of them work on the open header and lines; only templates and the library are
// stored by themselves, each save in one transaction.
namespace lumora::retail {

// The line columns a template, the library and a repeat visit copy.
extern const char *const kPrescriptionLineColumns[14];

// Appends a line to the prescription's lines; the window's own insertion (NB, XH) by default.
using NewPrescriptionLine = std::function<void(db::Dataset &lines)>;
// NB := the line count + 1, XH := MakeShortTimeId of it.
void AppendPrescriptionLine(db::Dataset &lines);

// ---- templates ----------------------------------------------------------------------------------

// The operator's templates for the disease; closed for no disease.
void OpenTemplateList(db::Dataset &list, const QString &disease);
// Every line replaced by the template's, in their stored order; the first line current.
void ApplyTemplate(const db::Connection &connection, const QString &templateId, db::Dataset &lines,
                   const NewPrescriptionLine &newLine = AppendPrescriptionLine);
// The template's lines replaced by the prescription's, XH 1, 2, 3 …, in one transaction. Throws
// on failure, nothing written.
void SaveTemplateLines(db::Connection &connection, const QString &templateId, db::Dataset &lines);
// A new template of the operator for the disease with the prescription's lines; its key.
QString SaveTemplateAs(db::Connection &connection, const QString &name, const QString &disease,
                       db::Dataset &lines);
void DeleteTemplate(db::Connection &connection, const QString &templateId);

// ---- the drug library ---------------------------------------------------------------------------

// The operator's rows of the category and every category under it, ticks cleared; the root "*"
// and no category leave it closed.
void OpenDrugLibrary(db::Dataset &rows, const QString &category);
// A new row's key, order, tick, category and owner.
void StartLibraryRow(db::Dataset &rows, const QString &category);
// Rows without a drug go, NB := position, written in one transaction. Throws on failure.
void SaveDrugLibrary(db::Connection &connection, db::Dataset &rows);
// A changed dose, frequency, days, dose per unit or tick: the row's ZL from them.
void RecalcLibraryRowTotal(db::Dataset &rows);
// 整行复制 / 整行粘贴: every column but ID and NB.
QHash<QString, QVariant> CopyLibraryRow(const db::Dataset &rows);
void PasteLibraryRow(db::Dataset &rows, const QHash<QString, QVariant> &values);
// 全选 / 全撤.
void TickAllLibraryRows(db::Dataset &rows, bool ticked);
// The filter by item ("全部", "编码", "名称", "简拼", "规格", "剂型", "产地", "厂家"): rows whose
// column (any of them for "全部") contains the text; an empty text removes it.
void FilterDrugLibrary(db::Dataset &rows, const QString &item, const QString &text);
// A double click takes the current row, 选中 every ticked one, in list order: each fills the
// current line when it has no drug, else a new one.
void TakeLibraryRows(db::Dataset &rows, db::Dataset &lines, bool tickedOnly,
                     const NewPrescriptionLine &newLine = AppendPrescriptionLine);

// ---- the repeat visit ---------------------------------------------------------------------------

inline const QString kNoEarlierPrescription = QStringLiteral("未找到该会员历史处方记录！");

// The earlier prescription a new one repeats: the member's latest passed one but this; empty when
// none.
QString LatestPassedPrescription(const db::Connection &connection, const QString &member, const QString &except);
// A new prescription's diagnosis and remark from its source.
void CopyRepeatDiagnosis(const db::Connection &connection, const QString &source, db::Dataset &header);
// A new prescription made from a stored one: the patient, the source, type, doctor, dispenser,
// diagnosis and remark.
void CopyRepeatPatient(const db::Connection &connection, const QString &source, db::Dataset &header);
// Every line replaced by the source's lines, in their order.
void CopyRepeatLines(const db::Connection &connection, const QString &source, db::Dataset &lines,
                     const NewPrescriptionLine &newLine = AppendPrescriptionLine);

// ---- pictures -----------------------------------------------------------------------------------

// What 浏览 shows: stamped (core::StampedPicture over core::ReviewedStampPath()) unless the prescription's SH is "F".
QByteArray PictureToShow(const QByteArray &jpeg, const QString &sh);

} // namespace lumora::retail
