#pragma once

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QKeyEvent;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace lumora::exchange {

class CatalogueList;

// "门店上传.下载数据": the counter's key 7 on a store set. Page 1 uploads the counter's audited
// business of a date range to the head office over the link, page 2 replaces the store's base
// tables with the head office's. Modal.
class TFormZT_Up_DownData : public QDialog
{
    Q_OBJECT

public:
    explicit TFormZT_Up_DownData(QWidget *owner = nullptr);

    void PageControl1Change();
    // "开始上传[&A]".
    void BitBtn11Click();
    // "开始下载[&A]".
    void BitBtn21Click();

    CatalogueList *Catalogue = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QDateEdit *DateEdit1 = nullptr;
    QDateEdit *DateEdit2 = nullptr;
    QCheckBox *CheckBox_wldw = nullptr;
    QPushButton *BitBtn11 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QCheckBox *CheckBox_cxd = nullptr;
    QPushButton *BitBtn21 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    QPushButton *btSetup = nullptr;
    QPushButton *btExit = nullptr;

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_closed = false;
};

// The counter's upload list: sales, prescriptions, returns, replenishment, splits, stocktaking,
// recharges, points redemptions and shift handovers.
const QStringList &CounterUploadTables();

} // namespace lumora::exchange
