#pragma once

#include "core/printing/print_format.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lumora::ui {
class DataGrid;
} // namespace lumora::ui

// The screens that maintain print formats: the global managers (one MDI child per family, for
// the administrator) and the per-kind dialog opened from a form's "格式" button. Template design
// and the receipt editor open from "设计[&D]" (core/printing/template_design.h).
namespace lumora::core {

// The grid of one family's rows, held until "保存[&S]"; rows are never added or deleted here.
class PrintFormatManager : public QWidget
{
    Q_OBJECT

public:
    PrintFormatManager(PrintFamily family, QWidget *parent = nullptr);
    ~PrintFormatManager() override;

    PrintFamily family() const { return m_family; }
    db::Dataset &rows() { return m_rows; }
    ui::DataGrid *grid() const { return m_grid; }
    QPushButton *designButton() const { return m_design; }

    // The row's template file: the stored name, a bare name taken in the row's own folder.
    QString RowFile() const;
    // The row's own folder: root + FullName + "/".
    QString RowFolder() const;
    static QString RootFolder(PrintFamily family);

    // "设计[&D]" (and a double click): the current row's template in its editor.
    void Design();
    // "保存[&S]": every row whose file exists gets the server's date-time and the file's bytes;
    // all changes are written in one transaction. True when saved.
    bool Save();
    // The file dialog of "打印格式文件" for the current row; true when a file was chosen.
    bool ChooseRowFile();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    PrintFamily m_family;
    db::Dataset m_rows;
    ui::DataGrid *m_grid = nullptr;
    QPushButton *m_design = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_exit = nullptr;
};

class TFormPrintFormat_DJ : public PrintFormatManager
{
    Q_OBJECT
public:
    explicit TFormPrintFormat_DJ(QWidget *parent = nullptr) : PrintFormatManager(PrintFamily::DJ, parent) {}
};

class TFormPrintFormat_BB : public PrintFormatManager
{
    Q_OBJECT
public:
    explicit TFormPrintFormat_BB(QWidget *parent = nullptr) : PrintFormatManager(PrintFamily::BB, parent) {}
};

class TFormPrintFormat_GSP : public PrintFormatManager
{
    Q_OBJECT
public:
    explicit TFormPrintFormat_GSP(QWidget *parent = nullptr) : PrintFormatManager(PrintFamily::GSP, parent) {}
};

// The format of one kind: an operator's local choice (PrintFormat.ini), or for the administrator
// the global row itself. The kind's row is open in FormDM->SQL_1 while the dialog lives.
class TFormPrintFormat_ALL : public QDialog
{
    Q_OBJECT

public:
    TFormPrintFormat_ALL(QWidget *owner, const QString &shortName, PrintFamily family);
    ~TFormPrintFormat_ALL() override;

    // Shows the dialog modally and stores its values however it was closed. Errors while the
    // administrator's row is written reach the caller; nothing is committed then.
    int Execute();
    // What closing stores.
    void Store();
    // "浏览[&B]"; true when a file was chosen.
    bool Browse();
    // "设计[&D]": the file in its editor.
    void Design();

    // root: program folder + family folder + "/自定义打印格式/" + FullName + "/".
    QString RootPath() const { return m_root; }
    bool RowsShown() const { return m_rowsShown; }
    bool CopiesShown() const { return m_copiesShown; }
    QLineEdit *fileNameEdit() const { return m_fileName; }
    QCheckBox *previewBox() const { return m_preview; }
    QLineEdit *rowsEdit() const { return m_rows; }
    QLineEdit *copiesEdit() const { return m_copies; }
    QPushButton *designButton() const { return m_design; }

private:
    QString m_shortName;
    PrintFamily m_family;
    QString m_fullName;
    QString m_root;
    bool m_rowsShown = false;
    bool m_copiesShown = false;
    QLineEdit *m_fileName = nullptr;
    QCheckBox *m_preview = nullptr;
    QLineEdit *m_rows = nullptr;
    QLineEdit *m_copies = nullptr;
    QLabel *m_rowsLabel = nullptr;
    QLabel *m_copiesLabel = nullptr;
    QPushButton *m_design = nullptr;
    QPushButton *m_browse = nullptr;
    QPushButton *m_exit = nullptr;
    QPlainTextEdit *m_help = nullptr;
};

} // namespace lumora::core
