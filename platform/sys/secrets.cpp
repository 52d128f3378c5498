/*
 * Hashes and checks passwords, and seals secrets that must be read back, all through libsodium.
 * Sealing obtains the installation key through readOrCreateKey, which may write a new key file;
 * opening uses readKey alone and never creates one. The functions that call into libsodium run
 * ensureSodium first. Sealing reports trouble by exception, opening by returning false.
 */
#include "platform/sys/secrets.h"

#include "platform/sys/program_folder.h"

#include <sodium.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <stdexcept>

namespace lumora::sys {

namespace {

const char kSealPrefix[] = "S1:";
const char kKeyFileName[] = "lumora.key";

void ensureSodium()
{
    // The static makes initialisation run once, even with several threads. sodium_init returns 1
    // when the library was already set up, so only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium cannot be initialised");
}

// Overwrites the bytes before the buffer goes back to the heap.
struct WipedBytes
{
    QByteArray bytes;
    ~WipedBytes()
    {
        if (!bytes.isEmpty())
            sodium_memzero(bytes.data(), size_t(bytes.size()));
    }
};

std::optional<QByteArray> readKey()
{
    QFile file(secretKeyPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // One byte more than the key length is requested, so an overlong file fails the size test just
    // as a short one does.
    QByteArray key = file.read(crypto_secretbox_KEYBYTES + 1);
    if (key.size() != crypto_secretbox_KEYBYTES)
        return std::nullopt;
    return key;
}

// Gives the existing key, or creates one only when no key file is there. The key must stay the
// same from then on, since texts sealed under it open with no other.
QByteArray readOrCreateKey()
{
    if (auto key = readKey())
        return *key;
    const QString path = secretKeyPath();
    // A file that exists but gave no key is left alone: replacing it would make everything sealed
    // under the old key unreadable.
    if (QFileInfo::exists(path))
        throw std::runtime_error("安装密钥文件lumora.key已损坏，无法读取");
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char *>(key.data()));
    QFile file(path);
    // NewOnly: when another process created the key meanwhile, its key is the one to use.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (auto existing = readKey())
            return *existing;
        throw std::runtime_error("无法创建安装密钥文件lumora.key");
    }
    // The write is buffered, so a full disk may show only at flush. The partial file is removed,
    // or the next call would take it for a damaged key.
    if (file.write(key) != key.size() || !file.flush()) {
        file.close();
        file.remove();
        throw std::runtime_error("无法写入安装密钥文件lumora.key");
    }
    return key;
}

const unsigned char *bytesOf(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

} // namespace

QString hashPassword(const QString &password)
{
    ensureSodium();
    WipedBytes clear{password.toUtf8()};
    // The encoded text carries the salt and cost settings along with the hash, so verifying needs
    // nothing else stored.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, clear.bytes.constData(), size_t(clear.bytes.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return QString::fromLatin1(out);
}

bool isPasswordHash(const QString &stored)
{
    return stored.startsWith(QLatin1String(crypto_pwhash_argon2id_STRPREFIX));
}

bool verifyPassword(const QString &password, const QString &stored)
{
    // This comes first so that an account without a password accepts only an empty entry.
    if (stored.isEmpty())
        return password.isEmpty();
    ensureSodium();
    WipedBytes clear{password.toUtf8()};
    if (isPasswordHash(stored)) {
        const QByteArray hash = stored.toLatin1();
        return crypto_pwhash_str_verify(hash.constData(), clear.bytes.constData(),
                                        size_t(clear.bytes.size())) == 0;
    }
    WipedBytes expected{stored.toUtf8()};
    // sodium_memcmp reads the same number of bytes from both sides, so the sizes must be equal
    // before it runs.
    return expected.bytes.size() == clear.bytes.size()
           && sodium_memcmp(expected.bytes.constData(), clear.bytes.constData(),
                            size_t(clear.bytes.size())) == 0;
}

QString secretKeyPath()
{
    return programPath(QString::fromLatin1(kKeyFileName));
}

QString encryptSecret(const QString &plain)
{
    // Returning here also means an empty secret never causes a key file to be created.
    if (plain.isEmpty())
        return {};
    ensureSodium();
    WipedBytes key{readOrCreateKey()};
    WipedBytes clear{plain.toUtf8()};
    // Layout: 24 bytes nonce, 16 bytes authentication tag, then as many bytes as the clear text. A
    // 5-byte secret gives 45 bytes, which is 60 base64 characters after the prefix.
    QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.bytes.size(),
                   Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    // A nonce must not repeat under the same key. It is not secret and travels in front of the
    // box, where decryptSecret finds it.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, bytesOf(clear.bytes),
                          (unsigned long long)clear.bytes.size(), nonce, bytesOf(key.bytes));
    return QString::fromLatin1(kSealPrefix) + QString::fromLatin1(out.toBase64());
}

bool decryptSecret(const QString &sealed, QString &plain)
{
    // Cleared first so that each failing return leaves it empty; `sealed` and `plain` must
    // therefore not be the same string.
    plain.clear();
    if (sealed.isEmpty())
        return true;
    if (!sealed.startsWith(QLatin1String(kSealPrefix)))
        return false;
    // sizeof counts the closing zero, so 4 - 1 skips the three prefix characters. Without the
    // abort flag Qt would skip invalid characters instead of reporting them.
    const auto decoded = QByteArray::fromBase64Encoding(
        sealed.mid(int(sizeof(kSealPrefix)) - 1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    const QByteArray &box = *decoded;
    // Anything under 40 bytes would make the clear-text size below negative; exactly 40 is a box
    // around an empty text.
    if (box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return false;
    ensureSodium();
    const auto key = readKey();
    if (!key)
        return false;
    WipedBytes keyBytes{*key};
    WipedBytes clear{QByteArray(box.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES,
                                Qt::Uninitialized)};
    const unsigned char *nonce = bytesOf(box);
    // The tag is checked before anything is decrypted, so a wrong key or a changed byte ends here.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(clear.bytes.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   (unsigned long long)(box.size() - crypto_secretbox_NONCEBYTES),
                                   nonce, bytesOf(keyBytes.bytes)) != 0)
        return false;
    plain = QString::fromUtf8(clear.bytes);
    return true;
}

} // namespace lumora::sys
