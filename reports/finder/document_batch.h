#pragma once

#include "admin/opener.h"

#include <QList>
#include <QString>

#include <functional>

class QWidget;

// The administrator's batch audit and cancel over the documents a finder lists: each document
// goes through its own form (the document opener), which checks, asks, posts in its own
// transaction and reports; the batch only walks the rows.
namespace lumora::reports {

struct BatchRow
{
    QString number;
    QString state; // SH
};

using DocumentOpener = std::function<bool(QWidget *owner, const QString &kindText, const QString &number,
                                          admin::OpenMode mode)>;

// Whether anybody registered a form (or a window of its own) for the kind the table's opener key
// chooses; the kinds without one are listed but neither opened nor batch-audited.
bool DocumentFormRegistered(const QString &table);

// Hands every row of `table` whose state the action changes ("F" audit, "T" cancel) to `open`,
// last row first (the list is in date order, so the newest first), pending events processed after
// each. Kinds the batch leaves alone (transfers of money, recharges, replenishments, shift
// handovers) and kinds without a form hand nothing. Success boxes are off meanwhile and the
// setting is back on every way out. Returns how many documents were handed over.
int RunDocumentBatch(QWidget *owner, const QString &table, const QList<BatchRow> &rows, admin::OpenMode mode,
                     const DocumentOpener &open = admin::OpenDocumentForm);

} // namespace lumora::reports
