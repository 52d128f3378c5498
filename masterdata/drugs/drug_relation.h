#pragma once

#include "masterdata/lists/list_form.h"

#include <QString>

class QLineEdit;
class QTabWidget;
class QToolButton;

namespace lumora::masterdata {

// The attributes of the bulk window that edit the listed drugs themselves.
inline const QString kAttributePriceMargins = QStringLiteral("价格生成幅度");
inline const QString kAttributeCommissions = QStringLiteral("提成率(额)");
inline const QString kAttributePicture = QStringLiteral("药品图片设置");

// The attribute pages a drug list shows under its grid: "价格生成幅度(%)" (FD_PFJ..FD5) and
// "提成率(额)" (TCL_LR, TCL_JE, TCL_SL), their edits ("DBEdit_" + field) bound through `binder`.
QWidget *MakePriceMarginPage(QWidget *parent, core::FieldBinder &binder);
QWidget *MakeCommissionPage(QWidget *parent, core::FieldBinder &binder);

// The bulk window of one drug attribute (caption = the attribute), MDI child: the drugs of a
// category, paged and filtered, read-only. For the price margins and the commissions the
// matching page under the grid edits the listed drugs ("保存[&S]"); for the other attributes
// "设置[&S]" or a double click opens the attribute's dialog on the current drug.
class TFormYP_Relation : public MasterListForm
{
    Q_OBJECT

public:
    TFormYP_Relation(QWidget *parent, const QString &attribute);

    const QString &Attribute() const { return m_attribute; }
    bool EditsDrugs() const { return m_editsDrugs; }
    QTabWidget *AttributePages() const { return m_pages; }
    QToolButton *SettingButton() const { return m_setting; }

    // "设置[&S]" / double click: the attribute's dialog for the current drug.
    void btSettingClick();
    // "查询[&Q]": page 1 again.
    void btQueryClick();

protected:
    core::SqlCondition ListCondition() const override;
    void AfterLoad() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_attribute;
    bool m_editsDrugs = false;
    bool m_bcdAttached = false;
    QTabWidget *m_pages = nullptr;
    QToolButton *m_setting = nullptr;
};

} // namespace lumora::masterdata
