/*
 * Answers yes-or-no questions about public keys and signatures by passing their UTF-8 text to the
 * native library and turning its status into a bool.
 */
#include "matrix/crypto/key_checks.h"

#include "matrix/crypto/vodozemac_call.h"

namespace ostrel::matrix::crypto {

using detail::api;

bool verifyEd25519(const QString &publicKey, const QByteArray &message, const QString &signature)
{
    // Named locals keep the converted bytes alive while the library reads them through raw
    // pointers.
    const detail::Utf8 key(publicKey), signatureText(signature);
    return detail::verified(api().ed25519_verify(key.data(), key.size(), detail::data(message),
                                                 size_t(message.size()), signatureText.data(), signatureText.size()));
}

bool isValidCurve25519Key(const QString &publicKey)
{
    const detail::Utf8 key(publicKey);
    return detail::verified(api().curve25519_check_key(key.data(), key.size()));
}

} // namespace ostrel::matrix::crypto
