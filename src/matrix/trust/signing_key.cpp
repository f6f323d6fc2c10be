/*
 * Makes Ed25519 keys and signs with them through OpenSSL, keeping just the seed and the public
 * key's text between calls. Both ways to make a key end in fromSeed, which checks the length and
 * derives the public half, so the two members match. The OpenSSL key object is rebuilt from the
 * seed for each signature, and OpenSSL failures leave as protocol errors through fail.
 */
#include "matrix/trust/signing_key.h"

#include "matrix/e2ee/base64.h"
#include "matrix/errors/matrix_error.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace ostrel::matrix::trust {

namespace {

using PrivateKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

[[noreturn]] void fail(const char *what)
{
    throw MatrixError::protocol(QStringLiteral("signing key: %1 failed").arg(QLatin1String(what)));
}

PrivateKey privateKey(const QByteArray &seed)
{
    PrivateKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char *>(seed.constData()),
                                                size_t(seed.size())),
                   EVP_PKEY_free);
    // unique_ptr does not call its deleter on null, so a failed load throws with nothing to free.
    if (!key)
        fail("loading the key");
    return key;
}

} // namespace

SigningKey::SigningKey(QByteArray seed, QString publicKey)
    : m_seed(std::move(seed))
    , m_publicKey(std::move(publicKey))
{
}

SigningKey SigningKey::generate()
{
    QByteArray seed(seedSize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(seed.data()), seedSize) != 1)
        fail("drawing a seed");
    return fromSeed(seed);
}

SigningKey SigningKey::fromSeed(const QByteArray &seed)
{
    if (seed.size() != seedSize)
        throw MatrixError::protocol(QStringLiteral("a signing key's seed has %1 bytes, not 32").arg(seed.size()));
    const PrivateKey key = privateKey(seed);
    QByteArray publicKey(32, Qt::Uninitialized);
    // Holds the room in the buffer on the way in and the bytes written on the way out; an Ed25519
    // public key fills all 32.
    size_t size = size_t(publicKey.size());
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(publicKey.data()), &size) != 1)
        fail("deriving the public key");
    return SigningKey(seed, e2ee::unpaddedBase64(publicKey));
}

QString SigningKey::sign(const QByteArray &message) const
{
    const PrivateKey key = privateKey(m_seed);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    QByteArray signature(64, Qt::Uninitialized);
    size_t size = size_t(signature.size());
    // The context is tested first, so a failed allocation never reaches the init call. Ed25519
    // does its own hashing: the digest type must stay null and the whole message must go in one
    // EVP_DigestSign call, without update steps.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &size,
                          reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) != 1)
        fail("signing");
    return e2ee::unpaddedBase64(signature);
}

} // namespace ostrel::matrix::trust
