#pragma once

// The drug pairs that must not be dispensed together (GG_PWJJ), as the prescription forms, the
// sales slip and the counter sale read them while lines are entered.

#include <QString>
#include <QVariant>

class QWidget;

namespace lumora::db {
class Dataset;
}

namespace lumora::core {

// Opens `pairs` (on the main connection when it has none) on every pair in both orders, columns
// BM1, BM2 and JJJB, ordered by BM1, BM2. A form opens it once and keeps it.
void OpenIncompatibilityList(db::Dataset &pairs);

// The warning level of the pair (first, second) in the opened list; an invalid QVariant when the
// two drugs are not a pair. Either order of a stored pair is found.
QVariant IncompatibilityLevel(const db::Dataset &pairs, const QString &first, const QString &second);

// After a drug was entered into a line: the lines are walked from the first (the entered line,
// skipRow 0-based, left out) and the first line whose drug forms a pair with `drug` is shown in
// "该药品与以下药品有配伍禁忌，请注意！" with its code, name and the level (caption "提示：",
// warning). No level blocks the entry. True when a warning was shown. The lines' cursor does not
// move.
bool WarnIncompatibleDrug(QWidget *window, const db::Dataset &pairs, const db::Dataset &lines,
                          const QString &drug, int skipRow = -1,
                          const QString &codeField = QStringLiteral("YPBM"),
                          const QString &nameField = QStringLiteral("YPMC"));

} // namespace lumora::core
