/*
 * Brings the partners' opening balances into their rows in BM_WLDW. The free functions fill a line
 * while it is edited: numbering, partner, kind, amounts. The hooks then check the line and, on
 * approval or cancel, declare the locks and move the balance columns that kindPostings gives for
 * the line's kind. Approval is refused when a partner and kind occur twice, cancel when an
 * approved settlement already names one of the document's lines. The texts in KXLX tie editing and
 * posting together, so both must use the same spelling.
 */
#include "opening/partner_balances.h"

#include "core/figures/balances.h"
#include "core/figures/numbering.h"
#include "core/figures/rounding.h"
#include "core/lists/typed_lookups.h"
#include "core/session/errors.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "forms/documents/window_kinds.h"
#include "forms/documents/locks.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/dialect.h"

#include <QHash>
#include <QSqlQuery>

#include <memory>

namespace lumora::opening {

using namespace lumora::documents;

namespace {

// Spelled as in the posting table below; SetLineKind compares with these two to decide whether
// JSQZ is filled.
const QString kReceivable = QStringLiteral("应收账款");
const QString kPayable = QStringLiteral("应付账款");

// What each kind moves on the partner's row: the column and the line's amount added to it.
struct Movement
{
    const char *column;
    const char *amount;
};
struct KindPosting
{
    const char *kind;
    QList<Movement> moves;
};
// One line can move several columns: a 会员充值 line with YJS 100, EJS 30 and WJS 70 adds 100 to
// CARD_CZ, 30 to CARD_XF, and 70 to both CARD_YE and YUSYE. The names are compared with the stored
// KXLX, so renaming one here leaves existing lines of that kind without a posting.
const QList<KindPosting> &kindPostings()
{
    static const QList<KindPosting> postings{
        {"应收账款", {{"YINSYE", "WJS"}}},
        {"应付账款", {{"YINFYE", "WJS"}}},
        {"预收账款", {{"YUSYE", "WJS"}}},
        {"预付账款", {{"YUFYE", "WJS"}}},
        {"会员充值", {{"CARD_CZ", "YJS"}, {"CARD_XF", "EJS"}, {"CARD_YE", "WJS"}, {"YUSYE", "WJS"}}},
        {"会员积分", {{"LJJF", "YJS"}, {"DXJF", "EJS"}, {"SYJF", "WJS"}}},
        {"累计消费", {{"LJXF", "WJS"}}},
    };
    return postings;
}

// The settling lines that may name an opening line: receipts, payments and write-offs.
const char *const kSettlingDocuments[] = {"SKD", "FKD", "HXD"};

// The session's current date at midnight, so new lines carry no time of day.
QDateTime businessDate()
{
    return QDateTime(core::Session().CurrentRQ, QTime(0, 0));
}

class OpeningPartnerHooks : public DocumentHooks
{
public:
    QString checkLine(DocumentEngine &engine, SaveMode) override
    {
        const db::Dataset &l = engine.lines();
        // Every check runs; the last that fails is the one reported.
        QString label;
        if (FieldText(l, "JBRMC").trimmed().isEmpty())
            label = QStringLiteral("经办人");
        if (FieldText(l, "BMBM").trimmed().isEmpty())
            label = QStringLiteral("部门");
        if (FieldText(l, "KXLX").trimmed().isEmpty())
            label = QStringLiteral("款项类型");
        return label.isEmpty() ? QString() : core::LineNotFilled(label);
    }

    void applyTotals(DocumentEngine &engine) override
    {
        // The catalogue has no name for the kind, so the summary is written here.
        db::Dataset &lines = engine.lines();
        // The first line's partner stands for the whole document, and the lines are left on that
        // record.
        lines.First();
        const QString text = QStringLiteral("期初往来余额[") + FieldText(lines, "DWMC") + QLatin1Char(']');
        SetTextIfDifferent(engine.header(), QStringLiteral("ZY"), text.left(50));
    }

    QString summarySource(DocumentEngine &engine) const override { return FieldText(engine.lines(), "DWMC"); }

    // Looks through the approved receipts, payments and write-offs for a line that points back at
    // this document. The DJID must be that of one of its lines, and the partner of that line must
    // be the settlement's own. The first hit refuses the cancel.
    QString cancelRefusal(const DocumentKind &, const db::Dataset &header, const PostingInput &) override
    {
        db::Connection *c = header.GetConnection();
        // Without a connection or a number there is nothing to look up, so the cancel is not
        // refused here.
        if (!c || FieldText(header, "ID").isEmpty())
            return {};
        for (const char *kind : kSettlingDocuments) {
            const QString sql =
                QStringLiteral("select 1 from %1_MX M join %1_ZB Z on Z.ID=M.ID where Z.SH=? and ")
                    .arg(QLatin1String(kind))
                + c->dialect().likeTest(QStringLiteral("M.DJLX"))
                + QStringLiteral(" and exists (select 1 from QCWLD_MX L where L.ID=? and L.DJID=M.DJID "
                                 "and L.DWBM=Z.DWBM)");
            // The values follow the order of the placeholders: the approval flag, the pattern, the
            // document number. The kind is escaped before the percent signs are put around it, so
            // that only those act as wildcards.
            QSqlQuery q = c->query(sql, {QStringLiteral("T"), QLatin1Char('%') + db::LikeEscaped(kOpeningPartnerKind)
                                                                  + QLatin1Char('%'),
                                         FieldText(header, "ID")});
            if (q.next())
                return core::kOtherSettlementsMessage;
        }
        return {};
    }

    // Settlement finds an opening line by partner and kind, so an audited document holds at most
    // one of each. The save before the approval keeps the edits; the stored lines are checked.
    void beginPosting(PostingContext &context) override
    {
        // Cancel skips the check, so an approved document that does hold duplicates can still be
        // taken back.
        if (context.direction() != AuditDirection::Audit)
            return;
        if (const QString refusal = DuplicateLineRefusal(context.lines()); !refusal.isEmpty())
            throw PostingRefused(refusal);
    }

    void declareLocks(PostingContext &context) override
    {
        // The lines after the header, as a settlement that takes from them locks them.
        context.locks().addOrderLines(QStringLiteral("QCWLD_MX"), FieldText(context.header(), "ID"));
        // postLine reads a partner's row, changes the sums and writes them back. Without the lock,
        // two postings for the same partner could overwrite each other's result.
        db::Dataset &lines = context.lines();
        for (int row = 1; row <= lines.RecordCount(); ++row) {
            lines.SetRecNo(row);
            const QString partner = FieldText(lines, "DWBM");
            if (!partner.isEmpty())
                context.locks().addPartner(partner);
        }
    }

    void postLine(PostingContext &context) override
    {
        const db::Dataset &line = context.lines();
        const QString kind = FieldText(line, "KXLX");
        const KindPosting *posting = nullptr;
        // The names in the table are distinct, so at most one entry matches.
        for (const KindPosting &p : kindPostings())
            if (kind == QString::fromUtf8(p.kind))
                posting = &p;
        const QString partner = FieldText(line, "DWBM");
        // An unknown kind or an empty partner moves nothing and raises no error.
        if (!posting || partner.isEmpty())
            return;
        // One dataset is made at the first posted line and reused. It is closed and opened again
        // for each line, so a partner named on two lines is read with the first line's change
        // already in it.
        if (!m_partner) {
            m_partner = std::make_unique<db::Dataset>(&context.connection());
            m_partner->SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
            m_partner->SetUpdateTable(QStringLiteral("BM_WLDW"));
        }
        db::Dataset &row = *m_partner;
        row.Close();
        row.SetParams({partner});
        row.Open();
        // A partner no longer in the master data is passed over.
        if (row.IsEmpty())
            return;
        // The auditing flag gives the direction, so approval and cancel share the same list of
        // moves.
        for (const Movement &m : posting->moves)
            core::AdjustPartnerBalance(row, QLatin1String(m.column), context.auditing(),
                                       FieldNumber(line, m.amount), true);
        // A row that no move changed is still in Browse and needs no write. A failed write throws,
        // so the posting does not go on to the next line.
        if (row.State() != db::DatasetState::Browse && !row.Post())
            throw db::Abort();
        row.Close();
    }

private:
    std::unique_ptr<db::Dataset> m_partner;
};

// Fills both halves of the registration: the document's settings are returned, the window's
// settings go out through w.
DocumentKind openingPartnerKind(documents::DocumentWindowKind &w)
{
    DocumentKind k;
    k.kind = kOpeningPartnerKind;
    w.savesBeforeApprovalRight = true;
    w.reportsAuditAlways = true;
    k.formClass = QStringLiteral("TFormQC_WLD");
    k.caption = QStringLiteral("期初往来余额单");
    k.header = HeaderSection::None;
    w.barcodeBox = false;
    k.lineKeyColumn = QStringLiteral("DWBM");
    k.noLinesRefusal = QStringLiteral("还没有填写往来余额明细呢！");
    k.hooks = [] { return std::make_unique<OpeningPartnerHooks>(); };
    return k;
}

} // namespace

// Taken from the posting table, in its order, so a kind offered from this list has a posting.
const QStringList &PartnerBalanceKinds()
{
    static const QStringList kinds = [] {
        QStringList list;
        for (const KindPosting &p : kindPostings())
            list << QString::fromUtf8(p.kind);
        return list;
    }();
    return kinds;
}

void RegisterOpeningPartnerKind()
{
    static const bool registered = [] {
        DocumentWindowKind window;
        const DocumentKind kind = openingPartnerKind(window);
        RegisterDocumentKind(kind, window);
        return true;
    }();
    (void)registered;
}

const DocumentKind &OpeningPartnerKind()
{
    RegisterOpeningPartnerKind();
    return *FindDocumentKind(kOpeningPartnerKind);
}

// A new line refers to itself: DJLX marks it as the document's own and DJID holds the document's
// number. DuplicateLineRefusal counts only lines with that mark, and cancelRefusal finds
// settlements through DJID.
void NumberNewOpeningLine(DocumentEngine &engine)
{
    engine.numberNewLine(100);
    db::Dataset &l = engine.lines();
    l.FieldByName(QStringLiteral("DJLX")).SetAsString(kOwnLineKind);
    l.FieldByName(QStringLiteral("DJID")).SetAsString(engine.number());
    l.FieldByName(QStringLiteral("DJRQ")).SetAsDateTime(businessDate());
}

// Typed text is searched by code and initials and may bring several partners; otherwise the text
// must be the exact code. The dataset needs its connection beforehand, as the typed search asks it
// for the dialect.
void FindPartners(db::Dataset &partners, const QString &text, bool typed)
{
    partners.Close();
    if (typed) {
        const core::SqlCondition q = core::TypedPartnerQuery(partners.GetConnection()->dialect(), text,
                                                             core::TypedCode | core::TypedInitials, false);
        partners.SetSQL(q.sql);
        partners.SetParams(q.params);
    } else {
        partners.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
        partners.SetParams({text});
    }
    partners.Open();
}

// Copies the partner on the dataset's current row into the line. With a closed or empty dataset
// the code, name and handler are emptied, and the kind falls back to 应收账款.
void SetLinePartner(DocumentEngine &engine, const db::Dataset &partners)
{
    db::Dataset &l = engine.lines();
    const bool found = partners.Active() && !partners.IsEmpty();
    SetFieldIfDifferent(l, "DWBM", found ? FieldText(partners, "BM") : QString());
    SetFieldIfDifferent(l, "DWMC", found ? FieldText(partners, "MC") : QString());
    QString handler;
    // LLR holds a staff code, while the line stores the name. With no code the handler stays
    // empty, and checkLine refuses the line until one is entered.
    if (found && !FieldText(partners, "LLR").isEmpty())
        handler = db::convert::toText(engine.connection().scalar(QStringLiteral("select MC from BM_YG where BM=?"),
                                                                 {FieldText(partners, "LLR")}));
    SetFieldIfDifferent(l, "JBRMC", handler);
    // Only a DWLX of 1 gives 应付账款; other values give 应收账款.
    const bool supplier = found && partners.FieldByName(QStringLiteral("DWLX")).AsInteger() == 1;
    SetLineKind(engine, supplier ? kPayable : kReceivable);
}

// Sets the kind and keeps JSQZ in step: the business date for receivables and payables, empty for
// other kinds. It is cleared only when it holds a value, so that an empty field is not written
// again.
void SetLineKind(DocumentEngine &engine, const QString &kind)
{
    db::Dataset &l = engine.lines();
    SetFieldIfDifferent(l, "KXLX", kind);
    if (kind == kReceivable || kind == kPayable)
        l.FieldByName(QStringLiteral("JSQZ")).SetAsDateTime(businessDate());
    else if (!l.FieldByName(QStringLiteral("JSQZ")).IsNull())
        l.FieldByName(QStringLiteral("JSQZ")).Clear();
}

// The open amount is YJS less EJS, to two decimals with halves rounded away from zero: 100 and 30
// give 70, and 10.125 with nothing settled gives 10.13.
void ApplyLineAmounts(DocumentEngine &engine)
{
    db::Dataset &l = engine.lines();
    SetFieldIfDifferent(l, "WJS", core::roundHalfAway(FieldNumber(l, "YJS") - FieldNumber(l, "EJS"), 2));
}

// A department whose QY_FLAG is not T counts as not found.
std::optional<CodeAndName> FindDepartment(db::Connection &connection, const QString &code)
{
    QSqlQuery q = connection.query(QStringLiteral("select BM,MC from BM_BM where BM=? and QY_FLAG=?"),
                                   {code, QStringLiteral("T")});
    if (!q.next())
        return std::nullopt;
    return CodeAndName{q.value(0).toString(), q.value(1).toString()};
}

// The code must belong to the given department: a valid code from another department also gives no
// result.
std::optional<CodeAndName> FindHandler(db::Connection &connection, const QString &department, const QString &code)
{
    QSqlQuery q = connection.query(QStringLiteral("select BM,MC from BM_YG where BMBM=? and BM=? and QY_FLAG=?"),
                                   {department, code, QStringLiteral("T")});
    if (!q.next())
        return std::nullopt;
    return CodeAndName{q.value(0).toString(), q.value(1).toString()};
}

// Counts the document's own lines by partner and kind and words the refusal for the first pair
// found more than once. Two 应收账款 lines and one 应付账款 line for a partner are refused with a count of
// 2. Further duplicates show only at the next attempt.
QString DuplicateLineRefusal(const db::Dataset &lines)
{
    if (!lines.Active())
        return {};
    const db::Field &djlx = lines.FieldByName(QStringLiteral("DJLX"));
    const db::Field &code = lines.FieldByName(QStringLiteral("DWBM"));
    const db::Field &name = lines.FieldByName(QStringLiteral("DWMC"));
    const db::Field &kind = lines.FieldByName(QStringLiteral("KXLX"));
    // Partner code and kind, in the order the lines first name them.
    QList<QPair<QString, QString>> order;
    // The hash has no order of its own, so the separate list decides which duplicate is reported
    // first.
    QHash<QPair<QString, QString>, int> counts;
    QHash<QPair<QString, QString>, QString> names;
    // ValueAt counts rows from 0, unlike SetRecNo, and reads them without moving the current line.
    for (int row = 0; row < lines.RecordCount(); ++row) {
        const QString partner = db::convert::toText(lines.ValueAt(row, code)).trimmed();
        if (partner.isEmpty() || db::convert::toText(lines.ValueAt(row, djlx)) != kOwnLineKind)
            continue;
        const QPair<QString, QString> key{partner, db::convert::toText(lines.ValueAt(row, kind))};
        if (!counts.contains(key)) {
            order << key;
            names.insert(key, db::convert::toText(lines.ValueAt(row, name)));
        }
        ++counts[key];
    }
    for (const auto &key : order) {
        const int n = counts.value(key);
        if (n > 1) {
            const QString count = QString::number(n);
            return QLatin1Char('[') + names.value(key) + QStringLiteral("]的[") + key.second + QStringLiteral("]在本单中有[")
                   + count + QStringLiteral("]条记录!\r\r为了方便会计核算，请将它们分开，用[") + count
                   + QStringLiteral("]个[期初往来余额单]分别填写。");
        }
    }
    return {};
}

} // namespace lumora::opening
