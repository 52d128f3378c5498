#pragma once

#include <QString>

namespace lumora::db {
class Dataset;
}

// What the engine and the document windows both read off a document's datasets.
namespace lumora::core {

// True when a batch-update dataset holds unsaved changes. A row being edited or inserted is first
// posted into the change cache (nothing is written). A dataset without cached updates only counts
// the row being edited.
bool HasPendingChanges(db::Dataset &dataset);

// ZY of a document header: the document name of the kind (GG_PZ.FullName of the first ShortName
// beginning with the kind) without "单", followed by "[source]" when a source is given. Without a
// GG_PZ row nothing changes. Uses SQL_DM_1.
void FillDocumentSummary(const QString &kind, db::Dataset &header, const QString &source);

} // namespace lumora::core
