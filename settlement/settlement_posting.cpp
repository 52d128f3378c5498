/*
 * Approves and cancels settlement documents: the stored lines move amounts between the open and
 * settled figures of the sources they name, and the totals go onto the partner's balances.
 * PostSettlingDocument opens an engine for the number and starts it, and the hooks supply the
 * settlement's part. declareLocks has to come before postDocument, because it reads the header and
 * lines into m_posting, which postDocument takes over. postLines then locks the sources, works out
 * the new figures in memory and writes sources and partner after the lines have passed. Refusals
 * are thrown, leaving the rollback to the surrounding transaction.
 */
#include "settlement/settlement_posting.h"

#include "core/figures/balances.h"
#include "core/figures/numeric.h"
#include "core/session/texts.h"
#include "forms/documents/locks.h"
#include "forms/documents/row_writes.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QList>
#include <QPair>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace lumora::settlement {

using documents::AuditDirection;
using documents::Outcome;

namespace {

// A rule refused before anything was written; the transaction still rolls back.
using Refusal = documents::PostingRefused;

// Amounts are compared as whole cents, because sums of doubles carry binary residue: 0.1 + 0.2 and
// 0.3 differ as doubles but both give 30 here.
qint64 cents(double value)
{
    return std::llround(core::RoundMoney(QString(), value) * 100);
}

double money(double value)
{
    return core::RoundMoney(QString(), value);
}

// The allocation must have the sign of the open amount and not exceed it in size. With -50 open,
// -20 passes while 10 and -60 fail; with 0 open, nothing but 0 passes.
bool withinOpen(double allocated, double open)
{
    const qint64 x = cents(allocated), w = cents(open);
    return w >= 0 ? (x >= 0 && x <= w) : (x <= 0 && x >= w);
}

QString text(const QVariant &v)
{
    return db::convert::toText(v);
}

// The header as the database holds it under the lock, not as a window shows it. A write-off fills
// lx and leaves bj empty, so the test for an advance (bj equal to "T") fails for it; the other
// kinds fill bj and leave lx empty.
struct StoredHeader
{
    QString sh, pzh, partner, department, bj, lx;
    // DS: "T" when the approval settled the partner's items of every department; empty on a
    // write-off and on a receipt approved before the column was kept.
    QString ds;
    // For an advance, wjs is the part of zje not yet settled by other documents; equal figures
    // mean it is untouched.
    double zje = 0, wjs = 0;
};

// storedLines fills this by position, so the order of the fields matters.
struct StoredLine
{
    // The write-off's POS, 1 or 2; 0 on receipts and payments, which have a single list.
    int grid = 0;
    QString djlx, djid;
    double xjs = 0;
    OpenItemSource source; // a copy: the lists it comes from are the caller's
};

// One source row, locked once however many lines name it.
struct SourceKey
{
    // The name without its _ZB or _MX suffix, which is added where the SQL is built.
    QString table; // "XSD"; "QCWLD" for opening lines
    QString djid;
    QString openingKind;
    // The map sorted by this yields the numbers of one table in ascending order, and lockSources
    // relies on that for its lock order.
    bool operator<(const SourceKey &o) const
    {
        return std::tie(table, djid, openingKind) < std::tie(o.table, o.djid, o.openingKind);
    }
};

// Posting moves an amount between ejs and wjs, so their sum stays the same: 0 and 100 become 30
// and 70 when 30 is settled, and 0 and 100 again on cancel.
struct SourceRow
{
    // Stays false when the locked read returns no matching row; postLines refuses a nonzero line
    // over such a source.
    bool found = false;
    QString openingId; // the opening line's ID and XH
    int openingXh = 0;
    double ejs = 0, wjs = 0;
};

// The statements of one posting, each prepared once however many lines run it.
class Statements
{
public:
    explicit Statements(db::Connection &connection) : m_connection(connection) {}
    // The SQL text is the key, so a different number of parameter marks makes another statement:
    // 1200 sources read in parts of 500, 500 and 200 need two. The returned reference stays valid
    // as long as this object lives.
    db::PreparedStatement &operator()(const QString &sql)
    {
        auto it = m_statements.find(sql);
        if (it == m_statements.end())
            it = m_statements.emplace(sql, std::make_unique<db::PreparedStatement>(m_connection, sql)).first;
        return *it->second;
    }

private:
    db::Connection &m_connection;
    std::map<QString, std::unique_ptr<db::PreparedStatement>> m_statements;
};

StoredHeader lockHeader(db::Connection &connection, SettlingKind kind, const QString &number)
{
    // Both variants select eight columns in the same positions, with constants where the write-off
    // has no such column, so one reader serves them all.
    const bool writeOff = kind == SettlingKind::WriteOff;
    const QString sql = QStringLiteral("select SH,PZH,DWBM,BMBM,%1 from %2_ZB where ID=?")
                            .arg(writeOff ? QStringLiteral("LX,0,0,''") : QStringLiteral("BJ,ZJE,WJS,DS"),
                                 SettlingKindCode(kind))
                        + connection.dialect().forUpdate();
    StoredHeader h;
    bool found = false;
    connection.read(sql, {number}, [&](QSqlQuery &q) {
        if (!q.next())
            return;
        found = true;
        h.sh = text(q.value(0));
        h.pzh = text(q.value(1)).trimmed();
        h.partner = text(q.value(2));
        h.department = text(q.value(3));
        (writeOff ? h.lx : h.bj) = text(q.value(4));
        h.zje = db::convert::toFloat(q.value(5));
        h.wjs = db::convert::toFloat(q.value(6));
        h.ds = text(q.value(7)).trimmed();
    });
    // No row means the document has gone since it was opened; the posting ends here instead of
    // working on an empty header.
    if (!found)
        throw documents::DocumentStateChanged();
    return h;
}

// The partner row, locked; AdjustPartnerBalance re-reads it on the first move.
class PartnerRow
{
public:
    PartnerRow(db::Connection &connection, const QString &partner) : m_row(&connection)
    {
        m_row.SetSQL(QStringLiteral("select * from BM_WLDW where BM=?") + connection.dialect().forUpdate());
        m_row.SetUpdateTable(QStringLiteral("BM_WLDW"));
        m_row.SetParams({partner});
    }
    // The first call has the row read and later ones go on from that row, so two columns can
    // change before one post().
    void move(const QString &column, bool add, double amount)
    {
        core::AdjustPartnerBalance(m_row, column, add, amount, m_read);
        m_read = true;
    }
    void post()
    {
        // Without a move the row has not been read yet. Opening it here still runs the locking
        // select, as happens for write-off kinds 3 and 4.
        if (!m_read) {
            m_row.Open();
            m_read = true;
        }
        // A row left in Browse has nothing to write. A failed Post becomes an exception, so the
        // sources already written cannot be committed without the balances.
        if (m_row.Active() && m_row.State() != db::DatasetState::Browse && !m_row.Post())
            throw db::Abort();
        m_row.Close();
    }

private:
    db::Dataset m_row;
    bool m_read = false;
};

std::vector<StoredLine> storedLines(db::Connection &connection, SettlingKind kind, const QString &number,
                                    int writeOffKind)
{
    // Receipts and payments select the constant 0 in place of POS, which gives their lines grid 0.
    const bool writeOff = kind == SettlingKind::WriteOff;
    const QString sql = QStringLiteral("select %1,DJLX,DJID,XJS from %2_MX where ID=? order by %3XH")
                            .arg(writeOff ? QStringLiteral("POS") : QStringLiteral("0"), SettlingKindCode(kind),
                                 writeOff ? QStringLiteral("POS,") : QString());
    std::vector<StoredLine> lines;
    connection.read(sql, {number}, [&](QSqlQuery &q) {
        while (q.next())
            lines.push_back({int(db::convert::toInteger(q.value(0))), text(q.value(1)), text(q.value(2)),
                             db::convert::toFloat(q.value(3)), {}});
    });
    // Only the kinds the document and grid list may be settled: DJLX chooses a table.
    const QList<OpenItemSource> receiving = OpenItemSources(kind);
    const QList<OpenItemSource> grid1 = OpenItemSources(kind, 1, writeOffKind);
    const QList<OpenItemSource> grid2 = OpenItemSources(kind, 2, writeOffKind);
    for (StoredLine &line : lines) {
        // Each write-off grid has its own list of permitted kinds, chosen by the write-off kind,
        // so a DJLX accepted in one grid may be refused in the other.
        const QList<OpenItemSource> &allowed = !writeOff ? receiving : line.grid == 2 ? grid2 : grid1;
        const OpenItemSource *source =
            (writeOff && line.grid != 1 && line.grid != 2) ? nullptr : FindOpenItemSource(allowed, line.djlx);
        // A write-off line whose POS is neither 1 nor 2 ends here too. The ordering below picks
        // lines by grid and would otherwise leave it out silently.
        if (!source)
            throw Refusal(QStringLiteral("单据类型[") + line.djlx + QStringLiteral("]不能结算！"));
        line.source = *source;
    }
    // Posted from the last line to the first; a write-off's grid 1 before its grid 2.
    std::vector<StoredLine> order;
    for (int grid : writeOff ? std::vector<int>{1, 2} : std::vector<int>{0})
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->grid == grid)
                order.push_back(*it);
    return order;
}

// Lines that name the same document get equal keys and so share one SourceRow. Opening lines also
// carry their opening kind, since one number may stand under several kinds.
SourceKey keyOf(const StoredLine &line)
{
    const OpenItemSource &s = line.source;
    return s.openingKind.isEmpty() ? SourceKey{s.table, line.djid, {}}
                                   : SourceKey{QStringLiteral("QCWLD"), line.djid, s.openingKind};
}

// Every source read under its lock, in table and number order so that two postings over the same
// items wait for each other rather than deadlock: one statement per table (and opening kind) for
// up to 500 sources, however many lines the document has.
std::map<SourceKey, SourceRow> lockSources(db::Connection &connection, Statements &statements,
                                           const std::vector<StoredLine> &lines, const StoredHeader &header,
                                           bool openingByDepartment)
{
    // Seeded with every wanted key as not found, so a source the reads below don't return is still
    // in the map and can be reported by number.
    std::map<SourceKey, SourceRow> rows;
    for (const StoredLine &line : lines)
        rows.emplace(keyOf(line), SourceRow{});
    // The groups read together: the same table and opening kind, in key order.
    std::map<std::pair<QString, QString>, QStringList> groups;
    for (const auto &[key, row] : rows)
        groups[{key.table, key.openingKind}] << key.djid;
    const QString lock = connection.dialect().forUpdate();
    // Three parameters are kept back for the partner, department and opening kind of the second
    // query. A limit of 100 gives parts of 97; the lower bound of 1 keeps the loop advancing.
    const int chunk = std::clamp(connection.parameterLimit() - 3, 1, 500);
    for (const auto &[group, numbers] : groups) {
        const auto &[table, openingKind] = group;
        for (qsizetype from = 0; from < numbers.size(); from += chunk) {
            const QStringList part = numbers.mid(from, chunk);
            QVariantList params;
            for (const QString &number : part)
                params << number;
            const QString marks = QStringList(part.size(), QStringLiteral("?")).join(QLatin1Char(','));
            if (openingKind.isEmpty()) {
                // A receipt or payment can be settled as a source only if it is itself an advance,
                // so its BJ is read. Other tables select the constant 'T', which lets the same
                // test pass.
                const bool advances = table == QLatin1String("SKD") || table == QLatin1String("FKD");
                db::PreparedStatement &read = statements(
                    QStringLiteral("select ID,SH,DWBM,EJS,WJS,%1 from %2_ZB where ID in (%3) order by ID")
                        .arg(advances ? QStringLiteral("BJ") : QStringLiteral("'T'"), db::Dialect::quote(table),
                             marks)
                    + lock);
                read.exec(params);
                QSqlQuery &q = read.result();
                while (q.next()) {
                    // Looked up by the number as the database returns it; one that matched in SQL
                    // but is spelled differently from the line's has no key and is skipped.
                    auto it = rows.find(SourceKey{table, text(q.value(0)), {}});
                    if (it == rows.end())
                        continue;
                    // Found means approved, belonging to this document's partner and, for receipts
                    // and payments, an advance. A row failing one of these is treated like a
                    // missing one.
                    it->second = {text(q.value(1)) == QLatin1String("T") && text(q.value(2)) == header.partner
                                      && text(q.value(5)) == QLatin1String("T"),
                                  {}, 0, db::convert::toFloat(q.value(3)), db::convert::toFloat(q.value(4))};
                }
            } else {
                // The order must follow the marks in the SQL: the numbers, the partner, the
                // department if asked for, then the opening kind.
                params << header.partner;
                if (openingByDepartment)
                    params << header.department;
                params << openingKind;
                // The sort puts the greatest ID first for each DJID and the lowest XH within it;
                // the loop below keeps the first row it meets, so changing the sort changes which
                // opening line is settled.
                db::PreparedStatement &read = statements(
                    QStringLiteral("select M.DJID,M.ID,M.XH,M.EJS,M.WJS from QCWLD_MX M,QCWLD_ZB Z where Z.ID=M.ID "
                                   "and M.DJID in (%1) and M.DWBM=?%2 and M.KXLX=? and Z.SH='T' "
                                   "order by M.DJID,M.ID desc,M.XH")
                        .arg(marks, openingByDepartment ? QStringLiteral(" and M.BMBM=?") : QString())
                    + lock);
                read.exec(params);
                QSqlQuery &q = read.result();
                while (q.next()) {
                    auto it = rows.find(SourceKey{table, text(q.value(0)), openingKind});
                    // The newest opening line of a number settles, as a read of that number alone took.
                    if (it == rows.end() || it->second.found)
                        continue;
                    // ID and XH are kept because the update addresses the opening line by them,
                    // not by the DJID it was found with.
                    it->second = {true, text(q.value(1)), int(db::convert::toInteger(q.value(2))),
                                  db::convert::toFloat(q.value(3)), db::convert::toFloat(q.value(4))};
                }
            }
        }
    }
    return rows;
}

// An advance's own balance: the receipt's YUSYE, the payment's YUFYE; the cancel is refused once
// part of the advance is settled.
void postAdvanceBalance(db::Connection &connection, SettlingKind kind, AuditDirection direction,
                        const StoredHeader &header)
{
    const bool audit = direction == AuditDirection::Audit;
    // With ZJE 500 and WJS 300, 200 has been used by other settlements, and taking back the whole
    // 500 would leave those without cover. The figures come from the locked header.
    if (!audit && cents(header.wjs) != cents(header.zje))
        throw Refusal(kOtherSettlementsMessage);
    PartnerRow partner(connection, header.partner);
    // Approval adds the full ZJE to the advance balance and cancelling subtracts it.
    partner.move(kind == SettlingKind::Receipt ? QStringLiteral("YUSYE") : QStringLiteral("YUFYE"), audit, header.zje);
    partner.post();
}

// The stored lines of a document with lines, checked, settled against their sources and moved
// onto the partner's balances, inside the caller's transaction with the header locked. Returns the
// header columns that go with the state change (the write-off's ZJE, the receipt's DS).
QList<QPair<QString, QVariant>> postLines(db::Connection &connection, SettlingKind kind, AuditDirection direction,
                                          const StoredHeader &header, const std::vector<StoredLine> &lines,
                                          bool allDepartmentsAsked)
{
    // The cancel runs through the same steps with the signs turned round; the balance check and
    // the open-amount check apply to approval alone.
    const bool audit = direction == AuditDirection::Audit;
    const bool writeOff = kind == SettlingKind::WriteOff;
    const int writeOffKind = writeOff ? header.lx.toInt() : 0;
    // A write-off is totalled by grid, the other kinds by the group of each line's source. total1
    // and total2 later decide which balances move.
    double total1 = 0, total2 = 0;
    for (const StoredLine &line : lines)
        (writeOff ? (line.grid == 2 ? total2 : total1) : (line.source.group == 2 ? total2 : total1)) += line.xjs;
    if (writeOff && audit) {
        // Both sides need an amount. Two zero totals would have no gap and would pass the
        // comparison below.
        if (cents(total1) == 0 || cents(total2) == 0)
            throw Refusal(core::NotFilledYet(QStringLiteral("本次核销金额")));
        // Kinds 0-2 settle one side against the other, 3 and 4 positive items against negative ones.
        const qint64 gap = writeOffKind >= 3 ? cents(total1) + cents(total2) : cents(total1) - cents(total2);
        // Kind 0 with 100 on each side balances as 100 - 100; kind 3 with 100 and -100 balances as
        // 100 + (-100).
        if (gap != 0)
            throw Refusal(QStringLiteral("[本次核销金额]不平！"));
    }

    Statements statements(connection);
    // The cancel finds the opening lines as the approval did, by what it stored; a receipt
    // approved before that was kept follows the window's box.
    const bool allDepartments =
        audit || header.ds.isEmpty() ? allDepartmentsAsked : header.ds == QLatin1String("T");
    // Decides whether lockSources restricts opening lines to the header's department; a write-off
    // searches all departments.
    const bool openingByDepartment = !writeOff && !allDepartments;
    std::map<SourceKey, SourceRow> sources = lockSources(connection, statements, lines, header, openingByDepartment);
    const QString label = AllocatedLabel(kind);
    std::map<QString, documents::RowUpdates> settled;
    for (const StoredLine &line : lines) {
        // A line without an allocation changes nothing, so its source may even be missing without
        // stopping the posting.
        if (cents(line.xjs) == 0)
            continue;
        const SourceKey key = keyOf(line);
        // A reference, so the figures carry over to the next line on the same source. With 100
        // open, a line of 70 leaves 30, and a second line of 40 is then refused although each
        // alone would fit.
        SourceRow &row = sources[key];
        if (!row.found)
            throw core::BusinessError(QStringLiteral("单据[%1]已不存在或已取消审核，请刷新后重新分配！").arg(line.djid));
        if (audit && !withinOpen(line.xjs, row.wjs))
            throw core::BusinessError(
                QStringLiteral("单据[%1]的[未结算金额]已不足[%2]，请刷新后重新分配！").arg(line.djid, label));
        // Approval raises EJS and lowers WJS by the line's amount; the cancel does the opposite.
        const double sign = audit ? 1 : -1;
        row.ejs = money(row.ejs + sign * line.xjs);
        row.wjs = money(row.wjs - sign * line.xjs);
        const QString table = key.openingKind.isEmpty() ? key.table + QStringLiteral("_ZB") : QStringLiteral("QCWLD_MX");
        auto it = settled.find(table);
        if (it == settled.end())
            it = settled.emplace(table, documents::RowUpdates(table)).first;
        const QVariantList rowKey = key.openingKind.isEmpty() ? QVariantList{key.djid}
                                                              : QVariantList{row.openingId, row.openingXh};
        // Collected, not yet written: a refusal on a later line is thrown before any source has
        // been updated. The values are absolute figures, which is sound because the rows were read
        // under lock.
        it->second.set(rowKey, QStringLiteral("EJS"), row.ejs);
        it->second.set(rowKey, QStringLiteral("WJS"), row.wjs);
    }
    // The settled sources in one statement per table, in table and key order as they were locked.
    for (auto &[table, rows] : settled)
        rows.flush(connection);

    PartnerRow partner(connection, header.partner);
    // Both groups move whatever their sign; write-off kinds 3 and 4 move nothing.
    static const char *const writeOffColumns[5][2] = {
        {"YUSYE", "YINSYE"}, {"YUFYE", "YINFYE"}, {"YINSYE", "YINFYE"}, {nullptr, nullptr}, {nullptr, nullptr}};
    // Approval lowers the balances and the cancel raises them. A receipt with 300 in group 1 and
    // 50 in group 2 takes 300 off YINSYE and 50 off YUFYE; the payment does the same with YINFYE
    // and YUSYE.
    if (kind == SettlingKind::Receipt) {
        partner.move(QStringLiteral("YINSYE"), !audit, total1);
        partner.move(QStringLiteral("YUFYE"), !audit, total2);
    } else if (kind == SettlingKind::Payment) {
        partner.move(QStringLiteral("YINFYE"), !audit, total1);
        partner.move(QStringLiteral("YUSYE"), !audit, total2);
    } else if (writeOffKind >= 0 && writeOffKind < 3) {
        // One total serves both columns, because approval has required the two grids to be equal
        // in cents for these kinds.
        for (const char *column : writeOffColumns[writeOffKind])
            partner.move(QLatin1String(column), !audit, total1);
    }
    partner.post();
    if (writeOff)
        return {{QStringLiteral("ZJE"), money(total1)}};
    // Records which search was used, so that the cancel looks for the opening lines in the same
    // way and gives the amounts back to the same rows.
    if (audit)
        return {{QStringLiteral("DS"), allDepartments ? QStringLiteral("T") : QStringLiteral("F")}};
    return {};
}

} // namespace

// ---- on the document engine -------------------------------------------------------------------

struct SettlingHooks::Posting
{
    // Carries what declareLocks read over to postDocument, so that the lines posted are those the
    // locks were declared for.
    StoredHeader header;
    std::vector<StoredLine> lines;
};

SettlingHooks::SettlingHooks(SettlingKind kind, bool mayReduce) : m_kind(kind), m_mayReduce(mayReduce) {}
// Defined here because Posting is complete only in this file, and destroying m_posting needs the
// complete type.
SettlingHooks::~SettlingHooks() = default;

namespace {

bool isAdvance(const db::Dataset &header)
{
    return header.FieldByName(QStringLiteral("BJ")).AsBoolean();
}

} // namespace

// Required fields are checked before the amounts, so the operator hears about a missing partner
// first. An approved document passes unexamined.
Outcome SettlingHooks::checkHeader(documents::DocumentEngine &engine, documents::SaveMode)
{
    if (engine.audited())
        return {};
    db::Dataset &header = engine.header();
    const Outcome places = documents::RequireHeaderPlaces(
        header, {{QStringLiteral("DWBM"), {}, QStringLiteral("往来单位")},
                 {QStringLiteral("BMBM"), {}, QStringLiteral("部门")},
                 {QStringLiteral("JBRBM"), {}, QStringLiteral("经办人")},
                 {QStringLiteral("JSFSBM"), {}, QStringLiteral("结算方式")}});
    if (!places.done())
        return places;
    const QString refusal = SettleHeaderAmounts(m_kind, header, engine.lines(), m_mayReduce);
    if (!refusal.isEmpty())
        return Outcome::refused(refusal, QStringLiteral("ZJE"));
    return {};
}

// A refusal is reported by text and a false return. The lines are checked before any are dropped.
bool SettlingHooks::prepareLines(documents::DocumentEngine &engine, documents::SaveMode mode, QString *refusal)
{
    // An advance lists nothing.
    if (engine.audited() || isAdvance(engine.header()))
        return true;
    *refusal = CheckSettlingLines(m_kind, engine.lines(), engine.number());
    if (!refusal->isEmpty())
        return false;
    // A save by the button keeps the lines without an allocation, so the operator can go on
    // filling them; the other save modes drop them.
    if (mode != documents::SaveMode::Button)
        DropUnallocatedLines(engine.lines());
    return true;
}

// The group totals go into the header first, since the settlement row then copies ZJE from it.
void SettlingHooks::applyTotals(documents::DocumentEngine &engine)
{
    db::Dataset &header = engine.header();
    WriteGroupTotals(m_kind, header, engine.lines(), false);
    db::Dataset &row = engine.settlement();
    if (engine.hasSettlementRows() && row.Active() && !row.IsEmpty()) {
        row.First();
        documents::SetTextIfDifferent(row, QStringLiteral("ID"), engine.number());
        const double amount = header.FieldByName(QStringLiteral("ZJE")).AsFloat();
        // Written only on a real difference, so an unchanged row isn't put into edit. Null is
        // tested separately, so that an empty JSJE is filled even when ZJE is 0.
        if (row.FieldByName(QStringLiteral("JSJE")).IsNull() || cents(row.FieldByName(QStringLiteral("JSJE")).AsFloat()) != cents(amount)) {
            row.Edit();
            row.FieldByName(QStringLiteral("JSJE")).SetAsFloat(amount);
        }
        // The row may be in edit through the ID alone, so its state decides, not whether the
        // amount changed.
        if (row.State() != db::DatasetState::Browse)
            row.Post();
    }
}

// Answers from the header dataset it is handed; postAdvanceBalance repeats the test on the locked
// row, which may have changed since.
QString SettlingHooks::cancelRefusal(const documents::DocumentKind &, const db::Dataset &header,
                                     const documents::PostingInput &)
{
    if (isAdvance(header) && cents(header.FieldByName(QStringLiteral("WJS")).AsFloat())
                                 != cents(header.FieldByName(QStringLiteral("ZJE")).AsFloat()))
        return kOtherSettlementsMessage;
    return {};
}

QString SettlingHooks::summarySource(documents::DocumentEngine &engine) const
{
    const db::Dataset &header = engine.header();
    const bool receipt = m_kind == SettlingKind::Receipt;
    const QString label = isAdvance(header) ? (receipt ? QStringLiteral("预收：") : QStringLiteral("预付："))
                                            : (receipt ? QStringLiteral("收款：") : QStringLiteral("付款："));
    return label + header.FieldByName(QStringLiteral("DWMC")).AsString();
}

// m_posting is cleared first and set last, so if anything throws in between, no earlier document's
// lines remain for postDocument to use.
void SettlingHooks::declareLocks(documents::PostingContext &context)
{
    m_posting.reset();
    auto posting = std::make_unique<Posting>();
    db::Connection &connection = context.connection();
    const QString number = context.engine().number();
    // The engine's state change has locked and changed the header already.
    posting->header = lockHeader(connection, m_kind, number);
    // An advance has no sources to settle, so just its partner is locked.
    if (posting->header.bj != QLatin1String("T")) {
        const int writeOffKind = m_kind == SettlingKind::WriteOff ? posting->header.lx.toInt() : 0;
        posting->lines = storedLines(connection, m_kind, number, writeOffKind);
        // The documents settled, with the headers; the opening lines by what finds them.
        for (const StoredLine &line : posting->lines) {
            // Opening lines are declared by number, partner and kind without the department, which
            // also covers the search restricted to one department.
            if (line.source.openingKind.isEmpty())
                context.locks().addHeader(line.source.table, line.djid);
            else
                context.locks().add(documents::LockRank::Header, QStringLiteral("QCWLD_MX"),
                                    {QStringLiteral("DJID"), QStringLiteral("DWBM"), QStringLiteral("KXLX")},
                                    {line.djid, posting->header.partner, line.source.openingKind});
        }
    }
    context.locks().addPartner(posting->header.partner);
    m_posting = std::move(posting);
}

void SettlingHooks::postDocument(documents::PostingContext &context)
{
    // Taken out of the member so that it serves one posting; a second call without a new
    // declareLocks throws.
    const std::unique_ptr<Posting> posting = std::move(m_posting);
    if (!posting)
        throw std::logic_error("the settling hooks post what they declared");
    db::Connection &connection = context.connection();
    if (posting->header.bj == QLatin1String("T")) {
        postAdvanceBalance(connection, m_kind, context.direction(), posting->header);
        return;
    }
    const bool allDepartments = context.input().part<SettlingPostingInput>().allDepartments;
    // The columns returned belong with the state change, so they are handed to the context instead
    // of being updated here.
    for (const auto &[column, value] :
         postLines(connection, m_kind, context.direction(), posting->header, posting->lines, allDepartments))
        context.setStoredHeader(column, value);
}

// ---- the write-off ----------------------------------------------------------------------------

WriteOffHooks::WriteOffHooks() : SettlingHooks(SettlingKind::WriteOff, false) {}

// Unlike the receipt's check, this asks for no settlement method and leaves the amounts alone;
// whether the two grids balance is tested at posting.
Outcome WriteOffHooks::checkHeader(documents::DocumentEngine &engine, documents::SaveMode)
{
    if (engine.audited())
        return {};
    return documents::RequireHeaderPlaces(engine.header(), {{QStringLiteral("DWBM"), {}, QStringLiteral("往来单位")},
                                                            {QStringLiteral("BMBM"), {}, QStringLiteral("部门")},
                                                            {QStringLiteral("JBRBM"), {}, QStringLiteral("经办人")}});
}

bool WriteOffHooks::prepareLines(documents::DocumentEngine &engine, documents::SaveMode mode, QString *refusal)
{
    // A plain save keeps the lines as allocated so far; the approval's save checks both grids.
    if (engine.audited() || mode != documents::SaveMode::BeforeAudit)
        return true;
    // Grid 1 is checked and trimmed before grid 2, so a refusal in grid 2 comes after grid 1 has
    // already lost its unallocated lines.
    for (db::Dataset *grid : m_grids) {
        if (!grid || !grid->Active())
            continue;
        *refusal = CheckSettlingLines(SettlingKind::WriteOff, *grid, engine.number());
        if (!refusal->isEmpty())
            return false;
        DropUnallocatedLines(*grid);
    }
    return true;
}

QString WriteOffHooks::summarySource(documents::DocumentEngine &engine) const
{
    const db::Dataset &header = engine.header();
    return WriteOffKindNames().value(header.FieldByName(QStringLiteral("LX")).AsString().toInt())
           + QStringLiteral("：") + header.FieldByName(QStringLiteral("DWMC")).AsString();
}

// The position is the LX value, the same numbering postLines uses for its balance columns, so a
// new name may only go at the end. LX 3 gives 应收冲应收.
const QStringList &WriteOffKindNames()
{
    static const QStringList names{QStringLiteral("预收冲应收"), QStringLiteral("预付冲应付"), QStringLiteral("应收冲应付"),
                                   QStringLiteral("应收冲应收"), QStringLiteral("应付冲应付")};
    return names;
}

documents::DocumentKind WriteOffKind()
{
    documents::DocumentKind k;
    k.kind = SettlingKindCode(SettlingKind::WriteOff);
    k.formClass = QStringLiteral("TFormJS_HXD");
    k.caption = QStringLiteral("核销单");
    k.header = documents::HeaderSection::Partner;
    k.lineOrderColumn = QStringLiteral("POS,XH");
    k.lineKeyColumn = QStringLiteral("DJID");
    return k;
}

std::unique_ptr<documents::DocumentEngine> WriteOffEngine(db::Connection &connection)
{
    auto hooks = std::make_unique<WriteOffHooks>();
    // The plain pointer is taken before the engine receives ownership; the hooks object itself
    // doesn't move, so the pointer is still good for filling in the grids.
    WriteOffHooks *own = hooks.get();
    auto engine = std::make_unique<documents::DocumentEngine>(WriteOffKind(), connection, std::move(hooks));
    // Both grids are rows of HXD_MX by ID: a new number renumbers them and the delete removes them.
    for (db::Dataset *&grid : own->m_grids)
        grid = &engine->addDocumentDataset(QStringLiteral("HXD_MX"));
    return engine;
}

// Positions count from 1 like POS, the array from 0. An engine with other hooks, or a position
// other than 1 or 2, is a programming error and throws.
db::Dataset &WriteOffGrid(documents::DocumentEngine &engine, int pos)
{
    auto *hooks = dynamic_cast<WriteOffHooks *>(&engine.hooks());
    if (!hooks || (pos != 1 && pos != 2) || !hooks->m_grids[pos - 1])
        throw std::logic_error("the write-off's grids are those of its own engine");
    return *hooks->m_grids[pos - 1];
}

// Posts by number without a window. A document that can't be opened is reported as changed, and
// exceptions while opening become an Outcome.
Outcome PostSettlingDocument(db::Connection &connection, SettlingKind kind, const QString &number,
                             AuditDirection direction, const documents::PostingInput &input)
{
    std::unique_ptr<documents::DocumentEngine> engine;
    if (kind == SettlingKind::WriteOff) {
        engine = WriteOffEngine(connection);
    } else {
        const documents::DocumentKind *registered = documents::FindDocumentKind(SettlingKindCode(kind));
        if (!registered)
            throw std::logic_error("the receipt's kinds are registered before their documents are posted");
        // The right to reduce is the save's; the posting goes by what is stored.
        engine = std::make_unique<documents::DocumentEngine>(*registered, connection,
                                                             std::make_unique<SettlingHooks>(kind, false));
    }
    try {
        if (!engine->open(number))
            return Outcome::stateChanged();
    } catch (...) {
        return documents::CaughtOutcome();
    }
    return direction == AuditDirection::Audit ? engine->post(direction, input) : engine->cancel(input);
}

} // namespace lumora::settlement
