#pragma once

// The opening stock document (QCKCD) without a window: its kind, its line checks and the posting
// of its approval and cancel into the stock rows.
#include "forms/documents/engine.h"

#include <QString>

namespace lumora::opening {

inline const QString kOpeningStockKind = QStringLiteral("QCKCD");

// Registers the kind with the document engine; later calls change nothing.
void RegisterOpeningStockKind();
const documents::DocumentKind &OpeningStockKind();

// The current line's refusal, empty when it may be stored: every check runs and the last that
// fails is named (warehouse, quantity, batch, supervision codes when required, expiry).
QString OpeningStockLineRefusal(const db::Dataset &lines, bool codesRequired);

} // namespace lumora::opening
