/*
 * Holds the rules a purchase return follows when it is saved, audited or cancelled, called by the
 * document engine through ReturnHooks. A save checks the header and the lines and recalculates the
 * totals. An audit or cancel first declares its locks, then posts each line to stock and finally
 * moves the supplier's balance; the direction in the posting context decides which way the amounts
 * go. The free functions work on datasets alone and need no engine.
 */
#include "purchasing/return/return_hooks.h"

#include "core/dm.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "forms/documents/locks.h"
#include "forms/documents/settlement_amounts.h"

namespace lumora::purchasing {

using namespace lumora::documents;

namespace {

// Trimmed and compared without regard to case, so " n" counts as N too.
bool notCosted(const db::Dataset &lines)
{
    return ColumnText(lines, "CB").trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) == 0;
}

} // namespace

Outcome CheckReturnHeader(db::Dataset &header)
{
    // Runs before the required fields are checked, so the due date is updated even when the header
    // is then refused.
    ApplyTermDueDate(header, QStringLiteral("SKQX"), QStringLiteral("SKQZ"));
    const Outcome missing = RequireHeaderPlaces(header, {{QStringLiteral("DWBM"), {}, QStringLiteral("供货商")},
                                                         {QStringLiteral("BMBM"), {}, QStringLiteral("部门")},
                                                         {QStringLiteral("JBRBM"), {}, QStringLiteral("退货人")},
                                                         {QStringLiteral("JSFSBM"), {}, QStringLiteral("结算方式")}});
    if (!missing.done())
        return missing;
    // Posting only makes sense for a row being edited or inserted; a header in Browse has no
    // pending changes.
    if (header.State() != db::DatasetState::Browse)
        header.Post();
    return {};
}

// Each failed test overwrites item, so the last one is reported: a line with CB A that lacks both
// warehouse and batch names the batch. Lines with CB N skip the warehouse and quantity tests but
// still face the later ones.
QString ReturnLineRefusal(const db::Dataset &lines, bool reviewChecks)
{
    const QString cb = ColumnText(lines, "CB").trimmed().toUpper();
    auto empty = [&lines](const char *column) { return ColumnText(lines, column).trimmed().isEmpty(); };
    QString item;
    if (cb != QLatin1String("N")) {
        if (empty("CKBM"))
            item = QStringLiteral("仓库");
        if (core::isZero(lines.FieldByName(QStringLiteral("SL")).AsFloat(), 4))
            item = QStringLiteral("数量");
    }
    if (cb == QLatin1String("A") && empty("SCPH"))
        item = QStringLiteral("生产批号");
    if (core::Settings().SupervisionCodeRequired && lines.FieldByName(QStringLiteral("JG")).AsBoolean() && empty("UID"))
        item = QStringLiteral("电子监管码");
    // An expiry date is demanded only when the line has a shelf life above zero.
    if (lines.FieldByName(QStringLiteral("YXQX")).AsInteger() > 0 && empty("YXQZ"))
        item = QStringLiteral("有效期至");
    if (reviewChecks) {
        if (empty("FHJL"))
            item = QStringLiteral("复核结论");
        if (empty("ZLZK"))
            item = QStringLiteral("质量状况");
        if (empty("BZQK"))
            item = QStringLiteral("包装情况");
    }
    return item.isEmpty() ? QString() : core::LineNotFilled(item);
}

// Quantity and value are passed on as they stand on the line and only the direction differs: a
// line with SL 5 and JE 100 goes out as 5 and 100 on audit and comes back in as 5 and 100 on
// cancel.
StockPosting ReturnPosting(const db::Dataset &line, const QString &department, AuditDirection direction)
{
    auto lineText = [&line](const char *column) { return line.FieldByName(QLatin1String(column)).AsString(); };
    StockPosting p;
    p.key = {department, lineText("CKBM"), lineText("YPBM"), lineText("SCPH")};
    p.warehouseName = lineText("CKMC");
    p.direction = direction == AuditDirection::Audit ? StockDirection::Out : StockDirection::In;
    p.quantity = line.FieldByName(QStringLiteral("SL")).AsFloat();
    p.value = line.FieldByName(QStringLiteral("JE")).AsFloat();
    p.costMethod = lineText("CB");
    // The supplier, dates, location and remark of the batch's receipt stay as they are.
    for (const char *column : {"SCRQ", "YXQX", "YXQZ"})
        p.copied.insert(QLatin1String(column), line.FieldByName(QLatin1String(column)).Value());
    p.action = AuditActionName(direction);
    return p;
}

ReturnHooks::ReturnHooks() = default;
ReturnHooks::~ReturnHooks() = default;

Outcome ReturnHooks::checkHeader(DocumentEngine &engine, SaveMode)
{
    return CheckReturnHeader(engine.header());
}

QString ReturnHooks::checkLine(DocumentEngine &engine, SaveMode mode)
{
    // Both parts are needed: an ordinary form never asks for the review fields, and a review form
    // asks only in these two save modes.
    const bool reviewChecks = engine.reviewMode() && (mode == SaveMode::Silent || mode == SaveMode::BeforeAudit);
    return ReturnLineRefusal(engine.lines(), reviewChecks);
}

void ReturnHooks::applyTotals(DocumentEngine &engine)
{
    RecalcSettlementTotals(engine.header(), engine.lines());
}

// Names the stock rows by the same four parts as the key in ReturnPosting: owning department,
// warehouse, drug and batch. The two must stay alike, or a posting would touch a row other than
// the locked one.
void ReturnHooks::declareLocks(PostingContext &context)
{
    LockPlan &plan = context.locks();
    db::Dataset &lines = context.lines();
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        if (!notCosted(lines))
            plan.addStock({context.owningDepartment(), ColumnText(lines, "CKBM"), ColumnText(lines, "YPBM"),
                           ColumnText(lines, "SCPH")},
                          ColumnText(lines, "CKMC"));
    }
    plan.addPartner(ColumnText(context.header(), "DWBM"));
}

void ReturnHooks::postLine(PostingContext &context)
{
    context.stock().post(ReturnPosting(context.lines(), context.owningDepartment(), context.direction()));
}

// Uses the unpaid part WJS, not the document total; auditing() tells the posting whether to add or
// take back.
void ReturnHooks::postDocument(PostingContext &context)
{
    // What was not received at once is owed back by the supplier.
    m_partner.post(context.connection(), ColumnText(context.header(), "DWBM"), QStringLiteral("YINSYE"),
                   context.auditing(), ColumnNumber(context.header(), "WJS"));
}

} // namespace lumora::purchasing
