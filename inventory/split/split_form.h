#pragma once

#include "forms/documents/split_slip.h"
#include "inventory/frame/inventory_form.h"

#include <QString>

#include <memory>

class QLineEdit;
class QToolButton;

namespace lumora::inventory {

// "拆零单": whole units of one batch of a drug split into the loose drugs of its split definition
// (inventory/split/split_document.h). The drug, its batch and the number of whole units are header
// boxes; the lines are built from the definition and never added or removed by hand: only their
// price, amount and shelf location are typed, and the amounts always add up to the header's.
class TFormKC_CLD : public InventoryDocumentForm
{
    Q_OBJECT

public:
    explicit TFormKC_CLD(QWidget *parent = nullptr);
    ~TFormKC_CLD() override;

    // The drug's boxes; btTS of the frame is the drug picker here.
    QWidget *Panel_Drug = nullptr;
    QLineEdit *DBEdit_BM = nullptr, *DBEdit_MC = nullptr, *DBEdit_GG = nullptr, *DBEdit_JX = nullptr;
    QLineEdit *DBEdit_CJ = nullptr, *DBEdit_DW = nullptr, *DBEdit_PH = nullptr, *DBEdit_YXQZ = nullptr;
    QLineEdit *DBEdit_SL = nullptr;
    QLineEdit *DBEdit_CB = nullptr; // hidden: CB switches the batch box
    QToolButton *btPH = nullptr;    // the batch picker
    QToolButton *tbCL = nullptr;    // 定义[&C]

    // The stock drug picker (single choice) of the owning department's warehouse.
    void btTSClick();
    void btPHClick();
    // The drug's split definition, modal.
    void tbCLClick();
    void DBEdit_CBChange();
    // Text typed into the drug box: a search (barcode, code, initials, approval number).
    void SQL_ZBYPBMSetText(const QString &text);
    void SQL_ZBSCPHSetText(const QString &text);
    void SQL_ZBSLSetText(db::Field &field, const QString &text);
    void SQL_ZBSLChange();
    void SQL_MXDJChange();
    void SQL_MXJEChange();
    void SQL_MXSCPHSetText(db::Field &field, const QString &text);

protected:
    // The counter split slip's form: modal, its hot keys under "CLD_POS".
    TFormKC_CLD(QWidget *parent, bool counter);
    bool Counter() const { return m_counter; }

    void InstallHeaderFieldHandlers() override;
    void InstallLineFieldHandlers() override;
    // No line takes a drug by hand.
    bool DrugPickerRefused() override { return true; }
    bool LineEntryRefused() override { return true; }
    void PickDrugHotKey() override;
    // The header's drug, the one split.
    void DrugPictureHotKey() override;
    bool HandleHotKey(int command) override;
    void GridEditButtonClicked(const QString &) override {}
    void DocumentLoaded() override;
    // The header keeps no totals; the footers follow the balance.
    void WriteHeaderTotals(const documents::DocumentLineSums &) override {}
    double PrintAmount() const override { return 0; }

    // The drug of a chosen code or a search text into the header, its first batch, the lines.
    void EnterDrug(const QString &text, bool chosen);

private:
    void buildControls();
    // Runs a core step that rebuilds the lines as the form's generation; its warning is shown.
    void rebuild(const std::function<QString()> &step);
    void balance();
    bool batchEntryOpen();

    bool m_counter = false;
};

// "拆零单" opened on a sales window's current line: the drug of the line split at once, from any
// warehouse of the sale's owning department; after its audit the window closes and hands back the
// split drug and the first line's loose drug and batch. The caller shows it modally and frees it.
class TFormKC_CLD_POS : public TFormKC_CLD
{
    Q_OBJECT

public:
    ~TFormKC_CLD_POS() override;
    // `saleHeader` gives the department (BMBM), `saleLine` the drug (YPBM) of its current line.
    static std::unique_ptr<TFormKC_CLD_POS> CreateForLine(QWidget *owner, const db::Dataset &saleHeader,
                                                          const db::Dataset &saleLine);
    // Shows the window modally over its owner until it closes.
    void ShowModal();

    // Empty unless an audit succeeded in this window.
    QString SplitDrugCode() const { return m_results.splitDrug; }
    QString LooseDrugCode() const { return m_results.looseDrug; }
    QString LooseBatch() const { return m_results.looseBatch; }
    documents::SplitSlipResult Results() const { return m_results; }

    // The registered hook of the sales windows: the slip for their line, shown, its results.
    static documents::SplitSlipResult RunForLine(QWidget *owner, const db::Dataset &saleHeader,
                                                 const db::Dataset &saleLine);

protected:
    void DocumentLoaded() override;
    void AfterAudit(documents::AuditDirection direction, bool done) override;
    void closeEvent(QCloseEvent *event) override;

private:
    TFormKC_CLD_POS(QWidget *owner, const QString &department);

    QWidget *m_owner = nullptr;
    QWidget *m_host = nullptr;
    QString m_department, m_departmentName;
    documents::SplitSlipResult m_results;
};

// The split kind with its form for the document opener and the template designer.
void RegisterSplitForms();

} // namespace lumora::inventory
