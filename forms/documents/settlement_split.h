#pragma once

#include "forms/documents/settlement_amounts.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QKeyEvent;
class QPushButton;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::documents {

// What the two "结算金额分配" dialogs share: one row per settlement method that is not of kind 9
// ("多帐户"), an amount column the operator fills, the rows locked against the user's insert and
// delete while the dialog is open, "确定(F1或+)" dropping the rows without an amount and
// renumbering the rest, "重置(F2)" filling the rows anew, and closing otherwise removing every row.
// The dialog edits the caller's open header and rows in place and never saves. On an audited
// document it only shows the rows.
//
// Header fields read: YJS, JSFSBM, SH, ID. Rows filled: ID, XH, BM, MC, KM1BM, KM2BM, KM3BM,
// KMBM, KMQC and, where asked, LX from the method.
class SettlementSplitDialog : public QDialog
{
    Q_OBJECT

public:
    ~SettlementSplitDialog() override;

    ui::DataGrid *DBGridEh1 = nullptr;
    QPushButton *btOK = nullptr;    // 确定(F1或+)
    QPushButton *btReset = nullptr; // 重置(F2), hidden until the dialog opened on an unaudited document

    bool Confirmed() const { return m_confirmed; }

    void btOKClick();
    void btResetClick();
    void done(int result) override;

protected:
    struct Setup
    {
        QString objectName;
        QString amountColumn;
        int zeroDecimals = 2; // an amount zero to these decimals drops the row on confirming
        bool copyKind = false; // the rows take the method's LX
    };

    // Builds the grid (bound to the rows) and the two buttons and reads the header.
    SettlementSplitDialog(QWidget *owner, db::Dataset &header, db::Dataset &rows, db::Dataset &methods,
                          const Setup &setup);

    // Fills an empty split (else only looks up the kind-9 method), locks the rows, puts the cursor
    // on the header method's row unless a preset amount went in, recalculates and installs the
    // handlers. The derived constructor calls it once its own state is read.
    void openRows();
    // While the dialog is open the column's text goes through `handler`; the previous one is
    // put back when it closes. Registered before openRows.
    void setTextHandler(const QString &column, std::function<void(db::Field &, const QString &)> handler);
    void selectAmountColumn();
    void removeAllRows();
    void locateHeaderMethod();

    virtual void recalculate() = 0;
    // An amount the split starts with (put in with the recalculation off); false when none.
    virtual bool putPresetAmount() { return false; }
    // Checked after the edit is posted; false keeps the dialog open.
    virtual bool confirmAllowed() { return true; }
    // After the rows without an amount went, before the dialog closes with "OK".
    virtual void finishConfirm() {}
    // Enter in the grid leaves it for "确定(F1或+)" instead of moving down a row.
    virtual bool enterGoesToConfirm() const { return false; }

    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    db::Dataset &m_header;
    db::Dataset &m_rows;
    db::Dataset &m_methods;
    double m_due = 0;
    QString m_headerMethod;
    bool m_audited = false;
    QString m_number;
    QString m_multiCode, m_multiName;
    bool m_confirmed = false;
    bool m_recalcEnabled = true;

private:
    struct TextHandler
    {
        QString column;
        std::function<void(db::Field &, const QString &)> handler, previous;
    };

    void fillRows();
    void findMultiAccountMethod();
    void installHandlers();
    void removeHandlers();

    QString m_amountColumn;
    int m_zeroDecimals;
    bool m_copyKind;
    std::vector<TextHandler> m_textHandlers;
    bool m_installed = false;
    bool m_finished = false;
    bool m_enterOnLastRow = false;

    db::Dataset::Event m_previousBeforeInsert, m_previousBeforeDelete;
    std::function<void(db::Field &)> m_previousChange;
};

} // namespace lumora::documents
