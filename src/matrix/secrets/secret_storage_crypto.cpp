/*
 * Seals and opens secrets with OpenSSL's HKDF, HMAC and PBKDF2 and the e2ee AES-CTR helper.
 * encrypt and decrypt both begin with derive, which turns the storage key and the secret's name
 * into one AES and one HMAC key, so a secret opens only under the name it was sealed with. decrypt
 * compares the MAC before it decrypts, and checkKey runs encrypt on a known plaintext and compares
 * just the MAC. The functions share no state.
 */
#include "matrix/secrets/secret_storage_crypto.h"

#include "matrix/e2ee/aes_ctr.h"
#include "matrix/e2ee/base64.h"
#include "matrix/errors/matrix_error.h"

#include <QRandomGenerator>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>

#include <memory>

namespace ostrel::matrix::secrets::secret_storage {

namespace {

struct Keys
{
    QByteArray aes;
    QByteArray hmac;
};

[[noreturn]] void fail(const char *what)
{
    throw MatrixError::protocol(QStringLiteral("secret storage: %1 failed").arg(QLatin1String(what)));
}

// The name is the HKDF info, so one storage key gives different keys for different names. The salt
// is fixed: the result depends on key and name alone.
Keys derive(const QByteArray &key, const QString &name)
{
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr),
                                                                        EVP_PKEY_CTX_free);
    const QByteArray salt(32, '\0');
    const QByteArray info = name.toUtf8();
    QByteArray out(64, Qt::Uninitialized);
    size_t size = size_t(out.size());
    const auto bytes = [](const QByteArray &data) { return reinterpret_cast<const unsigned char *>(data.constData()); };
    // The chain stops at the first failing step. The order matters: init comes first, then the
    // parameters, then the derivation that uses them.
    if (!context || EVP_PKEY_derive_init(context.get()) != 1
        || EVP_PKEY_CTX_set_hkdf_md(context.get(), EVP_sha256()) != 1
        || EVP_PKEY_CTX_set1_hkdf_salt(context.get(), bytes(salt), int(salt.size())) != 1
        || EVP_PKEY_CTX_set1_hkdf_key(context.get(), bytes(key), int(key.size())) != 1
        || EVP_PKEY_CTX_add1_hkdf_info(context.get(), bytes(info), int(info.size())) != 1
        || EVP_PKEY_derive(context.get(), reinterpret_cast<unsigned char *>(out.data()), &size) != 1)
        fail("HKDF");
    // The first half encrypts and the second authenticates. Swapping them would make existing
    // secrets unreadable.
    return Keys{out.left(32), out.mid(32)};
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &data)
{
    QByteArray mac(32, Qt::Uninitialized);
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char *>(data.constData()),
              size_t(data.size()), reinterpret_cast<unsigned char *>(mac.data()), &size))
        fail("HMAC");
    return mac;
}

QByteArray freshIv()
{
    QByteArray iv(16, Qt::Uninitialized);
    // fillRange writes 32-bit words: 4 words fill the 16 bytes.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(iv.data()), 4);
    // Bytes 8 to 15 hold bits 63 to 0 of the counter block, so bit 63 is the top bit of byte 8:
    // 0xC5 becomes 0x45.
    iv[8] = char(quint8(iv[8]) & 0x7F);
    return iv;
}

QByteArray decoded(const QString &text, const char *what)
{
    std::optional<QByteArray> bytes = e2ee::decodeBase64(text);
    if (!bytes)
        throw MatrixError::protocol(QStringLiteral("secret storage: the %1 is not base64").arg(QLatin1String(what)));
    return *bytes;
}

} // namespace

QByteArray keyFromPassphrase(const QString &passphrase, const QString &salt, int iterations)
{
    const QByteArray secret = passphrase.toUtf8();
    const QByteArray saltBytes = salt.toUtf8();
    QByteArray key(32, Qt::Uninitialized);
    if (iterations <= 0
        || PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                             reinterpret_cast<const unsigned char *>(saltBytes.constData()), int(saltBytes.size()),
                             iterations, EVP_sha512(), int(key.size()), reinterpret_cast<unsigned char *>(key.data()))
            != 1)
        fail("PBKDF2");
    return key;
}

EncryptedSecret encrypt(const QByteArray &secret, const QString &name, const QByteArray &key, const QByteArray &iv)
{
    const Keys keys = derive(key, name);
    const QByteArray usedIv = iv.isEmpty() ? freshIv() : iv;
    const QByteArray ciphertext = e2ee::aes256Ctr(secret, keys.aes, usedIv);
    return EncryptedSecret{QString::fromLatin1(usedIv.toBase64()), QString::fromLatin1(ciphertext.toBase64()),
                           QString::fromLatin1(hmacSha256(keys.hmac, ciphertext).toBase64())};
}

QByteArray decrypt(const EncryptedSecret &secret, const QString &name, const QByteArray &key)
{
    const Keys keys = derive(key, name);
    const QByteArray iv = decoded(secret.iv, "IV");
    const QByteArray ciphertext = decoded(secret.ciphertext, "ciphertext");
    const QByteArray mac = decoded(secret.mac, "MAC");
    const QByteArray expected = hmacSha256(keys.hmac, ciphertext);
    // The sizes are tested first because CRYPTO_memcmp reads 32 bytes from both buffers; it takes
    // the same time wherever they differ. A wrong `name` ends here too, since it changes the HMAC
    // key.
    if (iv.size() != 16 || mac.size() != expected.size() || CRYPTO_memcmp(mac.constData(), expected.constData(), 32) != 0)
        throw MatrixError::protocol(QStringLiteral("secret storage: the key does not open the secret (MAC mismatch)"));
    // CTR mode decrypts with the same operation that encrypts.
    return e2ee::aes256Ctr(ciphertext, keys.aes, iv);
}

bool checkKey(const QByteArray &key, const QString &iv, const QString &mac)
{
    const std::optional<QByteArray> ivBytes = e2ee::decodeBase64(iv);
    const std::optional<QByteArray> macBytes = e2ee::decodeBase64(mac);
    // The size test also rules out an empty IV, for which encrypt would pick a random one and the
    // MAC could not be reproduced.
    if (!ivBytes || ivBytes->size() != 16 || !macBytes)
        return false;
    const QByteArray expected = decoded(encrypt(QByteArray(32, '\0'), QString(), key, *ivBytes).mac, "MAC");
    // Compares decoded bytes, so differences in base64 spelling that decodeBase64 accepts do not
    // matter.
    return macBytes->size() == expected.size()
        && CRYPTO_memcmp(macBytes->constData(), expected.constData(), size_t(expected.size())) == 0;
}

} // namespace ostrel::matrix::secrets::secret_storage
