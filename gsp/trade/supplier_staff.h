#pragma once

#include "gsp/frame/register.h"
#include "masterdata/partners/jyfw.h"

#include <QObject>

#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// The suppliers' sales staff with their qualifications, and the varieties each supplier may
// deliver with the staff member who offers them.
namespace lumora::gsp {

RegisterDef SupplierStaffRegister();
RegisterDef SupplierVarietyRegister();

// "<<特殊药品分类>>选择": the special-drug classes named in the given text ticked.
class TFormChoiceTsyp : public masterdata::NameTickChooser
{
    Q_OBJECT

public:
    TFormChoiceTsyp(QWidget *owner, const QString &classes);
};

// The supplier (or drug) of a list's filter panel: a code edit, its chooser and the name beside
// it. Typing clears the name; leaving a typed code looks it up, and the edit and the name then
// show the row found (both empty after a miss).
class CodeFilter : public QObject
{
    Q_OBJECT

public:
    struct Found
    {
        QString code, name;
    };
    // The look-up of a typed text; nothing found: empty code.
    using LookUp = std::function<Found(const QString &text)>;
    // The chooser; false when cancelled.
    using Choose = std::function<bool(Found &found)>;

    CodeFilter(QWidget *panel, const QString &label, const QString &name, LookUp lookUp, Choose choose);

    QLineEdit *Edit() const { return m_edit; }
    QPushButton *Button() const { return m_button; }
    QLabel *NameLabel() const { return m_name; }
    // The code the search takes: what the edit shows.
    QString Code() const;
    void Place(QHBoxLayout *row, int at);

    void EditExit();
    void btChoiceClick();

private:
    QLabel *m_label = nullptr;
    QLineEdit *m_edit = nullptr;
    QPushButton *m_button = nullptr;
    QLabel *m_name = nullptr;
    LookUp m_lookUp;
    Choose m_choose;
    bool m_typed = false;
};

// The supplier of a staff or variety record: a typed text or the chooser's code names one
// enabled supplier ("GHS"), whose code and name the record takes. True when it took one.
bool TakeSupplier(QWidget *window, const QString &text, bool typed, db::Dataset &record);

// "供货方人员资质": one staff member. An audited record is shown read-only.
class TFormGSP_RYZZ_Add : public RegisterDialog
{
    Q_OBJECT

public:
    explicit TFormGSP_RYZZ_Add(QWidget *owner, db::Dataset *rows = nullptr);

    QPushButton *SupplierButton() const { return m_supplier; }
    QPushButton *ClassesButton() const { return m_classes; }
    QPushButton *ScopeButton() const { return m_scope; }
    bool Locked() const { return m_locked; }

    void btSupplierClick();
    // 特殊药品经营权 and 药品经营范围控制: the choosers over the record's text.
    void btClassesClick();
    void btScopeClick();

protected:
    bool checkRecord() override;

private:
    void shown();

    QPushButton *m_supplier = nullptr, *m_classes = nullptr, *m_scope = nullptr;
    bool m_locked = false;
};

// "供货方品种管理": one variety of a supplier and the staff member who offers it.
class TFormGSP_JYPZ_Add : public RegisterDialog
{
    Q_OBJECT

public:
    explicit TFormGSP_JYPZ_Add(QWidget *owner, db::Dataset *rows = nullptr);

    QPushButton *SupplierButton() const { return m_supplier; }
    void btSupplierClick();

private:
    void shown();
    // The staff combo: the names recorded for the record's supplier.
    void fillStaff();

    QPushButton *m_supplier = nullptr;
};

// The staff list: filtered by supplier and name part; its audit button audits the current row
// or cancels its audit.
class TFormGSP_RYZZ_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_RYZZ_List(QWidget *owner = nullptr);

    CodeFilter &Supplier() const { return *m_supplier; }
    QPushButton *AuditButton() const { return m_audit; }

    void tbHZClick() override;
    // "审核[S]" on a row without auditor, "取消审核[Q]" (asked first) on an audited one; written
    // only while the stored row still holds the auditor the list showed.
    void btAuditClick();

protected:
    void runEntry(db::Dataset *rows) override;

private:
    void showAuditCaption();
    void showStored(const QVariant &id);

    CodeFilter *m_supplier = nullptr;
    QPushButton *m_audit = nullptr;
};

// The variety list: filtered by supplier and drug.
class TFormGSP_JYPZ_List : public RegisterWindow
{
    Q_OBJECT

public:
    explicit TFormGSP_JYPZ_List(QWidget *owner = nullptr);

    CodeFilter &Supplier() const { return *m_supplier; }
    CodeFilter &Drug() const { return *m_drug; }

    void tbHZClick() override;

protected:
    void runEntry(db::Dataset *rows) override;

private:
    CodeFilter *m_supplier = nullptr;
    CodeFilter *m_drug = nullptr;
};

} // namespace lumora::gsp
