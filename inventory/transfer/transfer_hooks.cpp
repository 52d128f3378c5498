/*
 * Applies a drug transfer's rules to its lines, stock and supervision codes. In an engine save or
 * audit, the header and line checks feed the totals, then declareLocks decides whether this
 * posting includes the receiving warehouse; postLine and postDocument rely on that decision, so it
 * must come first. When a receipt is required, the audit moves only the sending stock, and the
 * separate receipt and acceptance actions carry the flags QR and YS forward, with acceptance
 * posting the receiving stock. Each of those actions runs in one transaction that starts with a
 * conditional update of the header, so a window holding outdated flags changes nothing. The
 * queries at the end sum audited lines whose transfer is not yet accepted.
 */
#include "inventory/transfer/transfer_hooks.h"

#include "core/figures/expiry.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "core/forms/form_routines.h"
#include "core/session/errors.h"
#include "core/session/session.h"
#include "core/session/texts.h"
#include "forms/documents/fields.h"
#include "forms/documents/locks.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>

namespace lumora::inventory {

using namespace lumora::documents;

namespace {

const QString kSendingSubject = QStringLiteral("调出仓库当前行药品");
const QString kReceivingSubject = QStringLiteral("调入仓库当前行药品");

// Only "N", in either case and with blanks around it ignored, keeps a line out of stock. A blank
// CB counts as kept in stock, which matches the CB condition of the in-transit query.
bool keptInStock(const db::Dataset &lines)
{
    return FieldText(lines, "CB").trimmed().compare(QLatin1String("N"), Qt::CaseInsensitive) != 0;
}

// A flag as stored: older rows hold null where "F" is meant.
QString flagOf(const QVariant &value)
{
    const QString text = db::convert::toText(value).trimmed();
    return text.isEmpty() ? QStringLiteral("F") : text;
}

QString flag(const db::Dataset &header, const char *column)
{
    return flagOf(header.FieldByName(QLatin1String(column)).Value());
}

// The department owning the stock of `department`, read on the action's own connection.
QString owningDepartment(db::Connection &connection, const QString &department)
{
    db::Dataset departments(&connection);
    departments.SetSQL(QStringLiteral("select * from BM_BM where BM=?"));
    departments.SetParams({department});
    departments.Open();
    const QString owner = core::GetOwningDepartment(department, &departments);
    // An empty answer means no separate owner was found, so the department is taken to own its
    // stock itself. Callers can therefore use the result directly in a stock key.
    return owner.isEmpty() ? department : owner;
}

// The drugs' locations in the receiving warehouse (YP_HWBH), for stock rows that have none yet: one
// read for the whole transfer.
QHash<QString, QString> warehouseLocations(const db::Connection &connection, const QString &department,
                                           const QString &warehouse, const QString &number)
{
    QHash<QString, QString> locations;
    QSqlQuery q = connection.query(QStringLiteral("select YPBM,HWBH from YP_HWBH where BMBM=? and CKBM=? and YPBM in "
                                                  "(select YPBM from DBD_MX where ID=?)"),
                                   {department, warehouse, number});
    // A drug without a row here is simply absent, and a later lookup gives an empty location.
    // Should a drug have several rows, the last one read wins.
    while (q.next())
        locations.insert(db::convert::toText(q.value(0)), db::convert::toText(q.value(1)));
    return locations;
}

// A line into or out of the receiving stock row, at the transfer amount.
StockPosting receivingPosting(const QHash<QString, QString> &locations, const db::Dataset &header,
                              const db::Dataset &line, const QString &owner, StockDirection direction,
                              const QString &action, const QString &location)
{
    auto value = [&line](const char *column) { return line.FieldByName(QLatin1String(column)).Value(); };
    StockPosting p;
    p.key = {owner, FieldText(header, "DRCKBM"), FieldText(line, "YPBM"), FieldText(line, "SCPH")};
    p.warehouseName = FieldText(header, "DRCKMC");
    p.direction = direction;
    p.quantity = FieldNumber(line, "SL");
    // The receiving side is valued at JE, the sending side in postLine at DBCB. With DBCB 40 and
    // JE 50, the sending warehouse moves by 40, the receiving one by 50, and the line's DBCE holds
    // the 10 between them.
    p.value = FieldNumber(line, "JE");
    p.costMethod = FieldText(line, "CB");
    // The stock row's RKRQ comes from the transfer's own date RQ, not from the day of the
    // acceptance, while the production, expiry and DW fields come from the line.
    p.copied = {{QStringLiteral("RKRQ"), header.FieldByName(QStringLiteral("RQ")).Value()},
                {QStringLiteral("SCRQ"), value("SCRQ")},
                {QStringLiteral("YXQX"), value("YXQX")},
                {QStringLiteral("YXQZ"), value("YXQZ")},
                {QStringLiteral("DWBM"), value("DWBM")},
                {QStringLiteral("DWMC"), value("DWMC")}};
    // A location given by the caller goes with the copied fields. Without one, the warehouse's
    // registered location is only offered for a row whose HWBH is empty, so a location already
    // kept there is not replaced.
    if (!location.trimmed().isEmpty())
        p.copied.insert(QStringLiteral("HWBH"), location);
    else
        p.whenEmpty = {{QStringLiteral("HWBH"), locations.value(p.key.drug)}};
    p.action = action;
    p.subject = kReceivingSubject;
    return p;
}

// The DRD copies of the transfer's DCD codes: the receiving department's, scanned an hour after
// the codes they copy.
void copyCodesToReceiving(const db::Connection &connection, const QString &number, const QString &department)
{
    struct Code
    {
        QVariant ypbm, scph, uid, code, sj, czy;
    };
    // The codes are read completely into memory before anything is written, because the inserts
    // below go into the same table on the same connection.
    QList<Code> codes;
    QSqlQuery q = connection.query(
        QStringLiteral("select YPBM,SCPH,UID,CODE,SJ,CZY from JG_JGDTB where DJLX=? and DJID=? order by UID,CODE"),
        {kSendingCodes, number});
    while (q.next())
        codes.append({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5)});
    // Ends the select before the connection is used for the inserts, since some database drivers
    // do not accept a second statement while a result is still open.
    q.finish();
    if (codes.isEmpty())
        return;
    // The codes in a few multi-row inserts, not one statement per code.
    const QStringList columns{QStringLiteral("DJLX"), QStringLiteral("DJID"), QStringLiteral("BMBM"),
                              QStringLiteral("YPBM"), QStringLiteral("SCPH"), QStringLiteral("UID"),
                              QStringLiteral("CODE"), QStringLiteral("ZT"),   QStringLiteral("SH"),
                              QStringLiteral("SJ"),   QStringLiteral("CZY")};
    // Each row binds 11 parameters, so the connection's limit bounds the rows per statement: a
    // limit of 999 gives 999 / 11 = 90 rows. The lower bound of 1 keeps the loop advancing, and
    // the upper bound of 500 keeps a statement from growing too long.
    const qsizetype chunk = std::clamp<qsizetype>(connection.parameterLimit() / columns.size(), 1, 500);
    for (qsizetype from = 0; from < codes.size(); from += chunk) {
        // The last statement takes what is left. With 200 codes and a chunk of 90, the rounds
        // insert 90, 90 and 20 rows.
        const qsizetype rows = std::min(chunk, codes.size() - from);
        QVariantList params;
        for (qsizetype i = from; i < from + rows; ++i) {
            const Code &c = codes[i];
            const QDateTime scanned = db::convert::toDateTime(c.sj);
            // An unreadable scan time is stored as null instead of being shifted. A code scanned
            // at 23:30 gets 00:30 of the next day, since the hour is added to the full date and
            // time.
            const QVariant later = scanned.isValid() ? QVariant(scanned.addSecs(3600)) : QVariant();
            // The values must follow the order of `columns` above exactly, because the insert
            // binds them by position. A new column needs its value at the same place here.
            params << kReceivingCodes << number << department << c.ypbm << c.scph << c.uid << c.code << 1
                   << QStringLiteral("T") << later << c.czy;
        }
        connection.execute(connection.dialect().insertRows(QStringLiteral("JG_JGDTB"), columns, int(rows)), params);
    }
}

void deleteReceivingCodes(const db::Connection &connection, const QString &number)
{
    // Selects by code type and document number, not by department, so it removes every receiving
    // copy of this transfer and leaves the sending codes in place.
    connection.execute(QStringLiteral("delete from JG_JGDTB where DJLX=? and DJID=?"), {kReceivingCodes, number});
}

// Which of the flags differs between the stored row and the copy the window saw, as its text;
// empty when none does.
QString changedFlag(const QString &sh, const QString &pzh, const QString &qr, const QString &ys,
                    const db::Dataset &seen)
{
    // The audit flag and the voucher are compared first, so when several things changed at once
    // the user reads about the audit state before the receipt or acceptance.
    if (sh != flag(seen, "SH") || pzh.trimmed() != FieldText(seen, "PZH").trimmed())
        return kStateChangedMessage;
    if (qr != flag(seen, "QR"))
        return kReceiptStateChanged;
    if (ys != flag(seen, "YS"))
        return kAcceptanceStateChanged;
    return {};
}

// Under the header's lock, after the engine's conditional change of SH: the receipt and acceptance
// flags must be those the window saw.
void recheckSideFlags(const db::Dataset &stored, const db::Dataset &seen)
{
    if (flag(stored, "QR") != flag(seen, "QR"))
        throw DocumentStateChanged(kReceiptStateChanged);
    if (flag(stored, "YS") != flag(seen, "YS"))
        throw DocumentStateChanged(kAcceptanceStateChanged);
}

// The one conditional update of a receipt or acceptance: `column` from `from` to `to` while SH, QR
// and YS are as the window saw them (and no voucher for a cancel). Raises with the text of the
// flag that changed.
void changeTransferFlag(const db::Connection &connection, const db::Dataset &seen, const QString &column,
                        const QString &to, bool cancel, const PostingInput &input)
{
    // Anything other than QR is treated as YS here, so callers must pass one of these two names.
    // The column names go into the SQL as text, while the values are bound.
    const QString person = column == QLatin1String("QR") ? QStringLiteral("QRR") : QStringLiteral("YSR");
    const QString date = column == QLatin1String("QR") ? QStringLiteral("QRRQ") : QStringLiteral("YSRQ");
    QString sql = QStringLiteral("update DBD_ZB set %1=?,%2=?,%3=? where ID=? and coalesce(SH,'F')=? "
                                 "and coalesce(QR,'F')=? and coalesce(YS,'F')=?")
                      .arg(column, person, date);
    // The three new values come first and then the conditions, in the order of the question marks.
    // A cancel also writes its operator and date into the same person and date columns.
    QVariantList params{to, input.operatorName, QDateTime(input.businessDate, QTime(0, 0)),
                        FieldText(seen, "ID"), flag(seen, "SH"), flag(seen, "QR"), flag(seen, "YS")};
    if (cancel)
        sql += QStringLiteral(" and coalesce(PZH,'')=''");
    // Exactly one changed row means the stored flags still matched those of the window. Testing
    // and changing in one statement leaves no gap in which another user could confirm the same
    // transfer.
    if (connection.execute(sql, params) == 1)
        return;
    // Reached only when the update matched nothing: the row is read again to name the flag that
    // differs. A transfer that no longer exists raises the general state change, as does a row in
    // which no difference can be found any more.
    QSqlQuery q = connection.query(QStringLiteral("select SH,PZH,QR,YS from DBD_ZB where ID=?"), {FieldText(seen, "ID")});
    if (!q.next())
        throw DocumentStateChanged();
    const QString changed = changedFlag(flagOf(q.value(0)), db::convert::toText(q.value(1)), flagOf(q.value(2)),
                                        flagOf(q.value(3)), seen);
    throw DocumentStateChanged(changed.isEmpty() ? kStateChangedMessage : changed);
}

// The pending edits of the list's lines go with the action.
void writeLines(db::Dataset *lines)
{
    // A caller without a line list may pass null, and a closed list is treated the same way: there
    // is nothing to write.
    if (!lines || !lines->Active())
        return;
    // The row still being edited is posted first, so that its values are among the pending updates
    // applied next. A refusal at either step throws, which keeps the caller from reaching its
    // commit.
    if (lines->State() != db::DatasetState::Browse && !lines->Post())
        throw db::Abort();
    if (lines->UpdatesPending() && !lines->ApplyUpdates(false))
        throw db::Abort();
}

// Called only after the database transaction has committed. If the action fails earlier, this is
// not reached and the list's updates are not marked as done for rows that were never stored.
void commitLines(db::Dataset *lines)
{
    if (lines && lines->Active())
        lines->CommitUpdates();
}

Outcome receipt(db::Connection &connection, const PostingInput &input, const db::Dataset &header, db::Dataset *lines,
                const std::optional<TransportEntry> &transport, bool confirm)
{
    if (!header.Active() || header.IsEmpty())
        return Outcome::aborted();
    // A receipt needs an audited transfer that is not yet received. A cancel goes backwards
    // through the states: acceptance first, then the voucher, and only then whether there is a
    // receipt to cancel. These tests use the window's copy; changeTransferFlag repeats them
    // against the stored row.
    if (confirm) {
        if (flag(header, "SH") != QLatin1String("T") || flag(header, "QR") == QLatin1String("T"))
            return Outcome::stateChanged();
    } else {
        if (flag(header, "YS") == QLatin1String("T"))
            return Outcome::refused(QStringLiteral("该单已确认验收，取消收货前，请先取消验收！"));
        if (!FieldText(header, "PZH").trimmed().isEmpty())
            return Outcome::refused(QStringLiteral("该单已记帐，取消收货前，请先反记帐(编制)！"));
        if (flag(header, "QR") != QLatin1String("T"))
            return Outcome::stateChanged();
    }
    try {
        db::Transaction tx(connection);
        // This comes before the other writes, so a transfer changed by someone else throws before
        // transport data or lines are touched. Receipt posts no stock; the quantity arrives with
        // the acceptance.
        changeTransferFlag(connection, header, QStringLiteral("QR"), confirm ? QStringLiteral("T") : QStringLiteral("F"),
                           !confirm, input);
        if (confirm && transport) {
            // The dialog takes "2026-12-21 08:30" and "2026/12/21" alike.
            auto when = [](const QString &text) {
                QString t = text.trimmed();
                t.replace(QLatin1Char('/'), QLatin1Char('-'));
                // The text must match a format as a whole. "2026/12/21" becomes "2026-12-21",
                // fails the two formats with a time and is read by the third as midnight. Blank or
                // unreadable text gives a null value.
                for (const char *format : {"yyyy-M-d H:mm:ss", "yyyy-M-d H:mm", "yyyy-M-d"}) {
                    const QDateTime parsed = QDateTime::fromString(t, QLatin1String(format));
                    if (parsed.isValid())
                        return QVariant(parsed);
                }
                return QVariant();
            };
            // All three columns are written whenever transport data was given, so a blank
            // departure or arrival replaces an earlier time with null.
            connection.execute(QStringLiteral("update DBD_ZB set YSGJ=?,QYSJ=?,DHSJ=? where ID=?"),
                               {transport->vehicle, when(transport->departure), when(transport->arrival),
                                FieldText(header, "ID")});
        }
        writeLines(lines);
        tx.commit();
    } catch (...) {
        return documents::CaughtOutcome();
    }
    commitLines(lines);
    return {};
}

Outcome acceptance(db::Connection &connection, const PostingInput &input, const db::Dataset &header, db::Dataset *lines,
                   bool confirm)
{
    if (!header.Active() || header.IsEmpty())
        return Outcome::aborted();
    // Acceptance needs SH and QR at "T" and YS not yet "T". A cancel is refused once a voucher
    // number exists, and otherwise needs YS at "T".
    if (confirm) {
        if (flag(header, "SH") != QLatin1String("T") || flag(header, "QR") != QLatin1String("T")
            || flag(header, "YS") == QLatin1String("T"))
            return Outcome::stateChanged();
    } else {
        if (!FieldText(header, "PZH").trimmed().isEmpty())
            return Outcome::refused(QStringLiteral("该单已记帐，取消验收前，请先反记帐(编制)！"));
        if (flag(header, "YS") != QLatin1String("T"))
            return Outcome::stateChanged();
    }
    const QString action = confirm ? QStringLiteral("确认验收") : QStringLiteral("取消验收");
    const QString number = FieldText(header, "ID");
    try {
        db::Transaction tx(connection);
        changeTransferFlag(connection, header, QStringLiteral("YS"), confirm ? QStringLiteral("T") : QStringLiteral("F"),
                           !confirm, input);
        // Must run before DBD_MX is read below, because the posting works from the stored rows and
        // would otherwise miss values just entered in the list.
        writeLines(lines);

        // The stored transfer as this action posts it.
        db::Dataset stored(&connection), rows(&connection);
        stored.SetSQL(QStringLiteral("select * from DBD_ZB where ID=?"));
        stored.SetParams({number});
        stored.Open();
        rows.SetSQL(QStringLiteral("select * from DBD_MX where ID=? order by NB,XH"));
        rows.SetParams({number});
        rows.Open();
        const QString owner = owningDepartment(connection, FieldText(stored, "DRBMBM"));

        StockPoster poster(connection, input.stockRules());
        // All stock rows are collected first and locked together before the first posting, rather
        // than one by one while posting. A row's key uses the owner of the receiving department,
        // the same owner that receivingPosting is given.
        LockPlan plan;
        for (int row = 1; row <= rows.RecordCount(); ++row) {
            rows.SetRecNo(row);
            if (keptInStock(rows))
                plan.addStock({owner, FieldText(stored, "DRCKBM"), FieldText(rows, "YPBM"), FieldText(rows, "SCPH")},
                              FieldText(stored, "DRCKMC"));
        }
        plan.acquire(connection, poster);
        const QHash<QString, QString> locations =
            warehouseLocations(connection, owner, FieldText(stored, "DRCKBM"), number);
        for (int row = rows.RecordCount(); row >= 1; --row) {
            rows.SetRecNo(row);
            // The same posting serves both directions: a confirmation brings quantity and JE into
            // the receiving row, and a cancel takes the same quantity and JE out again.
            poster.post(receivingPosting(locations, stored, rows, owner,
                                         confirm ? StockDirection::In : StockDirection::Out, action,
                                         FieldText(rows, "HWBM")));
        }
        // The copies are filed under the receiving department itself, while the stock above
        // belongs to its owning department. The two can differ, so `owner` must not be used here.
        if (confirm)
            copyCodesToReceiving(connection, number, FieldText(stored, "DRBMBM"));
        else
            deleteReceivingCodes(connection, number);
        tx.commit();
    } catch (...) {
        return documents::CaughtOutcome();
    }
    commitLines(lines);
    return {};
}

} // namespace

// ---- Save -----------------------------------------------------------------------------------------

QString TransferLineRefusal(const db::Dataset &lines, SaveMode mode, const QDate &documentDate, bool reviewMode)
{
    const core::SettingsVars &settings = core::Settings();
    QString label, sentence;
    // Each failure replaces the one before it, label and sentence together, so the user reads
    // about the last check that failed. A line with both quantity and required batch missing
    // reports the batch.
    auto fails = [&](const QString &l, const QString &s = {}) {
        label = l;
        sentence = s;
    };
    if (core::isZero(FieldNumber(lines, "SL"), 4))
        fails(QStringLiteral("数量"));
    if (FieldText(lines, "CB").trimmed().toUpper() == QLatin1String("A") && FieldText(lines, "SCPH").trimmed().isEmpty())
        fails(QStringLiteral("生产批号"));
    if (FieldText(lines, "JG").trimmed() == QLatin1String("T") && FieldText(lines, "UID").trimmed().isEmpty()
        && settings.SupervisionCodeRequired)
        fails(QStringLiteral("电子监管码"));
    // Expiry and review results matter only on the way to an audit. An ordinary save skips them,
    // so an unfinished transfer can still be stored.
    if (mode == SaveMode::BeforeAudit) {
        const int shelfLife = int(FieldNumber(lines, "YXQX"));
        // A drug with a shelf life of 0 has no expiry to check. Otherwise one of three failures
        // applies: no readable date, already expired, or too near. With a setting of 3 months and
        // a document of 2026-03-15, an expiry of 2026-06-10 fails and 2026-06-15 passes. A setting
        // of 0 turns the last test off.
        if (shelfLife > 0) {
            const QDate expiry = core::ExpiryDate(lines.FieldByName(QStringLiteral("YXQZ")).Value());
            if (!expiry.isValid())
                fails(QStringLiteral("有效期至"));
            else if (core::IsBatchExpired(shelfLife, expiry, documentDate))
                fails({}, QStringLiteral("药品已过期！"));
            else if (settings.TransferExpiryMonths > 0 && documentDate.addMonths(settings.TransferExpiryMonths) > expiry)
                fails({}, QStringLiteral("药品%1月后即将过期！").arg(settings.TransferExpiryMonths));
        }
        if (reviewMode) {
            if (FieldText(lines, "FHJL").trimmed().isEmpty())
                fails(QStringLiteral("复核结论"));
            if (FieldText(lines, "ZLZK").trimmed().isEmpty())
                fails(QStringLiteral("质量状况"));
            if (FieldText(lines, "BZQK").trimmed().isEmpty())
                fails(QStringLiteral("包装情况"));
            // Under this setting the checked quantity FHSL must agree with the transferred SL, so
            // a line the reviewer has not counted is refused as well, unless its SL is zero.
            if (settings.TransferNeedsScanCheck && !core::isZero(FieldNumber(lines, "FHSL") - FieldNumber(lines, "SL"), 4))
                fails({}, QStringLiteral("药品调拨数量与复核数量不同，请校正！"));
        }
    }
    if (!sentence.isEmpty())
        return QStringLiteral("当前行的") + sentence + QStringLiteral("！");
    if (!label.isEmpty())
        return core::LineNotFilled(label);
    return {};
}

void RecalcTransferTotals(db::Dataset &header, db::Dataset &lines)
{
    if (!header.Active() || header.IsEmpty() || !lines.Active())
        return;
    // The loop moves the dataset's current row, which is the one the user stands on, so its
    // position is kept here and restored afterwards.
    const int keep = lines.RecNo();
    DocumentLineSums sums;
    double cost = 0, difference = 0;
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        // The line's cost is rounded before the difference is taken from it, so cost and
        // difference fit the line's JE. With CBJJ 2.5, SL 4 and JE 12, DBCB is 10 and DBCE is 2.
        const double dbcb = core::RoundMoney(QStringLiteral("调拨成本"), FieldNumber(lines, "CBJJ") * FieldNumber(lines, "SL"));
        const double je = FieldNumber(lines, "JE");
        const double dbce = core::RoundMoney(QStringLiteral("调拨差额"), je - dbcb);
        SetFieldIfDifferent(lines, "DBCB", dbcb);
        SetFieldIfDifferent(lines, "DBCE", dbce);
        // Fields are written only where the value differs, so an unchanged line stays in browse
        // state and needs no post. A changed one is posted before the loop moves on.
        if (lines.State() != db::DatasetState::Browse)
            lines.Post();
        sums.sl += FieldNumber(lines, "SL");
        sums.js += FieldNumber(lines, "JS");
        sums.ss += FieldNumber(lines, "SS");
        sums.je += je;
        cost += dbcb;
        difference += dbce;
    }
    if (keep >= 1 && keep <= lines.RecordCount())
        lines.SetRecNo(keep);
    // The header receives its totals but is not posted here; that is left to the caller.
    WriteDocumentTotals(header, sums);
    SetFieldIfDifferent(header, "ZCB", core::RoundMoney(QStringLiteral("总成本"), cost));
    SetFieldIfDifferent(header, "ZCE", core::RoundMoney(QStringLiteral("总差额"), difference));
}

QStringList TransferNearExpiryQuestions(const db::Dataset &lines, const QDate &documentDate)
{
    QStringList questions;
    if (!lines.Active())
        return questions;
    // The cast is needed only to move through the rows. No field is changed, and the former
    // position is restored before returning.
    auto &rows = const_cast<db::Dataset &>(lines);
    const int keep = rows.RecNo();
    for (int row = rows.RecordCount(); row >= 1; --row) {
        rows.SetRecNo(row);
        if (!keptInStock(rows))
            continue;
        const QDate expiry = core::ExpiryDate(rows.FieldByName(QStringLiteral("YXQZ")).Value());
        const int warning = int(FieldNumber(rows, "JXQX"));
        // Lines without a shelf life, a readable expiry date or a positive warning period JXQX
        // raise no question.
        if (FieldNumber(rows, "YXQX") <= 0 || !expiry.isValid() || warning <= 0)
            continue;
        // With expiry 2026-03-10 and JXQX 30, the warning starts after 2026-02-08. A document of
        // 2026-03-01 therefore asks, and names 9 + 1 = 10 days, since the expiry day itself is
        // counted.
        if (documentDate > expiry.addDays(-warning))
            questions << QStringLiteral("当前行的药品%1天后即将过期！，您确信要调拨吗？").arg(documentDate.daysTo(expiry) + 1);
    }
    if (keep >= 1 && keep <= rows.RecordCount())
        rows.SetRecNo(keep);
    return questions;
}

// ---- The hooks ------------------------------------------------------------------------------------

TransferHooks::TransferHooks() = default;
TransferHooks::~TransferHooks() = default;

Outcome TransferHooks::checkHeader(DocumentEngine &engine, SaveMode)
{
    db::Dataset &header = engine.header();
    QList<HeaderPlace> places = engine.kind().headerPlaces();
    // The transfer requires the warehouse keeper in addition to the places its document kind
    // already lists. The addition goes into a local copy, so the kind itself is unchanged.
    places << HeaderPlace{QStringLiteral("JBRBM"), QStringLiteral("JBRMC"), QStringLiteral("库管员")};
    const Outcome missing = RequireHeaderPlaces(header, places);
    if (!missing.done())
        return missing;
    // One row on both sides could only create value.
    if (FieldText(header, "DCCKBM") == FieldText(header, "DRCKBM")
        && owningDepartment(engine.connection(), FieldText(header, "DCBMBM"))
               == owningDepartment(engine.connection(), FieldText(header, "DRBMBM")))
        return Outcome::refused(kSameStockRow, QStringLiteral("DRCKBM"));
    // Reached only when no check has refused the header, so a refused header is not posted and
    // stays as the user left it.
    if (header.State() != db::DatasetState::Browse)
        header.Post();
    return {};
}

QString TransferHooks::checkLine(DocumentEngine &engine, SaveMode mode)
{
    // Expiry is judged against the transfer's own date RQ, not against today, so a transfer dated
    // earlier is checked as of that date.
    return TransferLineRefusal(engine.lines(), mode, engine.header().FieldByName(QStringLiteral("RQ")).AsDateTime().date(),
                               engine.reviewMode());
}

void TransferHooks::applyTotals(DocumentEngine &engine)
{
    RecalcTransferTotals(engine.header(), engine.lines());
}

QString TransferHooks::cancelRefusal(const DocumentKind &, const db::Dataset &header, const PostingInput &input)
{
    // Under the receipt setting the receiving side is taken back by its own windows first.
    if (!input.transferNeedsReceipt)
        return {};
    // An accepted transfer has also been received, so acceptance is tested first and the user is
    // told the step that must be undone first.
    if (flag(header, "YS") == QLatin1String("T"))
        return QStringLiteral("该单已确认验收，取消审核前，请先取消验收！");
    if (flag(header, "QR") == QLatin1String("T"))
        return QStringLiteral("该单已确认收货，取消审核前，请先取消收货！");
    return {};
}

void TransferHooks::declareLocks(PostingContext &context)
{
    // Compares the stored header with the copy the window works on before any lock is planned. A
    // receipt or acceptance confirmed in the meantime throws here, before stock is posted.
    recheckSideFlags(context.header(), context.engine().header());
    db::Dataset &header = context.header();
    // An audit posts the receiving side at once only without the receipt; a cancel takes it back
    // exactly when it was posted.
    m_receivingSide = context.auditing() ? !context.input().transferNeedsReceipt
                                         : flag(header, "YS") == QLatin1String("T");
    m_receivingOwner = owningDepartment(context.connection(), FieldText(header, "DRBMBM"));
    // The hooks object may hold locations from an earlier posting. They are read again only for an
    // audit that posts the receiving side; a cancel takes stock out and goes without them.
    m_locations.clear();
    if (m_receivingSide && context.auditing())
        m_locations = warehouseLocations(context.connection(), m_receivingOwner, FieldText(header, "DRCKBM"),
                                         FieldText(header, "ID"));
    LockPlan &plan = context.locks();
    db::Dataset &lines = context.lines();
    // Sending and receiving rows go into the same plan, so both sides are locked together. Three
    // stocked lines add six entries when the receiving side takes part and three when it does not.
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        if (!keptInStock(lines))
            continue;
        plan.addStock({context.owningDepartment(), FieldText(header, "DCCKBM"), FieldText(lines, "YPBM"),
                       FieldText(lines, "SCPH")},
                      FieldText(header, "DCCKMC"));
        if (m_receivingSide)
            plan.addStock({m_receivingOwner, FieldText(header, "DRCKBM"), FieldText(lines, "YPBM"),
                           FieldText(lines, "SCPH")},
                          FieldText(header, "DRCKMC"));
    }
}

void TransferHooks::postLine(PostingContext &context)
{
    const db::Dataset &header = context.header();
    const db::Dataset &line = context.lines();
    if (!keptInStock(line))
        return;
    auto value = [&line](const char *column) { return line.FieldByName(QLatin1String(column)).Value(); };
    StockPosting sending;
    sending.key = {context.owningDepartment(), FieldText(header, "DCCKBM"), FieldText(line, "YPBM"),
                   FieldText(line, "SCPH")};
    sending.warehouseName = FieldText(header, "DCCKMC");
    sending.direction = context.auditing() ? StockDirection::Out : StockDirection::In;
    sending.quantity = FieldNumber(line, "SL");
    // Stock leaves at the cost DBCB, which RecalcTransferTotals derived from CBJJ and SL. Using JE
    // here would take the price difference out of the sending warehouse too.
    sending.value = FieldNumber(line, "DBCB");
    sending.costMethod = FieldText(line, "CB");
    sending.copied = {{QStringLiteral("SCRQ"), value("SCRQ")},
                      {QStringLiteral("YXQX"), value("YXQX")},
                      {QStringLiteral("YXQZ"), value("YXQZ")}};
    sending.action = context.action();
    sending.subject = kSendingSubject;
    context.stock().post(sending);
    if (m_receivingSide)
        context.stock().post(receivingPosting(m_locations, header, line, m_receivingOwner,
                                              context.auditing() ? StockDirection::In : StockDirection::Out,
                                              context.action(), {}));
}

void TransferHooks::postDocument(PostingContext &context)
{
    const QString number = FieldText(context.header(), "ID");
    if (context.auditing()) {
        // With a receipt still to come, the flags and codes of the receiving side stay untouched.
        // The later receipt and acceptance write them.
        if (!m_receivingSide)
            return;
        copyCodesToReceiving(context.connection(), number, FieldText(context.header(), "DRBMBM"));
        const QString name = context.input().operatorName;
        const QVariant date = context.header().FieldByName(QStringLiteral("RQ")).Value();
        // Stock has already arrived in this case, so receipt and acceptance are recorded together
        // with the audit. YS at "T" tells a later cancel to take the receiving side back, and
        // keeps the transfer out of the in-transit sums.
        context.setStoredHeader(QStringLiteral("QR"), QStringLiteral("T"));
        context.setStoredHeader(QStringLiteral("YS"), QStringLiteral("T"));
        context.setStoredHeader(QStringLiteral("QRR"), name);
        context.setStoredHeader(QStringLiteral("YSR"), name);
        context.setStoredHeader(QStringLiteral("QRRQ"), date);
        context.setStoredHeader(QStringLiteral("YSRQ"), date);
        return;
    }
    if (m_receivingSide)
        deleteReceivingCodes(context.connection(), number);
    // Both flags return to "F" on every cancel, whether or not the receiving side had been posted,
    // so a new audit starts from a transfer neither received nor accepted.
    context.setStoredHeader(QStringLiteral("QR"), QStringLiteral("F"));
    context.setStoredHeader(QStringLiteral("YS"), QStringLiteral("F"));
}

// ---- Receipt and acceptance -----------------------------------------------------------------------

Outcome ConfirmTransferReceipt(db::Connection &connection, const PostingInput &input, const db::Dataset &header,
                               db::Dataset *lines, const std::optional<TransportEntry> &transport)
{
    return receipt(connection, input, header, lines, transport, true);
}

Outcome CancelTransferReceipt(db::Connection &connection, const PostingInput &input, const db::Dataset &header,
                              db::Dataset *lines)
{
    // A cancel carries no transport data, so the vehicle and times stored at the receipt remain in
    // the header.
    return receipt(connection, input, header, lines, std::nullopt, false);
}

Outcome ConfirmTransferAcceptance(db::Connection &connection, const PostingInput &input, const db::Dataset &header,
                                  db::Dataset *lines)
{
    return acceptance(connection, input, header, lines, true);
}

Outcome CancelTransferAcceptance(db::Connection &connection, const PostingInput &input, const db::Dataset &header,
                                 db::Dataset *lines)
{
    // Only YS goes back to "F"; QR stays "T". The transfer is again received but not accepted, and
    // its receipt can then be cancelled as the next step.
    return acceptance(connection, input, header, lines, false);
}

void ApplyAcceptanceDefaults(db::Dataset &lines)
{
    if (!lines.Active())
        return;
    const int keep = lines.RecNo();
    const QString passed = QStringLiteral("合格"), present = QStringLiteral("有");
    for (int row = 1; row <= lines.RecordCount(); ++row) {
        lines.SetRecNo(row);
        // Only blank fields get a default, so a result the receiver has already entered is kept.
        // Running this twice changes nothing the second time.
        for (const char *column : {"CY_WG", "CY_BZ", "CY_BQ", "YSJL"})
            if (FieldText(lines, column).trimmed().isEmpty())
                SetFieldText(lines, column, passed);
        for (const char *column : {"CY_SMS", "CY_HGZ", "JYBGS"})
            if (FieldText(lines, column).trimmed().isEmpty())
                SetFieldText(lines, column, present);
        if (lines.State() != db::DatasetState::Browse)
            lines.Post();
    }
    if (keep >= 1 && keep <= lines.RecordCount())
        lines.SetRecNo(keep);
}

// ---- In transit -----------------------------------------------------------------------------------

namespace {

// Every line on its way; the owning department of a clinic section is its parent.
const QString kOnTheWay = QStringLiteral(
    "select Z.ID as ID,case when B.LX=? then B.FL else Z.DRBMBM end as BMBM,Z.DRCKBM as CKBM,M.YPBM as YPBM,"
    "coalesce(M.SCPH,'') as SCPH,M.SL as SL,M.JE as JE "
    "from DBD_MX M join DBD_ZB Z on Z.ID=M.ID left join BM_BM B on B.BM=Z.DRBMBM "
    "where Z.SH=? and coalesce(Z.YS,'F')<>? and coalesce(M.CB,'')<>?");

QVariantList onTheWayParams()
{
    // The order follows the question marks of kOnTheWay: the department type, SH, the YS value to
    // leave out and the CB value to leave out. Changing the query's conditions means changing this
    // list with them.
    return {QStringLiteral("科室"), QStringLiteral("T"), QStringLiteral("T"), QStringLiteral("N")};
}

QList<InTransit> inTransit(const db::Connection &connection, const StockKey *key)
{
    QList<InTransit> out;
    QVariantList params = onTheWayParams();
    QString where;
    // The filter stands outside the inner query because BMBM is computed there and can be the
    // parent department. The key's values are appended after the inner query's own, as their
    // question marks come later.
    if (key) {
        where = QStringLiteral("where T.BMBM=? and T.CKBM=? and T.YPBM=? and T.SCPH=? ");
        params << key->department << key->warehouse << key->drug << key->batch;
    }
    // Lines of several transfers with the same key are added up: 10 and 5 units of one batch for
    // one warehouse give a single row of 15.
    QSqlQuery q = connection.query(QStringLiteral("select T.BMBM,T.CKBM,T.YPBM,T.SCPH,sum(T.SL),sum(T.JE) from (")
                                       + kOnTheWay + QStringLiteral(") T ") + where
                                       + QStringLiteral("group by T.BMBM,T.CKBM,T.YPBM,T.SCPH order by 1,2,3,4"),
                                   params);
    while (q.next())
        out.append({{db::convert::toText(q.value(0)), db::convert::toText(q.value(1)), db::convert::toText(q.value(2)),
                     db::convert::toText(q.value(3))},
                    db::convert::toFloat(q.value(4)),
                    db::convert::toFloat(q.value(5))});
    return out;
}

} // namespace

QList<InTransit> TransfersInTransit(const db::Connection &connection)
{
    return inTransit(connection, nullptr);
}

double InTransitQuantity(const db::Connection &connection, const StockKey &key)
{
    const QList<InTransit> rows = inTransit(connection, &key);
    // The filter fixes all four grouping columns, so at most one row comes back. No row means
    // nothing is on its way, which is reported as 0.
    return rows.isEmpty() ? 0 : rows.first().quantity;
}

// Uses the same lines as the stock sums but groups them by transfer. A transfer with nothing on
// its way has no entry at all, so callers must expect a missing number rather than a zero.
QHash<QString, double> InTransitByTransfer(const db::Connection &connection)
{
    QHash<QString, double> out;
    QSqlQuery q = connection.query(QStringLiteral("select T.ID,sum(T.SL) from (") + kOnTheWay
                                       + QStringLiteral(") T group by T.ID"),
                                   onTheWayParams());
    while (q.next())
        out.insert(db::convert::toText(q.value(0)), db::convert::toFloat(q.value(1)));
    return out;
}

} // namespace lumora::inventory
