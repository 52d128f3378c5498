#pragma once

#include <QList>
#include <QString>

class QWidget;

// Opens a document named by any text callers hold for its kind (a header table, a journal's kind
// code, a stock card's kind name) in its kind's form. The kinds' forms belong to their
// subsystems, which register them in the document kind registry; the opener knows only the keys.
namespace lumora::admin {

enum class OpenMode {
    Show = 0,
    Audit = 1,  // then presses the form's 审核通过
    Cancel = 2, // then presses the form's 取消审核
};

struct OpenerKey
{
    QString key;      // the texts a caller's kind text is looked for in
    QString kind;     // the registered kind it opens ("RKD")
    QString menuItem; // the menu right it needs; empty for the kinds opened without one
    QString caption;  // shown in the refusal and in the not-available notice
};

// In the order they are tried: the first key holding the kind text wins.
const QList<OpenerKey> &OpenerKeys();
// The key a kind text chooses, or nullptr.
const OpenerKey *FindOpenerKey(const QString &kindText);

// True when the operator holds the menu right `item`; otherwise false after the refusal. The
// rights are read from the database each time, so a change made meanwhile applies at once.
bool CheckMenuRight(QWidget *owner, const QString &item, const QString &caption);

// Refusals and errors are shown to the user; an empty text or number does nothing. True when the
// document's window was opened.
bool OpenDocumentForm(QWidget *owner, const QString &kindText, const QString &number, OpenMode mode = OpenMode::Show);

} // namespace lumora::admin
