#pragma once

#include "forms/lists/list_window.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The report frame: a report is a ListWindowDef with its groupings, its statements and how their
// rows merge by key, its derived columns, rates, ranks and chart. One widget-free runner turns
// it into the rows of a memory dataset; the windows, the tests and the benchmarks call it alike.
namespace lumora::reports {

// A grouping choice ("部门", "年月"): the code and name expressions the statements group on, and
// the table and join it brings. Statements name them as "{group}", "{tables}" and "{join}".
struct ReportGrouping
{
    enum class Date { None, Day, Month, Hour };

    QString choice;
    QString code; // "Z.BMBM"
    QString name; // "Z.BMMC"; empty: the code alone
    Date date = Date::None;
    QString dateColumn = QStringLiteral("Z.RQ");
    QString tables; // ",BM_YPLB L"
    QString join;   // "Y.LB=L.BM"
    // Refused with "请选择[部门]！" under the department "全部" (a warehouse belongs to one).
    bool needsDepartment = false;
    // Read around every statement of the report that has no `outer` of its own, the grouped
    // statement standing in it as "{inner}": a name joined to the grouped code afterwards costs a
    // look-up per group instead of one per line.
    QString outer;

    bool dated() const { return date != Date::None; }
    // "code,name" as the statements group on.
    QString expression(const db::Dialect &dialect) const;

    static ReportGrouping columns(const QString &choice, const QString &code, const QString &name,
                                  const QString &tables = {}, const QString &join = {});
    static ReportGrouping byDate(const QString &choice, Date date, const QString &column = QStringLiteral("Z.RQ"));
};

// One statement of a report. `fields` names the result field of each selected column: a plain
// name is written when the row is new (its key and names), "+F" adds to F and "-F" subtracts.
struct ReportQuery : forms::ListQuery
{
    enum class Merge {
        Append,    // every row is a new one (the first statement)
        Merge,     // found by key, or a new row
        FoundOnly, // found by key; rows not in the result are left out
    };
    Merge merge = Merge::Append;
    // A "+*" or "-*" target adds to the field a result column names: `pivotPrefix` + the value in
    // column `pivotColumn` ("J" + a settlement method); a name that is no field of the report
    // goes to `pivotOther` (left out when empty).
    int pivotColumn = -1;
    QString pivotPrefix;
    QString pivotOther;
    // The statement read around this one, which stands in it as "{inner}" (and may use the
    // grouping's names): grouping the lines by a code alone and joining its texts outside spares
    // sorting every line by them. Empty: the grouping's `outer`, else the statement as it is.
    QString outer;
};

// field := the sum of `add` less the sum of `subtract` (empty cells counting 0).
struct ReportDerived
{
    QString field;
    QStringList add;
    QStringList subtract;
};

// field := numerator / denominator × factor, rounded half away to 2 places, only while the
// denominator is above 0 (a margin rate; with factor 1 an average). A column that blanks zeros
// stays empty at 0.
struct ReportRate
{
    QString field;
    QString numerator;
    QString denominator;
    double factor = 100;
};

// A "…排行榜" choice and the field it ranks by; an empty field is the key order, no ranking.
struct ReportRank
{
    QString caption;
    QString field;
};

// An amount column of a report: 4 decimals, summed in the total row, empty when 0.
forms::ListColumn AmountColumn(const QString &field, const QString &caption, int width = 10);
// A column shown as it is: a text, a rate, a figure no total sums.
forms::ListColumn PlainColumn(const QString &field, const QString &caption, db::FieldType type = db::FieldType::String,
                              int size = 0);
// The drug a detail row names (code, name, strength and pack, form, maker, unit), its result fields
// in that order, and the BM_YP columns (as "Y") a statement selects and groups on for them.
QList<forms::ListColumn> DrugColumns();
QStringList DrugFields();
inline const QString kDrugSelect = QStringLiteral("Y.BM,Y.MC,Y.GG,Y.JXMC,Y.SCCJ,Y.JLDW");
// "名次" and the hidden "Sort" (1 a data row, 0 the total row).
forms::ListColumn RankColumn();
forms::ListColumn SortColumn();

// A data row while the runner merges: values by field.
class ReportRow
{
public:
    ReportRow(const QHash<QString, int> *index, int size) : m_index(index), m_values(size) {}
    QVariant value(const QString &field) const;
    double number(const QString &field) const;
    void set(const QString &field, const QVariant &value);

    QVariant &at(int i) { return m_values[i]; }
    const QVariant &at(int i) const { return m_values[i]; }

private:
    const QHash<QString, int> *m_index;
    std::vector<QVariant> m_values;
};

struct ReportDef : forms::ListWindowDef
{
    ReportDef() { totals = forms::TotalRow::First; }

    QString code;  // the print template's name and the report's identity ("XS101")
    QString key = QStringLiteral("BM");
    // The order of the rows when no rank orders them; empty: the key.
    QString order;
    QList<ReportQuery> statements;
    // Empty: no "汇总方式："; a single one is fixed and offers no choice either.
    QList<ReportGrouping> groupings;
    QString grouping; // the one chosen at first
    // The window's own controls choose the grouping (overriding Grouping()); no "汇总方式：".
    bool ownGroupingControls = false;
    QList<ReportDerived> derived;
    QList<ReportRate> rates;
    // Last on every data row, after the derived columns and before totals and rates.
    std::function<void(ReportRow &)> compute;
    // Where the total row's caption goes; a grouping by day or month puts it in the key (an
    // hour's key is its number, its text a computed field).
    QString totalField = QStringLiteral("MC");
    // Under a date grouping the total row is kept last instead of first.
    bool totalLastWhenDated = false;
    // What a run without a grouping choice says; reports word it differently.
    QString noGroupingMessage = QStringLiteral("请选择汇总方式！");
    // Exports and prints are titled caption + "-" + the grouping text; false: the caption alone.
    bool groupingInTitle = true;
    // "排行榜类型": the last one is "不使用排行榜功能". Empty: no ranking choice.
    QList<ReportRank> ranks;
    int rankColumns = 2;
    // The rank every run gives whatever the choice (an empty field: none).
    QString rankAlways;

    // The chart leaves out the total row by "Sort" when the report has one, else by "合计" in
    // the code or the name.
    struct Chart
    {
        QString value; // the field charted first; empty: no "图表[&C]"
        QString label = QStringLiteral("MC");
        QString title;
        // The rows charted; empty: those whose Sort is 1 (a report without Sort names its own).
        std::function<bool(db::Dataset &)> rows;
    } chart;

    // The condition boxes besides period and department, each setting its argument.
    struct Boxes
    {
        bool category = false;       // "药品类别：" → category
        bool memberLevel = false;    // "会员级别：" → memberLevel
        bool marketingClass = false; // "营销分类：" → marketingClass ("%" for 全部)
        bool manufacturer = false;   // "生产厂家：" → manufacturer (its name)
        // "经办人：", "制单人：", "审核人：" over the chosen department's employees → handler (its
        // code), maker and auditor (their names, as documents store them); "%" for 全部.
        bool employees = false;
    } boxes;
    // Arguments a run derives from the given ones before binding (the stock's own department).
    std::function<void(forms::ListArguments &)> arguments;
    // A double click shows the row's drug picture (of the key).
    bool drugPicture = false;
    // What a run refuses besides the grouping ("请选择供货商！"); empty: none.
    std::function<QString(const forms::ListArguments &)> refusal;
};

// Argument names of the shared condition boxes and the drug visibility rule.
inline const QString kCategoryArgument = QStringLiteral("category");
inline const QString kMemberLevelArgument = QStringLiteral("memberLevel");
inline const QString kMarketingClassArgument = QStringLiteral("marketingClass");
inline const QString kManufacturerArgument = QStringLiteral("manufacturer");
inline const QString kSupplierArgument = QStringLiteral("supplier");
inline const QString kHideMarkedArgument = QStringLiteral("hideMarkedDrugs");
inline const QString kHandlerArgument = QStringLiteral("handler");
inline const QString kMakerArgument = QStringLiteral("maker");
inline const QString kAuditorArgument = QStringLiteral("auditor");

// Drugs marked "*" in BM_YP.BJ left out for an operator without "SEE_ALL_YP"; `column` is the
// BJ column of the statement ("Y.BJ").
forms::ListFilter DrugVisibilityFilter(const QString &column = QStringLiteral("Y.BJ"));

// The argument an audited statement binds its "Z.SH" to, and the `arguments` hook that sets it
// to "T" for a report over audited documents only.
inline const QString kAuditedArgument = QStringLiteral("audited");
void AuditedOnly(forms::ListArguments &arguments);
// A statement over audited documents of the period: `select` + " from " + `tables`, "Z.SH"
// bound from kAuditedArgument ahead of `filters`, dated by "Z.RQ". A report reads the returns
// with the same statement over ReturnTables(tables).
ReportQuery AuditedStatement(const QString &select, const QString &tables, const QString &joins, const QString &tail,
                             const QList<forms::ListFilter> &filters);
// A slip's tables named as their return twins: XSD_ZB/XSD_MX as XTD_ZB/XTD_MX (sales) and
// RKD_ZB/RKD_MX as THD_ZB/THD_MX (receiving), anywhere in `text`.
QString ReturnTables(QString text);

// The choice of one run.
struct ReportChoice
{
    QString grouping; // the grouping's choice text
    QString rank;     // the field ranked by; empty: key order
};

// The arguments a run binds: the given ones and the operator's drug visibility.
forms::ListArguments ReportArguments(const forms::ListArguments &arguments);
// What a run refuses before any statement (the report's no-grouping message, "请选择[部门]！",
// the report's own refusal); empty: none.
QString ReportRefusal(const ReportDef &def, const forms::ListArguments &arguments, const QString &grouping);
// The statements of a run, bound, in order (those over tables the set lacks left out).
QList<forms::BoundStatement> ReportStatements(db::Connection &connection, const ReportDef &def,
                                              const forms::ListArguments &arguments, const forms::ListRun &run,
                                              const QString &grouping);
const ReportGrouping *FindGrouping(const ReportDef &def, const QString &choice);

// Runs the report into `rows` (its fields made once from the columns): the statements merged by
// key (a new row also takes its statement's `fixed` values), the derived columns and rates, zeros blanked, the total row first, then the rank or the
// key order (the total row with the def's `totalValues`). Returns the refusal and runs nothing when there is one. A failing statement leaves
// the rows empty and throws.
QString RunReport(db::Connection &connection, const ReportDef &def, const forms::ListArguments &arguments,
                  const forms::ListRun &run, const ReportChoice &choice, db::Dataset &rows);
// Ranks the data rows by the field (1 the highest; equal values by their order, the later
// first; empty values last) and orders them by rank; an empty field orders by the report's order (the key) and keeps
// the ranks given before. The total row stays unranked where the grouping places it.
void RankReport(db::Dataset &rows, const ReportDef &def, const QString &field, const QString &grouping = {});
// Where the total row stays under the grouping: first, or last for a report whose totals are
// Last and under a date grouping of a report that says so.
forms::TotalRow TotalPlace(const ReportDef &def, const QString &grouping);

// Opens `found` (on its connection) on the rows of `table` (BM_SCCJ, BM_WLDW) a code box's text
// names: the code itself, and when the operator typed it, any whose pinyin initials (JP) contain
// it. `tail` ends the statement (" order by BM").
void OpenCodeBoxLookup(db::Dataset &found, const QString &table, const QString &text, bool byInitials,
                       const QString &tail = {});
// A partner code box after its look-up: `notFound` over `window` when nothing matched, the row
// picker when several did; the box and its label take the code and name of the row chosen, both
// empty when none.
void TakePartnerRow(QWidget *window, db::Dataset &found, const QString &notFound, QLineEdit *code, QLabel *name);
// An enabled-partner code box: leaving it with a text and no name looks up the enabled partners
// by code, and when typed by the operator also partly by initials, telephone or mobile; then
// TakePartnerRow with "无符合条件的往来单位！".
void EnabledPartnerBoxExit(QWidget *window, QLineEdit *code, QLabel *name, bool fromUser);

// A manufacturer code box: leaving it with a text and no name looks the code up (typed by the
// operator, also the pinyin initials): "无符合条件的生产厂家！" over `window` when nothing
// matches, one row fills code and name, several open the manufacturer picker on the text.
// ChooseManufacturerBox opens the picker without a filter. Every window with the box shares them.
void ManufacturerBoxExit(QWidget *window, QLineEdit *code, QLabel *name, bool fromUser);
void ChooseManufacturerBox(QLineEdit *code, QLabel *name);

// The "药品类别：" box: the enabled categories indented as a tree, the row for all ("%") chosen,
// each item's data its code; `categories` (on its connection) keeps the rows.
void FillCategoryBox(QComboBox *box, db::Dataset &categories);

// A code box in a row of controls: its caption, the box, the "…" button and the name label,
// named as given. Editing the box calls `changed`; leaving it `left` (typed by the operator) and
// the button `choose`, both guarded against a failing statement.
struct CodeBox
{
    QLineEdit *edit = nullptr;
    QPushButton *button = nullptr;
    QLabel *name = nullptr;
};
CodeBox AddCodeBox(QWidget *window, QHBoxLayout *row, const QString &caption, const QString &editName,
                   const QString &buttonName, const QString &labelName, std::function<void()> changed,
                   std::function<void()> left, std::function<void()> choose);

// Variants A and B: a report window over the runner, an MDI child with its grouping, boxes,
// ranking and chart.
class ReportWindow : public forms::ListWindow
{
    Q_OBJECT

public:
    ReportWindow(QWidget *owner, ReportDef def);
    ~ReportWindow() override;

    const ReportDef &Report() const { return *m_report; }
    QComboBox *ComboBox1 = nullptr;           // 汇总方式：
    QGroupBox *RadioGroup1 = nullptr;         // 排行榜类型
    QPushButton *tbChart = nullptr;           // 图表[&C]
    QComboBox *DBLookupComboboxEh_LB = nullptr;
    QComboBox *DBLookupComboboxEh_HYJB = nullptr;
    QComboBox *ComboBox_YXFL = nullptr;
    QLineEdit *Edit_SCCJ = nullptr;
    QPushButton *btChoiceSCCJ = nullptr;
    QLabel *stSCCJ = nullptr;
    QComboBox *DBLookupComboBox_JBR = nullptr;
    QComboBox *DBLookupComboBox_ZDR = nullptr;
    QComboBox *DBLookupComboBox_SHR = nullptr;

    // The grouping chosen, or the fixed one.
    virtual QString Grouping() const;
    // The rank chosen (-1 none offered).
    int RankIndex() const;
    void SetRankIndex(int index);

    // A grouping choice: its captions, the rows emptied; "年月" moves the period to 上旬.
    void ComboBox1Change();
    void RadioGroup1Click();
    void tbHZClick() override;
    void tbChartClick();
    void DBGridEh1DblClick() override;
    void Edit_SCCJChange();
    void Edit_SCCJExit(bool fromUser = true);
    void btChoiceSCCJClick();
    // A department choice lists its employees, each employee box back on "全部".
    void DBLookupComboboxEh_BMKeyValueChanged();

protected:
    // The arguments of the run from the boxes; a report adds its own.
    virtual void collectArguments();
    // A row of the report's own controls below the panel.
    QHBoxLayout *ControlRow() const { return m_controls; }

private:
    void buildControls();
    QString rankField() const;

    std::shared_ptr<ReportDef> m_report;
    QHBoxLayout *m_controls = nullptr;
    QButtonGroup *m_rankButtons = nullptr;
    db::Dataset m_categories, m_levels, m_employees;
    QString m_manufacturerCode;
};

} // namespace lumora::reports
