#pragma once

// The card entry window as a test wants it: installed for the scope of the object, it hands back
// the member and card it was given, or nothing when the window is cancelled. The responder sees
// it as "TFormInputCard".

#include "core/members/member_card.h"

#include <QString>

namespace lumora::testing {

class FakeMemberCardWindow : public core::MemberCardWindow
{
public:
    FakeMemberCardWindow(QWidget *parent, QString member, QString card)
        : core::MemberCardWindow(parent), m_member(std::move(member)), m_card(std::move(card))
    {
        setObjectName(QStringLiteral("TFormInputCard"));
    }
    QString MemberCode() const override { return m_member; }
    QString CardNumber() const override { return m_card; }

private:
    QString m_member, m_card;
};

class FakeMemberCardEntry
{
public:
    FakeMemberCardEntry(const QString &member, const QString &card)
    {
        core::SetMemberCardWindowFactory(
            [member, card](QWidget *parent) { return new FakeMemberCardWindow(parent, member, card); });
    }
    ~FakeMemberCardEntry() { core::SetMemberCardWindowFactory({}); }
    FakeMemberCardEntry(const FakeMemberCardEntry &) = delete;
    FakeMemberCardEntry &operator=(const FakeMemberCardEntry &) = delete;
};

} // namespace lumora::testing
