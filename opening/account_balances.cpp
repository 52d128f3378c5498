/*
 * Keeps the opening balances as an account tree stored in flat lines, where KMID identifies a line
 * and FL names its parent. Rows of the chart BM_KM become lines, an amount is set on the current
 * line, and the roll-up climbs FL, replacing each parent's amount with the sum of its direct
 * children. An extraction writes its sub-lines first and rolls up once at the end. The trial
 * balance reads the class lines, so it depends on the roll-up having run. The functions share the
 * dataset's current row, which many of them move, and the line events flag, which is off during
 * their bulk writes.
 */
#include "opening/account_balances.h"

#include "core/figures/balances.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "forms/documents/fields.h"
#include "forms/documents/window_kinds.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QScopedValueRollback>
#include <QSqlQuery>

#include <cmath>
#include <memory>

namespace lumora::opening {

using namespace lumora::documents;

namespace {

// The FL of a class line; the roll-up stops climbing here.
const QString kClassParent = QStringLiteral("*");

QString field(const char *name)
{
    return QLatin1String(name);
}

// A zero amount is stored empty, as the parents' sums are.
void setAmount(db::Dataset &lines, const QString &column, double amount)
{
    // The field is touched only when its content changes. A stored 0 counts as a change, because
    // the test is for null, and is cleared.
    db::Field &f = lines.FieldByName(column);
    if (amount == 0) {
        if (!f.IsNull())
            f.Clear();
    } else if (f.IsNull() || f.AsFloat() != amount) {
        f.SetAsFloat(amount);
    }
}

void postEdits(db::Dataset &lines)
{
    if (lines.State() != db::DatasetState::Browse)
        lines.Post();
}

// An unknown column falls back to its own name, so the rounding still gets a label.
QString labelOf(const QString &column)
{
    for (const AmountColumn &a : OpeningAmountColumns())
        if (column == QLatin1String(a.column))
            return QString::fromUtf8(a.label);
    return column;
}

// Four spaces a level: level 2 gives eight, a negative level none. The spaces are stored in KMMC,
// so code that needs the plain name has to trim it.
QString indent(int level)
{
    return QString(4 * qMax(level, 0), QLatin1Char(' '));
}

// The chart's account, as a new line of the document (made current and posted).
void appendAccountLine(DocumentEngine &engine, const QSqlQuery &account)
{
    db::Dataset &lines = engine.lines();
    // A refused insert must not leave the values on the current line.
    if (!lines.Append())
        throw db::Abort();
    // ID holds the document's number; the account's own ID goes to KMID.
    lines.FieldByName(field("ID")).SetAsString(engine.number());
    // Values are read by position, so a query passed in must select ID, BM, MC, FL, FX, CC in this
    // order.
    lines.FieldByName(field("KMID")).SetAsString(account.value(0).toString());
    lines.FieldByName(field("KMBM")).SetAsString(account.value(1).toString());
    lines.FieldByName(field("KMMC")).SetAsString(indent(account.value(5).toInt()) + account.value(2).toString());
    lines.FieldByName(field("FL")).SetAsString(account.value(3).toString());
    lines.FieldByName(field("FX")).SetAsString(account.value(4).toString());
    lines.Post();
}

// Keeps the engine from computing or checking line totals: the roll-up already maintains the sums,
// and parent lines repeat their children's amounts, so a plain column total would count them
// several times.
class OpeningAccountHooks : public DocumentHooks
{
public:
    // Every line is stored as it stands: the amounts were checked as they were typed.
    bool prepareLines(DocumentEngine &engine, SaveMode, QString *) override
    {
        postEdits(engine.lines());
        return true;
    }
    QString checkLine(DocumentEngine &, SaveMode) override { return {}; }
    void applyTotals(DocumentEngine &) override {}
    QList<LineTotal> lineTotals(const DocumentKind &) const override { return {}; }
    QString summarySource(DocumentEngine &) const override { return {}; }
};

// Fills two results: the document kind is returned, the window's settings go into `w`.
DocumentKind openingAccountKind(DocumentWindowKind &w)
{
    DocumentKind k;
    k.kind = kOpeningAccountKind;
    k.formClass = QStringLiteral("TFormQC_KMD");
    k.caption = QStringLiteral("期初会计科目余额单");
    k.header = HeaderSection::None;
    k.lineOrderColumn = QStringLiteral("KMID");
    k.lineKeyColumn = QStringLiteral("KMBM");
    k.noLinesRefusal = QString();
    // The lines come from the chart, the tree and the extraction; a line may still be deleted.
    k.generatedLines = k.generatedLinesDeletable = true;
    k.hooks = [] { return std::make_unique<OpeningAccountHooks>(); };
    w.barcodeBox = false;
    w.newDocumentLine = false;
    w.reportsAuditAlways = true;
    w.lineFocusColumn = QStringLiteral("NC_JF");
    w.hotKeys.commands = {101, 102, 352, 361, 501};
    return k;
}

} // namespace

// Returning a reference to the array keeps its size in the type, so callers can loop over it
// directly. The labels are UTF-8 and need fromUtf8.
const AmountColumn (&OpeningAmountColumns())[4]
{
    static const AmountColumn columns[4] = {
        {"NC_JF", "本年年初(借方)"},
        {"NC_DF", "本年年初(贷方)"},
        {"LJ_JF", "本年累计(借方)"},
        {"LJ_DF", "本年累计(贷方)"},
    };
    return columns;
}

void RegisterOpeningAccountKind()
{
    // The initialiser of a function's static runs once, which is what makes repeated calls
    // harmless.
    static const bool registered = [] {
        DocumentWindowKind window;
        const DocumentKind kind = openingAccountKind(window);
        RegisterDocumentKind(kind, window);
        return true;
    }();
    (void)registered;
}

const DocumentKind &OpeningAccountKind()
{
    // Registration has to come first, since the result of the lookup is dereferenced directly.
    RegisterOpeningAccountKind();
    return *FindDocumentKind(kOpeningAccountKind);
}

void StartOpeningAccountDocument(DocumentEngine &engine, const QString &number)
{
    // The document must exist before the fill, which writes to its header and copies its number
    // into the lines.
    engine.create(number);
    FillNewOpeningAccountDocument(engine);
}

void FillNewOpeningAccountDocument(DocumentEngine &engine)
{
    db::Dataset &header = engine.header();
    header.FieldByName(field("ZY")).SetAsString(QStringLiteral("期初会计科目余额"));
    if (header.State() != db::DatasetState::Browse)
        header.Post();
    // The flag gets its former value back on every way out, including the db::Abort thrown when an
    // append is refused.
    const QScopedValueRollback<bool> quiet(engine.lineEventsFlag(), false);
    QSqlQuery q = engine.connection().query(
        QStringLiteral("select ID,BM,MC,FL,FX,CC from BM_KM where QY_FLAG=? order by ID"), {QStringLiteral("T")});
    while (q.next())
        appendAccountLine(engine, q);
    // Appending leaves the last account current, so the document is put back to its first line.
    engine.lines().First();
}

bool AppendChartLine(DocumentEngine &engine, const QString &id)
{
    db::Dataset &lines = engine.lines();
    postEdits(lines);
    // False here means the line exists and is now current. A caller that must tell this from an
    // unknown account locates the line itself first, as the roll-up does.
    if (lines.Locate(field("KMID"), {id}))
        return false;
    // There is no QY_FLAG condition, unlike in the fill of a new document, so an account left out
    // there can still be added as a parent or from the tree.
    QSqlQuery q = engine.connection().query(QStringLiteral("select ID,BM,MC,FL,FX,CC from BM_KM where ID=?"), {id});
    if (!q.next())
        return false;
    const QScopedValueRollback<bool> quiet(engine.lineEventsFlag(), false);
    appendAccountLine(engine, q);
    return true;
}

bool AccountHasChildren(db::Connection &connection, const QString &id)
{
    return connection.scalar(QStringLiteral("select count(*) from BM_KM where FL=?"), {id}).toInt() > 0;
}

// A balance against the account's side moves to the other column as a positive amount. On a debit
// account, NC_JF 100 and LJ_DF 30 give YE_JF 70; with LJ_DF 130 the difference is −30 and YE_DF
// becomes 30. An FX other than "贷", even an empty one, counts as debit. The line is left unposted
// for the caller.
void ComputeLineBalance(db::Dataset &lines)
{
    const double jf = FieldNumber(lines, "NC_JF") + FieldNumber(lines, "LJ_JF");
    const double df = FieldNumber(lines, "NC_DF") + FieldNumber(lines, "LJ_DF");
    const bool debit = FieldText(lines, "FX").trimmed() != QLatin1String("贷");
    const double d = debit ? jf - df : df - jf;
    const QString name = FieldText(lines, "KMMC").trimmed();
    double debitBalance = 0, creditBalance = 0;
    if ((debit && d > 0) || (!debit && d < 0))
        debitBalance = core::RoundMoney(name + QStringLiteral("-期初余额(借方)"), std::abs(d));
    else if (d != 0)
        creditBalance = core::RoundMoney(name + QStringLiteral("-期初余额(贷方)"), std::abs(d));
    // Both columns are written each time, so a balance that changes sides leaves nothing behind in
    // the old column.
    setAmount(lines, field("YE_JF"), debitBalance);
    setAmount(lines, field("YE_DF"), creditBalance);
}

// Each parent is recalculated from its children rather than adjusted by a difference, so running
// this twice gives the same figures. With children of 100 and 50 the parent becomes 150, whatever
// it held before, and the next round does the same for the parent's parent.
void RollUpAccountColumn(DocumentEngine &engine, const QString &column)
{
    db::Dataset &lines = engine.lines();
    if (!lines.Active() || lines.IsEmpty())
        return;
    // The sums written on the way up are the program's, not typed: no handler runs for them.
    const QScopedValueRollback<bool> quiet(engine.lineEventsFlag(), false);
    postEdits(lines);
    // Remembered by key, because the climb moves the current row and may append lines.
    const QString edited = FieldText(lines, "KMID");
    const QString label = labelOf(column);
    for (;;) {
        // Done before the test for the top, so the class line gets its balance too.
        ComputeLineBalance(lines);
        postEdits(lines);
        const QString parent = FieldText(lines, "FL").trimmed();
        if (parent.isEmpty() || parent == kClassParent)
            break;
        // Both calls leave the parent current. When the chart does not have it either, the climb
        // ends and the lines already done keep their sums.
        if (!lines.Locate(field("KMID"), {parent}) && !AppendChartLine(engine, parent))
            break;
        const db::Field &fl = lines.FieldByName(field("FL"));
        const db::Field &amount = lines.FieldByName(column);
        double sum = 0;
        // Rows are read by index and matched on FL, so only direct children count; grandchildren
        // are already contained in them.
        for (int row = 0; row < lines.RecordCount(); ++row)
            if (db::convert::toText(lines.ValueAt(row, fl)).trimmed() == parent)
                sum += db::convert::toFloat(lines.ValueAt(row, amount));
        lines.Locate(field("KMID"), {parent});
        // Floating-point residue is treated as zero and empties the field: 0.1 + 0.2 − 0.3 leaves
        // about 5.6e-17, not 0.
        setAmount(lines, column,
                  core::isZero(sum, 6) ? 0 : core::RoundMoney(FieldText(lines, "KMMC").trimmed() + QLatin1Char('-') + label, sum));
    }
    postEdits(lines);
    lines.Locate(field("KMID"), {edited});
}

void SetLineAmount(DocumentEngine &engine, const QString &column, double amount)
{
    {
        const QScopedValueRollback<bool> quiet(engine.lineEventsFlag(), false);
        setAmount(engine.lines(), column, amount);
    }
    // Relies on the line still being current, and returns to it after the climb.
    RollUpAccountColumn(engine, column);
}

void DeleteAccountLine(DocumentEngine &engine)
{
    db::Dataset &lines = engine.lines();
    if (!lines.Active() || lines.IsEmpty())
        return;
    // Zeroing must precede the removal: the climb starts from this line's FL, and without it the
    // parents would keep sums that include the deleted line.
    for (const AmountColumn &a : OpeningAmountColumns())
        SetLineAmount(engine, QLatin1String(a.column), 0);
    lines.Delete();
}

bool TrialBalance::balanced() const
{
    // Rounded first, so a residue of 0.004 still balances while 0.006 does not.
    return core::roundHalfAway(difference, 2) == 0;
}

// Only the class lines are read, since they already contain everything below them. Assets count
// debit less credit, the other two credit less debit: assets 500, liabilities 200 and equity 300
// leave 0. A missing class line counts as 0, and so does everything when the dataset is closed.
TrialBalance ComputeTrialBalance(const db::Dataset &lines)
{
    TrialBalance t;
    if (!lines.Active())
        return t;
    const db::Field &id = lines.FieldByName(field("KMID"));
    const db::Field &jf = lines.FieldByName(field("YE_JF"));
    const db::Field &df = lines.FieldByName(field("YE_DF"));
    for (int row = 0; row < lines.RecordCount(); ++row) {
        const QString key = db::convert::toText(lines.ValueAt(row, id)).trimmed();
        const double debit = db::convert::toFloat(lines.ValueAt(row, jf));
        const double credit = db::convert::toFloat(lines.ValueAt(row, df));
        if (key == QLatin1String("1"))
            t.assets += debit - credit;
        else if (key == QLatin1String("2"))
            t.liabilities += credit - debit;
        else if (key == QLatin1String("3"))
            t.equity += credit - debit;
    }
    t.difference = t.assets - t.liabilities - t.equity;
    return t;
}

std::optional<Extraction> ExtractionFor(const QString &lineName)
{
    // The stored name, indentation and all: a sub-account of the same name is not the business
    // account.
    struct Source
    {
        const char *account, *column;
        bool stock;
    };
    static const Source sources[] = {
        {"应收账款", "NC_JF", false}, {"应付账款", "NC_DF", false}, {"预收账款", "NC_DF", false},
        {"预付账款", "NC_JF", false}, {"库存商品", "NC_JF", true},
    };
    for (const Source &s : sources) {
        const QString account = QString::fromUtf8(s.account);
        if (lineName != account)
            continue;
        Extraction e{account, QLatin1String(s.column), s.stock, {}};
        // The caption has to stay different for each account, because the window finds the
        // extraction again by comparing captions.
        e.caption = (s.stock ? QStringLiteral("从[期初商品库存单]中提取期初[") : QStringLiteral("从[期初往来余额单]中提取期初["))
                    + account + QLatin1Char(']');
        return e;
    }
    return std::nullopt;
}

bool RunExtraction(DocumentEngine &engine, const Extraction &extraction)
{
    db::Connection &c = engine.connection();
    db::Dataset &lines = engine.lines();
    const QString code = core::AccountCodeByName(c, extraction.account);
    if (code.isEmpty())
        return false;
    // The fifth column is the flag for sub-lines per department (stock) or per partner. A column
    // name cannot be bound as a parameter, so it is inserted from one of two literals.
    QSqlQuery account = c.query(
        QStringLiteral("select ID,BM,FX,CC,%1 from BM_KM where BM=?").arg(extraction.stock ? field("FZ_BM") : field("FZ_DW")),
        {code});
    if (!account.next())
        return false;
    const QString id = account.value(0).toString();
    const QString bm = account.value(1).toString();
    const QString side = extraction.stock ? QStringLiteral("借") : account.value(2).toString();
    const int level = account.value(3).toInt();
    const bool bySubLine = account.value(4).toString().trimmed().toUpper() == QLatin1String("T");

    struct Amount
    {
        QString code, name;
        double amount;
    };
    QList<Amount> amounts;
    // Stock is summed by department, partner balances by partner. "预收账款" also takes in the rows of
    // type "会员充值"; for the other accounts both KXLX parameters hold the same name.
    QSqlQuery q = extraction.stock
                      ? c.query(QStringLiteral("select BMBM,BMMC,sum(ZJE) from QCKCD_ZB where SH=? group by BMBM,BMMC "
                                               "order by BMBM"),
                                {QStringLiteral("T")})
                      : c.query(QStringLiteral("select M.DWBM,M.DWMC,sum(M.WJS) from QCWLD_ZB Z,QCWLD_MX M where Z.ID=M.ID "
                                               "and Z.SH=? and (M.KXLX=? or M.KXLX=?) group by M.DWBM,M.DWMC order by M.DWBM"),
                                {QStringLiteral("T"), extraction.account,
                                 extraction.account == QLatin1String("预收账款") ? QStringLiteral("会员充值")
                                                                              : extraction.account});
    while (q.next())
        amounts << Amount{q.value(0).toString(), q.value(1).toString(), db::convert::toFloat(q.value(2))};

    postEdits(lines);
    QString touched;
    {
        const QScopedValueRollback<bool> quiet(engine.lineEventsFlag(), false);
        for (const Amount &a : amounts) {
            // A sub-line's key is the account's ID, a comma, the account's code and the partner or
            // department code: ID 7, code 1122 and partner 05 give "7,112205".
            const QString key = id + QLatin1Char(',') + bm + a.code;
            if (lines.Locate(field("KMID"), {key})) {
                setAmount(lines, field("YE_JF"), 0);
                setAmount(lines, field("YE_DF"), 0);
            } else if (bySubLine) {
                if (!lines.Append())
                    throw db::Abort();
                lines.FieldByName(field("ID")).SetAsString(engine.number());
                lines.FieldByName(field("KMID")).SetAsString(key);
                lines.FieldByName(field("KMBM")).SetAsString(bm + a.code);
                lines.FieldByName(field("KMMC")).SetAsString(indent(level + 1) + a.name);
                lines.FieldByName(field(extraction.stock ? "BMBM" : "DWBM")).SetAsString(a.code);
                lines.FieldByName(field("FX")).SetAsString(side);
                lines.FieldByName(field("FL")).SetAsString(id);
            } else {
                // Without the flag no sub-lines are created, so an amount that has no line yet is
                // passed over.
                continue;
            }
            // On an existing sub-line the other three amounts stay, and they count in the balance
            // computed next.
            setAmount(lines, extraction.column, core::RoundMoney(QString(), a.amount));
            ComputeLineBalance(lines);
            lines.Post();
            touched = key;
        }
    }
    // One climb from the last sub-line is enough, because the account's sum takes in every line
    // with its ID in FL.
    if (!touched.isEmpty() && lines.Locate(field("KMID"), {touched}))
        RollUpAccountColumn(engine, extraction.column);
    lines.SetSort(field("KMID"));
    if (!lines.Locate(field("KMID"), {id}))
        AppendChartLine(engine, id);
    // With the flag set this is true even when the documents held no amounts.
    return bySubLine || !touched.isEmpty();
}

} // namespace lumora::opening
