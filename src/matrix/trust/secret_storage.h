#pragma once

#include "matrix/transport/http_transport.h"
#include "matrix/trust/secret_storage_key.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// Secret storage (m.secret_storage.v1.aes-hmac-sha2) in the user's account
// data: the default key's description and the secrets encrypted for it,
// always read from the server.
namespace ostrel::matrix::trust::secret_storage {

// The secrets this client keeps there.
inline const QString masterKeyName = QStringLiteral("m.cross_signing.master");
inline const QString selfSigningKeyName = QStringLiteral("m.cross_signing.self_signing");
inline const QString userSigningKeyName = QStringLiteral("m.cross_signing.user_signing");
inline const QString backupKeyName = QStringLiteral("m.megolm_backup.v1");

// The description of the default key; nothing when none is set.
QCoro::Task<std::optional<SecretStorageKeyDescription>> fetchDefaultKey(HttpTransport &transport, QString userId);
// Describes a new key (made with SecretStorageKeyDescription::create) in
// account data and makes it the default.
QCoro::Task<void> publish(HttpTransport &transport, QString userId, NewSecretStorageKey created);
// The default key that `text` (recovery key or passphrase) opens. Throws a
// protocol MatrixError when there is no secret storage or the text does
// not pass the key's check.
QCoro::Task<SecretStorageKey> unlock(HttpTransport &transport, QString userId, QString text);

QCoro::Task<QByteArray> read(HttpTransport &transport, QString userId, QString name, SecretStorageKey key);
QCoro::Task<void> store(HttpTransport &transport, QString userId, QString name, QByteArray secret,
                        SecretStorageKey key);

} // namespace ostrel::matrix::trust::secret_storage
