/*
 * Carries a year's closing figures into opening documents dated 1 January of the next year.
 * CarryYear turns the mode into steps, checks them, and lets one planner per step read its figures
 * and add documents to an in-memory Plan; the planners write nothing themselves. It then opens a
 * transaction, takes the lock, checks again, numbers and inserts the planned documents, moves the
 * accounting period when that step is asked for, and records the steps. CarryRefusal runs the same
 * first checks without carrying anything.
 */
#include "opening/year_end.h"

#include "opening/partner_balances.h"

#include "accounting/period.h"
#include "core/figures/balances.h"
#include "core/figures/numbering.h"
#include "core/figures/numeric.h"
#include "core/session/errors.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "schema/catalog.h"
#include "settlement/open_items.h"

#include <QDateTime>
#include <QHash>
#include <QSqlQuery>

#include <algorithm>
#include <array>

namespace lumora::opening {

namespace {

// One hook for the whole process, created on first use. It is empty until SetCarryTestHook fills
// it, and reach() then does nothing.
CarryTestHook &testHook()
{
    static CarryTestHook hook;
    return hook;
}

// An exception thrown by the hook passes straight through to CarryYear's caller. Both points lie
// before the commit, so a test can use them to see what a failed carry leaves behind.
void reach(const char *point)
{
    if (testHook())
        testHook()(QLatin1String(point));
}

QDateTime midnight(const QDate &date) { return QDateTime(date, QTime(0, 0)); }

double number(const QVariant &v) { return db::convert::toFloat(v); }
QString text(const QVariant &v) { return db::convert::toText(v).trimmed(); }

// An amount as its column stores it.
QVariant money(double value) { return core::RoundMoney(QString(), value); }

// One row to insert, by column name; the names come from the literals below or the catalogue.
using Row = QVariantMap;

// A planned document stays free of its number until the transaction, because the number is taken
// only when the document is written. CarryYear fills in the ID, dates, operator and carry mark.
struct Document
{
    CarryStep step;
    QString kind;  // numbering kind and table prefix: "QCKCD", "QCKMD", "QCWLD"
    Row header;    // without ID and the carry mark
    QList<Row> lines; // without ID
};

struct Plan
{
    QList<Document> documents;
};

// Rows of one column set go in few statements: as many rows to one insert as the engine binds,
// at most 200, so a large stock costs a handful of round trips.
void insertRows(db::Connection &connection, const QString &table, const QList<Row> &rows)
{
    // Works through runs of neighbouring rows with the same columns. A Row keeps its keys sorted,
    // so the order in which a planner filled it does not matter, and the column list and the
    // values line up. An empty list executes nothing.
    qsizetype at = 0;
    while (at < rows.size()) {
        const QStringList columns = rows.at(at).keys();
        // With a limit of 999 parameters and 22 columns, 999 / 22 gives 45 rows to a statement.
        // The lower bound of 1 keeps the loop moving even when a single row has more columns than
        // the limit.
        const qsizetype perStatement = std::clamp<qsizetype>(
            qsizetype(connection.parameterLimit()) / std::max<qsizetype>(1, columns.size()), 1, 200);
        qsizetype end = at;
        // A different column set ends the statement early. Account lines do this wherever debit
        // and credit accounts alternate, since the two fill different amount columns.
        while (end < rows.size() && end - at < perStatement && rows.at(end).keys() == columns)
            ++end;
        const QString marks = QLatin1Char('(') + QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(','))
                              + QLatin1Char(')');
        QStringList tuples;
        QVariantList values;
        for (qsizetype i = at; i < end; ++i) {
            tuples << marks;
            for (const QString &c : columns)
                values << rows.at(i).value(c);
        }
        connection.execute(QStringLiteral("insert into %1 (%2) values %3")
                               .arg(table, columns.join(QLatin1Char(',')), tuples.join(QLatin1Char(','))),
                           values);
        at = end;
    }
}

void insertRow(db::Connection &connection, const QString &table, const Row &row) { insertRows(connection, table, {row}); }

// --- kcye ---------------------------------------------------------------------------------

// The stock rows of every department that holds stock, by department, warehouse, drug, batch; a
// batch whose drug left the drug list is carried all the same, so no stock is lost.
void planStock(db::Connection &connection, Plan &plan)
{
    QList<Document> documents;
    // The figures are the stock as it stands when the carry runs; no year limits them. The filter
    // has to stay the same as in refuseOutOfScope, or a department could be carried without having
    // been checked.
    connection.read(
        QStringLiteral("select K.BMBM,B.MC as BMMC,K.CKBM,K.CKMC,K.YPBM,K.SCPH,K.SCRQ,K.YXQX,K.YXQZ,K.HWBH,"
                       "K.KCSL,K.JCSL,K.JRSL,K.KCJE,K.CBJJ,Y.MC,Y.GG,Y.JXMC,Y.SCCJ,Y.JLDW,Y.CB_FLAG "
                       "from KC_KCDTB K left join BM_YP Y on K.YPBM=Y.BM left join BM_BM B on B.BM=K.BMBM "
                       "where K.KCJE<>0 or K.KYSL<>0 order by K.BMBM,K.CKBM,K.YPBM,K.SCPH"),
        QVariantList(), [&](QSqlQuery &q) {
            while (q.next()) {
                const QString department = text(q.value(QStringLiteral("BMBM")));
                // A new document starts whenever the department changes, which works only because
                // the rows are ordered by BMBM first. In any other order a department would be
                // split over several documents. With no stock at all, no document is planned.
                if (documents.isEmpty() || documents.last().header.value(QStringLiteral("BMBM")) != department) {
                    Document d{CarryStep::Stock, QStringLiteral("QCKCD"), {}, {}};
                    d.header = {{QStringLiteral("BMBM"), department},
                                {QStringLiteral("BMMC"), text(q.value(QStringLiteral("BMMC")))},
                                {QStringLiteral("ZY"), QStringLiteral("年初结转")}};
                    documents << d;
                }
                Document &d = documents.last();
                const auto v = [&q](const char *name) { return q.value(QLatin1String(name)); };
                // XH and NB count from 1 within each department's document, because the size is
                // taken before the row is appended.
                d.lines << Row{
                    {QStringLiteral("XH"), d.lines.size() + 1},
                    {QStringLiteral("NB"), d.lines.size() + 1},
                    {QStringLiteral("YPBM"), text(v("YPBM"))},
                    {QStringLiteral("YPMC"), v("MC")},
                    {QStringLiteral("YPGG"), v("GG")},
                    {QStringLiteral("JXMC"), v("JXMC")},
                    {QStringLiteral("SCCJ"), v("SCCJ")},
                    {QStringLiteral("JLDW"), v("JLDW")},
                    {QStringLiteral("CB"), v("CB_FLAG")},
                    {QStringLiteral("SCPH"), v("SCPH")},
                    {QStringLiteral("SCRQ"), v("SCRQ")},
                    {QStringLiteral("YXQX"), v("YXQX")},
                    {QStringLiteral("YXQZ"), v("YXQZ")},
                    {QStringLiteral("CKBM"), v("CKBM")},
                    {QStringLiteral("CKMC"), v("CKMC")},
                    {QStringLiteral("HWBH"), v("HWBH")},
                    {QStringLiteral("JCSL"), v("JCSL")},
                    {QStringLiteral("JRSL"), v("JRSL")},
                    {QStringLiteral("SL"), v("KCSL")},
                    {QStringLiteral("DJ"), v("CBJJ")},
                    {QStringLiteral("JE"), v("KCJE")},
                };
            }
        });
    for (Document &d : documents) {
        // Each line's JE is rounded before it is added, while quantities are added as they are and
        // rounded once at the end. Changing either order can shift the header totals in the last
        // digit.
        double quantity = 0, value = 0;
        for (const Row &line : d.lines) {
            quantity += number(line.value(QStringLiteral("SL")));
            value += core::RoundValue(4, QString(), number(line.value(QStringLiteral("JE"))));
        }
        d.header.insert(QStringLiteral("ZSL"), core::RoundValue(4, QString(), quantity));
        d.header.insert(QStringLiteral("ZJE"), money(value));
    }
    plan.documents << documents;
}

// --- kmye ---------------------------------------------------------------------------------

struct AccountLine
{
    QString kmid, kmbm, kmmc, fl, fx, fzhs;
    QString dwbm, bmbm, ygbm;
    double jf = 0, df = 0;

    // Returns a reference so that the caller can set the code through it. Any column name but BMBM
    // and YGBM, an empty one included, leads to dwbm.
    QString &item(const QString &column)
    {
        if (column == QLatin1String("BMBM"))
            return bmbm;
        if (column == QLatin1String("YGBM"))
            return ygbm;
        return dwbm;
    }
};

struct VoucherTotal
{
    QString km1, km2, km3, name, dwbm, bmbm, ygbm;
    double jf = 0, df = 0;

    QString item(const QString &column) const
    {
        if (column == QLatin1String("BMBM"))
            return bmbm;
        if (column == QLatin1String("YGBM"))
            return ygbm;
        return dwbm;
    }
};

// The pointer refers into the list and is good only until the next append, which may move the
// elements. The first line with the code wins, ignoring case.
AccountLine *findLine(QList<AccountLine> &lines, const QString &code)
{
    for (AccountLine &l : lines)
        if (l.kmbm.compare(code, Qt::CaseInsensitive) == 0)
            return &l;
    return nullptr;
}

void planAccounts(db::Connection &connection, int year, const QDate &cutoff, Plan &plan)
{
    // The start date decides both what is read and whether the year has an opening of its own:
    // only a date inside the year itself counts as one.
    const QDate from = core::OpeningYearStart(connection, QStringLiteral("QCKMD_ZB"), year);
    const bool hasOpening = from.year() == year;

    QList<VoucherTotal> totals;
    // The range includes the start and excludes the cut-off, so a voucher of 31 December counts at
    // any time of day and one of 1 January of the next year does not. KMQC is part of the
    // grouping, so one item with two names comes back as two totals, which are added together
    // further down.
    connection.read(
        QStringLiteral("select M.KM1BM,M.KM2BM,M.KM3BM,M.KMQC,M.DWBM,M.BMBM,M.YGBM,sum(M.JFJE),sum(M.DFJE) "
                       "from JZPZ_ZB Z join JZPZ_MX M on Z.ID=M.ID join BM_KM B on M.KM1BM=B.BM "
                       "where Z.SH='T' and Z.RQ>=? and Z.RQ<? "
                       "group by M.KM1BM,M.KM2BM,M.KM3BM,M.KMQC,M.DWBM,M.BMBM,M.YGBM "
                       "order by M.KM1BM,M.KM2BM,M.KM3BM,M.DWBM,M.BMBM,M.YGBM,M.KMQC"),
        {midnight(from), midnight(cutoff)}, [&](QSqlQuery &q) {
            while (q.next())
                totals << VoucherTotal{text(q.value(0)), text(q.value(1)), text(q.value(2)), text(q.value(3)),
                                       text(q.value(4)),  text(q.value(5)),  text(q.value(6)), number(q.value(7)),
                                       number(q.value(8))};
        });
    // Nothing to carry means no document, yet CarryYear still records the step as done.
    if (totals.isEmpty() && !hasOpening)
        return;

    // The chart with the year's approved opening balances and their item rows merged in.
    db::Dataset chart(&connection);
    // The amount columns start as zeros so that the merge has fields to work on. YE is read back
    // as the opening balance in the loop below, so the merge has to run between opening the chart
    // and that loop.
    chart.SetSQL(QStringLiteral("select ID,BM,MC,CC,FX,FL,FZ_DW,FZ_BM,FZ_YG,0.0 as NC_JF,0.0 as NC_DF,"
                                "0.0 as LJ_JF,0.0 as LJ_DF,0.0 as NC,0.0 as YE from BM_KM order by ID"));
    chart.Open();
    core::LoadAccountOpeningBalances(chart, QStringLiteral("fc"), QString::number(year));

    // The item codes of the opening item rows, which the merged chart does not keep.
    QHash<QString, std::array<QString, 3>> items;
    if (hasOpening)
        connection.read(QStringLiteral("select M.KMID,M.DWBM,M.BMBM,M.YGBM from QCKMD_ZB Z join QCKMD_MX M on Z.ID=M.ID "
                                       "where Z.SH='T' and Z.RQ>=? and Z.RQ<? order by Z.RQ,Z.ID"),
                        {midnight(from), midnight(cutoff)}, [&](QSqlQuery &q) {
                            // Documents come in date order and an insert replaces an earlier
                            // entry, so the latest document's codes win for an account that
                            // appears twice. Keys are in upper case here and in the lookup below.
                            while (q.next())
                                items.insert(text(q.value(0)).toUpper(),
                                             {text(q.value(1)), text(q.value(2)), text(q.value(3))});
                        });

    QList<AccountLine> lines;
    const auto field = [&chart](const char *name) { return chart.FieldByName(QLatin1String(name)).AsString(); };
    for (chart.First(); !chart.Eof(); chart.Next()) {
        AccountLine l;
        l.kmid = field("ID");
        l.kmbm = field("BM");
        l.kmmc = field("MC");
        l.fl = field("FL");
        l.fx = field("FX");
        // The last kind of item that applies names the line's item column.
        if (chart.FieldByName(QStringLiteral("FZ_DW")).AsBoolean())
            l.fzhs = QStringLiteral("DWBM");
        if (chart.FieldByName(QStringLiteral("FZ_BM")).AsBoolean())
            l.fzhs = QStringLiteral("BMBM");
        if (chart.FieldByName(QStringLiteral("FZ_YG")).AsBoolean())
            l.fzhs = QStringLiteral("YGBM");
        const auto found = items.constFind(l.kmid.toUpper());
        if (found != items.cend()) {
            l.dwbm = found->at(0);
            l.bmbm = found->at(1);
            l.ygbm = found->at(2);
        }
        // The balance goes on the side the account's direction names, so that the vouchers' debit
        // and credit sums can be added to it and netted at the end.
        const double balance = chart.FieldByName(QStringLiteral("YE")).AsFloat();
        (l.fx == QStringLiteral("借") ? l.jf : l.df) = balance;
        lines << l;
    }

    // A total of 300 debit on an account with items by DWBM and item P01 is added twice: once to
    // the account line, once to P01's own line. Each level therefore holds the full amount of what
    // lies below it.
    for (const VoucherTotal &t : totals) {
        const auto add = [&t](AccountLine &l) {
            l.jf += t.jf;
            l.df += t.df;
        };
        QString f1, f2;
        AccountLine remembered;
        if (AccountLine *l1 = findLine(lines, t.km1)) {
            add(*l1);
            f1 = l1->fzhs;
            // A copy rather than the pointer, because appending an item line may move the list. It
            // supplies the ID, direction and parent for an item appended under it.
            remembered = *l1;
        }
        // A sub-account or item line; an item the chart does not hold yet is appended under the
        // line it belongs to.
        const auto level = [&](const QString &code, QString &parentItem, QString *ownItem, int indent) {
            if (code.isEmpty())
                return;
            // A code the chart knows takes the amount in any case. Under a parent with items it
            // also receives the item code; otherwise it is a sub-account, and its own item column
            // and identity are handed on to the next level.
            if (AccountLine *l = findLine(lines, code)) {
                add(*l);
                if (!parentItem.isEmpty())
                    l->item(parentItem) = t.item(parentItem);
                else if (ownItem) {
                    *ownItem = l->fzhs;
                    remembered = *l;
                }
                return;
            }
            // Only a parent with an item column can gain new lines. Without one, an unknown code
            // adds no line and its amount stays on the levels above.
            if (parentItem.isEmpty())
                return;
            AccountLine l;
            l.fx = remembered.fx;
            l.fl = remembered.kmid;
            // The ID is built from the parent's: an item P01 under an account with ID 1122 becomes
            // "1122,P01" with FL 1122. A later total with the same code then finds this line and
            // adds to it.
            l.kmid = remembered.kmid + QLatin1Char(',') + code;
            l.kmbm = code;
            // A voucher line names its item after the account, wider than the opening line keeps.
            l.kmmc = (QString(indent, QLatin1Char(' ')) + t.name).left(50);
            l.jf = t.jf;
            l.df = t.df;
            l.item(parentItem) = t.item(parentItem);
            lines << l;
        };
        // If the account itself has items, KM2BM is an item and f2 stays empty. If not, KM2BM is a
        // sub-account whose item column lands in f2, and KM3BM is then read as an item of that
        // sub-account. The calls have to stay in this order.
        level(t.km2, f1, f1.isEmpty() ? &f2 : nullptr, 2);
        level(t.km3, f2, nullptr, 4);
    }

    // A class line is what its accounts add up to, as the opening form rolls it up: the chart's
    // class rows take no opening balance of their own.
    for (AccountLine &cls : lines) {
        if (cls.fl != QLatin1String("*"))
            continue;
        cls.jf = cls.df = 0;
        // Only direct members are added. Accounts already contain the voucher amounts of their
        // sub-accounts and items, so going deeper would count those twice. This has to wait until
        // all totals are in.
        for (const AccountLine &l : lines)
            if (l.fl == cls.kmid) {
                cls.jf += l.jf;
                cls.df += l.df;
            }
    }

    Document d{CarryStep::Accounts, QStringLiteral("QCKMD"), {{QStringLiteral("ZY"), QStringLiteral("年初结转")}}, {}};
    for (const AccountLine &l : lines) {
        // One net figure remains per line, kept on the account's own side: a credit account with
        // 200 debit and 500 credit nets to -300 and is stored as 300 in NC_DF. A debit account
        // with more credit than debit gets a negative NC_JF instead of changing sides. Lines that
        // net to zero are written too.
        const double net = core::RoundMoney(QString(), l.jf - l.df);
        const bool debit = l.fx == QStringLiteral("借");
        Row row{{QStringLiteral("KMID"), l.kmid}, {QStringLiteral("KMBM"), l.kmbm}, {QStringLiteral("KMMC"), l.kmmc},
                {QStringLiteral("FL"), l.fl},     {QStringLiteral("FX"), l.fx},     {QStringLiteral("FZHS"), l.fzhs},
                {QStringLiteral("DWBM"), l.dwbm}, {QStringLiteral("BMBM"), l.bmbm}, {QStringLiteral("YGBM"), l.ygbm}};
        if (debit) {
            row.insert(QStringLiteral("NC_JF"), money(net));
            row.insert(QStringLiteral("YE_JF"), money(net));
        } else {
            row.insert(QStringLiteral("NC_DF"), money(-net));
            row.insert(QStringLiteral("YE_DF"), money(-net));
        }
        d.lines << row;
    }
    plan.documents << d;
}

// --- ysyf ---------------------------------------------------------------------------------

struct OpenKind
{
    // The plain name prefix, such as RKD for RKD_ZB. It is compared letter for letter with the
    // names the settlement listings give, so its case matters.
    const char *table;
    const char *djlx;
    const char *kxlx;
    const char *settleBy; // the header's column the line's JSQZ comes from
};

// In the order the carried lines list them.
constexpr OpenKind kOpenKinds[] = {
    {"DHD", "采购订单", "预付账款", nullptr},   {"RKD", "采购入库单", "应付账款", "FKQZ"},
    {"THD", "采购退货单", "应收账款", "SKQZ"},  {"XDD", "销售订货单", "预收账款", nullptr},
    {"XSD", "销售出库单", "应收账款", "SKQZ"},  {"XTD", "销售退货单", "应付账款", "FKQZ"},
    {"SKD", "收款单", "预收账款", nullptr},     {"FKD", "付款单", "预付账款", nullptr},
    {"SRD", "收入单", "应收账款", nullptr},     {"ZCD", "支出单", "应付账款", nullptr},
};

// These texts have to match the kinds planMembers writes. If one differed, member lines of an
// earlier opening document would be carried by the open items step as well as by the member step.
const QStringList kMemberKinds{QStringLiteral("累计消费"), QStringLiteral("会员充值"), QStringLiteral("会员积分")};

// The header tables the receipt's and payment's listings take open items from.
QStringList listedTables()
{
    QStringList tables;
    for (settlement::SettlingKind kind : {settlement::SettlingKind::Receipt, settlement::SettlingKind::Payment})
        for (const settlement::OpenItemSource &s : settlement::OpenItemSources(kind))
            if (!s.table.isEmpty())
                tables << s.table;
    return tables;
}

void planOpenItems(db::Connection &connection, int year, const QDate &cutoff, Plan &plan)
{
    const QDate from = core::OpeningYearStart(connection, QStringLiteral("QCWLD_ZB"), year);
    const QVariantList range{midnight(from), midnight(cutoff)};
    Document d{CarryStep::OpenItems, QStringLiteral("QCWLD"), {{QStringLiteral("ZY"), QStringLiteral("年初结转-应收应付")}}, {}};
    const QStringList listed = listedTables();
    const QStringList copied{QStringLiteral("DWBM"), QStringLiteral("DWMC"), QStringLiteral("BMBM"), QStringLiteral("BMMC"),
                             QStringLiteral("JBRMC"), QStringLiteral("ZDR"), QStringLiteral("SHR"), QStringLiteral("ZY"),
                             QStringLiteral("BZ")};

    for (const OpenKind &k : kOpenKinds) {
        const QString prefix = QLatin1String(k.table);
        // A kind that neither the receipt's nor the payment's listing offers is left out, since
        // the tables are taken from those listings and not from kOpenKinds alone.
        if (!listed.contains(prefix))
            continue;
        const schema::Table *table = schema::catalog().find(prefix + QStringLiteral("_ZB"));
        if (!table)
            continue;
        // Columns a kind's header does not declare are carried empty.
        QStringList select{QStringLiteral("ID"), QStringLiteral("RQ"), QStringLiteral("WJS")};
        QStringList wanted = copied;
        if (k.settleBy)
            wanted << QLatin1String(k.settleBy);
        // An undeclared column is selected as a null under its own name, which keeps the lookup by
        // name below working for each kind.
        for (const QString &c : wanted)
            select << (table->column(c) ? c : QStringLiteral("null as ") + c);
        // Receipts and payments have to meet one condition more, BJ='T', before their open amount
        // is carried.
        const bool advances = prefix == QLatin1String("SKD") || prefix == QLatin1String("FKD");
        connection.read(QStringLiteral("select %1 from %2 where RQ>=? and RQ<? and SH='T' and WJS<>0%3 order by ID")
                            .arg(select.join(QLatin1Char(',')), table->name,
                                 advances ? QStringLiteral(" and BJ='T'") : QString()),
                        range, [&](QSqlQuery &q) {
                            while (q.next()) {
                                // Only what is still open crosses the year: a row with WJS 600 is
                                // carried with 600 in both YJS and WJS, whatever was settled
                                // before. DJID and DJRQ keep pointing to the original document.
                                Row line{{QStringLiteral("XH"), d.lines.size() + 1},
                                         {QStringLiteral("NB"), d.lines.size() + 1},
                                         {QStringLiteral("DJLX"), QString::fromUtf8(k.djlx)},
                                         {QStringLiteral("KXLX"), QString::fromUtf8(k.kxlx)},
                                         {QStringLiteral("DJID"), q.value(0)},
                                         {QStringLiteral("DJRQ"), q.value(1)},
                                         {QStringLiteral("YJS"), q.value(2)},
                                         {QStringLiteral("WJS"), q.value(2)}};
                                for (const QString &c : copied)
                                    line.insert(c, q.value(c));
                                if (k.settleBy)
                                    line.insert(QStringLiteral("JSQZ"), q.value(QLatin1String(k.settleBy)));
                                d.lines << line;
                            }
                        });
    }

    // The open lines of the opening partner documents the year reads from, but member figures,
    // which the member step carries from the partners themselves.
    const schema::Table *openingLines = schema::catalog().find(QStringLiteral("QCWLD_MX"));
    QStringList columns;
    // ID and XH are left out because the carried line gets its own. The other columns come from
    // the catalogue, so a column added to QCWLD_MX is carried without a change here.
    for (const schema::Column &c : openingLines->columns)
        if (c.name != QLatin1String("ID") && c.name != QLatin1String("XH"))
            columns << c.name;
    QStringList select;
    for (const QString &c : columns)
        select << QStringLiteral("M.") + c;
    // The order follows the placeholders: the two dates, then the three member kinds.
    QVariantList params = range;
    params << kMemberKinds.at(0) << kMemberKinds.at(1) << kMemberKinds.at(2);
    connection.read(QStringLiteral("select %1 from QCWLD_ZB Z join QCWLD_MX M on Z.ID=M.ID "
                                   "where Z.RQ>=? and Z.RQ<? and Z.SH='T' and M.WJS<>0 and M.KXLX not in (?,?,?) "
                                   "order by Z.RQ,M.ID,M.XH")
                        .arg(select.join(QLatin1Char(','))),
                    params, [&](QSqlQuery &q) {
                        while (q.next()) {
                            Row line;
                            for (int i = 0; i < columns.size(); ++i)
                                line.insert(columns.at(i), q.value(i));
                            // Numbering goes on from the document lines gathered above, since both
                            // groups end up in one document.
                            line.insert(QStringLiteral("XH"), d.lines.size() + 1);
                            // The open rest becomes the new amount and the earlier settlements are
                            // cleared, as with the documents above, so the three figures agree
                            // again.
                            line.insert(QStringLiteral("YJS"), line.value(QStringLiteral("WJS")));
                            line.insert(QStringLiteral("EJS"), QVariant());
                            d.lines << line;
                        }
                    });
    // Added even when it has no lines; the carry then writes a header alone. The member documents
    // are treated the same way.
    plan.documents << d;
}

// --- wlye ---------------------------------------------------------------------------------

void planMembers(db::Connection &connection, Plan &plan)
{
    struct Figure
    {
        const char *summary;
        const char *kind;
        // These names go into the SQL as text, so they have to be literal column names of BM_WLDW.
        // The order open, due, settled matches the positions 2, 3 and 4 read below.
        const char *open;     // the column that must be above 0; WJS
        const char *due;      // YJS, or none
        const char *settled;  // EJS, or none
    };
    static constexpr Figure figures[] = {
        {"年初结转-累计消费", "累计消费", "LJXF", nullptr, nullptr},
        {"年初结转-会员充值", "会员充值", "CARD_YE", "CARD_CZ", "CARD_XF"},
        {"年初结转-会员积分", "会员积分", "SYJF", "LJJF", "DXJF"},
    };
    for (const Figure &f : figures) {
        Document d{CarryStep::Members, QStringLiteral("QCWLD"), {{QStringLiteral("ZY"), QString::fromUtf8(f.summary)}}, {}};
        const QString open = QLatin1String(f.open);
        const QString due = f.due ? QLatin1String(f.due) : QStringLiteral("null");
        const QString settled = f.settled ? QLatin1String(f.settled) : QStringLiteral("null");
        // The figures are those the partners hold when the carry runs, with no year involved.
        // Partners at zero or below, or without QY_FLAG='T', are not carried. A figure without a
        // due or settled column gets nulls there.
        connection.read(QStringLiteral("select BM,MC,%1,%2,%3 from BM_WLDW where %1>0 and QY_FLAG='T' order by BM")
                            .arg(open, due, settled),
                        QVariantList(), [&](QSqlQuery &q) {
                            while (q.next())
                                d.lines << Row{{QStringLiteral("XH"), d.lines.size() + 1},
                                               {QStringLiteral("NB"), d.lines.size() + 1},
                                               {QStringLiteral("DWBM"), q.value(0)},
                                               {QStringLiteral("DWMC"), q.value(1)},
                                               {QStringLiteral("KXLX"), QString::fromUtf8(f.kind)},
                                               {QStringLiteral("WJS"), q.value(2)},
                                               {QStringLiteral("YJS"), q.value(3)},
                                               {QStringLiteral("EJS"), q.value(4)}};
                        });
        plan.documents << d;
    }
}

// --- checks -------------------------------------------------------------------------------

void refuseCarried(db::Connection &connection, int year, const QList<CarryStep> &steps)
{
    // The refusal names the first requested step that is already recorded. When all steps are
    // asked for, a single one carried earlier is enough to refuse the whole call.
    const QList<CarryStep> carried = CarriedSteps(connection, year);
    for (CarryStep step : steps)
        if (carried.contains(step))
            throw core::BusinessError(QStringLiteral("[%1]年的[%2]已经结转，不能重复结转！")
                                          .arg(year)
                                          .arg(CarryStepCaption(step)));
}

// Every department holding stock is carried, so an operator who may not see one of them may
// not carry the stock at all.
void refuseOutOfScope(db::Connection &connection)
{
    // An empty condition means the operator is not restricted, so there is nothing to check.
    const core::SqlCondition inScope = core::DataScopeCondition(QStringLiteral("K.BMBM"));
    if (inScope.isEmpty())
        return;
    // Looks for a single department with stock outside the operator's scope, the first by code,
    // and puts its name in the message, or its code when it has no name.
    const QVariant outside = connection.scalar(
        QStringLiteral("select coalesce(B.MC,K.BMBM) from KC_KCDTB K left join BM_BM B on B.BM=K.BMBM "
                       "where (K.KCJE<>0 or K.KYSL<>0) and not (%1) order by K.BMBM")
                .arg(inScope.sql)
            + connection.dialect().limit(1),
        inScope.params);
    if (!outside.isNull())
        throw core::BusinessError(QStringLiteral("[%1]不在您的数据范围内，不能结转库存！").arg(text(outside)));
}

void refuse(db::Connection &connection, int year, const QList<CarryStep> &steps)
{
    // An unknown mode arrives here as an empty step list. The upper limit of 9998 keeps the
    // cut-off, 1 January of the following year, within four-digit years.
    if (steps.isEmpty() || year < 1900 || year > 9998)
        throw core::BusinessError(QStringLiteral("结转方式或结转年度不正确！"));
    refuseCarried(connection, year, steps);
    if (steps.contains(CarryStep::Stock))
        refuseOutOfScope(connection);
}

QString headerTable(const QString &kind) { return kind + QStringLiteral("_ZB"); }
QString lineTable(const QString &kind) { return kind + QStringLiteral("_MX"); }

} // namespace

// Accepts the mode for everything or the code of one step. Any other text gives an empty list, not
// an error; refuse() turns that into the message.
QList<CarryStep> StepsOfMode(const QString &mode)
{
    if (mode.trimmed().compare(kCarryAll, Qt::CaseInsensitive) == 0)
        return CarrySteps();
    CarryStep step;
    if (CarryStepFromCode(mode, step))
        return {step};
    return {};
}

// Replaces the earlier hook; passing an empty one switches it off. There is no locking, so it
// should not be changed while a carry runs on another thread.
void SetCarryTestHook(CarryTestHook hook) { testHook() = std::move(hook); }

QString CarryRefusal(db::Connection &connection, int year, const QString &mode)
{
    // Only business refusals become text, and an empty text means the carry may start. A database
    // error is not caught and reaches the caller as an exception.
    try {
        refuse(connection, year, StepsOfMode(mode));
    } catch (const core::BusinessError &e) {
        return e.message();
    }
    return {};
}

CarryResult CarryYear(db::Connection &connection, int year, const QString &mode)
{
    const QList<CarryStep> steps = StepsOfMode(mode);
    refuse(connection, year, steps);

    const QDate cutoff(year + 1, 1, 1);
    Plan plan;
    // The documents are planned, and later numbered, in the order of the steps. All this reading
    // comes before the transaction, so the lock on the settings row is held mainly for the writes.
    for (CarryStep step : steps) {
        switch (step) {
        case CarryStep::Stock:
            planStock(connection, plan);
            break;
        case CarryStep::Accounts:
            planAccounts(connection, year, cutoff, plan);
            break;
        case CarryStep::OpenItems:
            planOpenItems(connection, year, cutoff, plan);
            break;
        case CarryStep::Members:
            planMembers(connection, plan);
            break;
        case CarryStep::Period:
            break;
        }
    }

    const core::SessionVars &session = core::Session();
    CarryResult result;
    result.steps = steps;
    accounting::PeriodRow moved;
    {
        // The block ends the transaction before the session's settings are touched further down.
        db::Transaction tx(connection);
        // The settings row first: a second carry waits here and then finds the steps recorded.
        connection.scalar(QStringLiteral("select QYND from GG_XTBL") + connection.dialect().forUpdate());
        refuseCarried(connection, year, steps);

        for (const Document &d : plan.documents) {
            QString number = core::NewDocumentNumber(connection, d.kind);
            // The number handed back here is the one that counts, not the one proposed a line
            // earlier. Header, lines, the saved number and the result all have to use it, or the
            // lines would lose their header.
            number = core::TakeDocumentNumber(connection, d.kind, number);
            Row header = d.header;
            header.insert(QStringLiteral("ID"), number);
            header.insert(QStringLiteral("RQ"), midnight(cutoff));
            header.insert(QStringLiteral("ZDR"), session.OperatorName);
            // The operator is entered as both maker and approver and SH is set to "T", so the
            // document counts as approved at once. Next year's carry reads only opening documents
            // with that mark.
            header.insert(QStringLiteral("SHR"), session.OperatorName);
            header.insert(QStringLiteral("SH"), QStringLiteral("T"));
            header.insert(QStringLiteral("JZND"), year);
            // JZND holds the year that was closed, not the one the document opens: carrying 2020
            // writes 2020 here and the date 2021-01-01 in RQ.
            header.insert(QStringLiteral("JZBZ"), CarryStepCode(d.step));
            insertRow(connection, headerTable(d.kind), header);
            QList<Row> lines = d.lines;
            for (Row &line : lines) {
                line.insert(QStringLiteral("ID"), number);
                // A missing DJID is what tells member lines apart; planOpenItems sets one on the
                // lines it takes from documents, and those references have to stay as they are.
                if (d.kind == QLatin1String("QCWLD") && !line.contains(QStringLiteral("DJID"))) {
                    // Member figures belong to the carried document itself.
                    line.insert(QStringLiteral("DJLX"), kOwnLineKind);
                    line.insert(QStringLiteral("DJID"), number);
                    line.insert(QStringLiteral("DJRQ"), midnight(cutoff));
                }
            }
            insertRows(connection, lineTable(d.kind), lines);
            core::SaveDocumentNumber(connection, d.kind, number);
            result.numbers << number;
        }
        reach("documents");

        if (steps.contains(CarryStep::Period)) {
            const accounting::PeriodRow read = accounting::ReadPeriodRow(connection);
            // Starts from the row just read so that its other fields stay unchanged. Carrying 2020
            // moves the period to month 1 of 2021, and the row as read goes along as the state to
            // move from.
            moved = read;
            moved.year = year + 1;
            moved.startMonth = 1;
            moved.month = 1;
            accounting::MovePeriod(connection, read, moved, accounting::PeriodCondition::YearMonth);
            result.periodMoved = true;
        }
        const QDateTime now = QDateTime::currentDateTime();
        // Every requested step gets a record, even one that planned no document, such as the
        // period step. Without it the step could be carried a second time. All records share one
        // time.
        QList<Row> records;
        for (CarryStep step : steps)
            records << Row{{QStringLiteral("JZND"), year},
                           {QStringLiteral("JZBZ"), CarryStepCode(step)},
                           {QStringLiteral("CZY"), session.OperatorName},
                           {QStringLiteral("SJ"), now}};
        insertRows(connection, QStringLiteral("QC_JZJL"), records);
        reach("commit");
        tx.commit();
    }
    // Done only after the commit: if anything above throws, the running session keeps its old
    // period, in line with the database.
    if (result.periodMoved)
        accounting::ApplyPeriodToSettings(moved);
    return result;
}

} // namespace lumora::opening
