/*
 * Plugs the amortisation into the generic document engine: a kind description, the hooks used
 * while saving and posting, and the filling of lines from a department's open prepaid items. A
 * fill copies each item's remaining amount into WTX, and the operator enters XTX. The approval
 * drops lines at 0, checks XTX against that copy, then locks the item and checks again against its
 * present remainder before moving the amount. A cancel goes through the same postLine with
 * auditing() false. The hooks hold no state of their own; they work on the engine or context
 * handed to them.
 */
#include "settlement/amortisation.h"

#include "core/figures/balances.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/forms/hotkeys.h"
#include "core/session/errors.h"
#include "forms/documents/engine.h"
#include "forms/documents/fields.h"
#include "forms/documents/window_kinds.h"
#include "forms/documents/locks.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"

#include <QSet>
#include <QSqlQuery>

#include <stdexcept>

namespace lumora::settlement {

using namespace lumora::documents;

namespace {

const char *const kLevels[] = {"KM1BM", "KM2BM", "KM3BM"};

// Amounts that sameValue counts as equal at 2 decimals do not exceed: 0.1 + 0.2 comes out a hair
// above 0.3 in binary and still fits a remainder of 0.3.
bool exceeds(double amount, double remaining)
{
    return amount > remaining && !core::sameValue(amount, remaining, 2);
}

class AmortisationHooks : public DocumentHooks
{
public:
    Outcome checkHeader(DocumentEngine &engine, SaveMode) override
    {
        if (engine.audited())
            return {};
        return RequireHeaderPlaces(engine.header(), {{QStringLiteral("KMBM"), {}, QStringLiteral("摊销帐户")},
                                                     {QStringLiteral("BMBM"), {}, QStringLiteral("部门")},
                                                     {QStringLiteral("JBRBM"), {}, QStringLiteral("经办人")}});
    }

    // Lines left at 0 go at the approval, not at the save: a saved document may still be
    // finished later.
    void beforeLines(DocumentEngine &engine, SaveMode mode) override
    {
        if (mode != SaveMode::BeforeAudit)
            return;
        db::Dataset &l = engine.lines();
        // Backwards, because a deletion moves the later rows up: with row 2 of 3 gone, the old row
        // 3 becomes row 2 and a forward loop would skip it.
        for (int row = l.RecordCount(); row >= 1; --row) {
            l.SetRecNo(row);
            if (core::sameValue(FieldNumber(l, "XTX"), 0, 2))
                l.Delete();
        }
    }

    // Against the remaining amount copied when the lines were filled; the posting checks the
    // item as it stands then.
    QString checkLine(DocumentEngine &engine, SaveMode mode) override
    {
        const db::Dataset &l = engine.lines();
        // A plain save may hold too large an amount; only the approval refuses it. XTX equal to
        // WTX passes and uses the item up.
        if (mode == SaveMode::BeforeAudit && exceeds(FieldNumber(l, "XTX"), FieldNumber(l, "WTX")))
            return kAmortisationExceedsMessage;
        return {};
    }

    void applyTotals(DocumentEngine &engine) override
    {
        db::Dataset &h = engine.header();
        SetFieldIfDifferent(h, "ZJE", AmortisationTotal(engine.lines()));
        // If the total was unchanged and no edit was under way, the header is still in Browse and
        // there is nothing to post.
        if (h.State() != db::DatasetState::Browse)
            h.Post();
    }

    QString summarySource(DocumentEngine &engine) const override { return FieldText(engine.lines(), "KMQC"); }

    // The prepaid documents' headers, which their own cancel locks too; their items are read
    // under them, line by line.
    void declareLocks(PostingContext &context) override
    {
        db::Dataset &l = context.lines();
        // Several lines can come from one document: three lines from two documents give two header
        // locks.
        QSet<QString> seen;
        for (int row = 1; row <= l.RecordCount(); ++row) {
            l.SetRecNo(row);
            const QString document = ColumnText(l, "DJID");
            if (!seen.contains(document)) {
                seen.insert(document);
                context.locks().addHeader(QStringLiteral("FSD"), document);
            }
        }
    }

    void postLine(PostingContext &context) override
    {
        db::Connection &c = context.connection();
        const db::Dataset &l = context.lines();
        // Exactly the item's account: a level-1 item and its sub-account's item of one document
        // are two items.
        const PrepaidItemKey key{ColumnText(l, "DJID"), FieldText(l, kLevels[0]), FieldText(l, kLevels[1]),
                                 FieldText(l, kLevels[2])};
        const double amount = ColumnNumber(l, "XTX");
        // Locked before it is compared, so that the remainder cannot change before the move.
        // Example: WTX was 100 at the fill and another document has since taken 80; a line with 60
        // passes checkLine but fails here against 20.
        const std::optional<PrepaidItem> item = LockPrepaidItem(c, key);
        if (!item)
            throw core::BusinessError(AmortisationItemGoneMessage(key.document));
        // Not tested on a cancel: that gives the amount back, so the remainder sets no limit.
        if (context.auditing() && exceeds(amount, item->wtx))
            throw core::BusinessError(AmortisationShortMessage(key.document));
        MovePrepaidItem(c, key, *item, amount, context.auditing());
    }
};

// Describes the kind in two parts: the returned k is the engine's, while w receives the settings
// of the window.
DocumentKind amortisationKind(documents::DocumentWindowKind &w)
{
    DocumentKind k;
    k.kind = kAmortisationKind;
    k.formClass = QStringLiteral("TFormJS_TXD");
    k.caption = QStringLiteral("待摊费用摊销单");
    k.header = HeaderSection::Department;
    w.personPost = QStringLiteral("结算岗");
    k.personLabel = QStringLiteral("经办人");
    w.barcodeBox = false;
    w.newDocumentLine = false;
    // Lines come from the department's open items; the operator may only drop some.
    k.generatedLines = true;
    k.generatedLinesDeletable = true;
    k.lineKeyColumn = QStringLiteral("DJID");
    // A department without open items still gives a document.
    k.noLinesRefusal.clear();
    w.lineFocusColumn = QStringLiteral("XTX");
    w.hotKeys.commands = {core::HotKey::FocusNumber,    core::HotKey::FocusDate,        core::HotKey::FocusDepartment,
                          core::HotKey::FocusExpenseAccount, core::HotKey::FocusPerson, core::HotKey::FocusRemark,
                          core::HotKey::FocusDrugColumn, core::HotKey::PrintFormatSetup, core::HotKey::Audit,
                          core::HotKey::PriorDocument,  core::HotKey::NextDocument,     core::HotKey::DeleteLine};
    k.hooks = [] { return std::make_unique<AmortisationHooks>(); };
    return k;
}

} // namespace

QString AmortisationShortMessage(const QString &document)
{
    return QStringLiteral("单据[") + document + QStringLiteral("]的[未摊销金额]已不足[本次摊销金额]，请刷新后重新填写！");
}

QString AmortisationItemGoneMessage(const QString &document)
{
    return QStringLiteral("单据[") + document + QStringLiteral("]已不存在或已取消审核，请刷新后重新填写！");
}

void RegisterAmortisationKind()
{
    // A local static is initialised once, even with several threads calling. If the registration
    // throws, it stays uninitialised and the next call tries again.
    static const bool registered = [] {
        {
            documents::DocumentWindowKind window;
            const documents::DocumentKind kind = amortisationKind(window);
            RegisterDocumentKind(kind, window);
        }
        return true;
    }();
    (void)registered;
}

const DocumentKind &AmortisationKind()
{
    RegisterAmortisationKind();
    const DocumentKind *k = FindDocumentKind(kAmortisationKind);
    if (!k)
        throw std::logic_error("the amortisation kind is not registered");
    return *k;
}

QList<LedgerAccount> ExpenseAccounts(db::Connection &connection)
{
    return MappedAccounts(connection, {QStringLiteral("营业费用"), QStringLiteral("管理费用"), QStringLiteral("财务费用")});
}

void FillAmortisationLines(DocumentEngine &engine)
{
    db::Dataset &l = engine.lines();
    if (!engine.isOpen() || engine.audited() || !l.Active())
        return;
    LineEventsPaused quiet(engine);
    // An unfinished edit is dropped, not posted, since the lines are deleted next.
    if (l.State() != db::DatasetState::Browse)
        l.Cancel();
    while (!l.IsEmpty()) {
        l.Last();
        // A refused deletion has to leave the loop: the line would stay last and be tried for
        // ever.
        if (!l.Delete())
            throw db::Abort();
    }
    // Read after the old lines are gone, so clearing the department also empties the document.
    const QString department = FieldText(engine.header(), "BMBM");
    if (department.isEmpty())
        return;
    QSqlQuery q = engine.connection().query(
        QStringLiteral("select Z.ID,Z.RQ,Z.ZY,M.KM1BM,M.KM2BM,M.KM3BM,M.KMBM,M.KMQC,M.DTX,M.ETX,M.WTX,Z.JBRMC,Z.ZDR,"
                       "Z.SHR,M.BZ from FSD_ZB Z join FSD_MX M on Z.ID=M.ID "
                       "where Z.SH=? and Z.BMBM=? and M.WTX>0 order by Z.RQ,Z.ID,M.XH"),
        {QStringLiteral("T"), department});
    // Same order as the select list from its third column on: copied[8], WTX, takes q.value(10). A
    // column added to one has to be added to the other at the same place. XTX is left out, as it
    // is the operator's to enter.
    static const char *const copied[] = {"ZY", "KM1BM", "KM2BM", "KM3BM", "KMBM", "KMQC", "DTX", "ETX", "WTX",
                                         "JBRMC", "ZDR", "SHR", "BZ"};
    LineFillNumbering numbering(engine);
    while (q.next()) {
        l.Append();
        // The form numbers its lines as they are added; the engine alone numbers them here.
        if (FieldText(l, "ID").isEmpty())
            engine.numberNewLine(100);
        l.FieldByName(QStringLiteral("DJID")).SetValue(q.value(0));
        l.FieldByName(QStringLiteral("DJRQ")).SetValue(q.value(1));
        for (int i = 0; i < int(std::size(copied)); ++i)
            l.FieldByName(QLatin1String(copied[i])).SetValue(q.value(i + 2));
        l.Post();
    }
    if (!l.IsEmpty())
        l.First();
}

double AmortisationTotal(const db::Dataset &lines)
{
    double sum = 0;
    if (lines.Active()) {
        const db::Field &amount = lines.FieldByName(QStringLiteral("XTX"));
        // ValueAt counts rows from 0, unlike SetRecNo, and the current row stays where it is.
        for (int row = 0; row < lines.RecordCount(); ++row)
            sum += db::convert::toFloat(lines.ValueAt(row, amount));
    }
    // Rounded once, on the sum: 0.1 taken three times adds up to 0.30000000000000004.
    return core::RoundMoney(QStringLiteral("本次摊销金额合计"), sum);
}

} // namespace lumora::settlement
