/*
 * Decides whether a card may be used, finds who holds a number, and writes a member together with
 * its cards. The checks are plain reads that return small result structs, with a refusal text
 * ready to show. SaveMemberWithCards builds on them: it completes the cached rows first, then
 * looks up new numbers with HolderOfCard inside the transaction, and applies both datasets before
 * the commit. The caches are marked as done only after that commit, so a refused or failed save
 * leaves the edits with the caller.
 */
#include "members/cards/card_rules.h"

#include "core/figures/expiry.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"
#include "platform/db/error.h"

#include <QSqlQuery>

#include <stdexcept>

namespace lumora::members {

namespace {

// Trimming here means a column of blanks counts as empty in the required check, and padded codes
// compare equal.
QString text(const db::Dataset &ds, const char *field)
{
    return ds.FieldByName(QLatin1String(field)).AsString().trimmed();
}

// A refusal raised inside the save's transaction; it rolls the transaction back.
struct CardTaken : std::runtime_error
{
    // The QString is kept beside the base class's std::string so the handler can show it without
    // converting back.
    explicit CardTaken(const QString &message) : std::runtime_error(message.toStdString()), text(message) {}
    QString text;
};

// The numbers on the card rows that the member did not hold when they were read.
QStringList newNumbers(db::Dataset &cards, const QSet<QString> &loaded)
{
    // With A loaded and rows A, B and an empty one, the result is just B. ValueAt counts rows from
    // 0, whereas SetRecNo in the save counts from 1.
    QStringList numbers;
    for (int row = 0; row < cards.RecordCount(); ++row) {
        const QString card = cards.ValueAt(row, cards.FieldByName(QStringLiteral("CARD"))).toString().trimmed();
        if (!card.isEmpty() && !loaded.contains(card))
            numbers << card;
    }
    return numbers;
}

} // namespace

QString CardNumberFromTrack(const QString &text)
{
    const QString t = text.trimmed();
    // ";?" gives an empty number. Text with just one of the two marks, such as ";88", is returned
    // whole.
    if (t.size() >= 2 && t.startsWith(QLatin1Char(';')) && t.endsWith(QLatin1Char('?')))
        return t.mid(1, t.size() - 2).trimmed();
    return t;
}

CardCheck CheckCardForUse(const db::Connection &c, const QString &card, const QDate &businessDate)
{
    // Starts out as "does not exist", which stands if no row is found. The left join keeps a card
    // whose member is gone, so that case gets its own message instead of this one.
    CardCheck check{QStringLiteral("该会员卡号不存在！"), {}};
    // The member's row comes with the card: one key read for both, prepared once per connection.
    c.read(QStringLiteral("select C.KHBM,C.YXQZ,C.STATE,B.BM from HY_CARD C left join BM_WLDW B on B.BM=C.KHBM "
                          "where C.CARD=?"),
           {card}, [&](QSqlQuery &q) {
               if (!q.next())
                   return;
               const QDate expires = core::ExpiryDate(q.value(1));
               const QString state = db::convert::toText(q.value(2)).trimmed();
               // The last valid day itself still passes, and a card without a valid date does not
               // expire. Expiry is tested before the state, so a lost card that has also expired
               // is reported as expired.
               if (expires.isValid() && expires < businessDate)
                   check.refusal = QStringLiteral("该会员卡号已过期！\r\r有效期至：") + expires.toString(QStringLiteral("yyyy-MM-dd"));
               else if (state != kCardInUse)
                   check.refusal = QStringLiteral("该会员卡号已") + state + QStringLiteral("！");
               else if (q.value(3).isNull())
                   check.refusal = QStringLiteral("该会员卡号对应的会员不存在！");
               else
                   check = {{}, db::convert::toText(q.value(0)).trimmed()};
           });
    return check;
}

QString FirstCardInUse(const db::Connection &c, const QString &member)
{
    // Ordered by number so the choice is repeatable: with K-C3 and K-C2 both in use, K-C2 is
    // returned. The expiry date plays no part here.
    QSqlQuery q = c.query(QStringLiteral("select CARD from HY_CARD where KHBM=? and STATE=? order by CARD"),
                          {member, kCardInUse});
    return q.next() ? db::convert::toText(q.value(0)).trimmed() : QString();
}

CardHolder HolderOfCard(const db::Connection &c, const QString &card)
{
    CardHolder holder;
    QSqlQuery q = c.query(QStringLiteral("select C.KHBM,B.BM,B.MC from HY_CARD C left join BM_WLDW B on B.BM=C.KHBM "
                                         "where C.CARD=?"),
                          {card});
    // A free number comes back as the default holder, with held false.
    if (!q.next())
        return holder;
    holder.held = true;
    holder.member = db::convert::toText(q.value(0)).trimmed();
    // The left join yields a null B.BM when the member is gone; label then stays empty, so test
    // orphan before using it.
    holder.orphan = q.value(1).isNull();
    if (!holder.orphan)
        holder.label = db::convert::toText(q.value(1)).trimmed() + QLatin1Char('-') + db::convert::toText(q.value(2)).trimmed();
    return holder;
}

QString CardTakenText(const CardHolder &holder)
{
    return QStringLiteral("该卡号已被[") + holder.label + QStringLiteral("]使用!");
}

QString WithMedicalHistory(const QString &history, const QString &item, bool ticked)
{
    const QString sep = QStringLiteral("、");
    if (ticked) {
        if (history.contains(item))
            return history;
        return history.isEmpty() ? item : history + sep + item;
    }
    QString out = history;
    // The item goes with its separator first, then alone for the last place. From "糖尿病、儿童用药",
    // dropping 糖尿病 leaves "儿童用药"; dropping 儿童用药 leaves "糖尿病、", and the trailing mark is cut below.
    out.remove(item + sep);
    out.remove(item);
    if (out.endsWith(sep))
        out.chop(sep.size());
    return out;
}

MemberSave SaveMemberWithCards(db::Connection &c, db::Dataset &member, db::Dataset &cards,
                               const QSet<QString> &loadedCards)
{
    MemberSave result;
    // Values still being edited must be posted first, or the checks below would not work on a
    // settled row.
    if (member.State() != db::DatasetState::Browse)
        member.Post();
    const struct
    {
        const char *field;
        const char *caption;
    } required[] = {{"LB", "会员类别"}, {"BM", "会员编码"}, {"MC", "会员名称"}};
    // Stops at the first empty column in the order listed, before any card row is touched.
    for (const auto &r : required)
        if (text(member, r.field).isEmpty()) {
            result.refusal = QStringLiteral("当前行的[") + QString::fromUtf8(r.caption) + QStringLiteral("]还没有填写呢！");
            result.focusField = QLatin1String(r.field);
            return result;
        }
    if (cards.State() != db::DatasetState::Browse)
        cards.Post();
    const QString code = text(member, "BM");
    const QString name = text(member, "MC");
    // Runs from the last row up because Delete() shifts the later rows down: when row 2 of 3 goes,
    // old row 3 has already been handled and row 1 is next.
    for (int row = cards.RecordCount(); row >= 1; --row) {
        cards.SetRecNo(row);
        if (text(cards, "CARD").isEmpty()) {
            cards.Delete();
            continue;
        }
        // Rows that already match are not edited, which keeps unchanged cards out of the updates.
        // A new member's code may have been typed after its cards were added.
        if (text(cards, "KHBM") != code || text(cards, "KHMC") != name) {
            cards.Edit();
            cards.FieldByName(QStringLiteral("KHBM")).SetAsString(code);
            cards.FieldByName(QStringLiteral("KHMC")).SetAsString(name);
            cards.Post();
        }
    }
    // Built outside the try because the last handler needs it too.
    const QStringList fresh = newNumbers(cards, loadedCards);
    try {
        db::Transaction tx(c);
        for (const QString &card : fresh) {
            const CardHolder holder = HolderOfCard(c, card);
            if (!holder.held)
                continue;
            if (!holder.orphan)
                throw CardTaken(CardTakenText(holder));
            // A deleted member's card gives its number up to the new one.
            c.execute(QStringLiteral("delete from HY_CARD where CARD=?"), {card});
        }
        // Applied but not yet committed: CommitUpdates waits until the transaction has succeeded.
        cards.ApplyUpdates(false);
        member.ApplyUpdates(false);
        tx.commit();
    } catch (const CardTaken &taken) {
        // This handler has to precede the general one, since CardTaken is also a std::exception
        // and would otherwise end up in error instead of refusal.
        result.refusal = taken.text;
        result.focusField = QStringLiteral("CARD");
        return result;
    } catch (const std::exception &e) {
        // Another till may have issued the same number meanwhile: name its holder then.
        for (const QString &card : fresh)
            if (const CardHolder holder = HolderOfCard(c, card); holder.held && !holder.orphan) {
                result.refusal = CardTakenText(holder);
                result.focusField = QStringLiteral("CARD");
                return result;
            }
        // Reached when no other member holds one of the new numbers, so the failure had another
        // cause and its own text is passed on.
        result.error = QString::fromUtf8(e.what());
        return result;
    }
    cards.CommitUpdates();
    member.CommitUpdates();
    return result;
}

} // namespace lumora::members
