#pragma once

#include "forms/lists/list_window.h"
#include "retail/shift/shift_lists.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QMenu;
class QRadioButton;

// The shift lists' windows on the list-window frame, each shown modally by its caller: the
// stored handovers, one handover's method lines, the operator's documents of the shift or of
// today, and per drug what the operator sold and took back.
namespace lumora::retail {

// The four windows' descriptions. The handover's lines and the documents list take the rows'
// columns from the catalogue after their statements ran.
forms::ListWindowDef HandoverListWindow();
forms::ListWindowDef HandoverLinesWindow(const QString &number);
forms::ListWindowDef ShiftDocumentsWindow();
forms::ListWindowDef ShiftDrugsWindow();

// "交接班记录": the handovers of a period, queried at once; 打开 (or a double click) shows the
// current one's method lines.
class TFormXS201 : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormXS201(QWidget *owner = nullptr);

    QPushButton *tbOpen = nullptr; // 打开[&D]

    void tbHZClick() override;
    void DBGridEh1DblClick() override;
};

// "交(接)班单结算情况": the method lines of one handover.
class TFormXS204 : public forms::ListWindow
{
    Q_OBJECT

public:
    static std::unique_ptr<TFormXS204> CreateForDocument(QWidget *owner, const QString &number);

    QString Number() const { return m_number; }
    void tbHZClick() override;

private:
    TFormXS204(QWidget *owner, const QString &number);
    QString m_number;
};

// "单据明细表": the operator's sales slips, returns or recharge slips of the shift or of today;
// a double click opens the current one in its own window.
class TFormXS202 : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormXS202(QWidget *owner = nullptr);

    QRadioButton *rbKind[3] = {}; // 销售出库单, 销售退货单, 会员充值单
    QRadioButton *rbScope[2] = {}; // 未交班单据, 今日单据
    QCheckBox *cbOwing = nullptr;  // 未结算大于零(即欠帐)

    int Kind() const;
    ShiftScope Scope() const;
    void KindClick();
    void tbHZClick() override;
    void DBGridEh1DblClick() override;
};

// "药品明细表": per drug the operator's sales less returns, nothing listed before 汇总.
class TFormXS203 : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormXS203(QWidget *owner = nullptr);

    QRadioButton *rbScope[2] = {}; // 未交班单据, 今日单据
    QComboBox *DBLookupComboboxEh_LB = nullptr; // item data: the category code, "%" for all

    void tbHZClick() override;

private:
    db::Dataset m_categories;
};

// The pop-up of the counter menu's "销售明细": its two entries by their captions.
std::unique_ptr<QMenu> ShiftListMenu(QWidget *owner);
// Shows that pop-up at the mouse and makes the chosen list, or nullptr when none was chosen.
QDialog *ChooseShiftList(QWidget *owner);

// Lets the document opener show a stored handover ("JBD").
void RegisterShiftListForms();

} // namespace lumora::retail
