/*
 * Holds a library decryption key, either fresh or built from raw secret bytes, and opens messages
 * whose three text parts came from an encryption to its public key. Both ways of making one go
 * through construct(), which throws before any object exists if the library refuses.
 */
#include "matrix/crypto/pk_decryption.h"

namespace ostrel::matrix::crypto {

using detail::api;

PkDecryption::PkDecryption()
    : m_handle(detail::construct(api().pk_decryption_free, api().pk_decryption_new))
{
}

PkDecryption::PkDecryption(detail::Handle<vzb_pk_decryption> handle)
    : m_handle(std::move(handle))
{
}

PkDecryption PkDecryption::fromSecretKey(const QByteArray &secretKey)
{
    return PkDecryption(detail::construct(api().pk_decryption_free, api().pk_decryption_from_secret_key,
                                          detail::data(secretKey), size_t(secretKey.size())));
}

QString PkDecryption::publicKey() const
{
    return detail::textResult(api().pk_decryption_public_key, m_handle.get());
}

QByteArray PkDecryption::secretKey() const
{
    // The secret is raw bytes, not text, so textResult() does not fit: decoding as UTF-8 would
    // replace a byte such as 0xFF and lose the key.
    detail::LibraryBuffer key;
    detail::check(api().pk_decryption_secret_key(m_handle.get(), key.out()));
    return key.bytes();
}

QByteArray PkDecryption::decrypt(const PkMessage &message) const
{
    const detail::Utf8 ciphertext(message.ciphertext), mac(message.mac), ephemeralKey(message.ephemeralKey);
    detail::LibraryBuffer plaintext;
    detail::check(api().pk_decryption_decrypt(m_handle.get(), ciphertext.data(), ciphertext.size(), mac.data(),
                                              mac.size(), ephemeralKey.data(), ephemeralKey.size(),
                                              plaintext.out()));
    return plaintext.bytes();
}

} // namespace ostrel::matrix::crypto
