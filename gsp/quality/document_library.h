#pragma once

#include "forms/lists/list_window.h"

#include <QByteArray>
#include <QString>

class QToolButton;

namespace lumora::db {
class Connection;
}

// The document library: any files stored in the account set, so that every workstation opens
// the same procedures and forms. A file is written to the folder "Document" of the program
// folder before it is opened with the desktop's program for it.
namespace lumora::gsp {

inline constexpr qint64 kLibraryFileLimit = 50LL * 1024 * 1024;

// The name a stored file is written under: its last path part, never a folder or "." / "..";
// "文档" + ID when nothing is left.
QString LibraryFileName(const QString &storedName, qint64 id);
// Stores the file in one transaction; its ID. Throws when it cannot be read or stored.
qint64 AddLibraryDocument(db::Connection &connection, const QString &path, const QString &author);
// Writes the stored document to the library folder, readable and writable by its owner alone,
// and hands it to the desktop. Empty when opened (or when the row holds no content), else why not.
QString OpenLibraryDocument(db::Connection &connection, qint64 id);
// The folder the documents are written to before they are opened.
QString LibraryFolder();

// "GSP常用文档": rows written at once by 添加 and 删除, no save step.
class TFormGSP_Doc : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_Doc(QWidget *owner = nullptr);

    QPushButton *AddButton() const { return m_add; }
    QPushButton *DeleteButton() const { return m_delete; }
    QPushButton *ViewButton() const { return m_view; }

    // 添加[&A]: a file chosen and stored, the list read again on it.
    void btAddClick();
    // 删除[&D]: the administrator's alone, asked first.
    void btDeleteClick();
    // 阅览[&B] and a double click: the current file opened.
    void btViewClick();

private:
    QPushButton *button(const char *name, const QString &caption);

    QPushButton *m_add = nullptr, *m_delete = nullptr, *m_view = nullptr;
};

} // namespace lumora::gsp
