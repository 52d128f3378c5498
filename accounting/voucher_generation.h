#pragma once

#include "accounting/generation.h"

#include <QDate>
#include <QDialog>
#include <QList>

class QDateEdit;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace lumora::accounting {

// "编制记账凭证": generation for a make date over the ticked kinds of GG_PZ, and the undo of the
// last make date. Modal; the menu's ZW_MakeJzpz makes it.
class TFormZW_MakeJzpz : public QDialog
{
    Q_OBJECT

public:
    explicit TFormZW_MakeJzpz(QWidget *owner = nullptr);

    void btJGClick();   // 编制[&B]
    void btFJGClick();  // 反编制[&F]
    void BitBtn1Click(); // 全选
    void BitBtn2Click(); // 全撤

    QTableWidget *DBGridEh1 = nullptr; // the kinds: 选择, 单据名称
    QDateEdit *dtMake = nullptr;       // 编制日期
    QLineEdit *edLast = nullptr;       // 上次编制日期
    QPushButton *BitBtn1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QPushButton *btJG = nullptr;
    QPushButton *btFJG = nullptr;
    QPushButton *btExit = nullptr;
    QLabel *lbStatus = nullptr;

protected:
    // Enter outside the kind grid moves to the next control, as in the other dialogs.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FormCreate();
    void readLastMakeDate();
    void tickAll(bool ticked);
    bool ticked(int row) const;
    void showStatus(const QString &text);

    QList<VoucherKind> m_kinds;
    BusinessAccounts m_accounts;
    QDate m_lastMakeDate;
};

QDialog *MakeVoucherGenerationDialog(QWidget *owner);

} // namespace lumora::accounting
