/*
 * Checks password hashing and the sealing of secrets, including the key file behind it. The secret
 * tests run with LUMORA_HOME set to a fresh temporary folder, so each starts without a key and the
 * first encryptSecret creates one. Refusals are tested with altered texts, a different program
 * folder and a damaged key file.
 */
#include "platform/sys/secrets.h"

#include "platform/sys/tests/scoped_env.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace lumora::sys {
namespace {

TEST(PasswordHashTest, HashVerifiesOnlyItsOwnPassword)
{
    const QString hash = hashPassword(QStringLiteral("Abc密码1"));
    EXPECT_TRUE(isPasswordHash(hash));
    EXPECT_TRUE(hash.startsWith(QLatin1String("$argon2id$")));
    EXPECT_FALSE(hash.contains(QLatin1String("Abc")));
    EXPECT_TRUE(verifyPassword(QStringLiteral("Abc密码1"), hash));
    // Differences in letter case, a missing last character, an added space and an empty entry must
    // all fail.
    for (const char *wrong : {"abc密码1", "Abc密码", "Abc密码1 ", ""})
        EXPECT_FALSE(verifyPassword(QString::fromUtf8(wrong), hash)) << wrong;
    // Salted: the same password never gives the same text twice.
    EXPECT_NE(hashPassword(QStringLiteral("Abc密码1")), hash);
}

TEST(PasswordHashTest, StoredValuesThatAreNotHashes)
{
    // The last case has the hash prefix, so it goes to libsodium, which rejects the malformed
    // text; it is not compared as a clear password.
    struct Case
    {
        const char *typed;
        const char *stored;
        bool matches;
    } cases[] = {
        {"", "", true},         // no password set
        {"x", "", false},
        {"123", "123", true},   // an unconverted clear password is compared exactly
        {"ABC", "abc", false},
        {"12", "123", false},
        {"1234", "123", false},
        {"", "123", false},
        {"x", "$argon2id$v=19$m=65536,t=2,p=1$broken", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(verifyPassword(QString::fromUtf8(c.typed), QString::fromUtf8(c.stored)), c.matches)
            << c.typed << " vs " << c.stored;
}

class SecretTest : public ::testing::Test
{
protected:
    QTemporaryDir m_home;
    // Needs m_home's path, so it must stay declared after it.
    testing::ScopedEnv m_env{"LUMORA_HOME", m_home.path()};
};

TEST_F(SecretTest, RoundTripWithKeyFileOfModeOwnerOnly)
{
    EXPECT_FALSE(QFileInfo::exists(secretKeyPath()));
    const QString sealed = encryptSecret(QStringLiteral("p@ss'word 口令"));
    ASSERT_TRUE(QFileInfo::exists(secretKeyPath()));
    EXPECT_EQ(QFileInfo(secretKeyPath()).absolutePath(), QFileInfo(m_home.path()).absoluteFilePath());
    // Qt reports the current user's rights beside the owner's, so mode 0600 shows as four flags. A
    // right for group or others would break the equality.
    EXPECT_EQ(QFile::permissions(secretKeyPath()) & 0x7777,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_FALSE(sealed.contains(QLatin1String("word")));
    EXPECT_NE(encryptSecret(QStringLiteral("p@ss'word 口令")), sealed); // fresh nonce each time

    // Starts with other text to show that the result replaces it.
    QString plain = QStringLiteral("junk");
    ASSERT_TRUE(decryptSecret(sealed, plain));
    EXPECT_EQ(plain, QStringLiteral("p@ss'word 口令"));

    EXPECT_EQ(encryptSecret(QString()), QString());
    ASSERT_TRUE(decryptSecret(QString(), plain));
    EXPECT_TRUE(plain.isEmpty());
}

TEST_F(SecretTest, ChangedOrForeignTextsAreRefused)
{
    const QString sealed = encryptSecret(QStringLiteral("secret"));
    // Skips "S1:" and decodes the rest: 24 + 16 + 6 = 46 bytes for this secret. The last byte
    // belongs to the encrypted text, so flipping one bit of it must fail the tag check.
    QByteArray raw = QByteArray::fromBase64(sealed.mid(3).toLatin1());
    raw[raw.size() - 1] = char(raw[raw.size() - 1] ^ 1);
    const QString tampered = QStringLiteral("S1:") + QString::fromLatin1(raw.toBase64());

    QString plain;
    // In turn: a changed byte, no prefix, invalid base64, only 3 decoded bytes, and a cut text.
    // Dropping the last four characters leaves valid base64 of 45 bytes, one too few, so only the
    // tag check catches it.
    for (const QString &bad : {tampered, QStringLiteral("secret"), QStringLiteral("S1:!!notbase64"),
                               QStringLiteral("S1:AAAA"), sealed.left(sealed.size() - 4)}) {
        plain = QStringLiteral("junk");
        EXPECT_FALSE(decryptSecret(bad, plain)) << bad.toStdString();
        EXPECT_TRUE(plain.isEmpty());
    }

    // Another installation's key opens nothing sealed here.
    QTemporaryDir other;
    testing::ScopedEnv env("LUMORA_HOME", other.path());
    // The new folder holds no key yet and opening does not create one, so the missing key causes
    // this refusal. The encryptSecret call below then makes that folder's own key.
    EXPECT_FALSE(decryptSecret(sealed, plain));
    const QString sealedThere = encryptSecret(QStringLiteral("secret"));
    ASSERT_TRUE(decryptSecret(sealedThere, plain));
    EXPECT_EQ(plain, QStringLiteral("secret"));
}

TEST_F(SecretTest, DamagedKeyFileIsNotReplaced)
{
    QFile key(secretKeyPath());
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    // Five bytes instead of a full key: the file exists but is unusable, which must raise an error
    // and leave its content as it was.
    key.write("short");
    key.close();
    EXPECT_THROW(encryptSecret(QStringLiteral("x")), std::runtime_error);
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    EXPECT_EQ(key.readAll(), QByteArray("short"));
}

} // namespace
} // namespace lumora::sys
