/*
 * Clears the rows a carried year leaves behind. The work runs from a plan to SQL: plan() reads
 * which tables are marked and sorts them into dated headers with their dependents, tables to
 * empty, and the codes table. removal() then turns each header into a condition with its bound
 * values. UnsentCodeDocumentCount and ClearYear build on the same two functions, so the number
 * shown to the user and the rows deleted follow the same rules. RunYearClearing asks the
 * questions, passes the answers to ClearYear and reports the outcome.
 */
#include "opening/year_clearing.h"

#include "core/session/errors.h"
#include "core/session/messages.h"
#include "opening/year_end_marks.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/db/error.h"
#include "schema/catalog.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

namespace lumora::opening {

namespace {

const QString kCodesTable = QStringLiteral("JG_JGDTB");
// The opening documents the carry replaces; their older ones go whatever the catalogue marks.
const QStringList kOpeningHeaders{QStringLiteral("QCKCD_ZB"), QStringLiteral("QCKMD_ZB"), QStringLiteral("QCWLD_ZB")};

// A document table's kind: its name before the last "_" (RKD of RKD_MX, GSP_YHJH of GSP_YHJH_MX).
QString kindOf(const QString &table) { return table.section(QLatin1Char('_'), 0, -2).toUpper(); }

// The DJLX values a kind's codes are stored under: the transfer keeps the codes sent and their
// receiving copies apart.
QStringList codeKinds(const QString &kind)
{
    // A DBD document needs two bound values where other kinds need one, so every "DJLX in (...)"
    // list below is sized by codeKinds() and not by a fixed count.
    if (kind == QLatin1String("DBD"))
        return {QStringLiteral("DCD"), QStringLiteral("DRD")};
    return {kind};
}

// What a dated table keeps before the cut-off, beyond the date: a condition on its rows (alias H).
QString keptCondition(const QString &table)
{
    // The conditions name the outer row as H, and removal() puts "and not" straight in front of
    // them. A condition joined by "and" or "or" at its top level therefore needs its own brackets,
    // or the "not" would cover only its first part.
    if (table == QLatin1String("FSD_ZB"))
        return QStringLiteral("exists (select 1 from FSD_MX M where M.ID=H.ID and M.WTX>0)");
    if (table == QLatin1String("DBD_ZB"))
        return QStringLiteral("(H.SH='T' and (H.YS is null or H.YS<>'T'))");
    if (table == QLatin1String("XDD_ZB"))
        return QStringLiteral("(H.SH='T' and exists (select 1 from XDD_MX M where M.ID=H.ID and M.WFSL>0))");
    return {};
}

// A document's header: its lines, settlement rows and codes carry its ID.
bool isDocumentHeader(const schema::Table &t)
{
    return t.column(QStringLiteral("ID")) && t.name.endsWith(QLatin1String("_ZB"), Qt::CaseInsensitive);
}

// One table whose old rows go, with the tables whose rows follow it by ID.
struct Header
{
    const schema::Table *table = nullptr;
    QString dateColumn;
    // Their rows are found through a subquery on this header, so they have to be deleted before
    // it.
    QList<const schema::Table *> dependents;
};

struct Plan
{
    QList<Header> headers;
    QList<const schema::Table *> emptied;
    bool codes = false; // the codes go with their documents
};

QString dateColumnOf(const schema::Table &t)
{
    // A declared end date column wins over RQ. An empty result means the table has no date to
    // clear by; plan() then attaches it to a header or lists it for emptying.
    if (!t.endDateColumn.isEmpty())
        return t.endDateColumn;
    return t.column(QStringLiteral("RQ")) ? QStringLiteral("RQ") : QString();
}

Plan plan(db::Connection &connection)
{
    QList<const schema::Table *> marked;
    // A name the catalogue does not know is skipped, and a table listed twice is planned once, so
    // no table is deleted from or reported twice.
    connection.read(QStringLiteral("select TableName from GG_TB_ZB where IsEnd=? order by ID"), {QStringLiteral("T")},
                    [&](QSqlQuery &q) {
                        while (q.next())
                            if (const schema::Table *t = schema::catalog().find(q.value(0).toString().trimmed()))
                                if (!marked.contains(t))
                                    marked << t;
                    });
    for (const QString &name : kOpeningHeaders) {
        const schema::Table *header = schema::catalog().find(name);
        const schema::Table *lines = schema::catalog().find(kindOf(name) + QStringLiteral("_MX"));
        // Either table may be absent from the catalogue or already marked; both cases add nothing.
        for (const schema::Table *t : {header, lines})
            if (t && !marked.contains(t))
                marked << t;
    }

    Plan p;
    // Headers first: a line or settlement table goes with its header even when it has a date.
    QList<const schema::Table *> rest;
    for (const schema::Table *t : marked) {
        if (t->name.compare(kCodesTable, Qt::CaseInsensitive) == 0)
            p.codes = true;
        else if (isDocumentHeader(*t) && !dateColumnOf(*t).isEmpty())
            p.headers << Header{t, dateColumnOf(*t), {}};
        else
            rest << t;
    }
    // RKD_MX with an ID column joins RKD_ZB because both have the kind RKD. If RKD_ZB is not among
    // the planned headers, RKD_MX is judged alone: cleared by its own date when it has one,
    // emptied otherwise.
    for (const schema::Table *t : rest) {
        Header *owner = nullptr;
        if (t->column(QStringLiteral("ID")))
            for (Header &h : p.headers)
                if (isDocumentHeader(*h.table) && kindOf(h.table->name) == kindOf(t->name))
                    owner = &h;
        if (owner)
            owner->dependents << t;
        else if (!dateColumnOf(*t).isEmpty())
            p.headers << Header{t, dateColumnOf(*t), {}};
        else
            p.emptied << t;
    }
    return p;
}

// The condition on a header's rows (alias H) that removes them, and its values.
struct Removal
{
    QString where;
    QVariantList values;
};

// Holds one placeholder per stored kind, so the caller has to append codeKindValues() of the same
// kind at the matching place in its values. For DBD the list reads "in (?,?)". A missing Upload
// counts as unsent, like 0.
QString unsentCodesCondition(const QString &kind)
{
    QStringList marks;
    for (qsizetype n = 0; n < codeKinds(kind).size(); ++n)
        marks << QStringLiteral("?");
    return QStringLiteral("exists (select 1 from JG_JGDTB C where C.DJID=H.ID and C.DJLX in (%1) "
                          "and (C.Upload is null or C.Upload=0))")
        .arg(marks.join(QLatin1Char(',')));
}

QVariantList codeKindValues(const QString &kind)
{
    QVariantList values;
    for (const QString &k : codeKinds(kind))
        values << k;
    return values;
}

// The rows of `h` dated before the cut-off of `year`: a date column against 1 January, a year
// column against the year.
Removal datedBefore(const Header &h, int year, const QString &alias = QStringLiteral("H."))
{
    const schema::Column *column = h.table->column(h.dateColumn);
    const QString date = alias + db::Dialect::quote(column->name);
    Removal r;
    r.where = date + QStringLiteral("<?");
    // For 2020 a date column is compared with 2021-01-01 00:00, a text column with "2021" and any
    // other type with the number 2021. The text form suits full dates as well as years:
    // "2020-12-31" sorts before "2021", while "2021-01-01" sorts after it.
    switch (column->type) {
    case schema::ColumnType::DateTime:
        r.values << QDateTime(ClearingCutOff(year), QTime(0, 0));
        break;
    case schema::ColumnType::Varchar:
    case schema::ColumnType::Text:
        r.values << QString::number(year + 1);
        break;
    default:
        r.values << year + 1;
        break;
    }
    return r;
}

// Values are bound by position, so each part added to the condition has to add its values in the
// same order: the cut-off first, then the code kinds. The kept condition has no placeholders.
Removal removal(const Header &h, int year, bool codes, bool clearUnsentCodes)
{
    Removal r = datedBefore(h, year);
    const QString kept = keptCondition(h.table->name.toUpper());
    if (!kept.isEmpty())
        r.where += QStringLiteral(" and not ") + kept;
    // The unsent test applies only when the codes table itself is being cleared and the user chose
    // to keep such documents. Other tables have no codes tied to their ID.
    if (codes && !clearUnsentCodes && isDocumentHeader(*h.table)) {
        r.where += QStringLiteral(" and not ") + unsentCodesCondition(kindOf(h.table->name));
        r.values << codeKindValues(kindOf(h.table->name));
    }
    return r;
}

void requireCarried(db::Connection &connection, int year)
{
    if (!IsYearCarried(connection, year))
        throw core::BusinessError(ClearingNotCarriedText(year));
}

} // namespace

QString ClearingNotCarriedText(int year) { return QStringLiteral("[%1]年还没有结转完成，不能清理！").arg(year); }

QDate ClearingCutOff(int year) { return QDate(year + 1, 1, 1); }

int UnsentCodeDocumentCount(db::Connection &connection, int year)
{
    const Plan p = plan(connection);
    if (!p.codes)
        return 0;
    int count = 0;
    for (const Header &h : p.headers) {
        if (!isDocumentHeader(*h.table))
            continue;
        // Passing codes as false leaves the unsent test out of the removal, so it can be added
        // here in its positive form. The count is then the documents that would go if their unsent
        // codes were ignored; goods in transit and the other kept documents are not counted.
        Removal r = removal(h, year, false, true);
        r.where += QStringLiteral(" and ") + unsentCodesCondition(kindOf(h.table->name));
        r.values << codeKindValues(kindOf(h.table->name));
        count += connection
                     .scalar(QStringLiteral("select count(*) from %1 H where %2")
                                 .arg(db::Dialect::quote(h.table->name), r.where),
                             r.values)
                     .toInt();
    }
    return count;
}

qint64 ClearYear(db::Connection &connection, const YearClearing &clearing)
{
    requireCarried(connection, clearing.year);
    db::Transaction tx(connection);
    // The settings row is the carry's lock too: a carry and a clearing never run at once, and the
    // steps are read again under it.
    connection.execute(QStringLiteral("update GG_XTBL set ID=ID"));
    requireCarried(connection, clearing.year);

    const Plan p = plan(connection);
    qint64 removed = 0;
    const auto done = [&](const QString &table) {
        if (clearing.afterTable)
            clearing.afterTable(table);
    };
    for (const Header &h : p.headers) {
        const Removal r = removal(h, clearing.year, p.codes, clearing.clearUnsentCodes);
        const QString header = db::Dialect::quote(h.table->name);
        // The same subquery picks the rows for codes, dependents and header, so all three deletes
        // agree on which documents go.
        const QString ids = QStringLiteral("select H.ID from %1 H where %2").arg(header, r.where);
        if (h.table->column(QStringLiteral("ID"))) {
            // What is the header's goes first, while the header still says which rows those are.
            if (p.codes && isDocumentHeader(*h.table)) {
                QStringList marks;
                for (qsizetype n = 0; n < codeKinds(kindOf(h.table->name)).size(); ++n)
                    marks << QStringLiteral("?");
                // The DJLX placeholders stand before the subquery in the text, so their values
                // come before those of the header condition.
                removed += connection.execute(
                    QStringLiteral("delete from JG_JGDTB where DJLX in (%1) and DJID in (%2)").arg(marks.join(QLatin1Char(',')), ids),
                    codeKindValues(kindOf(h.table->name)) + r.values);
            }
            // Deleting dependents first does not change the subquery's answer. A FSD_ZB document,
            // for example, is selected only if none of its lines has WTX above 0, and that still
            // holds once its lines are gone.
            for (const schema::Table *d : h.dependents) {
                removed += connection.execute(
                    QStringLiteral("delete from %1 where ID in (%2)").arg(db::Dialect::quote(d->name), ids), r.values);
                done(d->name);
            }
        }
        if (h.table->column(QStringLiteral("ID"))) {
            removed += connection.execute(QStringLiteral("delete from %1 where ID in (%2)").arg(header, ids), r.values);
        } else {
            // Without an ID there is no subquery to go through, and the plain delete gives its
            // table no alias, so the date condition is built again without the "H." prefix.
            const Removal plain = datedBefore(h, clearing.year, QString());
            removed += connection.execute(QStringLiteral("delete from %1 where %2").arg(header, plain.where),
                                          plain.values);
        }
        done(h.table->name);
    }
    // These tables have neither a usable date nor a planned header, so all their rows go, whatever
    // year they belong to.
    for (const schema::Table *t : p.emptied) {
        removed += connection.execute(QStringLiteral("delete from %1").arg(db::Dialect::quote(t->name)));
        done(t->name);
    }
    tx.commit();
    return removed;
}

bool RunYearClearing(QWidget *owner, db::Connection &connection, int year)
{
    using namespace core;
    const QString notice = QStringLiteral("提示：");
    try {
        if (!IsYearCarried(connection, year)) {
            ShowMsgBox(owner, ClearingNotCarriedText(year), notice, MB_OK | MB_ICONWARNING);
            return false;
        }
        // The second button, No, is the default here and in the next question, so pressing Enter
        // by habit neither starts the clearing nor gives up unsent codes.
        if (ShowMsgBox(owner,
                       QStringLiteral("为确保数据安全，在清理%1年数据前，请您确认已经结转成功，继续吗？").arg(year),
                       QStringLiteral("提示"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
            != IDYES)
            return false;
        YearClearing clearing{.year = year};
        // With no unsent codes the question is skipped and clearUnsentCodes keeps its default of
        // true.
        if (const int unsent = UnsentCodeDocumentCount(connection, year); unsent > 0)
            clearing.clearUnsentCodes =
                ShowMsgBox(owner,
                           QStringLiteral("[%1]年还有[%2]张单据的电子监管码没有上传，是否一并清理？").arg(year).arg(unsent),
                           QStringLiteral("提示"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
                == IDYES;
        // Lives only inside the try block, so the busy cursor is gone before a failure or success
        // message opens.
        BusyCursor busy;
        ClearYear(connection, clearing);
    } catch (const BusinessError &e) {
        // ClearYear checks the carry again by itself, so a refusal can still arrive here after the
        // check above has passed.
        ShowMsgBox(owner, e.message(), notice, MB_OK | MB_ICONWARNING);
        return false;
    } catch (const std::exception &e) {
        ShowMsgBoxWithReason(owner, QStringLiteral("帐套清理失败！"), QString::fromUtf8(e.what()), notice,
                             MB_OK | MB_ICONWARNING);
        return false;
    }
    ShowMsgBox(owner, QStringLiteral("帐套清理成功！"), notice, MB_OK | MB_ICONINFORMATION);
    return true;
}

} // namespace lumora::opening
