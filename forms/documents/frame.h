#pragma once

#include "core/forms/field_binder.h"
#include "core/lists/paging.h"
#include "core/printing/print_variables.h"
#include "forms/documents/engine.h"
#include "forms/documents/window_kinds.h"
#include "platform/db/dataset.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <algorithm>
#include <memory>
#include <optional>

class QCloseEvent;
class QComboBox;
class QMenu;
class QDateEdit;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolBar;
class QToolButton;

namespace lumora::db {
class Connection;
class Dialect;
}
namespace lumora::report {
struct LaidOutReport;
}
namespace lumora::ui {
class DataGrid;
class DataGridColumn;
} // namespace lumora::ui

// The frame of the document forms: the number box and date, the header panel over the kind's _ZB
// row (its section: partner and department, department and warehouse, or the two sides of a
// transfer), the line grid over its _MX rows, the footer with the audit buttons, the two tool
// bars, and the behaviour they share — load or new by number, line entry and arithmetic, header
// totals, print, export, hot keys and the close question. Save, delete, audit and cancel are the
// document engine's (forms/documents/engine.h): the frame asks its questions, calls the engine and
// shows what it returns; it never begins a transaction. A document form derives from
// TDocumentForm, adds its own controls and grid columns in its constructor, ends the constructor
// with FormCreate(), and overrides the hooks below; the kind's rules for the engine are its
// DocumentHooks. The frame owns the dataset events of SQL_ZB (AfterOpen) and SQL_MX (AfterOpen,
// BeforeInsert, BeforeDelete, AfterInsert, AfterDelete, AfterScroll); forms extend them through the
// hooks.
namespace lumora::documents {

// How a drug look-up was started; it decides the statement, the target line and whether a refusal
// sends the cursor back to the code cell.
enum class DrugLookup {
    Chosen = 1,             // a code from the picker (or added there): the current line
    Typed = 2,              // text typed into the code cell: the current line, Shift+Tab on refusal
    Scanned = 3,            // barcode box text: a new line when the current one has a drug
    AlternativeBarcode = 4, // the drug of an alternative barcode: as Scanned
    SupervisionCode = 5,    // a supervision code: as Scanned, the code then goes on the line
    // A supervision code among the codes in stock: the kind's statement finds the drug the stored
    // code names (by default the text is taken as a drug code); as SupervisionCode otherwise.
    SupervisionCodeInStock = 6,
};

// The drug look-up of the documents that take drugs out of a department's stock, without a
// window (TDocumentForm::StockDrugStatement is this for the form's department): the drugs of the
// mode (a code in stock by `scannedDrug`) joined with their available stock in `owningDepartment`,
// only those with stock or not kept in stock unless negative stock is allowed; with
// `unreservedOnly` reserved rows do not count; with `codesOnly` a typed or scanned text is looked
// for as barcode and code alone.
core::SqlCondition StockDrugCondition(const db::Dialect &dialect, const QString &owningDepartment, DrugLookup mode,
                                      const QString &text, bool unreservedOnly, const QString &scannedDrug,
                                      bool codesOnly = false, const QString &warehouse = {});

// One item of the "参考[&K]" menu: where a document's lines can be taken from.
struct ReferenceSource
{
    QString caption;              // "采购订货单(&D)"
    QString name;                 // the menu action's object name
    std::function<void()> run;
    std::function<bool()> enabled; // on top of an open, unaudited document; empty: always
};

// How the lines of an upstream bill are priced.
enum class UpstreamPrice {
    // The partner's last purchase price of the drug; without one the whole-document discount
    // and the drug's JJ.
    LastPurchase,
    // The drug's GZJ (its JJ when that is 0) at 100%.
    DrugPrice,
};

// What differs between the documents that take lines from upstream bills.
struct UpstreamBillOptions
{
    // Every package code of a regulator's bill becomes a code row of its line.
    bool keepCodes = false;
    UpstreamPrice price = UpstreamPrice::DrugPrice;
    // DHRQ := the document's date.
    bool arrivalDate = false;
    // A regulator's bill's line takes the drug's tax rate (DefaultTaxRate for a drug without
    // one), as a line typed does.
    bool drugTaxRate = false;
};

class TDocumentForm : public QWidget
{
    Q_OBJECT

    // First, since the datasets below are the engine's.
    DocumentKind m_kind;
    DocumentWindowKind m_window;
    std::unique_ptr<DocumentEngine> m_engine;

public:
    // The engine runs the kind's hooks (DocumentKind::hooks) unless `hooks` are given.
    // The window facts are those registered for the kind (WindowKindOf) unless `window` is given.
    TDocumentForm(const DocumentKind &kind, QWidget *parent = nullptr, std::unique_ptr<DocumentHooks> hooks = {});
    TDocumentForm(const DocumentKind &kind, const DocumentWindowKind &window, QWidget *parent = nullptr,
                  std::unique_ptr<DocumentHooks> hooks = {});
    ~TDocumentForm() override;

    const DocumentKind &Kind() const { return m_kind; }
    const DocumentWindowKind &Window() const { return m_window; }
    DocumentEngine &Engine() const { return *m_engine; }

    // ---- controls ----
    QToolBar *ToolBar1 = nullptr;
    QToolButton *tbSave = nullptr;   // 保存[&S]
    QToolButton *tbADD = nullptr;    // 新增[&A]
    QToolButton *tbDelete = nullptr; // 删除[&D]
    QToolButton *tbDC = nullptr;     // 导出[&O]
    QToolButton *tbPrint = nullptr;  // 打印[&P]
    QToolButton *tbExit = nullptr;   // 退出[&E]
    QLineEdit *Edit_ID = nullptr;
    QDateEdit *DateTimePicker_RQ = nullptr;

    QWidget *Panel_Header = nullptr;
    QLabel *Label_DW = nullptr;
    QLineEdit *Edit_DWBM = nullptr;
    QToolButton *btTS = nullptr;
    QLineEdit *Edit_DWMC = nullptr;
    QComboBox *DBLookupComboboxEh_BM = nullptr;   // the department (partner and warehouse sections)
    QComboBox *DBLookupComboboxEh_CK = nullptr;   // the warehouse (warehouse section)
    QComboBox *DBLookupComboboxEh_DCBM = nullptr; // the transfer's issuing department and warehouse
    QComboBox *DBLookupComboboxEh_DCCK = nullptr;
    QComboBox *DBLookupComboboxEh_DRBM = nullptr; // its receiving department and warehouse
    QComboBox *DBLookupComboboxEh_DRCK = nullptr;
    QComboBox *DBLookupComboboxEh_JBR = nullptr;
    QLineEdit *Edit_BZ = nullptr;

    QToolBar *ToolBar2 = nullptr;
    QToolButton *tbSZBL = nullptr;   // 表栏[&B]
    QToolButton *tbHotKey = nullptr; // 热键[&H]
    QToolButton *tbImport = nullptr; // 导入[&I]
    QToolButton *tbCK = nullptr;     // 参考[&K]
    QMenu *PopupMenu1 = nullptr;     // its menu: the kind's ReferenceSources
    QToolButton *btFirst = nullptr, *btPrior = nullptr, *btNext = nullptr, *btLast = nullptr;
    QToolButton *btInsert = nullptr, *btDeleteLine = nullptr;
    ui::DataGrid *DBGridEh1 = nullptr;
    QLineEdit *Edit_Codebar = nullptr;
    QLabel *Label_YPMC = nullptr;

    QWidget *Panel_Footer = nullptr;
    QComboBox *DBLookupComboboxEh_JSFS = nullptr; // only on kinds with settlement rows
    QLabel *Label_ZSL = nullptr, *Label_ZJE = nullptr, *Label_ZHJ = nullptr;
    QPushButton *btOK = nullptr;    // 审核通过(&T)
    QPushButton *btNotOK = nullptr; // 取消审核(&Q)
    QPushButton *btJSLC = nullptr;  // 结算历程(&H)
    // 调阅凭证(&L): the vouchers made under the header's PZH (ShowVoucher), on kinds whose header
    // keeps one.
    QPushButton *btDYPZ = nullptr;
    QLabel *Label_ZDR = nullptr, *Label_SHR = nullptr;

    // ---- the settlement footer of kinds that have it (DocumentKind::settlement); null on the
    // other kinds ----
    QComboBox *ComboBox_PJLX = nullptr; // 票据类型
    QLineEdit *DBEdit_PJHM = nullptr;   // 票据号码
    QComboBox *DBComboBox_QX = nullptr; // the partner's term in days (付款期限, 收款期限)
    QLabel *Label_YUFYE = nullptr, *Label_YINFYE = nullptr, *Label_YINSYE = nullptr;
    QLineEdit *DBEdit_TJE = nullptr;    // 调减
    QLineEdit *DBEdit_YJS = nullptr;    // 应付, 应收
    QLineEdit *DBEdit_XJS = nullptr;    // 本次现付, 本次现收
    QPushButton *btAssignJE = nullptr;  // 结算金额分配(&F)
    // ---- the check panel of kinds with the line review, shown in the review form ----
    QWidget *Panel_FH = nullptr;
    QComboBox *DBComboBox_BZQK = nullptr; // 包装情况
    QComboBox *DBComboBox_ZLZK = nullptr; // 质量状况
    QComboBox *DBComboBox_FHJL = nullptr; // 复核结论
    QLineEdit *DBEdit_FHR2 = nullptr;     // 复核人二
    QPushButton *btSign = nullptr;        // 签字
    QPushButton *btAllPassed = nullptr;   // 全部合格
    // The current line's conclusion chosen: it and FHRQ := the business date.
    void DBComboBox_FHJLChange();
    // "签字": SignWithPassword for the owning department and "复核岗"; the signer goes into FHR2.
    void btSignClick();
    // "全部合格": every line passed in all three, FHRQ := the business date.
    void btAllPassedClick();

    // "结算金额分配(&F)": the split dialog, when the header's method is of kind 9.
    void btAssignJEClick();
    // The header's settlement method is of kind 9 (多帐户).
    bool MultiAccountMethod() const;

    // ---- datasets, all on the main connection; the document's four are the engine's and hold
    // their changes until the save writes them ----
    db::Dataset &SQL_ZB, &SQL_MX, &SQL_JS, &SQL_JG_JGDTB;
    db::Dataset SQL_BM_BM, SQL_BM_YG, SQL_BM_JSFS, SQL_BM_WLDW, SQL_KEY_HOT;
    // The warehouses of the section's department (of the issuing side of a transfer) and of the
    // receiving side.
    db::Dataset SQL_BM_CK, SQL_BM_DRCK;

    // ---- handlers ----
    // Creation steps; the last statement of a derived constructor.
    void FormCreate();
    void FormActivate();
    // The close question; false keeps the form open.
    bool FormCloseQuery();
    void FormClose();
    void Edit_IDChange();
    void Edit_IDExit();
    void tbADDClick();
    void tbSaveClick();
    // A form whose delete says its own texts replaces it.
    virtual void tbDeleteClick();
    void tbDCClick();
    void tbPrintClick();
    void tbExitClick();
    virtual void btOKClick();
    void btNotOKClick();
    void btJSLCClick();
    void btDYPZClick();
    void btTSClick();
    void tbHotKeyClick();
    void tbSZBLClick();
    void tbImportClick();
    void DBGridEh1Columns1EditButtonClick();
    virtual void Edit_CodebarKeyPress();
    void DBGridEh1DblClick();
    // Department chosen or loaded; `valueChanged` when the department column itself changed
    // (BMBM, or DCBMBM of a transfer).
    void DepartmentChanged(bool valueChanged);
    // The transfer's receiving department chosen or loaded.
    void ReceivingDepartmentChanged(bool valueChanged);
    void PersonChanged();
    // A hot key's command; false when it does not apply now.
    bool HotKey(int command);
    // Deletes the current line (refused silently while audited).
    void DeleteLine();

    // ---- actions ----
    // True when stored; refusals and failures have been shown.
    bool Save(SaveMode mode);
    // The audit (with its silent save first) or the cancel (with its refusals first), after the
    // rights of the buttons; true when done.
    bool AuditWorker(AuditDirection direction);
    // The printed pages (template, rows per page, page subtotals and print variables). Throws
    // core::BusinessError when no template is set, report::ReportError for a faulty one.
    report::LaidOutReport LayOutPrint();
    // The same preparation over another template (the designer's preview of a template being
    // edited). Throws report::ReportError for a faulty one.
    report::LaidOutReport LayOutPrint(report::ReportTemplate tpl);
    // Shows the stored document of the number as typing it would, after the rights; false (said)
    // when there is none or the rights refuse. Never starts a new document.
    bool OpenStored(const QString &number);
    // The template is a receipt template (neither ".frf" nor ".rmf"), printed raw by PrintTicket.
    bool ReceiptTemplate() const;
    int PrintCopies() const { return std::max(1, m_printCopies); }
    // LayOutPrint shown (the template asks for preview, or no printer is installed) or printed;
    // with `announce` a print ends in "打印完成！".
    void PrintLaidOut(bool announce);
    // Header totals and grid footers from the lines.
    void RecalcTotals();
    // Every line with a drug priced again for the header's partner: by its last purchase price
    // when there is one, else the drug's JJ at `discount`; then the totals. With `postRows` each
    // line is posted, else the current one stays as edited.
    void RepriceByLastPurchase(double discount, bool postRows);
    // The price of a line just filled from `drug`: with `lastPrice` the partner's last purchase
    // price when there is one, else PurchasePriceOf(drug) at `discount` into the tracked column.
    void PriceNewLine(const db::Dataset &drug, bool lastPrice, double discount);
    // The partner's last purchase price into the current line, which is recomputed from its
    // quantity with the totals; false (nothing recomputed) when there is none.
    bool TakeLastPurchasePrice();
    // A drug's purchase price: its GZJ, its JJ when that is 0.
    static double PurchasePriceOf(const db::Dataset &drug);
    // `value` into the line's `column` with line events on, whose change handler prices the line
    // and the totals, also when the column already holds it.
    void WriteLinePrice(const QString &column, double value);
    // Buttons, edit controls and grid columns by the audit state.
    void ApplyAuditLocks();

    // ---- references ----
    // Lines were taken from a purchase order or an acceptance through the reference menu since
    // the number last changed: the GSP flow lock of the kind lets lines be entered.
    bool ReferenceUsed() const { return m_referenceUsed; }
    void SetReferenceUsed(bool used) { m_referenceUsed = used; }
    // The bulk fill of every reference: line events off; for each row (or index) the target line
    // is the current one when it has no drug, else a new line after it, and `fillLine` fills it;
    // then the first line current, events on, the totals.
    void FillLinesFrom(db::Dataset &rows, const std::function<void(const db::Dataset &row)> &fillLine);
    void FillLinesFrom(int count, const std::function<void(int index)> &fillLine);
    // A distributor's bill lines (the service's JSON array text: spid, pihao, baozhiqi, sxrq,
    // shl, dj): one line per element whose spid is a drug's SKBM, the others skipped. False when
    // the text is no array (nothing changes).
    bool FillDistributorBill(const QString &reply, const UpstreamBillOptions &options);
    // A regulator's bill (its package codes as JSON array text: code, prodName, produceBatchNo,
    // produceDate, validEndDate): a run of codes of one drug is one line with their count, until
    // a code without a drug, after which codes are only checked; the partner becomes the one whose
    // DWBH is `sender`; codes without a drug are listed with ShowLongMessage. False when the text is
    // no array (nothing changes).
    bool FillUpstreamCodes(const QString &codes, const QString &sender, const UpstreamBillOptions &options);

    // ---- state ----
    bool HeaderOpen() const;
    bool Audited() const;
    bool IsNewDocument() const;
    bool ReviewMode() const { return m_review; }
    bool LineEvents() const;
    void SetLineEvents(bool on);
    QString OwningDepartment() const { return m_owningDept; }
    QString OwningDepartmentName() const { return m_owningDeptName; }
    QString DepartmentScope() const { return m_deptScope; }
    QString DefaultWarehouseCode() const { return m_defaultWhCode; }
    QString DefaultWarehouseName() const { return m_defaultWhName; }
    QString LastWarehouseCode() const { return m_lastWhCode; }
    QString LastWarehouseName() const { return m_lastWhName; }
    void SetLastWarehouse(const QString &code, const QString &name);
    // The current line's warehouse (CKBM, CKMC).
    void SetLineWarehouse(const QString &code, const QString &name);
    // A warehouse code typed into a line: the owning department's enabled warehouse of that code,
    // else the warehouse picker; the drug comes first ("请先填写[药品编码]！").
    void LineWarehouseTyped(const QString &typed);
    double WholeDiscount() const { return m_wholeDiscount; }
    // The discount new lines and hot key 406 start from (a customer's own, say); the lines keep
    // theirs.
    void SetWholeDiscount(double discount) { m_wholeDiscount = discount; }
    QString PrintFile() const { return m_printFile; }
    bool PrintPreview() const { return m_printPreview; }
    int PrintRows() const { return m_printRows; }
    // Sums of SL × PFJ, SL × LSJ and SL × HYJ after the last RecalcTotals.
    double SaleValue(int index) const { return m_saleValues[index]; }

protected:
    // ---- hooks for the document forms ----
    // Default.ini: read at creation, written at close.
    virtual void ReadSettings() {}
    virtual void WriteSettings() {}
    // The settlement methods offered (default: the enabled ones).
    virtual QString SettlementMethodSql() const;
    // Field handlers, installed after each open (fields come with the first open); overrides call
    // the base first.
    virtual void InstallHeaderFieldHandlers();
    virtual void InstallLineFieldHandlers();
    // The partner code entered: typed by the user (code, initials or telephone numbers), chosen in
    // the picker or given by the program (that code exactly), with the kind's PartnerEntry options.
    // Nothing found when typed: a warning and an emptied partner (kept with keepOnNoMatch, or under
    // StrictGspFlow with an approval check); a cancelled choice among several, or a refused approval, stops with the
    // header as it was.
    virtual void PartnerEntered(const QString &code, bool typed);
    // Opens `p` on the enabled partners the entered code finds (PartnerEntered's look-up): typed
    // text by code, initials or telephone numbers, a given code by code alone.
    virtual void OpenPartnerRows(db::Dataset &p, const QString &code, bool typed);
    // After a partner went into the header (SQL_BM_WLDW is its row).
    virtual void PartnerApplied() {}
    // The header's partner was emptied (typed text that matched nobody).
    virtual void PartnerCleared() {}
    // A new document's partner (default: DefaultSupplier or DefaultCustomer, not typed).
    virtual void EnterDefaultPartner();
    // Default: on kinds with the settlement footer the partner's YUFYE, YINFYE and YINSYE, each
    // only when not 0 and costs are not hidden.
    virtual void ShowPartnerBalances();
    // The number text changed: the form forgets what belongs to the document shown.
    virtual void DocumentClosed() {}
    // After a load (new or stored) and before the locks.
    virtual void DocumentLoaded() {}
    // Before the engine's save: what the header takes from the form's own controls.
    virtual void PrepareHeader(SaveMode) {}
    // After a successful save.
    virtual void AfterSave(SaveMode) {}
    // The save and the audit or cancel themselves, for kinds stored and posted by their own
    // service rather than the engine's (default: DocumentEngine::save, and audit or cancel with
    // the input). The open copy follows the stored one afterwards.
    virtual Outcome SaveDocument(SaveMode mode);
    virtual Outcome PostDocument(AuditDirection direction, const PostingInput &input);
    // Before the audit or cancel transaction: questions may be asked here; false stops.
    virtual bool BeforeAudit(AuditDirection) { return true; }
    // What the kind's hooks need of the form for the audit or cancel (its marks and switches, the
    // operator's rights), added to the session's input as the kind's part.
    virtual void FillPostingInput(PostingInput &, AuditDirection) {}
    // After the engine's action: done or not.
    virtual void AfterAudit(AuditDirection, bool) {}
    // A drug code typed into a line (not a supervision code). Default: the drug look-up.
    virtual void DrugCodeTyped(const QString &text);
    // Puts the enabled drug of the code into the current line (a new line after it with
    // `newLine`, when the current one has a drug); false when refused.
    bool SetLineDrug(const QString &code, bool newLine = false);
    // The drug look-up: the kind's statement for the mode, a choice among several drugs, the offer
    // to add one when none matches, the line-entry refusal, the GSP drug checks of kinds that have
    // them, the kind's own refusal, then the target line of the mode is filled. With `appendLine`
    // a chosen drug goes into a new line when the current one has a drug. False when nothing was
    // taken; the lines are then as they were.
    bool AddDrugLine(const QString &text, DrugLookup mode, bool appendLine = false);
    // The statement of a look-up. Default: Chosen and AlternativeBarcode the enabled drug of the
    // code; Typed and Scanned the enabled drugs by barcode, code, initials or approval number;
    // SupervisionCode the drugs whose ID holds the code's first 7 characters.
    virtual core::SqlCondition DrugLookupStatement(DrugLookup mode, const QString &text) const;
    // The header's totals from the lines' sums (default: WriteDocumentTotals).
    virtual void WriteHeaderTotals(const DocumentLineSums &sums);
    // The price column the drug pickers show (empty: their default).
    virtual QString DrugPriceColumn() const { return {}; }
    // Whose stock the stock drug picker shows (default: the owning department).
    virtual QString DrugPickerDepartment() const { return m_owningDept; }
    // The warehouse it is limited to (default: every warehouse of the department).
    virtual QString DrugPickerWarehouse() const { return {}; }
    // The look-up's drugs are open, before a choice among several is offered: the form may set
    // which fields the pick list shows.
    virtual void DrugLookupOpened(db::Dataset &) {}
    // Lines may not be entered now (true after its message, the cursor moved). Default: never.
    virtual bool LineEntryRefused() { return false; }
    // The drug picker may not open now (true after its message). Default: the partner or the
    // department is missing.
    virtual bool DrugPickerRefused() { return PartnerOrDepartmentMissing(); }
    // Why the drug may not go into a line (true after its message), after the GSP drug checks.
    // Default: never.
    virtual bool DrugRefused(const db::Dataset &) { return false; }
    // Copies the drug row (BM_YP) into the current line: the description columns, unit, pack
    // size, shelf life, cost method, supervision flag and tax rate.
    virtual void FillLineFromDrug(const db::Dataset &drug);
    // A code shaped like a supervision code, not yet in the document (on kinds with codes), or
    // any such code on kinds that only look codes up.
    virtual void SupervisionCodeEntered(const QString &) {}
    // True while the code SupervisionCodeEntered is given was scanned into the barcode box.
    bool CodeFromBarcodeBox() const { return m_codeFromBarcodeBox; }
    // "+n" in the barcode box, on an open document with lines (default: the text into the kind's
    // typed-quantity column, through its own rule).
    virtual void PlusQuantityEntered(const QString &quantity);
    // Before the current line is deleted (not on an audited document).
    virtual void LineDeleting() {}
    // A line was just added and numbered: the kind's defaults of a new line.
    virtual void LineAdded() {}
    // Hot key 405: the supervision codes of the current line; outbound codes only on a supervised
    // line, and on a batch-managed one after its batch ("请先输入[生产批号]！").
    virtual void EditLineCodes();
    // The settlement method chosen (default: JSFSMC := its name; on kinds with the settlement footer
    // the rows follow: one of the method, or one per other method for a method of kind 9).
    virtual void SettlementMethodChanged();
    // Hot key 406: every line takes the discount and is recomputed, then the totals.
    virtual void ApplyWholeDiscount(double discount);
    // "导入[&I]" on kinds that import lines.
    virtual void ImportLines() {}
    // An imported line after its description from `drug` (empty when no drug was found; with
    // `packSizeTaken` its pack size came only now): by default the warehouse and location, the packs
    // or the quantity, the tracked price at `discount` where none came, and the amounts. The frame
    // posts the line afterwards.
    virtual void CompleteImportedLine(const db::Dataset &drug, bool packSizeTaken, double discount);
    // The import of lines, once for every kind that has one: `runImport` (the import dialog over the
    // grid) with the line events off; then each new or changed line with a drug code or a barcode is
    // completed from its drug — description, packs from the quantity or the quantity from the packs,
    // the tracked price (GZJ, else JJ) at `discount` where none came, amounts — and on kinds with
    // warehouses its warehouse (the owning department's default, the drug's storage condition, the
    // last one entered) and shelf location; then the totals. An error of the import is shown.
    void ImportDocumentLines(const std::function<void()> &runImport, double discount);
    // The ellipsis of a grid column other than the drug code.
    virtual void GridEditButtonClicked(const QString &) {}
    // Hot key 402 (default: the line's drug picker; a kind with its drug in the header picks that).
    virtual void PickDrugHotKey() { DBGridEh1Columns1EditButtonClick(); }
    // Hot key 404 (default: the current line's drug picture, as a double-click on the line).
    virtual void DrugPictureHotKey() { DBGridEh1DblClick(); }
    // Commands the frame does not know; true when handled.
    virtual bool HandleHotKey(int) { return false; }
    // Hot key 409: the drug search over the lines (ShowDrugSearch mode 0, find only). A count
    // enters its counted quantities there while it is not approved.
    virtual void FindDrugInLines();
    // Makes the grid cell of the current line's `field` current.
    void FocusLineColumn(const QString &field) { focusLineColumn(field); }
    // The "参考[&K]" menu (default none: the button stays disabled). Read once, at creation.
    virtual QList<ReferenceSource> ReferenceSources() { return {}; }
    // An upstream bill's line after its drug, batch, dates, quantity and price: the sale prices
    // and what else the kind keeps (default: PFJ, LSJ and HYJ of the drug).
    virtual void CompleteUpstreamLine(const db::Dataset &drug);
    // The kind's own print variables, asked before the shared ones (ResolvePrintVariable); none
    // (the default) passes the name on.
    virtual std::optional<QString> PrintVariable(const QString &) { return std::nullopt; }
    // After the right, the silent save and with a template set: true when the form printed the
    // document its own way and the frame prints nothing more. Default: never.
    virtual bool PrintOwnWay() { return false; }
    // The amount given to the print variables (default: YJS) and the printed title.
    virtual double PrintAmount() const;
    virtual QString PrintTitle() const;
    // The cost columns hidden with the standard ones for an operator without the cost right.
    virtual QString ExtraCostColumns() const;

    // ---- helpers ----
    // Shows or hides a button of ToolBar1 or ToolBar2, through the bar's action that holds it
    // (ui::setControlVisible, for any other control on a bar).
    static void ShowToolButton(QToolButton *button, bool shown);
    // A grid column; an editable one has a blue title (locked while audited).
    ui::DataGridColumn &AddLineColumn(const QString &field, const QString &title, int width, bool editable);
    // The grid's columns as a table: field, title, width, editable, shown.
    struct LineColumn
    {
        const char *field;
        const char *title;
        int width;
        bool editable;
        bool shown;
    };
    void AddLineColumns(std::initializer_list<LineColumn> columns);
    // Header controls shown from and written to a field of SQL_ZB; a combo box lists `list`.
    void BindHeaderEdit(QLineEdit *edit, const QString &field);
    void BindHeaderCombo(QComboBox *combo, const QString &field, db::Dataset *list, const QString &keyField,
                         const QString &displayField);
    // A combo box of fixed items (an editable one also takes typed text).
    void BindHeaderChoice(QComboBox *combo, const QString &field);
    void RefreshHeaderControls();
    // The control a "focus" hot key moves to.
    void RegisterHotKeyControl(int command, QWidget *control);
    QGridLayout *HeaderLayout() const { return m_headerLayout; }
    QGridLayout *FooterLayout() const { return m_footerLayout; }
    // A dataset of the document besides the kind's own (DocumentEngine::addDocumentDataset):
    // saved, renumbered, deleted and closed with the document. Registered in the constructor.
    db::Dataset &RegisterDocumentDataset(const QString &table, const QString &numberColumn = QStringLiteral("ID"),
                                         const QString &kindColumn = {});
    // A review form, before FormCreate: it is not placed among the MDI children and its engine may
    // audit kinds audited only in review.
    void BeginReview();
    // The review constructor's part, after FormCreate: review mode, the caption's suffix, the
    // document, then a modal read-only viewer (MakeFormReadOnly) whose hot keys do nothing, with
    // the audit buttons and "打印凭证(&D)" printing the document; closing asks nothing.
    void PrepareReview(const QString &number);
    // Moves to a new line after the current one (appended at the end); false when refused.
    bool InsertLineAfterCurrent();
    // Runs the form's own generation of the lines, the only place lines of a kind with
    // generatedLines may be added or removed.
    void GenerateLines(const std::function<void()> &generate);
    // The drug's description columns into the current line (those the lines have): code,
    // barcode, name, strength and pack (GG), form, origin, maker, approval, marketing class, shelf life,
    // unit, pack size, cost method and supervision flag; batch and dates cleared.
    void CopyDrugColumns(const db::Dataset &drug);
    // SQL_BM_WLDW := the first partner of `type` by code; an account set without one first gets
    // `code`, `name`, `initials` in the operator's department. False when there is still none.
    bool OpenFallbackPartner(int type, const QString &code, const QString &name, const QString &initials);
    // The drug look-up of the documents that take drugs out of the department's stock: the drugs
    // of the mode (a scanned code in stock by the drug ScannedDrug names) joined with their
    // available stock there, only those with stock or not kept in stock unless negative stock is
    // allowed; with `unreservedOnly` reserved rows do not count.
    core::SqlCondition StockDrugStatement(DrugLookup mode, const QString &text, bool unreservedOnly) const;
    // A supervision code scanned on such a document: the drug and batch of an audited inbound code,
    // else the batch the regulator's service gives for `dataType`; the drug goes into a line
    // (ScannedDrug and ScannedBatch name them while it is filled) and the totals follow.
    void EnterStockCode(const QString &code, const QString &dataType);
    QString ScannedDrug() const { return m_scanDrug; }
    QString ScannedBatch() const { return m_scanBatch; }
    // The partner row SQL_BM_WLDW into the header (its department and person where the kind's entry
    // says so), the balances, then PartnerApplied.
    void ApplyPartnerRow() { applyPartner(); }
    // The header without partner (the operator's department and person where the kind fills them).
    void ClearPartner() { clearPartner(); }
    // SQL_BM_WLDW := the header's partner again.
    void ReopenHeaderPartner() { reopenHeaderPartner(); }
    // The partner as a reference gives it, without the partner entry's rules; its row reopened.
    void SetPartnerAsIs(const QString &code, const QString &name);
    // The reference picker (TFormCX_CKDJ) over the owning department's documents of `headerTable`,
    // limited to the header's partner unless `anyPartner`; the chosen number, empty when none.
    QString ChooseReferenceDocument(const QString &headerTable, const QString &caption, int mode = 0,
                                    bool anyPartner = false);
    // A supervision code scanned on a document that takes goods in: the drug of the code's product
    // prefix into a line, then the batch and dates the regulator's service gives for `dataType`
    // into the line and its code row; the totals follow.
    void EnterInboundCode(const QString &code, const QString &dataType);
    // The common precondition of a reference: true when none may be taken now — the document is
    // not open or is audited (silently), or has no department (after "请先填写[部门]！", the
    // focus on the department).
    bool ReferenceRefused();
    // The business scope (JYFW) of the header's partner, empty when it has none.
    QString PartnerScope() const { return m_partnerScope; }
    void SetPartnerScope(const QString &scope) { m_partnerScope = scope; }
    // True after "请先填写[...]！" when a place of the header section (the partner, on kinds with
    // one, and the department first) is empty; the focus goes to the empty one.
    bool PartnerOrDepartmentMissing();
    // True after "请先填写[部门]！" when the header has no department; the focus goes there.
    bool DepartmentMissing();
    // Focus to the control bound to a header column; false when none is.
    bool FocusHeaderField(const QString &field);
    // The kind's header declares PZH, the number of the vouchers made from the document.
    bool HasVoucherNumber() const;
    // Text of a field of the open header, empty when closed.
    QString HeaderText(const QString &field) const;
    QString LineText(const QString &field) const;
    db::Connection &Connection() const;

    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void buildLayout();
    // CheckDocumentRight on kinds that keep document rights; false (allowed) on the others.
    bool rightRefused(const QString &action) const;
    // The partner's controls are shown and bound: a kind with a partner, unless it is a transfer.
    bool partnerShown() const;
    // The settlement footer (frame_settlement.cpp).
    void buildSettlementFooter();
    void installSettlementHandlers();
    void settlementRowsFollowMethod();
    void settlementDocumentLoaded();
    void settlementDocumentClosed();
    void settlementPrepareHeader();
    void readSettlementSettings();
    void writeSettlementSettings();
    void refreshTermEdit();
    // The check panel (frame_review.cpp).
    void buildReviewPanel();
    void refreshReviewPanel();
    void reviewLineDefaults();
    void setReviewJudgement(const QString &field, const QString &value);
    void buildHeaderSection();
    void openDocument(const QString &number);
    void closeDocument();
    void newDocument(const QString &number);
    void storedDocumentShown();
    void documentShown();
    void loadPrintTemplate();
    void showOutcome(const Outcome &outcome, const QString &failure);
    void syncNumber();
    void warehouseChanged(const QString &field, const QString &nameField, db::Dataset &list);
    void refreshFooters(const DocumentLineSums &sums);
    void lineAfterInsert();
    bool lineChangeRefused() const;
    void lineChanged(const QString &field);
    void lineZkje();
    void focusLineColumn(const QString &field);
    void refreshHeaderLabels();
    void refreshLineName();
    void showPrinted(const report::LaidOutReport &report, bool announce = true);
    void printReceipt();
    void completeImportedLine(double discount);
    bool findDrug(const QString &text, DrugLookup mode, db::Dataset &drug);
    bool gspDrugRefused(const db::Dataset &drug);
    bool placeDrug(const db::Dataset &drug, bool newLine);
    void applyPartner();
    // The kind's GSP approval check of the partner (PartnerEntry::approvalType); true refused.
    bool partnerApprovalRefused(const QString &code, int partnerType);
    void clearPartner();
    void reopenHeaderPartner();
    QGridLayout *m_headerLayout = nullptr;
    QGridLayout *m_footerLayout = nullptr;
    // The header's controls follow SQL_ZB; the control of each bound column, for the focus.
    core::FieldBinder m_header{SQL_ZB, this};
    QHash<QString, QPointer<QWidget>> m_headerControls;
    QHash<int, QPointer<QWidget>> m_hotKeyControls;
    bool m_created = false;
    bool m_closed = false;
    bool m_referenceUsed = false;
    QList<ReferenceSource> m_references;
    void buildReferenceMenu();
    void refreshReferenceMenu();

    bool m_review = false;
    bool m_generatingLines = false;
    bool m_hasCodes = false;
    QString m_scanDrug, m_scanBatch;
    bool m_codeFromBarcodeBox = false;
    QString m_owningDept, m_owningDeptName, m_deptScope, m_partnerScope;
    QString m_defaultWhCode, m_defaultWhName, m_lastWhCode, m_lastWhName;
    double m_wholeDiscount = 100;
    double m_saleValues[3] = {0, 0, 0};
    // The line columns whose footers the frame writes (and clears when the document closes);
    // a form's own footers stay.
    QSet<QString> m_frameFooters;

    QString m_printFile;
    bool m_printPreview = false;
    int m_printRows = 7;
    int m_printCopies = 1;
    core::PageSubtotal m_pageSubtotal;
};

} // namespace lumora::documents
