#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace lumora::db {
class Dataset;
}

// The counter split slip belongs to the inventory documents, above the sales windows that open it
// on their current line: the programs register it, and "拆零[&C]" stays disabled until they have.
namespace lumora::documents {

// What the slip hands back: all empty unless whole units were split and audited in it.
struct SplitSlipResult
{
    QString splitDrug, looseDrug, looseBatch;
    bool split() const { return !splitDrug.isEmpty(); }
};

// Opens the slip modally for the sale's department (the header's BMBM) and the drug of its current
// line (the line's YPBM), and returns what it split.
using SplitSlipDialog =
    std::function<SplitSlipResult(QWidget *owner, const db::Dataset &saleHeader, const db::Dataset &saleLine)>;
void SetSplitSlipDialog(SplitSlipDialog dialog);
// Empty while no program registered one.
const SplitSlipDialog &RegisteredSplitSlipDialog();

// Where a sale puts the loose drug: on the current line when it held the split drug or no drug,
// else on a new line.
inline bool SplitReusesLine(const SplitSlipResult &result, const QString &currentDrug)
{
    return currentDrug.trimmed().isEmpty() || currentDrug.trimmed() == result.splitDrug;
}

} // namespace lumora::documents
