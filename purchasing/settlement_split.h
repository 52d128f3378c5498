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
    TFormAssignJE1(QWidget *owner, db::Dataset &header, db::Dataset &rows, db::Dataset &methods,
                   const QString &kind);

    QLabel *Label_HJ = nullptr; // 合计: the header's XJS
    QLabel *Label_YK = nullptr; // 余款: the header's WJS

    // The kind-9 method of the list ("多帐户"), empty when it has none.
    QString MultiAccountCode() const { return m_multiCode; }

protected:
    void recalculate() override;
    void finishConfirm() override;

private:
    void refreshFooters();
};

} // namespace lumora::purchasing
