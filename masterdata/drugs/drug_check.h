#pragma once

#include "platform/db/dataset.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QProgressBar;
class QTextEdit;

namespace lumora::ui {
class DataGrid;
}

// The drug data check and the suppliers of a drug, both opened from the drug editor.
namespace lumora::masterdata {

// Appends the report of the drug data check to `report`: for every table of the account set's
// catalogue with a drug-code column, the codes used there but missing from BM_YP (with names
// where the table has YPMC), then the drugs sharing a barcode. `progress` hears (position, count)
// after each table. Stops with the database error when a catalogue table is missing; what was
// found until then stays in `report`.
void CheckDrugData(QStringList &report, const std::function<void(int position, int count)> &progress = {});

// "药品信息检测": runs the check ("检验[&J]") into its report area and prints the report.
class TFormCheckError : public QDialog
{
    Q_OBJECT

public:
    explicit TFormCheckError(QWidget *parent = nullptr);

    QTextEdit *Report() const { return m_report; }
    QProgressBar *Progress() const { return m_progress; }

    void btCheckClick();
    void btPrintClick();
    void btExitClick();

private:
    QTextEdit *m_report = nullptr;
    QProgressBar *m_progress = nullptr;
};

// "供货商 - <drug name>": the suppliers that ever delivered the drug on a receiving note.
class TFormCX_GHS : public QDialog
{
    Q_OBJECT

public:
    TFormCX_GHS(QWidget *parent, const QString &drugCode, const QString &drugName);

    db::Dataset &List() { return m_list; }
    ui::DataGrid *Grid() const { return m_grid; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    db::Dataset m_list;
    ui::DataGrid *m_grid = nullptr;
};

} // namespace lumora::masterdata
