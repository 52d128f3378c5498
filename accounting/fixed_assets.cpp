/*
 * Keeps the fixed-asset cards, their change rows and the monthly depreciation, and makes the
 * vouchers for both. A period's depreciation runs through fixed steps: rows are generated from the
 * cards, workloads are entered, the audit adds the amounts to the cards, and only then can a
 * voucher be made; going back takes the same steps in reverse. The Refusal functions give the
 * message that stops a step, or an empty text, and the actions test again inside their
 * transaction. Card actions lock FA_Change before FA_Info, and depreciation actions lock
 * FA_Depreciation before the cards.
 */
#include "accounting/fixed_assets.h"

#include "accounting/vouchers.h"
#include "core/figures/numeric.h"
#include "core/figures/rounding.h"
#include "forms/documents/engine.h"
#include "forms/documents/row_writes.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "platform/db/error.h"
#include "platform/db/field.h"

#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace lumora::accounting::assets {

namespace {

// Used both by the check before generating and by the handler for a lost race, so the user reads
// the same text either way.
const QString kGenerated = QStringLiteral("本期折旧已经生成，不能再生成！");
const QString kNoRows = QStringLiteral("本期还没有生成固定资产折旧记录！");
const QString kSummary = QStringLiteral("计提固定资产折旧");

// FA_Info's columns a card save writes, the key first.
const QStringList kCardColumns{
    "Code",         "Name",          "Model",         "Factory",       "ProductionDate", "Unit",
    "Uses",         "Locat",         "Remark",        "TypeCode",      "TypeName",       "InState",
    "UseState",     "UseDept",       "AddMode",       "InDate",        "UseDate",        "CutDate",
    "CutMode",      "DepMode",       "OrgValue",      "LifeSpan",      "WorkUnit",       "LastDepPerid",
    "LastDepValue", "AccDepPerid",   "AccDepValue",   "RemainderValue", "NetValue",      "NetRate",
    "PerValue",     "PerRate",       "FaSubCode",     "FaSubName",     "AccDepSubCode",  "AccDepSubName",
    "DepExpSubCode", "DepExpSubName"};
// SaveCard rounds these columns and stores a blank as a null number; the card's other columns are
// written as they come. A new numeric column has to be listed here as well as in kCardColumns.
const QStringList kMoneyColumns{"OrgValue",    "LifeSpan",    "LastDepPerid",   "LastDepValue", "AccDepPerid",
                                "AccDepValue", "RemainderValue", "NetValue",    "NetRate",      "PerValue",
                                "PerRate"};
const QStringList kAccountColumns{"FaSubCode",     "FaSubName",     "AccDepSubCode",
                                  "AccDepSubName", "DepExpSubCode", "DepExpSubName"};

// The columns a depreciation row copies from its card (Name becomes FaName).
const QStringList kCopiedColumns{"Name",     "Model",    "Factory",       "Unit",          "TypeCode",
                                 "TypeName", "UseDept",  "UseState",      "Locat",         "Remark",
                                 "DepMode",  "OrgValue", "LifeSpan",      "PerRate",       "PerValue",
                                 "WorkUnit", "NetValue", "AccDepSubCode", "AccDepSubName", "DepExpSubCode",
                                 "DepExpSubName"};
// The order matters: GenerateDepreciation appends its seven figures by position, in exactly this
// sequence.
const QStringList kFigureColumns{"CurWork",     "LastWork",    "AccDepPerid",   "CurDepValue",
                                 "LastDepValue", "AccDepValue", "RemainderValue"};

// Null counts as zero here. Code that must tell an unset figure from a real 0 has to test isNull()
// itself, as MakeDepreciationVoucher does.
double number(const QVariant &v)
{
    return v.isNull() ? 0.0 : db::convert::toFloat(v);
}

// The trimming means that a field holding only blanks counts as empty in the checks below.
QString text(const QVariant &v)
{
    return v.isNull() ? QString() : db::convert::toText(v).trimmed();
}

QVariant money(double value)
{
    return core::RoundMoney(QString(), value);
}

// A null that still carries a type, so that a text column is bound as text; nullNumber does the
// same for figures.
QVariant nullText()
{
    return QVariant(QMetaType(QMetaType::QString));
}

QVariant nullNumber()
{
    return QVariant(QMetaType(QMetaType::Double));
}

// Both amounts are rounded before they are compared, so that a tiny binary difference between a
// stored and a loaded figure is not taken for a change.
bool sameMoney(double a, double b)
{
    return core::isZero(core::RoundMoney(QString(), a) - core::RoundMoney(QString(), b), 2);
}

// Every column of every row of a query, by column name as the catalogue spells it.
QList<QVariantMap> rows(db::Connection &connection, const QString &sql, const QVariantList &params)
{
    QList<QVariantMap> result;
    connection.read(sql, params, [&](QSqlQuery &q) {
        QStringList names;
        while (q.next()) {
            // The names are taken once, from the first row, and put in lower case. Databases
            // differ in the case they report, so the lookups go through value(), which lowers the
            // name asked for.
            if (names.isEmpty()) {
                const QSqlRecord r = q.record();
                for (int i = 0; i < r.count(); ++i)
                    names << r.fieldName(i).toLower();
            }
            QVariantMap row;
            for (int i = 0; i < names.size(); ++i)
                row.insert(names.at(i), q.value(i));
            result << row;
        }
    });
    return result;
}

// A column that was not selected gives a null value, not an error, so a misspelt name shows up
// only as an empty text or 0.
QVariant value(const QVariantMap &row, const QString &column)
{
    return row.value(column.toLower());
}

QVariant cardValue(const QVariantMap &card, const QString &column)
{
    // The form's map uses the catalogue's spelling; a row read back uses lower case.
    const auto it = card.constFind(column);
    return it != card.cend() ? *it : card.value(column.toLower());
}

// ChangeType is stored as the kind, a colon and the mode, so a card's addition and reduction rows
// are told apart by how the text begins.
QString changePrefix(bool reduction)
{
    return db::LikePrefix(reduction ? kReduction : kAddition);
}

// The account's first three level codes from its path in the chart.
QStringList accountLevels(db::Connection &connection, const QString &code)
{
    const QString path = connection.scalar(QStringLiteral("select ID from BM_KM where BM=?"), {code}).toString();
    // The path lists the codes from the top level down. A path of "5,51,511,5112" gives "5", "51"
    // and "511"; a path of "5" is filled up with two empty texts. An unknown account gives three
    // empty texts, so callers can index 0 to 2 without a test.
    QStringList levels = path.isEmpty() ? QStringList() : path.split(QLatin1Char(',')).mid(0, 3);
    while (levels.size() < 3)
        levels << QString();
    return levels;
}

// The line is taken by value and handed back with only its account fields replaced. Summary,
// order, amounts and partner of the line passed in are kept, which MakeChangeVoucher relies on
// when it refreshes an existing line.
VoucherLine accountLine(db::Connection &connection, VoucherLine line, const QString &code, const QString &name)
{
    const QStringList levels = accountLevels(connection, code);
    line.level1 = levels.at(0);
    line.level2 = levels.at(1);
    line.level3 = levels.at(2);
    line.account = code;
    line.accountName = name;
    return line;
}

// The period's rows, locked: the first rank of every depreciation action.
QList<QVariantMap> lockPeriod(db::Connection &connection, const QString &period, const QString &columns)
{
    return rows(connection,
                QStringLiteral("select %1 from FA_Depreciation where Period=? order by FaCode").arg(columns)
                    + connection.dialect().forUpdate(),
                {period});
}

// Moves the cards of the period's rows by their workload and depreciation, cards in code order.
void moveCards(db::Connection &connection, const QString &period, double sign)
{
    // The period's movements by card code, work first and amount second. A row whose workload was
    // not entered has nulls here and moves its card by 0.
    QHash<QString, std::pair<double, double>> moves;
    for (const QVariantMap &r : rows(connection,
                                     QStringLiteral("select FaCode,CurWork,CurDepValue from FA_Depreciation "
                                                    "where Period=?"),
                                     {period}))
        moves.insert(text(value(r, "FaCode")), {number(value(r, "CurWork")), number(value(r, "CurDepValue"))});
    const QList<QVariantMap> cards =
        rows(connection,
             QStringLiteral("select Code,OrgValue,AccDepPerid,AccDepValue from FA_Info where Code in "
                            "(select FaCode from FA_Depreciation where Period=?) order by Code")
                 + connection.dialect().forUpdate(),
             {period});
    // Written in a few multi-row statements, in code order.
    documents::RowUpdates updates(QStringLiteral("FA_Info"));
    // With sign 1, a card with OrgValue 12000 and AccDepValue 1000 and a row of 190 goes to 1190,
    // with a remainder of 10810. The same row with sign -1 brings back 1000 and 11000. The
    // remainder is worked out anew from the original value instead of being moved, so it cannot
    // drift from the accumulated figure.
    for (const QVariantMap &c : cards) {
        const QString code = text(value(c, "Code"));
        const auto [work, amount] = moves.value(code);
        const QVariantList key{code};
        const double accumulated = core::RoundMoney(QString(), number(value(c, "AccDepValue")) + sign * amount);
        updates.set(key, QStringLiteral("AccDepPerid"),
                    core::RoundMoney(QString(), number(value(c, "AccDepPerid")) + sign * work));
        updates.set(key, QStringLiteral("AccDepValue"), accumulated);
        updates.set(key, QStringLiteral("RemainderValue"), money(number(value(c, "OrgValue")) - accumulated));
    }
    // The updates are only collected in the loop; without the flush the cards would keep their old
    // figures.
    updates.flush(connection);
}

} // namespace

// ---- Card figures

void RecomputeCard(CardFigures &f, CardFigure changed, double previous)
{
    // The changed field already holds its new value in f, and previous is what it held before. The
    // cases are ordered so that a change falls through to the figures that depend on it: opening
    // depreciation, then remainder, then the amount per period.
    auto round = [](double v) { return core::RoundMoney(QString(), v); };
    switch (changed) {
    case CardFigure::LastDepPerid:
        // Moved by the difference, so that periods depreciated since entry are kept: with 10
        // accumulated, changing the opening count from 3 to 5 gives 12. The money figures do not
        // depend on it.
        f.accDepPerid = round(f.accDepPerid + f.lastDepPerid - previous);
        return;
    case CardFigure::LastDepValue:
        // The same difference rule as for the periods. The fall-through then brings the remainder
        // and the amount per period into line with the new total.
        f.accDepValue = round(f.accDepValue + f.lastDepValue - previous);
        [[fallthrough]];
    case CardFigure::OrgValue:
        f.remainderValue = round(f.orgValue - f.accDepValue);
        [[fallthrough]];
    case CardFigure::LifeSpan:
    case CardFigure::NetValue: {
        // The part still to be written off. With a remainder of 12000, a net value of 600 and a
        // life of 60, the base is 11400, the amount per period 190 and the rate about 1.67
        // percent.
        const double base = f.remainderValue - f.netValue;
        if (f.lifeSpan > 0 && base > 0 && !core::isZero(base, 2)) {
            f.perValue = round(base / f.lifeSpan);
            f.perRate = round(*f.perValue / base * 100.0);
        } else {
            // Without a life, or with nothing left to write off, the two figures are unset and not
            // 0. This also keeps the divisions above from running on zero.
            f.perValue.reset();
            f.perRate.reset();
        }
        // The net value as a percentage of the original value, 600 of 12000 being 5. For an
        // original value of zero the old rate stays, as there is nothing to divide by.
        if (!core::isZero(f.orgValue, 2))
            f.netRate = round(f.netValue / f.orgValue * 100.0);
        return;
    }
    }
}

// ---- Card

std::optional<CardCheck> CheckCard(const CardEdit &edit)
{
    // The tests run in a fixed order and the first gap found is returned, with the page and field
    // it belongs to. Blanks count as empty, and an unset figure counts as zero.
    auto empty = [&](const char *column) { return text(cardValue(edit.card, QLatin1String(column))).isEmpty(); };
    auto zero = [&](const char *column) { return core::isZero(number(cardValue(edit.card, QLatin1String(column))), 2); };
    auto missing = [](const QString &what, CardPage page, const char *field) {
        return CardCheck{QStringLiteral("还没有填写[%1]呢！").arg(what), page, QLatin1String(field)};
    };
    // A reduction changes only the retirement fields of a stored card, so the other fields are not
    // asked for.
    if (edit.reductionMode) {
        if (empty("CutMode"))
            return missing(QStringLiteral("减少方式"), CardPage::Basic, "CutMode");
        return std::nullopt;
    }
    if (empty("TypeCode"))
        return missing(QStringLiteral("资产类别"), CardPage::Basic, "TypeCode");
    if (empty("AddMode"))
        return missing(QStringLiteral("增加方式"), CardPage::Basic, "AddMode");
    if (empty("UseState"))
        return missing(QStringLiteral("使用情况"), CardPage::Depreciation, "UseState");
    if (empty("UseDept"))
        return missing(QStringLiteral("使用部门"), CardPage::Depreciation, "UseDept");
    if (empty("FaSubCode"))
        return missing(QStringLiteral("固定资产科目"), CardPage::Basic, "FaSubCode");
    // A card that is not depreciated needs neither the two depreciation accounts nor an original
    // value and life. The tests below apply to the other modes only.
    if (text(cardValue(edit.card, QStringLiteral("DepMode"))) == kNoDepreciation)
        return std::nullopt;
    if (empty("AccDepSubCode"))
        return missing(QStringLiteral("固累计折旧科目"), CardPage::Basic, "AccDepSubCode");
    if (empty("DepExpSubCode"))
        return missing(QStringLiteral("折旧费用科目"), CardPage::Basic, "DepExpSubCode");
    if (zero("OrgValue"))
        return missing(QStringLiteral("原值"), CardPage::Depreciation, "OrgValue");
    if (zero("LifeSpan")) {
        // The form supplies its own label for the life field. Its closing full-width colon is cut
        // off so that the text fits inside the brackets of the message.
        QString caption = edit.lifeSpanCaption;
        if (caption.endsWith(u'：'))
            caption.chop(1);
        return missing(caption, CardPage::Depreciation, "LifeSpan");
    }
    return std::nullopt;
}

int NextAttachmentSn(const QList<QVariantMap> &attachments)
{
    // One above the highest number in use, so gaps are not filled: 1, 2 and 5 give 6, and an empty
    // list gives 1.
    int highest = 0;
    for (const QVariantMap &a : attachments)
        highest = std::max(highest, int(db::convert::toInteger(cardValue(a, QStringLiteral("SN")))));
    return highest + 1;
}

void SaveCard(db::Connection &connection, const CardEdit &edit)
{
    // Tested before the transaction opens, as it needs nothing from the database; the form's own
    // check is not relied on.
    if (const auto refused = CheckCard(edit))
        throw core::BusinessError(refused->message);
    const QString code = text(cardValue(edit.card, QStringLiteral("Code")));
    const db::Dialect &d = connection.dialect();
    db::Transaction tx(connection);

    // The change row of the save's kind, then the card.
    const QVariant changeId = connection.scalar(
        QStringLiteral("select ID from FA_Change where FaCode=? and ") + d.likeTest(QStringLiteral("ChangeType"))
            + QStringLiteral(" order by ID") + d.limit(1) + d.forUpdate(),
        {code, changePrefix(edit.reductionMode)});
    // Read with a lock, so that the state tests below still hold when the card is written. An
    // empty list means that the code is not in use.
    const QList<QVariantMap> stored =
        rows(connection, QStringLiteral("select * from FA_Info where Code=?") + d.forUpdate(), {code});

    QVariantMap change;
    if (edit.reductionMode) {
        if (stored.isEmpty())
            throw documents::DocumentStateChanged();
        const QVariantMap &s = stored.first();
        // A filled CutMode marks a card as retired. A new reduction needs a card without one, and
        // a change to a reduction needs a card that still has one; otherwise the state has moved
        // since the form was loaded.
        const bool retired = !text(value(s, "CutMode")).isEmpty();
        if (edit.action == kReduction && retired)
            throw core::BusinessError(QStringLiteral("该[固定资产编号]已退役！"));
        if (edit.action != kReduction && !retired)
            throw documents::DocumentStateChanged();
        const QString cutMode = text(cardValue(edit.card, QStringLiteral("CutMode")));
        const QVariant cutDate = cardValue(edit.card, QStringLiteral("CutDate"));
        // Only the retirement columns are written. Other values in the form's map do not reach the
        // card in this mode.
        connection.execute(QStringLiteral("update FA_Info set CutDate=?,CutMode=?,InState=? where Code=?"),
                           {cutDate, cutMode, kRetired, code});
        // The change row copies the stored card and not the form, for the same reason: it must
        // describe the asset as it stands in the register.
        for (const char *c : {"Model", "Factory", "Unit", "TypeCode", "TypeName", "Locat", "Remark"})
            change.insert(QLatin1String(c), value(s, QLatin1String(c)));
        for (const QString &c : kAccountColumns)
            change.insert(c, value(s, c));
        change.insert(QStringLiteral("FaName"), value(s, "Name"));
        change.insert(QStringLiteral("ChangeDate"), cutDate);
        change.insert(QStringLiteral("ChangeType"), kReduction + QLatin1Char(':') + cutMode);
        // Credit columns, since the asset leaves the books: its whole original value and the
        // depreciation accumulated up to now. MakeChangeVoucher reads them back for a reduction.
        change.insert(QStringLiteral("OrgValueCredit"), money(number(value(s, "OrgValue"))));
        change.insert(QStringLiteral("AccDepCredit"), money(number(value(s, "AccDepValue"))));
    } else {
        QVariantList params;
        for (const QString &c : kCardColumns) {
            const QVariant v = cardValue(edit.card, c);
            // A blank figure is stored as null and not as 0, so "not entered" stays visible. Null
            // texts get a typed null, while a null in a column whose name ends in Date is passed
            // on untyped.
            params << (kMoneyColumns.contains(c) ? (v.isNull() || text(v).isEmpty() ? nullNumber() : money(number(v)))
                                                 : (v.isNull() ? (c.endsWith(QLatin1String("Date")) ? QVariant() : nullText()) : v));
        }
        if (edit.action == kAddition) {
            // The card was looked up under this transaction, so a code that is already taken gets
            // a clear message instead of a key error from the insert.
            if (!stored.isEmpty())
                throw core::BusinessError(QStringLiteral("该[固定资产编号]已存在！"));
            connection.execute(d.insertRows(QStringLiteral("FA_Info"), kCardColumns, 1), params);
        } else {
            // Only a card that is still in register can be edited. A retired or deleted one is
            // refused as changed, since the form was loaded from another state.
            if (stored.isEmpty() || text(value(stored.first(), "InState")) != kInRegister)
                throw documents::DocumentStateChanged();
            // Another computer's audit since the card was loaded: saving would undo it.
            const QVariantMap &s = stored.first();
            if (!sameMoney(number(value(s, "AccDepPerid")), edit.loadedAccDepPerid.value_or(0))
                || !sameMoney(number(value(s, "AccDepValue")), edit.loadedAccDepValue.value_or(0)))
                throw documents::DocumentStateChanged();
            QStringList sets;
            // The key is left out of the set list. Its value is therefore taken from the front of
            // the parameters and added at the end, where the condition expects it.
            for (const QString &c : kCardColumns.mid(1))
                sets << c + QStringLiteral("=?");
            params.removeFirst();
            params << code;
            connection.execute(QStringLiteral("update FA_Info set %1 where Code=?").arg(sets.join(u',')), params);
        }
        for (const char *c : {"Model", "Factory", "Unit", "TypeCode", "TypeName", "Locat", "Remark", "UseState",
                              "UseDept", "DepMode"})
            change.insert(QLatin1String(c), cardValue(edit.card, QLatin1String(c)));
        for (const QString &c : kAccountColumns)
            change.insert(c, cardValue(edit.card, c));
        change.insert(QStringLiteral("FaName"), cardValue(edit.card, QStringLiteral("Name")));
        change.insert(QStringLiteral("ChangeDate"), cardValue(edit.card, QStringLiteral("InDate")));
        change.insert(QStringLiteral("ChangeType"),
                      kAddition + QLatin1Char(':') + text(cardValue(edit.card, QStringLiteral("AddMode"))));
        change.insert(QStringLiteral("OrgValueDedit"), money(number(cardValue(edit.card, QStringLiteral("OrgValue")))));
        // The opening depreciation and not AccDepValue: the audits raise AccDepValue every period,
        // while the change row records what the asset brought with it on entry.
        change.insert(QStringLiteral("AccDepDedit"),
                      money(number(cardValue(edit.card, QStringLiteral("LastDepValue")))));
        change.insert(QStringLiteral("LifeSpan"), money(number(cardValue(edit.card, QStringLiteral("LifeSpan")))));
        change.insert(QStringLiteral("NetValue"), money(number(cardValue(edit.card, QStringLiteral("NetValue")))));

        // The attachments are replaced as a whole, so rows removed in the form vanish without
        // being compared. The delete and the inserts share the transaction, so a failure leaves
        // the old list in place.
        connection.execute(QStringLiteral("delete from FA_Attachment where FaCode=?"), {code});
        const QStringList attachmentColumns{"FaCode", "SN", "Name", "Model", "Unit", "Amount", "Moneys", "Remark"};
        for (const QVariantMap &a : edit.attachments) {
            QVariantList p{code};
            for (const QString &c : attachmentColumns.mid(1)) {
                const QVariant v = cardValue(a, c);
                p << ((c == QLatin1String("Amount") || c == QLatin1String("Moneys")) ? (v.isNull() ? nullNumber() : money(number(v)))
                                                                                       : v);
            }
            connection.execute(d.insertRows(QStringLiteral("FA_Attachment"), attachmentColumns, 1), p);
        }
    }

    // The parameters are built from this same list, so names and values stay in step whatever
    // order the map gives.
    QStringList columns = change.keys();
    QVariantList params;
    for (const QString &c : columns) {
        const QVariant v = change.value(c);
        params << (v.isNull() && !c.endsWith(QLatin1String("Date")) ? nullText() : v);
    }
    // A card keeps one change row of each kind: a later save rewrites the row found above.
    // VoucherNumber is not among the columns, so a voucher already made stays linked.
    if (changeId.isNull()) {
        columns.prepend(QStringLiteral("FaCode"));
        params.prepend(code);
        connection.execute(d.insertRows(QStringLiteral("FA_Change"), columns, 1), params);
    } else {
        QStringList sets;
        for (const QString &c : columns)
            sets << c + QStringLiteral("=?");
        params << changeId;
        connection.execute(QStringLiteral("update FA_Change set %1 where ID=?").arg(sets.join(u',')), params);
    }
    tx.commit();
}

QString CardDeleteRefusal(db::Connection &connection, const QString &code, bool reductionOnly)
{
    // A number counts only while its voucher still exists, so one left behind by a deleted voucher
    // does not block the delete.
    const db::Dialect &d = connection.dialect();
    QString sql = QStringLiteral("select count(*) from FA_Change c where FaCode=? and VoucherNumber<>'' and exists "
                                 "(select 1 from JZPZ_ZB z where z.ID=c.VoucherNumber)");
    QVariantList params{code};
    // Taking back a reduction concerns only the reduction's own voucher. A voucher for the
    // addition does not stand in its way.
    if (reductionOnly) {
        sql += QStringLiteral(" and ") + d.likeTest(QStringLiteral("ChangeType"));
        params << changePrefix(true);
    }
    if (connection.scalar(sql, params).toInt() > 0)
        return QStringLiteral("该固定资产已生成记账凭证，不能删除！");
    if (!reductionOnly) {
        const QList<QVariantMap> card =
            rows(connection, QStringLiteral("select AccDepValue,LastDepValue from FA_Info where Code=?"), {code});
        if (!card.isEmpty()) {
            // Depreciation booked since entry: 1190 accumulated with 1000 brought along gives 190
            // and blocks the delete. A card that still has only its opening amount can go.
            const double grown = number(value(card.first(), "AccDepValue")) - number(value(card.first(), "LastDepValue"));
            if (grown > 0 && !core::isZero(grown, 2))
                return QStringLiteral("该固定资产已计提折旧，不能删除！");
        }
    }
    return {};
}

void DeleteCard(db::Connection &connection, const QString &code, bool reductionOnly)
{
    const db::Dialect &d = connection.dialect();
    db::Transaction tx(connection);
    // The results of these two reads are not used; they are run for their locks. The refusal is
    // tested only afterwards, so that a voucher or an audit cannot slip in between the test and
    // the delete. The order is the same as in SaveCard, which keeps the two from waiting on each
    // other.
    rows(connection, QStringLiteral("select ID from FA_Change where FaCode=? order by ID") + d.forUpdate(), {code});
    rows(connection, QStringLiteral("select Code from FA_Info where Code=?") + d.forUpdate(), {code});
    if (const QString refused = CardDeleteRefusal(connection, code, reductionOnly); !refused.isEmpty())
        throw core::BusinessError(refused);
    // Taking back a reduction keeps the card: it returns to the register, and only the reduction's
    // change row is removed.
    if (reductionOnly) {
        connection.execute(QStringLiteral("update FA_Info set CutMode=?,InState=? where Code=?"),
                           {nullText(), kInRegister, code});
        connection.execute(QStringLiteral("delete from FA_Change where FaCode=? and ") + d.likeTest(QStringLiteral("ChangeType")),
                           {code, changePrefix(true)});
    } else {
        // The whole card goes, with its change rows of both kinds and its attachments.
        connection.execute(QStringLiteral("delete from FA_Info where Code=?"), {code});
        connection.execute(QStringLiteral("delete from FA_Change where FaCode=?"), {code});
        connection.execute(QStringLiteral("delete from FA_Attachment where FaCode=?"), {code});
    }
    tx.commit();
}

// ---- Change voucher

ChangeVoucher MakeChangeVoucher(db::Connection &connection, const QString &code, bool reduction,
                                const QString &summary, const QDate &makeDate, const QString &operatorCode,
                                const QString &operatorName)
{
    // There are three outcomes. An audited voucher is reported and left alone, an unaudited one is
    // rebuilt under its old number with its other lines kept, and without a voucher a new one is
    // written. The change row is locked first, so two computers cannot both make a voucher for it.
    const db::Dialect &d = connection.dialect();
    db::Transaction tx(connection);
    const QList<QVariantMap> found =
        rows(connection,
             QStringLiteral("select * from FA_Change where FaCode=? and ") + d.likeTest(QStringLiteral("ChangeType"))
                 + QStringLiteral(" order by ID") + d.limit(1) + d.forUpdate(),
             {code, changePrefix(reduction)});
    if (found.isEmpty())
        throw documents::DocumentStateChanged();
    const QVariantMap &row = found.first();
    rows(connection, QStringLiteral("select Code from FA_Info where Code=?") + d.forUpdate(), {code});

    ChangeVoucher result;
    // A number alone does not prove that there is a voucher. When the header is gone, the branch
    // below writes a fresh voucher under the number the row already has.
    result.number = text(value(row, "VoucherNumber"));
    Voucher voucher;
    const QList<QVariantMap> header =
        result.number.isEmpty()
            ? QList<QVariantMap>()
            : rows(connection, QStringLiteral("select * from JZPZ_ZB where ID=?"), {result.number});
    if (!header.isEmpty()) {
        // Nothing has been written at this point, so leaving without a commit loses nothing. The
        // caller still gets the number.
        if (db::convert::toBoolean(value(header.first(), "SH"))) {
            result.audited = true;
            return result;
        }
        const QVariantMap &h = header.first();
        voucher.header.word = text(value(h, "PZZ"));
        voucher.header.attachments = int(db::convert::toInteger(value(h, "FJS")));
        voucher.header.maker = text(value(h, "ZDR"));
        voucher.header.auditor = text(value(h, "SHR"));
        voucher.header.origin = text(value(h, "DJLX"));
        voucher.header.originName = text(value(h, "DJMC"));
        voucher.header.voucherNumber = text(value(h, "PZH"));
        // The lines are carried over whole, because the user may have added counter lines or
        // partners by hand. Only the lines of the asset's own accounts are overwritten further
        // down.
        for (const QVariantMap &l :
             rows(connection, QStringLiteral("select * from JZPZ_MX where ID=? order by XH"), {result.number})) {
            VoucherLine line;
            line.order = int(db::convert::toInteger(value(l, "XH")));
            line.summary = text(value(l, "ZY"));
            line.level1 = text(value(l, "KM1BM"));
            line.level2 = text(value(l, "KM2BM"));
            line.level3 = text(value(l, "KM3BM"));
            line.account = text(value(l, "KMBM"));
            line.accountName = text(value(l, "KMQC"));
            // A null side stays unset. Reading it as 0 would give the line both a debit and a
            // credit.
            if (!value(l, "JFJE").isNull())
                line.debit = number(value(l, "JFJE"));
            if (!value(l, "DFJE").isNull())
                line.credit = number(value(l, "DFJE"));
            line.partner = text(value(l, "DWBM"));
            line.department = text(value(l, "BMBM"));
            line.employee = text(value(l, "YGBM"));
            line.warehouse = text(value(l, "CKBM"));
            voucher.lines << line;
        }
        // The old rows must go first, since WriteVoucher stores the voucher again under the same
        // ID. Both steps are in one transaction, so a failed write brings the old voucher back.
        DeleteVouchers(connection, {result.number});
    } else {
        if (result.number.isEmpty()) {
            result.number =
                AllocateVoucherNumbers(connection, makeDate, operatorCode, VoucherClass::FixedAssetChange, 1).first();
            // The condition on a blank number makes this a claim: a count other than 1 means that
            // the row has a number by now, and the exception undoes the work.
            if (connection.execute(QStringLiteral("update FA_Change set VoucherWord=?,VoucherNumber=? where ID=? and "
                                                  "(VoucherNumber is null or VoucherNumber='')"),
                                   {QStringLiteral("记"), result.number, value(row, "ID")})
                != 1)
                throw documents::DocumentStateChanged();
        }
        voucher.header.word = QStringLiteral("记帐");
        voucher.header.maker = voucher.header.auditor = operatorName;
        voucher.header.origin = QLatin1String(kHandOrigin);
        voucher.header.voucherNumber = result.number;
    }
    voucher.header.id = result.number;
    voucher.header.voucherNumber = result.number;
    // The header fields from here on are set for a rebuilt voucher too, so a change of the card's
    // date reaches its voucher.
    voucher.header.date = db::convert::toDateTime(value(row, "ChangeDate")).date();
    voucher.header.audited = false;

    // The original value on the asset account, the accumulated depreciation on the other side
    // of its own account: what the asset brings in (or takes out) at its net value.
    const double original = number(value(row, reduction ? "OrgValueCredit" : "OrgValueDedit"));
    const double accumulated = number(value(row, reduction ? "AccDepCredit" : "AccDepDedit"));
    // Puts an amount on the line of the given account, adding the line when there is none. Run
    // again with new figures it rewrites the same line, so a repeated call does not double the
    // amount.
    auto place = [&](const QString &account, const QString &name, double amount, bool debit, int newOrder) {
        auto it = std::find_if(voucher.lines.begin(), voucher.lines.end(),
                               [&](const VoucherLine &l) { return l.account == account; });
        if (it == voucher.lines.end()) {
            VoucherLine line;
            int order = newOrder;
            for (const VoucherLine &l : voucher.lines)
                if (l.order >= order)
                    order = l.order + 1;
            line.order = order;
            line.summary = summary;
            voucher.lines << line;
            // Appending may move the list's storage, so the iterator is taken again from the end.
            it = voucher.lines.end() - 1;
        }
        *it = accountLine(connection, *it, account, name);
        // Both sides are set, so an amount left on the other side by an earlier version of the
        // line is cleared.
        it->debit = debit ? std::optional<double>(amount) : std::nullopt;
        it->credit = debit ? std::nullopt : std::optional<double>(amount);
    };
    // For an addition of 12000 with 1000 already depreciated, the asset account is debited 12000
    // and the depreciation account credited 1000. A reduction swaps the two sides.
    place(text(value(row, "FaSubCode")), text(value(row, "FaSubName")), original, !reduction, 1);
    if (!core::isZero(accumulated, 2))
        place(text(value(row, "AccDepSubCode")), text(value(row, "AccDepSubName")), accumulated, reduction, 2);
    // New lines were appended at the end whatever their number, so the list is put in order before
    // it is written.
    std::sort(voucher.lines.begin(), voucher.lines.end(),
              [](const VoucherLine &a, const VoucherLine &b) { return a.order < b.order; });
    WriteVoucher(connection, voucher);
    tx.commit();
    return result;
}

// ---- Depreciation

QString PeriodText(int year, int month)
{
    // The month always has two digits: 5 gives "05", and 12 gives "012", cut to "12". Periods such
    // as "202405" therefore sort as text in time order, and PeriodFirstDay can cut them at fixed
    // places.
    return QString::number(year) + (QStringLiteral("0") + QString::number(month)).right(2);
}

QDate PeriodFirstDay(const QString &period)
{
    return QDate(period.left(4).toInt(), period.mid(4, 2).toInt(), 1);
}

int GenerateDepreciation(db::Connection &connection, const QString &period, const QDate &makeDate,
                         bool fromMonthAfterEntry)
{
    const db::Dialect &d = connection.dialect();
    // The transaction lives inside the try block, so it has been rolled back before the handler
    // runs. The handler's count then sees what another computer has committed and not rows of this
    // attempt.
    try {
        db::Transaction tx(connection);
        if (connection.scalar(QStringLiteral("select count(*) from FA_Depreciation where Period=?"), {period}).toInt()
            > 0)
            throw core::BusinessError(kGenerated);
        // Life and the amount per period count from entry, so the periods before it stay out.
        // The copied columns, then the card's accumulated figures, read by position.
        QString sql = QStringLiteral("select Code,%1,AccDepPerid,AccDepValue from FA_Info where DepMode<>? and "
                                     "InState=? and (AccDepPerid is null or "
                                     "coalesce(AccDepPerid,0)-coalesce(LastDepPerid,0)<LifeSpan)")
                          .arg(kCopiedColumns.join(u','));
        // The life is compared with the periods since entry. With a life of 60 and an opening
        // count of 12, a card at 71 still gets a row (59), and one at 72 (60) does not.
        QVariantList params{kNoDepreciation, kInRegister};
        if (fromMonthAfterEntry) {
            // A card entered on 2024-05-10 is left out of 202405 and gets its first row in 202406.
            sql += QStringLiteral(" and InDate<?");
            params << QDateTime(PeriodFirstDay(period), QTime(0, 0));
        }
        // Positions in the select: Code is at 0, the copied columns follow from 1, and the two
        // accumulated figures come right after them. That is why 1 is added to each index.
        const int copied = int(kCopiedColumns.size());
        const int modeAt = 1 + int(kCopiedColumns.indexOf(QStringLiteral("DepMode")));
        const int orgAt = 1 + int(kCopiedColumns.indexOf(QStringLiteral("OrgValue")));
        const int perAt = 1 + int(kCopiedColumns.indexOf(QStringLiteral("PerValue")));

        QStringList columns{"Period", "FaCode", "FaName"};
        columns << kCopiedColumns.mid(1) << kFigureColumns << "AddDate" << "Audit";
        // A hundred rows a statement: longer lists cost more to bind than their round trips save.
        const int perStatement = std::max(1, std::min(100, connection.parameterLimit() / int(columns.size())));
        const QVariant made = QDateTime(makeDate, QTime(0, 0));
        // The rows are collected in full first, so that no insert runs on the connection while the
        // read is still open.
        QList<QVariantList> cards;
        connection.read(sql + QStringLiteral(" order by Code"), params, [&](QSqlQuery &q) {
            while (q.next()) {
                QVariantList row{period};
                // Runs up to and including copied, which takes Code and then the copied columns.
                // Together with the period this matches the head of columns, where Name is stored
                // as FaName.
                for (int i = 0; i <= copied; ++i)
                    row << q.value(i);
                const double perValue = number(q.value(perAt));
                const double perid = number(q.value(copied + 1)), accumulatedBefore = number(q.value(copied + 2));
                // Straight-line rows are complete at once: one period of work and the card's fixed
                // amount. With 1000 accumulated and 190 per period, the row gets 1190 and the
                // remainder that follows from it.
                if (text(q.value(modeAt)) == kStraightLine) {
                    const double accumulated = core::RoundMoney(QString(), accumulatedBefore + perValue);
                    row << 1.0 << nullNumber() << money(perid + 1) << money(perValue) << nullNumber() << accumulated
                        << money(number(q.value(orgAt)) - accumulated);
                } else {
                    // The other modes wait for a workload. The row keeps the card's totals so far
                    // in LastWork and LastDepValue, and SaveWorkload fills in the figures left
                    // null.
                    row << nullNumber() << money(perid) << nullNumber() << nullNumber() << money(accumulatedBefore)
                        << nullNumber() << nullNumber();
                }
                // A row starts unaudited, and the card itself is not touched; its totals move only
                // in AuditPeriod.
                row << made << QStringLiteral("F");
                cards << row;
            }
        });
        QVariantList batch;
        int pending = 0;
        // Also called once after the loop for the last, partly filled batch. With nothing pending
        // it runs no statement, as when no card qualified.
        auto flush = [&] {
            if (pending > 0)
                connection.execute(d.insertRows(QStringLiteral("FA_Depreciation"), columns, pending), batch);
            batch.clear();
            pending = 0;
        };
        for (const QVariantList &row : cards) {
            batch << row;
            if (++pending == perStatement)
                flush();
        }
        flush();
        tx.commit();
        // May be 0: finding no card to depreciate is not treated as an error.
        return int(cards.size());
    } catch (const db::DbError &) {
        // Another computer's rows of the period came first (the key collided).
        if (connection.scalar(QStringLiteral("select count(*) from FA_Depreciation where Period=?"), {period}).toInt()
            > 0)
            throw core::BusinessError(kGenerated);
        throw;
    }
}

WorkloadFigures ComputeWorkload(double lastWork, double lastDepValue, double perValue, double orgValue,
                                double curWork)
{
    // For 1000 units of work and 500 of depreciation so far, at 0.5 a unit and an original value
    // of 10000, a workload of 200 gives 1200 units, 100 for the period, 600 in total and a
    // remainder of 9400. The total is built on the rounded amount, so the stored figures add up.
    WorkloadFigures f;
    f.accDepPerid = core::RoundMoney(QString(), lastWork + curWork);
    f.curDepValue = core::RoundMoney(QString(), perValue * curWork);
    f.accDepValue = core::RoundMoney(QString(), lastDepValue + f.curDepValue);
    f.remainderValue = core::RoundMoney(QString(), orgValue - f.accDepValue);
    return f;
}

void SaveWorkload(db::Connection &connection, const QString &period, const QList<WorkloadEntry> &entries)
{
    // One transaction for the list: a single refused entry undoes the ones before it, so the grid
    // is saved whole or not at all.
    db::Transaction tx(connection);
    QHash<QString, QVariantMap> stored;
    // The figures are computed from the stored rows and not from what the window shows. The lock
    // keeps an audit from running between this read and the updates.
    for (const QVariantMap &r :
         lockPeriod(connection, period, QStringLiteral("FaCode,Audit,LastWork,LastDepValue,PerValue,OrgValue")))
        stored.insert(text(value(r, "FaCode")), r);
    db::PreparedStatement update(
        connection, QStringLiteral("update FA_Depreciation set CurWork=?,AccDepPerid=?,CurDepValue=?,AccDepValue=?,"
                                   "RemainderValue=?,UseDept=? where Period=? and FaCode=? and Audit='F'"));
    for (const WorkloadEntry &e : entries) {
        const auto it = stored.constFind(e.faCode);
        // A row deleted or audited since the window was loaded is refused, because the totals on
        // its card may already contain the old amount.
        if (it == stored.cend() || db::convert::toBoolean(value(*it, "Audit")))
            throw documents::DocumentStateChanged();
        QVariantList p;
        if (e.curWork) {
            const WorkloadFigures f =
                ComputeWorkload(number(value(*it, "LastWork")), number(value(*it, "LastDepValue")),
                                number(value(*it, "PerValue")), number(value(*it, "OrgValue")), *e.curWork);
            p << money(*e.curWork) << f.accDepPerid << f.curDepValue << f.accDepValue << f.remainderValue;
        } else {
            // Clearing the workload clears the figures derived from it too. Zeros would look like
            // a month that was worked out with no use.
            p << nullNumber() << nullNumber() << nullNumber() << nullNumber() << nullNumber();
        }
        p << (e.useDept.isEmpty() ? nullText() : QVariant(e.useDept)) << period << e.faCode;
        if (update.exec(p) != 1)
            throw documents::DocumentStateChanged();
    }
    tx.commit();
}

QString DeletePeriodRefusal(db::Connection &connection, const QString &period)
{
    // One audited row is enough to keep the whole period, because the cards already contain its
    // amount. A period without rows gives no refusal.
    if (connection.scalar(QStringLiteral("select count(*) from FA_Depreciation where Period=? and Audit='T'"), {period})
            .toInt()
        > 0)
        return QStringLiteral("本期固定资产折旧记录已审核，不能删除！");
    return {};
}

QString AuditRefusal(db::Connection &connection, const QString &period)
{
    // The order of the tests decides the message: a period without rows is reported as not
    // generated, and only then is the audit looked at.
    const int all = connection.scalar(QStringLiteral("select count(*) from FA_Depreciation where Period=?"), {period}).toInt();
    if (all == 0)
        return kNoRows;
    if (connection.scalar(QStringLiteral("select count(*) from FA_Depreciation where Period=? and Audit='T'"), {period})
            .toInt()
        > 0)
        return QStringLiteral("本期固定资产折旧记录已审核，不能重复审核！");
    return {};
}

QString CancelAuditRefusal(db::Connection &connection, const QString &period)
{
    const int all = connection.scalar(QStringLiteral("select count(*) from FA_Depreciation where Period=?"), {period}).toInt();
    if (all == 0)
        return kNoRows;
    // The whole period has to be audited, so a single open row leads to this refusal.
    if (connection.scalar(QStringLiteral("select count(*) from FA_Depreciation where Period=? and Audit='T'"), {period})
            .toInt()
        < all)
        return QStringLiteral("本期固定资产折旧记录还没有审核，不能取消审核！");
    // Only a voucher that still exists blocks the step. Rows whose number points to a deleted
    // voucher can be released.
    if (connection.scalar(QStringLiteral("select count(*) from FA_Depreciation d where Period=? and VoucherNumber<>'' and "
                                         "exists (select 1 from JZPZ_ZB z where z.ID=d.VoucherNumber)"),
                          {period})
            .toInt()
        > 0)
        return QStringLiteral("本期固定资产折旧记录已经生成凭证，不能取消审核！");
    return {};
}

QString VoucherRefusal(db::Connection &connection, const QString &period)
{
    // The three tests follow the course of a period: generated, audited in full, and not yet on an
    // existing voucher.
    const int all = connection.scalar(QStringLiteral("select count(*) from FA_Depreciation where Period=?"), {period}).toInt();
    if (all == 0)
        return kNoRows;
    if (connection.scalar(QStringLiteral("select count(*) from FA_Depreciation where Period=? and Audit='T'"), {period})
            .toInt()
        < all)
        return QStringLiteral("本期固定资产折旧记录还没有审核，不能生成凭证！");
    if (connection.scalar(QStringLiteral("select count(*) from FA_Depreciation d where Period=? and VoucherNumber<>'' and "
                                         "exists (select 1 from JZPZ_ZB z where z.ID=d.VoucherNumber)"),
                          {period})
            .toInt()
        > 0)
        return QStringLiteral("本期固定资产折旧记录已生成凭证，不能重复生成凭证！");
    return {};
}

void DeletePeriod(db::Connection &connection, const QString &period)
{
    db::Transaction tx(connection);
    // Locked before the test, so that the period cannot be audited between the test and the
    // delete.
    lockPeriod(connection, period, QStringLiteral("FaCode"));
    if (const QString refused = DeletePeriodRefusal(connection, period); !refused.isEmpty())
        throw core::BusinessError(refused);
    connection.execute(QStringLiteral("delete from FA_Depreciation where Period=?"), {period});
    tx.commit();
}

void DeleteRow(db::Connection &connection, const QString &period, const QString &faCode)
{
    db::Transaction tx(connection);
    // The condition on Audit makes the test and the delete one step. The count below is needed
    // only to tell why nothing was deleted: the row is audited, or it is gone.
    if (connection.execute(QStringLiteral("delete from FA_Depreciation where Period=? and FaCode=? and Audit='F'"),
                           {period, faCode})
        != 1) {
        if (connection.scalar(QStringLiteral("select count(*) from FA_Depreciation where Period=? and FaCode=?"),
                              {period, faCode})
                .toInt()
            > 0)
            throw core::BusinessError(QStringLiteral("当前行固定资产折旧记录已审核，不能删除！"));
        throw documents::DocumentStateChanged();
    }
    tx.commit();
}

void AuditPeriod(db::Connection &connection, const QString &period, const QString &auditorName)
{
    db::Transaction tx(connection);
    // The flip itself locks the period's rows and decides who audits.
    if (connection.execute(QStringLiteral("update FA_Depreciation set Audit='T',AuditMan=? where Period=? and Audit='F'"),
                           {auditorName, period})
        == 0) {
        // No row was flipped, so the reason is looked up now. The fixed text stands in when the
        // lookup finds none, so that the exception does not carry an empty message.
        const QString refused = AuditRefusal(connection, period);
        throw core::BusinessError(refused.isEmpty() ? QStringLiteral("本期固定资产折旧记录已审核，不能重复审核！") : refused);
    }
    // moveCards takes the rows of the whole period, so the audit has to cover them too. A row
    // still in another state stops the action, and the exception undoes the flip.
    if (connection.scalar(QStringLiteral("select count(*) from FA_Depreciation where Period=? and Audit<>'T'"), {period})
            .toInt()
        > 0)
        throw documents::DocumentStateChanged();
    // Done in the same transaction as the flip, so a row marked as audited and its amount on the
    // card come and go together.
    moveCards(connection, period, 1.0);
    tx.commit();
}

void CancelAuditPeriod(db::Connection &connection, const QString &period)
{
    db::Transaction tx(connection);
    if (connection.execute(QStringLiteral("update FA_Depreciation set Audit='F',AuditMan=? where Period=? and Audit='T'"),
                           {nullText(), period})
        == 0) {
        const QString refused = CancelAuditRefusal(connection, period);
        throw core::BusinessError(refused.isEmpty() ? QStringLiteral("本期固定资产折旧记录还没有审核，不能取消审核！")
                                                    : refused);
    }
    // Tested after the flip, while its locks are held, so that a voucher claim on these rows has
    // to wait. Throwing rolls the flip back.
    if (connection.scalar(QStringLiteral("select count(*) from FA_Depreciation d where Period=? and VoucherNumber<>'' and "
                                         "exists (select 1 from JZPZ_ZB z where z.ID=d.VoucherNumber)"),
                          {period})
            .toInt()
        > 0)
        throw core::BusinessError(QStringLiteral("本期固定资产折旧记录已经生成凭证，不能取消审核！"));
    // Subtracts the amounts the audit added. The rows cannot have changed in between, since
    // SaveWorkload and DeleteRow touch unaudited rows only.
    moveCards(connection, period, -1.0);
    tx.commit();
}

// Books the period's audited depreciation as one voucher and returns its ID. The rows are locked,
// checked and claimed before the lines are built, so an exception at a later step also undoes the
// claim.
QString MakeDepreciationVoucher(db::Connection &connection, const QString &period, const QDate &makeDate,
                                const QString &operatorCode, const QString &operatorName)
{
    db::Transaction tx(connection);
    const QList<QVariantMap> locked = lockPeriod(connection, period, QStringLiteral("FaCode"));
    if (const QString refused = VoucherRefusal(connection, period); !refused.isEmpty())
        throw core::BusinessError(refused);

    const QString id =
        AllocateVoucherNumbers(connection, makeDate, operatorCode, VoucherClass::Depreciation, 1).first();
    // Rows without a number naming a voucher are claimed; any other means a second computer won.
    const int claimed = connection.execute(
        QStringLiteral("update FA_Depreciation set VoucherWord=?,VoucherNumber=? where Period=? and Audit='T' and "
                       "(VoucherNumber is null or VoucherNumber='' or not exists (select 1 from JZPZ_ZB z where "
                       "z.ID=FA_Depreciation.VoucherNumber))"),
        {QStringLiteral("记"), id, period});
    // The claim must reach every row locked above. A smaller count means that some rows already
    // belong to a voucher, and a voucher over the rest would be incomplete.
    if (claimed != locked.size())
        throw core::BusinessError(QStringLiteral("本期固定资产折旧记录已生成凭证，不能重复生成凭证！"));

    Voucher voucher;
    voucher.header.id = voucher.header.voucherNumber = id;
    voucher.header.date = makeDate;
    voucher.header.word = QStringLiteral("记帐");
    voucher.header.maker = voucher.header.auditor = operatorName;
    voucher.header.origin = QLatin1String(kHandOrigin);
    const QList<QVariantMap> lines = rows(
        connection,
        QStringLiteral("select CurDepValue,AccDepSubCode,AccDepSubName,DepExpSubCode,DepExpSubName from "
                       "FA_Depreciation where Period=? order by UseDept,FaCode"),
        {period});
    QList<VoucherLine> credits;
    int order = 0;
    for (const QVariantMap &r : lines) {
        const double amount = number(value(r, "CurDepValue"));
        // A row without a workload, or with an amount of zero, adds no lines. It was claimed all
        // the same and carries the voucher's number.
        if (value(r, "CurDepValue").isNull() || core::isZero(amount, 2))
            continue;
        VoucherLine line;
        line.summary = kSummary;
        VoucherLine debit = accountLine(connection, line, text(value(r, "DepExpSubCode")), text(value(r, "DepExpSubName")));
        debit.debit = amount;
        voucher.lines << debit;
        VoucherLine credit = accountLine(connection, line, text(value(r, "AccDepSubCode")), text(value(r, "AccDepSubName")));
        credit.credit = amount;
        credits << credit;
    }
    voucher.lines << credits;
    // Nothing to book: the exception takes the claim back, so the rows do not keep the number of a
    // voucher that was not written.
    if (voucher.lines.isEmpty())
        throw core::BusinessError(QStringLiteral("本期没有需要计提的折旧金额！"));
    // Numbered only now, when the debits and credits are in their final order.
    for (VoucherLine &l : voucher.lines)
        l.order = ++order;
    WriteVoucher(connection, voucher);
    tx.commit();
    return id;
}

// Decides what becomes of a period's voucher: an audited one is kept and true is returned.
// Otherwise the rows are released and the voucher is deleted, so that a new one can be made, and
// the result is false.
bool SettleDepreciationVoucher(db::Connection &connection, const QString &period, const QString &number)
{
    db::Transaction tx(connection);
    lockPeriod(connection, period, QStringLiteral("FaCode"));
    const QVariant sh = connection.scalar(QStringLiteral("select SH from JZPZ_ZB where ID=?"), {number});
    if (!sh.isNull() && db::convert::toBoolean(sh)) {
        tx.commit();
        return true;
    }
    // Limited to rows with this number, so a link to another voucher is left alone. It also runs
    // when no voucher was found, which clears a number that points nowhere.
    connection.execute(QStringLiteral("update FA_Depreciation set VoucherWord=?,VoucherNumber=? where Period=? and "
                                      "VoucherNumber=?"),
                       {nullText(), nullText(), period, number});
    if (!sh.isNull())
        DeleteVouchers(connection, {number});
    tx.commit();
    return false;
}

} // namespace lumora::accounting::assets
