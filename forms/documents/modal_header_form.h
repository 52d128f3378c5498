#pragma once

#include "forms/documents/frame.h"

#include <QSize>
#include <QStringList>

#include <memory>

class QCloseEvent;
class QDialog;
class QToolButton;

namespace lumora::documents {

class ModalFormHost;

// A document of a header alone (no lines, no line tools, no export), shown as a modal dialog
// over its owner and freed by its caller: the recharge, the redemption, the fund transfer. Esc
// and the close button keep what is still being typed in a box, then ask the frame's close
// question; a new document nobody has touched since it was started (for a partner the caller
// gave, say) is dropped without asking.
class ModalHeaderForm : public TDocumentForm
{
    Q_OBJECT

public:
    ~ModalHeaderForm() override;

    // Shows the form modally over its owner until it closes, then closes the form.
    void ShowModal();
    // A dialog that owns the form and closes it when freed (a menu command's dialog).
    static QDialog *MakeOwningDialog(QWidget *owner, std::unique_ptr<ModalHeaderForm> form);

    // 热键[&H] on the top tool bar, before its first separator: the lower bar is hidden.
    QToolButton *tbHotKey1 = nullptr;

protected:
    // The dialog is named after the kind's form class and opens at `size`.
    ModalHeaderForm(const DocumentKind &kind, QWidget *owner, QSize size);

    // The stored document of `number`, or a new one under it; a new number when it is empty
    // (a failure to draw one is said and nothing opens).
    void OpenNumber(const QString &number);
    // A new document whose partner the caller gives (as PartnerEntered takes `typed`); the header
    // as it then stands counts as untouched.
    void OpenForPartner(const QString &code, bool typed);

    // The form's own part of a load (DocumentLoaded of other forms), before the untouched header
    // is noted.
    virtual void HeaderLoaded() {}
    void DocumentLoaded() final;
    void closeEvent(QCloseEvent *event) override;

private:
    QStringList headerValues() const;

    QWidget *m_owner = nullptr;
    QSize m_size;
    ModalFormHost *m_host = nullptr;
    // The header of a new document as it was started; empty for a stored one.
    QStringList m_started;
};

} // namespace lumora::documents
