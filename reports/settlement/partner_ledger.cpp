/*
 * Lists one partner's documents of a period with running balances of receivables, payables,
 * advances received and prepayments, and nets the four into one figure. LedgerKinds describes how
 * a document type moves the balances; the opening sums and the report definition are both
 * generated from it, so the two count by the same rules. RunPartnerLedger adds up what came before
 * the period, runs the report, walks the sorted rows to fill in the balances, and only then adds
 * the opening and cumulative rows. The window passes its partner box and dates to that run, and
 * OpenPartnerLedger fills those in from code before starting it.
 */
#include "reports/settlement/partner_ledger.h"

#include "admin/opener.h"
#include "core/figures/balances.h"
#include "core/figures/rounding.h"
#include "core/forms/form_commands.h"
#include "core/lists/period_panel.h"
#include "core/pickers/picker.h"
#include "core/pickers/pickers.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/ui/data_grid.h"
#include "platform/ui/messages.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>

#include <array>

namespace lumora::reports {

using namespace lumora::core;
using forms::ListArguments;
using forms::ListFilter;
using forms::ListRun;

namespace {

// SORT orders the rows within a day and also tells computed rows from documents: 0 is the opening
// row, 1 to 13 are the document kinds, 88 is the period total and 99 the cumulative row.
const QString kSortField = QStringLiteral("SORT");
const QString kKindField = QStringLiteral("LX");
// Matches none of the names built by increase() and decrease(), so the unsettled amount is listed
// but never enters a balance.
const QString kOpenField = QStringLiteral("BDWJS");
// Set while no partner is chosen: the kinds that need one leave out documents without it.
const QString kAnyPartnerArgument = QStringLiteral("anyPartner");

// The four balances in the order of their columns, and the fields of each.
const std::array<const char *, 4> kBalances = {"YS", "YF", "US", "UF"};
// The index follows kBalances, so increase(2) is US_ZJ. The captions in PartnerLedgerDef and the
// signs in RunPartnerLedger rely on the same order.
QString increase(int b) { return QLatin1String(kBalances[size_t(b)]) + QStringLiteral("_ZJ"); }
QString decrease(int b) { return QLatin1String(kBalances[size_t(b)]) + QStringLiteral("_JS"); }
QString balanceField(int b) { return QLatin1String(kBalances[size_t(b)]) + QStringLiteral("_YE"); }

// Increase and decrease of each balance.
struct Movements
{
    std::array<double, 4> up{}, down{};

    // Rounds to four decimals after each addition, so binary fractions do not pile up over a long
    // ledger and leave a tiny remainder where a balance should be zero.
    void add(const Movements &other)
    {
        for (size_t b = 0; b < 4; ++b) {
            up[b] = roundHalfAway(up[b] + other.up[b], 4);
            down[b] = roundHalfAway(down[b] + other.down[b], 4);
        }
    }
};

// The fields of the four balances, looked up once for a whole run.
struct BalanceFields
{
    // These point at fields owned by the dataset, so the object must not outlive it, and the
    // columns must be declared before it is built.
    std::array<db::Field *, 4> up{}, down{}, balance{};

    explicit BalanceFields(db::Dataset &rows)
    {
        for (int b = 0; b < 4; ++b) {
            up[size_t(b)] = &rows.FieldByName(increase(b));
            down[size_t(b)] = &rows.FieldByName(decrease(b));
            balance[size_t(b)] = &rows.FieldByName(balanceField(b));
        }
    }
};

// Amounts that are zero are stored as null by setAmount, so null has to read back as zero here.
double numberIn(const db::Field &f)
{
    return f.IsNull() ? 0.0 : f.AsFloat();
}

Movements rowMovements(const BalanceFields &fields)
{
    Movements m;
    for (size_t b = 0; b < 4; ++b) {
        m.up[b] = numberIn(*fields.up[b]);
        m.down[b] = numberIn(*fields.down[b]);
    }
    return m;
}

// Rounds before testing for zero: 0.00004 becomes 0 and clears the field, leaving an empty cell
// instead of a zero. The dataset must already be in edit or insert state.
void setAmount(db::Field &field, double value)
{
    value = roundHalfAway(value, 4);
    if (value != 0)
        field.SetAsFloat(value);
    else
        field.Clear();
}

// A computed row: its movements, and each balance as increase less decrease where asked. It is
// inserted at the cursor, or appended, where the report's order puts it, so the sorted rows
// need no second sort.
void addSummary(db::Dataset &rows, const BalanceFields &fields, bool insert, int sort, const QString &caption,
                const Movements &m, bool last)
{
    if (insert)
        rows.Insert();
    else
        rows.Append();
    rows.FieldByName(kSortField).SetAsInteger(sort);
    rows.FieldByName(kKindField).SetAsString(caption);
    for (size_t b = 0; b < 4; ++b) {
        setAmount(*fields.up[b], m.up[b]);
        setAmount(*fields.down[b], m.down[b]);
        // The balance comes from this row's own movements alone, 500 up and 200 down giving 300.
        // That is right for the opening and cumulative rows, whose movements already hold
        // everything before them.
        setAmount(*fields.balance[b], m.up[b] - m.down[b]);
    }
    // The cumulative row gets the flag that the running balance loop skips. Both summary rows are
    // added after that loop, so neither is counted as a movement.
    rows.FieldByName(forms::kTotalRowFlag).SetAsInteger(last ? 1 : 0);
    rows.Post();
}

// Used for the opening sums as well as the period's rows. A condition added here therefore changes
// both in step, and the opening balance keeps matching the documents listed.
QList<ListFilter> kindFilters(const LedgerKind &k)
{
    QList<ListFilter> filters{ListFilter::equal(k.partnerColumn, kLedgerPartnerArgument)};
    if (!k.condition.isEmpty())
        filters << ListFilter::fixed(k.condition, k.values);
    // Applies only through kAnyPartnerArgument, when no partner is chosen. With one chosen, the
    // equality above already drops documents whose partner is null.
    if (k.needsPartner)
        filters << ListFilter::fixed(k.partnerColumn + QStringLiteral(" is not null and ") + k.partnerColumn +
                                         QStringLiteral("<>?"),
                                     {QStringLiteral("")}, kAnyPartnerArgument);
    return filters;
}

// What every kind case adds before the period, one row each: the sums of its expressions.
ReportDef openingSumsDef()
{
    ReportDef d;
    d.totals = forms::TotalRow::None;
    d.arguments = AuditedOnly;
    for (const LedgerKind &k : LedgerKinds()) {
        // A kind that moves nothing would give a select without columns, which is not valid SQL.
        // The last 核销单 entry is such a kind.
        if (k.moves.isEmpty())
            continue;
        QStringList sums, fields;
        for (const auto &[field, expression] : k.moves) {
            sums << QStringLiteral("sum(") + expression + QLatin1Char(')');
            fields << QLatin1Char('+') + field;
        }
        // No grouping is passed, so the aggregate returns one row even when no document matches.
        // Its sums are then null, which openingMovements reads as zero.
        ReportQuery q = AuditedStatement(QStringLiteral("select ") + sums.join(QLatin1Char(',')), k.tables, k.joins,
                                         {}, kindFilters(k));
        q.fields = fields;
        d.statements << q;
    }
    return d;
}

ListArguments ledgerArguments(const QString &partner)
{
    // Exactly one of the two arguments is non-empty: the partner's code, or the "1" that stands
    // for no partner chosen.
    return {{kLedgerPartnerArgument, partner}, {kAnyPartnerArgument, partner.isEmpty() ? QStringLiteral("1") : QString()}};
}

// Sums what moved from the start of the books up to the day before the period. With a start of 1
// January and a period from 10 March it covers 1 January to 9 March; when the period begins on the
// start itself there is nothing to carry and the movements stay zero.
Movements openingMovements(db::Connection &connection, const ListArguments &arguments, const QDate &start,
                           const QDate &from)
{
    Movements opening;
    if (!(start < from))
        return opening;
    const ReportDef sums = openingSumsDef();
    const QList<forms::BoundStatement> statements =
        ReportStatements(connection, sums, arguments, ListRun{start, from.addDays(-1), {}}, {});
    for (int s = 0; s < statements.size(); ++s) {
        // Statements and definitions are paired by position, so ReportStatements has to return one
        // statement per definition in the same order.
        const QStringList &fields = sums.statements.at(s).fields;
        connection.read(statements.at(s).sql, statements.at(s).params, [&](QSqlQuery &q) {
            while (q.next())
                for (int i = 0; i < fields.size(); ++i) {
                    // Drops the plus sign that openingSumsDef put in front of the field name.
                    const QString field = fields.at(i).mid(1);
                    const double v = q.value(i).isNull() ? 0.0 : q.value(i).toDouble();
                    // Several kinds feed the same balance, so values are added up, not assigned. A
                    // name that fits no balance falls through unused.
                    for (int b = 0; b < 4; ++b) {
                        if (field == increase(b))
                            opening.up[size_t(b)] = roundHalfAway(opening.up[size_t(b)] + v, 4);
                        else if (field == decrease(b))
                            opening.down[size_t(b)] = roundHalfAway(opening.down[size_t(b)] + v, 4);
                    }
                }
        });
    }
    return opening;
}

} // namespace

// The single table of what each document type does to the four balances. A new entry reaches the
// opening sums, the period's rows and the drill-down together. Its moves must name fields made by
// increase() or decrease(), or kOpenField, and its SORT must lie between 2 and 87 for the row to
// open its document.
const QList<LedgerKind> &LedgerKinds()
{
    // The table gets the alias Z, which the expressions, conditions and selected columns refer to.
    const auto kind = [](int sort, const char *caption, const char *table,
                         QList<std::pair<QString, QString>> moves) {
        LedgerKind k;
        k.sort = sort;
        k.caption = QString::fromUtf8(caption);
        k.tables = QLatin1String(table) + QStringLiteral(" Z");
        k.moves = std::move(moves);
        return k;
    };
    const auto when = [](LedgerKind k, const QString &condition, const QVariantList &values) {
        k.condition = condition;
        k.values = values;
        return k;
    };
    // An opening document keeps partner and balance type on its lines, so the partner filter and
    // the type condition work on M. A document with lines for two balances appears as two rows
    // with the same number. The summary text is left out because the rows are grouped by date and
    // number only.
    const auto opening = [&](const char *balanceKind, const QString &field) {
        LedgerKind k = kind(1, "期初往来单", "QCWLD_ZB", {{field, QStringLiteral("M.YJS")},
                                                           {kOpenField, QStringLiteral("M.WJS")}});
        k.tables = QStringLiteral("QCWLD_ZB Z,QCWLD_MX M");
        k.joins = QStringLiteral("Z.ID=M.ID");
        k.partnerColumn = QStringLiteral("M.DWBM");
        k.lines = true;
        k.summary = false;
        return when(k, QStringLiteral("M.KXLX=?"), {QString::fromUtf8(balanceKind)});
    };
    // The flag takes effect by SORT number in PartnerLedgerDef, so it covers every kind sharing
    // that number.
    const auto dayOnly = [](LedgerKind k) {
        k.dayOnly = true;
        return k;
    };
    const auto needsPartner = [](LedgerKind k) {
        k.needsPartner = true;
        return k;
    };
    const QString advance = QStringLiteral("Z.BJ=?");
    // Spells out the null case because in SQL a null BJ compared with <> is neither true nor
    // false. Without it such slips would fall out of both the advance and the ordinary entry.
    const QString notAdvance = QStringLiteral("(Z.BJ is null or Z.BJ<>?)");
    const QString writeOff = QStringLiteral("Z.LX=?");
    const QVariantList flagged{QStringLiteral("T")};
    // Takes the stored-value part out of the amount settled on the slip: 100 settled with 30 from
    // stored value leaves 70. The coalesce calls keep one null from turning the whole expression
    // null.
    const QString settledOnSlip = QStringLiteral("coalesce(Z.XJS,0)-coalesce(Z.CZJE,0)");
    const QString open = QStringLiteral("Z.WJS");

    // Built on the first call and kept, so the returned reference stays valid. Entries that read
    // the same table have conditions that exclude each other, so a slip is not counted twice: a
    // 收款单 is either an advance or a settlement, and the last 核销单 entry takes just the types the
    // other three leave.
    static const QList<LedgerKind> kinds = {
        opening("应收账款", QStringLiteral("YS_ZJ")),
        opening("应付账款", QStringLiteral("YF_ZJ")),
        opening("预付账款", QStringLiteral("UF_ZJ")),
        opening("预收账款", QStringLiteral("US_ZJ")),
        kind(2, "采购入库单", "RKD_ZB", {{"YF_ZJ", "Z.YJS"}, {"YF_JS", "Z.XJS"}, {kOpenField, open}}),
        kind(3, "采购退货单", "THD_ZB", {{"YS_ZJ", "Z.YJS"}, {"YS_JS", "Z.XJS"}, {kOpenField, open}}),
        // Paid from stored value: the advance received goes down, not the receivable.
        dayOnly(kind(4, "销售出库单", "XSD_ZB",
                     {{"YS_ZJ", "Z.YJS"}, {"YS_JS", settledOnSlip}, {"US_JS", "Z.CZJE"}, {kOpenField, open}})),
        // Refunded to stored value: the advance received goes up.
        dayOnly(kind(5, "销售退货单", "XTD_ZB",
                     {{"YF_ZJ", "Z.YJS"}, {"YF_JS", settledOnSlip}, {"US_ZJ", "Z.CZJE"}, {kOpenField, open}})),
        when(kind(6, "收款单", "SKD_ZB", {{"US_ZJ", "Z.ZJE"}, {kOpenField, open}}), advance, flagged),
        when(kind(6, "收款单", "SKD_ZB",
                  {{"YS_JS", "case when Z.YSE>0 then Z.YSE else 0 end"},
                   {"UF_JS", "case when Z.YFE>0 then Z.YFE else 0 end"}}),
             notAdvance, flagged),
        when(kind(7, "付款单", "FKD_ZB", {{"UF_ZJ", "Z.ZJE"}, {kOpenField, open}}), advance, flagged),
        when(kind(7, "付款单", "FKD_ZB",
                  {{"YF_JS", "case when Z.YFE>0 then Z.YFE else 0 end"},
                   {"US_JS", "case when Z.YSE>0 then Z.YSE else 0 end"}}),
             notAdvance, flagged),
        // 预收冲应收, 预付冲应付, 应收冲应付; the other types are listed and move nothing.
        when(kind(8, "核销单", "HXD_ZB", {{"US_JS", "Z.ZJE"}, {"YS_JS", "Z.ZJE"}}), writeOff, {QStringLiteral("0")}),
        when(kind(8, "核销单", "HXD_ZB", {{"UF_JS", "Z.ZJE"}, {"YF_JS", "Z.ZJE"}}), writeOff, {QStringLiteral("1")}),
        when(kind(8, "核销单", "HXD_ZB", {{"YS_JS", "Z.ZJE"}, {"YF_JS", "Z.ZJE"}}), writeOff, {QStringLiteral("2")}),
        when(kind(8, "核销单", "HXD_ZB", {}), QStringLiteral("(Z.LX is null or Z.LX not in (?,?,?))"),
             {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}),
        kind(9, "充值单", "CZD_ZB", {{"US_ZJ", "Z.HJ"}}),
        needsPartner(kind(10, "收入单", "SRD_ZB", {{"YS_ZJ", "Z.ZJE"}, {"YS_JS", "Z.XJS"}, {kOpenField, open}})),
        needsPartner(kind(11, "支出单", "ZCD_ZB", {{"YF_ZJ", "Z.ZJE"}, {"YF_JS", "Z.XJS"}, {kOpenField, open}})),
        // Deposits on orders.
        needsPartner(when(kind(13, "采购订货单", "DHD_ZB", {{"UF_ZJ", "Z.YJS"}, {kOpenField, open}}),
                          QStringLiteral("Z.YJS>?"), {0})),
        needsPartner(when(kind(13, "销售订货单", "XDD_ZB", {{"US_ZJ", "Z.YJS"}, {kOpenField, open}}),
                          QStringLiteral("Z.YJS>?"), {0})),
    };
    return kinds;
}

ReportDef PartnerLedgerDef()
{
    ReportDef d;
    d.formName = QStringLiteral("FormJS106");
    d.caption = QStringLiteral("应收应付账款分析表");
    d.code = QStringLiteral("JS106");
    d.buttons = forms::ButtonSearch | forms::ButtonExport | forms::ButtonPrint | forms::ButtonFormat | forms::ButtonExit;
    d.groupingInTitle = false;
    d.sortByTitle = false;
    d.print.paper = 8;
    d.print.landscape = true;
    d.print.titleAlignment = 1;
    d.print.computerDate = true;
    d.key = QStringLiteral("ID");
    // Time of day would outrank SORT here, which is why d.compute cuts the dates of some kinds to
    // the day.
    d.order = QStringLiteral("RQ;SORT;ID");
    // The period's movements are the runner's total row, kept last whatever the documents' dates.
    d.totals = forms::TotalRow::Last;
    d.totalField = kKindField;
    d.totalCaption = QStringLiteral("本期发生额");
    // 88 puts the total above the documents' numbers and below the cumulative row's 99; the
    // drill-down uses it as its upper bound.
    d.totalValues = {{kSortField, 88}};

    forms::ListColumn date = PlainColumn(QStringLiteral("RQ"), QStringLiteral("单据日期"), db::FieldType::DateTime);
    date.format = QStringLiteral("yyyy-MM-dd");
    d.columns = {PlainColumn(kSortField, QString(), db::FieldType::Integer), date,
                 PlainColumn(kKindField, QStringLiteral("单据类型"), db::FieldType::String, 16),
                 PlainColumn(QStringLiteral("ID"), QStringLiteral("单据编号"), db::FieldType::String, 30),
                 PlainColumn(QStringLiteral("ZY"), QStringLiteral("摘要"), db::FieldType::String, 50)};
    // Must stay in the order of kBalances, since one index picks both caption and fields.
    static const char *const captions[4] = {"应收账款", "应付账款", "预收账款", "预付账款"};
    for (int b = 0; b < 4; ++b) {
        const QString band = QString::fromUtf8(captions[b]) + QLatin1Char('|');
        forms::ListColumn balance = AmountColumn(balanceField(b), band + QStringLiteral("累计余额"));
        // A running balance already contains the rows before it, so adding the column up would
        // give a meaningless figure.
        balance.total = forms::ListTotal::None;
        d.columns << AmountColumn(increase(b), band + QStringLiteral("增加"))
                  << AmountColumn(decrease(b), band + QStringLiteral("减少")) << balance;
    }
    forms::ListColumn open = AmountColumn(kOpenField, QStringLiteral("本单未结算"));
    open.total = forms::ListTotal::None;
    d.columns << open;

    for (const LedgerKind &k : LedgerKinds()) {
        // Columns and field names are matched by position, so whatever is added to the select must
        // be added to fields at the same place.
        QString select = QStringLiteral("select Z.RQ,Z.ID");
        QStringList fields{QStringLiteral("RQ"), QStringLiteral("ID")};
        if (k.summary) {
            select += QStringLiteral(",Z.ZY");
            fields << QStringLiteral("ZY");
        }
        for (const auto &[field, expression] : k.moves) {
            // Kinds read from lines are summed per document, to go with the group by below; the
            // others give one row per header and need no sum.
            select += QLatin1Char(',') + (k.lines ? QStringLiteral("sum(") + expression + QLatin1Char(')') : expression);
            fields << QLatin1Char('+') + field;
        }
        ReportQuery q = AuditedStatement(select, k.tables, k.joins,
                                         k.lines ? QStringLiteral("group by Z.RQ,Z.ID") : QString(), kindFilters(k));
        q.fields = fields;
        // These are constants, not database columns. The caption is also what the drill-down hands
        // to OpenDocumentForm, so renaming a kind changes which name is asked for.
        q.fixed = {{kSortField, k.sort}, {kKindField, k.caption}};
        d.statements << q;
    }
    QList<int> dayOnly;
    for (const LedgerKind &k : LedgerKinds())
        if (k.dayOnly)
            dayOnly << k.sort;
    // Captures the list by value because the function outlives this call.
    d.compute = [dayOnly](ReportRow &row) {
        if (!dayOnly.contains(row.value(kSortField).toInt()))
            return;
        const QVariant at = row.value(QStringLiteral("RQ"));
        // Stored text keeps its day: the list reads it as midnight, with no date made here.
        if (at.typeId() == QMetaType::QString) {
            // "2024-03-05 14:20:00" becomes "2024-03-05". Text of ten characters or fewer, or
            // without dashes in those two places, is left as it is.
            const QString text = at.toString();
            if (text.size() > 10 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-'))
                row.set(QStringLiteral("RQ"), text.left(10));
            return;
        }
        const QDateTime day = at.toDateTime();
        // A null or unreadable date fails the validity test and stays untouched.
        if (day.isValid())
            row.set(QStringLiteral("RQ"), QDateTime(day.date(), QTime(0, 0)));
    };
    d.arguments = AuditedOnly;
    d.print.variables = [](forms::ListWindow &window) {
        QVariantMap values;
        // The cast gives null for any other window, and the print then gets no extra values.
        if (auto *ledger = qobject_cast<TFormJS106 *>(&window)) {
            values.insert(QStringLiteral("往来余额"), ledger->Balance());
            values.insert(QStringLiteral("往来单位"), ledger->stWLDW->text());
        }
        return values;
    };
    // Documents only: the computed rows and the opening document have no form to open.
    d.drillDown = [](forms::ListWindow &window) {
        const int sort = window.Rows().FieldByName(kSortField).AsInteger();
        const QString number = window.Rows().FieldByName(QStringLiteral("ID")).AsString();
        if (sort > 1 && sort < 88 && !number.isEmpty())
            admin::OpenDocumentForm(&window, window.Rows().FieldByName(kKindField).AsString(), number);
    };
    return d;
}

// Returns the statements of a run without executing them: the opening sums first, if the period
// starts after the books do, then the period's documents. It repeats the date rules of
// RunPartnerLedger, so a change to one belongs in the other. A refused range gives an empty list.
QList<forms::BoundStatement> PartnerLedgerStatements(db::Connection &connection, const QString &partner,
                                                     const QDate &from, const QDate &to)
{
    const QDate start = OpeningYearStart(connection, QStringLiteral("QCWLD_ZB"), to.year());
    if (start == QDate(to.year(), 1, 1) && from.year() != to.year())
        return {};
    const ListArguments arguments = ledgerArguments(partner);
    QList<forms::BoundStatement> statements;
    if (start < from)
        statements = ReportStatements(connection, openingSumsDef(), arguments, ListRun{start, from.addDays(-1), {}}, {});
    statements << ReportStatements(connection, PartnerLedgerDef(), arguments, ListRun{from, to, {}}, {});
    return statements;
}

PartnerLedgerResult RunPartnerLedger(db::Connection &connection, const QString &partner, const QDate &from,
                                     const QDate &to, db::Dataset &rows)
{
    static const ReportDef def = PartnerLedgerDef();
    PartnerLedgerResult result;
    // With an opening document in the end's year the books start on its 1 January; without
    // one all history counts.
    const QDate start = OpeningYearStart(connection, QStringLiteral("QCWLD_ZB"), to.year());
    // Books that begin on 1 January of the end's year cannot carry a period from an earlier one.
    // With an opening document in 2024, a range from December 2023 to January 2024 is refused,
    // while February to March 2024 runs.
    if (start == QDate(to.year(), 1, 1) && from.year() != to.year()) {
        forms::DeclareColumnFields(def.columns, rows, true);
        result.refusal = QStringLiteral("日期范围不能跨年度！");
        return result;
    }
    const ListArguments arguments = ledgerArguments(partner);
    const Movements opening = openingMovements(connection, arguments, start, from);
    // Has to come before BalanceFields, which looks up the columns this run fills.
    RunReport(connection, def, arguments, ListRun{from, to, {}}, {}, rows);

    // Running balances in the report's order: each row shows a balance only when it moves it.
    const BalanceFields fields(rows);
    const db::Field &flag = rows.FieldByName(forms::kTotalRowFlag);
    Movements period;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        // The period's total row repeats the movements of the documents, so including it would
        // count them twice.
        if (flag.AsInteger() == 1)
            continue;
        const Movements m = rowMovements(fields);
        // Added before the balance is written, so a row's balance includes its own movement.
        period.add(m);
        for (size_t b = 0; b < 4; ++b)
            if (m.up[b] != 0 || m.down[b] != 0) {
                // A row may move two balances, so editing starts at the first one and the row is
                // posted once after the loop. Rows that move nothing are not touched.
                if (rows.State() != db::DatasetState::Edit)
                    rows.Edit();
                // With an opening of 1000 up and 400 down, a first document adding 200 shows 800
                // and a next one taking off 50 shows 750.
                setAmount(*fields.balance[b], opening.up[b] + period.up[b] - opening.down[b] - period.down[b]);
            }
        if (rows.State() == db::DatasetState::Edit)
            rows.Post();
    }
    // Undated, the opening row sorts ahead of every document: first. The cumulative one sorts
    // after the period's by SORT: last.
    rows.First();
    addSummary(rows, fields, true, 0, QStringLiteral("期初发生额及余额"), opening, false);
    // Copies the opening so that adding the period leaves the opening row's figures unchanged.
    Movements cumulative = opening;
    cumulative.add(period);
    addSummary(rows, fields, false, 99, QStringLiteral("累计发生额及余额"), cumulative, true);
    for (int b = 0; b < 4; ++b) {
        const double v = roundHalfAway(cumulative.up[size_t(b)] - cumulative.down[size_t(b)], 4);
        // Receivables and prepayments count for the company, payables and advances received
        // against it. Balances of 500, 200, 100 and 50 in column order give 500 - 200 - 100 + 50 =
        // 250, a net claim on the partner.
        result.balance += (b == 0 || b == 3) ? v : -v;
    }
    result.balance = roundHalfAway(result.balance, 4);
    rows.First();
    return result;
}

// ---- the window ----------------------------------------------------------------------------

TFormJS106::TFormJS106(QWidget *owner) : ReportWindow(owner, PartnerLedgerDef())
{
    // The ledger is the partner's across departments.
    if (DepartmentBox())
        DepartmentBox()->hide();
    if (DepartmentLabel())
        DepartmentLabel()->hide();
    auto *row = new QHBoxLayout;
    TopRows()->addLayout(row);
    // The callbacks use the member pointers assigned just below, so they must not fire before
    // those assignments.
    const CodeBox box = AddCodeBox(
        this, row, QStringLiteral("往来单位："), QStringLiteral("Edit_WLDW"), QStringLiteral("btWLDW"),
        QStringLiteral("stWLDW"), [this] { Edit_WLDWChange(); }, [this] { Edit_WLDWExit(true); },
        [this] { btWLDWClick(); });
    Edit_WLDW = box.edit;
    btWLDW = box.button;
    stWLDW = box.name;
    row->addStretch(1);
    Grid()->setToolTip(QStringLiteral("双击－打开单据"));
    // Documents not wholly settled stand out in red.
    Grid()->setRowTextColor([this](int r) {
        // Looked up on each call, so no field pointer is kept from one run to the next. A closed
        // dataset, a missing column or a row out of range gives no colour.
        const db::Field *open = Rows().Active() ? Rows().FindField(kOpenField) : nullptr;
        if (!open || r < 0 || r >= Rows().RecordCount())
            return QColor();
        const QVariant v = Rows().ValueAt(r, *open);
        // The computed rows carry no unsettled amount and so keep the normal colour. A negative
        // amount turns red like a positive one.
        return !v.isNull() && v.toDouble() != 0 ? QColor(Qt::red) : QColor();
    });
}

TFormJS106::~TFormJS106() = default;

// Runs the ledger from the boxes as they stand; an empty partner code means no partner is chosen.
// The inner block ends the busy cursor and the grid's layout hold before a message can appear. The
// balance is taken over even from a refused run, so the figure of an earlier search does not
// linger.
void TFormJS106::tbHZClick()
{
    PartnerLedgerResult result;
    {
        BusyCursor busy;
        ui::DataGrid::LayoutUpdate update(*Grid());
        result = RunPartnerLedger(MainDb(), Edit_WLDW->text().trimmed(), DateFrom()->date(), DateTo()->date(), Rows());
    }
    m_balance = result.balance;
    if (!result.refusal.isEmpty()) {
        ShowMsgBox(this, result.refusal, QStringLiteral("提示："), MB_OK | MB_ICONWARNING);
        return;
    }
    searchFinished();
}

// An empty name marks the code as not yet looked up, which is what Edit_WLDWExit tests.
void TFormJS106::Edit_WLDWChange()
{
    stWLDW->clear();
}

// Looks the code up only when there is one and its name is still missing, so leaving the box again
// after a successful lookup costs no query.
void TFormJS106::Edit_WLDWExit(bool fromUser)
{
    if (Edit_WLDW->text().isEmpty() || !stWLDW->text().isEmpty())
        return;
    db::Dataset found(&MainDb());
    OpenCodeBoxLookup(found, QStringLiteral("BM_WLDW"), Edit_WLDW->text(), fromUser);
    TakePartnerRow(this, found, QStringLiteral("无符合条件的往来单位！"), Edit_WLDW, stWLDW);
}

// Cancelling the choice leaves code and name as they were. The code is set first because a change
// of code clears the name; in the other order the chosen name could be lost.
void TFormJS106::btWLDWClick()
{
    QString code, name;
    if (!ChoosePartner(code, name, QStringLiteral("GHS")))
        return;
    Edit_WLDW->setText(code);
    stWLDW->setText(name);
}

void OpenPartnerLedger(QWidget *owner, const QString &partnerCode, const QString &partnerName)
{
    // The window is an MDI child like the menu's; the caller only asks for it.
    Q_UNUSED(owner);
    TFormJS106 *ledger = ShowForm<TFormJS106>();
    // Lets events queued by showing the window run first, so they do not come after the values set
    // below.
    QCoreApplication::processEvents();
    if (QComboBox *periods = ledger->PeriodBox()) {
        const int at = periods->findText(QStringLiteral("本月"));
        // findText gives -1 when the entry is missing, and the window then keeps the period it
        // opened with.
        if (at >= 0) {
            periods->setCurrentIndex(at);
            // Called directly because setCurrentIndex signals nothing when the entry is already
            // selected.
            ledger->Period()->ComboBox_sdChange();
        }
    }
    ledger->Edit_WLDW->setText(partnerCode);
    ledger->stWLDW->setText(partnerName);
    // The search reads the dates and the partner from the controls, so it has to come after both
    // are set.
    RunGuarded(ledger, [ledger] { ledger->tbHZClick(); });
}

} // namespace lumora::reports
