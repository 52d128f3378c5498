#pragma once

#include "core/pickers/drug_entry_aids.h"
#include "masterdata/lists/list_form.h"
#include "platform/db/dataset.h"

#include <QHash>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

namespace lumora::db {
class Connection;
}

// The drug catalogue (BM_YP) and each drug's side record of longer texts (YP_FB).
namespace lumora::masterdata {

// The gross margin the list shows: (retail - purchase) / retail * 100 at two decimals; null
// unless both prices are above zero.
QVariant DrugMarginPercent(double retail, double purchase);

// The supervision-code prefixes of the small, middle and large package as ID stores them: each
// cut to seven characters, joined by ","; all three empty give "".
QString JoinSupervisionPrefixes(const QStringList &prefixes);

// The split definition of a drug belongs to the inventory documents, above this folder: the
// program registers its dialog, and "拆零[&L]" stays disabled until it has.
using DrugSplitDialog = std::function<void(QWidget *owner, const QString &drugCode)>;
void SetDrugSplitDialog(DrugSplitDialog dialog);

// "药品资料", MDI child: the drugs of the selected category (and everything below it), paged and
// filtered, edited in the grid and saved in one transaction. The side record of the current drug
// is written as soon as it is posted; it goes with its drug only when the delete is saved.
class TFormZL_YP : public MasterListForm
{
    Q_OBJECT

public:
    explicit TFormZL_YP(QWidget *parent = nullptr);
    ~TFormZL_YP() override;

    QComboBox *MarketingClassFilter() const { return ComboBox_YXFL; }
    QCheckBox *MorePropertyBox() const { return m_moreProperty; }
    QCheckBox *HideDisabledBox() const { return m_hideDisabled; }
    QTabWidget *AttributePages() const { return m_pages; }
    QPushButton *PasteButton() const { return m_paste; }
    QPushButton *SuppliersButton() const { return m_suppliers; }
    // "&1.药品售价设置" .. "&6.一品多码设置" (1 to 6).
    QPushButton *DrugSettingButton(int number) const;
    QToolButton *OwnToolButton(const QString &caption) const;
    // The three prefix edits of the page "电子监管码" (0 small, 1 middle, 2 large package).
    QLineEdit *SupervisionEdit(int which) const;
    // The side record's controls: XZ, BZ_N, BZ_Z, BZ_W (edits) and YT (the memo).
    QLineEdit *SideRecordEdit(const QString &field) const;
    QPlainTextEdit *IndicationsMemo() const { return m_indications; }
    db::Dataset &SideRecord() { return m_side; }
    // The drug code whose side record is open; empty while the current drug is not stored yet.
    const QString &SideRecordCode() const { return m_sideCode; }

    // "简拼[&J]": JP of every listed row from MC followed by TYMC, written with every other
    // pending change in one transaction.
    bool tbJPClick();
    // "表栏[&B]" with the margin among the cost columns.
    void tbBLClick();
    void sbCopyClick();
    void sbPasteClick();
    void cbMorePropertyClick();
    void cbHideDisabledClick();
    void ComboBox_YXFLChange();
    // The ellipsis of JXMC, CDMC, SCCJ, JLDW and SKBM.
    void ColumnButtonClick(const QString &column);
    // Leaving one of the prefix edits.
    void SupervisionEditExit(int which);
    // The supplier picker beside GHSBM.
    void btGHSClick();
    // "&1.药品售价设置" .. "&6.一品多码设置" (1 to 6) for the current drug.
    void btDrugSettingClick(int number);
    // "组装[&A]", "检测[&C]", "供货商(&G)", "同步[&T]".
    void tbAssembleClick();
    // "拆零[&L]": the registered split definition for the current drug.
    void tbSplitClick();
    void rbJCClick();
    void spGHSClick();
    void tbSyncClick();
    // The current drug changed: posts the side record being edited and opens the current drug's.
    void SideRecordChange();

protected:
    core::SqlCondition ListCondition() const override;
    void BuildTree() override;
    void ImportRows() override;
    void ShowCategoryWindow() override;
    void FormClose() override;
    void AfterLoad() override;

private:
    QString currentDrugCode() const;
    void buildTopBar();
    void buildPages();
    void buildToolButtons();
    void defineColumns();
    void applyRights();
    void installFieldHandlers();
    void rememberRow(int row);
    void newRowDefaults(db::Dataset &ds);
    bool refuseDelete(db::Dataset &ds);
    void codeChanged(db::Field &field);
    void supervisionCodeTyped(db::Field &field, const QString &text);
    void supplierTyped(db::Field &field, const QString &text);
    // The side records of deleted and renamed drugs, inside the transaction that wrote the list.
    void writeSideRecordKeys(db::Connection &conn);
    void listWritten();
    void rememberStoredCodes();
    void scheduleSideRecordChange();
    bool postSideRecord();
    void showRowControls();

    QComboBox *ComboBox_YXFL = nullptr;
    int m_classIndex = 0;
    QCheckBox *m_moreProperty = nullptr;
    QCheckBox *m_hideDisabled = nullptr;
    QTabWidget *m_pages = nullptr;
    int m_marginPage = -1, m_commissionPage = -1;
    QPushButton *m_paste = nullptr;
    QPushButton *m_suppliers = nullptr;
    QList<QPushButton *> m_settingButtons;
    QList<QToolButton *> m_ownButtons;
    QList<QLineEdit *> m_supervisionEdits;
    QList<QRadioButton *> m_costMethods;
    QHash<QString, QLineEdit *> m_sideEdits;
    QPlainTextEdit *m_indications = nullptr;
    bool m_showingRow = false;

    // The costing method and shelf lives of the row last scrolled to, for a new drug.
    QString m_lastCostMethod;
    QVariant m_lastShelfLife, m_lastNearExpiry;
    core::DrugRowBuffer m_rowBuffer;

    // Codes of the rows as stored, the row's code when its edit began, renamed rows (current
    // code -> stored code) and stored codes of deleted rows since the list was last written.
    QSet<QString> m_storedCodes;
    QString m_editCode;
    QHash<QString, QString> m_renamed;
    QStringList m_deleted;

    db::Dataset m_side;
    QString m_sideCode;
    bool m_sideChangePending = false;
    // The side record's controls; declared after the record it follows.
    core::FieldBinder m_sideFields{m_side, this};
};

} // namespace lumora::masterdata
