#pragma once

#include "masterdata/lists/list_form.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QString>

class QPushButton;

namespace lumora::ui {
class DataGrid;
} // namespace lumora::ui

// Business scopes (BM_JYFW): the list that keeps them and the picker that turns them into the
// scope text ("、"-joined names) of partners, departments and GSP records.
namespace lumora::masterdata {

// "经营范围", modal.
class TFormZL_Jyfw : public MasterListForm
{
    Q_OBJECT

public:
    explicit TFormZL_Jyfw(QWidget *parent = nullptr);
};

// A chooser over the names of a code table (BM, MC and its in-memory tick XZ): every row in code
// order, ticked where its name occurs in the given text. Only the ticks change; nothing is
// written to the table.
class NameTickChooser : public QDialog
{
    Q_OBJECT

public:
    // `table` is the program's own table name; `nameTitle` heads the name column.
    NameTickChooser(QWidget *owner, const QString &table, const QString &nameTitle, const QString &text);
    ~NameTickChooser() override;

    db::Dataset &Rows() { return m_rows; }
    ui::DataGrid *Grid() const { return m_grid; }
    // The ticked names in code order, joined with "、"; set by "确定[&O]".
    const QString &ResultText() const { return m_result; }

    // "确定[&O]" and a double click: closes with OK when something is ticked.
    bool btOKClick();
    void btExitClick();

private:
    db::Dataset m_rows;
    ui::DataGrid *m_grid = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_exit = nullptr;
    QString m_result;
};

// "<<经营范围>>选择": the business scopes named in the given text ticked.
class TFormChoiceJyfw : public NameTickChooser
{
    Q_OBJECT

public:
    TFormChoiceJyfw(QWidget *owner, const QString &scope);

    db::Dataset &Scopes() { return Rows(); }
};

// Runs the picker modally over `scope`; on OK the scope becomes the picker's text and true is
// returned, otherwise it is left as it was.
bool ChooseBusinessScope(QWidget *owner, QString &scope);

} // namespace lumora::masterdata
