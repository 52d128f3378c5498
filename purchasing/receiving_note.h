#pragma once

#include "forms/documents/frame.h"
#include "purchasing/receiving_generated.h"
#include "purchasing/receiving_hooks.h"

#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora::purchasing {

// "采购入库单": books drugs bought from a supplier into the department's warehouses. The frame
// gives the document's life and the engine runs the note's rules (purchasing/receiving_hooks.h);
// this form adds the supplier's balances and the repricing a new supplier brings, the amounts due and paid now
// with their settlement rows, the line look-up with its GSP checks, prices and warehouses, and
// what the audit takes from the form (the sale-price mark, the price option, the GSP switches).
class TFormCG_RKD : public documents::TDocumentForm
{
    Q_OBJECT

public:
    // The documents the "参考[&K]" menu takes lines from.
    enum class DocumentSource { Order, Acceptance, ReceivingNote };

    explicit TFormCG_RKD(QWidget *parent = nullptr);
    ~TFormCG_RKD() override;

    QComboBox *ComboBox_PJLX = nullptr;  // 票据类型
    QLineEdit *DBEdit_PJHM = nullptr;    // 票据号码
    QComboBox *DBComboBox_FKQX = nullptr; // 付款期限 (days)
    QLabel *Label_YUFYE = nullptr, *Label_YINFYE = nullptr, *Label_YINSYE = nullptr;
    QCheckBox *CheckBox_Price1 = nullptr; // 使用当前供货商最近一次供货价格
    QCheckBox *CheckBox_Price2 = nullptr; // 分部门填写售价
    QLineEdit *DBEdit_TJE = nullptr;      // 调减
    QLineEdit *DBEdit_YJS = nullptr;      // 应付
    QLineEdit *DBEdit_XJS = nullptr;      // 本次现付
    QPushButton *btAssignJE = nullptr;    // 结算金额分配(&F)

    // The supplier code typed into the header.
    void SQL_ZBDWBMSetText(const QString &text);
    void btAssignJEClick();
    // Either price option changed: the supplier entry again with the current code.
    void CheckBox_Price1Click();
    // The references: a purchase order, an acceptance or an earlier note chosen in the document
    // picker; a distributor's outbound bill; an upstream enterprise's bill at the regulator.
    void PopupMenu1_DHDClick(DocumentSource source);
    void PopupMenu1_SK_CKDClick();
    void PopupMenu1_UP_CKDClick();

    // The note's sale prices were typed (or filled from a reference): the audit writes them.
    bool SalePricesMarked() const { return m_salePricesMarked; }

protected:
    void ReadSettings() override;
    void WriteSettings() override;
    QString SettlementMethodSql() const override;
    void InstallHeaderFieldHandlers() override;
    void InstallLineFieldHandlers() override;
    void PartnerApplied() override;
    void ShowPartnerBalances() override;
    void DocumentClosed() override;
    void DocumentLoaded() override;
    void PrepareHeader(documents::SaveMode mode) override;
    bool BeforeAudit(documents::AuditDirection direction) override;
    bool LineEntryRefused() override;
    void FillLineFromDrug(const db::Dataset &drug) override;
    void SupervisionCodeEntered(const QString &code) override;
    void SettlementMethodChanged() override;
    void ImportLines() override;
    void GridEditButtonClicked(const QString &field) override;
    QList<documents::ReferenceSource> ReferenceSources() override;
    void CompleteUpstreamLine(const db::Dataset &drug) override;

private:
    void buildControls();
    void addLineColumns();
    void fillSalePrices(const db::Dataset &drug);
    void fillPurchasePrice(const db::Dataset &drug);
    void fillReferenceWarehouse(const db::Dataset &drug, const QString &sourceCode, const QString &sourceName);
    void fillReferencedLine(DocumentSource source, const db::Dataset &row);
    void repriceLines();
    void batchTyped(db::Field &field, const QString &text);
    void warehouseTyped(const QString &text);
    void warehouseChosen(const QString &code, const QString &name);
    void marketingClassTyped(db::Field &field, const QString &text);
    void completeImportedLine();
    bool multiAccountMethod() const;
    QString trackedColumn() const;
    void refreshAmountEdits();

    ReceivingHooks &m_hooks;
    bool m_salePricesMarked = false;
};

} // namespace lumora::purchasing
