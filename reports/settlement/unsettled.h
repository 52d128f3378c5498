#pragma once

#include "forms/lists/list_window.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumora::db {
class Connection;
}

// The open items of one balance kind as of a cut-off date: audited documents and audited opening
// lines whose WJS is not 0, read from the opening year's start (core::OpeningYearStart), or only
// those past their settlement deadline.
namespace lumora::reports {

// Arguments besides "department": the balance kind ("0" 应收 … "3" 预付), the partner's code
// (empty: any) and "T" for overdue items only (kinds 0 and 1).
inline const QString kBalanceKindArgument = QStringLiteral("balanceKind");
inline const QString kPartnerArgument = QStringLiteral("partner");
inline const QString kOverdueArgument = QStringLiteral("overdue");

// "应收账款", "应付帐款", "预收帐款", "预付帐款" (the window's texts); empty outside 0-3.
QString BalanceKindText(int kind);

forms::ListWindowDef UnsettledDef();
// The rows of one run as of `cutOff`, unsorted, without the total row. Overdue is strictly before
// the business date.
QList<QVariantMap> UnsettledRows(db::Connection &connection, const forms::ListArguments &arguments,
                                 const QDate &cutOff);

// "未结清业务单据清册".
class TFormJS108 : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormJS108(QWidget *owner = nullptr);
    ~TFormJS108() override;

    QGroupBox *RadioGroup1 = nullptr; // 款项类型
    QLineEdit *Edit_WLDW = nullptr;
    QPushButton *btWLDW = nullptr;
    QLabel *stWLDW = nullptr;
    QCheckBox *CheckBox1 = nullptr; // 仅汇总已过结算期单据

    int ItemIndex() const;
    void SetItemIndex(int index);

    // 预收 and 预付 have no deadline: the box hides and clears.
    void RadioGroup1Click();
    void tbHZClick() override;
    void Edit_WLDWChange();
    void Edit_WLDWExit(bool fromUser = true);
    void btWLDWClick();

private:
    void buildControls();

    QButtonGroup *m_items = nullptr;
};

} // namespace lumora::reports
