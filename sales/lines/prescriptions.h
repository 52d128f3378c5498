#pragma once

#include <QDate>
#include <QHash>
#include <QString>

#include <functional>

class QWidget;

namespace lumora::db {
class Connection;
class Dataset;
} // namespace lumora::db

namespace lumora::documents {
class DocumentEngine;
class PostingContext;
} // namespace lumora::documents

// The drug-trade rules of the sales slip without a window: the purchase limit of a line with the
// daily limit of ephedrine-type drugs per identified buyer, the link of a prescription with its
// drugs and price surcharge, and the automatic prescription record a retail audit leaves.
namespace lumora::sales {

inline const QString kEphedrineClass = QStringLiteral("含麻黄碱类复方制剂");
// An ephedrine-type line without a limit of its own may take this many units a day.
inline constexpr double kEphedrineDailyLimit = 2;

// Audited sales of ephedrine-type drugs to the identity number on the server's current day, in
// every department and under every customer; counter sales write the same tables and count.
double TodaysEphedrineQuantity(const db::Connection &connection, const QString &idNumber);

// The refusal of a purchase over its limit, as the operator reads it.
QString PurchaseLimitMessage(const QString &drugName, bool ephedrine, double limit, double today, double slip,
                             const QString &unit);

// The current line against its limit (XGSL; 2 for an ephedrine-type line without one): the
// slip's quantity (all ephedrine-type lines together, otherwise the lines of the same drug) plus,
// for ephedrine-type lines, today's. Empty when within it.
QString PurchaseLimitRefusal(const db::Connection &connection, const db::Dataset &header, db::Dataset &lines);

// The check of the full totals: over the limit, the current line's XS is emptied and its packs
// follow (the caller's line events paused), and the refusal is returned for the caller to show.
QString ApplyPurchaseLimit(const db::Connection &connection, const db::Dataset &header, db::Dataset &lines,
                           int doses);

// The audit's re-check of the ephedrine-type lines together against today's audited sales,
// before its transaction: a slip audited after another of the same buyer sees that one.
QString EphedrineAuditRefusal(const db::Connection &connection, const db::Dataset &header, db::Dataset &lines);

// ---- Linking a prescription ----------------------------------------------------------------------

struct BuyerIdentity
{
    bool accepted = false;
    QString name, idNumber, phone, address;
};

struct PrescriptionLink
{
    QString number;            // the chosen prescription
    QString owningDepartment;
    QString priceColumn = QStringLiteral("LSJ");
    double customerDiscount = 100;
    int doses = 1;
    QDate businessDate;
    // Where a rest beyond the stock goes when the department has no default warehouse.
    QString warehouse, warehouseName;
    // The buyer-identity dialog for an ephedrine-type drug (name, "2" + unit) while the header
    // has no identity number; not accepted ends the linking.
    std::function<BuyerIdentity(const QString &drug, const QString &limitText)> askBuyer;
};

struct LinkOutcome
{
    bool linked = false;
    QString refusal;     // the daily-limit message when the prescription was not linked
    double surcharge = 0; // the prescription's BL (percent)
};

// The surcharge (percent) each line's price carries, by XH; a line not named carries none. The
// form keeps it so that a new link replaces the old surcharge instead of adding to it.
using LineSurcharges = QHash<int, double>;

// Links the prescription: the buyer identity of the header from it, the ephedrine-type daily
// limit, ID_CFD; the lines of prescription drugs replaced by the prescription's drugs spread
// over the saleable batches, then every line's price raised by the surcharge without the one it
// carries. Nothing changes when the prescription is not found, not linked or a dialog cancelled.
LinkOutcome LinkPrescription(documents::DocumentEngine &engine, const PrescriptionLink &link,
                             LineSurcharges &carried);

// The prescription windows the slips open ("处方[&I]"); the prescription part registers them, and
// until then the button says the feature is not available.
struct PrescriptionWindows
{
    // The picker for the slip's customer: the chosen passed prescription, empty when none.
    std::function<QString(QWidget *owner, const QString &customer)> choose;
    // The prescription window on a linked number, to look at.
    std::function<void(QWidget *owner, const QString &number)> show;
};
void SetPrescriptionWindows(PrescriptionWindows windows);
const PrescriptionWindows &RegisteredPrescriptionWindows();

// ---- The automatic prescription record -------------------------------------------------------------

// Which switch and sale type decide the automatic record: the back office's [GSP] GenerateCFD_HT
// and the slip's LX "零售", or the counter's GenerateCFD_QT and its sale type box, where any
// prescription-drug kind ("处方药" too) counts.
struct AutomaticPrescriptionRule
{
    bool counter = false;
    bool saleTypeRetail = true; // the counter's sale type box
};

// Default.ini [GSP] GenerateCFD_HT (GenerateCFD_QT on the counter).
bool AutomaticPrescriptionsOn(bool counter = false);
// Whether the slip leaves one: retail, with a "单轨制处方药" or "双轨制处方药" line of positive SL.
bool NeedsAutomaticPrescription(const db::Dataset &header, db::Dataset &lines,
                                const AutomaticPrescriptionRule &rule = {});

inline const QString kMissingPrescriptionTemplate = QStringLiteral(
    "没有设置与自动生成的<<处方单>>相关的默认值。请在<<处方单>>窗口中通过点击【设为默认】按钮来设置");

// The template's refusal before the audit's transaction: empty when [CFD] DefaultID names a
// stored prescription, or when the slip needs no record (off, wholesale, no prescription drug,
// or linked to a genuine prescription).
QString PrescriptionTemplateRefusal(const db::Connection &connection, const db::Dataset &header, db::Dataset &lines,
                                    const AutomaticPrescriptionRule &rule = {});

// A sale's prescription text: each line as YPMC + " " + SL + JLDW + " " + SCPH + " " + YXQZ in line
// order, joined by ";", at most 250 characters. The cursor is kept.
QString PrescriptionContents(db::Dataset &lines);

// Inside the audit or cancel transaction: a genuine linked prescription is marked used on audit
// and stands; otherwise the slip's generated record is deleted and, on audit of a slip that
// needs one, written again — at the slip's number, or the next free one when a genuine
// prescription holds it, which the audit tells after its commit ("处方单号[…]已被使用，已改为[…]")
// — with NR and ID_CFD of the stored header naming it. The cancel clears an ID_CFD that named the
// deleted record.
void PostPrescriptionRecord(documents::PostingContext &context, const AutomaticPrescriptionRule &rule = {});

} // namespace lumora::sales
