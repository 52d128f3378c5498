#pragma once

#include <QString>

#include <functional>

namespace lumora::db {
class Dataset;
}

namespace lumora::core {

// A member's notice of a committed event: a recharge, or a sale to a member.
struct MemberNotice
{
    enum class Event { Recharge, Sale };
    Event event = Event::Recharge;
    QString memberCode;  // BM_WLDW.BM
    QString cardNumber;  // the sale's card, empty for a recharge (the sender looks one up)
    QString documentId;  // the document the notice is about
    double amount = 0;   // a recharge's HJ, a sale's ZJE
    double points = 0;   // a sale's BCJF
};

// Sends the notice by text message or WeChat as the settings say. Call it after the document's
// transaction has committed: a request made while the main connection is inside a transaction is
// dropped, and whatever the sender does (an error, a refused gateway) never reaches the caller.
// Without a sender set it does nothing.
void SendMemberNotice(const MemberNotice &notice) noexcept;

// The notice of a posted sales slip (an XSD_ZB header as it stands after the commit): its
// customer DWBM, total ZJE and points BCJF, with the card the sale named. The sender sends it
// only when the customer is a member.
MemberNotice SaleNotice(const db::Dataset &header, const QString &cardNumber);

// The messaging module sets the sender; tests set a recorder and reset it with nullptr.
using MemberNoticeSender = std::function<void(const MemberNotice &)>;
void SetMemberNoticeSender(MemberNoticeSender sender);

} // namespace lumora::core
