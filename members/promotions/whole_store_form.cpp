/*
 * Lets the operator edit the whole-store discount in one dialog. The constructor reads the stored
 * settings once, fills the boxes from them and lists the departments; after that the widgets alone
 * hold the state, and nothing is written until btSaveClick gathers them into a fresh
 * WholeStoreDiscount. Two lists tie widgets to data by position: m_weekdays runs from Monday to
 * Sunday, and m_codes holds the code of the department in the same row of CheckListBox1. Neither
 * the order nor the length of either pair may drift apart.
 */
#include "members/promotions/whole_store_form.h"

#include "core/dm.h"
#include "members/promotions/promotion_rules.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace lumora::members {

namespace {

const QString kHint = QStringLiteral("提示：");

QString figureText(double value)
{
    return db::convert::floatText(value);
}

} // namespace

TFormZpcx_All::TFormZpcx_All(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormZpcx_All"));
    setWindowTitle(QStringLiteral("全场打折方案"));

    // The connection is dereferenced straight away, so FormDM and its MainConnection must exist
    // before the dialog is constructed.
    const WholeStoreDiscount d = ReadWholeStoreDiscount(*core::FormDM->MainConnection);

    DBCheckBox_QY = new QCheckBox(QStringLiteral("启用全场打折"), this);
    DBCheckBox_QY->setObjectName(QStringLiteral("DBCheckBox_QY"));
    DBCheckBox_QY->setChecked(d.on);
    DBEdit_BL = new QLineEdit(figureText(d.rate), this);
    DBEdit_BL->setObjectName(QStringLiteral("DBEdit_BL"));
    DBCheckBox_VIP = new QCheckBox(QStringLiteral("全场打折仅适用于会员"), this);
    DBCheckBox_VIP->setObjectName(QStringLiteral("DBCheckBox_VIP"));
    DBCheckBox_VIP->setChecked(d.membersOnly);
    DBEdit_JFBS = new QLineEdit(figureText(d.pointsPercent), this);
    DBEdit_JFBS->setObjectName(QStringLiteral("DBEdit_JFBS"));
    DBEdit_SYRQ2 = new QLineEdit(d.monthDays, this);
    DBEdit_SYRQ2->setObjectName(QStringLiteral("DBEdit_SYRQ2"));
    // QLineEdit also cuts text it already holds, so a stored list of days longer than 100
    // characters is shortened here and saved in that form.
    DBEdit_SYRQ2->setMaxLength(100);

    auto *fields = new QGridLayout;
    fields->addWidget(DBCheckBox_QY, 0, 0, 1, 3);
    fields->addWidget(new QLabel(QStringLiteral("全场打折率："), this), 1, 0);
    fields->addWidget(DBEdit_BL, 1, 1);
    fields->addWidget(DBCheckBox_VIP, 2, 0, 1, 3);
    fields->addWidget(new QLabel(QStringLiteral("积分倍数："), this), 3, 0);
    fields->addWidget(DBEdit_JFBS, 3, 1);
    // The label's 0 can also be entered by clearing the box, since figure() turns blank text into
    // 0.
    fields->addWidget(new QLabel(QStringLiteral("%（为＂0＂时表示不积分）"), this), 3, 2);

    auto *weekdays = new QGroupBox(QStringLiteral("适用每周的某一天："), this);
    auto *weekdayLayout = new QHBoxLayout(weekdays);
    const char *const names[] = {"星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"};
    // Days count from 0 here and in WeekdayTicked, but from 1 in the object names: Monday is day 0
    // and CheckBox1, Sunday is day 6 and CheckBox7.
    for (int day = 0; day < 7; ++day) {
        auto *box = new QCheckBox(QString::fromUtf8(names[day]), weekdays);
        box->setObjectName(QStringLiteral("CheckBox%1").arg(day + 1));
        box->setChecked(WeekdayTicked(d.weekdays, day));
        m_weekdays << box;
        weekdayLayout->addWidget(box);
    }
    fields->addWidget(weekdays, 4, 0, 1, 3);
    fields->addWidget(new QLabel(QStringLiteral("适用每月的某一天："), this), 5, 0);
    fields->addWidget(DBEdit_SYRQ2, 5, 1);
    fields->addWidget(new QLabel(QStringLiteral("（请用逗号分隔每一天）"), this), 5, 2);

    // The departments the operator may see; the others keep what the row says.
    db::Dataset departments(core::FormDM->MainConnection.get());
    core::OpenDepartmentList(departments, true, true, QString());
    CheckListBox1 = new QListWidget(this);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    for (departments.First(); !departments.Eof(); departments.Next()) {
        const QString code = departments.FieldByName(QStringLiteral("BM")).AsString();
        // Passing the list as parent appends the item at once, so its row number equals the index
        // its code gets in m_codes below.
        auto *item = new QListWidgetItem(departments.FieldByName(QStringLiteral("MC")).AsString(), CheckListBox1);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // A list item shows a check box only once it has a check state, so the unticked state must
        // be set explicitly too.
        item->setCheckState(d.departments.contains(code) ? Qt::Checked : Qt::Unchecked);
        m_codes << code;
    }
    auto *departmentBox = new QVBoxLayout;
    departmentBox->addWidget(new QLabel(QStringLiteral("适用部门："), this));
    departmentBox->addWidget(CheckListBox1, 1);

    auto *buttons = new QHBoxLayout;
    const auto button = [this, buttons](const char *caption, const char *name, const std::function<void()> &handler) {
        auto *b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QLatin1String(name));
        // Push buttons in a QDialog are auto-default unless told otherwise; Enter in one of the
        // edits could then press a button such as bt_All and change every tick.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        connect(b, &QPushButton::clicked, this, handler);
    };
    button("全选", "bt_All", [this] { btAllClick(); });
    button("全撤", "bt_None", [this] { btNoneClick(); });
    buttons->addStretch();
    button("保存", "bt_Save", [this] { btSaveClick(); });
    // Leaves without saving, so changes made since the last save are dropped.
    button("退出", "bt_Exit", [this] { reject(); });

    auto *body = new QHBoxLayout;
    body->addLayout(fields);
    body->addLayout(departmentBox, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
}

void TFormZpcx_All::TickDepartment(const QString &code, bool ticked)
{
    // A code that is not listed gives -1 and is ignored, so callers may pass departments this
    // operator does not see.
    const qsizetype at = m_codes.indexOf(code);
    if (at >= 0)
        CheckListBox1->item(int(at))->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void TFormZpcx_All::btAllClick()
{
    for (int i = 0; i < CheckListBox1->count(); ++i)
        CheckListBox1->item(i)->setCheckState(Qt::Checked);
}

void TFormZpcx_All::btNoneClick()
{
    for (int i = 0; i < CheckListBox1->count(); ++i)
        CheckListBox1->item(i)->setCheckState(Qt::Unchecked);
}

// Turns one box into a number rounded to two decimals. On refusal it shows the message, puts the
// focus back in the box and leaves value untouched; label serves both as the field's name in the
// message and as an argument to the rounding.
bool TFormZpcx_All::figure(QLineEdit *edit, const QString &label, double &value)
{
    const QString text = edit->text().trimmed();
    if (text.isEmpty()) {
        value = 0;
        return true;
    }
    // The columns hold twelve digits, two of them decimals.
    if (!core::IsNumber(text) || std::fabs(text.toDouble()) >= 1e10) {
        core::ShowMsgBox(this, QStringLiteral("[%1]的值[%2]不是合法的数字！").arg(label, text), QStringLiteral("提示"),
                         core::MB_OK | core::MB_ICONWARNING);
        edit->setFocus();
        return false;
    }
    // Ten digits remain before the point, so 9999999999.99 gets this far while 10000000000 has
    // been refused above.
    value = core::RoundValue(2, label, text.toDouble());
    return true;
}

bool TFormZpcx_All::btSaveClick()
{
    WholeStoreDiscount d;
    // The first refused figure ends the check, so the operator sees one message at a time and the
    // focus stays on the box it names. Nothing has been written at this point.
    if (!figure(DBEdit_BL, QStringLiteral("全场打折率"), d.rate)
        || !figure(DBEdit_JFBS, QStringLiteral("积分倍数"), d.pointsPercent))
        return false;
    d.on = DBCheckBox_QY->isChecked();
    d.membersOnly = DBCheckBox_VIP->isChecked();
    QList<bool> ticked;
    for (QCheckBox *box : m_weekdays)
        ticked << box->isChecked();
    // The digits are built from position, so ticked must hold all seven days in the order of
    // m_weekdays.
    d.weekdays = WeekdayDigits(ticked);
    d.monthDays = DBEdit_SYRQ2->text().trimmed();
    for (int i = 0; i < CheckListBox1->count(); ++i)
        if (CheckListBox1->item(i)->checkState() == Qt::Checked)
            d.departments << m_codes.at(i);
    try {
        // m_codes goes along with the ticked codes so that a listed but unticked department can be
        // told from one the operator was never shown, whose setting has to survive.
        SaveWholeStoreDiscount(*core::FormDM->MainConnection, d, m_codes);
    } catch (const std::exception &e) {
        // The dialog stays open with all entries in place, so the operator can try again after a
        // failed save.
        core::ShowMsgBoxWithReason(this, core::kSaveFailed, QString::fromUtf8(e.what()), kHint,
                                   core::MB_OK | core::MB_ICONWARNING);
        return false;
    }
    // Saving does not close the dialog either; the operator leaves with the exit button.
    core::ShowMsgBox(this, QStringLiteral("保存成功！"), kHint, core::MB_OK | core::MB_ICONINFORMATION);
    return true;
}

} // namespace lumora::members
