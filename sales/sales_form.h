#pragma once

#include "forms/documents/frame.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;

namespace lumora::sales {

inline const QString kRetailSale = QStringLiteral("零售");
inline const QString kWholesaleSale = QStringLiteral("批发");

// What every sales document of a customer shares on the document frame: the sales kind with the
// wholesale right and its setting, and the discount a line may not take.
class SalesKindForm : public documents::TDocumentForm
{
    Q_OBJECT

public:
    using TDocumentForm::TDocumentForm;

    QComboBox *DBComboBox_LX = nullptr; // 销售类型: 批发, 零售
    // A discount typed: refused with "该药品不允许打折！" on a line that may not be discounted.
    void SQL_MXZKSetText(db::Field &field, const QString &text);

protected:
    // The sales kind combo in the header (bound to LX, hot key 171), locked with the audit.
    void buildSalesKindControl();
    // Without "CanUsePFJ" (asked silently) the sale is retail and the combo stays disabled.
    void applyWholesaleRight();
    // [section] LX: the sales kind, retail unless wholesale is allowed and chosen.
    QString readSalesKind() const;
    void writeSalesKind(const QString &kind);
    // The customer's 预收余额, 应收余额 and 应付余额 (SQL_BM_WLDW) into the three labels, each with
    // its caption; a balance of 0 shows nothing, and none shows while costs are hidden.
    void showCustomerBalances(QLabel *advance, QLabel *receivable, QLabel *payable);
    bool m_canUseWholesale = true;
};

// What the sales slip and the sales return share on top: the doses of a prescription sale with
// the quantity caption and the lines' amounts, the sales line arithmetic (a dose's quantity XS,
// SL = XS × doses), typed warehouses, the batch picker, every enabled settlement method, the
// customer's three balances, the cost columns and the notice of what is not available yet.
class SalesDocumentForm : public SalesKindForm
{
    Q_OBJECT

public:
    using SalesKindForm::SalesKindForm;

    QCheckBox *CheckBox_Price = nullptr; // 使用当前客户最近一次购买价格
    // The last-price box clicked: the customer's prices again.
    virtual void CheckBox_PriceClick() = 0;
    // A batch typed or scanned into a line (an address keeps its last part).
    virtual void SQL_MXSCPHSetText(db::Field &field, const QString &text) = 0;

    // The header's doses FS, at least 1.
    int Doses() const;
    void SQL_MXCKBMSetText(const QString &text);
    // Hot key 403 and the batch column's button: the batch picker of a batch-managed line.
    void DBGridEh1Columns9EditButtonClick();

protected:
    // The sales kind combo (bound to LX, hot key 171) and the last-price box in the header, both
    // locked with it while audited; the derived constructor builds them before FormCreate.
    void buildSalesControls();
    // The rights both documents ask silently: without "HY_SG" the customer comes only through
    // the picker, without "CanUsePFJ" the sale is retail, without "SJTZ" prices are not typed.
    void applySalesRights();
    // [section] LX (the sales kind, retail unless wholesale is allowed) and DJ (the last-price box).
    void readSalesSettings();
    void writeSalesSettings();
    bool m_canChangePrice = true;

    // The sales line handlers: the arithmetic of every priced and counted field, the batch,
    // discount and warehouse entry; overrides call it first.
    void InstallLineFieldHandlers() override;
    // The line's warehouse name changed (by a choice or a typed code).
    virtual void warehouseNameChanged() = 0;

    QString SettlementMethodSql() const override;
    // 预收余额, 应收余额 and 应付余额 of the customer, each only when not 0.
    void ShowPartnerBalances() override;
    QString ExtraCostColumns() const override;
    // The field's line arithmetic (only while the line events are on), then LineTotals().
    void lineArithmetic(const QString &field);
    // The totals after a line edit (default: RecalcTotals).
    virtual void LineTotals() { RecalcTotals(); }
    // FS changed: every line's SL, JE, SE and HJ follow, then the totals.
    void dosesChanged();
    void refreshQuantityCaption();
    void showUnavailable(const QString &caption);
};

} // namespace lumora::sales
