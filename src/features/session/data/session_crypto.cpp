/*
 * Seals a message to an X25519 public key and opens it again with the matching private key. Both
 * directions run the same chain: agree() makes a shared secret, deriveKey() turns it into an
 * AES-256 key, and gcmContext() readies the cipher with that key and a nonce. The sender agrees
 * with a throwaway private key and puts its public half in front, so the receiver reaches the same
 * secret from its own private key. Unusable keys and envelopes throw SessionError, while OpenSSL
 * failures throw std::runtime_error.
 */
#include "features/session/data/session_crypto.h"

#include "features/session/data/crypto_bytes.h"
#include "features/session/data/session_error.h"
#include "features/session/data/session_keypair.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sodium.h>

#include <memory>
#include <stdexcept>

namespace ostrel::session {

namespace {

using crypto_bytes::in;
using crypto_bytes::out;

constexpr char hkdfSalt[] = "harbor-lanternmist-v7";
constexpr qsizetype keySize = 32;

// libsodium refuses a point of low order, whose shared secret is all zeros.
QByteArray agree(const QByteArray &privateKey, const QByteArray &publicKey)
{
    QByteArray shared(keySize, Qt::Uninitialized);
    // The size is tested first because libsodium takes bare pointers and would read 32 bytes even
    // from a shorter key.
    if (publicKey.size() != keySize || crypto_scalarmult(out(shared), in(privateKey), in(publicKey)) != 0)
        throw SessionError(SessionError::Kind::InvalidArgument, QStringLiteral("Unusable X25519 public key"));
    return shared;
}

QByteArray deriveKey(const QByteArray &sharedSecret)
{
    using Context = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
    Context context(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), EVP_PKEY_CTX_free);
    QByteArray key(keySize, Qt::Uninitialized);
    size_t length = size_t(keySize);
    // sizeof counts the salt's closing NUL, so one is taken off; with it the derived key would
    // differ. `length` goes in as the buffer size and comes back as the number of bytes written.
    const bool ok = context && EVP_PKEY_derive_init(context.get()) == 1
        && EVP_PKEY_CTX_set_hkdf_md(context.get(), EVP_sha256()) == 1
        && EVP_PKEY_CTX_set1_hkdf_salt(context.get(), reinterpret_cast<const unsigned char *>(hkdfSalt),
                                       int(sizeof(hkdfSalt) - 1)) == 1
        && EVP_PKEY_CTX_set1_hkdf_key(context.get(), in(sharedSecret), int(sharedSecret.size())) == 1
        && EVP_PKEY_derive(context.get(), out(key), &length) == 1 && length == size_t(keySize);
    if (!ok)
        throw std::runtime_error("HKDF failed");
    return key;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext gcmContext(bool encrypt, const QByteArray &key, const QByteArray &nonce)
{
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // The cipher is chosen first, without key or nonce, because the nonce length has to be set
    // before the nonce is handed over. The -1 in the last call keeps the direction set by the
    // first.
    const bool ok = context
        && EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) == 1
        && EVP_CipherInit_ex(context.get(), nullptr, nullptr, in(key), in(nonce), -1) == 1;
    if (!ok)
        throw std::runtime_error("AES-GCM cannot start");
    return context;
}

} // namespace

QByteArray SessionCrypto::encryptForRecipient(const QByteArray &plaintext, const QByteArray &recipientX25519PublicKey)
{
    if (recipientX25519PublicKey.size() != keySize)
        throw SessionError(SessionError::Kind::InvalidArgument,
                           QStringLiteral("A recipient key must be 32 bytes, not %1").arg(recipientX25519PublicKey.size()));
    // A new private key for each message gives each its own AES key. It needs no clamping here,
    // since libsodium clamps the scalar inside its multiplications.
    const QByteArray ephemeralPrivate = crypto_bytes::secureRandom(keySize);
    QByteArray ephemeralPublic(keySize, Qt::Uninitialized);
    crypto_scalarmult_base(out(ephemeralPublic), in(ephemeralPrivate));
    const QByteArray key = deriveKey(agree(ephemeralPrivate, recipientX25519PublicKey));
    const QByteArray nonce = crypto_bytes::secureRandom(nonceSize);

    CipherContext context = gcmContext(true, key, nonce);
    QByteArray ciphertext(plaintext.size(), Qt::Uninitialized);
    QByteArray tag(tagSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    // GCM adds no padding, so a buffer as long as the plaintext is enough. The tag can be read
    // only after the final call, hence the order.
    const bool ok = EVP_EncryptUpdate(context.get(), out(ciphertext), &written, in(plaintext), int(plaintext.size())) == 1
        && EVP_EncryptFinal_ex(context.get(), out(ciphertext) + written, &finalWritten) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(tagSize), tag.data()) == 1;
    if (!ok)
        throw std::runtime_error("AES-GCM encryption failed");
    // A 5-byte plaintext gives 32 + 12 + 5 + 16 = 65 bytes.
    return ephemeralPublic + nonce + ciphertext + tag;
}

QByteArray SessionCrypto::decryptIncoming(const QByteArray &envelope, const SessionKeypair &own)
{
    // Rejecting short input first keeps the slices below in range; at exactly 60 bytes the
    // ciphertext is empty.
    if (envelope.size() < overhead)
        throw SessionError(SessionError::Kind::InvalidArgument, QStringLiteral("Ciphertext too short"));
    const QByteArray ephemeralPublic = envelope.first(ephemeralKeySize);
    const QByteArray nonce = envelope.mid(ephemeralKeySize, nonceSize);
    const QByteArray ciphertext = envelope.mid(ephemeralKeySize + nonceSize, envelope.size() - overhead);
    QByteArray tag = envelope.last(tagSize);
    const QByteArray key = deriveKey(agree(own.x25519PrivateKeyBytes(), ephemeralPublic));

    CipherContext context = gcmContext(false, key, nonce);
    QByteArray plaintext(ciphertext.size(), Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    if (EVP_DecryptUpdate(context.get(), out(plaintext), &written, in(ciphertext), int(ciphertext.size())) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(tagSize), tag.data()) != 1)
        throw std::runtime_error("AES-GCM decryption failed");
    // The final call compares the tag, so the bytes in `plaintext` are unverified until it returns
    // 1.
    if (EVP_DecryptFinal_ex(context.get(), out(plaintext) + written, &finalWritten) != 1)
        throw SessionError(SessionError::Kind::Authentication, QStringLiteral("The message does not authenticate"));
    return plaintext;
}

} // namespace ostrel::session
