#pragma once

#include "purchasing/arrival/arrival_form.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace lumora::purchasing {

// "采购收货单": the arrival of a purchase delivery before its acceptance — the transport, the
// temperatures of every line and three arrival conclusions. Its audit only marks it.
class TFormCG_SHD : public ArrivalForm
{
    Q_OBJECT

public:
    explicit TFormCG_SHD(QWidget *parent = nullptr);
    ~TFormCG_SHD() override;

    QLineEdit *DBEdit_YSDW = nullptr;      // 运输单位
    QLineEdit *DBEdit_FHDD = nullptr;      // 发货地点
    QComboBox *DBComboBox_YSGJ = nullptr;  // 运输工具
    QLineEdit *DBEdit_QYSJ = nullptr;      // 起运时间
    QLineEdit *DBEdit_DHSJ = nullptr;      // 到货时间
    QComboBox *DBComboBox_SHTX_JL = nullptr, *DBComboBox_YSGJ_JL = nullptr, *DBComboBox_DHYP_JL = nullptr;
    QLineEdit *DBEdit_SHTX_BZ = nullptr, *DBEdit_YSGJ_BZ = nullptr, *DBEdit_DHYP_BZ = nullptr;
    QLineEdit *Edit_WD1 = nullptr;         // 起运温度, into every line
    QLineEdit *Edit_WD2 = nullptr;         // 到货温度, into every line
    QPushButton *btJSBGD = nullptr;        // 登记<<药品拒收报告单>>(&B)

    void Edit_WD1Exit();
    void Edit_WD2Exit();
    void btJSBGDClick();

protected:
    void DocumentClosed() override;
    void DocumentLoaded() override;
    void FillOrderLine(const db::Dataset &row, const QVariant &orderDate) override;

private:
    void buildControls();
    void temperatureEntered(QLineEdit *edit, const char *column, const QString &caption);
};

} // namespace lumora::purchasing
