#pragma once

#include "members/labels/label_queue.h"
#include "platform/db/dataset.h"
#include "platform/report/layout.h"

#include <QDialog>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace lumora::forms {
class ModuleRegistry;
}
namespace lumora::ui {
class DataGrid;
}

// The label and price-tag windows (MDI children, one instance each) and the receiving-note
// picker both use.
namespace lumora::members {

// "从[采购入库单]中选取药品": the lines of one receiving note with their ticks; on OK the ticks
// are stored and the note's number is the result.
class TFormCX_RKD : public QDialog
{
    Q_OBJECT

public:
    TFormCX_RKD(QWidget *owner, const QString &department);
    ~TFormCX_RKD() override;

    // Runs the picker modally; the number of the note whose ticks were stored, else empty.
    static QString Choose(QWidget *owner, const QString &department);

    db::Dataset SQL_MX;
    QLineEdit *Edit_ID = nullptr;
    QToolButton *btChoice = nullptr;
    QPushButton *btAll = nullptr;  // 全选
    QPushButton *btNone = nullptr; // 全撤
    QPushButton *btOK = nullptr;
    QPushButton *btExit = nullptr;
    ui::DataGrid *DBGridEh1 = nullptr;

    QString ChosenNumber() const { return m_chosen; }

    void Edit_IDChange();
    void Edit_IDExit();
    void btChoiceClick();
    void btAllClick();
    void btNoneClick();
    void btOKClick();

    // The lines of the note, each tick "T" or "F" (an empty one shown "F").
    void LoadNote(const QString &number);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tickAll(const QString &value);

    QString m_department;
    QString m_loaded;
    QString m_chosen;
    bool m_changed = false;
};

// What the label and the price-tag windows share: the queue in its grid with the navigator, the
// department and category boxes, the tool bar and the hot keys under the window's short name.
class QueueWindow : public QWidget
{
    Q_OBJECT

public:
    ~QueueWindow() override;

    LabelQueue &Queue() { return m_queue; }
    db::Dataset &SQL_MX() { return m_queue.Rows(); }
    db::Dataset SQL_BM;  // departments
    db::Dataset SQL_LB;  // drug categories
    db::Dataset SQL_KEY_HOT;

    QPushButton *tbSave = nullptr, *tbDelete = nullptr, *tbPrint = nullptr, *tbFormat = nullptr,
                *tbLayout = nullptr, *tbHotKey = nullptr, *tbExit = nullptr;
    QComboBox *DBLookupComboboxEh_BM = nullptr;
    QComboBox *DBLookupComboboxEh_LB = nullptr;
    ui::DataGrid *DBGridEh1 = nullptr;

    // The short name of grid layout, hot keys and print format: "YPTM" or "YPJQ".
    const QString &ShortName() const { return m_shortName; }
    const QString &PrintFile() const { return m_printFile; }
    QString CurrentCategory() const;

    // True when saved.
    bool tbSaveClick();
    void tbDeleteClick();
    void tbPrintClick();
    void tbFormatClick();
    void tbLayoutClick();
    void tbHotKeyClick();
    void tbExitClick();
    void btReceivingNoteClick();
    void DBGridEh1EditButtonClick();
    void DBGridEh1DblClick();
    void YPBMSetText(const QString &text);
    // A hot-key command of the window; true when it was taken.
    bool HotKey(int command);
    void DepartmentChanged();

    // The copies of the queue laid out over `tpl`, as the print lays them out.
    report::LaidOutReport LayOutPrint(const report::ReportTemplate &tpl);

protected:
    QueueWindow(QWidget *owner, QueueKind kind, const QString &objectName, const QString &caption,
                const QString &shortName);

    // The grid's columns in order: field, caption, editable.
    struct GridColumn
    {
        const char *field;
        const char *caption;
        bool editable;
    };
    // Builds the grid, loads the look-ups, the template and the hot keys and opens the queue;
    // the end of a derived constructor.
    void start(const QList<GridColumn> &columns);
    // Its own print variables before the shared ones (the tag's shelf location).
    virtual std::optional<QString> OwnVariable(const QString &name);
    // Rows of the window: the tool bar's and the bottom rows' layouts.
    QHBoxLayout *ToolBar() const { return m_toolBar; }
    QVBoxLayout *BottomArea() const { return m_bottom; }
    void focusDrugColumn();
    void notFound(bool backToCell);
    void addFound(QueueFound found, bool backToCell);
    // Saves quietly for the print and the generation; false (after the failure) when it failed.
    bool saveQuietly();

    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    virtual void FormClose() {}

    db::Dataset m_copies;

private:
    void resolvePrintFormat();

    LabelQueue m_queue;
    QString m_shortName;
    QString m_printFile;
    bool m_printPreview = false;
    QHBoxLayout *m_toolBar = nullptr;
    QVBoxLayout *m_bottom = nullptr;
};

// "药品条码打印" (FZ_PrintTM).
class TFormPrintTM : public QueueWindow
{
    Q_OBJECT

public:
    explicit TFormPrintTM(QWidget *owner = nullptr);

    QPushButton *tbGenerate = nullptr; // 生成[&G]
    QPushButton *btStock = nullptr;    // 根据条件从库存中提取药品[&T]
    QPushButton *btNote = nullptr;     // 从[采购入库单]中提取药品[&K]
    QCheckBox *CheckBox_Limit = nullptr;

    void tbGenerateClick();
    void btStockClick();
    void YPTMSetText(const QString &text);

protected:
    void FormClose() override;
};

// "药品价签打印" (FZ_PrintJQ).
class TFormPrintJQ : public QueueWindow
{
    Q_OBJECT

public:
    explicit TFormPrintJQ(QWidget *owner = nullptr);

    QLineEdit *Edit_Codebar = nullptr;
    QLabel *Label_YPMC = nullptr; // the current drug's name
    QPushButton *btNote = nullptr;  // 从[采购入库单]中提取药品[&T]
    QPushButton *btStock = nullptr; // 根据条件从库存中提取药品[&K]
    QCheckBox *CheckBox_KC = nullptr; // 库存数量大于零

    void Edit_CodebarKeyPress();
    void btStockClick();

protected:
    std::optional<QString> OwnVariable(const QString &name) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showCurrentName();
};

// FZ_PrintTM and FZ_PrintJQ in the back office.
void RegisterLabelWindows(forms::ModuleRegistry &modules);

} // namespace lumora::members
