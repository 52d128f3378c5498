/*
 * Runs the card entry window through an installed factory: SetMemberCardWindowFactory keeps it in
 * one process-wide slot, and InputMemberCard reads that slot, runs the window modally and copies
 * its answers out.
 */
#include "core/members/member_card.h"

#include "core/session/messages.h"
#include "platform/ui/messages.h"

#include <QCoreApplication>

#include <memory>

namespace lumora::core {

namespace {

MemberCardWindowFactory &memberCardFactory()
{
    static MemberCardWindowFactory factory;
    return factory;
}

} // namespace

void SetMemberCardWindowFactory(MemberCardWindowFactory factory)
{
    memberCardFactory() = std::move(factory);
}

bool InputMemberCard(QString &memberCode, QString &cardNumber, QWidget *parent)
{
    // Cleared first, so each path that returns false leaves both strings empty, whatever the
    // caller passed in.
    memberCode.clear();
    cardNumber.clear();
    const MemberCardWindowFactory &factory = memberCardFactory();
    if (!factory) {
        ShowMsgBox(parent, UnavailableFeatureText(QStringLiteral("会员卡号输入")), QStringLiteral("提示："),
                   MB_OK | MB_ICONINFORMATION);
        return false;
    }
    bool found = false;
    {
        // The inner scope destroys the window before processEvents runs below.
        std::unique_ptr<MemberCardWindow> window(factory(parent));
        if (!window)
            return false;
        if (ui::runModal(*window) == QDialog::Accepted && !window->MemberCode().isEmpty()) {
            memberCode = window->MemberCode();
            cardNumber = window->CardNumber();
            found = true;
        }
    }
    QCoreApplication::processEvents();
    return found;
}

} // namespace lumora::core
