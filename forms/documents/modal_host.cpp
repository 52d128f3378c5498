/*
 * Wraps a form in a dialog that ends only after the form does: Esc and the close button arrive at
 * reject(), which merely asks the form to close, and finish() ends the dialog once it has. If the
 * form refuses, the dialog stays open.
 */
#include "forms/documents/modal_host.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumora::documents {

ModalFormHost::ModalFormHost(QWidget *owner, QWidget *form, const QString &objectName, QSize size, bool fixedSize)
    : QDialog(owner), m_form(form)
{
    setObjectName(objectName);
    setWindowTitle(form->windowTitle());
    if (fixedSize)
        setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint
                       | Qt::WindowCloseButtonHint);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Reparenting hides a widget, hence the explicit show() below.
    form->setParent(this);
    layout->addWidget(form);
    form->show();
    // No button of the form is the dialog's default.
    for (QPushButton *button : form->findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    resize(size);
}

ModalFormHost::~ModalFormHost()
{
    // Detached so that the dialog's destruction does not delete the form as a child; a form
    // already moved to another parent is left there.
    if (m_form && m_form->parent() == this)
        m_form->setParent(nullptr);
}

void ModalFormHost::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    QDialog::done(QDialog::Accepted);
}

void ModalFormHost::reject()
{
    if (m_form)
        m_form->close();
}

void ModalFormHost::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    QDialog::keyPressEvent(event);
}

} // namespace lumora::documents
