#pragma once

#include "platform/db/dataset.h"

#include <QDate>
#include <QDialog>
#include <QString>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora::ui {
class DataGrid;
}

// The small dialogs the sales slip and the counter sale open around a sale.
namespace lumora::sales {

// The first day of the business date's year when an audited opening-balance document lies in that
// year, else 1899-01-01: how far back the customer dialogs reach.
QDate CurrentYearStart();

// "客户超期未付款记录": the customer's overdue unpaid items. The caller shows it only when
// HasOverdueItems(), and goes on with the sale only on "继续销售(&O)" (Accepted).
class TFormCX_CQWFKJL : public QDialog
{
    Q_OBJECT

public:
    // CreateForPartner
    TFormCX_CQWFKJL(QWidget *owner, const QString &partnerCode, const QString &partnerName);

    bool HasOverdueItems() const { return m_found; }

    db::Dataset Items; // SORT, RQ, LX, ID, ZY, YJS, EJS, WJS, JSQZ, BMMC, JBRMC, BZ
    ui::DataGrid *DBGridEh1 = nullptr;
    QPushButton *btContinue = nullptr; // 继续销售(&O)
    QPushButton *btStop = nullptr;     // 停止销售(&C)

private:
    void build(const QString &partnerCode);
    bool m_found = false;
};

// "店长签单优惠": a manager changes the prices of a saved, unaudited slip or gives a whole-slip
// discount, and signs it. Needs the signer's own special right "SJTZ".
class TFormXS_QDYH : public QDialog
{
    Q_OBJECT

public:
    // CreateForDocument
    TFormXS_QDYH(QWidget *owner, const QString &number, const QString &department);
    ~TFormXS_QDYH() override;

    db::Dataset SQL_ZB;
    db::Dataset SQL_MX;
    ui::DataGrid *DBGridEh1 = nullptr;
    QLineEdit *Edit_ZDZK = nullptr;
    QPushButton *btSign = nullptr; // 签单[&Q]
    QPushButton *btExit = nullptr; // 退出[&E]
    QPushButton *btGrid = nullptr; // 表栏[&B]

    // F2: every discountable line takes the whole-slip discount, and every line is recalculated.
    void ApplyWholeDiscount(double discount);
    // F1. True when the signature was saved.
    bool btSignClick();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refreshFooters();
    QString m_number, m_department;
    bool m_recalcEnabled = true;
};

// "药品售价分析": the last ten sale lines of a drug to the customer.
class TFormXS113 : public QDialog
{
    Q_OBJECT

public:
    // CreateForDrug
    TFormXS113(QWidget *owner, const QString &customer, const QString &drug);

    QLineEdit *Edit_YPBM = nullptr;
    QPushButton *btPick = nullptr;
    // 品名, 规格, 剂型, 厂家, 产地, 单位
    QLabel *Label_MC = nullptr, *Label_GG = nullptr, *Label_JXMC = nullptr, *Label_SCCJ = nullptr,
           *Label_CDMC = nullptr, *Label_JLDW = nullptr;
    db::Dataset SQL_List;
    ui::DataGrid *DBGridEh1 = nullptr;

    // Leaving the code field: the code, bar code, initials, name or approval number.
    void Edit_YPBMExit();
    void btPickClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void lookUp(bool left);
    void clearDrug();
    QString m_customer;
    bool m_filling = false;
};

// "客户消费记录": the customer's recharges, sales, returns and points redemptions of the
// current year with a totals row, and the carried-forward figures.
class TFormCX_XFJL : public QDialog
{
    Q_OBJECT

public:
    // CreateForCustomer
    TFormCX_XFJL(QWidget *owner, const QString &customer);

    db::Dataset History; // SORT, RQ, LX, ID, ZSL, YJS, EJS, WJS, BCJF, DXJF, CZJE, CZXF, BMMC, JBRMC, BZ
    db::Dataset Lines;   // the current document's lines
    ui::DataGrid *DBGridEh1 = nullptr;
    ui::DataGrid *DBGridEh2 = nullptr;
    QLabel *Label_XF = nullptr;                                           // 累计消费
    QLabel *Label_JF1 = nullptr, *Label_JF2 = nullptr, *Label_JF3 = nullptr; // points box
    QLabel *Label_CZ1 = nullptr, *Label_CZ2 = nullptr, *Label_CZ3 = nullptr; // recharge box

    // The lower grid follows the upper grid's row.
    void showLines();

private:
    void build();
    QString m_customer;
};

// "请输入购药人信息": who buys a drug of the ephedrine-type combination preparations.
class TFormXS_InputSFZH : public QDialog
{
    Q_OBJECT

public:
    // CreateForDrug
    TFormXS_InputSFZH(QWidget *owner, const QString &customer, const QString &drugName, const QString &limitText);

    QLabel *Label_Msg = nullptr;
    QLineEdit *Edit_MC = nullptr, *Edit_SFZ = nullptr, *Edit_DH = nullptr, *Edit_DZ = nullptr;
    QPushButton *btRead = nullptr;   // 阅读身份证(&R): waits for the card reader
    QPushButton *btOK = nullptr;     // 确定(&O)
    QPushButton *btCancel = nullptr; // 取消(&C)

    QString BuyerName, BuyerIdNumber, BuyerPhone, BuyerAddress;

    void btReadClick();
    void btOKClick();
    // Leaving the ID-number field; false when the number was refused.
    bool Edit_SFZExit();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace lumora::sales
