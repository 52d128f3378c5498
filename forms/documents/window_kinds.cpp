/*
 * Holds two process-wide registries keyed by document kind: the window facts, and the openers of
 * windows outside the common document form. Subsystems fill them, and callers search them without
 * regard to case. Registering a code again overwrites its entry in place, so a pointer handed out
 * earlier stays valid and shows the new contents.
 */
#include "forms/documents/window_kinds.h"

#include <deque>

namespace lumora::documents {

namespace {

// Deques keep the addresses handed out while windows are added.
std::deque<std::pair<QString, DocumentWindowKind>> &windowKinds()
{
    // Built on the first call, so a registration made during static initialisation already finds
    // the list.
    static std::deque<std::pair<QString, DocumentWindowKind>> kinds;
    return kinds;
}

} // namespace

void RegisterDocumentWindowKind(const QString &kind, const DocumentWindowKind &window)
{
    for (auto &w : windowKinds())
        if (w.first.compare(kind, Qt::CaseInsensitive) == 0) {
            w.second = window;
            return;
        }
    windowKinds().emplace_back(kind, window);
}

void RegisterDocumentKind(const DocumentKind &kind, const DocumentWindowKind &window)
{
    RegisterDocumentKind(kind);
    RegisterDocumentWindowKind(kind.kind, window);
}

const DocumentWindowKind *FindDocumentWindowKind(const QString &kind)
{
    for (const auto &w : windowKinds())
        if (w.first.compare(kind, Qt::CaseInsensitive) == 0)
            return &w.second;
    return nullptr;
}

const DocumentWindowKind &WindowKindOf(const QString &kind)
{
    // One shared object that lives as long as the program, so the reference holds for unregistered
    // kinds too; a caller that keeps it does not see a kind registered afterwards.
    static const DocumentWindowKind defaults;
    const DocumentWindowKind *window = FindDocumentWindowKind(kind);
    return window ? *window : defaults;
}

namespace {

std::deque<std::pair<QString, DocumentWindowOpener>> &windows()
{
    static std::deque<std::pair<QString, DocumentWindowOpener>> openers;
    return openers;
}

} // namespace

void RegisterDocumentWindow(const QString &kind, DocumentWindowOpener open)
{
    for (auto &w : windows())
        if (w.first.compare(kind, Qt::CaseInsensitive) == 0) {
            w.second = std::move(open);
            return;
        }
    windows().emplace_back(kind, std::move(open));
}

const DocumentWindowOpener *FindDocumentWindow(const QString &kind)
{
    for (const auto &w : windows())
        if (w.first.compare(kind, Qt::CaseInsensitive) == 0)
            return &w.second;
    return nullptr;
}

} // namespace lumora::documents
