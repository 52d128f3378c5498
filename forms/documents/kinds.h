#pragma once

#include <QList>
#include <QString>

class QWidget;

#include <functional>
#include <memory>

// The document kinds the document engine and frame serve. Each subsystem registers its own kinds
// from its own code (purchasing its five, sales its four, later inventory, money and GSP theirs);
// the engine and the frame know no kind by name.
namespace lumora::db {
class Dataset;
}

namespace lumora::documents {

class DocumentHooks;
class TDocumentForm;

// What the header panel holds besides the number, date, person in charge and remark.
enum class HeaderSection {
    // Partner DWBM/DWMC and department BMBM/BMMC: the purchasing and sales documents.
    Partner,
    // Department BMBM/BMMC and warehouse CKBM/CKMC: the inventory documents of one warehouse;
    // a kind with a partner (partnerKind) has it beside them, checked first.
    DepartmentWarehouse,
    // Two sides, each a department and a warehouse: DCBMBM/DCCKBM from, DRBMBM/DRCKBM to.
    Transfer,
    // Department BMBM/BMMC alone: documents that move no stock (the price documents).
    Department,
    // Nothing beside the number, date and remark: each line names its partner and department (the
    // opening partner balances).
    None,
};

// One place of the header: the code column, its name column and the caption of its check.
struct HeaderPlace
{
    QString column;     // "DWBM"
    QString nameColumn; // "DWMC"
    QString label;      // "供货商": "请先填写[供货商]！"
};

// How the header's partner is entered on a kind.
struct PartnerEntry
{
    // A program-given code that finds no enabled partner takes the first supplier (DWLX 1), and an
    // account set without suppliers gets "我的供货商".
    bool fallbackSupplier = false;
    // The GSP approval check with the document's date: 1 CheckSupplierApproval of suppliers,
    // 2 CheckCustomerApproval by the customer's own type (DWLX); 0 checks nothing.
    int approvalType = 0;
    // A cancelled choice among several partners takes the row the list stood on.
    bool cancelTakesCurrentRow = false;
    // The partner's department (LLBM) and person (LLR) go into BMBM and JBRBM, the operator's when
    // it has none.
    bool fillsDepartmentAndPerson = false;
    // FKQX takes this payment term; 0 leaves it.
    int paymentTerm = 0;
    // Typed text that finds no partner leaves the header's partner as it was (otherwise it is
    // emptied).
    bool keepOnNoMatch = false;
    // Typed empty text clears DWBM and DWMC (a slip that may stand without a partner); otherwise
    // it changes nothing.
    bool emptyClears = false;
};

// What follows the company's name in the title of the exported lines.
enum class ExportTitle {
    WindowTitle,       // the form's title as shown
    CaptionAndPartner, // the caption, "-" and the header's DWMC
};

// The form's hot keys: the GG_KEY_HOT rows it reads and the commands it answers.
struct HotKeys
{
    QString range;       // the RANGE name of the rows; the kind's code when empty
    QList<int> commands; // the commands the form answers; empty: every command of the frame's table
};

// A document the kind's documents cite by a header column (RKD_ZB.ID_DHD → DHD_ZB): the cited
// header's YY marks it taken, so that no second document cites it. The citing document's save
// takes the mark (conditionally, in its own transaction) and gives back the one it dropped; its
// delete gives the mark back.
struct Citation
{
    QString column; // "ID_DHD"
    QString table;  // "DHD_ZB"
};

// The settlement footer the frame builds for a kind (`footer`): the amounts due
// and settled now follow the totals, a method of kind 9 spreads over the other methods, the
// invoice kind and number, the partner's term with its due date, and the partner's balances.
struct SettlementEntry
{
    bool footer = false;
    QString dueLabel = QStringLiteral("应付");       // YJS
    QString settledNowLabel = QStringLiteral("本次现付"); // XJS: "本次现收" on returns to a supplier
    QString termColumn = QStringLiteral("FKQX");     // days; "SKQX" on kinds that collect
    QString termDueColumn = QStringLiteral("FKQZ");  // RQ + those days, set by the save
    QString termLabel = QStringLiteral("付款期限");
    int termHotKey = 181;
    int settledNowHotKey = 322;
    // The settlement methods offered are cash, bank and several accounts (kinds 0, 1, 9) only.
    bool cashAndBankOnly = true;
    // Opens the split dialog on the header, the settlement rows and the methods offered; given by
    // the subsystem that owns the dialog.
    std::function<void(QWidget *owner, db::Dataset &header, db::Dataset &rows, db::Dataset &methods)> split;
};

// What differs between the document forms, declared once per kind.
struct DocumentKind
{
    QString kind;           // "RKD": the tables are kind + "_ZB", "_MX", "_JS"
    // The kind its numbers are drawn and stored under, when not its own (the assembly "ASS"
    // numbers as "ZZD").
    QString numberingKind;
    QString formClass;      // "TFormCG_RKD"
    QString caption;        // "采购入库单"
    HeaderSection header = HeaderSection::Partner;
    QString partnerKind;    // "GHS" suppliers, "KH" customers
    QString partnerLabel;   // "供货商", "客户": the label of the partner's check
    QString personPost;     // the post of the header's person in charge ("库管岗")
    QString personLabel;    // that person's caption ("入库人")
    QString reviewWord;     // "审核", "复核", "验收": the review constructor's caption word
    bool modal = false;     // shown as a modal dialog, not as an MDI child
    bool settlementRows = false;   // _JS rows and the settlement method in the footer
    // An order's advance YJS (typed with this label, "预付" or "预收") keeps its one settlement row
    // with the method (ApplyOrderSettlement); empty: none.
    QString advanceLabel;
    bool settlementSplit = false;  // the settlement split dialog
    bool settlementHistory = false; // "结算历程(&H)" and "调阅凭证(&L)"
    // The history button stays enabled in every state; its handler acts only where it may.
    bool historyAlwaysEnabled = false;
    bool cancelAudit = true;
    bool stateRecheck = false;     // the stored state is also re-checked before the action
    bool wholeDiscount = false;    // hot key 406
    QString codeDirection;  // supervision codes: "1" inbound, "2" outbound, empty none
    QString codeDataType;   // the e-supervision service's type of inbound codes
    // The DJLX the document's codes are kept under; the kind's code when empty (a transfer keeps
    // its sending side's codes as "DCD").
    QString codeKind;
    bool importLines = false;
    bool logEntryExit = false;     // "进入[...]" and "退出[...]" in the operation log
    bool warehouses = false;       // lines carry warehouses (CKBM, CKMC)
    // The drug look-up refuses drugs outside the company's or the partner's business scope, with an
    // expired approval document or without a first-business approval.
    bool gspDrugChecks = false;
    // Code-shaped text in the drug-code cell or the barcode box finds the drug (and the batch the
    // regulator knows for the code) on a kind that keeps no codes: nothing is stored of the code.
    bool codeLookup = false;
    // The barcode box under the lines.
    bool barcodeBox = true;
    // Lines come only from the form's own generation (TDocumentForm::GenerateLines): inserting
    // or deleting one otherwise is refused silently whatever the state, and the line navigator
    // has no insert or delete button.
    bool generatedLines = false;
    // With generatedLines: a line may still be deleted by hand (navigator, hot key 801).
    bool generatedLinesDeletable = false;
    // The line column the lines are read in and numbered by: NB on drug lines; XH (their
    // position) on lines without NB, such as the open-item lines.
    QString lineOrderColumn = QStringLiteral("NB");
    // A new document starts with an empty line for the first drug.
    bool newDocumentLine = true;
    // The line column whose empty value drops a line at save: the drug, or on lines that are not
    // drug lines the account (KMBM) or the partner (DWBM); and the refusal when no line is left.
    QString lineKeyColumn = QStringLiteral("YPBM");
    // Empty: a document without lines is stored.
    QString noLinesRefusal = QStringLiteral("还没有填写药品明细呢！");
    // The line column hot key 361 goes to; empty: the drug code (its name when the code is hidden).
    QString lineFocusColumn;
    // The header's department list leaves out clinics (BM_BM.LX 科室).
    bool departmentsWithoutClinics = false;
    // An operator without "ChangeBillRQ" (Settings().BillDateLocked) cannot change the date.
    bool honoursDateLock = true;
    // The approval saves the document before it checks the right "OK", so an operator without
    // the right still gets the edits stored.
    bool savesBeforeApprovalRight = false;
    // "审核通过成功！" / "取消审核成功！" is shown whatever Settings().ShowSuccessPrompt says.
    bool reportsAuditAlways = false;
    QString barcodeCaption = QStringLiteral("条码：");
    PartnerEntry partnerEntry;
    SettlementEntry settlement;
    HotKeys hotKeys;
    ExportTitle exportTitle = ExportTitle::WindowTitle;
    // The save rounds every line's quantities, prices and amounts to the configured decimals.
    bool roundLines = false;
    // Under StrictGspFlow the document is audited only from the approval centre's review form;
    // the engine refuses any other audit with `reviewOnlyRefusal`. Cancels stay allowed.
    bool auditOnlyInReview = false;
    // The settings under which auditOnlyInReview holds; StrictGspFlow when not given.
    std::function<bool()> reviewOnlyWhen;
    // A second person checks every line (FHRQ, BZQK, ZLZK, FHJL, FHR2) in the review form's check
    // panel; new lines start as passed unless StrictGspFlow leaves the checks to the reviewer.
    bool lineReview = false;
    // Its columns (prefix + "RQ", "JL", "R2") and the word of its captions and post ("复核岗"):
    // the sales return's acceptance is "YS" and "验收".
    QString lineReviewPrefix = QStringLiteral("FH");
    QString lineReviewWord = QStringLiteral("复核");
    // The drug button chooses among the department's stock (ChooseStockDrugs).
    bool stockDrugPicker = false;
    // A drug look-up that finds nothing offers to add a drug; otherwise "无符合条件的药品！"
    // (with the text looked for in brackets when `noDrugNamesText`).
    bool offerNewDrug = true;
    bool noDrugNamesText = false;
    // The column a quantity is typed into ("+n" in the barcode box): SL, or XS where the quantity
    // is per dose.
    QString typedQuantity = QStringLiteral("SL");
    QString reviewOnlyRefusal = QStringLiteral("根据GSP要求，该单据只能在审批中心审核！");
    QString iniSection;     // the form's own Default.ini section, empty when it has none
    QList<Citation> citations;
    // The kind's own rules for the engine (checks, totals, postings); empty for the shared ones.
    std::function<std::unique_ptr<DocumentHooks>()> hooks;
    // How the document opener reaches the kind's form, filled by the subsystem that owns it: an
    // MDI kind's one instance, shown (made when none is open), or a modal kind's dialog on a stored
    // number, shown modally and freed. Neither: the opener says the kind is not available yet.
    std::function<TDocumentForm *()> openForm;
    std::function<void(QWidget *owner, const QString &number)> openModal;
    // A new instance of the kind's form, not shown: the template designer prints a stored
    // document through it with the template being edited.
    std::function<std::unique_ptr<TDocumentForm>(QWidget *owner)> makeForm;
    // The review constructor the approval centre opens a pending document with.
    std::function<std::unique_ptr<TDocumentForm>(QWidget *owner, const QString &number)> review;

    QString headerTable() const { return kind + QStringLiteral("_ZB"); }
    QString lineTable() const { return kind + QStringLiteral("_MX"); }
    QString settlementTable() const { return kind + QStringLiteral("_JS"); }
    // The department whose stock, warehouses and people the document uses: the issuing side of
    // a transfer, the header's department otherwise.
    QString departmentColumn() const;
    // The places of the header section in the order the save checks them.
    QList<HeaderPlace> headerPlaces() const;
    QString numberKind() const { return numberingKind.isEmpty() ? kind : numberingKind; }
    QString codesKind() const { return codeKind.isEmpty() ? kind : codeKind; }
    QString hotKeyRange() const { return hotKeys.range.isEmpty() ? kind : hotKeys.range; }
    // Whether, under today's settings, only the review form audits the kind.
    bool auditsOnlyInReview() const;
    bool answersHotKey(int command) const { return hotKeys.commands.isEmpty() || hotKeys.commands.contains(command); }
};

// Adds the kind, or replaces the description of a kind of the same code (case-insensitive),
// whose address stays the same. Kinds are registered at start-up, before documents open.
void RegisterDocumentKind(const DocumentKind &kind);
// nullptr for a kind nobody registered.
const DocumentKind *FindDocumentKind(const QString &kind);
// Every registered kind, in the order of registration.
QList<const DocumentKind *> DocumentKinds();

// A document window that is not a TDocumentForm (the write-off's two grids): the document opener
// shows it on a stored number, then with `mode` 1 approves it, with 2 cancels the approval (0
// only shows it). Registered by the subsystem that owns the window; a kind may have one instead of
// a registered DocumentKind.
using DocumentWindowOpener = std::function<void(QWidget *owner, const QString &number, int mode)>;
void RegisterDocumentWindow(const QString &kind, DocumentWindowOpener open);
// nullptr when the kind has none.
const DocumentWindowOpener *FindDocumentWindow(const QString &kind);

} // namespace lumora::documents
