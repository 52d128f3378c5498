/*
 * Computes two per-drug stock reports for a period, a balance compared with the stock table and a
 * breakdown of increases and decreases, and shows them in two list windows. A run reads the
 * opening documents, folds the movements before the period into the opening, adds the period's own
 * movements and writes the rows with the total first. The statements meet in a map keyed by
 * upper-case drug code. The stock table has to be read after the documents, because it supplies a
 * code but no names. A window turns its boxes into AnalysisConditions, passes them to the run
 * function and shows the returned text as a refusal unless it is empty.
 */
#include "stockreports/stock_analysis.h"

#include "core/figures/balances.h"
#include "core/figures/rounding.h"
#include "core/forms/form_commands.h"
#include "core/forms/form_routines.h"
#include "core/lists/grid_layout.h"
#include "core/lists/lookups.h"
#include "core/pickers/picker.h"
#include "core/session/data_module.h"
#include "core/session/messages.h"
#include "core/session/rights.h"
#include "core/session/session.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/ui/data_grid.h"
#include "reports/report_frame.h"
#include "stockreports/movements.h"
#include "stockreports/stock_card.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <map>
#include <optional>

namespace lumora::stockreports {

using forms::ListColumn;

namespace {

const QString kCode = QStringLiteral("YPBM");

ListColumn figure(const QString &field, const QString &caption)
{
    return reports::PlainColumn(field, caption, db::FieldType::Float);
}

QDateTime startOf(const QDate &day)
{
    return QDateTime(day, QTime(0, 0));
}

// The last millisecond of the day, the finest step QTime holds, so a document stamped late on the
// closing day is not later than the span's end.
QDateTime endOf(const QDate &day)
{
    return QDateTime(day, QTime(23, 59, 59, 999));
}

// One drug's row while the statements merge: its names and the figures assigned so far (a figure
// never assigned stays empty).
struct DrugRow
{
    // The spelling of the statement that found the drug first; the map key holds the upper-case
    // form.
    QString code;
    // In the order of the select list, and writeRows() pairs them with its field names by
    // position.
    QStringList names; // YPMC YPGG JXMC SCCJ JLDW
    // Stays invalid for a drug known only from the stock table, whose statement reads no price.
    QVariant retailPrice;
    bool explained = false; // found by a document statement, not only in the stock table
    // A missing key and a stored 0 differ: the first leaves the cell empty, the second writes 0.
    std::map<QString, double> figures;

    std::optional<double> get(const QString &field) const
    {
        const auto it = figures.find(field);
        return it == figures.end() ? std::nullopt : std::optional<double>(it->second);
    }
    double number(const QString &field) const { return get(field).value_or(0); }
    // Assigns the figure even when v is 0, so a drug whose movements sum to 0 shows 0 where an
    // untouched drug shows nothing.
    void add(const QString &field, double v) { figures[field] = number(field) + v; }
};

// By code, compared without case as the stored codes are; the map keeps the code order.
using DrugRows = std::map<QString, DrugRow>;

// Finds or creates the row for the current record of a kindSums() query, relying on its column
// order: 0 the code, 1 to 5 the names, 6 the retail price. The names and price come from the first
// record that brings the code; later ones only reach the existing row, so "ab1" and "AB1" share
// one.
DrugRow &rowOf(DrugRows &rows, const QSqlQuery &q)
{
    const QString code = q.value(0).toString();
    DrugRow &row = rows[code.toUpper()];
    // An empty code marks a row the map has just created. A row made by the stock table already
    // has a code and would never get names here, so document statements must run before that one.
    if (row.code.isEmpty()) {
        row.code = code;
        for (int i = 1; i <= 5; ++i)
            row.names << q.value(i).toString();
        row.retailPrice = q.value(6);
    }
    row.explained = true;
    return row;
}

// Which drugs a run counts: costed ones only ("N" is not kept in stock), marked ones only with
// "SEE_ALL_YP", then the category and the marketing class. `alias` is the table holding YPBM.
core::SqlCondition drugCondition(const db::Dialect &dialect, const QString &alias, const AnalysisConditions &c,
                                 bool byMarketingClass)
{
    // The first term joins the drug table, so a code without a drug record drops out of the
    // statement.
    core::SqlCondition cond(alias + QStringLiteral(".YPBM=Y.BM and Y.CB_FLAG in (?,?)"),
                            {QStringLiteral("A"), QStringLiteral("M")});
    if (core::CheckSpecialRight(nullptr, QStringLiteral("SEE_ALL_YP")))
        cond.andAlso(QStringLiteral("(Y.BJ is null or Y.BJ<>?)"), {QStringLiteral("*")});
    // A category is matched as a prefix, so a chosen branch takes in the longer codes below it;
    // "%" and an empty text both mean no restriction.
    if (c.category != QLatin1String("%") && !c.category.isEmpty())
        cond.andAlso(dialect.likeTest(QStringLiteral("Y.LB")), {db::LikePrefix(c.category)});
    // An exact match, unlike the category. Only the stock analysis asks for it; the increase and
    // decrease report passes false.
    if (byMarketingClass && c.marketingClass != QLatin1String("%") && !c.marketingClass.isEmpty())
        cond.andAlso(QStringLiteral("Y.YXFL=?"), {c.marketingClass});
    return cond;
}

// The order is a contract with rowOf(). kindSums() appends the quantity and the amount, which
// callers read as columns 7 and 8, so a column added here shifts both.
const QString kDrugColumns = QStringLiteral("Y.BM,Y.MC,Y.GG,Y.JXMC,Y.SCCJ,Y.JLDW,Y.LSJ");

// One statement of a kind over the span, summed per drug: the drug's columns, quantity, amount.
QSqlQuery kindSums(db::Connection &connection, const MovementKind &kind, const AnalysisConditions &c,
                   const QDateTime &from, const QDateTime &to, int sign, bool byMarketingClass)
{
    // An empty department or warehouse is widened to "%" before the scope reaches
    // MovementCondition(). The sign goes there too: callers pass 0 for a kind taken whole, 1 and
    // -1 for the two halves of a signed kind.
    MovementScope scope;
    scope.department = c.department.isEmpty() ? QStringLiteral("%") : c.department;
    scope.warehouse = c.warehouse.isEmpty() ? QStringLiteral("%") : c.warehouse;
    scope.begin = from;
    scope.end = to;
    // Summed per code first and the drug joined to the sums: grouping the movement rows by the
    // drug's seven columns sorts every row by all of them.
    core::SqlCondition where = MovementCondition(connection.dialect(), kind, scope, sign);
    const QString code = kind.column(QStringLiteral("YPBM"));
    const QString quantity = kind.quantityColumn.isEmpty() ? QStringLiteral("null")
                                                           : QStringLiteral("sum(%1)").arg(kind.column(kind.quantityColumn));
    const QString sums = QStringLiteral("select %1 as YPBM,%2 as QTY,sum(%3) as AMT from %4 where %5 group by %1")
                             .arg(code, quantity, kind.column(kind.amountColumn), kind.fromClause(), where.sql);
    const core::SqlCondition drugs = drugCondition(connection.dialect(), QStringLiteral("S"), c, byMarketingClass);
    // Placeholders are bound by position: the movement condition stands inside the subquery and
    // the drug condition after it, so the parameters must follow in that order.
    QVariantList params = where.params;
    params << drugs.params;
    const QString sql = QStringLiteral("select %1,S.QTY,S.AMT from (%2) S,BM_YP Y where %3").arg(kDrugColumns, sums, drugs.sql);
    return connection.query(sql, params);
}

const MovementKind &openingKind()
{
    // Step 0 marks the opening stock among the movement kinds. Without such a kind no balance can
    // be computed, so the run ends with an exception rather than with an opening of nothing.
    for (const MovementKind &k : MovementKinds())
        if (k.analysisStep == 0)
            return k;
    throw std::logic_error("the movement kinds have no opening stock");
}

// The period's frame: where the opening reads from and whether the period may be run at all.
struct Span
{
    QDate openingBegin;
    // True when openingBegin lies in the year of the period's end; it selects which opening
    // documents a run reads.
    bool openingInYear = false;
};

// Returns nothing when the period starts in another year than the one it ends in and the opening
// belongs to the end year. With openingBegin in 2024, a period from 2023-12-15 to 2024-01-10 is
// refused, since its first days lie before the opening; with openingBegin in 2022 the same period
// runs.
std::optional<Span> spanOf(db::Connection &connection, const AnalysisConditions &c)
{
    Span s;
    s.openingBegin = core::OpeningYearStart(connection, QStringLiteral("QCKCD_ZB"), c.end.year());
    s.openingInYear = s.openingBegin.year() == c.end.year();
    if (s.openingInYear && c.begin.year() != c.end.year())
        return std::nullopt;
    return s;
}

// The opening documents as a movement: quantity and amount per drug.
template <typename Add>
void readOpening(db::Connection &connection, const AnalysisConditions &c, const QDateTime &from, const QDateTime &to,
                 bool byMarketingClass, DrugRows &rows, Add add)
{
    // Hands the caller's `add` the drug's row with the quantity and the amount, so each report
    // decides which figures they feed.
    QSqlQuery q = kindSums(connection, openingKind(), c, from, to, 0, byMarketingClass);
    while (q.next())
        add(rowOf(rows, q), q.value(7).toDouble(), q.value(8).toDouble());
}

// Removes the residue of binary fractions, so that a sum such as 0.1 + 0.2 - 0.3 can be compared
// with 0.
double rounded(double v, int places = 4)
{
    return core::roundHalfAway(v, places);
}

// The rows into the dataset by code, the total row first with the non-zero totals of `summed`.
void writeRows(db::Dataset &rows, const QList<ListColumn> &columns, const DrugRows &result,
               const QStringList &summed, const std::function<void(DrugRow &)> &finish)
{
    // Two passes: the first finishes a copy of each drug's row and gathers the totals, the second
    // writes. The total row comes first in the dataset, so its figures must be known before any
    // drug is appended.
    forms::DeclareColumnFields(columns, rows, true);
    std::map<QString, double> totals;
    db::Field &flag = rows.FieldByName(forms::kTotalRowFlag);
    // A figure without a field of its name is dropped silently, and an invalid or null value
    // leaves the field as Append() made it.
    const auto put = [&](const QString &field, const QVariant &v) {
        if (db::Field *f = rows.FindField(field); f && v.isValid() && !v.isNull())
            f->SetValue(v);
    };
    std::vector<DrugRow> finished;
    finished.reserve(result.size());
    for (const auto &entry : result) {
        // A copy, because the callers look up `result` again after writing, for the explained flag
        // or the retail price.
        DrugRow row = entry.second;
        // Must precede the totals: closing balance and difference exist only once `finish` has set
        // them, and the totals add up the rounded figures that the rows show.
        finish(row);
        for (const QString &f : summed)
            if (const auto v = row.get(f))
                totals[f] += *v;
        finished.push_back(std::move(row));
    }

    rows.Append();
    put(QStringLiteral("YPMC"), QStringLiteral("合  计"));
    for (const auto &[field, v] : totals)
        if (rounded(v) != 0)
            put(field, rounded(v));
    // The flag is how IsTotalRow() callers below tell this row from the drugs; it carries no drug
    // code.
    flag.SetAsInteger(1);
    rows.Post();

    // In map order, which is the order of the upper-case codes.
    for (const DrugRow &row : finished) {
        rows.Append();
        put(kCode, row.code);
        static const QStringList names{QStringLiteral("YPMC"), QStringLiteral("YPGG"), QStringLiteral("JXMC"),
                                       QStringLiteral("SCCJ"), QStringLiteral("JLDW")};
        for (int i = 0; i < row.names.size(); ++i)
            put(names.at(i), row.names.at(i));
        for (const auto &[field, v] : row.figures)
            put(field, v);
        flag.SetAsInteger(0);
        rows.Post();
    }
    rows.First();
}

} // namespace

// The field names double as the keys under which RunStockAnalysis() stores its figures;
// writeRows() matches them by name, so a name has to change in both places.
QList<ListColumn> StockAnalysisColumns()
{
    QList<ListColumn> c = reports::DrugColumns();
    c << figure(QStringLiteral("QCSL"), QStringLiteral("期初|数量")) << figure(QStringLiteral("QCJE"), QStringLiteral("期初|金额"))
      << figure(QStringLiteral("RKSL"), QStringLiteral("本期增加|数量"))
      << figure(QStringLiteral("RKJE"), QStringLiteral("本期增加|金额"))
      << figure(QStringLiteral("CKSL"), QStringLiteral("本期减少|数量"))
      << figure(QStringLiteral("CKJE"), QStringLiteral("本期减少|金额"))
      << figure(QStringLiteral("JCSL"), QStringLiteral("结存|数量")) << figure(QStringLiteral("CBJJ"), QStringLiteral("结存|均价"))
      << figure(QStringLiteral("JCJE"), QStringLiteral("结存|金额"))
      << figure(QStringLiteral("KCSL"), QStringLiteral("当前库存|数量"))
      << figure(QStringLiteral("KCCY"), QStringLiteral("当前库存|差异"))
      << reports::PlainColumn(QStringLiteral("BZ"), QStringLiteral("备注"), db::FieldType::String, 30);
    return c;
}

// Apart from QC, QM and LSJ, the fields are the column names that the movement kinds carry. A kind
// whose column is absent here would still count in the closing figure but have no cell of its own.
QList<ListColumn> IncreaseDecreaseColumns()
{
    QList<ListColumn> c = reports::DrugColumns();
    c << figure(QStringLiteral("QC"), QStringLiteral("期初数量"));
    static const char *const increases[][2] = {{"RK", "入库"}, {"XT", "销退"}, {"DR", "调入"}, {"BY", "报溢"},
                                               {"PY", "盘盈"}, {"CR", "拆零"}, {"ZR", "组装"}};
    static const char *const decreases[][2] = {{"XS", "销售"}, {"TH", "退货"}, {"DC", "调出"}, {"BS", "报损"},
                                               {"PK", "盘亏"}, {"CC", "拆零"}, {"ZC", "组装"}};
    for (const auto &i : increases)
        c << figure(QLatin1String(i[0]), QStringLiteral("本期增加|") + QString::fromUtf8(i[1]));
    for (const auto &d : decreases)
        c << figure(QLatin1String(d[0]), QStringLiteral("本期减少|") + QString::fromUtf8(d[1]));
    c << figure(QStringLiteral("QM"), QStringLiteral("期末数量")) << figure(QStringLiteral("LSJ"), QStringLiteral("零售价"));
    return c;
}

// Returns an empty text on success. On a refusal the dataset is declared with its columns but gets
// no rows, so the grid does not keep the previous run's result beside the message.
QString RunStockAnalysis(db::Connection &connection, const AnalysisConditions &c, db::Dataset &rows)
{
    const std::optional<Span> span = spanOf(connection, c);
    if (!span) {
        forms::DeclareColumnFields(StockAnalysisColumns(), rows, true);
        return kCrossYearMessage;
    }
    DrugRows result;

    // The opening documents: of the year when one is dated in it, else of every earlier year.
    const QDate year(c.end.year(), 1, 1);
    // For a period ending 2024-03-31, an opening in the year is read from 2024-01-01 to the end of
    // 2024-12-31; otherwise the documents from 1899-01-01 to the end of 2023-12-31 are taken.
    const QDateTime openingFrom = span->openingInYear ? startOf(year) : startOf(QDate(1899, 1, 1));
    const QDateTime openingTo = span->openingInYear ? endOf(year.addYears(1).addDays(-1)) : endOf(year.addDays(-1));
    readOpening(connection, c, openingFrom, openingTo, true, result, [](DrugRow &row, double q, double a) {
        row.add(QStringLiteral("QCSL"), q);
        row.add(QStringLiteral("QCJE"), a);
    });

    // Adds the movements of a span to the four figures RKSL, RKJE, CKSL and CKJE. It adds to
    // whatever is there, so a second call needs them cleared first.
    const auto movements = [&](const QDateTime &from, const QDateTime &to) {
        for (const MovementKind &kind : MovementKinds()) {
            // The opening documents are already in QCSL and QCJE; taking them here would count
            // them twice.
            if (kind.analysisStep == 0)
                continue;
            const auto sum = [&](int sign, const QString &quantity, const QString &amount, double factor) {
                QSqlQuery q = kindSums(connection, kind, c, from, to, sign, true);
                while (q.next()) {
                    DrugRow &row = rowOf(result, q);
                    // An empty name means the kind changes value only and leaves the quantity
                    // untouched.
                    if (!quantity.isEmpty())
                        row.add(quantity, factor * q.value(7).toDouble());
                    row.add(amount, factor * q.value(8).toDouble());
                }
            };
            const QString in = QStringLiteral("RKSL"), inAmount = QStringLiteral("RKJE");
            const QString out = QStringLiteral("CKSL"), outAmount = QStringLiteral("CKJE");
            switch (kind.side) {
            case MovementSide::Increase:
                sum(0, in, inAmount, 1);
                break;
            case MovementSide::Decrease:
                sum(0, out, outAmount, 1);
                break;
            // One kind holds both directions. The positive half goes to the increases; the
            // negative half is multiplied by -1, so a sum of -5 appears as a decrease of 5.
            case MovementSide::Signed:
                sum(1, in, inAmount, 1);
                sum(-1, out, outAmount, -1);
                break;
            // Lowers the amount without moving stock, so only CKJE is fed.
            case MovementSide::ValueDecrease:
                sum(0, {}, outAmount, 1);
                break;
            }
        }
    };

    // Everything from the opening's first day to the period is folded into the opening.
    if (c.begin > span->openingBegin) {
        // Ends on the day before the period, so no day is counted both here and in the period.
        // When the period begins on openingBegin itself there is nothing to fold.
        movements(startOf(span->openingBegin), endOf(c.begin.addDays(-1)));
        for (auto &[key, row] : result) {
            // An opening of 100 with 30 in and 20 out before the period becomes 110.
            row.figures[QStringLiteral("QCSL")] = row.number(QStringLiteral("QCSL")) + row.number(QStringLiteral("RKSL"))
                                                  - row.number(QStringLiteral("CKSL"));
            row.figures[QStringLiteral("QCJE")] = row.number(QStringLiteral("QCJE")) + row.number(QStringLiteral("RKJE"))
                                                  - row.number(QStringLiteral("CKJE"));
            // Erased rather than set to 0: the period's movements start from nothing, and a drug
            // that does not move in the period keeps these cells empty.
            for (const char *f : {"RKSL", "RKJE", "CKSL", "CKJE"})
                row.figures.erase(QLatin1String(f));
        }
    }
    movements(startOf(c.begin), endOf(c.end));

    // The stock table is only today's: a past period has nothing to compare with.
    const bool today = c.end == core::Session().CurrentRQ;
    if (today) {
        core::SqlCondition where = drugCondition(connection.dialect(), QStringLiteral("Z"), c, true);
        // Without a chosen department the operator's data scope limits the stock; with one, its
        // code is a prefix and takes in longer department codes. The warehouse counts only beside
        // a chosen department.
        if (c.department.isEmpty() || c.department == QLatin1String("%")) {
            const core::SqlCondition scope = core::DataScopeCondition(QStringLiteral("Z.BMBM"));
            if (!scope.isEmpty())
                where.andAlso(scope);
        } else {
            where.andAlso(connection.dialect().likeTest(QStringLiteral("Z.BMBM")), {db::LikePrefix(c.department)});
            if (!c.warehouse.isEmpty() && c.warehouse != QLatin1String("%"))
                where.andAlso(QStringLiteral("Z.CKBM=?"), {c.warehouse});
        }
        // Drugs whose stock sums to 0 are left out, so they get no KCSL and no row on the strength
        // of the stock table alone.
        QSqlQuery q = connection.query(QStringLiteral("select Z.YPBM,sum(Z.KCSL) from KC_KCDTB Z,BM_YP Y where %1 "
                                                      "group by Z.YPBM having sum(Z.KCSL)<>0")
                                           .arg(where.sql),
                                       where.params);
        while (q.next()) {
            const QString code = q.value(0).toString();
            // May create a row with a code and nothing else; its explained flag stays false, and
            // both the finishing step and the remark below depend on that.
            DrugRow &row = result[code.toUpper()];
            if (row.code.isEmpty())
                row.code = code;
            row.figures[QStringLiteral("KCSL")] = q.value(1).toDouble();
        }
    }

    const int priceDecimals = core::Settings().PriceDecimals;
    const int quantityDecimals = core::Settings().QtyDecimals;
    // CBJJ is missing on purpose of arithmetic: average prices do not add up to a meaningful
    // total.
    const QStringList summed{QStringLiteral("QCSL"), QStringLiteral("QCJE"), QStringLiteral("RKSL"),
                             QStringLiteral("RKJE"), QStringLiteral("CKSL"), QStringLiteral("CKJE"),
                             QStringLiteral("JCSL"), QStringLiteral("JCJE"), QStringLiteral("KCSL"),
                             QStringLiteral("KCCY")};
    writeRows(rows, StockAnalysisColumns(), result, summed, [&](DrugRow &row) {
        // Rounding comes first, so the balance is worked out from the figures the reader sees and
        // can be checked by hand across the row.
        for (auto &[field, v] : row.figures)
            v = rounded(v);
        // A drug known only from the stock table gets no balance. JCSL then reads as 0 below, and
        // its whole stock becomes the difference.
        if (row.explained) {
            const double quantity = row.number(QStringLiteral("QCSL")) + row.number(QStringLiteral("RKSL"))
                                    - row.number(QStringLiteral("CKSL"));
            const double amount = row.number(QStringLiteral("QCJE")) + row.number(QStringLiteral("RKJE"))
                                  - row.number(QStringLiteral("CKJE"));
            row.figures[QStringLiteral("JCSL")] = rounded(quantity);
            row.figures[QStringLiteral("JCJE")] = rounded(amount);
            // An average exists only for a positive balance, which also keeps the division away
            // from 0. An amount of 250 over a quantity of 20 gives 12.5.
            if (rounded(quantity) > 0)
                row.figures[QStringLiteral("CBJJ")] = core::roundHalfAway(amount / quantity, priceDecimals);
        } else {
            row.names = QStringList{QString(), QString(), QString(), QString(), QString()};
        }
        if (today) {
            // Stock minus balance: 98 in stock against a balance of 100 gives -2, and a balance of
            // 5 with no stock row gives -5. A difference that vanishes at the quantity decimals
            // stays empty.
            const double difference = core::roundHalfAway(
                row.number(QStringLiteral("KCSL")) - row.number(QStringLiteral("JCSL")), quantityDecimals);
            if (difference != 0)
                row.figures[QStringLiteral("KCCY")] = difference;
        }
    });
    // The remark of a code the documents never moved.
    for (rows.First(); !rows.Eof(); rows.Next()) {
        if (forms::IsTotalRow(rows))
            continue;
        // Upper case again, because the row shows the code as stored while the map is keyed by its
        // upper-case form.
        const QString code = rows.FieldByName(kCode).AsString().toUpper();
        const auto it = result.find(code);
        if (it != result.end() && !it->second.explained) {
            rows.Edit();
            rows.FieldByName(QStringLiteral("BZ")).SetAsString(kUnexplainedStockRemark);
            rows.Post();
        }
    }
    rows.First();
    return {};
}

// The same course as RunStockAnalysis(), but with one measure per run, quantity or amount, and a
// column for each kind of movement. It does not read the stock table, and it ignores the marketing
// class.
QString RunIncreaseDecrease(db::Connection &connection, const AnalysisConditions &c, AnalysisMode mode,
                            db::Dataset &rows)
{
    const std::optional<Span> span = spanOf(connection, c);
    if (!span) {
        forms::DeclareColumnFields(IncreaseDecreaseColumns(), rows, true);
        return kCrossYearMessage;
    }
    const bool byAmount = mode == AnalysisMode::Amount;
    DrugRows result;

    // Without an opening document in the year, those dated before the period (not before the
    // year) make the opening.
    const QDate year(c.end.year(), 1, 1);
    const QDateTime openingFrom = span->openingInYear ? startOf(year) : startOf(QDate(1899, 1, 1));
    // For a period from 2024-03-01 without an opening in 2024, documents up to the end of
    // 2024-02-29 count.
    const QDateTime openingTo = span->openingInYear ? endOf(year.addYears(1).addDays(-1)) : endOf(c.begin.addDays(-1));
    readOpening(connection, c, openingFrom, openingTo, false, result,
                [byAmount](DrugRow &row, double q, double a) { row.add(QStringLiteral("QC"), byAmount ? a : q); });

    // The columns come from the movement kinds, so a new kind with a column enters the balance and
    // totals by itself. Both lists are walked entry by entry, so two kinds naming the same column
    // would count it twice.
    QStringList increases, decreases;
    for (const MovementKind &kind : MovementKinds()) {
        if (!kind.increaseColumn.isEmpty())
            increases << kind.increaseColumn;
        if (!kind.decreaseColumn.isEmpty())
            decreases << kind.decreaseColumn;
    }
    const auto movements = [&](const QDateTime &from, const QDateTime &to) {
        for (const MovementKind &kind : MovementKinds()) {
            const auto sum = [&](int sign, const QString &column, double factor) {
                // A kind with no column for this direction is not queried at all, nor is a
                // value-only kind in a run by quantity, where its sum could only be null.
                if (column.isEmpty() || (!byAmount && kind.quantityColumn.isEmpty()))
                    return;
                QSqlQuery q = kindSums(connection, kind, c, from, to, sign, false);
                while (q.next())
                    rowOf(result, q).add(column, factor * q.value(byAmount ? 8 : 7).toDouble());
            };
            switch (kind.side) {
            case MovementSide::Increase:
                sum(0, kind.increaseColumn, 1);
                break;
            case MovementSide::Decrease:
            // Shares the branch of the decreases, because the mode already decides: by amount it
            // counts, by quantity `sum` returns early if the kind has no quantity column.
            case MovementSide::ValueDecrease:
                sum(0, kind.decreaseColumn, 1);
                break;
            case MovementSide::Signed:
                sum(1, kind.increaseColumn, 1);
                sum(-1, kind.decreaseColumn, -1);
                break;
            }
        }
    };
    // Opening plus increases minus decreases. It serves twice: to fold the earlier movements into
    // QC, and to work out QM from the finished row.
    const auto balance = [&](const DrugRow &row) {
        double v = row.number(QStringLiteral("QC"));
        for (const QString &f : increases)
            v += row.number(f);
        for (const QString &f : decreases)
            v -= row.number(f);
        return v;
    };

    if (c.begin > span->openingBegin) {
        movements(startOf(span->openingBegin), endOf(c.begin.addDays(-1)));
        // With QC 50, increases of 20 and decreases of 5 before the period, the new opening is 65.
        // The movement figures are then erased so the period's own do not add to them.
        for (auto &[key, row] : result) {
            row.figures[QStringLiteral("QC")] = balance(row);
            for (const QString &f : increases + decreases)
                row.figures.erase(f);
        }
    }
    movements(startOf(c.begin), endOf(c.end));

    QStringList summed = QStringList{QStringLiteral("QC")} + increases + decreases;
    summed << QStringLiteral("QM");
    writeRows(rows, IncreaseDecreaseColumns(), result, summed, [&](DrugRow &row) {
        for (auto &[field, v] : row.figures)
            v = rounded(v);
        // Computed after the rounding above, so QM agrees with the figures shown in the row.
        row.figures[QStringLiteral("QM")] = rounded(balance(row));
    });
    // The drug's current retail price, not totalled.
    db::Field &price = rows.FieldByName(QStringLiteral("LSJ"));
    for (rows.First(); !rows.Eof(); rows.Next()) {
        if (forms::IsTotalRow(rows))
            continue;
        const auto it = result.find(rows.FieldByName(kCode).AsString().toUpper());
        // A drug without a price keeps an empty cell instead of showing 0.
        if (it != result.end() && it->second.retailPrice.isValid() && !it->second.retailPrice.isNull()) {
            rows.Edit();
            price.SetValue(it->second.retailPrice.toDouble());
            rows.Post();
        }
    }
    rows.First();
    return {};
}

// Filters the rows already loaded, without another query. Type 1 keeps rows with a balance, type 2
// those with a difference, any other value shows everything.
void ApplyAnalysisDisplay(db::Dataset &rows, int type)
{
    // A choice made before the first run has no rows to filter; tbHZClick() applies it once they
    // exist.
    if (!rows.Active())
        return;
    if (type != 1 && type != 2) {
        rows.SetFiltered(false);
        rows.SetFilter(nullptr);
        rows.First();
        return;
    }
    const QString field = type == 1 ? QStringLiteral("JCSL") : QStringLiteral("KCCY");
    rows.SetFilter([field](db::Dataset &ds) {
        // An empty figure counts as 0. A drug known only from the stock table has no JCSL, so type
        // 1 hides it, and for a period not ending today KCCY is never filled, so type 2 leaves
        // nothing.
        const db::Field &f = ds.FieldByName(field);
        return !f.IsNull() && f.AsFloat() != 0;
    });
    rows.SetFiltered(true);
    rows.First();
}

// ---- the windows ------------------------------------------------------------------------

namespace {

// The settings both windows share. It gives no statement of its own: the windows override
// tbHZClick() and fill Rows() through the run functions.
forms::ListWindowDef analysisDef(const QString &name, const QString &caption, const QString &code,
                                 QList<ListColumn> columns)
{
    forms::ListWindowDef d;
    d.formName = name;
    d.caption = caption;
    d.size = QSize(1100, 600);
    d.modal = false;
    d.period = forms::ListPeriod::MonthStart;
    d.searchAtOnce = false;
    d.department.shown = true;
    d.department.noClinics = true;
    d.columns = std::move(columns);
    // Matches writeRows(), which stores the total as the first row of the dataset.
    d.totals = forms::TotalRow::First;
    d.sortByTitle = false;
    d.buttons |= forms::ButtonFormat;
    d.print.reportName = code;
    d.print.periodHeader = QStringLiteral("日期范围:");
    d.print.landscape = true;
    d.print.paper = 9;
    // The total row has no code and opens nothing. The department is the argument stored by
    // tbHZClick(), so it belongs to the last run even if the box has changed since.
    d.drillDown = [](forms::ListWindow &w) {
        const QString drug = w.Rows().FieldByName(kCode).AsString();
        if (!drug.isEmpty())
            core::ShowDrugPicture(drug, w.Argument(QStringLiteral("department")));
    };
    return d;
}

// A missing box, an empty selection and an item without data all read as "%", so callers have one
// value for no restriction.
QString boxValue(const QComboBox *box)
{
    const QString v = box ? box->currentData().toString() : QString();
    return v.isEmpty() ? QStringLiteral("%") : v;
}

QRadioButton *addChoice(QGroupBox *group, QButtonGroup *buttons, QLayout *layout, const QString &text, int id)
{
    auto *b = new QRadioButton(text, group);
    buttons->addButton(b, id);
    layout->addWidget(b);
    return b;
}

} // namespace

AnalysisWindow::AnalysisWindow(QWidget *owner, forms::ListWindowDef def) : forms::ListWindow(owner, std::move(def))
{
    m_warehouses.SetConnection(&core::MainDb());
    m_categories.SetConnection(&core::MainDb());
    m_row = new QHBoxLayout;
    TopRows()->addLayout(m_row);
    const auto labelled = [this](const QString &label, QWidget *w) {
        m_row->addWidget(new QLabel(label, this));
        m_row->addWidget(w);
    };
    DBLookupComboboxEh_CK = new QComboBox(this);
    DBLookupComboboxEh_CK->setObjectName(QStringLiteral("DBLookupComboboxEh_CK"));
    labelled(QStringLiteral("仓    库："), DBLookupComboboxEh_CK);
    DBLookupComboboxEh_LB = new QComboBox(this);
    DBLookupComboboxEh_LB->setObjectName(QStringLiteral("DBLookupComboboxEh_LB"));
    reports::FillCategoryBox(DBLookupComboboxEh_LB, m_categories);
    labelled(QStringLiteral("药品类别："), DBLookupComboboxEh_LB);
    if (DepartmentBox())
        connect(DepartmentBox(), &QComboBox::currentIndexChanged, this,
                [this] { core::RunGuarded(this, [this] { DBLookupComboboxEh_BMKeyValueChanged(); }); });
    // Run once by hand, since the signal fires only on a change and the warehouse box would
    // otherwise stay empty. The box must exist by then.
    DBLookupComboboxEh_BMKeyValueChanged();
}

AnalysisWindow::~AnalysisWindow() = default;

// Refills the warehouse box for the department now chosen and falls back to the "%" entry, so a
// warehouse of the previous department cannot stay selected.
void AnalysisWindow::DBLookupComboboxEh_BMKeyValueChanged()
{
    const QString department = boxValue(DepartmentBox());
    const bool chosen = department != QLatin1String("%");
    core::OpenWarehouseList(m_warehouses, chosen ? department : QStringLiteral("null"), QStringLiteral("ALL"));
    // clear() and addItem() change the current index; blocked, the refill does not look like a
    // choice by the user.
    const QSignalBlocker quiet(DBLookupComboboxEh_CK);
    DBLookupComboboxEh_CK->clear();
    for (m_warehouses.First(); !m_warehouses.Eof(); m_warehouses.Next())
        DBLookupComboboxEh_CK->addItem(m_warehouses.FieldByName(QStringLiteral("MC")).AsString(),
                                       m_warehouses.FieldByName(QStringLiteral("BM")).AsString());
    // findData() gives -1 when there is no "%" entry, and max() turns that into the first one.
    DBLookupComboboxEh_CK->setCurrentIndex(std::max(0, DBLookupComboboxEh_CK->findData(QStringLiteral("%"))));
    DBLookupComboboxEh_CK->setEnabled(chosen);
}

// Reads the boxes as they stand now, not as they were at the last run. The marketing class is left
// to the window that has a box for it.
AnalysisConditions AnalysisWindow::Conditions() const
{
    AnalysisConditions c;
    const forms::ListRun run = CurrentRun();
    c.begin = run.from;
    c.end = run.to;
    c.department = boxValue(DepartmentBox());
    // Under all departments the warehouse is forced to "%", whatever the disabled box holds.
    c.warehouse = c.department == QLatin1String("%") ? QStringLiteral("%") : boxValue(DBLookupComboboxEh_CK);
    c.category = boxValue(DBLookupComboboxEh_LB);
    return c;
}

namespace {

// Texts for the printed header, taken from the boxes as displayed rather than from the codes the
// queries use.
QVariantMap placeVariables(forms::ListWindow &w, QComboBox *warehouse)
{
    QVariantMap v;
    v.insert(QStringLiteral("部门"), w.DepartmentBox() ? w.DepartmentBox()->currentText().trimmed() : QString());
    v.insert(QStringLiteral("仓库"), warehouse ? warehouse->currentText() : QString());
    return v;
}

} // namespace

// ---- 药品库存分析表 --------------------------------------------------------------------------

namespace {

forms::ListWindowDef stockAnalysisDef()
{
    forms::ListWindowDef d = analysisDef(QStringLiteral("FormKc005"), QStringLiteral("药品库存分析表"),
                                         QStringLiteral("KC005"), StockAnalysisColumns());
    d.costColumns = QStringLiteral("[CBJJ][JCJE]");
    d.print.variables = [](forms::ListWindow &w) {
        auto *window = qobject_cast<TFormKc005 *>(&w);
        return placeVariables(w, window ? window->DBLookupComboboxEh_CK : nullptr);
    };
    return d;
}

} // namespace

TFormKc005::TFormKc005(QWidget *owner) : AnalysisWindow(owner, stockAnalysisDef())
{
    // "台帐[&T]" right after "汇总[&H]".
    tbTZ = new QPushButton(QStringLiteral("台帐[&T]"), Panel());
    tbTZ->setObjectName(QStringLiteral("tbTZ"));
    tbTZ->setAutoDefault(false);
    // Goes to the end of the row if the window has no search button.
    PanelRow()->insertWidget(SearchButton() ? PanelRow()->indexOf(SearchButton()) + 1 : PanelRow()->count(), tbTZ);
    connect(tbTZ, &QPushButton::clicked, this, [this] { core::RunGuarded(this, [this] { tbTZClick(); }); });

    ComboBox_YXFL = new QComboBox(this);
    ComboBox_YXFL->setObjectName(QStringLiteral("ComboBox_YXFL"));
    core::FillCategoryFilterCombo(ComboBox_YXFL, QStringLiteral("药品营销分类"));
    m_row->addWidget(new QLabel(QStringLiteral("营销分类："), this));
    m_row->addWidget(ComboBox_YXFL);

    RadioGroup1 = new QGroupBox(QStringLiteral("显示类型"), this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    auto *layout = new QHBoxLayout(RadioGroup1);
    layout->setContentsMargins(4, 2, 4, 2);
    // The ids 0, 1 and 2 have the same meaning as the types of ApplyAnalysisDisplay() and the
    // results of DisplayType().
    auto *buttons = new QButtonGroup(RadioGroup1);
    rbAll = addChoice(RadioGroup1, buttons, layout, QStringLiteral("全部显示"), 0);
    rbNonZero = addChoice(RadioGroup1, buttons, layout, QStringLiteral("不显示库存数量为零的药品"), 1);
    rbDifferent = addChoice(RadioGroup1, buttons, layout, QStringLiteral("仅显示库存数量有差异的药品"), 2);
    rbNonZero->setChecked(true);
    connect(buttons, &QButtonGroup::idClicked, this, [this] { core::RunGuarded(this, [this] { RadioGroup1Click(); }); });
    m_row->addWidget(RadioGroup1);
    m_row->addStretch(1);
    Grid()->setToolTip(QStringLiteral("双击－显示药品图例(片)"));
}

TFormKc005::~TFormKc005() = default;

int TFormKc005::DisplayType() const
{
    return rbDifferent->isChecked() ? 2 : rbNonZero->isChecked() ? 1 : 0;
}

void TFormKc005::RadioGroup1Click()
{
    ApplyAnalysisDisplay(Rows(), DisplayType());
}

void TFormKc005::tbHZClick()
{
    AnalysisConditions c = Conditions();
    // The displayed text itself is the value compared with the drug's marketing class; only the
    // entry for all is translated to "%".
    c.marketingClass = ComboBox_YXFL->currentText() == QStringLiteral("全部") ? QStringLiteral("%")
                                                                              : ComboBox_YXFL->currentText();
    SetArgument(QStringLiteral("department"), c.department);
    QString refusal;
    {
        // The inner block ends the busy cursor and the grid's layout update before a message box
        // can open or searchFinished() runs.
        core::BusyCursor busy;
        ui::DataGrid::LayoutUpdate update(*Grid());
        refusal = RunStockAnalysis(core::MainDb(), c, Rows());
        // New rows are filtered by the current choice at once, so the radio buttons and the grid
        // agree after each run.
        if (refusal.isEmpty())
            ApplyAnalysisDisplay(Rows(), DisplayType());
    }
    if (!refusal.isEmpty()) {
        core::ShowMsgBox(this, refusal, QStringLiteral("提示："), core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    searchFinished();
}

void TFormKc005::tbTZClick()
{
    const core::SessionVars &s = core::Session();
    if (!core::IsBuiltInAdministrator() && !s.MenuRights.isEmpty() && !core::RightsContain(s.MenuRights, QStringLiteral("KC_TZ")))
        return;
    // The total row and an empty result have no drug to open a card for, so the click does
    // nothing.
    if (!Rows().Active() || Rows().IsEmpty() || forms::IsTotalRow(Rows()))
        return;
    const QString drug = Rows().FieldByName(kCode).AsString();
    if (drug.isEmpty())
        return;
    // The card is fetched first so that its date boxes can take over this window's period;
    // OpenStockCard() is passed the place and the drug but no dates.
    TFormCX_TZ *card = core::ShowForm<TFormCX_TZ>();
    if (card->DateFrom() && DateFrom())
        card->DateFrom()->setDate(DateFrom()->date());
    if (card->DateTo() && DateTo())
        card->DateTo()->setDate(DateTo()->date());
    const AnalysisConditions c = Conditions();
    OpenStockCard(this, c.department, c.warehouse, drug, Rows().FieldByName(QStringLiteral("YPMC")).AsString(),
                  QStringLiteral("%"));
}

// ---- 药品增减变动情况表 ----------------------------------------------------------------------

namespace {

forms::ListWindowDef increaseDecreaseDef()
{
    forms::ListWindowDef d = analysisDef(QStringLiteral("FormKc007"), QStringLiteral("药品增减变动情况表"),
                                         QStringLiteral("KC007"), IncreaseDecreaseColumns());
    d.print.variables = [](forms::ListWindow &w) {
        auto *window = qobject_cast<TFormKc007 *>(&w);
        QVariantMap v = placeVariables(w, window ? window->DBLookupComboboxEh_CK : nullptr);
        if (window)
            v.insert(QStringLiteral("汇总方式"), window->rbAmount->isChecked() ? window->rbAmount->text()
                                                                            : window->rbQuantity->text());
        return v;
    };
    return d;
}

} // namespace

TFormKc007::TFormKc007(QWidget *owner) : AnalysisWindow(owner, increaseDecreaseDef())
{
    RadioGroup1 = new QGroupBox(QStringLiteral("汇总方式"), this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    auto *layout = new QHBoxLayout(RadioGroup1);
    layout->setContentsMargins(4, 2, 4, 2);
    auto *buttons = new QButtonGroup(RadioGroup1);
    rbQuantity = addChoice(RadioGroup1, buttons, layout, QStringLiteral("按数量汇总"), 0);
    rbAmount = addChoice(RadioGroup1, buttons, layout, QStringLiteral("按金额汇总"), 1);
    rbQuantity->setChecked(true);
    connect(buttons, &QButtonGroup::idClicked, this, [this] { core::RunGuarded(this, [this] { RadioGroup1Click(); }); });
    m_row->addWidget(RadioGroup1);
    m_row->addStretch(1);
    // idClicked is emitted for clicks by the user, not for setChecked(), so the first title has to
    // be set by this call.
    RadioGroup1Click();
}

TFormKc007::~TFormKc007() = default;

AnalysisMode TFormKc007::Mode() const
{
    return rbAmount->isChecked() ? AnalysisMode::Amount : AnalysisMode::Quantity;
}

// The choice waits for the next run; prints are titled by it at once.
void TFormKc007::RadioGroup1Click()
{
    SetTitle(Def().caption + QLatin1Char('-') + (Mode() == AnalysisMode::Amount ? rbAmount : rbQuantity)->text());
}

void TFormKc007::tbHZClick()
{
    // Read once, so the refusal, the query and the headings below all follow the same mode.
    const AnalysisMode mode = Mode();
    // Refused before anything is touched, so the result of the previous run stays on the grid.
    if (mode == AnalysisMode::Amount && core::Settings().CostHidden) {
        core::ShowMsgBox(this, kAmountModeRefusal, QStringLiteral("提示："), core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    const AnalysisConditions c = Conditions();
    SetArgument(QStringLiteral("department"), c.department);
    QString refusal;
    {
        core::BusyCursor busy;
        ui::DataGrid::LayoutUpdate update(*Grid());
        refusal = RunIncreaseDecrease(core::MainDb(), c, mode, Rows());
    }
    if (!refusal.isEmpty()) {
        core::ShowMsgBox(this, refusal, QStringLiteral("提示："), core::MB_OK | core::MB_ICONWARNING);
        return;
    }
    searchFinished();
    const bool amounts = mode == AnalysisMode::Amount;
    // QC and QM hold quantities or amounts depending on the run, so their headings are set again
    // after each successful one.
    if (ui::DataGridColumn *opening = Grid()->columnByField(QStringLiteral("QC")))
        opening->setTitle(amounts ? QStringLiteral("期初金额") : QStringLiteral("期初数量"));
    if (ui::DataGridColumn *closing = Grid()->columnByField(QStringLiteral("QM")))
        closing->setTitle(amounts ? QStringLiteral("期末余额") : QStringLiteral("期末数量"));
    const int n = amounts ? core::Settings().PriceDecimals : core::Settings().QtyDecimals;
    // Two decimals give "0.00", none give "0" without a trailing point.
    const QString format = n > 0 ? QStringLiteral("0.") + QString(n, QLatin1Char('0')) : QStringLiteral("0");
    for (const ListColumn &col : Def().columns)
        if (col.type == db::FieldType::Float)
            if (ui::DataGridColumn *column = Grid()->columnByField(col.field))
                column->setDisplayFormat(format);
}

} // namespace lumora::stockreports
