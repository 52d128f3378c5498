#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

// The rules every document with drug supervision codes (JG_JGDTB rows, one per package code and
// document line) follows. A document keeps its code rows in a dataset of its own, linked to the
// lines by UID, and writes them in its save transaction; these routines never show a question
// and read or write the database only where they say so. Checks return true when the action is
// refused, after their message (caption "提示：").
namespace lumora::documents {

// The refusal of a scanned code's shape, empty when it is a supervision code: 16 or 20
// characters, the 16-character code beginning "1", the 20-character one "8".
QString SupervisionCodeRefusal(const QString &code);

// The codes in stock for a department, drug and batch: of the audited codes of that key, those
// that came in (ZT 1) more often than they went out (ZT 2), so a code sold and taken back is in
// stock again. Ordered by code.
QStringList CodesInStock(const db::Connection &connection, const QString &department, const QString &drug,
                         const QString &batch);

// The number of rows of `codes` (its visible rows) that carry the line link `uid`; 0 for an
// empty uid.
int CountLineCodes(const db::Dataset &codes, const QString &uid);
// True when the code is among the rows of `codes` (every line of the document).
bool DocumentHasCode(const db::Dataset &codes, const QString &code);

// A code typed or scanned into a document's drug cell or barcode box that the document already
// carries: "该电子监管码重复(已扫过)！".
bool CheckDocumentCodeRepeated(QWidget *window, const db::Dataset &codes, const QString &code);
// The current line has codes, so its drug may not change:
// "该行已输入有[电子监管码]，不能再修改[药品编码]！".
bool CheckLineDrugLocked(QWidget *window, const db::Dataset &lines, const db::Dataset &codes);
// The save check while codes are required: the first line with a drug that is supervised
// (JG "T") and has no UID becomes current and is refused with "当前行的[电子监管码]还没有填写呢！".
// Passes without looking when `required` is false.
bool CheckLinesCoded(QWidget *window, db::Dataset &lines, bool required);

// Deletes every code row of the document (the document's delete); returns the rows deleted.
int DeleteDocumentCodes(const db::Connection &connection, const QString &kind, const QString &number);
// The audit and its cancel: SH of every code row of the document := "T" or "F", in the caller's
// transaction. Returns the rows changed.
int SetDocumentCodesAudited(const db::Connection &connection, const QString &kind, const QString &number,
                            bool audited);

} // namespace lumora::documents
