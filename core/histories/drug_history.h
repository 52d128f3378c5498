#pragma once

// The small dialogs that answer questions about one drug while it is picked or its stock is
// looked at: where it was bought, to whom it was sold, what was borrowed or lent and not yet
// given back, and where it lies in stock. Each is created, shown modally and freed by its
// caller. The lists behind them are plain functions, so reports can reuse them.

#include "platform/db/dataset.h"

#include <QDate>
#include <QDialog>
#include <QString>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::core {

// What a history is about. "%" stands for all departments, warehouses or batches; the batch is
// a LIKE pattern.
struct DrugHistoryScope
{
    QString department = QStringLiteral("%");
    QString departmentName;
    QString warehouse = QStringLiteral("%");
    QString warehouseName;
    QString drug;
    QString drugName;
    QString batch = QStringLiteral("%");

    // "[部门:…][仓库:…][品名:…][批号:…]", appended to the window caption.
    QString CaptionSuffix() const;
};

// The hidden column that marks the total row (1) and keeps it last whatever the sort.
inline const QString kHistoryTotalFlag = QStringLiteral("HJBZ");
// ID of the total row.
inline const QString kHistoryTotalText = QStringLiteral("合  计");

enum class DocumentHistoryKind { Purchase, Sales };

// The audited receiving-note (or sales-slip) lines of the drug whose batch matches the pattern,
// dated from the start of `from` to the end of `to`, newest first: RQ, ID, BMMC, DWMC, SL, DJ, JE,
// SE, HJ, JBRMC, BZ. A department other than "%" selects it and its sections, "%" the operator's
// data scope; a warehouse other than "%" the lines of that warehouse. `rows` becomes a memory
// dataset ending in a total row (ID "合  计", the sums of SL, JE, SE and HJ) that exists only
// there. Ends on the first row.
void OpenDocumentHistory(db::Dataset &rows, DocumentHistoryKind kind, const DrugHistoryScope &scope,
                         const QDate &from, const QDate &to);

enum class LoanHistoryKind { BorrowedIn, LentOut };

// Every audited movement of what was borrowed in (or lent out), of any date, ordered by date,
// kind and number: the opening stock's borrowed (lent) quantity (SORT 0, "期初库存单", listed even
// when 0), the borrowing (lending) on other goods-in (goods-out) documents of kind "0" (SORT 1)
// and the returns on the opposite documents of any other kind, as the posting counts them
// (SORT 2). Quantities go to JRSL / GHSL
// (JCSL / SHSL); the total row adds WHSL = JRSL - GHSL (WSSL = JCSL - SHSL). A memory dataset
// like OpenDocumentHistory's, ending on the first row.
void OpenLoanHistory(db::Dataset &rows, LoanHistoryKind kind, const DrugHistoryScope &scope);

// Sorts a history ("DWMC", "SL DESC") with its total row kept last.
void SortHistory(db::Dataset &rows, const QString &sort);
// Shows only the rows whose partner name contains the text (all for an empty text); the total
// row stays and sums what is shown.
void FilterHistoryByPartner(db::Dataset &rows, const QString &text);

// The available stock of the drug per department and warehouse: BMBM, BMMC, CKBM, CKMC, KCSL
// (the sum of KYSL). Department "%" lists every department, within the operator's data scope
// when `scoped`.
void OpenStockDistribution(db::Dataset &rows, const QString &department, const QString &drug, bool scoped);

// ---- Dialogs ---------------------------------------------------------------------------------

// What the four history dialogs share: the caption with the scope, a grid sorted by a title
// click (total row last), export, print and exit.
class DrugHistoryDialog : public QDialog
{
    Q_OBJECT

public:
    db::Dataset &Rows() { return m_rows; }
    ui::DataGrid *Grid() const { return m_grid; }
    const DrugHistoryScope &Scope() const { return m_scope; }
    QPushButton *ExportButton() const { return m_export; }
    QPushButton *PrintButton() const { return m_print; }

    // "导出[&O]", "打印[&P]", "退出[&E]"; a title click.
    void tbDCClick();
    void tbPrintClick();
    void tbExitClick();
    void GridTitleClick(int column);

protected:
    // An empty title exports and prints under the window caption.
    DrugHistoryDialog(QWidget *owner, const QString &formName, const QString &caption, const QString &title,
                      const DrugHistoryScope &scope);
    // The row of controls above the grid, for the derived dialog's own.
    QWidget *TopPanel() const { return m_top; }
    void addButtons();

private:
    DrugHistoryScope m_scope;
    QString m_title;
    db::Dataset m_rows;
    QWidget *m_top = nullptr;
    ui::DataGrid *m_grid = nullptr;
    QPushButton *m_export = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_exit = nullptr;
};

// The purchase and sales histories: a period from 1 January of the business date's year to the
// business date, searched at once, and a partner filter.
class DocumentHistoryDialog : public DrugHistoryDialog
{
    Q_OBJECT

public:
    QDateEdit *DateFrom() const { return m_from; }
    QDateEdit *DateTo() const { return m_to; }
    QComboBox *PeriodBox() const { return m_period; }
    QLineEdit *FilterEdit() const { return m_filter; }

    // "汇总[&H]": the period's lines, in the order and with the partner filter shown before.
    void tbHZClick();
    void ComboBox_sdChange();
    void Edit_FilterChange();

protected:
    DocumentHistoryDialog(QWidget *owner, DocumentHistoryKind kind, const DrugHistoryScope &scope);

private:
    DocumentHistoryKind m_kind;
    QComboBox *m_period = nullptr;
    QDateEdit *m_from = nullptr;
    QDateEdit *m_to = nullptr;
    QLineEdit *m_filter = nullptr;
};

// "药品采购入库记录"
class TFormCX_RKJL : public DocumentHistoryDialog
{
    Q_OBJECT

public:
    TFormCX_RKJL(QWidget *owner, const QString &department, const QString &departmentName,
                 const QString &warehouse, const QString &warehouseName, const QString &drug,
                 const QString &drugName, const QString &batch);
};

// "药品销售出库记录"
class TFormCX_XSJL : public DocumentHistoryDialog
{
    Q_OBJECT

public:
    TFormCX_XSJL(QWidget *owner, const QString &department, const QString &departmentName,
                 const QString &warehouse, const QString &warehouseName, const QString &drug,
                 const QString &drugName, const QString &batch);
};

// The borrowing histories, built at once and exported and printed under the window caption.
class LoanHistoryDialog : public DrugHistoryDialog
{
    Q_OBJECT

protected:
    LoanHistoryDialog(QWidget *owner, LoanHistoryKind kind, const DrugHistoryScope &scope);
};

// "药品借入记录"
class TFormKc103 : public LoanHistoryDialog
{
    Q_OBJECT

public:
    TFormKc103(QWidget *owner, const QString &department, const QString &departmentName,
               const QString &warehouse, const QString &warehouseName, const QString &drug,
               const QString &drugName, const QString &batch);
};

// "药品借出记录"
class TFormKc104 : public LoanHistoryDialog
{
    Q_OBJECT

public:
    TFormKc104(QWidget *owner, const QString &department, const QString &departmentName,
               const QString &warehouse, const QString &warehouseName, const QString &drug,
               const QString &drugName, const QString &batch);
};

// "药品库存分布": the drug's available stock per department and warehouse, with a total.
class TFormKc006 : public QDialog
{
    Q_OBJECT

public:
    // department: a code or "%".
    TFormKc006(QWidget *owner, const QString &department, const QString &drug);
    ~TFormKc006() override;

    db::Dataset &Rows() { return m_rows; }
    db::Dataset &Departments() { return m_departments; }
    ui::DataGrid *Grid() const { return m_grid; }
    QComboBox *DepartmentBox() const { return m_department; }
    QLineEdit *DrugEdit() const { return m_drug; }
    QPushButton *DrugButton() const { return m_drugButton; }
    // The drug's name, strength, form, maker and unit as shown.
    QLabel *NameLabel() const { return m_name; }
    QLabel *SpecLabel() const { return m_spec; }
    QLabel *FormLabel() const { return m_form; }
    QLabel *MakerLabel() const { return m_maker; }
    QLabel *UnitLabel() const { return m_unit; }
    // The drug whose stock is listed (empty when none).
    const QString &DrugCode() const { return m_drugCode; }

    // Leaving the drug edit: the typed text is searched, a code set by the program looked up
    // exactly.
    void Edit_YPBMExit();
    // Typing clears the shown drug and its list.
    void Edit_YPBMChange();
    // "...": the drug picker.
    void btYPBMClick();
    void ComboBox_BMChange();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void lookUpDrug(bool typed);
    void showDrug(db::Dataset &drug);
    void clearDrug();
    void loadStock();
    QString departmentCode() const;

    db::Dataset m_departments;
    db::Dataset m_rows;
    bool m_scoped = false;
    bool m_typed = false;
    QString m_drugCode;
    QComboBox *m_department = nullptr;
    QLineEdit *m_drug = nullptr;
    QPushButton *m_drugButton = nullptr;
    QLabel *m_name = nullptr, *m_spec = nullptr, *m_form = nullptr, *m_maker = nullptr, *m_unit = nullptr;
    ui::DataGrid *m_grid = nullptr;
};

} // namespace lumora::core
