#pragma once

#include "gsp/frame/register.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QLabel;
class QPushButton;

// The GSP record lists read from audited business documents: purchase orders, receipts and
// returns, acceptances and transfers, sales, customer returns, prescriptions and the re-check of
// goods leaving. They own no table: each is a row of register data over the register frame, one
// row of a list being one line of an audited document.
namespace lumora::gsp {

// The register of a record list by its menu command ("GSP_YPCGJL"); throws for another text.
RegisterDef TradeRecordList(const QString &command);

// A record list window: the register of its command; a double click opens the row's document.
class TradeRecordWindow : public RegisterWindow
{
    Q_OBJECT

public:
    TradeRecordWindow(QWidget *owner, const QString &command);
    void DBGridEh1DblClick() override;
};

#define LUMORA_GSP_RECORD_LIST(Command)                                                                               \
    class TFormGSP_##Command##_List : public TradeRecordWindow                                                         \
    {                                                                                                                  \
    public:                                                                                                            \
        explicit TFormGSP_##Command##_List(QWidget *owner = nullptr)                                                   \
            : TradeRecordWindow(owner, QStringLiteral("GSP_" #Command))                                                \
        {                                                                                                              \
        }                                                                                                              \
    };

LUMORA_GSP_RECORD_LIST(YPCGJL)
LUMORA_GSP_RECORD_LIST(ZYCCGJL)
LUMORA_GSP_RECORD_LIST(ZYYPCGJL)
LUMORA_GSP_RECORD_LIST(LLYPDHJL)
LUMORA_GSP_RECORD_LIST(GJYPTCJL)
LUMORA_GSP_RECORD_LIST(GJYPYSJL)
LUMORA_GSP_RECORD_LIST(GJBJPYSJL)
LUMORA_GSP_RECORD_LIST(GJZYCYSJL)
LUMORA_GSP_RECORD_LIST(GJZYYPYSJL)
LUMORA_GSP_RECORD_LIST(GJQXYSJL)
LUMORA_GSP_RECORD_LIST(YPXSJL)
LUMORA_GSP_RECORD_LIST(XSTHJL)

#undef LUMORA_GSP_RECORD_LIST

// "调拨药品验收记录": a double click shows the inspection-report pictures of the newest purchase
// acceptance of the row's batch.
class TFormGSP_DBYPYSJL_List : public TradeRecordWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_DBYPYSJL_List(QWidget *owner = nullptr);
};

// "处方药销售记录": one row per audited sale made on a prescription record, with its own filters.
class TFormGSP_CFYXSJL_List : public TradeRecordWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_CFYXSJL_List(QWidget *owner = nullptr);

    QComboBox *ComboBox_CFYS = nullptr, *ComboBox_SFYS = nullptr, *ComboBox_TPRY = nullptr;
    QLineEdit *Edit_YPBM = nullptr, *Edit_BillNo = nullptr, *Edit_CustomerName = nullptr, *Edit_Addr = nullptr,
              *Edit_Tele = nullptr;
    QPushButton *btCode = nullptr;
    QLabel *stYPMC = nullptr;

    void tbHZClick() override;
    // The three staff combos from the employees of the chosen department (all under "全部").
    void FillStaff();
    // The drug field's text looked up (`typed`: by code or pinyin initials, else the code alone).
    void LookUpDrug(const QString &text, bool typed);
    void btCodeClick();
};

// "药品出库复核记录": the re-checked lines of sales slips, or of transfers with the switch.
class TFormGSP_YPCKFHJL_List : public TradeRecordWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_YPCKFHJL_List(QWidget *owner = nullptr);

    QCheckBox *CheckBox1 = nullptr;
    void tbHZClick() override;
    // Relabels the partner column only; the list is not run again.
    void CheckBox1Click();
};

} // namespace lumora::gsp
