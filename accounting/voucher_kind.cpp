/*
 * Gives the document engine its rules for vouchers. One hooks object holds them: header and line
 * tests for a save, refusals for cancelling and deleting, and the tests postDocument makes during
 * posting. Refusals before posting travel as texts, an empty one meaning go on; inside posting
 * they are thrown as PostingRefused. The period and balance tests are the same functions
 * WriteVouchers relies on, so entered and generated vouchers are judged alike. The kind must be
 * registered before it can be looked up, and VoucherKind sees to that itself.
 */
#include "accounting/voucher_kind.h"

#include "accounting/vouchers.h"
#include "core/figures/rounding.h"
#include "forms/documents/engine.h"
#include "forms/documents/fields.h"
#include "forms/documents/window_kinds.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <utility>

namespace lumora::accounting {

using namespace lumora::documents;

namespace {

QDate headerDate(const db::Dataset &header)
{
    return header.FieldByName(QStringLiteral("RQ")).AsDateTime().date();
}

// The debit and credit of every line of the dataset, as they stand.
QList<std::pair<double, double>> lineAmounts(const db::Dataset &lines)
{
    QList<std::pair<double, double>> amounts;
    // A closed dataset gives an empty list, which the balance test takes as balanced, so callers
    // test for missing lines separately.
    if (!lines.Active())
        return amounts;
    const db::Field &debit = lines.FieldByName(QStringLiteral("JFJE"));
    const db::Field &credit = lines.FieldByName(QStringLiteral("DFJE"));
    for (int row = 0; row < lines.RecordCount(); ++row)
        amounts.append({db::convert::toFloat(lines.ValueAt(row, debit)), db::convert::toFloat(lines.ValueAt(row, credit))});
    return amounts;
}

class VoucherHooks : public DocumentHooks
{
public:
    explicit VoucherHooks(VoucherWordRefusal word) : m_word(word) {}

    Outcome checkHeader(DocumentEngine &engine, SaveMode) override
    {
        // An audited voucher changes nothing when it is saved before a print or an export.
        if (engine.audited())
            return {};
        const db::Dataset &h = engine.header();
        // The period is tested before the word, so a voucher failing both reports its date. The
        // second argument names the header field at fault.
        if (const QString closed = ClosedPeriodRefusal(engine.connection(), headerDate(h)); !closed.isEmpty())
            return Outcome::refused(closed, QStringLiteral("RQ"));
        if (FieldText(h, "PZZ").trimmed().isEmpty())
            return Outcome::refused(m_word == VoucherWordRefusal::Required
                                        ? QStringLiteral("请先填写[凭证字]！")
                                        : QStringLiteral("还没有填写[凭证字]呢！"),
                                    QStringLiteral("PZZ"));
        return {};
    }

    // Lines without an account go as the walk meets them; the first line that fails stops it
    // and stays current; the others are numbered by their position.
    bool prepareLines(DocumentEngine &engine, SaveMode, QString *refusal) override
    {
        refusal->clear();
        if (engine.audited())
            return true;
        db::Dataset &lines = engine.lines();
        // An edit still pending is posted first, so the walk tests what was typed. If Post fails,
        // the result is false with the refusal text left empty.
        if (lines.State() != db::DatasetState::Browse && !lines.Post())
            return false;
        const QString number = engine.number();
        int row = 1;
        while (row <= lines.RecordCount()) {
            lines.SetRecNo(row);
            if (FieldText(lines, "KMBM").trimmed().isEmpty()) {
                // The row number is not advanced, because the next line moves into the freed
                // position. With three lines and no account on the second, the third becomes row 2
                // and gets XH 2.
                lines.Delete();
                continue;
            }
            *refusal = VoucherLineRefusal(FieldNumber(lines, "JFJE"), FieldNumber(lines, "DFJE"), FieldText(lines, "ZY"));
            if (!refusal->isEmpty())
                return false;
            SetFieldIfDifferent(lines, "XH", row);
            SetFieldIfDifferent(lines, "ID", number);
            // The unused side is stored empty, as generated vouchers store it.
            for (const char *side : {"JFJE", "DFJE"})
                if (db::Field &f = lines.FieldByName(QLatin1String(side)); !f.IsNull() && core::isZero(f.AsFloat(), 2))
                    f.Clear();
            if (lines.State() != db::DatasetState::Browse && !lines.Post())
                return false;
            ++row;
        }
        *refusal = VoucherBalanceRefusal(lineAmounts(lines));
        // No lines at all balance as 0 against 0, so emptiness needs its own test. It is reached,
        // for one, when the walk deleted every line for want of an account.
        if (refusal->isEmpty() && lines.IsEmpty())
            *refusal = kVoucherNoLines;
        return refusal->isEmpty();
    }

    // The header keeps no totals.
    void applyTotals(DocumentEngine &) override {}
    QList<LineTotal> lineTotals(const DocumentKind &) const override { return {}; }

    QString cancelFirstRefusal(const DocumentEngine &engine) const override
    {
        if (FieldText(engine.header(), "DJLX") != QLatin1String(kHandOrigin))
            return kMadeElsewhereRefusal;
        return ClosedPeriodRefusal(engine.connection(), headerDate(engine.header()));
    }

    QString deleteRefusal(const DocumentEngine &engine) const override
    {
        // A new document passes without the period being read.
        if (engine.isNew())
            return {};
        return ClosedPeriodRefusal(engine.connection(), headerDate(engine.header()));
    }

    // Under the header's lock, on what is stored: the period may have been closed and the lines
    // changed by someone else since the form's own checks.
    void postDocument(PostingContext &context) override
    {
        const db::Dataset &h = context.header();
        // The origin matters only when an audit is cancelled; auditing goes on whatever DJLX
        // holds.
        if (!context.auditing() && FieldText(h, "DJLX") != QLatin1String(kHandOrigin))
            throw PostingRefused(kMadeElsewhereRefusal);
        if (const QString closed = ClosedPeriodRefusal(context.connection(), headerDate(h)); !closed.isEmpty())
            throw PostingRefused(closed);
        // Only the audit needs lines that are present and balanced. Cancelling skips both tests.
        if (context.auditing()) {
            if (context.lines().IsEmpty())
                throw PostingRefused(kVoucherNoLines);
            if (const QString unbalanced = VoucherBalanceRefusal(lineAmounts(context.lines())); !unbalanced.isEmpty())
                throw PostingRefused(unbalanced);
        }
    }

private:
    VoucherWordRefusal m_word;
};

// Builds the kind as the return value and fills the window settings through w; both belong to one
// registration.
DocumentKind voucherKind(documents::DocumentWindowKind &w)
{
    DocumentKind k;
    k.kind = kVoucherKind;
    k.formClass = QStringLiteral("TFormZW_Jzpz");
    k.caption = QStringLiteral("登记记账凭证");
    k.header = HeaderSection::None;
    k.lineOrderColumn = QStringLiteral("XH");
    k.lineKeyColumn = QStringLiteral("KMBM");
    w.lineFocusColumn = QStringLiteral("ZY");
    k.noLinesRefusal = kVoucherNoLines;
    w.newDocumentLine = false;
    w.barcodeBox = false;
    w.honoursDateLock = false;
    k.stateRecheck = true;
    // The audit saves first, then asks for the right.
    w.savesBeforeApprovalRight = true;
    // A factory, so each call gives a new hooks object, with the default wording for a missing
    // voucher word.
    k.hooks = [] { return MakeVoucherHooks(); };
    return k;
}

} // namespace

// The tests run in rising priority and each overwrites the text before it. For debit 0, credit 0
// and a blank summary, the missing-amount text is set first and then replaced by the
// missing-summary text.
QString VoucherLineRefusal(double debit, double credit, const QString &summary)
{
    const bool noDebit = core::isZero(debit, 2), noCredit = core::isZero(credit, 2);
    QString refusal;
    if (noDebit && noCredit)
        refusal = QStringLiteral("当前行的借方或贷方金额还没有填写呢！");
    if (!noDebit && !noCredit)
        refusal = QStringLiteral("当前行的借方和贷方金额同时不为零是错误的！");
    if (summary.trimmed().isEmpty())
        refusal = QStringLiteral("当前行[摘要]还没有填写呢！");
    return refusal;
}

std::unique_ptr<DocumentHooks> MakeVoucherHooks(VoucherWordRefusal word)
{
    return std::make_unique<VoucherHooks>(word);
}

void RegisterVoucherKind()
{
    // The initialiser of a function-local static runs once, even with concurrent callers, which is
    // what makes repeated registration harmless.
    static const bool registered = [] {
        documents::DocumentWindowKind window;
        // voucherKind also fills window, so it has to run before the pair is registered.
        const DocumentKind kind = voucherKind(window);
        RegisterDocumentKind(kind, window);
        return true;
    }();
    (void)registered;
}

const DocumentKind &VoucherKind()
{
    RegisterVoucherKind();
    return *FindDocumentKind(kVoucherKind);
}

} // namespace lumora::accounting
