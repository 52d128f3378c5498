/*
 * Opens the issue, recharge and redemption windows for a member and installs the factory that
 * creates TFormInputCard. Each Open function owns its window through a unique_ptr, so the window
 * is destroyed when its modal run ends.
 */
#include "members/cards/card_actions.h"

#include "members/cards/card_entry.h"
#include "members/cards/card_issue.h"
#include "members/recharge_form.h"
#include "members/redemption_form.h"
#include "platform/ui/messages.h"

namespace lumora::members {

void OpenCardIssue(QWidget *owner, const QString &member)
{
    const std::unique_ptr<TFormHY_Card_Sale> form = TFormHY_Card_Sale::CreateForMember(owner, member);
    ui::runModal(*form);
}

void OpenRecharge(QWidget *owner, const QString &member)
{
    // A null form means there is nothing to open, and the call ends quietly.
    if (const std::unique_ptr<TFormJS_CZD> form = TFormJS_CZD::CreateForMember(owner, member))
        form->ShowModal();
}

void OpenRedemption(QWidget *owner, const QString &member)
{
    if (const std::unique_ptr<TFormHY_DFD> form = TFormHY_DFD::CreateForMember(owner, member))
        form->ShowModal();
}

void RegisterCardWindows(forms::ModuleRegistry &)
{
    core::SetMemberCardWindowFactory([](QWidget *parent) { return new TFormInputCard(parent); });
}

} // namespace lumora::members
