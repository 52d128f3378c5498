#pragma once

#include "forms/lists/list_window.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QHash>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;
class QWidget;

// The drug quality archive: one file per drug (GSP_ZLDA) edited beside the drug's master row
// and the quality findings of its acceptance lines, all written in one transaction.
namespace lumora::gsp {

// "药品质量档案表": the file of one drug.
class TFormGSP_ZLDA_Add : public QDialog
{
    Q_OBJECT

public:
    // With a code the drug is loaded at once (exact code; nothing when it does not exist).
    explicit TFormGSP_ZLDA_Add(QWidget *owner = nullptr, const QString &drugCode = {});

    QLineEdit *CodeEdit() const { return m_code; }
    QPushButton *ChoiceButton() const { return m_choice; }
    QPushButton *SaveButton() const { return m_save; }
    QPushButton *DeleteButton() const { return m_delete; }
    QPushButton *ExitButton() const { return m_exit; }
    // The edit of a GSP_ZLDA or BM_YP column (CCTJ is a combo).
    QWidget *Control(const QString &column) const { return m_controls.value(column.toUpper()); }
    db::Dataset &Drug() { return m_drug; }
    db::Dataset &Archive() { return m_archive; }
    db::Dataset &Lines() { return m_lines; }
    QTableView *LinesGrid() const { return m_grid; }

    // The drug the code box's text names (typed: also by barcode, initials, name, approval number).
    void LookUp(const QString &text, bool typed);
    void btChoiceClick();
    bool btSaveClick();
    void btDeleteClick();
    void reject() override;

private:
    void closeAll();
    void load(const QString &code);
    void show(const QString &column);
    void showAll();
    void take(const QString &column);
    void takeAll();
    bool editing();
    QString text(const QString &column) const;

    db::Dataset m_drug, m_archive, m_lines;
    QLineEdit *m_code = nullptr;
    bool m_codeChanged = false;
    QHash<QString, QWidget *> m_controls;
    QPushButton *m_choice = nullptr, *m_save = nullptr, *m_delete = nullptr, *m_exit = nullptr;
    QTableView *m_grid = nullptr;
};

// "药品质量档案表": the drugs with a file, by drug category, with a quick filter.
class TFormGSP_ZLDA_List : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_ZLDA_List(QWidget *owner = nullptr);

    QPushButton *AddButton() const { return m_add; }
    QPushButton *EditButton() const { return m_edit; }
    QLineEdit *QuickFilter() const { return m_filter; }

    // 新增: a new file, then the list again.
    void tbAddClick();
    // 编辑: the current drug's file, then the list again on that drug.
    void tbEditClick();
    void DBGridEh1DblClick() override { tbEditClick(); }
    // The loaded rows that the text matches (empty: all).
    void applyQuickFilter(const QString &text);

protected:
    // The dialog, modal; tests answer it through the responder.
    virtual void runEntry(const QString &drugCode);

private:
    QPushButton *m_add = nullptr, *m_edit = nullptr;
    QLineEdit *m_filter = nullptr;
};

} // namespace lumora::gsp
