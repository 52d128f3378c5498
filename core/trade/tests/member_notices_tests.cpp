/*
 * Checks when a member notice reaches the installed sender: outside a transaction it does, inside
 * one it is dropped and not delivered later, and an exception from the sender stays inside
 * SendMemberNotice.
 */
#include "core/trade/member_notices.h"

#include "platform/db/connection.h"
#include "testing/rules_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace lumora;
using namespace lumora::core;

namespace {

class MemberNoticesTest : public coretest::CoreTest
{
protected:
    void TearDown() override
    {
        // The sender outlives a test, and one of them captures the local `sent` by reference, so
        // it must be removed here.
        SetMemberNoticeSender(nullptr);
        CoreTest::TearDown();
    }
};

TEST_P(MemberNoticesTest, SentOnlyOutsideATransactionAndNeverRaises)
{
    SendMemberNotice({});  // no sender: nothing happens

    std::vector<QString> sent;
    SetMemberNoticeSender([&](const MemberNotice &n) { sent.push_back(n.documentId); });
    MemberNotice notice;
    notice.memberCode = QStringLiteral("H1");
    notice.documentId = QStringLiteral("CZ1");
    notice.amount = 550;
    SendMemberNotice(notice);
    {
        // The transaction covers CZ2 only; CZ3 is sent after it has closed.
        db::Transaction tx(main());
        notice.documentId = QStringLiteral("CZ2");
        SendMemberNotice(notice);
    }
    notice.documentId = QStringLiteral("CZ3");
    SendMemberNotice(notice);
    EXPECT_EQ(sent, (std::vector<QString>{QStringLiteral("CZ1"), QStringLiteral("CZ3")}));

    SetMemberNoticeSender([](const MemberNotice &) { throw std::runtime_error("gateway refused"); });
    EXPECT_NO_THROW(SendMemberNotice(notice));
}

LUMORA_INSTANTIATE_ENGINES(MemberNoticesTest);

} // namespace
