#pragma once

#include "forms/documents/engine.h"

namespace lumora::documents {
struct DocumentWindowKind;
}

#include <QString>

// The assembly document (组装单) without a window: a kit drug made of its parts as the kit's
// definition (YP_ASS) lists them. Its audit takes the parts out of their batches' stock rows and
// puts the kit units, at the parts' cost plus the assembly fee, into the kit batch's row.
namespace lumora::inventory {

inline const QString kAssemblyKind = QStringLiteral("ASS");
// Its numbers are drawn and stored under a kind of their own.
inline const QString kAssemblyNumbering = QStringLiteral("ZZD");

// The header's FY := SL × ASS_FY, rounded to 2 places: a changed quantity replaces a typed fee.
void ApplyAssemblyFee(db::Dataset &header);

// Every line replaced by the parts the header's SL of the kit needs, each spread over the part's
// batches in the warehouse of the owning department (earliest expiry first, among equal expiry
// the highest batch first, rows without expiry last), each batch up to its available quantity at
// its average cost; what no batch covers goes on a line without batch at the part's purchase
// price. The definition rows are read by ASS_YPBM. Then the totals. Returns "该药品无组装信息！"
// when the kit has no definition (and no lines are left), else an empty text.
QString BuildAssemblyLines(documents::DocumentEngine &engine, const QString &department);

// The header's JE := FY + the lines' JE, and DJ := JE / SL at the price decimals while SL is not
// 0; returns the lines' JE (the parts' cost without the fee).
double ApplyAssemblyTotals(documents::DocumentEngine &engine);

class AssemblyHooks : public documents::DocumentHooks
{
public:
    documents::Outcome checkHeader(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    QString checkLine(documents::DocumentEngine &engine, documents::SaveMode mode) override;
    void applyTotals(documents::DocumentEngine &engine) override;
    void declareLocks(documents::PostingContext &context) override;
    // The kit's row first, then the parts from the last line to the first.
    void beginPosting(documents::PostingContext &context) override;
    void postLine(documents::PostingContext &context) override;
};

// The kind, registered with the other inventory kinds.
documents::DocumentKind AssemblyKind(documents::DocumentWindowKind &window);

} // namespace lumora::inventory
