#pragma once

#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace lumora::db {
class Dataset;
class Field;
}

namespace lumora::core {

// Pinyin initials (the JP columns). ASCII is copied unchanged; a Chinese character gives the
// upper-case initial of its reading: GB2312 characters from their GBK code (no database
// access), every other character from the account set's own table GG_HZ. A character without
// an initial contributes nothing. Never fails: without a connection GG_HZ counts as empty.
QString GetPinyinInitials(const QString &text);
// The same, also stored in `initials`.
QString GetPinyinInitials(const QString &text, QString &initials);
// The initial of one character (a surrogate pair counts as one), or "" when it has none.
QString GetPinyinInitialOfChar(const QString &character);

// `text` cut to the width of field's column: the width `table` declares for it in the catalogue,
// else the field's own size; unchanged when neither is known.
QString FitColumnWidth(const QString &text, const QString &table, const db::Field &field);

// Asks "您确信要重新生成简拼吗？"; on Yes rewrites `initialsColumn` of every visible row of the
// dataset from `nameColumn` and writes all pending changes in one transaction on the dataset's
// connection, each cut to its column's width. Reports success or failure in a message; true when saved. On failure the table is
// unchanged; a dataset without cached updates also gets its old values back in memory.
bool RegeneratePinyinInitials(const QString &nameColumn, const QString &initialsColumn,
                              db::Dataset &dataset, QWidget *window = nullptr);

// Called when the barcode TM of a drug row is typed (the caller stores it afterwards). When
// another row of `table` already has the barcode, asks whether it is right; when it has 13
// characters, fills the empty columns of the drug row from the barcode library's CodeBar row.
// True when the user declined the duplicate or the row was filled.
bool CheckBarcodeAndFill(db::Dataset &drug, const QString &table, const QString &barcode,
                         QWidget *window = nullptr);
// The same for the approval number PZWH, with the library's BWM table, consulted for numbers
// longer than 14 GBK bytes.
bool CheckApprovalNoAndFill(db::Dataset &drug, const QString &table, const QString &approvalNo,
                            QWidget *window = nullptr);

// The barcode library file from Default.ini [Public] CodeBarStorage ("DB_Codebar.db" under
// DATA/ of the program folder by default; ".mdb" names of older installations mean the ".db"
// file); empty when the setting is empty.
QString BarcodeLibraryPath();
// True when the library file exists, building it first when it is missing and its row files
// (<folder>/<name>/<TABLE>.jsonl beside it, as shipped) are there. Silent on failure.
bool EnsureBarcodeLibrary(const QString &path);
// Builds the SQLite library `dbPath` from the row files of `rowFolder`, one table per file; the
// file appears only once it is complete. False with a reason on failure.
bool BuildBarcodeLibrary(const QString &rowFolder, const QString &dbPath, QString *error = nullptr);

// The preset level of a new member: the BM_HYJB row with the highest discount percentage ZK
// (ties by code). Without levels: price kind "零售价", discount 100, the rest left as they are.
void GetDefaultMemberLevel(QString &levelCode, QString &priceKind, QString &doublePoints,
                           QString &autoUpgrade, double &discount);

// The check character of a resident ID-card number from its first 17 digits ("" when it has
// fewer than 17 characters or a non-digit among them).
QString GetIdCardCheckDigit(const QString &number);
// A 15- or 18-character resident ID-card number: length, century, month, day and check
// character, the first failing rule giving `error`. True (and an empty error) when valid.
bool ValidateIdCardNumber(const QString &number, QString &error);

// The delayed call: runs `callback` once, with no sender, on the user-interface thread after
// `delayMs` (0: on the next pass of the event loop); returns at once. It is dropped when
// `receiver` (the form whose handler it is) is destroyed first.
using CallBack = std::function<void(QObject *sender)>;
void StartCallBackThread(int delayMs, QObject *receiver, CallBack callback);

} // namespace lumora::core
