#pragma once

#include <QDate>
#include <QSet>
#include <QString>

namespace lumora::db {
class Connection;
class Dataset;
}

// The member-card rules the card windows share: what a card number is, when a card may be used,
// who holds a number, and the one save of a member with its cards.
namespace lumora::members {

inline const QString kCardInUse = QStringLiteral("在用");

// The number inside a magnetic track's sentinels (";8800766550?" is 8800766550); other text as
// typed, trimmed.
QString CardNumberFromTrack(const QString &text);

// A card offered at the counter or on a document: usable while in use and valid on the date.
struct CardCheck
{
    QString refusal; // empty when the card may be used
    QString member;  // KHBM of a usable card
};
CardCheck CheckCardForUse(const db::Connection &connection, const QString &card, const QDate &businessDate);

// The first card in use of the member (by number); empty when it has none.
QString FirstCardInUse(const db::Connection &connection, const QString &member);

// Who holds a card number. `orphan`: a card row whose member no longer exists.
struct CardHolder
{
    bool held = false;
    bool orphan = false;
    QString member;
    QString label; // "code-name" of a member that exists
};
CardHolder HolderOfCard(const db::Connection &connection, const QString &card);
// "该卡号已被[code-name]使用!"
QString CardTakenText(const CardHolder &holder);

// The medical history JWBS with `item` ticked in (appended after "、" unless there) or out.
QString WithMedicalHistory(const QString &history, const QString &item, bool ticked);

// Saves the member's current row and its card rows (both cached, as the card issue dialog keeps
// them) in one transaction. `loadedCards` are the numbers the member held when its cards were
// read: any other number on a card row is checked again under the transaction, a deleted member's
// card holding it is removed there, and one another member holds refuses the save. Card rows
// without a number are dropped first and every card gets the member's code and name.
struct MemberSave
{
    QString refusal;    // nothing was written: an empty required column, or a number another member holds
    QString focusField; // the member column ("LB", "BM", "MC") or "CARD" the refusal is about
    QString error;      // the reason the transaction failed; nothing was written
    bool ok() const { return refusal.isEmpty() && error.isEmpty(); }
};
MemberSave SaveMemberWithCards(db::Connection &connection, db::Dataset &member, db::Dataset &cards,
                               const QSet<QString> &loadedCards);

} // namespace lumora::members
