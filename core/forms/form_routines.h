#pragma once

#include <QColor>
#include <QDate>
#include <QStringList>
#include <QString>
#include <QVariantList>

#include <optional>

class QAbstractButton;
class QComboBox;
class QObject;
class QWidget;

namespace lumora::db {
class Dataset;
class Field;
} // namespace lumora::db

namespace lumora::core {

// The small routines nearly every form calls: field checks, parse checks, the viewer styling of
// a document form, record navigation of detail dialogs, category combo boxes, the look-ups used
// while lines are entered, the re-check of a document's state, SQL and resource utilities and
// the start of outside programs. Message boxes are ShowMsgBox (core/messages.h).
//
// Checks return true when the action is refused (after their message: caption "提示：", warning
// icon, owned by `window`); the caller then stops. Look-ups read the main connection with bound
// values and raise database errors to the caller; missing rows give 0 or empty results.

// --- Checks --------------------------------------------------------------------------------

// text1 when the condition holds, else text2.
QString ChooseStr(bool condition, const QString &text1, const QString &text2);

// A value counts as empty when it holds nothing but blanks.
// "请先填写[label]！"
bool CheckFilled(QWidget *window, const QString &value, const QString &label);
// "请先选择[label]！"
bool CheckSelected(QWidget *window, const QString &value, const QString &label);
// "[label]还没有签字！"
bool CheckSigned(QWidget *window, const QString &value, const QString &label);
// "[label]不能为零！" when the value is 0 (at 6 decimals).
bool CheckNotZero(QWidget *window, const QString &label, double value);
// Shows the message when the condition holds; returns the condition.
bool WarnIf(QWidget *window, bool condition, const QString &message);
// The message when the texts differ (exact, letter case included); true then.
bool WarnIfDifferent(QWidget *window, const QString &text1, const QString &text2, const QString &message);

// A validity date as typed: empty is refused ("请先填写[label]！"); "长期" and "-" are accepted;
// text that is not a date-time is refused ("[label]格式不正确！"); with expiryFlag 1 a date
// before the business date CurrentRQ is refused ("[label]已过期！").
bool CheckDateField(QWidget *window, const QString &text, const QString &label, int expiryFlag);

// Parse checks: true when the text is valid. An empty text is invalid. The message
// ("[label]不是合法的日期！" / "整数！" / "小数！") is shown only when a label is given.
// Dates: "yyyy-MM-dd" or "yyyy/M/d", optionally followed by a time "hh:mm" or "hh:mm:ss".
// Integers: optional sign and digits in the 32-bit range. Decimals: the number rule of
// core/numeric.h.
bool IsValidDate(QWidget *window, const QString &text, const QString &label);
bool IsValidInteger(QWidget *window, const QString &text, const QString &label);
bool TryParseInteger(QWidget *window, const QString &text, const QString &label, int &value);
bool TryParseDecimal(QWidget *window, const QString &text, const QString &label, double &value);

// Typed figures: what an operator types (or a device reports) must fit the column it goes to, or
// SQLite stores it over-wide and PostgreSQL refuses the whole save with its own text.
enum class FigureSign { Any, NotNegative, Positive };
// numeric(precision, scale): values below 10^(precision - scale) in size, `scale` decimals kept.
struct FigureRange
{
    int precision = 18;
    int scale = 4;
};
// The catalogue's numeric(p,s) of the column; numeric(18,4) for one it does not declare numeric.
FigureRange ColumnFigureRange(const QString &table, const QString &column);
// The range of the column behind a dataset field (its update table's); numeric(18,4) without one.
FigureRange FieldFigureRange(const db::Field &field);

struct TypedFigure
{
    std::optional<double> value; // set when the text is taken
    QString refusal;             // otherwise why not, naming the field
};
// The text (blanks around it ignored) as a figure: a number by IsNumber's rule (no exponent, so
// no "1e308", "nan" or "inf"; an empty text is 0) that, rounded to the range's decimals as the
// column stores it, is within the range and keeps to the sign. Shows nothing; the refusals are
// "[label]的值[text]不是合法的数字！", "[label]的值[text]超出允许范围！", "[label]不能为负数！"
// and "[label]必须大于零！".
TypedFigure ReadTypedFigure(const QString &text, const QString &label, const FigureRange &range = {},
                            FigureSign sign = FigureSign::Any);
// The same range and sign check of a figure worked out from typed ones (a sum, a difference);
// empty when it passes.
QString FigureRefusal(double value, const QString &label, const FigureRange &range = {},
                      FigureSign sign = FigureSign::Any);
// The prompts every slip shares, rounded to cents. 整单折扣: a text that is no number means none
// (100); a number must fit the discount column's range and not be negative. 付(副)数: a text
// that is no number means one; a number of a billion or more is refused, the slips counting
// doses in an int.
TypedFigure ReadWholeDiscount(const QString &text, const FigureRange &range = {});
TypedFigure ReadDoses(const QString &text);

// --- Form routines -------------------------------------------------------------------------

// Editable: not read-only with the base (window) colour; otherwise read-only with the
// button-face colour. Line edits, text edits, editable combo boxes and spin boxes.
void SetDBEditEditable(QWidget *edit, bool editable);

// Turns a document form opened on a stored document into a viewer. Tags are the frame's control
// tags (ControlTag, core/form_frame.h). The form becomes a top-level window centred on
// `mainWindow` (the first top-level main window when nullptr), then
//  - grids with tag <= 0 become read-only, their column titles in the window-text colour and
//    their edit buttons shown only while editing; those with tag > 0 are hidden;
//  - panels (any container) with tag 111 are hidden;
//  - in panels with tag 222: line edits, text edits, combo boxes, check boxes and date-time
//    editors are disabled; bitmap buttons are disabled and hidden; other controls stay;
//  - in panels with tag 333: line edits, text edits, combo boxes and date-time editors are
//    disabled; check boxes are hidden; push and tool buttons with tag > 0 are hidden.
// A bitmap button is a tool button or a push button that shows an icon. Reparenting hides the
// form: the caller shows it afterwards.
void MakeFormReadOnly(QWidget *form, QWidget *mainWindow = nullptr);

// Moves the dataset ("P" prior, "N" next, anything else stays) and enables the prior button
// unless the current row is the first and the next button unless it is the last. Without a
// dataset both buttons are hidden.
void NavigateRecord(QAbstractButton *prior, QAbstractButton *next, db::Dataset *dataset,
                    const QString &direction);

// Category kinds: "药品营销分类" BM_YXFL, "药品功能分类" BM_GNFL, "特殊药品分类" BM_TSFL,
// "经营范围分类" BM_JYFW. Items: "待定" (or "全部") selected, then the names of the kind's
// enabled rows by code. An unknown kind throws DbError.
void FillCategoryDBCombo(QComboBox *combo, const QString &kind);
void FillCategoryFilterCombo(QComboBox *combo, const QString &kind);
// Items := MC of every row of the open query, from the first.
void FillComboFromQuery(db::Dataset &query, QComboBox *combo);
// The long-message dialog (TFormShowMessage), modal.
void ShowLongMessage(const QString &caption, const QString &prompt, const QString &body);

// --- Look-ups while lines are entered ------------------------------------------------------

// full_discount of the member level (0 when none).
double GetMemberLevelDiscount(const QString &level);
// Sum of SL over the audited sales slips of the partner and drug.
double GetAuditedSalesQty(const QString &partner, const QString &drug);
// The department that owns stock for `department`: a clinic section (LX "科室") answers its
// parent FL, any other department itself, an unknown code nothing. With a department dataset
// its current row is used instead of a query.
QString GetOwningDepartment(const QString &department, db::Dataset *departments = nullptr);
// The warehouse to preset for the department (and storage condition, when given): its only
// enabled warehouse; none and no condition gives department + "01" "默认仓库"; otherwise both
// stay empty and the user chooses.
void GetDefaultWarehouse(QString &code, QString &name, const QString &department,
                         const QString &storageCondition = {});
// A warehouse code typed into a line: the enabled warehouse of that code of the department; false
// when there is none (the caller offers the picker).
bool FindEnabledWarehouse(const QString &department, const QString &typed, QString &code, QString &name);
// The shelf location of a drug: with department, warehouse and drug given, first (modes 1 and
// 3, with a batch) the batch's stock row with quantity available, then the drug's location for
// the warehouse (YP_HWBH); failing those, modes 0 and 3 take the drug's own HWBH and modes 1 and
// 2 the default location.
QString GetGoodsLocation(const QString &department, const QString &warehouse, const QString &drug,
                         const QString &batch, const QString &defaultLocation, int mode);
// Sets CKBM, CKMC and HWBH of every line with a drug, from the last line to the first: the given
// warehouse for all, or each drug's default warehouse by its storage condition.
void FillLineWarehouses(db::Dataset &lines, const QString &department, const QString &warehouseCode,
                        const QString &warehouseName);
// "批发价,零售价,会员价,售价一,售价二,售价三,售价四,售价五", "成本价," in front withCost.
QString GetPriceKindNames(bool withCost);
// The price column of a caption of that list (cost included): CBJJ, PFJ, LSJ, HYJ, P1..P5; any
// other caption gives the default column, or "LSJ".
QString GetPriceKindColumn(const QString &caption, const QString &defaultColumn = {});
// The last receiving-note prices of the header's partner (DWBM) for the line's drug: YJ, YJ_HS,
// ZK, DJ, DJ_HS and RT are copied into the line (held in edit by the caller) and the value of
// the PurchasePriceTrack column is returned; 0 and the line untouched when there is none.
double GetLastPurchasePrice(db::Dataset &header, db::Dataset &line);
// The same over the sales slips, returning the SalePriceTrack column.
double GetLastSalePrice(db::Dataset &header, db::Dataset &line);
// A column of the drug's BM_YP row as a number (0 when none).
double GetDrugColumn(const QString &column, const QString &drug);
// The department's price of the drug (YP_PRICE, even when 0); without a row the fallback when it
// is above 0, else the drug's own price.
double GetDepartmentPrice(const QString &department, const QString &drug, const QString &column,
                          double fallback);
// The newest audited promotion price in force on `date` (both ends of the period included) of a
// promotion for the department, for any department whose code begins with it (its sections), or
// for all departments ("%"); 0 when none.
double GetPromotionPrice(const QString &department, const QString &drug, const QString &column,
                         const QDate &date);
// "收据,普通发票,增值税发票"
QString GetInvoiceKinds();
// "0,1,2,3,4,5,6,8,9"
QString GetPaymentKindCodes();
// The payment kind's name; empty for a code that is not listed (7 is not used).
QString GetPaymentKindName(const QString &code);

// Re-reads the stored header of the open document (kind + "_ZB", by its ID) before an action:
// true after a warning when another user changed the audit flag SH or the voucher number PZH
// (kinds never posted to accounting skip PZH) or, for transfers ("DBD"), the receipt QR or the
// acceptance YS. A document no longer stored gives false.
bool CheckDocumentState(db::Dataset &header, const QString &kind);

// --- SQL, resources and programs -----------------------------------------------------------

// The main connection's expression for the current date-time.
QString GetSqlNowFunction();
// The PrependWhere rule (core/paging.h).
void MakeWhereClause(const QString &condition, QString &clause);
// Runs a statement with bound parameters on the query's connection (the query is closed before
// and after). True on success; on failure `errorText` receives the message and nothing is thrown.
bool ExecSQLCatch(const QString &statement, db::Dataset &query, QString &errorText,
                  const QVariantList &params = {});
// The same directly on the main connection.
bool ExecuteCatch(const QString &statement, QString &errorText, const QVariantList &params = {});

// The files the programs carry are Qt resources under ":/<type>/<name>" (type "MyRes" holds
// "Navigator" and "AutoUpdate"). True when the resource was written to the file.
bool SaveResourceToFile(const QString &type, const QString &name, const QString &file);
// The resource library: the Qt binary resource file "Resources.rcc", looked for in the program
// folder first, then beside the executable; registered for the call and released afterwards.
bool SaveDllResourceToFile(const QString &type, const QString &name, const QString &file);
// Starts the command line as a program (no shell: the line is split into program and arguments,
// which reach it unchanged) and waits for its end, the window painting meanwhile and input to the
// forms held back. Returns the program's exit code; 0 when it cannot be started; -1 when it
// crashed. `timeoutMs` -1 waits as long as the program runs; with a limit the wait ends after it
// with -1 while the program goes on running: it is never ended from here. Windows'
// show-window code has no counterpart: the program shows its own windows.
int RunAndWait(const QString &commandLine, int timeoutMs = -1);

// Not available: another program's top-level windows cannot be listed portably (X11 and Wayland
// differ, and Wayland does not expose them). Always false.
bool IsWindowOpen(const QString &title);

// A colour as the settings store it: a Delphi colour name such as "clGreen", a number (decimal
// or "$00BBGGRR", blue in the high byte) or "#RRGGBB"; an unknown text gives black.
QColor OptionColor(const QString &text);
// The colour names offered for it, "clBlack" first.
QStringList OptionColorNames();

} // namespace lumora::core
