/*
 * Works out a sales return's money, decides whether it may be saved, and turns it into stock and
 * customer postings. The free functions hold the arithmetic and the line rules and keep no state;
 * ReturnSlipHooks calls them from the engine's steps. On the save side checkHeader reads the
 * customer's kind into m_member and m_insured, and applyTotals later passes both to the settlement
 * check, so it depends on checkHeader having run for the same customer. On the audit side
 * declareLocks names the stock rows that postLine will move, and postDocument then settles the
 * customer's balance and member figures. A cancel takes the same path with the directions turned
 * round.
 */
#include "sales/return/return_hooks.h"

#include "core/dm.h"
#include "core/figures/balances.h"
#include "core/figures/numeric.h"
#include "core/session/settings.h"
#include "core/session/texts.h"
#include "forms/documents/locks.h"
#include "platform/db/connection.h"
#include "sales/lines/dataset_helpers.h"
#include "sales/slip/payment.h"
#include "sales/lines/pricing.h"

#include <QSqlQuery>

namespace lumora::sales {

using namespace lumora::documents;
using namespace detail;

namespace {

// True for lines whose CB is "N", whatever the case or padding. Such lines get no cost, need
// neither warehouse nor quantity, and take no stock lock.
bool notInStock(const db::Dataset &lines)
{
    return text(lines, "CB").trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) == 0;
}

} // namespace

ReturnTotals RecalcReturnTotals(db::Dataset &header, db::Dataset &lines)
{
    ReturnTotals t;
    double quantity = 0, packs = 0, loose = 0, amount = 0, tax = 0, total = 0, discount = 0, cost = 0, margin = 0;
    {
        KeepRecNo keep(lines);
        for (int row = 1; row <= lines.RecordCount(); ++row) {
            lines.SetRecNo(row);
            // A row without a drug code is passed over: its figures stay as they are and it counts
            // in no sum.
            if (text(lines, "YPBM").trimmed().isEmpty())
                continue;
            const double sl = number(lines, "SL"), je = number(lines, "JE");
            if (!notInStock(lines)) {
                // With CBJJ 8.50, SL 3 and JE 36.00, XSCB becomes 25.50 and XSML 10.50. The margin
                // is taken from the already rounded cost, so cost and margin add up to JE.
                const double lineCost = core::RoundMoney(QStringLiteral("销售成本"), number(lines, "CBJJ") * sl);
                setFigure(lines, "XSCB", lineCost, 2);
                setFigure(lines, "XSML", core::RoundMoney(QStringLiteral("销售毛利"), je - lineCost), 2);
            } else {
                clearField(lines, "CBJJ");
                clearField(lines, "XSCB");
                setFigure(lines, "XSML", je, 2);
            }
            // What the line saves against its original price: YJ 12 × SL 3 = 36.00, less JE 32.40,
            // gives ZKJE 3.60. Lines flagged ZP, lines at ZK 100 and lines with no positive saving
            // have ZKJE cleared, so a value left from earlier terms cannot stay in the total.
            const double saved = core::RoundMoney(QString(), core::RoundMoney(QString(), number(lines, "YJ") * sl) - je);
            if (!flag(lines, "ZP") && !core::sameValue(number(lines, "ZK"), 100, 4) && saved > 0
                && !core::isZero(saved, 2))
                setFigure(lines, "ZKJE", saved, 2);
            else
                clearField(lines, "ZKJE");
            postIfEditing(lines);
            quantity += sl;
            packs += number(lines, "JS");
            loose += number(lines, "SS");
            amount += je;
            tax += number(lines, "SE");
            total += number(lines, "HJ");
            // Discount, cost and margin are read back from the row after the writes above, so the
            // header sums the rounded line figures and not the raw products.
            discount += number(lines, "ZKJE");
            cost += number(lines, "XSCB");
            margin += number(lines, "XSML");
        }
    }
    const PointsBase points = LinePointsBase(lines);
    t.pointsBase = points.base;
    t.extraPoints = points.extra;
    // Pairs each header column with the label RoundMoney is given and the sum gathered above; a
    // further total needs its own accumulator in the loop and a row here.
    const struct
    {
        const char *column;
        const char *label;
        double value;
    } sums[] = {{"ZSL", "总数量", quantity}, {"ZJS", "总件数", packs},   {"ZSS", "总散数", loose},
                {"ZJE", "总金额", amount},   {"ZSE", "总税额", tax},     {"ZHJ", "总合计", total},
                {"ZZK", "总折扣", discount}, {"ZCB", "总成本", cost},    {"ZML", "总毛利", margin}};
    // An audited header keeps its stored totals; the points are returned to the caller either way.
    if (header.Active() && !header.IsEmpty() && !flag(header, "SH")) {
        for (const auto &s : sums)
            setFigure(header, s.column, core::RoundMoney(QString::fromUtf8(s.label), s.value), 2);
        postIfEditing(header);
    }
    return t;
}

void ApplyReturnAmounts(db::Dataset &header)
{
    if (!header.Active() || header.IsEmpty() || flag(header, "SH"))
        return;
    // Reads ZHJ, so RecalcReturnTotals has to come first. With ZHJ 100, TJE 5 and XJS 60, YJS is
    // 95, WJS 35 and EJS 60.
    const double due = core::RoundMoney(QString(), number(header, "ZHJ") - number(header, "TJE"));
    const double now = number(header, "XJS");
    setFigure(header, "YJS", due, 2);
    setFigure(header, "WJS", core::RoundMoney(QString(), due - now), 2);
    setFigure(header, "EJS", now, 2);
    postIfEditing(header);
}

QString ReturnSlipLineRefusal(const db::Dataset &lines, bool acceptanceChecks)
{
    const QString cb = text(lines, "CB").trimmed().toUpper();
    auto empty = [&lines](const char *column) { return text(lines, column).trimmed().isEmpty(); };
    // Each failing check overwrites the item before it, so the order of the checks decides which
    // one the user is told about.
    QString item;
    if (cb != QLatin1String("N")) {
        if (empty("CKBM"))
            item = QStringLiteral("仓库");
        // A line flagged ZP may stand with quantity zero; the warehouse is still asked for.
        if (!flag(lines, "ZP") && core::isZero(number(lines, "SL"), 4))
            item = QStringLiteral("数量");
    }
    // Asked of CB "N" lines too, but only for lines flagged JG and while the setting demands the
    // code.
    if (flag(lines, "JG") && empty("UID") && core::Settings().SupervisionCodeRequired)
        item = QStringLiteral("电子监管码");
    if (cb == QLatin1String("A") && empty("SCPH"))
        item = QStringLiteral("生产批号");
    // The expiry date is required only where the line carries a shelf life, that is YXQX above
    // zero.
    if (lines.FieldByName(QStringLiteral("YXQX")).AsInteger() > 0 && lines.FieldByName(QStringLiteral("YXQZ")).IsNull())
        item = QStringLiteral("有效期至");
    if (acceptanceChecks) {
        if (empty("YSJL"))
            item = QStringLiteral("验收结论");
        if (empty("ZLZK"))
            item = QStringLiteral("质量状况");
        if (empty("BZQK"))
            item = QStringLiteral("包装情况");
    }
    return item.isEmpty() ? QString() : core::LineNotFilled(item);
}

StockPosting ReturnSlipPosting(const db::Dataset &line, const QString &department, const QVariant &returnDate,
                               AuditDirection direction)
{
    StockPosting p;
    // These four parts must stay the same, in the same order, as the key declareLocks adds;
    // otherwise the row posted would not be the row locked.
    p.key = {department, text(line, "CKBM"), text(line, "YPBM"), text(line, "SCPH")};
    p.warehouseName = text(line, "CKMC");
    // Only the direction turns on a cancel. Quantity and value are passed unchanged, so the cancel
    // takes out exactly what the audit brought in.
    p.direction = direction == AuditDirection::Audit ? StockDirection::In : StockDirection::Out;
    p.quantity = number(line, "SL");
    // The goods come back at the cost they left with, not at the row's average.
    p.value = number(line, "XSCB");
    p.costMethod = text(line, "CB");
    // The batch's supplier, maintenance date, location and remark stay as its receipt left them.
    for (const char *column : {"SCRQ", "YXQX", "YXQZ"})
        p.copied.insert(QLatin1String(column), line.FieldByName(QLatin1String(column)).Value());
    p.created.insert(QStringLiteral("RKRQ"), returnDate);
    p.action = AuditActionName(direction);
    return p;
}

ReturnSlipHooks::ReturnSlipHooks() = default;
// Defined here because the header only forward-declares db::Dataset, and unique_ptr needs the
// complete type to delete it.
ReturnSlipHooks::~ReturnSlipHooks() = default;

QList<documents::HeaderPlace> ReturnSlipHooks::requiredPlaces() const
{
    return {{QStringLiteral("DWBM"), {}, QStringLiteral("客户")},
            {QStringLiteral("BMBM"), {}, QStringLiteral("部门")},
            {QStringLiteral("JBRBM"), {}, QStringLiteral("业务员")},
            {QStringLiteral("JSFSBM"), {}, QStringLiteral("结算方式")}};
}

Outcome ReturnSlipHooks::checkHeader(DocumentEngine &engine, SaveMode)
{
    db::Dataset &header = engine.header();
    const db::Connection &c = engine.connection();
    const QDateTime date = header.FieldByName(QStringLiteral("RQ")).AsDateTime();
    if (date.isValid()) {
        // The due date is RQ's day plus FKQX days at midnight: a return of the 10th at 14:30 with
        // FKQX 5 falls due on the 15th at 00:00. FKQZ is written only when it differs.
        const QDateTime due(date.date().addDays(header.FieldByName(QStringLiteral("FKQX")).AsInteger()), QTime(0, 0));
        if (header.FieldByName(QStringLiteral("FKQZ")).AsDateTime() != due)
            header.FieldByName(QStringLiteral("FKQZ")).SetAsDateTime(due);
    }
    const Outcome missing = RequireHeaderPlaces(header, requiredPlaces());
    if (!missing.done())
        return missing;

    // Cleared before the read, since the hooks object outlives one save: a customer code that
    // finds no row must not inherit the previous customer's flags.
    m_member = m_insured = false;
    c.read(QStringLiteral("select DWLX,SB_FLAG from BM_WLDW where BM=?"), {text(header, "DWBM")}, [&](QSqlQuery &customer) {
        if (customer.next()) {
            m_member = db::convert::toInteger(customer.value(0)) == 3;
            m_insured =
                db::convert::toText(customer.value(1)).trimmed().compare(QLatin1String("T"), Qt::CaseInsensitive) == 0;
        }
    });
    const QVariant methodKind = c.scalar(QStringLiteral("select LX from BM_JSFS where BM=?"), {text(header, "JSFSBM")});
    // A method code without a row, or with a null LX, is not refused here; the null test keeps it
    // from being converted to a number and compared.
    if (!m_member && !methodKind.isNull() && db::convert::toInteger(methodKind) == kStoredValue)
        return Outcome::refused(core::PlainCustomerCannotUse(QStringLiteral("储值卡")), QStringLiteral("JSFSBM"));

    if (!engine.audited()) {
        // The order matters: the line sums give ZHJ, ZHJ gives WJS, and the test below reads WJS.
        // With 95 due and 100 paid now, WJS is −5 and the save is refused; the zero test lets a
        // mere rounding remainder through.
        RecalcReturnTotals(header, engine.lines());
        ApplyReturnAmounts(header);
        if (number(header, "WJS") < 0 && !core::isZero(number(header, "WJS"), 2))
            return Outcome::refused(QStringLiteral("[本次现付]不能大于[应付]！"), QStringLiteral("XJS"));
        // The rows' own refusals come before the lines are walked; the points follow the lines.
        const SettlementResult settled =
            CheckSettlement(header, engine.settlement(), SettlementInput{.member = m_member});
        if (!settled.refusal.isEmpty())
            return Outcome::refused(settled.refusal, QStringLiteral("JSFSBM"));
    }
    postIfEditing(header);
    return {};
}

QString ReturnSlipHooks::checkLine(DocumentEngine &engine, SaveMode mode)
{
    // The three acceptance columns are demanded only in review mode and only by silent saves and
    // the save before the audit; other saves may leave them empty.
    const bool acceptance = engine.reviewMode() && (mode == SaveMode::Silent || mode == SaveMode::BeforeAudit);
    return ReturnSlipLineRefusal(engine.lines(), acceptance);
}

void ReturnSlipHooks::applyTotals(DocumentEngine &engine)
{
    db::Dataset &header = engine.header();
    // Sums the lines again to obtain the points, which the settlement call in checkHeader did not
    // have.
    const ReturnTotals totals = RecalcReturnTotals(header, engine.lines());
    ApplyReturnAmounts(header);
    CheckSettlement(header, engine.settlement(),
                    SettlementInput{.member = m_member,
                                    .insured = m_insured,
                                    .pointsBase = totals.pointsBase,
                                    .extraPoints = totals.extraPoints});
    postIfEditing(header);
}

void ReturnSlipHooks::declareLocks(PostingContext &context)
{
    LockPlan &plan = context.locks();
    db::Dataset &lines = context.lines();
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        // Lines with CB "N" ask for no stock lock; the customer is locked even when no line does.
        if (!notInStock(lines))
            plan.addStock({context.owningDepartment(), text(lines, "CKBM"), text(lines, "YPBM"), text(lines, "SCPH")},
                          text(lines, "CKMC"));
    }
    plan.addPartner(text(context.header(), "DWBM"));
}

void ReturnSlipHooks::postLine(PostingContext &context)
{
    context.stock().post(ReturnSlipPosting(context.lines(), context.owningDepartment(),
                                           context.header().FieldByName(QStringLiteral("RQ")).Value(),
                                           context.direction()));
}

void ReturnSlipHooks::postDocument(PostingContext &context)
{
    db::Connection &c = context.connection();
    db::Dataset &header = context.header();
    const bool in = context.auditing();
    // Built on first use with this context's connection and kept for later postings, so those have
    // to run over the same connection. Closing and reopening it each time reads the customer's row
    // afresh.
    if (!m_partner) {
        m_partner = std::make_unique<db::Dataset>(&c);
        m_partner->SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
        m_partner->SetUpdateTable(QStringLiteral("BM_WLDW"));
    }
    db::Dataset &partner = *m_partner;
    partner.Close();
    partner.SetParams({text(header, "DWBM")});
    partner.Open();
    // What was not paid back at once the company now owes the customer.
    core::AdjustPartnerBalance(partner, QStringLiteral("YINFYE"), in, number(header, "WJS"), true);
    // The return takes back what the sale booked on the member.
    core::PostMemberSale(partner, header, in ? 0 : 1, context.input().businessDate, context.input().pointsDecimals);
    // Post stores the edited row in the dataset and ApplyUpdates sends it to the database. If
    // either fails, the throw stops the posting, so it does not carry on with the stock moved and
    // the customer's balance unchanged.
    if (partner.Active() && partner.State() != db::DatasetState::Browse && !partner.Post())
        throw db::Abort();
    if (partner.Active() && partner.UpdatesPending() && !partner.ApplyUpdates(false))
        throw db::Abort();
    partner.Close();
    // The stock poster gathers warnings over all the lines; they are handed on once here and then
    // cleared so that they are not reported a second time.
    for (const QString &warning : context.stock().warnings())
        context.warn(warning);
    context.stock().clearWarnings();
}

} // namespace lumora::sales
