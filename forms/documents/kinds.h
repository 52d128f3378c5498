#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

// The document kinds the document engine serves: what the engine, the postings and the checks of
// a kind read. What its window shows and answers is its DocumentWindowKind (window_kinds.h),
// registered beside it. Each subsystem registers its own kinds from its own code (purchasing its
// five, sales its four, later inventory, money and GSP theirs); the engine and the frame know no
// kind by name.

namespace lumora::documents {

class DocumentHooks;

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

// A document the kind's documents cite by a header column (RKD_ZB.ID_DHD → DHD_ZB): the cited
// header's YY marks it taken, so that no second document cites it. The citing document's save
// takes the mark (conditionally, in its own transaction) and gives back the one it dropped; its
// delete gives the mark back.
struct Citation
{
    QString column; // "ID_DHD"
    QString table;  // "DHD_ZB"
};

// What the engine needs of a kind, declared once per kind.
struct DocumentKind
{
    QString kind;           // "RKD": the tables are kind + "_ZB", "_MX", "_JS"
    // The header table when it is not kind + "_ZB": a header-only kind kept in a table of its own
    // name ("TSTZD" in GSP_TSTZD).
    QString table;
    // The kind its numbers are drawn and stored under, when not its own (the assembly "ASS"
    // numbers as "ZZD").
    QString numberingKind;
    QString formClass;      // "TFormCG_RKD"
    QString caption;        // "采购入库单"
    HeaderSection header = HeaderSection::Partner;
    QString partnerKind;    // "GHS" suppliers, "KH" customers
    QString partnerLabel;   // "供货商", "客户": the label of the partner's check
    QString personLabel;    // the header's person's caption ("入库人"): the label of its check
    bool settlementRows = false;   // _JS rows and the settlement method in the footer
    bool cancelAudit = true;
    bool stateRecheck = false;     // the stored state is also re-checked before the action
    bool wholeDiscount = false;    // the header's discount spreads over the lines (hot key 406)
    QString codeDirection;  // supervision codes: "1" inbound, "2" outbound, empty none
    QString codeDataType;   // the e-supervision service's type of inbound codes
    // The DJLX the document's codes are kept under; the kind's code when empty (a transfer keeps
    // its sending side's codes as "DCD").
    QString codeKind;
    // Lines come only from the form's own generation (TDocumentForm::GenerateLines): inserting
    // or deleting one otherwise is refused silently whatever the state, and the line navigator
    // has no insert or delete button.
    bool generatedLines = false;
    // With generatedLines: a line may still be deleted by hand (navigator, hot key 801).
    bool generatedLinesDeletable = false;
    // The line column the lines are read in and numbered by: NB on drug lines; XH (their
    // position) on lines without NB, such as the open-item lines.
    QString lineOrderColumn = QStringLiteral("NB");
    // The line column whose empty value drops a line at save: the drug, or on lines that are not
    // drug lines the account (KMBM) or the partner (DWBM); and the refusal when no line is left.
    QString lineKeyColumn = QStringLiteral("YPBM");
    // Empty: a document without lines is stored.
    QString noLinesRefusal = QStringLiteral("还没有填写药品明细呢！");
    // The save rounds every line's quantities, prices and amounts to the configured decimals.
    bool roundLines = false;
    // Under StrictGspFlow the document is audited only from the approval centre's review form;
    // the engine refuses any other audit with `reviewOnlyRefusal`. Cancels stay allowed.
    bool auditOnlyInReview = false;
    // The settings under which auditOnlyInReview holds; StrictGspFlow when not given.
    std::function<bool()> reviewOnlyWhen;
    QString reviewOnlyRefusal = QStringLiteral("根据GSP要求，该单据只能在审批中心审核！");
    QList<Citation> citations;
    // The kind's own rules for the engine (checks, totals, postings); empty for the shared ones.
    std::function<std::unique_ptr<DocumentHooks>()> hooks;
    // The header's column naming its maker, stamped on a new document and shown in the footer
    // (CZY on the transport slip).
    QString makerColumn = QStringLiteral("ZDR");

    QString headerTable() const { return table.isEmpty() ? kind + QStringLiteral("_ZB") : table; }
    QString lineTable() const { return kind + QStringLiteral("_MX"); }
    QString settlementTable() const { return kind + QStringLiteral("_JS"); }
    // The department whose stock, warehouses and people the document uses: the issuing side of
    // a transfer, the header's department otherwise.
    QString departmentColumn() const;
    // The places of the header section in the order the save checks them.
    QList<HeaderPlace> headerPlaces() const;
    QString numberKind() const { return numberingKind.isEmpty() ? kind : numberingKind; }
    QString codesKind() const { return codeKind.isEmpty() ? kind : codeKind; }
    // Whether, under today's settings, only the review form audits the kind.
    bool auditsOnlyInReview() const;
};

// Adds the kind, or replaces the description of a kind of the same code (case-insensitive),
// whose address stays the same. Kinds are registered at start-up, before documents open.
void RegisterDocumentKind(const DocumentKind &kind);
// nullptr for a kind nobody registered.
const DocumentKind *FindDocumentKind(const QString &kind);
// The header table of the kind of that code: its own table when registered with one, else
// kind + "_ZB".
QString HeaderTableOf(const QString &kind);
// Every registered kind, in the order of registration.
QList<const DocumentKind *> DocumentKinds();

} // namespace lumora::documents
