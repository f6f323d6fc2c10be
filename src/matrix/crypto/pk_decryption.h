#pragma once

#include "matrix/crypto/pk_encryption.h"

#include <QByteArray>
#include <QString>

namespace ostrel::matrix::crypto {

// Decrypts messages made by PkEncryption for its public key; holds the key
// backup's secret key. Move-only; failures throw CryptoError.
class PkDecryption
{
public:
    // A fresh secret key.
    PkDecryption();
    // From the 32 raw bytes of a secret key.
    static PkDecryption fromSecretKey(const QByteArray &secretKey);

    QString publicKey() const;
    // The 32 raw bytes of the secret key.
    QByteArray secretKey() const;
    QByteArray decrypt(const PkMessage &message) const;

private:
    explicit PkDecryption(detail::Handle<vzb_pk_decryption> handle);

    detail::Handle<vzb_pk_decryption> m_handle;
};

} // namespace ostrel::matrix::crypto
