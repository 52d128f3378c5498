#pragma once

// The four 智能订货 dialogs of the purchase order: each shows its inputs, lists the proposal of
// its generator on 生成, and hands the listed rows to the order on 确定.

#include "platform/db/dataset.h"
#include "purchasing/order/order_generators.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;

namespace lumora::ui {
class DataGrid;
} // namespace lumora::ui

namespace lumora::core {
class PeriodPanel;
} // namespace lumora::core

namespace lumora::purchasing {

class OrderGeneratorDialog : public QDialog
{
    Q_OBJECT

public:
    // The rows listed by the last 生成 (none before it).
    const QList<ProposedRow> &rows() const { return m_rows; }
    // What the order takes: the listed rows after 确定, nothing after 退出.
    QList<ProposedRow> chosenRows() const { return result() == QDialog::Accepted ? m_rows : QList<ProposedRow>(); }

    QComboBox *DepartmentCombo() const { return m_department; }
    QLabel *DepartmentLabel() const { return m_departmentLabel; }
    QComboBox *CategoryCombo() const { return m_category; }
    ui::DataGrid *Grid() const { return m_grid; }
    db::Dataset &List() { return m_list; }

    // 生成[&G]: replaces the list by a new proposal.
    void tbGenerateClick();
    // Writes the dialog's settings.
    virtual void FormClose() {}

protected:
    // `ownColumns`: the generator's figures shown before the suggestion (field, caption).
    OrderGeneratorDialog(QWidget *parent, const QString &objectName, const QString &caption, const QString &supplier,
                         const QString &department, bool categories,
                         const QList<QPair<QString, QString>> &ownColumns);

    GeneratorScope scope() const;
    QVBoxLayout *inputs() const { return m_inputs; }
    virtual QList<ProposedRow> generate() = 0;
    void done(int r) override;

private:
    void fillList();

    QString m_supplier;
    QLabel *m_departmentLabel = nullptr;
    QComboBox *m_department = nullptr;
    QComboBox *m_category = nullptr;
    QVBoxLayout *m_inputs = nullptr;
    ui::DataGrid *m_grid = nullptr;
    db::Dataset m_departments, m_categories, m_list;
    QStringList m_ownFields;
    QList<ProposedRow> m_rows;
};

class TFormCG_DHD_ReferKC : public OrderGeneratorDialog
{
    Q_OBJECT

public:
    TFormCG_DHD_ReferKC(QWidget *parent, const QString &supplier, const QString &department);

protected:
    QList<ProposedRow> generate() override;
};

class TFormCG_DHD_ReferMX : public OrderGeneratorDialog
{
    Q_OBJECT

public:
    TFormCG_DHD_ReferMX(QWidget *parent, const QString &supplier, const QString &department);

    core::PeriodPanel *Period() const { return m_period; }
    QLineEdit *CoefficientEdit() const { return m_coefficient; }
    void ComboBox_sdChange();
    void FormClose() override;

protected:
    QList<ProposedRow> generate() override;

private:
    core::PeriodPanel *m_period = nullptr;
    QLineEdit *m_coefficient = nullptr;
};

class TFormCG_DHD_ReferXS : public OrderGeneratorDialog
{
    Q_OBJECT

public:
    TFormCG_DHD_ReferXS(QWidget *parent, const QString &supplier, const QString &department);

    QLineEdit *DaysEdit() const { return m_days; }
    QLineEdit *CeilingEdit() const { return m_ceiling; }
    void FormClose() override;

protected:
    QList<ProposedRow> generate() override;

private:
    QLineEdit *m_days = nullptr;
    QLineEdit *m_ceiling = nullptr;
};

class TFormCG_DHD_ReferBH : public OrderGeneratorDialog
{
    Q_OBJECT

public:
    TFormCG_DHD_ReferBH(QWidget *parent, const QString &supplier, const QString &department);

    core::PeriodPanel *Period() const { return m_period; }
    QRadioButton *PerRequester() const { return m_rb1; }
    QRadioButton *AgainstOwnStock() const { return m_rb2; }
    void rb1Click();
    void rb2Click();

protected:
    QList<ProposedRow> generate() override;

private:
    core::PeriodPanel *m_period = nullptr;
    QRadioButton *m_rb1 = nullptr;
    QRadioButton *m_rb2 = nullptr;
};

} // namespace lumora::purchasing
