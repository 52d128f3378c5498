/*
 * Runs InputMemberCard against a fake window and a scripted answer, so no user is needed. One test
 * walks the combinations of dialog result and member code, and the other covers the call without a
 * factory.
 */
#include "core/members/member_card.h"

#include "core/session/messages.h"
#include "testing/fake_member_card.h"
#include "testing/responder.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QScopeGuard>

namespace lumora::core {
namespace {

using ::lumora::testing::FakeMemberCardWindow;
using ::lumora::testing::ScriptedResponder;

TEST(InputMemberCard, HandsBackTheMemberOnlyOnOkWithAMember)
{
    const struct
    {
        const char *member;
        int result;
        bool found;
    } cases[] = {
        {"0007", QDialog::Accepted, true},
        {"0007", QDialog::Rejected, false},
        // OK after a failed check: no member, no card.
        {"", QDialog::Accepted, false},
    };
    for (const auto &c : cases) {
        // QPointer turns null when the window is destroyed, which the last check of the loop
        // relies on.
        QPointer<QDialog> shown;
        SetMemberCardWindowFactory([&](QWidget *) {
            auto *w = new FakeMemberCardWindow(nullptr, QString::fromLatin1(c.member), QStringLiteral("8800766550"));
            shown = w;
            return w;
        });
        // The factory refers to locals of this iteration, so it is removed before they go out of
        // scope.
        const auto unregister = qScopeGuard([] { SetMemberCardWindowFactory({}); });
        ScriptedResponder responder;
        responder.expectDialog(QStringLiteral("TFormInputCard"), [&](QDialog &) { return c.result; });
        // The old text proves that a refused entry empties both strings.
        QString member = QStringLiteral("stale"), card = QStringLiteral("stale");
        EXPECT_EQ(InputMemberCard(member, card), c.found) << c.member << c.result;
        EXPECT_EQ(member, c.found ? QStringLiteral("0007") : QString());
        EXPECT_EQ(card, c.found ? QStringLiteral("8800766550") : QString());
        EXPECT_TRUE(shown.isNull()) << "the window is freed";
    }
}

TEST(InputMemberCard, WithoutTheWindowTellsTheUser)
{
    // Needs the empty factory that the guard above leaves behind.
    ScriptedResponder responder;
    responder.expectMessage(UnavailableFeatureText(QStringLiteral("会员卡号输入")), ui::Answer::Ok);
    QString member, card;
    EXPECT_FALSE(InputMemberCard(member, card));
}

} // namespace
} // namespace lumora::core
