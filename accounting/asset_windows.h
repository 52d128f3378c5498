#pragma once

#include "accounting/fixed_assets.h"
#include "forms/lists/list_window.h"
#include "forms/lists/module_registry.h"
#include "masterdata/lists/list_form.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QToolButton;

namespace lumora::ui {
class DataGrid;
}

// The fixed-asset windows: categories, the card, the workload input, the monthly depreciation,
// the change list and the register. The logic they run is accounting/fixed_assets.h.
namespace lumora::accounting {

void RegisterFixedAssets(forms::ModuleRegistry &modules);

// Shows a voucher for the accountant to complete and audit (the entry form's viewer, modal);
// tests put a stand-in that answers as the accountant would. nullptr restores the viewer.
using AssetVoucherViewer = std::function<void(QWidget *owner, const QString &number)>;
void SetAssetVoucherViewerForTests(AssetVoucherViewer viewer);

// "固定资产分类": the categories, modal.
class TFormFA_Type : public masterdata::MasterListForm
{
    Q_OBJECT

public:
    explicit TFormFA_Type(QWidget *parent = nullptr);
};

// "固定资产增加/减少/修改": one asset's card, change row and attachments, modal.
class TFormFA_Change : public QDialog
{
    Q_OBJECT

public:
    TFormFA_Change(QWidget *owner, const QString &action);
    ~TFormFA_Change() override;

    static std::unique_ptr<TFormFA_Change> CreateForAction(QWidget *owner, const QString &action,
                                                           const QString &code = {});

    QString Action() const { return m_action; }
    bool Loaded() const { return m_loaded; }
    bool ReductionMode() const { return m_reductionMode; }
    // The card's field as it stands in the window.
    QString FieldText(const QString &column) const;
    void SetFieldText(const QString &column, const QString &text);
    db::Dataset &Attachments() { return m_attachments; }

    // Handlers.
    void Edit_CodeChange();
    void Edit_CodeExit();
    bool btSaveClick(bool report = true);
    void btVoucherClick();
    void btDeleteClick();
    void btEditTypeClick();
    void btChoice1Click();
    void btChoice2Click();
    void btChoice3Click();
    void btExitClick();
    // A figure of the card was changed.
    void FigureChanged(const QString &column);

protected:
    // Enter moves to the next field.
    void keyPressEvent(QKeyEvent *event) override;

public:

    QLineEdit *Edit_Code = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QComboBox *ComboBox_Type = nullptr;
    QStackedWidget *ChangePages = nullptr;
    QGroupBox *CurrentFigures = nullptr;
    QLabel *lbLifeSpan = nullptr, *lbPerRate = nullptr, *lbPerValue = nullptr, *lbLastDepPerid = nullptr;
    QLineEdit *Edit_EntryNet = nullptr;
    ui::DataGrid *DBGrid_Attachment = nullptr;
    QWidget *AttachmentNavigator = nullptr;
    QPushButton *btSave = nullptr, *btVoucher = nullptr, *btDelete = nullptr, *btExit = nullptr;
    QPushButton *btEditType = nullptr, *btChoice1 = nullptr, *btChoice2 = nullptr, *btChoice3 = nullptr;

private:
    QWidget *addField(const QString &column, QWidget *control);
    void build();
    void loadTypes();
    void closeCard();
    void showCard();
    void applyLayout();
    void applyCaptions();
    void showFigures();
    assets::CardEdit edited();
    void warn(const QString &text);
    void chooseAccount(const QString &accountClass, const QString &start, const QString &codeColumn,
                       const QString &nameColumn);

    QString m_action;
    QString m_saveAction;
    QString m_loadedCode;
    bool m_loaded = false;
    bool m_reductionMode = false;
    QVariantMap m_card;
    assets::CardFigures m_figures;
    std::optional<double> m_loadedAccDepPerid, m_loadedAccDepValue;
    QString m_lastType;
    QHash<QString, QWidget *> m_fields;
    db::Dataset m_attachments;
};

// "月工作量输入": the workload rows of a period, modal; held until 保存.
class TFormFA_InputWork : public QDialog
{
    Q_OBJECT

public:
    explicit TFormFA_InputWork(QWidget *owner = nullptr);
    ~TFormFA_InputWork() override;

    db::Dataset &Rows() { return m_rows; }
    QString Period() const;

    void LoadPeriod();
    bool tbSaveClick(bool report = true);
    void tbDCClick();
    void tbPrintClick();
    void Edit_FilterChange();

    QSpinBox *Edit_Year = nullptr;
    QSpinBox *Edit_Month = nullptr;
    QLineEdit *Edit_Filter = nullptr;
    ui::DataGrid *DBGrid1 = nullptr;

protected:
    // F1 focuses the filter; Enter moves to the next field.
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString title() const;
    db::Dataset m_rows;
    QString m_period;
};

// "固定资产折旧": a period's rows, generated, audited, turned into a voucher and undone.
class TFormFA_Depreciation : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormFA_Depreciation(QWidget *owner = nullptr);

    QString PeriodText() const;
    // Both edits filled (else their message): the period's rows.
    bool LoadPeriod();
    void tbGenerateClick();
    void tbDeleteClick();
    void DeleteCurrentRow();
    void tbAduitClick();
    void tbNotAuditClick();
    void btCreateClick();
    void tbExportClick();
    void tbPrintClick();
    void btColumnClick();
    // The ellipsis of 记账凭证号: the voucher of the current row.
    void ShowRowVoucher();
    // year + "年" + month + "月固定资产折旧记录"
    QString Title() const;

    QSpinBox *Edit_Year = nullptr;
    QSpinBox *Edit_Month = nullptr;

protected:
    // F1 focuses the filter.
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool periodChosen();
    void warn(const QString &text);
};

// "固定资产变动情况": the change rows of a period.
class TFormFA_Changes : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormFA_Changes(QWidget *owner = nullptr);

    void tbHZClick() override;
    void DBGridEh1DblClick() override;
    void tbAddClick();
    void tbCutClick();
    void tbEditClick();
    void btColumnClick();

    QComboBox *ComboBox_Type = nullptr;
    QCheckBox *CheckBox_Unbooked = nullptr;
};

// "固定资产清单": the register of cards.
class TFormFA_List : public forms::ListWindow
{
    Q_OBJECT

public:
    explicit TFormFA_List(QWidget *owner = nullptr);

    void tbHZClick() override;
    void DBGridEh1DblClick() override;
    void tbAddClick();
    void tbCutClick();
    void tbEditClick();
    void btColumnClick();

    QComboBox *ComboBox_Type = nullptr;
    QComboBox *ComboBox_UseState = nullptr;
    QComboBox *ComboBox_UseDept = nullptr;
    QCheckBox *CheckBox_In = nullptr;
    QCheckBox *CheckBox_Out = nullptr;
};

forms::ListWindowDef AssetChangesDef();
forms::ListWindowDef AssetRegisterDef();
forms::ListWindowDef AssetDepreciationDef();

} // namespace lumora::accounting
