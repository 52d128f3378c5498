/*
 * Turns pending business documents into accounting vouchers, one kind at a time, and takes them
 * back again. The kind's rule says which tables and columns to read; GenerateKind reads the
 * pending headers with their settlement and detail rows, has the vouchers built, numbers them and
 * stores each number in the header's PZH. That column is the state both directions share: a filled
 * PZH keeps a document out of the next run, and UndoKind empties it while deleting the vouchers.
 * Both do their writing in one transaction and turn exceptions into a failure text in the outcome,
 * so the caller must look at that text. The period refusals are separate functions that neither of
 * them calls.
 */
#include "accounting/generation.h"

#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QSet>
#include <QSqlQuery>

#include <algorithm>

namespace lumora::accounting {

namespace {

// One flag value serves several columns: SH and QR in the headers and IsVoucher in the list of
// kinds.
const QString kAudited = QStringLiteral("T");
// Bound as a text, never as null, so that "PZH=?" finds the emptied numbers.
const QString kEmpty = QStringLiteral("");
// DJLX values that LastMakeDate leaves out, so that vouchers carrying them don't move the last
// make date.
const QStringList kOtherMakers{"SG", "JZ", "JTGZ", "ZFGZ"};
const QStringList kAccountColumns{"KM1BM", "KM2BM", "KM3BM", "KMBM", "KMQC"};

QString quoted(const QString &identifier)
{
    return db::Dialect::quote(identifier);
}

// A count of 3 gives "?,?,?". A count of 0 gives an empty text, which would leave "in ()" in the
// statement, so callers pass at least one value.
QString marks(qsizetype count)
{
    QStringList m;
    for (qsizetype i = 0; i < count; ++i)
        m << QStringLiteral("?");
    return m.join(QLatin1Char(','));
}

// The specific types are tried before the general what(). The casts are on pointers, so a mismatch
// yields null and falls through to the next test instead of throwing.
QString failureText(const std::exception &e)
{
    if (const auto *refused = dynamic_cast<const VoucherRefused *>(&e))
        return refused->message();
    if (const auto *dbError = dynamic_cast<const db::DbError *>(&e))
        return dbError->driverText();
    return QString::fromUtf8(e.what());
}

// The kind's pending headers: audited, without a voucher, dated before the day after the make
// date, and the kind's own condition. Bound in the order of its marks.
struct Pending
{
    QString where;
    QVariantList params;
};

// Appends its values to params in step with the marks in the text it returns, so the caller must
// add this text last, after the conditions whose values are already in the list. GenerateKind uses
// it for the claim as well, which keeps both conditions the same.
QString extraCondition(const KindRule &rule, QVariantList &params)
{
    switch (rule.extra) {
    case ExtraCondition::None: return {};
    case ExtraCondition::Confirmed:
        // A transfer is posted once its receiver confirmed it.
        params << kAudited;
        return QStringLiteral(" and QR=?");
    case ExtraCondition::WriteOffKind:
        // Write-offs within one side of the books post nothing.
        params << QStringLiteral("3");
        return QStringLiteral(" and LX<?");
    }
    return {};
}

Pending pending(const KindRule &rule, const QDate &makeDate)
{
    Pending p;
    // The bound is midnight after the make date: for 31 March it is 1 April 00:00, so a document
    // of 31 March 17:20 is still taken.
    p.params << QDateTime(makeDate.addDays(1), QTime(0, 0)) << kAudited << kEmpty;
    p.where = QStringLiteral("RQ<? and SH=? and (PZH is null or PZH=?)");
    p.where += extraCondition(rule, p.params);
    return p;
}

// Values are matched to names by position, so columns must list the select's fields in the same
// order. This also lets a sum be stored under the plain column name.
QList<QVariantMap> readRows(db::Connection &connection, const QString &sql, const QVariantList &params,
                            const QStringList &columns)
{
    QList<QVariantMap> rows;
    connection.read(sql, params, [&](QSqlQuery &q) {
        while (q.next()) {
            QVariantMap row;
            for (int i = 0; i < columns.size(); ++i)
                row.insert(columns.at(i), q.value(i));
            rows << row;
        }
    });
    return rows;
}

// Rows of one document keep the order the query gave them, so the sorting by XH or BMBM survives
// the grouping. Each row must carry ID.
QHash<QString, QList<QVariantMap>> byDocument(const QList<QVariantMap> &rows)
{
    QHash<QString, QList<QVariantMap>> out;
    for (const QVariantMap &row : rows)
        out[row.value(QStringLiteral("ID")).toString()] << row;
    return out;
}

// A single line rule of this form switches the reading of detail rows for the whole kind to
// department sums, which carry no account columns.
bool groupsLines(const KindRule &rule)
{
    for (const VoucherRule &v : rule.vouchers)
        for (const LineRule &l : v.lines)
            if (l.form == LineForm::DepartmentGroups)
                return true;
    return false;
}

// max() over no rows is null, which becomes an invalid date here; UndoKind does nothing for such a
// date.
QDate dateOf(const QVariant &value)
{
    return value.isNull() ? QDate() : db::convert::toDateTime(value).date();
}

} // namespace

QList<VoucherKind> VoucherKinds(db::Connection &connection)
{
    QList<VoucherKind> kinds;
    connection.read(QStringLiteral("select ShortName,FullName,IsMake from GG_PZ where IsVoucher=? order by ID"),
                    QVariantList{kAudited}, [&](QSqlQuery &q) {
                        while (q.next())
                            kinds << VoucherKind{q.value(0).toString(), q.value(1).toString(),
                                                 q.value(2).toString().startsWith(QLatin1Char('T'))};
                    });
    return kinds;
}

// Before the accounting period is started no date is refused. An empty text means the date may be
// used.
QString GenerationPeriodRefusal(db::Connection &connection, const QDate &makeDate)
{
    const AccountingPeriod period = ReadAccountingPeriod(connection);
    return period.started && !period.contains(makeDate) ? PeriodMessage(period, QStringLiteral("编制日期")) : QString();
}

QString UndoPeriodRefusal(db::Connection &connection, const QDate &lastMakeDate)
{
    const AccountingPeriod period = ReadAccountingPeriod(connection);
    return period.started && !period.contains(lastMakeDate) ? PeriodMessage(period, QStringLiteral("上次编制日期"))
                                                             : QString();
}

// A row whose DJLX is null is not counted either, because "not in" is never true for null.
QDate LastMakeDate(db::Connection &connection)
{
    QVariantList params;
    for (const QString &origin : kOtherMakers)
        params << origin;
    return dateOf(connection.scalar(
        QStringLiteral("select max(RQ) from JZPZ_ZB where DJLX not in (%1)").arg(marks(kOtherMakers.size())), params));
}

// An unknown kind or one with nothing pending returns an empty outcome, not a failure. A document
// that can't be posted is listed in pending and the others go on, whereas a missing account or an
// exception fails the whole kind.
KindOutcome GenerateKind(db::Connection &connection, const GenerationInput &input, const QString &kind,
                         const QString &kindName)
{
    KindOutcome out;
    const KindRule *rule = FindKindRule(kind);
    if (!rule)
        return out;
    const QString failure = QStringLiteral("根据[%1]编制记帐凭证失败！原因：").arg(kindName);
    const QString header = quoted(rule->header);
    const Pending p = pending(*rule, input.makeDate);
    try {
        // Counted before the accounts are checked, so a kind without pending documents isn't
        // refused for an account it would not use now.
        if (connection.scalar(QStringLiteral("select count(*) from %1 where %2").arg(header, p.where), p.params).toInt()
            == 0)
            return out;
        for (const QString &name : rule->requiredAccounts())
            if (input.accounts.code(name).isEmpty()) {
                out.failure = failure + QStringLiteral("业务科目[%1]没有对照会计科目！").arg(name);
                return out;
            }

        db::Transaction tx(connection);
        // The headers first, locked in number order, as every document action takes them.
        QStringList columns{"ID", "RQ", "ZY"};
        if (!rule->departmentColumn.isEmpty())
            columns << rule->departmentColumn;
        // The rule may name a column that is already selected; rows are keyed by name, so each is
        // read once.
        for (const QString &c : rule->columns)
            if (!columns.contains(c))
                columns << c;
        QList<QVariantMap> headers =
            readRows(connection,
                     QStringLiteral("select %1 from %2 where %3 order by ID").arg(columns.join(QLatin1Char(',')), header, p.where)
                         + connection.dialect().forUpdate(),
                     p.params, columns);
        // The count above ran before the locks, so another run may have taken the documents since.
        if (headers.isEmpty())
            return out;

        // Each further table in one statement for the kind's pending documents.
        QHash<QString, QList<QVariantMap>> settlement, lines;
        // These reads repeat the pending condition as a subselect, so they must come before the
        // claims: once PZH is filled, the documents would no longer match. Rows of a document that
        // became pending after the headers were read are ignored, as the lookup goes by the
        // headers' IDs.
        if (!rule->settlement.isEmpty()) {
            const QStringList c = QStringList{"ID", "JSJE"} + kAccountColumns;
            settlement = byDocument(readRows(
                connection,
                QStringLiteral("select %1 from %2 where JSJE<>0 and ID in (select ID from %3 where %4) order by ID,XH")
                    .arg(c.join(QLatin1Char(',')), quoted(rule->settlement), header, p.where),
                p.params, c));
        }
        if (!rule->lines.isEmpty()) {
            const QString amount = quoted(rule->lineAmount);
            if (groupsLines(*rule)) {
                lines = byDocument(readRows(
                    connection,
                    QStringLiteral("select ID,BMBM,BMMC,sum(%1) from %2 where ID in (select ID from %3 where %4) "
                                   "group by ID,BMBM,BMMC order by ID,BMBM")
                        .arg(amount, quoted(rule->lines), header, p.where),
                    p.params, {"ID", "BMBM", "BMMC", rule->lineAmount}));
            } else {
                const QStringList c = QStringList{"ID"} + kAccountColumns + QStringList{rule->lineAmount};
                lines = byDocument(readRows(connection,
                                            QStringLiteral("select %1 from %2 where ID in (select ID from %3 where %4) "
                                                           "order by ID,XH")
                                                .arg(c.join(QLatin1Char(',')), quoted(rule->lines), header, p.where),
                                            p.params, c));
            }
        }

        // Numbered in date, then number order.
        std::stable_sort(headers.begin(), headers.end(), [](const QVariantMap &a, const QVariantMap &b) {
            // The time of day counts too, so ID decides only between documents with the same RQ.
            // The query itself had to sort by ID for the locks, hence this second sort.
            const QDateTime ra = db::convert::toDateTime(a.value(QStringLiteral("RQ")));
            const QDateTime rb = db::convert::toDateTime(b.value(QStringLiteral("RQ")));
            return ra != rb ? ra < rb : a.value(QStringLiteral("ID")).toString() < b.value(QStringLiteral("ID")).toString();
        });
        const VoucherStamp stamp{input.makeDate, input.operatorName, kindName};
        struct Ready
        {
            QString id;
            QList<Voucher> vouchers;
        };
        QList<Ready> ready;
        // Vouchers are built and checked before numbers are allocated, so a refused document uses
        // up no number: with 10 headers and 2 refused, 8 are requested.
        for (const QVariantMap &h : headers) {
            const QString id = h.value(QStringLiteral("ID")).toString();
            SourceDocument source{h, settlement.value(id), lines.value(id)};
            QList<Voucher> vouchers = BuildDocumentVouchers(*rule, input.accounts, source, QString(), stamp);
            const QString refusal = DocumentRefusal(vouchers);
            if (!refusal.isEmpty()) {
                out.pending << PendingDocument{kindName, id, refusal};
                continue;
            }
            ready << Ready{id, std::move(vouchers)};
        }

        const QStringList numbers = AllocateVoucherNumbers(connection, input.makeDate, input.operatorCode,
                                                           VoucherClass::Generated, int(ready.size()));
        // The order must follow the marks of claimSql: number and ID are put in front at each
        // call, then SH, PZH and the kind's own value.
        QVariantList claimTail{kAudited, kEmpty};
        const QString claimSql = QStringLiteral("update %1 set PZH=? where ID=? and SH=? and (PZH is null or PZH=?)")
                                     .arg(header)
                                 + extraCondition(*rule, claimTail);
        db::PreparedStatement claim(connection, claimSql);
        QList<Voucher> toWrite;
        for (qsizetype i = 0; i < ready.size(); ++i) {
            const QString &number = numbers.at(i);
            // Another run or a cancel that took the document meanwhile wins.
            if (claim.exec(QVariantList{number, ready.at(i).id} + claimTail) != 1)
                continue;
            for (Voucher v : ready.at(i).vouchers) {
                // The vouchers were built with an empty number, so it is put in front of the id
                // here. All vouchers of one document share voucherNumber.
                v.header.id = number + v.header.id;
                v.header.voucherNumber = number;
                toWrite << v;
            }
            ++out.documents;
        }
        WriteVouchers(connection, toWrite);
        tx.commit();
        out.vouchers = int(toWrite.size());
    } catch (const std::exception &e) {
        // Drops the counts and the pending list gathered so far, so that a failed run doesn't
        // report documents as done.
        out = KindOutcome{};
        out.failure = failure + failureText(e);
    }
    return out;
}

QString PendingMessage(const QList<PendingDocument> &pending)
{
    if (pending.isEmpty())
        return {};
    // The three values below go into one arg() call, which fills the places at once, so a "%1"
    // inside a reason stays as it is.
    QStringList lines{QStringLiteral("以下单据未编制记帐凭证：")};
    for (const PendingDocument &d : pending)
        lines << QStringLiteral("%1[%2]：%3").arg(d.kindName, d.number, d.reason);
    return lines.join(QLatin1Char('\n'));
}

// Works on one day and one kind. Documents counts the headers released, vouchers the rows deleted,
// so the two can differ.
KindOutcome UndoKind(db::Connection &connection, const QDate &date, const QString &kind, const QString &kindName)
{
    KindOutcome out;
    const KindRule *rule = FindKindRule(kind);
    if (!rule || !date.isValid())
        return out;
    try {
        db::Transaction tx(connection);
        QStringList ids, numbers;
        connection.read(QStringLiteral("select ID,PZH from JZPZ_ZB where DJLX=? and RQ>=? and RQ<?")
                            + connection.dialect().forUpdate(),
                        QVariantList{kind, QDateTime(date, QTime(0, 0)), QDateTime(date.addDays(1), QTime(0, 0))},
                        [&](QSqlQuery &q) {
                            while (q.next()) {
                                ids << q.value(0).toString();
                                const QString number = q.value(1).toString();
                                // Vouchers of one document share a number, so it is kept once,
                                // while ids takes every voucher.
                                if (!number.isEmpty() && !numbers.contains(number))
                                    numbers << number;
                            }
                        });
        if (ids.isEmpty())
            return out;
        // Keeps the "in" list within the connection's parameter limit and at most 500: 1200
        // numbers go as 500, 500 and 200. The lower bound of 1 keeps the loop advancing if the
        // limit were 0.
        const int chunk = std::max(1, std::min(500, connection.parameterLimit()));
        for (qsizetype from = 0; from < numbers.size(); from += chunk) {
            const QStringList part = numbers.mid(from, chunk);
            QVariantList params;
            for (const QString &n : part)
                params << n;
            // Null makes the documents pending again, since the pending condition accepts null as
            // well as the empty text.
            out.documents += connection.execute(
                QStringLiteral("update %1 set PZH=null where PZH in (%2)").arg(quoted(rule->header), marks(part.size())),
                params);
        }
        // In the same transaction as the emptied numbers, so no header is left pointing to a
        // deleted voucher.
        DeleteVouchers(connection, ids);
        tx.commit();
        out.vouchers = int(ids.size());
    } catch (const std::exception &e) {
        out = KindOutcome{};
        out.failure = QStringLiteral("%1反制作记帐凭证失败！原因：").arg(kindName) + failureText(e);
    }
    return out;
}

} // namespace lumora::accounting
