/*
 * Checks, totals and posts a sales slip for the document engine, and lists what has to be refused
 * or asked before an audit. The save hooks build on one another in the order checkHeader,
 * beforeLines, checkLine, applyTotals: the customer and points values found with the header are
 * used again for the totals. The posting hooks declareLocks, beginPosting, postLine and
 * postDocument share one Posting object with the order's lines and the vouchers. They serve audit
 * and cancel alike, with context.auditing() giving the direction. The pre-audit functions write
 * nothing to the database and return steps for the caller to act on.
 */
#include "sales/slip/slip_hooks.h"

#include "core/dm.h"
#include "core/figures/balances.h"
#include "core/figures/expiry.h"
#include "core/figures/numeric.h"
#include "core/forms/form_routines.h"
#include "core/members/card_password.h"
#include "core/session/errors.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "forms/documents/locks.h"
#include "forms/documents/row_writes.h"
#include "forms/documents/stock_posting.h"
#include "platform/db/connection.h"
#include "platform/db/error.h"
#include "platform/sys/secrets.h"
#include "sales/lines/dataset_helpers.h"
#include "sales/slip/payment.h"
#include "sales/lines/pricing.h"
#include "sales/lines/prescriptions.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>

#include <optional>
#include <vector>

namespace lumora::sales {

using namespace lumora::documents;
using namespace detail;

namespace {

// A blank CB counts as kept in stock, since nothing but "N" in either case takes a line out of the
// stock checks and postings.
bool notInStock(const db::Dataset &lines)
{
    return text(lines, "CB").trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) == 0;
}

// Sums of quantities leave tiny remainders, so a value that counts as zero at the given decimals
// is not positive. The loops that use up a quantity rely on this to stop.
bool positive(double value, int decimals = 4)
{
    return value > 0 && !core::isZero(value, decimals);
}

// The lines a slip posts: kept in stock and, on the counter, of any sign but 0 (a counter line
// taking goods back is posted as it stands); elsewhere above 0.
bool postsStock(const db::Dataset &lines, bool counterSlip)
{
    if (notInStock(lines))
        return false;
    const double sl = number(lines, "SL");
    // A quantity of -2 posts on a counter slip and is passed over on any other.
    return counterSlip ? !core::isZero(sl, 4) : positive(sl);
}

// Used when a counter slip's goods go out. Its cancel carries the action text of the posting
// context instead.
const QString kCounterPostingAction = QStringLiteral("落单");

// The server's time on the slip's own connection (a counter posting may run on a thread of its own).
QDateTime serverNow(const db::Connection &c)
{
    const QDateTime now = c.scalar(QStringLiteral("select ") + c.dialect().now()).toDateTime();
    // Without a valid time the slip could not be dated, so the failure is raised here and no empty
    // date reaches the header or the settlement record.
    if (!now.isValid())
        throw db::DbError(QStringLiteral("无法读取服务器时间"));
    return now;
}

// ---- Sales order lines ------------------------------------------------------------------------

struct OrderLine
{
    // XH, the line's number within the order. Together with the order's number it addresses the
    // row when the quantities are written back.
    int xh = 0;
    QString drug;
    // Delivered and still open quantity. Whatever is added to one is taken from the other, so
    // their sum stays the same. The open quantity falls below 0 once the line is over-delivered.
    double yfsl = 0, wfsl = 0;
    // Set by shift; write leaves the rows without it untouched.
    bool moved = false;
};

// What one slip line moved on one order line (order line 0: nothing was open).
struct OrderMove
{
    // Both are line numbers (XH): the slip's own and the order's.
    int slipLine = 0, orderLine = 0;
    // What the order line was moved by, and the part of it that came out of the reservation. The
    // difference between the two is over-delivery, which never had a reservation to give back.
    double delivered = 0, released = 0;
};

// The order lines a slip delivers against. A slip line's quantity fills the drug's open lines in
// turn, each releasing what it takes from the reservation; what they cannot take over-delivers
// the last of them, and with nothing open nothing moves. The audit keeps what it moved
// (XSD_DDFH), so that the cancel gives back exactly that.
class OrderLines
{
public:
    // Has to run before deliver or takeBack. The sort by drug, NB and XH fixes the order in which
    // open lines are filled, and takeBackUnkept walks the same order backwards.
    void load(const db::Connection &c, const QString &order, const QString &slip, bool delivering)
    {
        m_order = order;
        m_slip = slip;
        c.read(QStringLiteral("select XH,YPBM,YFSL,WFSL from XDD_MX where ID=? order by YPBM,NB,XH"), {order},
               [&](QSqlQuery &q) {
                   while (q.next())
                       m_lines.push_back({int(db::convert::toInteger(q.value(0))), db::convert::toText(q.value(1)),
                                          db::convert::toFloat(q.value(2)), db::convert::toFloat(q.value(3))});
               });
        // A delivery has no use for earlier moves: write deletes them and stores the new ones.
        if (delivering)
            return;
        // When this finds no row, takeBack works the quantities out from the order lines instead.
        c.read(QStringLiteral("select XH,DDXH,FHSL,YDSL from XSD_DDFH where ID=?"), {slip}, [&](QSqlQuery &kept) {
            while (kept.next())
                m_kept.push_back({int(db::convert::toInteger(kept.value(0))), int(db::convert::toInteger(kept.value(1))),
                                  db::convert::toFloat(kept.value(2)), db::convert::toFloat(kept.value(3))});
        });
    }

    // Delivers the slip line's quantity; returns the reservation to release.
    double deliver(int slipLine, const QString &drug, double quantity)
    {
        // With open quantities 5 and 3 and a slip line of 10, the first line takes 5, the second
        // 3, and the remaining 2 go onto the second as well, leaving it at -2 open. The result is
        // 8, the part that was reserved. A drug the order does not hold, or a quantity not above
        // 0, moves nothing and leaves no record.
        const std::vector<OrderLine *> mine = linesOf(drug);
        if (mine.empty() || !positive(quantity))
            return 0;
        double rest = quantity, released = 0;
        OrderLine *last = nullptr;
        for (OrderLine *l : mine) {
            if (!positive(rest))
                break;
            if (!positive(l->wfsl))
                continue;
            // Taken before shift, which lowers the open quantity this is measured against.
            const double take = std::min(rest, l->wfsl);
            shift(*l, take);
            keep(slipLine, l->xh, take, take);
            released += take;
            // Rounded at every step so that the remainder reaches a clean 0 and the loop ends.
            rest = core::roundHalfAway(rest - take, 4);
            last = l;
        }
        if (!last) {
            m_moves.push_back({slipLine, 0, 0, 0});
            return 0;
        }
        if (positive(rest)) {
            shift(*last, rest);
            // Merged into the row the loop made for this line. In the example above, the second
            // line ends with 5 delivered and 3 released.
            keep(slipLine, last->xh, rest, 0);
        }
        return core::roundHalfAway(released, 4);
    }

    // Takes back what the slip line's audit delivered; returns the reservation to restore.
    double takeBack(int slipLine, const QString &drug, double quantity)
    {
        // Decided for the slip as a whole: a single kept row, even a marker, means that the kept
        // moves are followed for all its lines and `quantity` is not used.
        if (m_kept.empty())
            return takeBackUnkept(drug, quantity);
        double restored = 0;
        for (const OrderMove &m : m_kept) {
            if (m.slipLine != slipLine || m.orderLine == 0)
                continue;
            for (OrderLine &l : m_lines)
                if (l.xh == m.orderLine) {
                    // The order line gets back everything delivered to it, over-delivery included,
                    // while the reservation gets back just the released part. A line at -2 open
                    // with 5 delivered and 3 released returns to 3 open, and 3 is restored.
                    shift(l, -m.delivered);
                    restored += m.released;
                    break;
                }
        }
        // The caller restores a reservation only when this is above 0.
        return core::roundHalfAway(restored, 4);
    }

    // Runs once per document, after all lines have moved their quantities in memory. Several slip
    // lines on one order line thus end in one final pair of values, not in a series of partial
    // updates.
    void write(db::Connection &c, bool delivering)
    {
        RowUpdates update(QStringLiteral("XDD_MX"));
        for (const OrderLine &l : m_lines) {
            if (!l.moved)
                continue;
            update.set({m_order, l.xh}, QStringLiteral("YFSL"), l.yfsl);
            update.set({m_order, l.xh}, QStringLiteral("WFSL"), l.wfsl);
        }
        update.flush(c);
        // Done in both directions. After a cancel nothing may stay to be taken back twice, and a
        // new audit must not add its rows to old ones.
        c.execute(QStringLiteral("delete from XSD_DDFH where ID=?"), {m_slip});
        if (!delivering)
            return;
        // A statement per chunk of rows, not per line.
        const QStringList columns{QStringLiteral("ID"), QStringLiteral("XH"), QStringLiteral("DDXH"),
                                  QStringLiteral("FHSL"), QStringLiteral("YDSL")};
        // Each row binds five parameters, so a connection limit of 999 gives 199 rows per
        // statement. The lower bound of 1 keeps the loop moving, the upper one of 500 keeps the
        // statement's size in check.
        const qsizetype chunk = std::clamp<qsizetype>(c.parameterLimit() / columns.size(), 1, 500);
        for (qsizetype from = 0; from < qsizetype(m_moves.size()); from += chunk) {
            // The last chunk may be shorter: 450 moves in chunks of 199 go as 199, 199 and 52.
            const qsizetype rows = std::min(chunk, qsizetype(m_moves.size()) - from);
            QVariantList params;
            for (qsizetype i = from; i < from + rows; ++i) {
                const OrderMove &m = m_moves[size_t(i)];
                // The order of the values has to match `columns`, because they are bound by
                // position.
                params << m_slip << m.slipLine << m.orderLine << m.delivered << m.released;
            }
            c.execute(c.dialect().insertRows(QStringLiteral("XSD_DDFH"), columns, int(rows)), params);
        }
    }

private:
    // The pointers lead into m_lines, so they hold only as long as no order line is added. load
    // fills the list before any of them is taken.
    std::vector<OrderLine *> linesOf(const QString &drug)
    {
        std::vector<OrderLine *> mine;
        for (OrderLine &l : m_lines)
            if (l.drug == drug)
                mine.push_back(&l);
        return mine;
    }

    // A negative quantity undoes a delivery. Both fields change together, which keeps the ordered
    // total unchanged, and rounding to 4 decimals stops small errors from adding up over many
    // moves.
    static void shift(OrderLine &l, double quantity)
    {
        l.yfsl = core::roundHalfAway(l.yfsl + quantity, 4);
        l.wfsl = core::roundHalfAway(l.wfsl - quantity, 4);
        l.moved = true;
    }

    void keep(int slipLine, int orderLine, double delivered, double released)
    {
        // One row per pair of slip line and order line: a line that is filled and then
        // over-delivered adds to the row it already has.
        for (OrderMove &m : m_moves)
            if (m.slipLine == slipLine && m.orderLine == orderLine) {
                m.delivered = core::roundHalfAway(m.delivered + delivered, 4);
                m.released = core::roundHalfAway(m.released + released, 4);
                return;
            }
        m_moves.push_back({slipLine, orderLine, delivered, released});
    }

    // A slip audited before its deliveries were kept: what went beyond the open quantity is
    // undone first, then what was open, from the drug's last line.
    double takeBackUnkept(const QString &drug, double quantity)
    {
        // Take two lines with 5 and 5 delivered, the second at -2 open, and a quantity of 10.
        // First 2 are undone on the second line, then its remaining 3, then 5 on the first. The
        // result is 8, because the 2 beyond the open quantity were never reserved.
        const std::vector<OrderLine *> mine = linesOf(drug);
        double rest = quantity, restored = 0;
        // Moves the order line and lowers the remainder in one step, so the two loops cannot let
        // them drift apart.
        auto undo = [&](OrderLine &l, double q) {
            shift(l, -q);
            rest = core::roundHalfAway(rest - q, 4);
        };
        for (auto it = mine.rbegin(); it != mine.rend(); ++it)
            if (positive(rest) && (*it)->wfsl < 0)
                undo(**it, std::min(rest, -(*it)->wfsl));
        for (auto it = mine.rbegin(); it != mine.rend(); ++it)
            if (positive(rest) && positive((*it)->yfsl)) {
                // Limited by what the line has delivered, so its delivered quantity does not fall
                // below 0. A remainder that no line can absorb is dropped.
                const double take = std::min(rest, (*it)->yfsl);
                restored += take;
                undo(**it, take);
            }
        return core::roundHalfAway(restored, 4);
    }

    QString m_order, m_slip;
    std::vector<OrderLine> m_lines;
    std::vector<OrderMove> m_moves, m_kept;
};

// The voucher numbers of the stored slip's voucher rows.
QStringList storedVouchers(const db::Connection &c, const QString &number)
{
    // One row may hold several numbers separated by commas: "A1, ,A2,A1" gives A1 and A2.
    // Duplicates have to go, because postDocument marks a voucher as used at its first appearance
    // and would then refuse the second as already used.
    QStringList numbers;
    c.read(QStringLiteral("select PH from XSD_JS where ID=? and LX=? order by XH"), {number, int(kVoucher)},
           [&](QSqlQuery &q) {
               while (q.next())
                   for (const QString &n : db::convert::toText(q.value(0)).split(QLatin1Char(','), Qt::SkipEmptyParts))
                       if (!n.trimmed().isEmpty() && !numbers.contains(n.trimmed()))
                           numbers << n.trimmed();
           });
    return numbers;
}

QString amountText(double value)
{
    return db::convert::floatText(value);
}

// The line's amount less its quantity at `price`, rounded as amounts are: below 0 the line sells
// under that price.
double PriceGap(const db::Dataset &lines, int amountDecimals, double price)
{
    // Amounts are compared, not unit prices, so a price that does not divide evenly is no fault of
    // the line: 3 pieces for 10.00 at 3.3333 leave 0.0001, which is 0 at two decimals. At 9.50
    // against a price of 10 the gap for 3 pieces is -1.50. The sign holds its meaning for
    // quantities above 0, and the callers pass no others.
    return core::RoundValue(amountDecimals, QString(), number(lines, "JE") - number(lines, "SL") * price);
}

bool BelowCost(const db::Dataset &lines, int amountDecimals)
{
    // Selling exactly at cost leaves a gap of 0 and is not below it.
    return PriceGap(lines, amountDecimals, number(lines, "CBJJ")) < 0;
}

// A selling line's price against its floor (DJ_ZDJ), its ceiling (DJ_ZGJ) and, unless the operator
// may sell below cost, its average cost; the refusal, empty when the price stands. The audit's
// posting and the counter's checks before its transaction refuse in the same words.
QString LinePriceRefusal(const db::Dataset &lines, int amountDecimals, bool canLowPrice)
{
    // A floor or ceiling of 0 means that the drug has no such bound. The first bound broken is the
    // one named, in the order floor, ceiling, cost.
    const double floor = number(lines, "DJ_ZDJ"), ceiling = number(lines, "DJ_ZGJ");
    if (positive(floor) && PriceGap(lines, amountDecimals, floor) < 0)
        return QStringLiteral("当前行药品的售价低于最低售价(") + amountText(floor) + QStringLiteral(")！");
    if (positive(ceiling) && PriceGap(lines, amountDecimals, ceiling) > 0)
        return QStringLiteral("当前行药品的售价高于最高售价(") + amountText(ceiling) + QStringLiteral(")！");
    if (!canLowPrice && BelowCost(lines, amountDecimals))
        return QStringLiteral("当前行药品的售价低于成本均价！");
    return {};
}

} // namespace

// ---- Save -------------------------------------------------------------------------------------

QString SlipLineRefusal(const db::Dataset &lines, SaveMode mode, bool reviewMode, const QDate &documentDate)
{
    // Each later check overwrites `item`, so of several gaps the last one found is named: with
    // both warehouse and quantity missing, the message asks for the quantity. An expired batch is
    // the exception and returns at once.
    const QString cb = text(lines, "CB").trimmed().toUpper();
    QString item;
    // Lines not kept in stock need neither warehouse nor quantity. A gift line (ZP) may stand at
    // quantity 0, and a negative quantity passes here.
    if (cb != QLatin1String("N")) {
        if (text(lines, "CKBM").trimmed().isEmpty())
            item = QStringLiteral("仓库");
        if (!flag(lines, "ZP") && core::isZero(number(lines, "SL"), 4))
            item = QStringLiteral("数量");
    }
    // Asked for when the setting demands it and the drug itself is marked (JG).
    if (core::Settings().SupervisionCodeRequired && flag(lines, "JG") && text(lines, "UID").trimmed().isEmpty())
        item = QStringLiteral("电子监管码");
    // The batch number is compulsory for CB "A" alone; lines with other values may leave it blank.
    if (cb == QLatin1String("A") && text(lines, "SCPH").trimmed().isEmpty())
        item = QStringLiteral("生产批号");
    if (mode == SaveMode::BeforeAudit) {
        // A shelf life of 0 switches off both expiry checks, so such a line may leave its expiry
        // date empty.
        const int shelfLife = lines.FieldByName(QStringLiteral("YXQX")).AsInteger();
        if (shelfLife > 0) {
            const QVariant expiry = lines.FieldByName(QStringLiteral("YXQZ")).Value();
            if (!core::ExpiryDate(expiry).isValid())
                item = QStringLiteral("有效期至");
            else if (core::IsBatchExpired(shelfLife, expiry, documentDate))
                return core::kLineExpired;
        }
        // The review's conclusions are demanded at the audit, not while the slip is merely being
        // saved.
        if (reviewMode) {
            if (text(lines, "FHJL").trimmed().isEmpty())
                item = QStringLiteral("复核结论");
            if (text(lines, "ZLZK").trimmed().isEmpty())
                item = QStringLiteral("质量状况");
            if (text(lines, "BZQK").trimmed().isEmpty())
                item = QStringLiteral("包装情况");
        }
    }
    return item.isEmpty() ? QString() : core::LineNotFilled(item);
}

QString OwningDepartmentOn(db::Connection &connection, const QString &department)
{
    // Reads through the connection passed in, so a posting on its own connection does not depend
    // on another one. A department without an owning one stands for itself, which leaves the
    // result empty only for an empty argument.
    db::Dataset departments(&connection);
    departments.SetSQL(QStringLiteral("select BM,FL,LX from BM_BM where BM=?"));
    departments.SetParams({department});
    departments.Open();
    const QString owning = core::GetOwningDepartment(department, &departments);
    return owning.isEmpty() ? department : owning;
}

bool IsCounterSlip(const db::Dataset &header)
{
    // The column is looked up before its value is read, so a header that is closed or was opened
    // without it simply counts as no counter slip.
    return header.Active() && header.FindField(kCounterMarkColumn) && flag(header, "QT_FLAG");
}

// The state of one posting. declareLocks creates it, beginPosting completes it, postLine and
// postDocument work on it, and postDocument discards it at the end.
struct SlipHooks::Posting
{
    // Taken from the slip's own mark, not from m_counter, so it describes the slip being posted
    // whichever way the hooks were constructed.
    bool counter = false;
    // Empty when the slip delivers against no order; the order steps are then skipped throughout.
    QString order;
    OrderLines orderLines;
    QStringList vouchers;
    int amountDecimals = 2;
};

// The flag governs the checks on saving and the summary kind. The posting goes by the slip's mark
// instead.
SlipHooks::SlipHooks(bool counter) : m_counter(counter) {}
SlipHooks::~SlipHooks() = default;

// Fills in the dates first, then refuses at the first problem, naming the column to go to where
// there is one. The results kept in m_member, m_insured and m_pointsMultiple are needed by
// applyTotals later in the same save. An audited slip skips the settlement and drug checks.
Outcome SlipHooks::checkHeader(DocumentEngine &engine, SaveMode mode)
{
    db::Dataset &header = engine.header();
    const db::Connection &c = engine.connection();
    const bool counter = m_counter;
    const QDateTime date = header.FieldByName(QStringLiteral("RQ")).AsDateTime();
    if (counter && !engine.audited()) {
        // The counter's slip is dated when it is saved, and due from the business date.
        header.FieldByName(QStringLiteral("RQ")).SetAsDateTime(serverNow(c));
        const QDateTime due(core::Session().CurrentRQ.addDays(header.FieldByName(QStringLiteral("SKQX")).AsInteger()),
                            QTime(0, 0));
        // Written only when it differs, so that an unchanged date does not touch the header.
        if (header.FieldByName(QStringLiteral("SKQZ")).AsDateTime() != due)
            header.FieldByName(QStringLiteral("SKQZ")).SetAsDateTime(due);
        SetTextIfDifferent(header, QStringLiteral("PJLX"), QStringLiteral("0"));
    } else if (date.isValid()) {
        // The due date is a date: the time of the slip is not carried into it.
        const QDateTime due(date.date().addDays(header.FieldByName(QStringLiteral("SKQX")).AsInteger()), QTime(0, 0));
        if (header.FieldByName(QStringLiteral("SKQZ")).AsDateTime() != due)
            header.FieldByName(QStringLiteral("SKQZ")).SetAsDateTime(due);
    }
    struct Place
    {
        const char *column;
        const char *label;
    };
    static const QList<Place> office{{"DWBM", "客户"}, {"BMBM", "部门"}, {"JBRBM", "业务员"}, {"JSFSBM", "结算方式"}};
    // The counter settles in its dialog: no method is required beforehand.
    static const QList<Place> counterPlaces{{"DWBM", "客户"}, {"BMBM", "部门"}, {"JBRBM", "营业员"}};
    // The first empty place in list order is reported.
    for (const Place &r : counter ? counterPlaces : office)
        if (text(header, r.column).trimmed().isEmpty())
            return Outcome::refused(core::FillInFirst(QString::fromUtf8(r.label)),
                                    QLatin1String(r.column));

    // Cleared first, so that a customer code without a row does not inherit the values of the
    // customer checked before.
    m_member = m_insured = false;
    c.read(QStringLiteral("select DWLX,SB_FLAG from BM_WLDW where BM=?"), {text(header, "DWBM")}, [&](QSqlQuery &customer) {
        if (customer.next()) {
            m_member = db::convert::toInteger(customer.value(0)) == 3;
            m_insured =
                db::convert::toText(customer.value(1)).trimmed().compare(QLatin1String("T"), Qt::CaseInsensitive) == 0;
        }
    });
    // An unknown method gives null and passes this test; the comparison needs a kind that was
    // really read.
    const QVariant methodKind =
        c.scalar(QStringLiteral("select LX from BM_JSFS where BM=?"), {text(header, "JSFSBM")});
    if (!m_member && !methodKind.isNull() && db::convert::toInteger(methodKind) == kStoredValue)
        return Outcome::refused(core::PlainCustomerCannotUse(QStringLiteral("储值卡")), QStringLiteral("JSFSBM"));

    // The template check runs only once the ephedrine check has passed, so the operator sees one
    // refusal at a time.
    if (mode == SaveMode::BeforeAudit && !engine.audited()) {
        // Before the audit's transaction: another slip of the buyer may have been audited since.
        QString refusal = EphedrineAuditRefusal(c, header, engine.lines());
        if (refusal.isEmpty())
            refusal = PrescriptionTemplateRefusal(c, header, engine.lines());
        if (!refusal.isEmpty())
            return Outcome::refused(refusal);
    }

    // The multiple belongs to the owning department and the business date, not to the department
    // typed or the date of the slip.
    const QString owning = OwningDepartmentOn(engine.connection(), text(header, "BMBM"));
    m_pointsMultiple = ReadStorewide(c, owning, core::Session().CurrentRQ).pointsMultiple;
    // Run here without points, since the lines have not been totalled yet. Its purpose at this
    // stage is to refuse a wrong settlement early.
    if (!engine.audited()) {
        const SettlementResult settled =
            CheckSettlement(header, engine.settlement(), SettlementInput{.member = m_member});
        if (!settled.refusal.isEmpty())
            return Outcome::refused(settled.refusal, QStringLiteral("JSFSBM"));
    }
    // Set after the refusals above, so a slip that is turned back does not get the mark from this
    // call. IsCounterSlip goes by it when the slip is posted.
    if (counter && !engine.audited())
        SetTextIfDifferent(header, kCounterMarkColumn, QStringLiteral("T"));
    postIfEditing(header);
    return {};
}

void SlipHooks::beforeLines(DocumentEngine &engine, SaveMode)
{
    // checkLine appends to NR line by line. Without clearing it first, every save would add the
    // same lines again.
    clearField(engine.header(), "NR");
}

// Called with the line to check as the current record. Besides checking, it builds up the
// prescription content in the header, so beforeLines has to come first.
QString SlipHooks::checkLine(DocumentEngine &engine, SaveMode mode)
{
    db::Dataset &header = engine.header();
    db::Dataset &lines = engine.lines();
    // The counter checks every save as an audit's, against the business date; its expired text
    // carries its own mark.
    QString refusal = m_counter
        ? SlipLineRefusal(lines, SaveMode::BeforeAudit, false, core::Session().CurrentRQ)
        : SlipLineRefusal(lines, mode, engine.reviewMode(), header.FieldByName(QStringLiteral("RQ")).AsDateTime().date());
    // The comparison needs the exact expired text, so the mark is added after the check and never
    // inside SlipLineRefusal.
    if (m_counter && refusal == core::kLineExpired)
        refusal += QStringLiteral("！");
    // A refused line adds nothing, and neither does a slip without a linked prescription. An
    // audited slip is not written to here.
    if (refusal.isEmpty() && !engine.audited() && !text(header, "ID_CFD").trimmed().isEmpty()) {
        // The prescription's content: drug, quantity with unit, batch and expiry of every line.
        const QDate expiry = core::ExpiryDate(lines.FieldByName(QStringLiteral("YXQZ")).Value());
        const QString part = text(lines, "YPMC") + QLatin1Char(' ') + amountText(number(lines, "SL"))
            + text(lines, "JLDW") + QLatin1Char(' ') + text(lines, "SCPH") + QLatin1Char(' ')
            + (expiry.isValid() ? expiry.toString(QStringLiteral("yyyy-MM-dd")) : QString());
        const QString before = text(header, "NR");
        // Parts are joined with ";" and the whole is cut to 250 characters, so on a long slip the
        // last lines appear shortened or not at all.
        header.FieldByName(QStringLiteral("NR")).SetAsString(
            (before.isEmpty() ? part : before + QLatin1Char(';') + part).left(250));
    }
    return refusal;
}

void SlipHooks::applyTotals(DocumentEngine &engine)
{
    db::Dataset &header = engine.header();
    // The order counts: the sums of the lines come first, the amount due builds on them, and the
    // settlement is worked out last against that amount.
    const SlipTotals totals = RecalcSlipTotals(header, engine.lines());
    ApplyAmountDue(header, engine.settlement());
    // Passed once in checkHeader; now with the points the lines earn.
    CheckSettlement(header, engine.settlement(),
                    SettlementInput{.member = m_member,
                                    .insured = m_insured,
                                    .pointsMultiple = m_pointsMultiple,
                                    .pointsBase = totals.pointsBase,
                                    .extraPoints = totals.extraPoints});
    postIfEditing(header);
}

// ---- Audit and cancel ---------------------------------------------------------------------------

QString SlipHooks::summaryKind(const documents::DocumentKind &kind) const
{
    // Goes by the constructor's flag; the mark on the slip is not consulted.
    return m_counter ? QStringLiteral("XSD_POS") : kind.kind;
}

// Names every row the posting will touch before any is changed. A row added to the posting later
// has to be declared here too, or it would be changed without its lock.
void SlipHooks::declareLocks(PostingContext &context)
{
    LockPlan &plan = context.locks();
    const db::Dataset &header = context.header();
    const QString order = text(header, "ID_DHD").trimmed();
    if (!order.isEmpty())
        plan.addHeader(QStringLiteral("XDD"), order);
    db::Dataset &lines = context.lines();
    const bool counterSlip = IsCounterSlip(header);
    QStringList drugs;
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        // The same test as in postLine, so the stock rows locked are the ones posted.
        if (!postsStock(lines, counterSlip))
            continue;
        plan.addStock({context.owningDepartment(), text(lines, "CKBM"), text(lines, "YPBM"), text(lines, "SCPH")},
                      text(lines, "CKMC"));
        // One reservation per drug is enough, however many lines or batches carry it.
        if (!drugs.contains(text(lines, "YPBM")))
            drugs << text(lines, "YPBM");
    }
    if (!order.isEmpty()) {
        plan.addOrderLines(QStringLiteral("XDD_MX"), order);
        // postLine moves the reservation under this same key; the two have to be changed together.
        for (const QString &drug : std::as_const(drugs))
            plan.addReservation({context.owningDepartment(), QString::fromLatin1(""), drug, order});
    }
    // Read once: the posting uses the vouchers it locked.
    m_posting = std::make_unique<Posting>();
    // Creating the object anew also drops whatever a posting that broke off had left behind.
    m_posting->vouchers = storedVouchers(context.connection(), text(header, "ID"));
    for (const QString &voucher : std::as_const(m_posting->vouchers))
        plan.add(LockRank::Voucher, QStringLiteral("DJQ_MX"), {QStringLiteral("HM")}, {voucher});
    plan.addPartner(text(header, "DWBM"));
}

void SlipHooks::beginPosting(PostingContext &context)
{
    const db::Connection &c = context.connection();
    const db::Dataset &header = context.header();
    // Covers a posting that starts without declareLocks; the vouchers then still have to be read.
    if (!m_posting) {
        m_posting = std::make_unique<Posting>();
        m_posting->vouchers = storedVouchers(c, text(header, "ID"));
    }
    Posting &p = *m_posting;
    p.counter = IsCounterSlip(header);
    p.amountDecimals = context.input().amountDecimals;
    p.order = text(header, "ID_DHD").trimmed();
    if (!p.order.isEmpty()) {
        // Locked above: the order's cancel waits for this delivery, or this delivery for it.
        const QString audited = db::convert::toText(c.scalar(QStringLiteral("select SH from XDD_ZB where ID=?"), {p.order}));
        // Checked when auditing only: a cancel must be able to take the goods back whatever the
        // state of the order.
        if (context.auditing() && audited.trimmed().compare(QLatin1String("T"), Qt::CaseInsensitive) != 0)
            throw core::BusinessError(QStringLiteral("销售订货单[") + p.order + QStringLiteral("]未审核，不能出库！"));
        p.orderLines.load(c, p.order, text(header, "ID"), context.auditing());
    }
}

// The current line moves stock first, then the order and its reservation. A BusinessError leaves
// before anything of this line is posted if the batch is stopped or the price refused.
void SlipHooks::postLine(PostingContext &context)
{
    Posting &p = *m_posting;
    const db::Dataset &lines = context.lines();
    const double sl = number(lines, "SL");
    if (!postsStock(lines, p.counter))
        return;
    // An audit sends goods out; a cancel posts the same quantity and cost in the other direction.
    const bool out = context.auditing();
    // Goods a counter line takes back are neither stopped nor priced.
    const bool selling = out && positive(sl);
    const StockKey key{context.owningDepartment(), text(lines, "CKBM"), text(lines, "YPBM"), text(lines, "SCPH")};
    // A stopped batch is named before the line's prices.
    if (selling && context.stock().lockedRowStopped(key))
        throw core::BusinessError(kStoppedRowMessage);
    // Gift lines have no selling price to hold against a floor or cost, so they skip the price
    // check but not the check for a stopped batch.
    if (selling && !flag(lines, "ZP"))
        if (const QString refusal =
                LinePriceRefusal(lines, p.amountDecimals, context.input().part<SlipPostingInput>().canLowPrice);
            !refusal.isEmpty())
            throw core::BusinessError(refusal);

    StockPosting posting;
    posting.key = key;
    posting.warehouseName = text(lines, "CKMC");
    posting.direction = out ? StockDirection::Out : StockDirection::In;
    // Passed with its sign: a counter line of -2 goes through as an outward posting of -2.
    posting.quantity = sl;
    // The sale leaves at the line's cost, not the row's.
    posting.value = number(lines, "XSCB");
    posting.costMethod = text(lines, "CB");
    posting.copied = {{QStringLiteral("SCRQ"), lines.FieldByName(QStringLiteral("SCRQ")).Value()},
                      {QStringLiteral("YXQZ"), lines.FieldByName(QStringLiteral("YXQZ")).Value()}};
    posting.action = p.counter && out ? kCounterPostingAction : context.action();
    // Cancels and goods taken back have to reach a stopped batch too, so the refusal applies to
    // selling alone.
    posting.refuseStopped = selling;
    context.stock().post(posting);

    if (!p.order.isEmpty()) {
        const int xh = lines.FieldByName(QStringLiteral("XH")).AsInteger();
        // Returns just the part that had been reserved. If 10 are delivered on 8 open, the stock
        // moves by 10 and the reservation by 8. A counter line with a negative quantity moves
        // nothing on the order.
        const double reserved = out ? p.orderLines.deliver(xh, text(lines, "YPBM"), sl)
                                    : p.orderLines.takeBack(xh, text(lines, "YPBM"), sl);
        if (positive(reserved))
            context.stock().postReservation({context.owningDepartment(), QString::fromLatin1(""), text(lines, "YPBM"), p.order},
                                            reserved, out ? ReservationMove::Release : ReservationMove::Restore);
    }
}

// Runs after the lines and finishes what belongs to the document as a whole: order rows, customer
// balance and points, vouchers, prescription record and insurance record. It throws if the
// customer row cannot be saved or a voucher is already used.
void SlipHooks::postDocument(PostingContext &context)
{
    Posting &p = *m_posting;
    db::Connection &c = context.connection();
    db::Dataset &header = context.header();
    // True for an audit, when the customer's balance takes the amount in, although the goods go
    // out.
    const bool in = context.auditing();
    // This local name hides the helper function number(), which is why the balance below calls
    // detail::number.
    const QString number = text(header, "ID");
    if (!p.order.isEmpty())
        p.orderLines.write(c, in);

    // Kept for later postings to save preparing it again. It stays bound to the connection of its
    // first use, so one hooks object has to keep to one connection.
    if (!m_partner) {
        m_partner = std::make_unique<db::Dataset>(&c);
        m_partner->SetSQL(QStringLiteral("select * from BM_WLDW where BM=?"));
        m_partner->SetUpdateTable(QStringLiteral("BM_WLDW"));
    }
    db::Dataset &partner = *m_partner;
    // Reopened for every posting, so that balance and points start from the stored row and not
    // from the values of the posting before.
    partner.Close();
    partner.SetParams({text(header, "DWBM")});
    partner.Open();
    // The unsettled amount (WJS) goes into the balance field YINSYE, with `in` telling audit from
    // cancel. The changed row is sent below, together with what the member's sale changes.
    core::AdjustPartnerBalance(partner, QStringLiteral("YINSYE"), in, detail::number(header, "WJS"), true);
    core::PostMemberSale(partner, header, in ? 1 : 0, context.input().businessDate, context.input().pointsDecimals);
    // An edit still open has to be posted to the dataset before its pending updates can be
    // applied. If either step fails, the posting is given up by throwing db::Abort.
    if (partner.Active() && partner.State() != db::DatasetState::Browse && !partner.Post())
        throw db::Abort();
    if (partner.Active() && partner.UpdatesPending() && !partner.ApplyUpdates(false))
        throw db::Abort();
    partner.Close();

    if (in) {
        for (const QString &voucher : std::as_const(p.vouchers)) {
            // The condition on ZT lets the statement both test and take the voucher. No row
            // changed means either an unknown number or a used one, and the count below tells them
            // apart.
            const int used = c.execute(QStringLiteral("update DJQ_MX set ID=?,ZT=1 where HM=? and (ZT=0 or ZT is null)"),
                                       {number, voucher});
            // A number not found is left alone; one another document used refuses.
            if (used == 0 && c.scalar(QStringLiteral("select count(*) from DJQ_MX where HM=?"), {voucher}).toInt() > 0)
                throw core::BusinessError(QStringLiteral("代金券编号(") + voucher + QStringLiteral(")已使用！"));
        }
    } else {
        // The slip's number in the condition frees only vouchers this slip took; one held by
        // another document stays used.
        for (const QString &voucher : std::as_const(p.vouchers))
            c.execute(QStringLiteral("update DJQ_MX set ID=null,ZT=0 where HM=? and ID=?"), {voucher, number});
    }
    const SlipPostingInput &slip = context.input().part<SlipPostingInput>();
    PostPrescriptionRecord(context, AutomaticPrescriptionRule{.counter = p.counter, .saleTypeRetail = slip.saleTypeRetail});
    // Recorded on the audit alone, and only when a serial was handed over. The row is found by
    // slip kind and number.
    if (in && slip.insuranceSerial) {
        // The settlement made before the transaction is recorded with the posting.
        c.execute(QStringLiteral("update YB_JSXX set SettlementDate=?,Status=?,SettlementNumber=? where DJLX=? and DJID=?"),
                  {serverNow(c), QStringLiteral("1"), *slip.insuranceSerial, kSalesSlipKind, number});
    }
    for (const QString &warning : context.stock().warnings())
        context.warn(warning);
    // Cleared once passed on, so the next posting does not report them again.
    context.stock().clearWarnings();
    // The order lines and vouchers belong to this slip alone and must not reach the next posting.
    m_posting.reset();
}

// ---- Before the audit ---------------------------------------------------------------------------

QList<PreAuditStep> MemberCardChecks(const db::Connection &c, const db::Dataset &header, const QString &memberCard,
                                     const QDate &businessDate)
{
    // Gives an empty list when there is nothing to ask, a single refusal, or a single password
    // question.
    QList<PreAuditStep> steps;
    // Without an amount in CZJE and without a card given there is no card to examine.
    if (!positive(number(header, "CZJE")) && memberCard.isEmpty())
        return steps;
    // A card that was given is looked up whatever its state, so a state other than "在用" can be
    // named in the refusal. The search by customer returns only cards in that state. Where several
    // match, the first row is used.
    QSqlQuery card = memberCard.isEmpty()
        ? c.query(QStringLiteral("select YXQZ,STATE,MM,CARD from HY_CARD where KHBM=? and STATE=?"),
                  {text(header, "DWBM"), QStringLiteral("在用")})
        : c.query(QStringLiteral("select YXQZ,STATE,MM,CARD from HY_CARD where CARD=?"), {memberCard});
    if (card.next()) {
        const QDate expires = core::ExpiryDate(card.value(0));
        const QString state = db::convert::toText(card.value(1)).trimmed();
        // The card is still good on its last day and refused from the day after.
        if (expires.isValid() && expires < businessDate)
            return {{PreAuditStep::Kind::Refusal,
                     QStringLiteral("该会员卡号已过期！\r\r有效期至：") + expires.toString(QStringLiteral("yyyy-MM-dd"))}};
        if (state != QStringLiteral("在用"))
            return {{PreAuditStep::Kind::Refusal, QStringLiteral("该会员卡号已") + state + QStringLiteral("！")}};
        // A card without a stored password raises no question. The step carries the card's number,
        // which identifies the card whose password is wanted.
        if (!db::convert::toText(card.value(2)).isEmpty())
            steps << PreAuditStep{PreAuditStep::Kind::CardPassword, QStringLiteral("请输入会员卡密码："),
                                  db::convert::toText(card.value(3))};
    }
    return steps;
}

QList<PreAuditStep> PreAuditChecks(const db::Connection &c, const db::Dataset &header, db::Dataset &lines,
                                   const QString &owningDepartment, const PreAuditInput &input)
{
    // The card comes first, and its refusal ends the checks before the stock is read.
    QList<PreAuditStep> steps = MemberCardChecks(c, header, input.memberCard, input.businessDate);
    if (!steps.isEmpty() && steps.first().kind == PreAuditStep::Kind::Refusal)
        return steps;

    // The stock rows of every line, in one statement.
    struct Row
    {
        int shelfLife = 0;
        QDate expires;
        bool stopped = false;
    };
    // Keyed by warehouse, drug and batch, with a separator between them: without it "1" and "23"
    // would give the same key as "12" and "3".
    QHash<QString, Row> rows;
    // The drugs are taken from the stored lines (XSD_MX), so the slip has to be saved before this
    // runs; a drug not yet stored would find no stock row.
    c.read(QStringLiteral("select CKBM,YPBM,SCPH,YXQX,YXQZ,ZT from KC_KCDTB where BMBM=? and YPBM in "
                          "(select YPBM from XSD_MX where ID=?)"),
           {owningDepartment, text(header, "ID")}, [&](QSqlQuery &q) {
               while (q.next())
                   rows.insert(db::convert::toText(q.value(0)) + QChar(0x1f) + db::convert::toText(q.value(1))
                                   + QChar(0x1f) + db::convert::toText(q.value(2)),
                               Row{int(db::convert::toInteger(q.value(3))), core::ExpiryDate(q.value(4)),
                                   db::convert::toInteger(q.value(5)) == 1});
           });

    const QDate slipDate = header.FieldByName(QStringLiteral("RQ")).AsDateTime().date();
    const int amountDecimals = core::Settings().AmountDecimals;
    KeepRecNo keep(lines);
    // Goes from the last line up, so the questions come out in that order.
    for (int row = lines.RecordCount(); row >= 1; --row) {
        lines.SetRecNo(row);
        const double sl = number(lines, "SL");
        // Goods taken back and lines not kept in stock raise neither questions nor refusals.
        if (notInStock(lines) || !positive(sl))
            continue;
        const auto found = rows.constFind(text(lines, "CKBM") + QChar(0x1f) + text(lines, "YPBM") + QChar(0x1f)
                                          + text(lines, "SCPH"));
        const int nearDays = lines.FieldByName(QStringLiteral("JXQX")).AsInteger();
        const QString confirm = input.counter ? QStringLiteral("您确信要落单吗？") : QStringLiteral("您确信要销售吗？");
        // Ends the checks with the refusal as the last step; questions gathered from lines already
        // visited stay in front of it.
        auto refuse = [&](const QString &text) {
            steps << PreAuditStep{PreAuditStep::Kind::Refusal, text};
            return steps;
        };
        // Checked here for the counter, ahead of its transaction. Other slips meet the same
        // refusal in postLine.
        if (input.counter && found != rows.cend() && found->stopped)
            return refuse(kStoppedRowMessage);
        // Uses the expiry of the stock row, not of the line. With 90 near days, a slip dated
        // exactly 90 days before expiry passes; at 89 days the question appears and says 90,
        // because the day of expiry is counted in. No stock row, no shelf life or no near days
        // means no question.
        if (found != rows.cend() && found->shelfLife > 0 && found->expires.isValid() && nearDays > 0
            && slipDate > found->expires.addDays(-nearDays))
            steps << PreAuditStep{PreAuditStep::Kind::Question,
                                  QStringLiteral("当前行的药品") + QString::number(slipDate.daysTo(found->expires) + 1)
                                      + QStringLiteral("天后即将过期！，") + confirm};
        const bool gift = flag(lines, "ZP");
        if (input.counter && !gift)
            if (const QString refusal = LinePriceRefusal(lines, amountDecimals, input.canLowPrice); !refusal.isEmpty())
                return refuse(refusal);
        // Asked of operators who may sell below cost, if the warning is wanted. For the others,
        // LinePriceRefusal turns the same case into a refusal.
        if (!gift && input.canLowPrice && input.warnBelowCost && BelowCost(lines, amountDecimals))
            steps << PreAuditStep{PreAuditStep::Kind::Question, QStringLiteral("当前行药品的售价低于成本均价，") + confirm};
    }
    return steps;
}

bool CardPasswordMatches(const db::Connection &c, const QString &card, const QString &typed)
{
    // The stored password is read again by card number, so the caller needs no more than the
    // number carried by the step.
    return core::CardPasswordMatches(typed, core::StoredCardPassword(c, card));
}

} // namespace lumora::sales
