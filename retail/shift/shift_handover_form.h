#pragma once

#include "platform/db/dataset.h"
#include "retail/shift/shift_handover.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora::ui {
class DataGrid;
}

namespace lumora::retail {

class CounterReceipt;

// The slip's own print variables, matched by the upper-cased name containing a key, the first
// key in this order winning: JBR, GBR, KDSL, TDSL, CZSL, BBSK, BBTK, BBCZ, CSJE, QXJE, YYJE, BBYE,
// SJJE (cash handed in, QXJE − BBYE), SKHJ (YE over the lines), YJS_JB … ZZK_JB (the sales
// slips' sums), JSFS_JB and JSJE_JB (MC and YE of `lines`' current line). Other names: none.
// `header` is the stored JBD_ZB row, `lines` its JBD_MX rows; SKHJ walks them and puts them back.
std::optional<QString> HandoverPrintVariable(const db::Dataset &header, db::Dataset &lines, const QString &name);

// "交接班单": the outgoing cashier's shift summed on opening; confirming stores the slip, marks the
// shift's documents and moves the cash float. Closing after a confirmation makes the incoming
// cashier the operator and ends with Accepted, so the caller refreshes what shows the operator.
class TFormXS_JBD : public QDialog
{
    Q_OBJECT

public:
    // The label ("后台" or "前台") goes only into the log texts.
    static TFormXS_JBD *CreateForProgram(QWidget *owner, const QString &programLabel);
    ~TFormXS_JBD() override;

    const ShiftHandover &Handover() const { return m_handover; }
    bool Confirmed() const { return m_confirmed; }

    db::Dataset SQL_Summary; // 开单情况, one row per kind
    db::Dataset SQL_Methods; // payment methods
    QComboBox *DBLookupComboboxEh_GBR = nullptr; // incoming cashier; item data: the code
    QLineEdit *Edit_MM = nullptr;
    QLineEdit *DBEdit_CSJE = nullptr;
    QLineEdit *DBEdit_BBYE = nullptr;
    QLineEdit *DBEdit_BZ = nullptr;
    QLabel *Label_YYJE = nullptr;
    QLabel *Label_QXJE = nullptr;
    ui::DataGrid *DBGridEh_Summary = nullptr;
    ui::DataGrid *DBGridEh_Methods = nullptr;
    QPushButton *btJB = nullptr;    // 确认交班(&J)
    QPushButton *btPrint = nullptr; // 打印交(接)班单(&P)
    QPushButton *btJBJL = nullptr;  // 交接班记录(&L)
    QPushButton *btDJMX = nullptr;  // 单据明细表(&D)
    QPushButton *btYPMX = nullptr;  // 药品明细表(&S)
    QPushButton *btSCGD = nullptr;  // 删除挂单(&D)
    QPushButton *btGS = nullptr;    // 格式(&G)
    QPushButton *btTC = nullptr;    // 退出(&E)
    QCheckBox *CheckBox_Print = nullptr; // 点击[确认交班]时直接打印交(接)班单
    db::Dataset SQL_ZB;                  // the stored slip, as it prints
    db::Dataset SQL_MX;

    void btJBClick();
    // Prints the stored slip; false when nothing printed (not confirmed, no format, an error told).
    bool btPrintClick();
    void btGSClick();
    CounterReceipt &Receipt() { return *m_receipt; }
    void btSCGDClick();
    // The shift lists: the handovers under POS_SEE_JJBJL, the documents and drugs under QT_XSMX.
    void btJBJLClick();
    void btDJMXClick();
    void btYPMXClick();
    void DBLookupComboboxEh_GBRKeyValueChanged();
    // Cents typed in the initial-cash box; the total cash follows.
    qint64 InitialCash() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void done(int result) override;

private:
    TFormXS_JBD(QWidget *owner, const QString &programLabel);
    void fillIncomingCashiers();
    void fillGrids();
    void showTotals();

    QString m_label;
    ShiftHandover m_handover;
    bool m_confirmed = false;
    QString m_incomingCode, m_incomingPassword;
    std::unique_ptr<CounterReceipt> m_receipt;
};

} // namespace lumora::retail
