#include "members/cards/card_actions.h"

#include "core/session/messages.h"
#include "members/cards/card_entry.h"
#include "members/cards/card_issue.h"
#include "platform/ui/messages.h"

namespace lumora::members {

void OpenCardIssue(QWidget *owner, const QString &member)
{
    const std::unique_ptr<TFormHY_Card_Sale> form = TFormHY_Card_Sale::CreateForMember(owner, member);
    ui::runModal(*form);
}

void OpenRecharge(QWidget *owner, const QString &member)
{
    core::ShowMsgBox(owner, core::UnavailableFeatureText(QStringLiteral("充值")), QStringLiteral("提示："),
                     core::MB_OK | core::MB_ICONINFORMATION);
    (void)member;
}

void OpenRedemption(QWidget *owner, const QString &member)
{
    core::ShowMsgBox(owner, core::UnavailableFeatureText(QStringLiteral("兑现积分")), QStringLiteral("提示："),
                     core::MB_OK | core::MB_ICONINFORMATION);
    (void)member;
}

void RegisterCardWindows(forms::ModuleRegistry &)
{
    core::SetMemberCardWindowFactory([](QWidget *parent) { return new TFormInputCard(parent); });
}

} // namespace lumora::members
