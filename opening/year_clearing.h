#pragma once

// The year-end clearing: what the carried years leave behind is removed from the tables the
// catalogue marks (IsEnd), in one transaction, once every carry step of the year has run.
// Window-free but for RunYearClearing, which asks the clearing's questions first.
#include <QDate>
#include <QString>

#include <functional>

class QWidget;

namespace lumora::db {
class Connection;
} // namespace lumora::db

namespace lumora::opening {

// "[2020]年还没有结转完成，不能清理！"
QString ClearingNotCarriedText(int year);
// 1 January of year + 1: the rows dated before it belong to the years being cleared.
QDate ClearingCutOff(int year);

struct YearClearing
{
    int year = 0;
    // False after 否 to the codes question: the documents before the cut-off that hold codes not
    // yet marked sent stay, with their lines, settlement rows and codes.
    bool clearUnsentCodes = true;
    // Called inside the transaction after each table's rows went (tests pause or fail there).
    std::function<void(const QString &table)> afterTable;
};

// How many documents dated before the cut-off of `year` hold supervision codes (JG_JGDTB) not
// yet marked sent; the clearing asks about them before it starts.
int UnsentCodeDocumentCount(db::Connection &connection, int year);

// Removes, in one transaction, from every marked table the rows dated before the cut-off (by the
// declared date column; lines, settlement rows and codes with their header; a table with no date
// at all is emptied), and the opening documents dated before it. Kept with everything that is
// theirs: prepaid expenses with an item still to amortise (WTX > 0), audited transfers not yet
// accepted (goods in transit), audited sales orders with an open reserved quantity (WFSL > 0),
// and after 否 the documents holding unsent codes. Returns the rows removed. Refuses with
// core::BusinessError (ClearingNotCarriedText) until all five carry steps of the year ran;
// any error rolls the whole clearing back.
qint64 ClearYear(db::Connection &connection, const YearClearing &clearing);

// "第三步：清理帐套": the refusal of a year not carried, the confirmation, the codes question (when
// there are such documents), the clearing and its outcome, all through the message boxes. True
// when the year was cleared.
bool RunYearClearing(QWidget *owner, db::Connection &connection, int year);

} // namespace lumora::opening
