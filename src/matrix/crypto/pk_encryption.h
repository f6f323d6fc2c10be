#pragma once

#include "matrix/crypto/vodozemac_call.h"

#include <QByteArray>
#include <QString>

namespace ostrel::matrix::crypto {

// A message encrypted to a public key, as key backups store it; all base64.
struct PkMessage
{
    QString ciphertext;
    QString mac;
    QString ephemeralKey;
};

// Encrypts to the holder of a Curve25519 public key (the key backup's).
// Move-only; failures throw CryptoError.
class PkEncryption
{
public:
    // Throws CryptoError (Kind::Decode) for a malformed key.
    explicit PkEncryption(const QString &publicKey);

    PkMessage encrypt(const QByteArray &plaintext) const;

private:
    detail::Handle<vzb_pk_encryption> m_handle;
};

} // namespace ostrel::matrix::crypto
