#pragma once

#include <QString>

namespace lumora::db {
class Connection;
}

namespace lumora::accounting {

// A summary typed into a voucher or template line, through the phrase list BM_ZY: the phrase
// whose code is the text or the one whose initials hold it; several are offered in the phrase
// picker; none leaves the text as typed. False when the picker was cancelled (the summary then
// stays as it was).
bool LookUpSummary(db::Connection &connection, const QString &typed, QString &summary);

} // namespace lumora::accounting
