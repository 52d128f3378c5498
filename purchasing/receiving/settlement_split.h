#pragma once

#include "forms/documents/settlement_split.h"

#include <QString>

class QLabel;

namespace lumora::purchasing {

using documents::SetSettlementRowsLocked;
using documents::SettlementRowsLocked;

// "结算金额分配": spreads the amount a document settles now over several settlement methods, for
// the receiving note ("RKD"), the purchase return ("THD") and the sales return ("XTD"), whose
// settlement method is of kind 9. It edits the caller's open header (XJS, EJS, WJS from YJS)
// and settlement rows in place and never saves: the caller writes them with the document.
//
// The rows take the method's kind LX only for "XTD"; the amount column is JSJE, with the footers
// 合计 and 余款.
class TFormAssignJE1 : public documents::SettlementSplitDialog
{
    Q_OBJECT

public:
    // CreateForSettlement: header and rows are the document's, methods the settlement methods
    // offered (BM, MC, LX and the account columns).
    // For the counter return ("XTD_POS") also the return's insurance row (the engine's open
    // YB_JSXX dataset) and the cited sale, whose insured amount is refunded on the insurance
    // method's row and copied into the return's insurance row on OK.
    TFormAssignJE1(QWidget *owner, db::Dataset &header, db::Dataset &rows, db::Dataset &methods,
                   const QString &kind, db::Dataset *insurance = nullptr, const QString &sourceSale = {});

    QLabel *Label_HJ = nullptr; // 合计: the header's XJS
    QLabel *Label_YK = nullptr; // 余款: the header's WJS

    // The kind-9 method of the list ("多帐户"), empty when it has none.
    QString MultiAccountCode() const { return m_multiCode; }

protected:
    void recalculate() override;
    void finishConfirm() override;
    bool putPresetAmount() override;
    bool confirmAllowed() override;

private:
    void refreshFooters();
    // The header's method after OK: several rows the kind-9 entry, one row its method, none the
    // default method.
    void takeHeaderMethod();
    void fillInsuranceRow();

    bool m_counterReturn = false;
    db::Dataset *m_insurance = nullptr;
    QString m_sourceSale;
    bool m_insured = false;
    double m_insuredAmount = 0;
};

} // namespace lumora::purchasing
