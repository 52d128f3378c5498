#pragma once

#include "core/lists/paging.h"
#include "platform/db/dataset.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace lumora::db {
class Dialect;
}
namespace lumora::ui {
class DataGrid;
}

// The query-condition dialog of report windows, journals, record lists and finders: the
// condition items a window offers (GG_CXXM), the conditions an operator builds from them (item,
// operator, value) and remembers per window (GG_CXTJ), and the one condition they give the
// caller. A typed or chosen value is always bound, never written into the SQL; the column an
// item tests comes only from its shipped item, so a remembered row is rebuilt on its item and
// its stored text is never run.
namespace lumora::core {

class PeriodPanel;

// The code of items shared by callers that pass a dataset, and of callers without a code.
inline const QString kPublicConditionCode = QStringLiteral("PUBLIC");

// One item a window offers: a GG_CXXM row, or one built from a caller's field.
struct QueryItem
{
    QString name;   // XM, shown
    QString kind;   // LX: "Lookup1".."Lookup4", "choice1", "choice2", "numeric", "string", "date"
    QString table;  // Z1: the code table of "Lookup2".."Lookup4"
    QString list;   // Z2: the fixed entries of "Lookup1"
    QString column; // ZD: the column expression the condition tests
};

// One listed condition: what the list shows and remembers, and the condition it stands for.
struct QueryCondition
{
    QString item;  // XM
    QString op;    // FH: "=", "<", ">", "属于", "包含", ">=", "<="
    QString shown; // Z1
    // Z2: the condition as the operator would read it, values quoted; kept in GG_CXTJ for
    // people and for rebuilding the value, never run.
    QString stored;
    SqlCondition condition;
};

// The entries of a "Lookup1" list: each ";"-terminated entry split at its first "-" into code
// and name. A last entry without ";" is no entry.
QList<QPair<QString, QString>> FixedListEntries(const QString &list);

// The condition an item gives for a value: `key` is the code (look-ups, partners, drugs), the
// number, the text or, for "date", the begin date (a second condition for the end date comes
// from DateConditions). `op` is the numeric operator ("=", "<", ">"). Empty values give nothing,
// nor does a text longer than GG_CXTJ keeps (the text box takes no more).
std::optional<QueryCondition> MakeCondition(const QueryItem &item, const db::Dialect &dialect, const QString &key,
                                            const QString &shown, const QString &op = QStringLiteral("="));
// ">=" begin 00:00:00 and "<=" end 23:59:59 on a "date" item.
QList<QueryCondition> DateConditions(const QueryItem &item, const db::Dialect &dialect, const QDate &from,
                                     const QDate &to);
// A remembered row rebuilt on its item; nothing when the row does not fit the item (another
// kind, another column, a value that is not one).
std::optional<QueryCondition> RestoreCondition(const QueryItem &item, const db::Dialect &dialect, const QString &op,
                                               const QString &shown, const QString &stored);
// The conditions joined with "and", in list order; empty for none.
SqlCondition JoinConditions(const QList<QueryCondition> &conditions);

// "设置查询.检索.汇总条件". Created with the caller's dataset (its fields are matched with the
// "PUBLIC" items) or none (the window code's own items), shown modally and freed by the caller,
// which reads Condition() after OK. Cancel, Esc and closing keep the caller's previous condition.
class TFormCX_TJ : public QDialog
{
    Q_OBJECT

public:
    // CreateForReport: an empty code stands for "PUBLIC", whose conditions are never kept.
    // fieldColumns: with a dataset, the column expression a field's conditions test, by field
    // name ("DJID" "Z.ID", for a statement whose aliases differ from its result's names); a
    // field mapped to an empty text is not offered. Fields not in it test the shared item's
    // column, else their own name.
    TFormCX_TJ(QWidget *owner, db::Dataset *dataset, const QString &code,
               const QHash<QString, QString> &fieldColumns = {});
    ~TFormCX_TJ() override;

    const QString &Code() const { return m_code; }
    const QList<QueryItem> &Items() const { return m_items; }
    const QList<QueryCondition> &Conditions() const { return m_conditions; }
    // After OK: every listed condition joined with "and", values to bind; empty for none.
    const SqlCondition &Condition() const { return m_result; }

    // Choosing an item shows its value page (-1: none).
    void SelectItem(int index);
    int CurrentItem() const { return m_current; }
    // "添加条件 >>": a condition from the current page; nothing for an empty value.
    void btAddClick();
    // "<< 删除条件": the selected condition; "清除(&E)": all of them.
    void btDeleteClick();
    void btClearClick();
    // "确定(&O)": the condition is built, the list remembered (or, without "自动保存查询条件",
    // the remembered one deleted) in one transaction, and the dialog ends with OK. A failed save
    // is reported; the condition still counts.
    void btOKClick();
    // The partner and drug pages: leaving the code edit searches what was typed; "..." opens
    // the picker.
    void Edit_WLDWExit();
    void btWLDWClick();
    void Edit_YPBMExit();
    void btYPBMClick();

    ui::DataGrid *ItemGrid = nullptr;      // 条件项目
    ui::DataGrid *ConditionGrid = nullptr; // 已定义查询.检索.汇总条件
    QStackedWidget *Pages = nullptr;
    QLabel *Label_Item = nullptr;
    QComboBox *ComboBox_Lookup = nullptr;
    QLineEdit *Edit_WLDW = nullptr;
    QPushButton *btWLDW = nullptr;
    QLabel *Label_WLDW = nullptr;
    QLineEdit *Edit_YPBM = nullptr;
    QPushButton *btYPBM = nullptr;
    QLabel *Label_YPBM = nullptr;
    QRadioButton *RadioButton_EQ = nullptr, *RadioButton_LT = nullptr, *RadioButton_GT = nullptr;
    QLineEdit *Edit_Number = nullptr;
    QLineEdit *Edit_Text = nullptr;
    PeriodPanel *Period = nullptr;
    QCheckBox *CheckBox_AutoSave = nullptr;
    QPushButton *btAdd = nullptr, *btDelete = nullptr, *btClear = nullptr, *btOK = nullptr, *btCancel = nullptr;

private:
    void loadItems(db::Dataset *dataset, const QHash<QString, QString> &fieldColumns);
    void loadConditions();
    void fillLookup(const QueryItem &item);
    void showConditions();
    void lookUpPartner(const QString &text, bool exact);
    void lookUpDrug(const QString &text, bool exact);
    // Opens the look-up: nothing found is said, several rows are offered for a choice; the
    // chosen row's code and name are shown.
    void showFound(db::Dataset &rows, const QString &notFound, const std::function<bool(db::Dataset &)> &pick,
                   QString &code, QLineEdit *edit, QLabel *name);
    void addCondition(const std::optional<QueryCondition> &condition);

    QString m_code;
    QList<QueryItem> m_items;
    QList<QueryCondition> m_conditions;
    SqlCondition m_result;
    int m_current = -1;
    bool m_movingItem = false;
    QString m_partner, m_drug;
    db::Dataset m_itemRows;
    db::Dataset m_conditionRows;
};

} // namespace lumora::core
