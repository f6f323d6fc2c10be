#pragma once

#include "matrix/crypto/pk_decryption.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel::matrix::e2ee {
class ClientCrypto;
class CryptoMachine;
}

// The server-side key backup (m.megolm_backup.v1.curve25519-aes-sha2): room
// keys encrypted to the backup's Curve25519 public key, whose private key
// this user keeps in secret storage.
namespace ostrel::matrix::trust::key_backup {

inline const QString algorithm = QStringLiteral("m.megolm_backup.v1.curve25519-aes-sha2");

// A backup version as the server describes it.
struct BackupVersion
{
    QString version;
    QString publicKey;
    QJsonObject authData;
};

// The current version; nothing when the user has no backup.
QCoro::Task<std::optional<BackupVersion>> fetchCurrent(std::shared_ptr<e2ee::ClientCrypto> client);

// Whether the version's auth data is signed by this device, an own device
// verified interactively, or this user's trusted master key.
bool isTrusted(const e2ee::CryptoMachine &machine, const BackupVersion &version);

// A new version for a fresh key, signed by this device and (when held) the
// master key; the private key is kept sealed. Returns the new version.
QCoro::Task<BackupVersion> create(std::shared_ptr<e2ee::ClientCrypto> client);

// The held backup key, when it belongs to `version`.
std::optional<crypto::PkDecryption> heldKey(const e2ee::CryptoMachine &machine, const BackupVersion &version);
// Takes the backup key from secret storage's secret text (unpadded base64).
crypto::PkDecryption keyFromSecret(const QByteArray &secret);
QByteArray secretOf(const crypto::PkDecryption &key);

// Uploads the room keys not yet in the current version, when this device
// holds that version's key or trusts the version (isTrusted); the version is
// remembered between rounds and looked up again when the server says it
// changed.
QCoro::Task<void> uploadNewKeys(std::shared_ptr<e2ee::ClientCrypto> client);

// Restores every key of the current version with `key`, and decrypts again
// the events waiting for them. Returns the number of keys taken. Throws a
// protocol MatrixError when there is no backup or `key` is not its key.
QCoro::Task<int> restore(std::shared_ptr<e2ee::ClientCrypto> client, crypto::PkDecryption key);

} // namespace ostrel::matrix::trust::key_backup
