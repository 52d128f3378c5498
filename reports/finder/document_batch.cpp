/*
 * Runs audit or cancel over a list of documents by handing each suitable row to an opener
 * callback. RunDocumentBatch first rules out kinds that are skipped or have no form, then silences
 * success boxes through a scope object and walks the rows backwards.
 */
#include "reports/finder/document_batch.h"

#include "core/session/session.h"
#include "forms/documents/kinds.h"
#include "forms/documents/window_kinds.h"
#include "reports/finder/finder_kinds.h"

#include <QCoreApplication>

namespace lumora::reports {

namespace {

// Success boxes stay off while the batch runs, whatever ends it.
class SuccessPromptOff
{
public:
    SuccessPromptOff() : m_was(core::Settings().ShowSuccessPrompt) { core::Settings().ShowSuccessPrompt = false; }
    ~SuccessPromptOff() { core::Settings().ShowSuccessPrompt = m_was; }
    SuccessPromptOff(const SuccessPromptOff &) = delete;
    SuccessPromptOff &operator=(const SuccessPromptOff &) = delete;

private:
    bool m_was;
};

} // namespace

bool DocumentFormRegistered(const QString &table)
{
    const admin::OpenerKey *key = admin::FindOpenerKey(table);
    if (!key)
        return false;
    if (documents::FindDocumentWindow(key->kind))
        return true;
    if (!documents::FindDocumentKind(key->kind))
        return false;
    const documents::DocumentWindowKind *window = documents::FindDocumentWindowKind(key->kind);
    // A registered kind is not enough by itself: its window entry must also have a way to open.
    return window && (window->openForm || window->openModal);
}

int RunDocumentBatch(QWidget *owner, const QString &table, const QList<BatchRow> &rows, admin::OpenMode mode,
                     const DocumentOpener &open)
{
    if (mode == admin::OpenMode::Show)
        return 0;
    const FinderKind *kind = FindFinderKind(table);
    if ((kind && kind->batchSkipped) || !DocumentFormRegistered(table))
        return 0;
    const QString wanted = mode == admin::OpenMode::Audit ? QStringLiteral("F") : QStringLiteral("T");
    SuccessPromptOff quiet;
    int handed = 0;
    // The signed index lets an empty list start at -1 and skip the loop; three rows go 2, 1, 0.
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        if (rows.at(i).state != wanted)
            continue;
        // The opener's result is not looked at, so the count includes documents it did not change.
        open(owner, table, rows.at(i).number, mode);
        ++handed;
        QCoreApplication::processEvents();
    }
    return handed;
}

} // namespace lumora::reports
