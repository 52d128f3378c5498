/*
 * Runs a header-only document form as a modal dialog, hosted either by a local dialog in
 * ShowModal() or by a heap dialog that owns the form. Once a new document is loaded, its header is
 * kept as text in m_started. closeEvent() compares the header with that snapshot, lets the base
 * class decide on closing, and ends the host only when the close was accepted.
 */
#include "forms/documents/modal_header_form.h"

#include "core/figures/numbering.h"
#include "forms/documents/fields.h"
#include "forms/documents/modal_host.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>

namespace lumora::documents {

using namespace lumora::core;

namespace {

// The menu's dialog: it owns the form it hosts.
class OwningHost : public ModalFormHost
{
public:
    // The base class is initialised first, so form.get() and Kind() are read before the move
    // empties `form`.
    OwningHost(QWidget *owner, std::unique_ptr<ModalHeaderForm> form, QSize size)
        : ModalFormHost(owner, form.get(), form->Kind().formClass, size), m_form(std::move(form))
    {
    }
    ~OwningHost() override
    {
        // Runs while m_form still holds the form; the member frees it after this body, and the
        // base destructor then finds its guarded pointer null.
        m_form->FormClose();
        m_form->setParent(nullptr);
    }

private:
    std::unique_ptr<ModalHeaderForm> m_form;
};

} // namespace

ModalHeaderForm::ModalHeaderForm(const DocumentKind &kind, QWidget *owner, QSize size)
    : TDocumentForm(kind, nullptr), m_owner(owner), m_size(size)
{
    DBGridEh1->hide();
    ToolBar2->hide();
    ShowToolButton(tbDC, false);
    // The hot keys are edited from the top bar, after 退出.
    tbHotKey1 = new QToolButton(ToolBar1);
    tbHotKey1->setObjectName(QStringLiteral("tbHotKey1"));
    tbHotKey1->setText(QStringLiteral("热键[&H]"));
    tbHotKey1->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Stays null when the bar has no separator, and insertWidget() then appends the button at the
    // end.
    QAction *separator = nullptr;
    for (QAction *a : ToolBar1->actions())
        if (a->isSeparator()) {
            separator = a;
            break;
        }
    ToolBar1->insertWidget(separator, tbHotKey1);
    connect(tbHotKey1, &QToolButton::clicked, this, &ModalHeaderForm::tbHotKeyClick);
}

ModalHeaderForm::~ModalHeaderForm() = default;

QDialog *ModalHeaderForm::MakeOwningDialog(QWidget *owner, std::unique_ptr<ModalHeaderForm> form)
{
    // Read before the call because argument evaluation order is unspecified: the move could empty
    // `form` first.
    const QSize size = form->m_size;
    return new OwningHost(owner, std::move(form), size);
}

void ModalHeaderForm::OpenNumber(const QString &number)
{
    QString id = number.trimmed();
    if (id.isEmpty()) {
        try {
            id = NewDocumentNumber(Kind().kind);
        } catch (const std::exception &e) {
            WarnUser(this, ReasonOf(e));
        }
    }
    if (id.isEmpty())
        return;
    Edit_ID->setText(id);
    Edit_ID->setProperty("tag", 1);
    Edit_IDExit();
}

void ModalHeaderForm::OpenForPartner(const QString &code, bool typed)
{
    OpenNumber(QString());
    if (HeaderOpen() && !code.trimmed().isEmpty()) {
        PartnerEntered(code.trimmed(), typed);
        // Takes the snapshot again, since the partner just entered would otherwise count as a
        // user's change at closing.
        m_started = headerValues();
    }
}

void ModalHeaderForm::DocumentLoaded()
{
    TDocumentForm::DocumentLoaded();
    HeaderLoaded();
    m_started = IsNewDocument() ? headerValues() : QStringList();
}

void ModalHeaderForm::ShowModal()
{
    {
        // The inner block destroys the host before FormClose(); its destructor detaches the form,
        // which therefore outlives the dialog.
        ModalFormHost host(m_owner ? m_owner->window() : nullptr, this, Kind().formClass, m_size);
        m_host = &host;
        ui::runModal(host);
        m_host = nullptr;
    }
    FormClose();
}

void ModalHeaderForm::closeEvent(QCloseEvent *event)
{
    // What is still being typed in a box counts as entered.
    QPointer<QWidget> typing = QApplication::focusWidget();
    // Losing focus lets the box commit its text before the comparison below, so a half-typed value
    // is not dropped as untouched. The guarded pointer covers a box destroyed during the close.
    if (typing && isAncestorOf(typing))
        typing->clearFocus();
    if (HeaderOpen() && IsNewDocument() && headerValues() == m_started)
        Engine().cancelChanges();
    TDocumentForm::closeEvent(event);
    if (!event->isAccepted()) {
        if (typing)
            typing->setFocus();
        return;
    }
    if (m_host)
        m_host->finish();
    else if (auto *host = dynamic_cast<ModalFormHost *>(parentWidget()))
        host->finish();
}

QStringList ModalHeaderForm::headerValues() const
{
    QStringList values;
    if (!SQL_ZB.Active() || SQL_ZB.IsEmpty())
        return values;
    for (int i = 0; i < SQL_ZB.FieldCount(); ++i)
        values << SQL_ZB.Fields(i).AsString();
    return values;
}

} // namespace lumora::documents
