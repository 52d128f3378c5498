#pragma once

// The small windows that answer questions about one drug while it is picked or its stock is
// looked at: where it was bought, to whom it was sold, what was borrowed or lent and not yet
// given back, and where it lies in stock. Each is a list window described by data, created,
// shown modally and freed by its caller; the drug pickers of core open them through the factory
// InstallDrugHistoryWindows puts there.

#include "forms/lists/list_window.h"

#include <QDate>
#include <QString>

class QLabel;
class QLineEdit;

namespace lumora::forms {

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
    // "department", "warehouse", "drug" and "batch".
    ListArguments Arguments() const;
};

// ID of the total row.
inline const QString kHistoryTotalText = QStringLiteral("合  计");

enum class DocumentHistoryKind { Purchase, Sales };

// The audited receiving-note (or sales-slip) lines of the drug whose batch matches the pattern,
// dated within the period, newest first: RQ, ID, BMMC, DWMC, SL, DJ, JE, SE, HJ, JBRMC, BZ. A
// department other than "%" selects it and its sections, "%" the operator's data scope; a
// warehouse other than "%" the lines of that warehouse. The list ends in a total row (ID
// "合  计", the sums of SL, JE, SE and HJ) that exists only there; the period box starts on
// 1 January of the business date's year.
ListWindowDef DocumentHistoryWindow(DocumentHistoryKind kind, const DrugHistoryScope &scope);
void OpenDocumentHistory(db::Dataset &rows, DocumentHistoryKind kind, const DrugHistoryScope &scope,
                         const QDate &from, const QDate &to);

enum class LoanHistoryKind { BorrowedIn, LentOut };

// Every audited movement of what was borrowed in (or lent out), of any date, ordered by date,
// kind and number: the opening stock's borrowed (lent) quantity (SORT 0, "期初库存单", listed even
// when 0), the borrowing (lending) on other goods-in (goods-out) documents of kind "0" (SORT 1)
// and the returns on the opposite documents of any other kind, as the posting counts them
// (SORT 2). Quantities go to JRSL / GHSL (JCSL / SHSL); the total row adds WHSL = JRSL - GHSL
// (WSSL = JCSL - SHSL).
ListWindowDef LoanHistoryWindow(LoanHistoryKind kind, const DrugHistoryScope &scope);
void OpenLoanHistory(db::Dataset &rows, LoanHistoryKind kind, const DrugHistoryScope &scope);

// The four history windows: one of the descriptions above over the drug's scope.
class DrugHistoryWindow : public ListWindow
{
    Q_OBJECT

protected:
    using Describe = ListWindowDef (*)(const DrugHistoryScope &scope);
    DrugHistoryWindow(QWidget *owner, Describe describe, const DrugHistoryScope &scope);
};

// "药品采购入库记录": searched at once, with the supplier filter.
class TFormCX_RKJL : public DrugHistoryWindow
{
    Q_OBJECT

public:
    TFormCX_RKJL(QWidget *owner, const QString &department, const QString &departmentName,
                 const QString &warehouse, const QString &warehouseName, const QString &drug,
                 const QString &drugName, const QString &batch);
};

// "药品销售出库记录"
class TFormCX_XSJL : public DrugHistoryWindow
{
    Q_OBJECT

public:
    TFormCX_XSJL(QWidget *owner, const QString &department, const QString &departmentName,
                 const QString &warehouse, const QString &warehouseName, const QString &drug,
                 const QString &drugName, const QString &batch);
};

// "药品借入记录"
class TFormKc103 : public DrugHistoryWindow
{
    Q_OBJECT

public:
    TFormKc103(QWidget *owner, const QString &department, const QString &departmentName,
               const QString &warehouse, const QString &warehouseName, const QString &drug,
               const QString &drugName, const QString &batch);
};

// "药品借出记录"
class TFormKc104 : public DrugHistoryWindow
{
    Q_OBJECT

public:
    TFormKc104(QWidget *owner, const QString &department, const QString &departmentName,
               const QString &warehouse, const QString &warehouseName, const QString &drug,
               const QString &drugName, const QString &batch);
};

// "药品库存分布": the available stock of one drug per department and warehouse (the sum of KYSL),
// with a footer total. Department "%" lists every department, within the operator's data scope
// unless the operator has SEE_ALL_KC.
ListWindowDef StockDistributionWindow(bool scoped);

class TFormKc006 : public ListWindow
{
    Q_OBJECT

public:
    // department: a code or "%".
    TFormKc006(QWidget *owner, const QString &department, const QString &drug);
    ~TFormKc006() override;

    QLineEdit *DrugEdit() const { return m_drug; }
    QPushButton *DrugButton() const { return m_drugButton; }
    // The drug's name, strength, form, maker and unit as shown.
    QLabel *NameLabel() const { return m_name; }
    QLabel *StrengthLabel() const { return m_strength; }
    QLabel *FormLabel() const { return m_form; }
    QLabel *MakerLabel() const { return m_maker; }
    QLabel *UnitLabel() const { return m_unit; }
    // The drug whose stock is listed (empty when none).
    QString DrugCode() const { return Argument(QStringLiteral("drug")); }

    // Leaving the drug edit: the typed text is searched, a code set by the program looked up
    // exactly.
    void Edit_YPBMExit();
    // Typing clears the shown drug and its list.
    void Edit_YPBMChange();
    // "...": the drug picker.
    void btYPBMClick();

private:
    void lookUpDrug(bool typed);
    void showDrug(db::Dataset &drug);
    void clearDrug();

    bool m_typed = false;
    QLineEdit *m_drug = nullptr;
    QPushButton *m_drugButton = nullptr;
    QLabel *m_name = nullptr, *m_strength = nullptr, *m_form = nullptr, *m_maker = nullptr, *m_unit = nullptr;
};

// Lets the drug pickers' context menu open the five windows above.
void InstallDrugHistoryWindows();

} // namespace lumora::forms
