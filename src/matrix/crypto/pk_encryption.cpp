/*
 * Encrypts byte strings to one public key, parsed once in the constructor and reused by each
 * encrypt() call.
 */
#include "matrix/crypto/pk_encryption.h"

namespace ostrel::matrix::crypto {

using detail::api;

PkEncryption::PkEncryption(const QString &publicKey)
    : m_handle(detail::constructFromText(api().pk_encryption_free, api().pk_encryption_new, publicKey))
{
}

PkMessage PkEncryption::encrypt(const QByteArray &plaintext) const
{
    detail::LibraryBuffer ciphertext, mac, ephemeralKey;
    detail::check(api().pk_encryption_encrypt(m_handle.get(), detail::data(plaintext), size_t(plaintext.size()),
                                              ciphertext.out(), mac.out(), ephemeralKey.out()));
    // The order must match the fields of PkMessage: all three are QString, so a swap would still
    // compile.
    return {ciphertext.text(), mac.text(), ephemeralKey.text()};
}

} // namespace ostrel::matrix::crypto
