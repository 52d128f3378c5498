/*
 * Passes member notices to one replaceable sender shared by the whole program. SaleNotice builds
 * the notice from a posted header, and SendMemberNotice hands it on after the commit, turning an
 * open transaction or a throwing sender into a log warning.
 */
#include "core/trade/member_notices.h"

#include "core/session/data_module.h"
#include "platform/db/connection.h"
#include "platform/db/dataset.h"

#include <QDebug>

#include <exception>

namespace lumora::core {

namespace {

MemberNoticeSender &sender()
{
    // Built on first use, so it exists before any start-up code that sets it.
    static MemberNoticeSender instance;
    return instance;
}

} // namespace

void SetMemberNoticeSender(MemberNoticeSender s)
{
    sender() = std::move(s);
}

MemberNotice SaleNotice(const db::Dataset &header, const QString &cardNumber)
{
    MemberNotice n;
    n.event = MemberNotice::Event::Sale;
    n.cardNumber = cardNumber;
    // A closed or empty header still gives a Sale notice with the card, but without customer or
    // document and with zero amounts.
    if (!header.Active() || header.IsEmpty())
        return n;
    n.memberCode = header.FieldByName(QStringLiteral("DWBM")).AsString();
    n.documentId = header.FieldByName(QStringLiteral("ID")).AsString();
    n.amount = header.FieldByName(QStringLiteral("ZJE")).AsFloat();
    n.points = header.FieldByName(QStringLiteral("BCJF")).AsFloat();
    return n;
}

void SendMemberNotice(const MemberNotice &notice) noexcept
{
    if (!sender())
        return;
    // A gateway's wait must never hold a document's locks.
    if (FormDM && FormDM->MainConnection && FormDM->MainConnection->inTransaction()) {
        qWarning("member notice for %s dropped: a transaction is open", qPrintable(notice.documentId));
        return;
    }
    // The function is noexcept, so an exception leaving it would end the program.
    try {
        sender()(notice);
    } catch (const std::exception &e) {
        qWarning("member notice for %s failed: %s", qPrintable(notice.documentId), e.what());
    } catch (...) {
        qWarning("member notice for %s failed", qPrintable(notice.documentId));
    }
}

} // namespace lumora::core
