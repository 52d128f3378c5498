#pragma once

#include "forms/documents/kinds.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

// What a kind's window shows and answers: its hot keys, barcode box, partner entry, settlement
// footer, prompts and how the opener, the approval centre and the template designer reach it. The
// engine reads none of it; each subsystem registers it beside the kind.
namespace lumora::db {
class Dataset;
}

namespace lumora::documents {

class TDocumentForm;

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

// The window facts of a kind, registered beside its DocumentKind.
struct DocumentWindowKind
{
    QString personPost;     // the post of the header's person in charge ("库管岗")
    QString reviewWord;     // "审核", "复核", "验收": the review constructor's caption word
    bool modal = false;     // shown as a modal dialog, not as an MDI child
    // An order's advance YJS (typed with this label, "预付" or "预收") keeps its one settlement row
    // with the method (ApplyOrderSettlement); empty: none.
    QString advanceLabel;
    bool settlementSplit = false;  // the settlement split dialog
    bool settlementHistory = false; // "结算历程(&H)" and "调阅凭证(&L)"
    // The history button stays enabled in every state; its handler acts only where it may.
    bool historyAlwaysEnabled = false;
    // "调阅凭证(&L)" waits for the voucher: enabled on an audited document only once its PZH is set.
    bool voucherNeedsNumber = false;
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
    // A new document starts with an empty line for the first drug.
    bool newDocumentLine = true;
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
    QString iniSection;     // the form's own Default.ini section, empty when it has none
    // The document rights (CheckDocumentRight) and SEE_ALL_DJ guard the kind's actions; without
    // them the menu right alone does (the GSP plans).
    bool documentRights = true;
    // The template is the GSP format of this short name (ResolveGspPrintFormat) rather than the
    // document format of the kind's code.
    QString gspPrintName;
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

    // The GG_KEY_HOT range of the window of kind `kind`.
    QString hotKeyRange(const QString &kind) const { return hotKeys.range.isEmpty() ? kind : hotKeys.range; }
    bool answersHotKey(int command) const { return hotKeys.commands.isEmpty() || hotKeys.commands.contains(command); }
};

// Adds the window facts of the kind of code `kind`, or replaces those registered under the same
// code (case-insensitive), whose address stays the same.
void RegisterDocumentWindowKind(const QString &kind, const DocumentWindowKind &window);
// The kind and its window facts at once.
void RegisterDocumentKind(const DocumentKind &kind, const DocumentWindowKind &window);
// nullptr for a kind whose window nobody registered.
const DocumentWindowKind *FindDocumentWindowKind(const QString &kind);
// The registered window facts of the kind, the defaults when none are.
const DocumentWindowKind &WindowKindOf(const QString &kind);

// A document window that is not a TDocumentForm (the write-off's two grids): the document opener
// shows it on a stored number, then with `mode` 1 approves it, with 2 cancels the approval (0
// only shows it). Registered by the subsystem that owns the window; a kind may have one instead of
// a registered DocumentKind.
using DocumentWindowOpener = std::function<void(QWidget *owner, const QString &number, int mode)>;
void RegisterDocumentWindow(const QString &kind, DocumentWindowOpener open);
// nullptr when the kind has none.
const DocumentWindowOpener *FindDocumentWindow(const QString &kind);

} // namespace lumora::documents
