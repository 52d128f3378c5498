/*
 * Defines how the prepaid expense document FSD is saved, approved and cancelled, and keeps the
 * amortised and remaining amounts of its lines. On saving, the hooks check the header and lines,
 * fill each line's remainder and derive ZJE and the settlement row from the line amounts. Approval
 * and cancelling are judged on the stored rows instead of the open datasets. Code that amortises
 * an item calls LockPrepaidItem first and hands the figures it got to MovePrepaidItem within the
 * same transaction. The account functions supply the choices for a line and write the chosen
 * account into its columns.
 */
#include "settlement/prepaid_expense.h"

#include "core/figures/balances.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/session/errors.h"
#include "core/session/texts.h"
#include "forms/documents/engine.h"
#include "forms/documents/fields.h"
#include "forms/documents/window_kinds.h"
#include "forms/documents/settlement_amounts.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"

#include <QSqlQuery>

namespace lumora::settlement {

using namespace lumora::documents;

namespace {

const QString kAmountLabel = QStringLiteral("待摊销金额");

// Sums what the database holds, not unsaved edits. The column becomes part of the SQL text, so
// pass fixed names only; a document without lines gives 0.
double storedSum(db::Connection &c, const char *column, const QString &number)
{
    return c.scalar(QStringLiteral("select sum(%1) from FSD_MX where ID=?").arg(QLatin1String(column)), {number})
        .toDouble();
}

// Keeps no data of its own: each hook works on the datasets of the engine or the posting context
// it is given.
class PrepaidHooks : public DocumentHooks
{
public:
    Outcome checkHeader(DocumentEngine &engine, SaveMode) override
    {
        // The required header places are demanded only while the document is unaudited.
        if (engine.audited())
            return {};
        return RequireHeaderPlaces(engine.header(), {{QStringLiteral("JSFSBM"), {}, QStringLiteral("结算方式")},
                                                     {QStringLiteral("BMBM"), {}, QStringLiteral("部门")},
                                                     {QStringLiteral("JBRBM"), {}, QStringLiteral("经办人")}});
    }

    // What remains of an item that nothing amortised yet is all of it.
    void beforeLines(DocumentEngine &engine, SaveMode) override
    {
        db::Dataset &l = engine.lines();
        for (int row = 1; row <= l.RecordCount(); ++row) {
            l.SetRecNo(row);
            // An item of 1200 with 300 amortised has 900 left.
            const double remaining = core::roundHalfAway(FieldNumber(l, "DTX") - FieldNumber(l, "ETX"), 2);
            // An empty WTX is tested separately so that it is filled even when the remainder is 0.
            // Lines that already agree are not edited or posted.
            if (l.FieldByName(QStringLiteral("WTX")).IsNull() || !core::sameValue(FieldNumber(l, "WTX"), remaining, 2)) {
                SetFieldIfDifferent(l, "WTX", remaining);
                l.Post();
            }
        }
    }

    QString checkLine(DocumentEngine &engine, SaveMode) override
    {
        // Negative amounts pass; only an amount equal to 0 at two decimals counts as not filled
        // in.
        if (core::sameValue(FieldNumber(engine.lines(), "DTX"), 0, 2))
            return core::LineNotFilled(kAmountLabel);
        return {};
    }

    // ZJE is the lines' DTX, and the one settlement row of the method pays all of it.
    void applyTotals(DocumentEngine &engine) override
    {
        db::Dataset &h = engine.header();
        // ZJE has to be set first, because the settlement row below takes its amount from it.
        SetFieldIfDifferent(h, "ZJE", PrepaidTotal(engine.lines()));
        ApplySingleSettlementRow(engine.connection(), h, engine.settlement(), "ZJE");
        if (h.State() != db::DatasetState::Browse)
            h.Post();
    }

    QString summarySource(DocumentEngine &engine) const override { return FieldText(engine.lines(), "KMQC"); }

    QString cancelRefusal(const DocumentKind &, const db::Dataset &header, const PostingInput &) override
    {
        db::Connection *c = header.GetConnection();
        const QString number = FieldText(header, "ID");
        // Without a connection or a number there is no stored document to examine, so nothing is
        // refused here.
        if (!c || number.isEmpty())
            return {};
        return PrepaidCancelRefusal(*c, number);
    }

    // The rules of the stored document, under the lock of its header.
    void beginPosting(PostingContext &context) override
    {
        // These rules apply to approving only; cancelling is judged by cancelRefusal.
        if (!context.auditing())
            return;
        const QString refusal = PrepaidAuditRefusal(context.connection(), FieldText(context.header(), "ID"));
        // The hook returns nothing, so the refusal leaves as an exception, which keeps the posting
        // from going on.
        if (!refusal.isEmpty())
            throw core::BusinessError(refusal);
    }
};

// Fills two descriptions at once: the returned document kind and, through the reference, its
// window settings.
DocumentKind prepaidKind(documents::DocumentWindowKind &w)
{
    DocumentKind k;
    k.kind = kPrepaidKind;
    w.savesBeforeApprovalRight = true;
    k.formClass = QStringLiteral("TFormJS_FSD");
    k.caption = QStringLiteral("待摊费用发生单");
    k.header = HeaderSection::Department;
    w.personPost = QStringLiteral("结算岗");
    k.personLabel = QStringLiteral("经办人");
    k.settlementRows = true;
    // The history button (here the amortisation's, always enabled) and the voucher button of
    // approved documents.
    w.settlementHistory = true;
    w.historyAlwaysEnabled = true;
    w.barcodeBox = false;
    w.newDocumentLine = false;
    k.lineKeyColumn = QStringLiteral("KMBM");
    k.noLinesRefusal = QStringLiteral("还没有填写费用明细呢！");
    // Every call of the factory creates a new hooks object owned by the caller.
    k.hooks = [] { return std::make_unique<PrepaidHooks>(); };
    return k;
}

// Reads ID, BM, MC, QC and CC by position, so both account selects must keep that order. The name
// is indented two spaces per CC level, four for CC 2, to show the account tree in a flat list.
QList<LedgerAccount> accountRows(QSqlQuery &q)
{
    QList<LedgerAccount> accounts;
    while (q.next())
        accounts << LedgerAccount{q.value(0).toString(), q.value(1).toString(),
                                  QString(q.value(4).toInt() * 2, QLatin1Char(' ')) + q.value(2).toString(),
                                  q.value(3).toString()};
    return accounts;
}

// The lock and the update share this condition, so they address the same line. Its placeholders
// are the document and then the three account levels, in the order of itemParams; coalesce lets a
// level stored as NULL match a key without that level.
QString itemCondition()
{
    return QStringLiteral("ID=? and coalesce(KM1BM,'')=? and coalesce(KM2BM,'')=? and coalesce(KM3BM,'')=?");
}

// An empty code is bound as '' (a null QString would bind NULL and match nothing).
QString bound(const QString &code)
{
    return code.isNull() ? QStringLiteral("") : code;
}

QVariantList itemParams(const PrepaidItemKey &key)
{
    return {key.document, bound(key.km1), bound(key.km2), bound(key.km3)};
}

} // namespace

// Reads the rows through ValueAt, so the cursor and any edit in progress stay untouched. Rows
// count from 0 here, unlike SetRecNo. Lines without an account add nothing, and a closed dataset
// gives 0.
double AccountLinesSum(const db::Dataset &lines, const QString &amountColumn)
{
    double sum = 0;
    if (lines.Active()) {
        const db::Field &account = lines.FieldByName(QStringLiteral("KMBM"));
        const db::Field &amount = lines.FieldByName(amountColumn);
        for (int row = 0; row < lines.RecordCount(); ++row)
            if (!db::convert::toText(lines.ValueAt(row, account)).trimmed().isEmpty())
                sum += db::convert::toFloat(lines.ValueAt(row, amount));
    }
    return sum;
}

double PrepaidTotal(const db::Dataset &lines)
{
    return core::RoundMoney(QStringLiteral("结算金额"), AccountLinesSum(lines, QStringLiteral("DTX")));
}

// One account may appear only once in a document, since MovePrepaidItem finds a line by its
// account levels and could otherwise change two. After that the stored DTX must add up to ZJE,
// with the difference rounded to cents so that binary tails do not count.
QString PrepaidAuditRefusal(db::Connection &connection, const QString &number)
{
    QSqlQuery dup = connection.query(
        QStringLiteral("select KMBM,count(*) from FSD_MX where ID=? group by KMBM having count(*)>1"), {number});
    if (dup.next())
        return kPrepaidDuplicateRefusal;
    const double zje = connection.scalar(QStringLiteral("select ZJE from FSD_ZB where ID=?"), {number}).toDouble();
    if (!core::sameValue(core::roundHalfAway(storedSum(connection, "DTX", number) - zje, 2), 0, 2))
        return kPrepaidUnbalancedRefusal;
    return {};
}

// Amortised amounts are looked for before the balance is compared, so that refusal wins when both
// apply. The join is queried only if the stored ETX add up to 0.
QString PrepaidCancelRefusal(db::Connection &connection, const QString &number)
{
    // An approved amortisation names the document, even one whose lines net to nothing.
    const bool amortised =
        !core::sameValue(storedSum(connection, "ETX", number), 0, 2)
        || connection.query(QStringLiteral("select 1 from TXD_MX M join TXD_ZB Z on Z.ID=M.ID where Z.SH=? and M.DJID=?"),
                            {QStringLiteral("T"), number})
               .next();
    if (amortised)
        return kPrepaidAmortisedRefusal;
    const double zje = connection.scalar(QStringLiteral("select ZJE from FSD_ZB where ID=?"), {number}).toDouble();
    if (!core::sameValue(core::roundHalfAway(storedSum(connection, "DTX", number) - zje, 2), 0, 2))
        return kPrepaidUnbalancedRefusal;
    return {};
}

void RegisterPrepaidExpenseKind()
{
    // The initializer of a local static runs once, so further calls register nothing.
    static const bool registered = [] {
        {
            documents::DocumentWindowKind window;
            // Needs its own statement before the registration, because prepaidKind also fills
            // `window`.
            const documents::DocumentKind kind = prepaidKind(window);
            RegisterDocumentKind(kind, window);
        }
        return true;
    }();
    (void)registered;
}

const DocumentKind &PrepaidExpenseKind()
{
    // Registering first guarantees that the lookup below finds the kind, whatever was called
    // before.
    RegisterPrepaidExpenseKind();
    return *FindDocumentKind(kPrepaidKind);
}

// Returns the enabled accounts item by item, sorted by ID within each. Items without a mapped code
// are skipped, and overlapping subtrees list an account twice.
QList<LedgerAccount> MappedAccounts(db::Connection &connection, const QStringList &items)
{
    const QString subtree = QStringLiteral("select ID,BM,MC,QC,CC from BM_KM where QY_FLAG=? and (ID=? or ")
                            + connection.dialect().likeTest(QStringLiteral("ID")) + QStringLiteral(") order by ID");
    QList<LedgerAccount> accounts;
    for (const QString &item : items) {
        const QString code = core::AccountCodeByName(item);
        if (code.isEmpty())
            continue;
        // The comma in the pattern keeps to real descendants: code 1301 finds 1301 and 1301,02 but
        // not 13015. Escaping makes wildcard characters in a code match literally.
        QSqlQuery q = connection.query(subtree, {QStringLiteral("T"), code,
                                                 db::LikeEscaped(code + QLatin1Char(',')) + QLatin1Char('%')});
        accounts << accountRows(q);
    }
    return accounts;
}

QList<LedgerAccount> PrepaidAccounts(db::Connection &connection)
{
    const QString item = QStringLiteral("待摊费用");
    // The full list is offered only when the item has no mapped code. A mapped code without
    // enabled accounts gives an empty list, not the full one.
    if (!core::AccountCodeByName(item).isEmpty())
        return MappedAccounts(connection, {item});
    QSqlQuery q = connection.query(QStringLiteral("select ID,BM,MC,QC,CC from BM_KM where QY_FLAG=? order by ID"),
                                   {QStringLiteral("T")});
    return accountRows(q);
}

// The prefix is put before every column name, so a second set of account columns can be filled in
// the same way.
void SetAccountColumns(DocumentEngine &engine, const LedgerAccount &account, bool header, const QString &prefix)
{
    db::Dataset &d = header ? engine.header() : engine.lines();
    const QStringList parts = account.id.split(QLatin1Char(','));
    const auto set = [&](const char *column, const QString &value) {
        SetFieldIfDifferent(d, (prefix + QLatin1String(column)).toLatin1().constData(), value);
    };
    set("KMBM", account.code);
    set("KMQC", account.fullName.trimmed());
    const char *levels[] = {"KM1BM", "KM2BM", "KM3BM"};
    // For the ID 1301,02 this writes 1301 and 02 and empties KM3BM, so no level of the previous
    // account remains. Levels beyond the third are not stored.
    for (int i = 0; i < 3; ++i)
        set(levels[i], i < parts.size() ? parts[i] : QString());
}

// Takes the header before the line; keep that order everywhere, or two transactions could block
// each other. The result is empty if the document is missing or not approved, or if no line has
// the key.
std::optional<PrepaidItem> LockPrepaidItem(db::Connection &connection, const PrepaidItemKey &key)
{
    const QString lock = connection.dialect().forUpdate();
    QSqlQuery header =
        connection.query(QStringLiteral("select SH from FSD_ZB where ID=?") + lock, {key.document});
    if (!header.next() || header.value(0).toString() != QLatin1String("T"))
        return std::nullopt;
    QSqlQuery item = connection.query(
        QStringLiteral("select DTX,ETX,WTX from FSD_MX where ") + itemCondition() + lock, itemParams(key));
    if (!item.next())
        return std::nullopt;
    return PrepaidItem{item.value(0).toDouble(), item.value(1).toDouble(), item.value(2).toDouble()};
}

// Works from the figures read under the lock, so their sum ETX + WTX stays the same. From 300 and
// 900, amortising 100 stores 400 and 800, and taking 100 back stores 200 and 1000.
void MovePrepaidItem(db::Connection &connection, const PrepaidItemKey &key, const PrepaidItem &locked, double amount,
                     bool amortising)
{
    const double signedAmount = amortising ? amount : -amount;
    connection.execute(QStringLiteral("update FSD_MX set ETX=?,WTX=? where ") + itemCondition(),
                       QVariantList{core::roundHalfAway(locked.etx + signedAmount, 2),
                                    core::roundHalfAway(locked.wtx - signedAmount, 2)}
                           + itemParams(key));
}

} // namespace lumora::settlement
