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
// (numbers already stored in the kind's _ZB table are skipped); nothing is reserved. The day's
// counter row is made with one atomic statement, so computers asking at once all get an answer.
QString NewDocumentNumber(const QString &kind);
QString NewDocumentNumber(db::Connection &connection, const QString &kind);
void NewDocumentNumber(const QString &kind, QString &number);
// Moves the operator's counter to the saved number's last four digits (today's row only).
void SaveDocumentNumber(const QString &kind, const QString &number);
void SaveDocumentNumber(db::Connection &connection, const QString &kind, const QString &number);
// The proposed number when the kind's _ZB table does not hold it, else the next free number with
// the same prefix. For a save that collided with the same operator saving on another computer.
QString ClaimDocumentNumber(const QString &kind, const QString &proposed);
QString ClaimDocumentNumber(db::Connection &connection, const QString &kind, const QString &proposed);
// Inside the caller's write transaction: holds the operator's counter row of `counterKind` (the
// kind when empty) until the commit, so that the same operator's new documents of that counter on
// other computers queue here, then claims the number as ClaimDocumentNumber does. The counter
// itself does not move.
QString TakeDocumentNumber(db::Connection &connection, const QString &kind, const QString &proposed,
                           const QString &counterKind = {});
// Runs save(number) (which writes the new document on `connection`, in a transaction that joins
// the one opened here) after taking the number; the first free one is taken under the counter's
// row, so saves of one operator at once all land on numbers of their own. When a save still fails
// because the number was stored meanwhile, takes the next free number once and saves again.
// `number` holds the number finally used. Errors of the second attempt propagate.
void SaveNewDocument(const QString &kind, QString &number,
                     const std::function<void(const QString &number)> &save);
void SaveNewDocument(db::Connection &connection, const QString &kind, QString &number,
                     const std::function<void(const QString &number)> &save, const QString &counterKind = {});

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
