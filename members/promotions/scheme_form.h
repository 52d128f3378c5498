#pragma once

#include "masterdata/lists/list_form.h"

#include <QList>
#include <QPair>
#include <QString>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QStackedWidget;

namespace lumora::members {

// "赠品促销方案", modal: the enabled schemes of a department key, with the single-item or the
// combination page of the current scheme. A deleted scheme's drug assignments go with the save.
class TFormZL_ZPCX : public masterdata::MasterListForm
{
    Q_OBJECT

public:
    explicit TFormZL_ZPCX(QWidget *parent = nullptr);

    QComboBox *Department() const { return DBLookupComboboxEh_BM; }
    QString DepartmentKey() const;
    void SelectDepartment(const QString &code);
    QStackedWidget *Pages() const { return m_pages; }
    QGroupBox *PageGroup() const { return m_pageGroup; }
    QLineEdit *GiftCode() const { return Edit_ZPBM; }

    // The gift drug by a typed code, barcode, initials or approval number; false when none was
    // taken. An empty text clears the gift drug.
    bool GiftCodeEntered(const QString &text);
    // The picker button: one drug from the drug picker.
    bool btChooseClick();
    // "清空[&C]" after its question.
    bool btClearClick();

protected:
    core::SqlCondition ListCondition() const override;
    void AfterLoad() override;

private:
    void build();
    void defineColumns();
    void showPage();
    bool takeGiftDrug(const QString &sql, const QVariantList &params, bool typed);
    QString nextCode(const QString &lastCode) const;

    QComboBox *DBLookupComboboxEh_BM = nullptr;
    db::Dataset m_departments;
    QGroupBox *m_pageGroup = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLineEdit *Edit_ZPBM = nullptr;
    // Schemes deleted since the list was loaded: (key, code), whose assignments the save removes.
    QList<QPair<QString, QString>> m_deleted;
};

} // namespace lumora::members
