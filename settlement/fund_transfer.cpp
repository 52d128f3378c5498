/*
 * Supplies the document engine with the rules of a transfer that consists of a header only. The
 * kind carries a factory for its hooks, through which the engine checks the header, rounds the
 * amount and obtains the summary text. Registration runs once, and the accessor triggers it
 * itself, so callers need no particular order.
 */
#include "settlement/fund_transfer.h"

#include "core/figures/rounding.h"
#include "forms/documents/engine.h"
#include "forms/documents/fields.h"
#include "forms/documents/window_kinds.h"

namespace lumora::settlement {

using namespace lumora::documents;

namespace {

// Compares the main code and the three level codes of both sides, ignoring surrounding blanks. One
// differing code is enough to make the accounts different; two empty sides count as the same.
bool sameAccount(const db::Dataset &h)
{
    for (const char *column : {"KMBM", "KM1BM", "KM2BM", "KM3BM"})
        if (FieldText(h, QStringLiteral("ZC_") + QLatin1String(column)).trimmed()
            != FieldText(h, QStringLiteral("ZR_") + QLatin1String(column)).trimmed())
            return false;
    return true;
}

class TransferHooks : public DocumentHooks
{
public:
    Outcome checkHeader(DocumentEngine &engine, SaveMode) override
    {
        if (engine.audited())
            return {};
        const db::Dataset &h = engine.header();
        // Both accounts must be filled before they are compared, because sameAccount would take
        // two empty ones for equal and give the wrong refusal.
        const Outcome accounts = RequireHeaderPlaces(h, {{QStringLiteral("ZC_KMBM"), {}, QStringLiteral("付款帐户")},
                                                         {QStringLiteral("ZR_KMBM"), {}, QStringLiteral("收款帐户")}});
        if (!accounts.done())
            return accounts;
        if (sameAccount(h))
            return Outcome::refused(kTransferSameAccountRefusal, QStringLiteral("ZR_KMBM"));
        // The amount is compared with zero at two decimal places, the precision to which
        // applyTotals rounds it.
        if (core::sameValue(FieldNumber(h, "JE"), 0, 2))
            return Outcome::refused(kTransferZeroRefusal, QStringLiteral("JE"));
        return RequireHeaderPlaces(h, {{QStringLiteral("BMBM"), {}, QStringLiteral("部门")},
                                       {QStringLiteral("JBRBM"), {}, QStringLiteral("经办人")}});
    }

    void applyTotals(DocumentEngine &engine) override
    {
        db::Dataset &h = engine.header();
        // Halves go away from zero: 10.125 becomes 10.13. The field is written only when the value
        // differs, so an unchanged amount does not touch the row.
        SetFieldIfDifferent(h, "JE", core::roundHalfAway(FieldNumber(h, "JE"), 2));
    }

    QString summarySource(DocumentEngine &engine) const override
    {
        return FieldText(engine.header(), "ZC_KMQC") + QStringLiteral("=>") + FieldText(engine.header(), "ZR_KMQC");
    }

    // Nothing settles a transfer; only its voucher holds its approval.
    QString cancelRefusal(const DocumentKind &, const db::Dataset &, const PostingInput &) override { return {}; }
};

// Fills two structures together: the returned kind holds the rules and texts, while w receives the
// settings of the window. Both have to reach RegisterDocumentKind.
DocumentKind transferKind(documents::DocumentWindowKind &w)
{
    DocumentKind k;
    k.kind = kTransferKind;
    w.savesBeforeApprovalRight = true;
    k.formClass = QStringLiteral("TFormJS_ZZD");
    k.caption = QStringLiteral("转帐单");
    k.header = HeaderSection::Department;
    w.personPost = QStringLiteral("结算岗");
    k.personLabel = QStringLiteral("经办人");
    w.modal = true;
    w.barcodeBox = false;
    w.newDocumentLine = false;
    k.hooks = [] { return std::make_unique<TransferHooks>(); };
    return k;
}

} // namespace

void RegisterFundTransferKind()
{
    // A static local is initialised once, so the registration inside the lambda runs on the first
    // call only.
    static const bool registered = [] {
        {
            documents::DocumentWindowKind window;
            const documents::DocumentKind kind = transferKind(window);
            RegisterDocumentKind(kind, window);
        }
        return true;
    }();
    (void)registered;
}

const DocumentKind &FundTransferKind()
{
    // Registering first guarantees that the lookup below has a kind to find before its result is
    // dereferenced.
    RegisterFundTransferKind();
    return *FindDocumentKind(kTransferKind);
}

QList<LedgerAccount> MoneyAccounts(db::Connection &connection)
{
    return MappedAccounts(connection, {QStringLiteral("现金"), QStringLiteral("银行存款")});
}

} // namespace lumora::settlement
