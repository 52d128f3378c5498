/*
 * Keeps an editable combo box and the frame's hidden number edit showing the same text, and lists
 * the stored numbers in the box. Typed text goes to the edit, and text set in the edit comes back
 * to the box; m_syncing stops either copy from echoing. The owning form reports load, save and
 * close, so the list can follow single documents without being read again in full.
 */
#include "opening/number_box.h"

#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/ui/tool_bars.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QSqlQuery>
#include <QToolBar>

#include <utility>

namespace lumora::opening {

OpeningNumberBox::OpeningNumberBox(QToolBar *toolBar, QLineEdit *numberEdit, db::Connection &connection,
                                   QString listSql, std::function<void()> leave)
    : QObject(toolBar), m_edit(numberEdit), m_connection(connection), m_listSql(std::move(listSql)),
      m_leave(std::move(leave))
{
    m_box = new QComboBox(toolBar);
    m_box->setObjectName(QStringLiteral("ComboBox1"));
    m_box->setEditable(true);
    m_box->setInsertPolicy(QComboBox::NoInsert);
    m_box->setMinimumWidth(160);
    // Were the box to accept more characters than the edit, setText would cut the number and the
    // two would differ.
    m_box->lineEdit()->setMaxLength(m_edit->maxLength());
    // The box takes the number edit's place on the bar; the edit stays, hidden, as the frame's number.
    toolBar->insertWidget(ui::toolBarAction(m_edit), m_box);
    ui::setControlVisible(m_edit, false);
    // The frame's hot key for the number box lands here.
    m_edit->setFocusProxy(m_box);
    connect(m_box, &QComboBox::editTextChanged, this, [this](const QString &text) {
        if (m_syncing || m_edit->text() == text)
            return;
        const QScopedValueRollback<bool> syncing(m_syncing, true);
        m_edit->setText(text);
    });
    // The number set by the program (a new number, the opener, a delete) shows in the box.
    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_syncing || m_box->currentText() == text)
            return;
        const QScopedValueRollback<bool> syncing(m_syncing, true);
        m_box->setEditText(text);
    });
    connect(m_box->lineEdit(), &QLineEdit::editingFinished, this, [this] { m_leave(); });
    // Picking an entry from the list does not by itself finish the editing, so it needs its own
    // call.
    connect(m_box, &QComboBox::activated, this, [this] { m_leave(); });
}

void OpeningNumberBox::fill()
{
    QStringList numbers;
    m_connection.read(m_listSql, QVariantList{}, [&](QSqlQuery &q) {
        while (q.next())
            numbers << db::convert::toText(q.value(0));
    });
    // The list never touches the number typed.
    const QScopedValueRollback<bool> syncing(m_syncing, true);
    const QString typed = m_edit->text();
    m_box->clear();
    m_box->addItems(numbers);
    // addItems selects the first entry of an empty box, so the selection is dropped before the
    // typed text is put back.
    m_box->setCurrentIndex(-1);
    m_box->setEditText(typed);
}

bool OpeningNumberBox::openLast()
{
    if (m_box->count() == 0)
        return false;
    m_edit->setText(m_box->itemText(m_box->count() - 1));
    m_leave();
    return true;
}

void OpeningNumberBox::noteSaved()
{
    const QString number = m_edit->text().trimmed();
    if (!number.isEmpty() && m_box->findText(number) < 0) {
        const QScopedValueRollback<bool> syncing(m_syncing, true);
        // The number joins at the end, whatever order the query gives, until the next fill.
        m_box->addItem(number);
        m_box->setEditText(number);
    }
}

void OpeningNumberBox::noteClosed(const QString &table)
{
    // The remembered number is used up here, so a second close without a load does nothing. Text
    // still in the edit means another number was entered.
    const QString shown = std::exchange(m_shown, QString());
    if (shown.isEmpty() || !m_edit->text().isEmpty())
        return;
    const int index = m_box->findText(shown);
    // An empty edit does not prove a delete, so the entry goes only when the table no longer holds
    // the number.
    if (index >= 0
        && m_connection.scalar(QStringLiteral("select count(*) from %1 where ID=?").arg(table), {shown}).toInt() == 0) {
        const QScopedValueRollback<bool> syncing(m_syncing, true);
        m_box->removeItem(index);
        m_box->setEditText(QString());
    }
}

} // namespace lumora::opening
