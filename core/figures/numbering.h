#pragma once

#include <QDate>
#include <QString>

#include <functional>

namespace lumora::db {
class Connection;
}

namespace lumora::core {

// Date texts of numbers and file names.
QString CurrentDateYmd();             // Session().CurrentRQ as "yyyyMMdd"
QString DateYmd(const QDate &date);

// yymmdd + operator part + account-set part + 4-digit daily counter. Proposes the next number
// (numbers already stored in the kind's _ZB table are skipped); nothing is reserved.
QString NewDocumentNumber(const QString &kind);
void NewDocumentNumber(const QString &kind, QString &number);
// Moves the operator's counter to the saved number's last four digits (today's row only).
void SaveDocumentNumber(const QString &kind, const QString &number);
// The proposed number when the kind's _ZB table does not hold it, else the next free number with
// the same prefix. For a save that collided with the same operator saving on another computer.
QString ClaimDocumentNumber(const QString &kind, const QString &proposed);
// Runs save(number) (which writes the new document in its own transaction); when it fails because
// another computer stored the same number meanwhile, takes the next free number once and saves
// again. `number` holds the number finally used. Errors of the second attempt propagate.
void SaveNewDocument(const QString &kind, QString &number,
                     const std::function<void(const QString &number)> &save);

// The previous ("prior") or next document number visible to the operator.
QString AdjacentDocumentId(const QString &kind, const QString &current, const QString &direction);
void AdjacentDocumentId(const QString &kind, const QString &current, const QString &direction,
                        QString &number);

// Time ids. Within the process an id never repeats: one equal to (or below) the last issued
// moves on to the next value, keeping its width.
QString MakeTimeId(int n);            // "yyMMhhmmsszzz" + 5 digits (n 0 = random)
void MakeTimeId(int n, QString &id);
int MakeShortTimeId(int n);           // mmss followed by n in 5 digits, as an integer
QString MakeLongTimeId();             // "yyyyMMddhhmmsszzz"
void MakeLongTimeId(QString &id);

// One GG_LOG row (only while the main connection is open; a failed insert is not reported).
void WriteSystemLog(const QString &content);

} // namespace lumora::core
