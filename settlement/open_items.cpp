/*
 * Finds what a partner still has open, allocates a receipt, payment or write-off against it and
 * checks the amounts before they are stored. The source lists drive the work: BuildOpenItems turns
 * each source into a select and appends its rows as lines, and SumGroups uses the same lists to
 * split the allocated XJS into two groups. AutoAllocate spreads the header's ZJE over the lines
 * and writes the totals back, while CheckSettlingLines and SettleHeaderAmounts return a refusal
 * text. The working state lives in the caller's datasets, and the walks over `lines` move its
 * cursor.
 */
#include "settlement/open_items.h"

#include "core/figures/balances.h"
#include "core/figures/numeric.h"
#include "core/session/texts.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QDateTime>
#include <QSqlQuery>

#include <cmath>

namespace lumora::settlement {

namespace {

// These texts are compared with the stored KXLX, select the family and become part of the line
// summary, so changing one cuts it off from the rows already stored.
const QString kReceivable = QStringLiteral("应收账款");
const QString kPayable = QStringLiteral("应付账款");
const QString kReceived = QStringLiteral("预收账款");
const QString kPaid = QStringLiteral("预付账款");

// The four families, each in its own listing order, as a write-off grid lists one.
QList<OpenItemSource> family(const QString &openingKind)
{
    // The bare code is enough here because a write-off grid has one opening kind; receipts and
    // payments list two and need a suffix to tell them apart.
    const QString opening = QStringLiteral("QCWLD");
    if (openingKind == kReceivable)
        return {{"XSD", "XSD", {}}, {"THD", "THD", {}}, {"SRD", "SRD", {}}, {opening, {}, kReceivable}};
    if (openingKind == kPayable)
        return {{"RKD", "RKD", {}}, {"XTD", "XTD", {}}, {"ZCD", "ZCD", {}}, {opening, {}, kPayable}};
    if (openingKind == kReceived)
        return {{"XDD", "XDD", {}}, {"SKD", "SKD", {}}, {opening, {}, kReceived}};
    // Any text that is none of the three above also lands here, so callers must pass one of the
    // four balance kinds.
    return {{"DHD", "DHD", {}}, {"FKD", "FKD", {}}, {opening, {}, kPaid}};
}

// Money documents and income/expense slips are due their ZJE; the trade documents their YJS.
QString dueColumn(const QString &table)
{
    static const QStringList byAmount{"SKD", "FKD", "SRD", "ZCD"};
    return byAmount.contains(table) ? QStringLiteral("ZJE") : QStringLiteral("YJS");
}

// Only advances are open items among receipts and payments.
bool advancesOnly(const QString &table)
{
    return table == QLatin1String("SKD") || table == QLatin1String("FKD");
}

double amount(db::Dataset &ds, const char *column)
{
    return ds.FieldByName(QLatin1String(column)).AsFloat();
}

// A row already being edited or inserted is left in that state, so its pending values survive.
void editRow(db::Dataset &ds)
{
    if (ds.State() == db::DatasetState::Browse)
        ds.Edit();
}

void postRow(db::Dataset &ds)
{
    if (ds.State() != db::DatasetState::Browse)
        ds.Post();
}

// Cents, for the comparisons that must hold to the cent.
qint64 cents(double value)
{
    // Whole cents remove the binary tail of sums: 0.1 + 0.2 and 0.3 both become 30.
    return std::llround(core::RoundMoney(QString(), value) * 100);
}

// XJS between 0 and WJS, whichever sign WJS has.
bool withinOpen(double allocated, double open)
{
    // With WJS -50, an XJS of -20 passes while 10 and -60 fail; with WJS 0 only 0 passes.
    const qint64 x = cents(allocated), w = cents(open);
    return w >= 0 ? (x >= 0 && x <= w) : (x <= 0 && x >= w);
}

// Numbers the lines in dataset order and leaves the cursor past the end, which is why both callers
// go back to the first line.
void numberLines(db::Dataset &lines, const QString &number)
{
    int xh = 0;
    for (lines.First(); !lines.Eof(); lines.Next()) {
        editRow(lines);
        lines.FieldByName(QStringLiteral("XH")).SetAsInteger(++xh);
        // An empty number means that the lines keep the ID they have.
        if (!number.isEmpty())
            lines.FieldByName(QStringLiteral("ID")).SetAsString(number);
        postRow(lines);
    }
}

// The row is read by position, so both selects in BuildOpenItems must return their ten columns in
// the same order. XJS is not set: a new line has no allocation yet. The summary comes separately
// because opening lines get a prefix.
void appendLine(db::Dataset &lines, const OpenItemQuery &query, const QString &djlx, const QSqlQuery &row,
                const QString &summary)
{
    lines.Append();
    auto set = [&](const char *column, const QVariant &value) {
        // Columns the dataset lacks are skipped, so one routine serves the line tables of all
        // three settling kinds.
        if (db::Field *f = lines.FindField(QLatin1String(column)))
            f->SetValue(value);
    };
    set("ID", query.number);
    set("XH", lines.RecordCount());
    if (query.kind == SettlingKind::WriteOff)
        set("POS", query.grid);
    set("DJLX", djlx);
    set("DJID", row.value(0));
    set("DJRQ", db::convert::toDateTime(row.value(1)));
    set("ZY", summary);
    set("YJS", row.value(3));
    set("EJS", row.value(4));
    set("WJS", row.value(5));
    set("JBRMC", row.value(6));
    set("ZDR", row.value(7));
    set("SHR", row.value(8));
    set("BZ", row.value(9));
    lines.Post();
}

} // namespace

QString SettlingKindCode(SettlingKind kind)
{
    switch (kind) {
    case SettlingKind::Receipt:
        return QStringLiteral("SKD");
    case SettlingKind::Payment:
        return QStringLiteral("FKD");
    case SettlingKind::WriteOff:
        break;
    }
    return QStringLiteral("HXD");
}

QString AllocatedLabel(SettlingKind kind)
{
    switch (kind) {
    case SettlingKind::Receipt:
        return QStringLiteral("本次收款");
    case SettlingKind::Payment:
        return QStringLiteral("本次付款");
    case SettlingKind::WriteOff:
        break;
    }
    return QStringLiteral("本次核销金额");
}

// The sources keep their default group 1 here; OpenItemSources is what sets a write-off's grid as
// the group.
QList<OpenItemSource> BalanceKindSources(const QString &openingKind)
{
    return family(openingKind);
}

// Shares the rule that BuildOpenItems uses in its select, so other callers read the same due
// column.
QString OpenItemDueColumn(const QString &table)
{
    return dueColumn(table);
}

bool OpenItemAdvancesOnly(const QString &table)
{
    return advancesOnly(table);
}

// An opening code has a meaning only together with the settling kind: QCWLD-YS is 应收账款 in group 1
// on a receipt but 预收账款 in group 2 on a payment. Stored lines must therefore be looked up in the
// list of their own kind. Grid and write-off kind count for write-offs only.
QList<OpenItemSource> OpenItemSources(SettlingKind kind, int grid, int writeOffKind)
{
    switch (kind) {
    case SettlingKind::Receipt:
        return {{"DHD", "DHD", {}, 2}, {"XSD", "XSD", {}, 1},           {"THD", "THD", {}, 1},
                {"FKD", "FKD", {}, 2}, {"SRD", "SRD", {}, 1},           {"QCWLD-YS", {}, kReceivable, 1},
                {"QCWLD-YF", {}, kPaid, 2}};
    case SettlingKind::Payment:
        return {{"XDD", "XDD", {}, 2}, {"RKD", "RKD", {}, 1},           {"XTD", "XTD", {}, 1},
                {"SKD", "SKD", {}, 2}, {"ZCD", "ZCD", {}, 1},           {"QCWLD-YF", {}, kPayable, 1},
                {"QCWLD-YS", {}, kReceived, 2}};
    case SettlingKind::WriteOff:
        break;
    }
    // Grid 1 and grid 2 of each write-off kind.
    static const QString kinds[5][2] = {{kReceived, kReceivable},
                                        {kPaid, kPayable},
                                        {kReceivable, kPayable},
                                        {kReceivable, kReceivable},
                                        {kPayable, kPayable}};
    // Keeps the table index in range; the default grid 0 gives a write-off no sources at all.
    if (writeOffKind < 0 || writeOffKind > 4 || (grid != 1 && grid != 2))
        return {};
    // Kind 1 with grid 2 reads kinds[1][1], 应付账款, and so lists RKD, XTD, ZCD and the opening
    // lines, all stamped group 2.
    QList<OpenItemSource> sources = family(kinds[writeOffKind][grid - 1]);
    for (OpenItemSource &s : sources)
        s.group = grid;
    return sources;
}

// The pointer leads into the caller's list, so that list must outlive it; do not pass a temporary.
const OpenItemSource *FindOpenItemSource(const QList<OpenItemSource> &sources, const QString &djlx)
{
    for (const OpenItemSource &s : sources)
        if (s.djlx == djlx)
            return &s;
    return nullptr;
}

QDate OpenItemWindowStart(db::Connection &connection, const QDate &documentDate)
{
    return core::OpeningYearStart(connection, QStringLiteral("QCWLD_ZB"), documentDate.year());
}

void BuildOpenItems(db::Connection &connection, const OpenItemQuery &query, db::Dataset &lines)
{
    // Deletes from the end and stops when a delete is refused, since the loop would otherwise
    // never finish.
    while (!lines.IsEmpty()) {
        lines.Last();
        if (!lines.Delete())
            break;
    }
    // Tested after the clearing, so an incomplete query still empties the grid. The department is
    // required even when allDepartments leaves it out of the filter.
    if (query.partner.isEmpty() || query.department.isEmpty() || query.advance)
        return;

    const bool byDepartment = !query.allDepartments;
    // Kinds 3 and 4 set one balance kind against itself, so both grids have the same sources. Grid
    // 2 then takes only the negative items, while grid 1 takes every item that is not 0.
    const bool negativeOnly = query.kind == SettlingKind::WriteOff && query.grid == 2 && query.writeOffKind >= 3;
    const QString openCondition = negativeOnly ? QStringLiteral("<0") : QStringLiteral("<>0");
    const QDateTime from(query.windowStart.isValid() ? query.windowStart : QDate(1899, 1, 1), QTime(0, 0));

    for (const OpenItemSource &source : OpenItemSources(query.kind, query.grid, query.writeOffKind)) {
        // Values are bound by position: partner, department if filtered, start date, then the
        // opening kind. A new condition in either select must keep this order.
        QVariantList params{query.partner};
        if (byDepartment)
            params << query.department;
        params << from;
        QString sql;
        if (source.openingKind.isEmpty()) {
            sql = QStringLiteral("select ID,RQ,ZY,%1,EJS,WJS,JBRMC,ZDR,SHR,BZ from %2_ZB where DWBM=?%3 and RQ>=? "
                                 "and SH='T'%4 and WJS%5 order by RQ,ID")
                      .arg(dueColumn(source.table), db::Dialect::quote(source.table),
                           byDepartment ? QStringLiteral(" and BMBM=?") : QString(),
                           advancesOnly(source.table) ? QStringLiteral(" and BJ='T'") : QString(), openCondition);
        } else {
            // Partner, department and balance kind belong to the opening line, but approval and
            // the date window are tested on its header. The line's own DJRQ is only shown.
            sql = QStringLiteral("select M.DJID,M.DJRQ,M.ZY,M.YJS,M.EJS,M.WJS,M.JBRMC,M.ZDR,M.SHR,M.BZ "
                                 "from QCWLD_ZB Z,QCWLD_MX M where Z.ID=M.ID and M.DWBM=?%1 and Z.RQ>=? "
                                 "and Z.SH='T' and M.KXLX=? and M.WJS%2 order by Z.RQ,M.ID,M.XH")
                      .arg(byDepartment ? QStringLiteral(" and M.BMBM=?") : QString(), openCondition);
            params << source.openingKind;
        }
        connection.read(sql, params, [&](QSqlQuery &row) {
            while (row.next()) {
                QString summary = row.value(2).toString();
                // An opening line with the note "abc" becomes 期初往来余额-应收账款-abc, cut to 50
                // characters; without a note the second dash is left out.
                if (!source.openingKind.isEmpty()) {
                    const QString own = summary;
                    summary = QStringLiteral("期初往来余额-") + source.openingKind;
                    if (!own.isEmpty())
                        summary += QLatin1Char('-') + own;
                    summary = summary.left(50);
                }
                appendLine(lines, query, source.djlx, row, summary);
            }
        });
    }
    lines.First();
}

// The group is not stored on a line but found again through its DJLX. A code outside the list
// counts as group 1, so total() still covers every line; for a write-off the list is empty and
// everything falls into group 1.
GroupTotals SumGroups(SettlingKind kind, db::Dataset &lines)
{
    const QList<OpenItemSource> sources = OpenItemSources(kind);
    GroupTotals totals;
    for (lines.First(); !lines.Eof(); lines.Next()) {
        const OpenItemSource *s = FindOpenItemSource(sources, lines.FieldByName(QStringLiteral("DJLX")).AsString());
        (s && s->group == 2 ? totals.group2 : totals.group1) += amount(lines, "XJS");
    }
    return totals;
}

double SumAllocated(db::Dataset &lines)
{
    double total = 0;
    for (lines.First(); !lines.Eof(); lines.Next())
        total += amount(lines, "XJS");
    return total;
}

GroupTotals WriteGroupTotals(SettlingKind kind, db::Dataset &header, db::Dataset &lines, bool allocationEdited)
{
    const GroupTotals totals = SumGroups(kind, lines);
    const bool receipt = kind == SettlingKind::Receipt;
    // The receipt's group 1 is receivable (YSE); the payment's is payable (YFE).
    const double yse = receipt ? totals.group1 : totals.group2;
    // With 300 in group 1 and 50 in group 2, a receipt gets YSE 300 and YFE 50, a payment YSE 50
    // and YFE 300.
    const double yfe = receipt ? totals.group2 : totals.group1;
    editRow(header);
    header.FieldByName(QStringLiteral("YSE"))
        .SetAsFloat(core::RoundMoney(receipt ? QStringLiteral("应收额") : QStringLiteral("预收额"), yse));
    header.FieldByName(QStringLiteral("YFE"))
        .SetAsFloat(core::RoundMoney(receipt ? QStringLiteral("预付额") : QStringLiteral("应付额"), yfe));
    // The paid amount now equals the allocation, so an earlier reduction in TJE no longer applies.
    if (allocationEdited) {
        header.FieldByName(QStringLiteral("ZJE")).SetAsFloat(core::RoundMoney(QString(), totals.total()));
        header.FieldByName(QStringLiteral("TJE")).Clear();
    }
    postRow(header);
    return totals;
}

double AllocateOpenItems(db::Dataset &lines, double target)
{
    double remainder = target;
    // A target that rounds to 0 cents counts as 0 and takes every line in full.
    const bool all = cents(target) == 0;
    for (lines.First(); !lines.Eof(); lines.Next()) {
        const double open = amount(lines, "WJS");
        editRow(lines);
        db::Field &allocated = lines.FieldByName(QStringLiteral("XJS"));
        // In this mode the remainder starts at about 0 and serves as the running sum that is
        // returned.
        if (all) {
            allocated.SetAsFloat(open);
            remainder += open;
            postRow(lines);
            continue;
        }
        // Target 100 over lines of 60 and 70 gives 60 and then 40. A negative line enlarges the
        // remainder: with -20 and 150 the second line gets 120, and the sum is still 100.
        if (cents(open) > cents(remainder)) {
            allocated.SetAsFloat(core::RoundMoney(QString(), remainder));
            remainder = 0;
            postRow(lines);
            break;
        }
        allocated.SetAsFloat(open);
        remainder -= open;
        postRow(lines);
    }
    lines.First();
    // If the lines run out first, the rest is not counted: target 100 with only 60 open returns
    // 60.
    return all ? remainder : target - remainder;
}

void AutoAllocate(SettlingKind kind, db::Dataset &header, db::Dataset &lines)
{
    // Write-offs, advances and audited documents keep their amounts.
    if (kind == SettlingKind::WriteOff || header.FieldByName(QStringLiteral("BJ")).AsBoolean()
        || header.FieldByName(QStringLiteral("SH")).AsBoolean())
        return;
    postRow(header);
    AllocateOpenItems(lines, amount(header, "ZJE"));
    // ZJE is replaced by what could be allocated: 500 entered against 300 open becomes 300.
    WriteGroupTotals(kind, header, lines, true);
}

QString CheckSettlingLines(SettlingKind kind, db::Dataset &lines, const QString &number)
{
    // The check finishes before any numbering, so a refused document keeps its line numbers. The
    // cursor stays on the failing line, the one the message calls the current row.
    for (lines.First(); !lines.Eof(); lines.Next())
        if (!withinOpen(amount(lines, "XJS"), amount(lines, "WJS")))
            return QStringLiteral("当前行的[%1]大于[未结算金额]！").arg(AllocatedLabel(kind));
    numberLines(lines, number);
    lines.First();
    return {};
}

void DropUnallocatedLines(db::Dataset &lines)
{
    // Going backwards keeps the record numbers still to be visited valid after a delete.
    for (int recNo = lines.RecordCount(); recNo >= 1; --recNo) {
        lines.SetRecNo(recNo);
        if (cents(amount(lines, "XJS")) == 0)
            lines.Delete();
    }
    numberLines(lines, QString());
    lines.First();
}

QString SettleHeaderAmounts(SettlingKind kind, db::Dataset &header, db::Dataset &lines, bool mayReduce)
{
    const bool receipt = kind == SettlingKind::Receipt;
    const QString paidLabel = receipt ? QStringLiteral("实收金额") : QStringLiteral("实付金额");
    const QString totalLabel = receipt ? QStringLiteral("收款合计") : QStringLiteral("付款合计");
    postRow(header);
    const double paid = amount(header, "ZJE");
    // An advance settles no lines, so its whole amount stays open in WJS for later documents.
    if (header.FieldByName(QStringLiteral("BJ")).AsBoolean()) {
        editRow(header);
        header.FieldByName(QStringLiteral("TJE")).SetAsFloat(0);
        header.FieldByName(QStringLiteral("EJS")).Clear();
        header.FieldByName(QStringLiteral("WJS")).SetAsFloat(paid);
        postRow(header);
        return cents(paid) == 0 ? core::NotFilledYet(paidLabel) : QString();
    }
    // Passing false keeps the entered ZJE, which is compared with the total next.
    const double total = WriteGroupTotals(kind, header, lines, false).total();
    const double reduction = core::RoundMoney(QString(), total - paid);
    // Paying 0 is allowed when lines are allocated: the whole total then counts as a reduction and
    // needs mayReduce.
    if (cents(paid) == 0 && cents(reduction) == 0)
        return QStringLiteral("还没有填写[%1]或[调减]呢！").arg(paidLabel);
    // Against a total of 100.00, 100.01 passes and 100.02 is refused.
    if (cents(paid) - cents(total) > 1)
        return QStringLiteral("[%1]不能大于[%2]！").arg(paidLabel, totalLabel);
    if (cents(reduction) > 0 && !mayReduce)
        return QStringLiteral("[%1]不能小于[%2]！").arg(paidLabel, totalLabel);
    // ZJE + TJE is the allocated total: a cent paid above it is a reduction of -0.01.
    editRow(header);
    header.FieldByName(QStringLiteral("TJE")).SetAsFloat(reduction);
    postRow(header);
    return {};
}

} // namespace lumora::settlement
