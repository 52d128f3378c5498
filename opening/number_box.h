#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QComboBox;
class QLineEdit;
class QToolBar;

namespace lumora::db {
class Connection;
}

namespace lumora::opening {

// The number box of the opening documents: an editable combo box listing the stored numbers in
// the form's tool bar, in place of the frame's number box, whose handling (a change closes the
// document, leaving the box opens the typed number or starts a new one under it) stays the one
// that runs. The two boxes show the same text whichever of them it is typed or set in.
class OpeningNumberBox : public QObject
{
    Q_OBJECT

public:
    // `listSql` selects the stored numbers in the order the list shows them; `leave` is the
    // frame's handling of a number left (Edit_IDExit).
    OpeningNumberBox(QToolBar *toolBar, QLineEdit *numberEdit, db::Connection &connection, QString listSql,
                     std::function<void()> leave);

    QComboBox *box() const { return m_box; }
    // The stored numbers, read again; the number typed stays.
    void fill();
    // The last number of the list into the box and opened; false when the list is empty.
    bool openLast();
    // After a save: a number not yet listed joins the list.
    void noteSaved();
    // After the document closed: a number emptied by a delete leaves the list. `table` is the
    // header table the number is looked for in.
    void noteClosed(const QString &table);
    // The number shown once a document is loaded, for noteClosed.
    void noteLoaded(const QString &number) { m_shown = number; }

private:
    QComboBox *m_box = nullptr;
    QLineEdit *m_edit = nullptr;
    db::Connection &m_connection;
    QString m_listSql;
    std::function<void()> m_leave;
    QString m_shown;
    bool m_syncing = false;
};

} // namespace lumora::opening
