#pragma once

#include "forms/lists/list_window.h"

#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace lumora::db {
class Connection;
}

// The windows over the "东软" contract's settlements (东软 and 万达): the locally settled sales
// that were not returned, and the centre's reconciliation of a day matched with them.
namespace lumora::insurance {

// Arguments of the settlement list: the card number ("" all) and the insurance kind ("%" all).
inline const QString kCardArgument = QStringLiteral("card");
inline const QString kInsuranceKindArgument = QStringLiteral("insuranceKind");

// Settled sales of the period (by settlement time) whose visit has no settled return, by visit.
forms::ListWindowDef NeuSoftDetailDef();
// The reconciliation items of one day, filled by the download.
forms::ListWindowDef NeuSoftCheckDef();

// Reverses a sale's settlement at the centre ("99" through the trade journal, the visit number
// as second value for 万达 only) after the operator's yes, and marks its row Status "2". A
// refusal is shown and leaves the row. True when reversed.
bool CancelSettlement(QWidget *window, db::Connection &c, const QString &vendor, const QString &number,
                      const QString &serial, const QString &visit);

// "医保本地结算明细表".
class TFormYB_NeuSoft_Detail : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormYB_NeuSoft_Detail(QWidget *owner = nullptr);

    QLineEdit *Edit_Card = nullptr;     // 医保卡号
    QComboBox *ComboBox_Kind = nullptr; // 参保类别
    QPushButton *tbCancel = nullptr;

    // "汇总[&H]": nothing without a configured interface.
    void tbHZClick() override;
    // "取消交易[&C]" on the current row; the list is not refreshed.
    void tbCancelClick();
};

// "医保对账明细下载".
class TFormYB_NeuSoft_Check : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormYB_NeuSoft_Check(QWidget *owner = nullptr);

    QComboBox *ComboBox_Check = nullptr;    // 对账类型
    QComboBox *ComboBox_Download = nullptr; // 下载类型
    QLineEdit *Edit_LastSerial = nullptr;   // 末笔流水号
    QPushButton *tbCancel = nullptr;

    // "开始查询[&H]" / "继续查询[&H]": the next batch of the day in place of the shown one, each
    // item completed from the local sale of its serial.
    void tbHZClick() override;
    void tbCancelClick();
};

} // namespace lumora::insurance
