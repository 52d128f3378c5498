/*
 * Holds the rules that income and expense slips share, with the differing labels and balance
 * column kept in a small Side value. On saving, the engine goes through the hooks: the header and
 * the lines are checked, and the totals are split into a part settled now and a part left open. On
 * approval or its cancelling, the open part is posted to the partner's balance. The account
 * functions further down serve the entry of lines: one lists the accounts offered, the other
 * writes a chosen one into the current line.
 */
#include "settlement/income_expense.h"

#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/session/texts.h"
#include "forms/documents/engine.h"
#include "forms/documents/fields.h"
#include "forms/documents/window_kinds.h"
#include "forms/documents/locks.h"
#include "forms/documents/settlement_amounts.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"

#include <QSqlQuery>

#include <stdexcept>

namespace lumora::settlement {

using namespace lumora::documents;

namespace {

// What tells the two slips apart in their rules.
struct Side
{
    QString dueLabel;       // 应收金额
    QString settledLabel;   // 本次现收
    QString balanceColumn;  // the partner's receivable
};

// Income works on the receivable column YINSYE and expense on the payable column YINFYE; the
// labels are used in refusals and rounding.
Side sideOf(bool income)
{
    if (income)
        return {QStringLiteral("应收金额"), QStringLiteral("本次现收"), QStringLiteral("YINSYE")};
    return {QStringLiteral("应付金额"), QStringLiteral("本次现付"), QStringLiteral("YINFYE")};
}

// Adds up JE over the lines that name an account; a line with a blank KMBM counts for nothing.
// Rows are read by number instead of by moving through them. A dataset that is not open gives a
// sum of zero.
double lineTotal(const db::Dataset &lines, const QString &label)
{
    double sum = 0;
    if (lines.Active()) {
        const db::Field &account = lines.FieldByName(QStringLiteral("KMBM"));
        const db::Field &amount = lines.FieldByName(QStringLiteral("JE"));
        for (int row = 0; row < lines.RecordCount(); ++row)
            if (!db::convert::toText(lines.ValueAt(row, account)).trimmed().isEmpty())
                sum += db::convert::toFloat(lines.ValueAt(row, amount));
    }
    return core::RoundMoney(label, sum);
}

class IncomeExpenseHooks : public DocumentHooks
{
public:
    explicit IncomeExpenseHooks(bool income) : m_side(sideOf(income)) {}

    Outcome checkHeader(DocumentEngine &engine, SaveMode) override
    {
        // An approved document passes without these checks.
        if (engine.audited())
            return {};
        const db::Dataset &h = engine.header();
        // No partner is needed: a slip without one is settled at once or not at all.
        const Outcome missing = RequireHeaderPlaces(h, {{QStringLiteral("BMBM"), {}, QStringLiteral("部门")},
                                                        {QStringLiteral("JBRBM"), {}, QStringLiteral("经办人")},
                                                        {QStringLiteral("JSFSBM"), {}, QStringLiteral("结算方式")}});
        if (!missing.done())
            return missing;
        // What remains open must not be negative. With lines of 100 and 120 received now, open is
        // -20 and the slip is refused. The second test lets through a tiny negative remainder left
        // by floating-point subtraction, which equals zero at two places.
        const double open = lineTotal(engine.lines(), QString()) - FieldNumber(h, "XJS");
        if (open < 0 && !core::sameValue(open, 0, 2))
            return Outcome::refused(QLatin1Char('[') + m_side.settledLabel + QStringLiteral("]不能大于[") + m_side.dueLabel
                                        + QStringLiteral("]！"),
                                    QStringLiteral("XJS"));
        return {};
    }

    QString checkLine(DocumentEngine &engine, SaveMode) override
    {
        // Looks at the current line only, so the lines have to be positioned by whoever calls it.
        if (core::sameValue(FieldNumber(engine.lines(), "JE"), 0, 2))
            return core::LineNotFilled(QStringLiteral("金额"));
        return {};
    }

    // The amount received now is kept as stored; the rest of the total stays open.
    void applyTotals(DocumentEngine &engine) override
    {
        db::Dataset &h = engine.header();
        // Lines of 100 and 50 with 30 received now give ZJE 150, XJS and EJS 30, and WJS 120. The
        // difference is rounded once more, since subtracting two rounded numbers can leave a
        // binary remainder.
        const double total = lineTotal(engine.lines(), m_side.dueLabel);
        const double now = core::roundHalfAway(FieldNumber(h, "XJS"), 2);
        SetFieldIfDifferent(h, "ZJE", total);
        SetFieldIfDifferent(h, "XJS", now);
        SetFieldIfDifferent(h, "EJS", now);
        SetFieldIfDifferent(h, "WJS", core::roundHalfAway(total - now, 2));

        // One settlement row of the method, settling what is received now; a changed amount
        // drops the bill number that went with the old one.
        db::Dataset &rows = engine.settlement();
        if (!rows.Active())
            return;
        if (!rows.IsEmpty()) {
            rows.First();
            // This comparison needs the row's old amount, so it must come before
            // ApplySingleSettlementRow brings the row into line with the new one.
            if (!core::sameValue(FieldNumber(rows, "JSJE"), now, 2) && !FieldText(rows, "PH").isEmpty()) {
                rows.FieldByName(QStringLiteral("PH")).Clear();
                rows.Post();
            }
        }
        ApplySingleSettlementRow(engine.connection(), h, rows, "XJS");
        // The header is posted only if something put it into an editing state; with no field
        // changed it stays in Browse.
        if (h.State() != db::DatasetState::Browse)
            h.Post();
    }

    QString summarySource(DocumentEngine &engine) const override { return FieldText(engine.lines(), "KMQC"); }

    void declareLocks(PostingContext &context) override
    {
        // Uses the same condition as postDocument, so the partner whose balance will change is
        // locked, and a slip without a partner locks none here.
        const QString partner = FieldText(context.header(), "DWBM");
        if (!partner.isEmpty())
            context.locks().addPartner(partner);
    }

    // Without a partner nothing stays open to anyone; with one, what is not received now is
    // the partner's (and the cancel, refused once anything was settled, takes the same back).
    void postDocument(PostingContext &context) override
    {
        const QString partner = FieldText(context.header(), "DWBM");
        if (partner.isEmpty())
            return;
        // WJS alone is posted, the 120 of the example in applyTotals, because the 30 received now
        // is no debt. The auditing flag tells the posting whether this is an approval or its
        // cancelling.
        m_partner.post(context.connection(), partner, m_side.balanceColumn, context.auditing(),
                       ColumnNumber(context.header(), "WJS"));
    }

private:
    Side m_side;
    PartnerBalancePosting m_partner;
};

// Builds the kind for either slip and fills the window settings in w. Only the code, form class,
// caption, partner kind and the text for missing lines depend on income; a setting added here
// without that test applies to both slips.
DocumentKind slipKind(bool income, documents::DocumentWindowKind &w)
{
    DocumentKind k;
    k.kind = income ? kIncomeKind : kExpenseKind;
    k.formClass = income ? QStringLiteral("TFormJS_SRD") : QStringLiteral("TFormJS_ZCD");
    k.caption = income ? QStringLiteral("收入单") : QStringLiteral("支出单");
    k.header = HeaderSection::Partner;
    k.partnerKind = income ? QStringLiteral("KH") : QStringLiteral("GHS");
    w.personPost = QStringLiteral("结算岗");
    k.personLabel = QStringLiteral("经办人");
    k.settlementRows = true;
    w.settlementHistory = true;
    w.barcodeBox = false;
    w.newDocumentLine = false;
    k.lineKeyColumn = QStringLiteral("KMBM");
    w.lineFocusColumn = QStringLiteral("KMBM");
    k.noLinesRefusal = income ? QStringLiteral("还没有填写收入明细呢！") : QStringLiteral("还没有填写费用明细呢！");
    w.partnerEntry.fillsDepartmentAndPerson = true;
    w.partnerEntry.emptyClears = true;
    w.honoursDateLock = false;
    w.savesBeforeApprovalRight = true;
    w.reportsAuditAlways = true;
    // The flag is captured by value, as the factory outlives this call. Each call makes a new
    // hooks object with its own Side.
    k.hooks = [income] { return std::make_unique<IncomeExpenseHooks>(income); };
    return k;
}

} // namespace

void RegisterIncomeExpenseKinds()
{
    // Both kinds are registered in one static initialiser, so a repeated call does nothing.
    static const bool registered = [] {
        {
            documents::DocumentWindowKind window;
            const documents::DocumentKind kind = slipKind(true, window);
            RegisterDocumentKind(kind, window);
        }
        {
            documents::DocumentWindowKind window;
            const documents::DocumentKind kind = slipKind(false, window);
            RegisterDocumentKind(kind, window);
        }
        return true;
    }();
    (void)registered;
}

const DocumentKind &IncomeExpenseKind(const QString &kind)
{
    RegisterIncomeExpenseKinds();
    const DocumentKind *k = FindDocumentKind(kind);
    // The lookup covers kinds of other documents as well, so a code that exists but is neither SRD
    // nor ZCD has to be turned away here too.
    if (!k || (k->kind != kIncomeKind && k->kind != kExpenseKind))
        throw std::invalid_argument("not an income or expense kind: " + kind.toStdString());
    return *k;
}

QList<SlipAccount> SlipAccounts(db::Connection &connection, const QString &kind)
{
    // An unknown kind throws here, before a query is run.
    const bool income = IncomeExpenseKind(kind).kind == kIncomeKind;
    const QString enabled = QStringLiteral("T");
    // Finds the codes of enabled accounts in the two classes of the slip. They are collected first
    // and expanded one by one below, which keeps the order of ID between the groups.
    QSqlQuery classes = connection.query(
        QStringLiteral("select BM from BM_KM where QY_FLAG=? and LX in (?,?) order by ID"),
        {enabled, income ? QStringLiteral("营业收入") : QStringLiteral("期间费用"),
         income ? QStringLiteral("其它收益") : QStringLiteral("其它损失")});
    QStringList codes;
    while (classes.next())
        codes << classes.value(0).toString();

    // A code brings the account whose path it is and that account's subtree; the code of an
    // account below the top level is no account's path, so it brings nothing of its own.
    const QString subtree = QStringLiteral("select ID,BM,MC,QC,CC from BM_KM where QY_FLAG=? and (ID=? or ")
                            + connection.dialect().likeTest(QStringLiteral("ID")) + QStringLiteral(") order by ID");
    QList<SlipAccount> accounts;
    // For code 5101 the query takes ID "5101" and IDs like "5101,%". The comma in the pattern
    // keeps out a neighbour such as "51012", and the escaping keeps wildcard characters in a code
    // literal. The name is indented by twice CC, so CC 2 puts four blanks before it.
    for (const QString &code : std::as_const(codes)) {
        QSqlQuery q = connection.query(subtree, {enabled, code, db::LikeEscaped(code + QLatin1Char(',')) + QLatin1Char('%')});
        while (q.next())
            accounts << SlipAccount{q.value(0).toString(), q.value(1).toString(),
                                    QString(q.value(4).toInt() * 2, QLatin1Char(' ')) + q.value(2).toString(),
                                    q.value(3).toString()};
    }
    return accounts;
}

void SetLineAccount(DocumentEngine &engine, const SlipAccount &account)
{
    db::Dataset &l = engine.lines();
    // The path "5101,01" gives KM1BM "5101", KM2BM "01" and an empty KM3BM. Writing the missing
    // levels as empty matters when an account is replaced: a code of the former one would
    // otherwise stay. Parts beyond the third are not stored.
    const QStringList parts = account.id.split(QLatin1Char(','));
    SetFieldIfDifferent(l, "KMBM", account.code);
    SetFieldIfDifferent(l, "KMQC", account.fullName.trimmed());
    const char *levels[] = {"KM1BM", "KM2BM", "KM3BM"};
    for (int i = 0; i < 3; ++i)
        SetFieldIfDifferent(l, levels[i], i < parts.size() ? parts[i] : QString());
}

} // namespace lumora::settlement
