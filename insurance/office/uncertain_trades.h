#pragma once

#include "platform/db/dataset.h"

#include <QDialog>
#include <QString>

class QPushButton;

namespace lumora::ui {
class DataGrid;
}

// "不确定交易处理": at day end, the trades whose outcome the program does not know (the 银海 front
// end's own list, then the trade journal's) are confirmed when their document kept them and undone
// otherwise.
namespace lumora::insurance {

class TFormYB_Yinhai_Confirm : public QDialog
{
    Q_OBJECT

public:
    explicit TFormYB_Yinhai_Confirm(QWidget *owner = nullptr);

    // BusinessSequence, SettlementNumber, then the journal's document kind and number, step, state
    // or note and claim time; TradeID (hidden) names the journal row, empty for the list's.
    db::Dataset Rows;
    ui::DataGrid *DBGridEh1 = nullptr;
    QPushButton *tbHZ = nullptr, *tbCL = nullptr, *tbCheck = nullptr, *tbExit = nullptr;

    void tbHZClick();
    void tbCLClick();
    // The current journal row was checked at the front end: it leaves the list, resolved by the
    // operator.
    void tbCheckClick();

private:
    void addRow(const QString &serial, const QString &settlement, const QString &tradeId, const QString &kind,
                const QString &number, const QString &step, const QString &state, const QDateTime &time);
    QString m_vendor;
    bool m_listRead = false; // the 银海 front end gave its list at the last 汇总
};

} // namespace lumora::insurance
