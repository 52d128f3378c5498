#pragma once

#include "platform/db/dataset.h"
#include "settlement/open_items.h"
#include "settlement/settlement_posting.h"

#include <QDate>
#include <QString>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace lumora::ui {
class DataGrid;
}
namespace lumora::report {
struct LaidOutReport;
struct ReportTemplate;
} // namespace lumora::report

namespace lumora::settlement {

// "核销单": settles a partner's open items against each other without money moving. Grid 1 and
// grid 2 list the two families of the kind (LX 0-4); the amounts allocated in both must balance,
// and the approval (PostSettlingDocument) settles the items of both grids and moves the partner's
// balances of the kind.
class TFormJS_HXD : public QWidget
{
    Q_OBJECT

public:
    explicit TFormJS_HXD(QWidget *parent = nullptr);
    ~TFormJS_HXD() override;

private:
    // Declared first: the header and the two grids below are its datasets.
    std::unique_ptr<documents::DocumentEngine> m_engine;

public:
    // ---- controls ----
    QToolButton *tbSave = nullptr, *tbADD = nullptr, *tbDelete = nullptr, *tbPrint = nullptr, *tbExit = nullptr;
    QLineEdit *Edit_ID = nullptr;
    QDateEdit *DateTimePicker_RQ = nullptr;
    QLineEdit *Edit_DWBM = nullptr;
    QToolButton *btTS = nullptr;
    QLabel *Label_DWMC = nullptr;
    QLineEdit *Edit_YUSYE = nullptr, *Edit_YUFYE = nullptr, *Edit_YINSYE = nullptr, *Edit_YINFYE = nullptr;
    QComboBox *ComboBox1 = nullptr; // 核销类型
    QComboBox *DBLookupComboboxEh_BM = nullptr, *DBLookupComboboxEh_JBR = nullptr;
    QLineEdit *Edit_BZ = nullptr;
    ui::DataGrid *DBGridEh1 = nullptr, *DBGridEh2 = nullptr;
    QToolButton *tbAuto1 = nullptr, *tbRefresh1 = nullptr, *tbHotKey = nullptr, *tbAuto2 = nullptr, *tbRefresh2 = nullptr;
    QLabel *Label_ZDR = nullptr, *Label_SHR = nullptr;
    QPushButton *btOK = nullptr, *btNotOK = nullptr, *btDYPZ = nullptr;
    QCheckBox *CheckBox_FBM = nullptr; // 分部门核销

    // ---- datasets on the main connection, the document's the engine's with cached updates ----
    db::Dataset &SQL_ZB, &SQL_MX1, &SQL_MX2;
    db::Dataset SQL_BM_WLDW, SQL_BM_BM, SQL_BM_YG, SQL_KEY_HOT;

    // ---- handlers ----
    void Edit_IDChange();
    void Edit_IDExit();
    void tbADDClick();
    void tbSaveClick();
    void tbDeleteClick();
    void tbPrintClick();
    void tbExitClick();
    void tbHotKeyClick();
    void btTSClick();
    // The partner code entered: typed (code or initials) or given by the picker.
    void SQL_ZBDWBMSetText(const QString &text, bool typed = true);
    void DepartmentChanged();
    void PersonChanged();
    void ComboBox1Change();
    void tbAuto1Click();
    void tbAuto2Click();
    void tbRefresh1Click();
    void tbRefresh2Click();
    void btOKClick();
    void btNotOKClick();
    void btDYPZClick();
    bool HotKey(int command);
    // The close question of unsaved changes; false keeps the form open.
    bool FormCloseQuery();
    // Shows the stored write-off of the number, as typing it would.
    void OpenNumber(const QString &number);

    bool HeaderOpen() const;
    bool Audited() const;
    double Total(int grid) const { return grid == 1 ? m_total1 : m_total2; }
    // True when stored; refusals and failures have been shown. `silent`: no "保存成功！".
    bool Save(bool silent, bool beforeUse = false);
    // The printed pages over the stored lines of both grids.
    report::LaidOutReport LayOutPrint(report::ReportTemplate tpl);

protected:
    // Hot keys are seen before the focused control, whose own keys (the date box's Ctrl+PgUp)
    // would otherwise take them.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Its tab is brought forward when the window is activated.
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    db::Dataset &grid(int pos) { return pos == 1 ? SQL_MX1 : SQL_MX2; }
    void openDocument(const QString &number);
    void closeDocument();
    void installLineHandlers(int pos);
    void rebuildGrids(bool newWindowStart);
    void rebuildGrid(int pos);
    void recalcTotal(int pos);
    void autoAllocate(int first);
    void post(documents::AuditDirection direction);
    void applyPartnerRow();
    void refreshHeaderControls();
    void refreshControlStates();
    void showBalances();
    void setHeader(const char *field, const QVariant &value);
    void reloadPersons();

    QString m_number;
    bool m_changed = false;
    bool m_new = false;
    bool m_quiet = false; // recalculation suspended
    bool m_refreshing = false;
    QDate m_windowStart;
    double m_total1 = 0, m_total2 = 0;
    QString m_printFile;
    bool m_printPreview = false;
};

// The document opener reaches the write-off ("HXD_ZB,核销单"); later calls change nothing.
void RegisterWriteOffWindow();

} // namespace lumora::settlement
