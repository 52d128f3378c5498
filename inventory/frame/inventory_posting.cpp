/*
 * Translates the lines of an inventory document into stock postings, with the kind's behaviour
 * held as data in PostingSigns. The hooks check header and lines, name the stock rows to lock and
 * post line by line. A kind with a stock sign moves stock quantity and value; one without it moves
 * the available quantity together with a loan column. Cancelling uses the same signs turned round,
 * so an audit and its cancellation mirror each other.
 */
#include "inventory/frame/inventory_posting.h"

#include "core/figures/rounding.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "forms/documents/locks.h"
#include "platform/db/dataset.h"

namespace lumora::inventory {

using namespace lumora::documents;

namespace {

// Every cost method except "N" counts, including an empty one. Lines with "N" declare no lock.
bool keptInStock(const db::Dataset &lines)
{
    return ColumnText(lines, "CB").trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) != 0;
}

int entryOf(const db::Dataset &header)
{
    // Anything but "0" is the second entry.
    const db::Field *lx = header.FindField(QStringLiteral("LX"));
    // A missing or blank LX also gives 0, so the result is 0 or 1 and can index the two loan
    // entries directly.
    return lx && lx->AsString().trimmed() != QLatin1String("0") && !lx->AsString().trimmed().isEmpty() ? 1 : 0;
}

// Gathers the values a posting carries beside its figures. The three line columns always go along,
// even when null; the rest depend on the kind's flags, and the location also on the line having
// that column.
QVariantMap copiedColumns(const PostingSigns &signs, const db::Dataset &header, const db::Dataset &line)
{
    QVariantMap copied;
    for (const char *column : {"SCRQ", "YXQX", "YXQZ"})
        copied.insert(QLatin1String(column), line.FieldByName(QLatin1String(column)).Value());
    if (signs.receiptDate)
        copied.insert(QStringLiteral("RKRQ"), header.FieldByName(QStringLiteral("RQ")).Value());
    if (signs.location && line.FindField(QStringLiteral("HWBH")))
        copied.insert(QStringLiteral("HWBH"), line.FieldByName(QStringLiteral("HWBH")).Value());
    if (signs.warehouseName)
        copied.insert(QStringLiteral("CKMC"), header.FieldByName(QStringLiteral("CKMC")).Value());
    return copied;
}

// Locks and postings both build their key here, so the row that gets locked is the row that gets
// posted. The department comes from the caller, not from the header.
StockKey keyOf(const db::Dataset &header, const db::Dataset &line, const QString &department)
{
    return {department, ColumnText(header, "CKBM"), ColumnText(line, "YPBM"), ColumnText(line, "SCPH")};
}

} // namespace

PostingSigns LossSigns()
{
    PostingSigns s;
    s.stock = -1;
    return s;
}

PostingSigns OverageSigns()
{
    PostingSigns s;
    s.stock = 1;
    s.receiptDate = s.location = true;
    return s;
}

// Sets no stock sign, so the lines go through the available quantity. Auditing 5 pieces adds 5 to
// the available quantity in both entries; the first also adds 5 to JRSL, the second takes 5 off
// JCSL.
PostingSigns GoodsInSigns()
{
    PostingSigns s;
    s.loans[0] = {1, "JRSL", 1};
    s.loans[1] = {1, "JCSL", -1};
    s.receiptDate = s.warehouseName = true;
    return s;
}

// The counterpart of GoodsInSigns: auditing 5 pieces takes 5 off the available quantity in both
// entries, while the first adds 5 to JCSL and the second takes 5 off JRSL.
PostingSigns GoodsOutSigns()
{
    PostingSigns s;
    s.loans[0] = {-1, "JCSL", 1};
    s.loans[1] = {-1, "JRSL", -1};
    return s;
}

QString InventoryLineRefusal(const db::Dataset &lines)
{
    // Later tests overwrite earlier ones, so a line lacking both quantity and expiry date is
    // reported for the expiry date. A negative quantity passes; only zero is refused.
    QString item;
    if (core::isZero(lines.FieldByName(QStringLiteral("SL")).AsFloat(), 4))
        item = QStringLiteral("数量");
    if (ColumnText(lines, "CB").trimmed().toUpper() == QLatin1String("A") && ColumnText(lines, "SCPH").trimmed().isEmpty())
        item = QStringLiteral("生产批号");
    if (lines.FieldByName(QStringLiteral("YXQX")).AsInteger() > 0 && ColumnText(lines, "YXQZ").trimmed().isEmpty())
        item = QStringLiteral("有效期至");
    return item.isEmpty() ? QString() : core::LineNotFilled(item);
}

StockPosting LineStockPosting(const PostingSigns &signs, const db::Dataset &header, const db::Dataset &line,
                              const QString &department, AuditDirection direction)
{
    const bool audit = direction == AuditDirection::Audit;
    StockPosting p;
    p.key = keyOf(header, line, department);
    p.warehouseName = ColumnText(header, "CKMC");
    // Compares two yes-or-no facts. A stock sign of 1 gives In on audit and Out on cancel; a sign
    // of -1 gives Out on audit and In on cancel. Quantity and value keep the line's own sign.
    p.direction = (signs.stock > 0) == audit ? StockDirection::In : StockDirection::Out;
    p.quantity = line.FieldByName(QStringLiteral("SL")).AsFloat();
    p.value = line.FieldByName(QStringLiteral("JE")).AsFloat();
    p.costMethod = ColumnText(line, "CB");
    p.copied = copiedColumns(signs, header, line);
    p.action = AuditActionName(direction);
    return p;
}

AvailablePosting LineAvailablePosting(const PostingSigns &signs, const db::Dataset &header, const db::Dataset &line,
                                      const QString &department, AuditDirection direction)
{
    // Here the direction goes into the figures themselves. Cancelling 5 pieces of the second
    // goods-out entry gives -1 × -1 × 5, so 5 return to the available quantity and 5 to JRSL.
    const double sign = direction == AuditDirection::Audit ? 1 : -1;
    const PostingSigns::Loan &loan = signs.loans[entryOf(header)];
    const double quantity = line.FieldByName(QStringLiteral("SL")).AsFloat();
    AvailablePosting p;
    p.key = keyOf(header, line, department);
    p.warehouseName = ColumnText(header, "CKMC");
    p.available = sign * loan.available * quantity;
    p.loanColumn = QLatin1String(loan.column);
    p.loan = sign * loan.loan * quantity;
    p.costMethod = ColumnText(line, "CB");
    p.copied = copiedColumns(signs, header, line);
    p.action = AuditActionName(direction);
    return p;
}

InventoryHooks::InventoryHooks(PostingSigns signs, QStringList entries)
    : m_signs(signs), m_entries(std::move(entries))
{
}

InventoryHooks::~InventoryHooks() = default;

Outcome InventoryHooks::checkHeader(DocumentEngine &engine, SaveMode)
{
    db::Dataset &header = engine.header();
    // Kinds with named entries get an explicit "0" when none was chosen, which is the entry that
    // entryOf assumes for a blank.
    if (!m_entries.isEmpty() && ColumnText(header, "LX").trimmed().isEmpty())
        header.FieldByName(QStringLiteral("LX")).SetAsString(QStringLiteral("0"));
    QList<HeaderPlace> places = engine.kind().headerPlaces();
    places << HeaderPlace{QStringLiteral("JBRBM"), QStringLiteral("JBRMC"), engine.kind().personLabel};
    const Outcome missing = RequireHeaderPlaces(header, places);
    // Leaves before the post below, so a header with a gap is not posted.
    if (!missing.done())
        return missing;
    if (header.State() != db::DatasetState::Browse)
        header.Post();
    return {};
}

QString InventoryHooks::checkLine(DocumentEngine &engine, SaveMode)
{
    return InventoryLineRefusal(engine.lines());
}

QString InventoryHooks::summarySource(DocumentEngine &engine) const
{
    const QString drug = ColumnText(engine.lines(), "YPMC");
    if (m_entries.isEmpty())
        return drug;
    // The entry's name goes before the drug, joined by a colon. An index beyond the list yields an
    // empty name, not an error.
    return m_entries.value(entryOf(engine.header())) + QStringLiteral("：") + drug;
}

void InventoryHooks::declareLocks(PostingContext &context)
{
    LockPlan &plan = context.locks();
    db::Dataset &lines = context.lines();
    // Record numbers start at 1. The walk moves the current line and leaves it on the last one.
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        if (keptInStock(lines))
            plan.addStock(keyOf(context.header(), lines, context.owningDepartment()), ColumnText(context.header(), "CKMC"));
    }
}

void InventoryHooks::postLine(PostingContext &context)
{
    // The kind's stock sign alone decides the route: loss and overage post stock, goods in and
    // goods out post the available quantity.
    if (m_signs.stock != 0)
        context.stock().post(
            LineStockPosting(m_signs, context.header(), context.lines(), context.owningDepartment(), context.direction()));
    else
        context.stock().postAvailable(
            LineAvailablePosting(m_signs, context.header(), context.lines(), context.owningDepartment(), context.direction()));
}

} // namespace lumora::inventory
