#pragma once

#include "forms/documents/frame.h"
#include "inventory/prices/price_lines.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace lumora::inventory {

// The frame of the two price documents: a department-only header, lines of a drug with its eight
// prices before and after, filled from the catalogue (with the price department's own row where
// the kind reads one), from a whole category, or priced by a markup on the purchase price. No
// quantities, no totals, no stock.
class PriceDocumentForm : public documents::TDocumentForm
{
    Q_OBJECT

public:
    explicit PriceDocumentForm(const documents::DocumentKind &kind, QWidget *parent = nullptr);
    ~PriceDocumentForm() override;

    QComboBox *DBLookupComboboxEh_LB = nullptr; // 药品类别
    QPushButton *BitBtn1 = nullptr;             // 提取[&T]
    QComboBox *ComboBox_ZK = nullptr;           // 批发价生成幅度 … 售价五生成幅度
    QLineEdit *Edit_ZK = nullptr;               // the percentage
    QPushButton *BitBtn2 = nullptr;             // 执行[&R]

    // The department whose YP_PRICE rows the document reads and writes: the owning department of
    // the header's ("%" for a promotion of every department).
    QString PriceDepartment() const;
    // Whose price rows a new line's prices come from; empty: the catalogue's alone.
    virtual QString LinePriceDepartment() const = 0;

    // "提取[&T]": every active, discountable drug of the chosen category and its sub-categories.
    void BitBtn1Click();
    // "执行[&R]": the chosen price of every line := JJ × (1 + percentage / 100).
    void BitBtn2Click();
    // Enter in the barcode box: an alternative barcode's drug, else the text searched as a typed
    // code is (an empty text too); never a quantity or a price.
    void Edit_CodebarKeyPress() override;

protected:
    db::Dataset SQL_BM_YPLB;

    bool DrugPickerRefused() override { return false; }
    void FillLineFromDrug(const db::Dataset &drug) override;
    void DocumentLoaded() override;
    void WriteHeaderTotals(const documents::DocumentLineSums &) override {}
    double PrintAmount() const override { return 0; }
    QString ExtraCostColumns() const override { return {}; }

private:
    void fillCategories();
    // Old and new prices alike in the account set's price decimals (PriceDecimals), whatever the
    // column layout gives the columns it knows.
    void showPriceDecimals();
};

// "调价单": the audit writes the lines' new prices into the drug master (RB1, LX "0") or into the
// price department's rows (RB2, LX "1"); the cancel writes the old ones back.
class TFormKC_TJD : public PriceDocumentForm
{
    Q_OBJECT

public:
    explicit TFormKC_TJD(QWidget *parent = nullptr);
    ~TFormKC_TJD() override;

    QRadioButton *RB1 = nullptr; // 调整药品资料售价
    QRadioButton *RB2 = nullptr; // 调整选中部门售价

    QString LinePriceDepartment() const override;

protected:
    void ReadSettings() override;
    void WriteSettings() override;
    void DocumentLoaded() override;
    void PrepareHeader(documents::SaveMode mode) override;
};

// The price adjustment's and the promotion's forms in their kinds, for the document opener and the
// template designer.
void RegisterPriceAdjustmentForm();

} // namespace lumora::inventory
