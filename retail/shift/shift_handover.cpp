/*
 * Closes a cashier's shift: adds up the sales, returns and recharges not yet handed over, checks
 * the successor, stores the handover and moves the session to the new cashier. OpenShiftHandover
 * only reads and fills the ShiftHandover to be shown; ConfirmShiftHandover then claims exactly the
 * document numbers collected there, so the stored sums match the marked documents. Switching the
 * session and deleting held slips are separate calls outside that transaction. Amounts are kept as
 * whole cents and turned into money values only when written.
 */
#include "retail/shift/shift_handover.h"

#include "core/figures/numbering.h"
#include "core/lists/lookups.h"
#include "core/session/rights.h"
#include "core/session/settings.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "platform/db/connection.h"
#include "platform/sys/secrets.h"
#include "retail/counter/held_slips.h"
#include "shell/login/operator_check.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QSqlQuery>

#include <cmath>
#include <stdexcept>

namespace lumora::retail {

using namespace lumora::core;

namespace {

// Both arrays are indexed by the document kind, so their order has to follow ShiftSales,
// ShiftReturns and ShiftRecharges.
const char *const kHeaderTables[3] = {"XSD_ZB", "XTD_ZB", "CZD_ZB"};
const char *const kSettlementTables[3] = {"XSD_JS", "XTD_JS", "CZD_JS"};

// The shift's documents on the header alias Z; values: code, "T", "".
const QString kShiftFilter = QStringLiteral("Z.SHRBM=? and Z.SH=? and (Z.ID_JBD is null or Z.ID_JBD=?)");

// The order must match the placeholders of kShiftFilter and of the update in ConfirmShiftHandover.
// The last value is empty but not null on purpose: a null QString would be bound as SQL NULL, and
// a comparison with NULL matches no row.
QVariantList shiftValues(const QString &code)
{
    return {code, QStringLiteral("T"), QString::fromLatin1("")};
}

// Rounds instead of cutting off, because 0.29 * 100 gives 28.999... in floating point and would
// become 28 cents. NULL counts as zero.
qint64 cents(const QVariant &value)
{
    return value.isNull() ? 0 : std::llround(value.toDouble() * 100.0);
}

// Zero is stored as NULL, so a column without an amount stays empty. Where a zero has a meaning of
// its own, as with the cash left in the till, this must not be used.
QVariant money(qint64 value)
{
    return value == 0 ? QVariant() : QVariant(CentsToMoney(value));
}

QVariant count(qsizetype value)
{
    return value == 0 ? QVariant() : QVariant(static_cast<int>(value));
}

const QString kHandoverKind = QStringLiteral("JBD");

// Finds the line by its code or appends it, so lines keep the order of first appearance, which
// later numbers the detail rows. The reference is valid only until the next append, so use it at
// once.
ShiftMethodLine &methodLine(QList<ShiftMethodLine> &lines, const QString &bm, const QString &mc)
{
    for (ShiftMethodLine &line : lines)
        if (line.bm == bm)
            return line;
    lines.append(ShiftMethodLine{bm, mc});
    return lines.last();
}

} // namespace

ShiftHandover OpenShiftHandover(db::Connection &connection)
{
    const SessionVars &s = Session();
    ShiftHandover h;
    h.rq = s.CurrentRQ;
    h.outgoingCode = s.OperatorCode;
    h.outgoingName = s.OperatorName;
    h.department = s.OperatorDept;
    h.departmentName = CodeToName(QStringLiteral("BM_BM"), s.OperatorDept);
    // Numbers stored already are skipped; the counter is not moved by a handover.
    h.number = NewDocumentNumber(connection, kHandoverKind);
    const QVariantList values = shiftValues(s.OperatorCode);
    // The headers first: what the settlement rows add up is limited to the documents summed, so
    // one audited while this reads stays out of the sums and out of the marking alike.
    for (int kind = ShiftSales; kind <= ShiftRecharges; ++kind) {
        ShiftKindSums &k = h.kinds[kind];
        const QString table = QLatin1String(kHeaderTables[kind]);
        const QString columns = kind == ShiftRecharges ? QStringLiteral("Z.ID")
                                                       : QStringLiteral("Z.ID,Z.YJS,Z.EJS,Z.WJS,Z.TJE,Z.ZZK");
        QSqlQuery q = connection.query(
            QStringLiteral("select %1 from %2 Z where %3 order by Z.ID").arg(columns, table, kShiftFilter), values);
        while (q.next()) {
            k.ids << q.value(0).toString();
            // The recharge query selects nothing but the ID, so there are no further columns to
            // add up.
            if (kind == ShiftRecharges)
                continue;
            k.yjs += cents(q.value(1));
            k.ejs += cents(q.value(2));
            k.wjs += cents(q.value(3));
            k.tje += cents(q.value(4));
            k.zzk += cents(q.value(5));
        }
        const QSet<QString> summed(k.ids.cbegin(), k.ids.cend());
        QSqlQuery rows = connection.query(
            QStringLiteral("select J.ID,J.BM,J.MC,J.LX,J.JSJE from %1 Z,%2 J where Z.ID=J.ID and %3 order by J.ID,J.XH")
                .arg(table, QLatin1String(kSettlementTables[kind]), kShiftFilter),
            values);
        while (rows.next()) {
            if (!summed.contains(rows.value(0).toString()))
                continue;
            const qint64 amount = cents(rows.value(4));
            // The null test is needed because toInt() gives 0 for NULL too, and a row without a
            // type would then count as cash.
            if (!rows.value(3).isNull() && rows.value(3).toInt() == 0)
                k.cash += amount;
            // Sales and recharges share the sk column and returns go to tk. A sale of 50.00, a
            // recharge of 20.00 and a return of 10.00 by the same method give one line with sk
            // 7000 and tk 1000.
            ShiftMethodLine &line = methodLine(h.methods, rows.value(1).toString(), rows.value(2).toString());
            (kind == ShiftReturns ? line.tk : line.sk) += amount;
        }
    }
    // CSJE holds what an earlier handover left in the till for this operator; ConfirmShiftHandover
    // writes it for the successor.
    h.storedInitialCash =
        cents(connection.scalar(QStringLiteral("select CSJE from BM_YG where BM=?"), {s.OperatorCode}));
    return h;
}

// Returns an empty text if the successor may take over, otherwise the message to show.
// incomingName may be null and is written only on success.
QString CheckIncomingCashier(db::Connection &connection, const ShiftHandover &h, const HandoverConfirmation &c,
                             QString *incomingName)
{
    if (c.incomingCode.isEmpty())
        return FillInFirst(QStringLiteral("接班人"));
    // Only an enabled employee other than the outgoing one is offered; any other code is no choice.
    QSqlQuery incoming = connection.query(
        QStringLiteral("select MC,MM,DLMC,QX_CD,QX_DJ from BM_YG where BM=? and BM<>? and QY_FLAG=?"),
        {c.incomingCode, h.outgoingCode, QStringLiteral("T")});
    if (!incoming.next())
        return FillInFirst(QStringLiteral("接班人"));
    if (!sys::verifyPassword(c.password, incoming.value(1).toString()))
        return QStringLiteral("[密码]错,请重新填写!");
    // Taking over a till one cannot sell at would leave the counter dead until the next login:
    // selling takes the counter's menu item and seeing, making and posting sales slips.
    const bool administrator = incoming.value(2).toString().compare(QLatin1String("admin"), Qt::CaseInsensitive) == 0;
    // An empty counterRight turns this check off, and the login name admin is exempt from it in
    // any letter case.
    if (!c.counterRight.isEmpty() && !administrator) {
        bool maySell = RightsContain(incoming.value(3).toString(), c.counterRight);
        // All of them are required on top of the menu item: with XSD1 and XSD2 but no XSD6 the
        // takeover is refused.
        for (const char *right : {"XSD1", "XSD2", "XSD6"})
            maySell = maySell && RightsContain(incoming.value(4).toString(), QLatin1String(right));
        if (!maySell)
            return QStringLiteral("接班人[") + incoming.value(0).toString() + QStringLiteral("]没有[前台销售]权，不能接班！");
    }
    if (incomingName)
        *incomingName = incoming.value(0).toString();
    return {};
}

// Checks the successor again and then does all writing in one transaction with a single commit at
// the end. An exception on the way skips the commit and becomes a failure message with its reason,
// so callers need not catch it. done is set only after the commit.
HandoverOutcome ConfirmShiftHandover(db::Connection &connection, const ShiftHandover &shown,
                                     const HandoverConfirmation &c)
{
    // A copy, because the number may be replaced below while the caller's shown data stays as it
    // is.
    ShiftHandover h = shown;
    HandoverOutcome out;
    QString incomingName;
    out.message = CheckIncomingCashier(connection, h, c, &incomingName);
    if (!out.message.isEmpty())
        return out;
    try {
        db::Transaction tx(connection);
        // Another till of the same cashier may have stored the shown number meanwhile.
        h.number = TakeDocumentNumber(connection, kHandoverKind, h.number);
        // In chunks of numbers, each chunk wholly or not at all: one document another handover
        // (or a cancel) took meanwhile fails the confirmation.
        constexpr qsizetype kChunk = 400;
        for (int kind = ShiftSales; kind <= ShiftRecharges; ++kind) {
            const QStringList &ids = h.kinds[kind].ids;
            // The chunk size bounds the placeholders per statement: 950 documents go out as 400,
            // 400 and 150, and a kind without documents runs no statement.
            for (qsizetype from = 0; from < ids.size(); from += kChunk) {
                const QStringList chunk = ids.mid(from, kChunk);
                QVariantList params{h.number};
                for (const QString &id : chunk)
                    params << id;
                params += shiftValues(h.outgoingCode);
                const QString sql = QStringLiteral("update %1 set ID_JBD=? where ID in (%2) and SHRBM=? and SH=? and "
                                                   "(ID_JBD is null or ID_JBD=?)")
                                        .arg(QLatin1String(kHeaderTables[kind]),
                                             QStringList(chunk.size(), QStringLiteral("?")).join(QLatin1Char(',')));
                // The update repeats the shift conditions, so a document that changed since it was
                // shown is not counted, and a smaller row count reveals it.
                if (connection.execute(sql, params) == chunk.size())
                    continue;
                QString taken;
                // Rows the update did reach now carry the new number, so the first one without it
                // is the document to name in the message.
                for (const QString &id : chunk)
                    if (connection
                            .scalar(QStringLiteral("select count(*) from %1 where ID=? and ID_JBD=?")
                                        .arg(QLatin1String(kHeaderTables[kind])),
                                    {id, h.number})
                            .toInt()
                        == 0) {
                        taken = id;
                        break;
                    }
                throw std::runtime_error(QStringLiteral("单据[%1]已被其他交班单交班或已被修改。").arg(taken).toStdString());
            }
        }
        // The outgoing cashier's till amount is cleared before the successor's is set. If no
        // amount left was entered, the successor's stored value stays untouched.
        connection.execute(QStringLiteral("update BM_YG set CSJE=0 where BM=?"), {h.outgoingCode});
        if (c.cashLeft)
            connection.execute(QStringLiteral("update BM_YG set CSJE=? where BM=?"),
                               {CentsToMoney(*c.cashLeft), c.incomingCode});
        const ShiftKindSums &sales = h.kinds[ShiftSales], &returns = h.kinds[ShiftReturns];
        const qint64 business = h.businessCash();
        // The third column takes the database's own time expression and has no bound value, so the
        // list goes from RQ straight to JBR. QXJE is initial cash plus business: 200.00 and 350.50
        // are added as 20000 + 35050 and stored as 550.50. BBYE bypasses money(), so a counted
        // zero is stored as 0 and only a missing entry as NULL.
        connection.execute(
            QStringLiteral("insert into JBD_ZB (ID,RQ,SJ,JBR,GBR,BMBM,BMMC,SH,SL1,SL2,SL3,YJS1,EJS1,WJS1,TJE1,ZZK1,"
                           "YJS2,EJS2,WJS2,TJE2,ZZK2,XJ1,XJ2,XJ3,YYJE,CSJE,QXJE,BBYE,BZ) values "
                           "(?,?,%1,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
                .arg(connection.dialect().now()),
            {h.number, QDateTime(h.rq, QTime(0, 0)), h.outgoingName, incomingName, h.department, h.departmentName,
             QStringLiteral("T"), count(sales.ids.size()), count(returns.ids.size()),
             count(h.kinds[ShiftRecharges].ids.size()), money(sales.yjs), money(sales.ejs), money(sales.wjs),
             money(sales.tje), money(sales.zzk), money(returns.yjs), money(returns.ejs), money(returns.wjs),
             money(returns.tje), money(returns.zzk), money(sales.cash), money(returns.cash),
             money(h.kinds[ShiftRecharges].cash), money(business), money(c.initialCash),
             money(c.initialCash + business), c.cashLeft ? QVariant(CentsToMoney(*c.cashLeft)) : QVariant(),
             c.remark});
        // Line numbers start at 1 and follow the order in which the methods were first met.
        int xh = 0;
        for (const ShiftMethodLine &line : h.methods)
            connection.execute(QStringLiteral("insert into JBD_MX (ID,XH,BM,MC,SK,TK,YE) values (?,?,?,?,?,?,?)"),
                               {h.number, ++xh, line.bm, line.mc, money(line.sk), money(line.tk), money(line.ye())});
        tx.commit();
        out.number = h.number;
    } catch (const std::exception &e) {
        out.message = QStringLiteral("交(接)班失败！");
        // The messages thrown above were converted with toStdString(), which gives UTF-8, so they
        // are read back the same way.
        out.reason = QString::fromUtf8(e.what());
        return out;
    }
    out.done = true;
    out.message = QStringLiteral("交(接)班成功！");
    return out;
}

// Meant to follow a successful confirmation, since neither password nor rights are checked here.
// The employee is read first, so an unknown code throws before anything is logged or switched. The
// exit entry is written before the takeover and the entry for the new cashier after it; keep that
// order.
void SwitchToIncomingCashier(db::Connection &connection, const QString &incomingCode, const QString &password,
                             const QString &programLabel)
{
    QSqlQuery q = connection.query(QStringLiteral("select * from BM_YG where BM=?"), {incomingCode});
    if (!q.next())
        throw std::runtime_error("incoming cashier not found");
    // Reads from the row q stands on, by column name, because the query selects * and promises no
    // column order.
    auto text = [&q](const char *column) { return q.value(QLatin1String(column)).toString(); };
    shell::OperatorIdentity who;
    who.code = text("BM");
    who.id = text("ID");
    who.name = text("MC");
    who.dept = text("BMBM");
    who.loginName = text("DLMC");
    who.menuRights = text("QX_CD");
    who.docRights = text("QX_DJ");
    who.deptRights = text("QX_BM");
    who.otherRights = text("QX_QT");
    WriteSystemLog(QStringLiteral("退出[") + programLabel + QStringLiteral("]-交班"));
    shell::TakeOverOperator(who, password);
    // The login's own reading of the settings derives the flags from the new operator's rights.
    LoadSystemSettings();
    WriteSystemLog(QStringLiteral("进入[") + programLabel + QStringLiteral("]-接班"));
}

// Deletes all of the operator's held slips or none: the first one that cannot be deleted throws
// before the commit. Unlike the confirmation, the exception reaches the caller. Without any slips
// it returns 0.
int DeleteOperatorHeldSlips(db::Connection &connection, const QString &operatorCode)
{
    db::Transaction tx(connection);
    const QStringList numbers = HeldSlipsMadeBy(connection, operatorCode);
    for (const QString &number : numbers)
        if (!DeleteHeldSlip(connection, number))
            throw std::runtime_error(QStringLiteral("单据[%1]已不是挂单。").arg(number).toStdString());
    tx.commit();
    return static_cast<int>(numbers.size());
}

} // namespace lumora::retail
