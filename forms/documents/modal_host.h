#pragma once
// A document form shown as a modal window (the replenishment from an order, the counter's split
// slip): Esc and the window's close button close the form, with its question, and the window
// ends once the form has closed. The caller keeps and frees the form.
#include <QDialog>
#include <QPointer>
#include <QSize>
#include <QString>

class QKeyEvent;

namespace lumora::documents {

class ModalFormHost : public QDialog
{
public:
    ModalFormHost(QWidget *owner, QWidget *form, const QString &objectName, QSize size, bool fixedSize = false);
    ~ModalFormHost() override;
    // Ends the modal run; called when the form has closed.
    void finish();
    void reject() override;

protected:
    // Enter belongs to the grid and the boxes.
    void keyPressEvent(QKeyEvent *event) override;

private:
    // A host that owns its form may free it first.
    QPointer<QWidget> m_form;
    bool m_finished = false;
};

} // namespace lumora::documents
