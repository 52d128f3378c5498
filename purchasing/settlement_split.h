#pragma once

#include "forms/documents/settlement_amounts.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QString>

class QKeyEvent;
class QLabel;
class QPushButton;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::purchasing {

using documents::SetSettlementRowsLocked;
using documents::SettlementRowsLocked;

// "结算金额分配": spreads the amount a document settles now over several settlement methods, for
// the receiving note ("RKD"), the purchase return ("THD") and the sales return ("XTD"), whose
// settlement method is of kind 9. It edits the caller's open header (XJS, EJS, WJS from YJS)
// and settlement rows in place and never saves: the caller writes them with the document.
//
// Opening fills one row per listed method that is not of kind 9 when the document has no rows
// (keeping rows it already has), numbered XH 1, 2 …, with the method's accounts (and kind LX for
// "XTD"). Confirming (F1, "+", "确定(F1或+)") drops the rows without an amount and renumbers the
// rest; closing otherwise (Esc, the close box) removes every row, so nothing is paid now.
// "重置(F2)" fills the rows anew. On an audited document the dialog only shows the rows.
class TFormAssignJE1 : public QDialog
{
    Q_OBJECT

public:
    // CreateForSettlement: header and rows are the document's, methods the settlement methods
    // offered (BM, MC, LX and the account columns).
    TFormAssignJE1(QWidget *owner, db::Dataset &header, db::Dataset &rows, db::Dataset &methods,
                   const QString &kind);
    ~TFormAssignJE1() override;

    ui::DataGrid *DBGridEh1 = nullptr;
    QPushButton *btOK = nullptr;    // 确定(F1或+)
    QPushButton *btReset = nullptr; // 重置(F2)
    QLabel *Label_HJ = nullptr;     // 合计: the header's XJS
    QLabel *Label_YK = nullptr;     // 余款: the header's WJS

    bool Confirmed() const { return m_confirmed; }
    // The kind-9 method of the list ("多帐户"), empty when it has none.
    QString MultiAccountCode() const { return m_multiCode; }

    void btOKClick();
    void btResetClick();
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillRows();
    void removeAllRows();
    void findMultiAccountMethod();
    void locateMethod(const QString &code);
    void recalculate();
    void refreshFooters();
    void installHandlers();
    void removeHandlers();

    db::Dataset &m_header;
    db::Dataset &m_rows;
    db::Dataset &m_methods;
    QString m_kind;
    double m_due = 0;
    QString m_headerMethod;
    bool m_audited = false;
    QString m_number;
    QString m_multiCode, m_multiName;
    bool m_confirmed = false;
    bool m_recalcEnabled = true;
    bool m_installed = false;
    bool m_finished = false;
    bool m_enterOnLastRow = false;

    db::Dataset::Event m_previousBeforeInsert, m_previousBeforeDelete;
    std::function<void(db::Field &, const QString &)> m_previousSetText;
    std::function<void(db::Field &)> m_previousChange;
};

} // namespace lumora::purchasing
