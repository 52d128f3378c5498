/*
 * Checks how card passwords are compared and stored. The first two tests need no database: a table
 * sets typed against stored values, and a second test checks what a change would store. The
 * parameterised test then seeds HY_CARD rows and reads and changes them through StoredCardPassword
 * and SetCardPassword, so the same rules are checked on values that went through a table.
 */
#include "core/members/card_password.h"

#include "core/text/md5.h"
#include "platform/sys/secrets.h"
#include "testing/rules_fixture.h"

#include <gtest/gtest.h>

namespace lumora::core {
namespace {

TEST(CardPassword, EveryStoredFormIsChecked)
{
    // One hash serves three rows of the table: the right password, a wrong one and an empty one.
    const QString hash = sys::hashPassword(QStringLiteral("8866"));
    const struct
    {
        QString stored;
        QString typed;
        bool matches;
    } cases[] = {
        {QString(), QStringLiteral(""), true},
        {QString(), QStringLiteral("1"), false},
        {hash, QStringLiteral("8866"), true},
        {hash, QStringLiteral("8867"), false},
        {hash, QStringLiteral(""), false},
        // A digest written by an earlier installation.
        {md5Hex(QStringLiteral("8866")), QStringLiteral("8866"), true},
        {md5Hex(QStringLiteral("8866")), QStringLiteral("8867"), false},
        // Typing the digest itself does not open the card.
        {md5Hex(QStringLiteral("8866")), md5Hex(QStringLiteral("8866")), false},
        // Plain text, compared exactly; a lower-case digest-looking value is plain text too.
        {QStringLiteral("abc"), QStringLiteral("abc"), true},
        {QStringLiteral("abc"), QStringLiteral("ABC"), false},
        {md5Hex(QStringLiteral("x")).toLower(), QStringLiteral("x"), false},
        {md5Hex(QStringLiteral("x")).toLower(), md5Hex(QStringLiteral("x")).toLower(), true},
    };
    // The rows share one EXPECT, so the stored and typed values are printed to tell which row
    // failed.
    for (const auto &c : cases)
        EXPECT_EQ(CardPasswordMatches(c.typed, c.stored), c.matches)
            << c.stored.toStdString() << " / " << c.typed.toStdString();
}

TEST(CardPassword, AChangeStoresAHashAndEmptyClears)
{
    // The password mixes Chinese characters with a digit, so text outside ASCII is hashed and
    // matched too.
    const QString stored = CardPasswordToStore(QStringLiteral("会员1"));
    EXPECT_TRUE(sys::isPasswordHash(stored));
    EXPECT_TRUE(CardPasswordMatches(QStringLiteral("会员1"), stored));
    EXPECT_TRUE(CardPasswordToStore(QString()).isEmpty());
}

class CardPasswordTest : public coretest::CoreTest
{
};

TEST_P(CardPasswordTest, LegacyValuesOpenAndAChangeStoresArgon2id)
{
    // A1 starts with a digest and A2 with plain text, so both older forms are read back from a
    // row.
    insert(QStringLiteral("HY_CARD"), {{"CARD", "A1"}, {"KHBM", "0001"}, {"STATE", "在用"}, {"MM", md5Hex("123")}});
    insert(QStringLiteral("HY_CARD"), {{"CARD", "A2"}, {"KHBM", "0001"}, {"STATE", "在用"}, {"MM", "old"}});
    EXPECT_TRUE(CardPasswordMatches(QStringLiteral("123"), StoredCardPassword(main(), QStringLiteral("A1"))));
    EXPECT_TRUE(CardPasswordMatches(QStringLiteral("old"), StoredCardPassword(main(), QStringLiteral("A2"))));

    ASSERT_TRUE(SetCardPassword(main(), QStringLiteral("A2"), QStringLiteral("new")));
    const QString stored = StoredCardPassword(conn(), QStringLiteral("A2"));
    EXPECT_TRUE(sys::isPasswordHash(stored));
    EXPECT_TRUE(CardPasswordMatches(QStringLiteral("new"), stored));
    EXPECT_FALSE(CardPasswordMatches(QStringLiteral("old"), stored));

    ASSERT_TRUE(SetCardPassword(main(), QStringLiteral("A1"), QString()));
    EXPECT_TRUE(StoredCardPassword(conn(), QStringLiteral("A1")).isEmpty());
    // No row was inserted for this card number, so the change has to report false.
    EXPECT_FALSE(SetCardPassword(main(), QStringLiteral("nope"), QStringLiteral("x")));
}

LUMORA_INSTANTIATE_ENGINES(CardPasswordTest);

} // namespace
} // namespace lumora::core
