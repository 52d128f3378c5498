// Voucher generation over a month of 20 000 pending audited documents among 240 000 posted ones,
// then its undo, against a floor that writes the same rows computed beforehand: per kind one
// transaction, one read each of headers, settlement rows and lines, the conditional claim per
// document, the voucher rows in multi-row inserts of up to 500.
#include "accounting/generation.h"
#include "bench/audit_bench.h"
#include "schema/build.h"
#include "testing/account_set.h"

#include <QElapsedTimer>

#include <cstdio>

using namespace lumora;
using namespace lumora::accounting;

namespace {

// Pending documents are dated up to this day, so all of them qualify. It is also the date of the
// vouchers and the day whose vouchers are undone.
const QDate kMakeDate(2026, 12, 21);

struct KindLoad
{
    // Serves as the table prefix (RKD_ZB, RKD_JS, RKD_MX), the start of each document number and
    // the key for the rule lookup.
    const char *kind;
    int pending;
};

// In the order GG_PZ lists the kinds, which the run follows.
const KindLoad kLoads[] = {{"BSD", 500},  {"BYD", 500},  {"DBD", 1000}, {"FKD", 1000}, {"HXD", 500},  {"PDD", 1000},
                           {"RKD", 4000}, {"SKD", 1000}, {"SRD", 500},  {"THD", 1000}, {"XSD", 8000}, {"XTD", 1000}};
// Every thirteenth document is pending: 20 000 pending ones come with 240 000 posted, 260 000
// headers in all.
constexpr int kPostedPerPending = 12;

// Rows of one table in multi-row inserts.
class RowWriter
{
public:
    // Holds the connection by reference, so the connection must outlive the writer. The column
    // order given here is the order in which add expects its values.
    RowWriter(db::Connection &c, QString table, QStringList columns)
        : m_c(c), m_table(std::move(table)), m_columns(std::move(columns))
    {
    }
    // Sends the remainder when the writer goes out of scope. A writer declared in the same scope
    // as a transaction is destroyed after the commit, so there flush has to be called before
    // committing.
    ~RowWriter() { flush(); }
    void add(const QVariantList &row)
    {
        // This appends the row's values one by one, not the row as a nested list. Each row must
        // therefore hold one value per column, or every later value in the batch shifts.
        m_params << row;
        // 1200 rows go out as 500, 500 and a last 200 from flush.
        if (++m_rows == 500)
            flush();
    }
    void flush()
    {
        // Makes a repeated flush send nothing, so the destructor may follow an explicit call, and
        // a writer that never received a row touches no table.
        if (m_rows == 0)
            return;
        // The statement is built for the current row count, so the parameters and m_rows have to
        // be reset together afterwards.
        m_c.execute(m_c.dialect().insertRows(m_table, m_columns, m_rows), m_params);
        m_params.clear();
        m_rows = 0;
    }

private:
    db::Connection &m_c;
    QString m_table;
    QStringList m_columns;
    QVariantList m_params;
    int m_rows = 0;
};

// Loads accounts and documents in one transaction. It needs the schema in place, and must come
// after the shared data because it replaces the accounts.
void fill(db::Connection &c)
{
    db::Transaction tx(c);
    // Emptying the table first lets the ids start at 1 without colliding with rows already there,
    // and leaves just the codes listed below.
    c.execute(QStringLiteral("delete from GG_KM"));
    // A code extends that of its parent account, as in 2171, 217101 and 21710101. The names are
    // not ASCII and go through fromUtf8 below.
    const std::pair<const char *, const char *> accounts[] = {
        {"应收账款", "1131"}, {"应付账款", "2121"}, {"预收账款", "2131"}, {"预付账款", "1151"},
        {"其它应付款", "2181"}, {"组装费用", "218101"}, {"主营业务收入", "5101"}, {"商品销售收入", "510101"},
        {"商品调拨收入", "510102"}, {"主营业务成本", "5401"}, {"库存商品", "1243"}, {"待处理财产损溢", "1911"},
        {"待处理流动资产损溢", "191101"}, {"应交税金", "2171"}, {"增值税", "217101"}, {"进项税额", "21710101"},
        {"销项税额", "21710102"}, {"财务费用", "5503"}, {"现金折扣", "550301"}, {"原材料", "1211"},
        {"生产成本", "4101"}};
    int id = 0;
    for (const auto &[name, code] : accounts)
        c.execute(QStringLiteral("insert into GG_KM(ID,KMMC,KMBM) values (?,?,?)"),
                  {++id, QString::fromUtf8(name), QString::fromLatin1(code)});

    for (const KindLoad &load : kLoads) {
        const QString kind = QString::fromLatin1(load.kind);
        QStringList columns{"ID", "RQ", "SH", "PZH", "ZY", "BMBM", "BMMC"};
        // Gives the columns particular to a kind. The set of keys must not depend on i, because
        // the column list is taken from values(0) alone; i may change only the values.
        auto values = [&](int i) -> QVariantMap {
            if (kind == QLatin1String("RKD") || kind == QLatin1String("THD"))
                return {{"DWBM", "G01"}, {"DWMC", "康宁医药"}, {"ZJE", 100}, {"ZSE", 17}, {"YJS", 117}, {"XJS", 0},
                        {"TJE", 0}};
            // YJS 117 is ZJE 100 plus ZSE 17. Pending documents sit at i = 0, 13, 26, 39, whose
            // remainders by 4 are 0, 1, 2, 3, so a quarter of them have ZCB 0.
            if (kind == QLatin1String("XSD"))
                return {{"DWBM", "G01"}, {"DWMC", "康宁医药"}, {"ZJE", 100}, {"ZSE", 17}, {"YJS", 117},
                        {"XJS", 117}, {"TJE", 0}, {"ZCB", i % 4 == 0 ? 0 : 60}};
            if (kind == QLatin1String("XTD"))
                return {{"DWBM", "G01"}, {"DWMC", "康宁医药"}, {"ZJE", 100}, {"ZSE", 17}, {"YJS", 117}, {"XJS", 0},
                        {"TJE", 0}, {"ZCB", 60}};
            // ZCE 20 is ZJE 100 less ZCB 80. QR is T, the value the confirmed condition in
            // prepareFloor asks for.
            if (kind == QLatin1String("DBD"))
                return {{"QR", "T"}, {"ZJE", 100}, {"ZCB", 80}, {"ZCE", 20}, {"DRBMBM", "02"}, {"DRBMMC", "二店"},
                        {"DCBMBM", "01"}, {"DCBMMC", "总部"}};
            // Pending positions 0, 13, 26 alternate between even and odd, so half of the pending
            // documents carry 10 and half -10.
            if (kind == QLatin1String("PDD"))
                return {{"ZJE", i % 2 == 0 ? 10 : -10}};
            if (kind == QLatin1String("SKD"))
                return {{"DWBM", "G01"}, {"DWMC", "康宁医药"}, {"BJ", "F"}, {"ZJE", 100}, {"YSE", 100}, {"YFE", 0},
                        {"TJE", 0}};
            if (kind == QLatin1String("FKD"))
                return {{"DWBM", "G01"}, {"DWMC", "康宁医药"}, {"BJ", "F"}, {"ZJE", 100}, {"YSE", 0}, {"YFE", 100},
                        {"TJE", 0}};
            // LX 0 stays below the bound of 3 that prepareFloor sets for write-off kinds.
            if (kind == QLatin1String("HXD"))
                return {{"DWBM", "G01"}, {"DWMC", "康宁医药"}, {"LX", "0"}, {"ZJE", 50}};
            if (kind == QLatin1String("SRD"))
                return {{"DWBM", "G01"}, {"DWMC", "康宁医药"}, {"ZJE", 100}, {"XJS", 0}};
            // Reached by BSD and BYD, and by any kind added to kLoads without a case of its own.
            return {{"ZJE", 30}};
        };
        const QVariantMap sample = values(0);
        // QVariantMap iterates in key order, so these columns and the values appended to each row
        // further down line up without naming them twice.
        for (auto it = sample.cbegin(); it != sample.cend(); ++it)
            columns << it.key();
        const bool transfer = kind == QLatin1String("DBD");
        // This kind names its departments in DCBMBM and DRBMBM instead. The row building below
        // leaves out the same two values, and both places must change together.
        if (transfer)
            columns.removeAll(QStringLiteral("BMBM")), columns.removeAll(QStringLiteral("BMMC"));
        // The three writers live for one pass of the loop, so their last rows are sent before the
        // commit at the end.
        RowWriter headers(c, kind + QStringLiteral("_ZB"), columns);
        const bool settles = kind == QLatin1String("XSD") || kind == QLatin1String("SKD") || kind == QLatin1String("FKD");
        // Created for every kind, but without rows it sends no statement, so kinds that do not
        // settle need no such table.
        RowWriter settlement(c, kind + QStringLiteral("_JS"),
                             {"ID", "XH", "JSJE", "KM1BM", "KM2BM", "KM3BM", "KMBM", "KMQC"});
        RowWriter lines(c, kind + QStringLiteral("_MX"), {"ID", "XH", "KM1BM", "KM2BM", "KMBM", "KMQC", "JE"});
        const int total = load.pending * (1 + kPostedPerPending);
        for (int i = 0; i < total; ++i) {
            // Pending documents are spread among the posted ones, not gathered at one end: BSD has
            // 6500 headers, with 500 pending at 0, 13, 26 and so on.
            const bool pending = i % (1 + kPostedPerPending) == 0;
            const QString number = QStringLiteral("%1%2").arg(kind).arg(i, 7, 10, QLatin1Char('0'));
            // Pending dates run from 1 to 21 December; i = 13 gives the 14th. Posted ones fall in
            // January to November, on day 28 at the latest so that February is valid. December
            // thus holds pending documents alone, which snapshot relies on.
            const QDateTime date = pending ? QDateTime(QDate(2026, 12, 1 + i % 21), QTime(9, 0))
                                           : QDateTime(QDate(2026, 1 + i % 11, 1 + i % 28), QTime(9, 0));
            // The order follows the first five columns. A pending document has a null PZH, which
            // the pending conditions look for; a posted one has a number of its own.
            QVariantList row{number, date, QStringLiteral("T"),
                             pending ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QStringLiteral("P") + number),
                             QStringLiteral("摘要")};
            if (!transfer)
                row << QStringLiteral("01") << QStringLiteral("总部");
            const QVariantMap v = values(i);
            for (auto it = v.cbegin(); it != v.cend(); ++it)
                row << it.value();
            headers.add(row);
            // Posted documents stay bare headers, so the settlement and line tables contain rows
            // of pending documents only.
            if (!pending)
                continue;
            // The two rows, 100 and 17, add up to the header's XJS of 117; the second one also has
            // a second-level account.
            if (kind == QLatin1String("XSD")) {
                settlement.add({number, 1, 100, "1001", QVariant(), QVariant(), "1001", "现金"});
                settlement.add({number, 2, 17, "1002", "100201", QVariant(), "100201", "银行存款 - 工行"});
            } else if (settles) {
                settlement.add({number, 1, 100, "1001", QVariant(), QVariant(), "1001", "现金"});
            }
            // 60 and 40 add up to the header's ZJE of 100, one line with a second-level account
            // and one without.
            if (kind == QLatin1String("SRD")) {
                lines.add({number, 1, "5301", "530101", "530101", "营业外收入 - 租金", 60});
                lines.add({number, 2, "5301", QVariant(), "5301", "营业外收入", 40});
            }
        }
    }
    tx.commit();
}

// Gives the floor's vouchers their kind name from the table GG_PZ instead of a text fixed here.
QString kindName(db::Connection &c, const QString &kind)
{
    return c.scalar(QStringLiteral("select FullName from GG_PZ where ShortName=?"), {kind}).toString();
}

// Reads the accounts from the database, so it has to run after fill. The run and the floor both
// use it and so share date, operator and accounts.
GenerationInput input(db::Connection &c)
{
    return {kMakeDate, QStringLiteral("0000"), QStringLiteral("管理员"), BusinessAccounts::read(c)};
}

// Puts vouchers, voucher lines and document claims into one ordered list, so that a generated or
// an undone state can be compared as a whole.
QStringList snapshot(db::Connection &c)
{
    QStringList queries{
        QStringLiteral("select ID,RQ,PZZ,FJS,ZDR,SHR,SH,DJLX,DJMC,DJID,PZH from JZPZ_ZB order by ID"),
        QStringLiteral("select ID,XH,ZY,KM1BM,KM2BM,KM3BM,KMBM,KMQC,JFJE,DFJE,DWBM,BMBM,YGBM,CKBM from JZPZ_MX "
                       "order by ID,XH")};
    // From 1 December on there are just the once-pending documents, claimed or not, so an undo
    // that left a number behind would show.
    for (const KindLoad &load : kLoads)
        queries << QStringLiteral("select ID,PZH from %1_ZB where RQ>=? order by ID").arg(QLatin1String(load.kind));
    QStringList rows;
    // Queries run one at a time because only the document queries have a placeholder; the voucher
    // queries get an empty parameter list.
    for (const QString &q : queries)
        rows += bench::SnapshotRows(c, {q}, q.contains(QLatin1Char('?')) ? QVariantList{QDateTime(QDate(2026, 12, 1), QTime(0, 0))}
                                                                        : QVariantList{});
    return rows;
}

// The rows the floor writes, computed beforehand with the rules: per kind its vouchers under the
// numbers 00001… in date and number order, and the documents they claim.
struct FloorKind
{
    QString kind;
    // Table and column names from the kind's rule. An empty settlement or lines means that the
    // read is skipped; pendingWhere has its placeholders in the order of pendingParams.
    QString header, settlement, lines, lineAmount, pendingWhere;
    QVariantList pendingParams;
    QStringList headerColumns;
    QList<std::pair<QString, QString>> claims; // document, number
    // Kept apart from claims, since what is built for a document is appended as a list and the two
    // need not have equal length.
    QList<Voucher> vouchers;
};

// Has to run while the documents are unclaimed, in main after the undo, or pendingWhere would find
// nothing. It only reads, and main keeps it outside the timings.
QList<FloorKind> prepareFloor(db::Connection &c)
{
    QList<FloorKind> out;
    const GenerationInput in = input(c);
    // Declared outside the loop, so numbering runs on from kind to kind: BSD's 500 documents take
    // 00001 to 00500 and BYD begins at 00501.
    int counter = 0;
    for (const KindLoad &load : kLoads) {
        // The result is dereferenced at once, so every entry of kLoads needs a rule.
        const KindRule &rule = *FindKindRule(QString::fromLatin1(load.kind));
        FloorKind f;
        f.kind = rule.kind;
        f.header = rule.header;
        f.settlement = rule.settlement;
        f.lines = rule.lines;
        f.lineAmount = rule.lineAmount;
        f.pendingWhere = QStringLiteral("RQ<? and SH=? and (PZH is null or PZH=?)");
        // The bound is midnight after the make date, because documents of the 21st are stamped
        // 09:00 and a comparison with the 21st at midnight would lose them.
        f.pendingParams = {QDateTime(kMakeDate.addDays(1), QTime(0, 0)), QStringLiteral("T"), QStringLiteral("")};
        // Text and parameter are added together, here and for the next condition, to keep
        // placeholders and values in step.
        if (rule.extra == ExtraCondition::Confirmed)
            f.pendingWhere += QStringLiteral(" and QR=?"), f.pendingParams << QStringLiteral("T");
        if (rule.extra == ExtraCondition::WriteOffKind)
            f.pendingWhere += QStringLiteral(" and LX<?"), f.pendingParams << QStringLiteral("3");
        f.headerColumns = QStringList{"ID", "RQ", "ZY"};
        if (!rule.departmentColumn.isEmpty())
            f.headerColumns << rule.departmentColumn;
        // The rule may name a column that is already in the list; it is then read once.
        for (const QString &col : rule.columns)
            if (!f.headerColumns.contains(col))
                f.headerColumns << col;

        // Their order decides the numbers. BSD0000000 and BSD0000273 both fall on 1 December, so
        // the latter is numbered second, ahead of BSD0000013 on the 14th.
        QList<QVariantMap> headers;
        c.read(QStringLiteral("select %1 from %2 where %3 order by RQ,ID")
                   .arg(f.headerColumns.join(QLatin1Char(',')), f.header, f.pendingWhere),
               f.pendingParams, [&](QSqlQuery &q) {
                   while (q.next()) {
                       QVariantMap row;
                       for (int i = 0; i < f.headerColumns.size(); ++i)
                           row.insert(f.headerColumns.at(i), q.value(i));
                       headers << row;
                   }
               });
        // Grouped by document number. Ordering by ID and XH keeps each document's rows in line
        // order, and settlement rows with a zero amount are left out.
        QHash<QString, QList<QVariantMap>> settlement, lines;
        if (!f.settlement.isEmpty())
            c.read(QStringLiteral("select ID,JSJE,KM1BM,KM2BM,KM3BM,KMBM,KMQC from %1 where JSJE<>0 order by ID,XH")
                       .arg(f.settlement),
                   QVariantList(), [&](QSqlQuery &q) {
                       while (q.next()) {
                           QVariantMap row;
                           const QStringList cols{"ID", "JSJE", "KM1BM", "KM2BM", "KM3BM", "KMBM", "KMQC"};
                           for (int i = 0; i < cols.size(); ++i)
                               row.insert(cols.at(i), q.value(i));
                           settlement[row.value("ID").toString()] << row;
                       }
                   });
        if (!f.lines.isEmpty())
            c.read(QStringLiteral("select ID,KM1BM,KM2BM,KM3BM,KMBM,KMQC,%1 from %2 order by ID,XH").arg(f.lineAmount, f.lines),
                   QVariantList(), [&](QSqlQuery &q) {
                       while (q.next()) {
                           QVariantMap row;
                           const QStringList cols{"ID", "KM1BM", "KM2BM", "KM3BM", "KMBM", "KMQC", f.lineAmount};
                           for (int i = 0; i < cols.size(); ++i)
                               row.insert(cols.at(i), q.value(i));
                           lines[row.value("ID").toString()] << row;
                       }
                   });
        const VoucherStamp stamp{kMakeDate, in.operatorName, kindName(c, f.kind)};
        for (const QVariantMap &h : headers) {
            const QString id = h.value("ID").toString();
            const QString number = VoucherNumberPrefix(kMakeDate, in.operatorCode, VoucherClass::Generated)
                                   + QStringLiteral("%1").arg(++counter, 5, 10, QLatin1Char('0'));
            f.claims << std::pair{id, number};
            // value(id) returns an empty list for a document without settlement rows or lines, so
            // no check is needed.
            f.vouchers += BuildDocumentVouchers(rule, in.accounts, {h, settlement.value(id), lines.value(id)}, number, stamp);
        }
        out << f;
    }
    return out;
}

// Writes what prepareFloor worked out, one transaction per kind. The reads fetch their rows and
// drop them, so the floor's time includes the fetching but no computing.
void floorRun(db::Connection &c, const QList<FloorKind> &kinds)
{
    for (const FloorKind &f : kinds) {
        db::Transaction tx(c);
        c.read(QStringLiteral("select %1 from %2 where %3 order by ID").arg(f.headerColumns.join(QLatin1Char(',')), f.header, f.pendingWhere)
                   + c.dialect().forUpdate(),
               f.pendingParams, [](QSqlQuery &q) { while (q.next()) {} });
        // The subselect repeats the pending condition, so this read and the next must come before
        // the claim; once PZH is set they would match nothing.
        if (!f.settlement.isEmpty())
            c.read(QStringLiteral("select ID,JSJE,KM1BM,KM2BM,KM3BM,KMBM,KMQC from %1 where JSJE<>0 and ID in "
                                  "(select ID from %2 where %3) order by ID,XH")
                       .arg(f.settlement, f.header, f.pendingWhere),
                   f.pendingParams, [](QSqlQuery &q) { while (q.next()) {} });
        if (!f.lines.isEmpty())
            c.read(QStringLiteral("select ID,KM1BM,KM2BM,KM3BM,KMBM,KMQC,%1 from %2 where ID in (select ID from %3 where %4) "
                                  "order by ID,XH")
                       .arg(f.lineAmount, f.lines, f.header, f.pendingWhere),
                   f.pendingParams, [](QSqlQuery &q) { while (q.next()) {} });
        // The condition on SH and PZH is repeated in the update, so a document that already has a
        // number is not given another.
        db::PreparedStatement claim(c, QStringLiteral("update %1 set PZH=? where ID=? and SH=? and (PZH is null or PZH=?)")
                                           .arg(f.header));
        for (const auto &[id, number] : f.claims)
            claim.exec({number, id, QStringLiteral("T"), QStringLiteral("")});
        RowWriter zb(c, QStringLiteral("JZPZ_ZB"), {"ID", "RQ", "PZZ", "FJS", "ZDR", "SHR", "SH", "DJLX", "DJMC", "DJID", "PZH"});
        RowWriter mx(c, QStringLiteral("JZPZ_MX"),
                     {"ID", "XH", "ZY", "KM1BM", "KM2BM", "KM3BM", "KMBM", "KMQC", "JFJE", "DFJE", "DWBM", "BMBM", "YGBM", "CKBM"});
        // Empty texts are stored as null, and so are absent amounts below, which keeps a missing
        // debit or credit distinct from a zero.
        auto text = [](const QString &t) { return t.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(t); };
        auto amount = [](const std::optional<double> &a) { return a ? QVariant(*a) : QVariant(QMetaType(QMetaType::Double)); };
        for (const Voucher &v : f.vouchers) {
            const VoucherHeader &h = v.header;
            zb.add({h.id, QDateTime(h.date, QTime(0, 0)), h.word, h.attachments, h.maker, h.auditor, QStringLiteral("T"),
                    h.origin, h.originName, h.sourceNumber, h.voucherNumber});
        }
        // Sends the remaining headers before any line is written.
        zb.flush();
        for (const Voucher &v : f.vouchers)
            for (const VoucherLine &l : v.lines)
                mx.add({v.header.id, l.order, text(l.summary), text(l.level1), text(l.level2), text(l.level3), text(l.account),
                        text(l.accountName), amount(l.debit), amount(l.credit), text(l.partner), text(l.department),
                        text(l.employee), text(l.warehouse)});
        // Needed before the commit: mx is destroyed only at the end of the loop body, when the
        // transaction is already over.
        mx.flush();
        tx.commit();
    }
}

// Releases the documents first, then deletes lines, then headers. The first two steps find their
// rows through JZPZ_ZB, so deleting the headers earlier would leave them nothing to match.
void floorUndo(db::Connection &c)
{
    // A half-open range from midnight to midnight, which takes in the whole make date whatever the
    // time of day.
    const QVariantList day{QDateTime(kMakeDate, QTime(0, 0)), QDateTime(kMakeDate.addDays(1), QTime(0, 0))};
    for (const KindLoad &load : kLoads) {
        db::Transaction tx(c);
        // Joins the lists into three values, kind, start and end, matching the placeholders of all
        // three statements.
        const QVariantList params = QVariantList{QString::fromLatin1(load.kind)} + day;
        c.execute(QStringLiteral("update %1_ZB set PZH=null where PZH in (select PZH from JZPZ_ZB where DJLX=? and RQ>=? "
                                 "and RQ<?)")
                      .arg(QLatin1String(load.kind)),
                  params);
        c.execute(QStringLiteral("delete from JZPZ_MX where ID in (select ID from JZPZ_ZB where DJLX=? and RQ>=? and RQ<?)"),
                  params);
        c.execute(QStringLiteral("delete from JZPZ_ZB where DJLX=? and RQ>=? and RQ<?"), params);
        tx.commit();
    }
}

} // namespace

// For each engine, runs and undoes the real generation, then the floor on the same database, with
// a snapshot after each step. The floor can reuse the data because the undo makes the documents
// pending again.
int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    core::TFormDM dm;
    core::FormDM = &dm;
    bench::PrepareAuditSession();
    for (const db::Engine engine : {db::Engine::SQLite, db::Engine::PostgreSQL}) {
        if (engine == db::Engine::PostgreSQL && !lumora::testing::TestDatabase::postgresAvailable()) {
            std::printf("%s: skipped, LUMORA_TEST_PG is not set\n", bench::EngineName(engine));
            continue;
        }
        // A new database for each engine. It owns the connection that c refers to and lasts until
        // the end of the loop pass.
        auto database = lumora::testing::TestDatabase::create(engine);
        db::Connection &c = database->connection();
        schema::buildAccountSet(c);
        lumora::testing::loadShareData(c);
        fill(c);

        QElapsedTimer t;
        // Read before the timer starts, so loading the accounts does not count towards the run.
        const GenerationInput in = input(c);
        t.start();
        int documents = 0;
        for (const VoucherKind &kind : VoucherKinds(c)) {
            const KindOutcome out = GenerateKind(c, in, kind.code, kind.name);
            // A failure or a leftover pending document is printed and the run goes on; the timings
            // are then not for a complete run.
            if (!out.failure.isEmpty() || !out.pending.isEmpty())
                std::fprintf(stderr, "%s\n", qPrintable(out.failure + PendingMessage(out.pending)));
            documents += out.documents;
        }
        const double run = t.nsecsElapsed() / 1e6;
        // Taken after the elapsed time has been read, and the timer restarts afterwards, so
        // snapshots stay out of the figures.
        const QStringList generated = snapshot(c);
        t.restart();
        for (const VoucherKind &kind : VoucherKinds(c))
            UndoKind(c, kMakeDate, kind.code, kind.name);
        const double undo = t.nsecsElapsed() / 1e6;
        const QStringList undone = snapshot(c);

        // Relies on the undo above having cleared the numbers.
        const QList<FloorKind> floor = prepareFloor(c);
        t.restart();
        floorRun(c, floor);
        const double floorRunMs = t.nsecsElapsed() / 1e6;
        const QStringList floorGenerated = snapshot(c);
        t.restart();
        floorUndo(c);
        const double floorUndoMs = t.nsecsElapsed() / 1e6;
        const QStringList floorUndone = snapshot(c);

        std::printf("%s: %d documents posted\n", bench::EngineName(engine), documents);
        bench::ReportSameRowsAsFloor(engine, "generation", generated, floorGenerated);
        bench::ReportSameRowsAsFloor(engine, "undo", undone, floorUndone);
        // A run of 3000 ms against a floor of 2000 ms prints 1.50; a floor time of zero prints 0
        // instead of dividing by it.
        std::printf("%s: voucher generation ratio %.2f (run %.0f ms, floor %.0f ms)\n", bench::EngineName(engine),
                    floorRunMs > 0 ? run / floorRunMs : 0, run, floorRunMs);
        std::printf("%s: voucher undo ratio %.2f (undo %.0f ms, floor %.0f ms)\n", bench::EngineName(engine),
                    floorUndoMs > 0 ? undo / floorUndoMs : 0, undo, floorUndoMs);
    }
    // Cleared while dm still exists, so the global pointer does not dangle once main's locals are
    // destroyed.
    core::FormDM = nullptr;
    return 0;
}
