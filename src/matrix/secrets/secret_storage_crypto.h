#pragma once

#include <QByteArray>
#include <QString>

// The cryptography of secret storage (m.secret_storage.v1.aes-hmac-sha2):
// each secret encrypted with AES-256-CTR under a key derived with HKDF-SHA-256
// from the storage key and the secret's name, and authenticated with
// HMAC-SHA-256 over the ciphertext.
namespace ostrel::matrix::secrets::secret_storage {

struct EncryptedSecret
{
    QString iv;         // base64 of 16 bytes
    QString ciphertext; // base64
    QString mac;        // base64 of the HMAC-SHA-256
};

// The storage key of a passphrase: PBKDF2 with SHA-512 over the stored
// salt and iterations ("m.pbkdf2"), 32 bytes.
QByteArray keyFromPassphrase(const QString &passphrase, const QString &salt, int iterations);

// Encrypts under a fresh IV (bit 63 cleared, as the format asks) unless
// `iv` is given.
EncryptedSecret encrypt(const QByteArray &secret, const QString &name, const QByteArray &key,
                        const QByteArray &iv = QByteArray());
// Throws a protocol MatrixError when the MAC does not match (a wrong key
// or a tampered secret) or the fields are malformed.
QByteArray decrypt(const EncryptedSecret &secret, const QString &name, const QByteArray &key);

// Whether `key` is the storage key whose description carries `iv` and
// `mac`: the MAC of 32 zero bytes encrypted under the empty name.
bool checkKey(const QByteArray &key, const QString &iv, const QString &mac);

} // namespace ostrel::matrix::secrets::secret_storage
