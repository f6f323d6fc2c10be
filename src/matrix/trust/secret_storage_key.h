#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace ostrel::matrix::trust {

inline const QString secretStorageAlgorithm = QStringLiteral("m.secret_storage.v1.aes-hmac-sha2");
inline const QString defaultKeyType = QStringLiteral("m.secret_storage.default_key");

// The account-data type of a key's description: "m.secret_storage.key." and
// the key id.
QString keyDescriptionType(const QString &keyId);

// An unlocked secret storage key.
struct SecretStorageKey
{
    QString keyId;
    QByteArray key; // 32 bytes
};

// A new secret storage key: the key, its description for account data and
// the recovery key that writes it down.
struct NewSecretStorageKey
{
    SecretStorageKey key;
    QJsonObject description;
    QString recoveryKey;
};

// A secret storage key as its description says: the check of the key ("iv"
// and "mac") and, when it was made from a passphrase, the passphrase's salt
// and iterations.
class SecretStorageKeyDescription
{
public:
    // Throws a protocol MatrixError for another algorithm.
    SecretStorageKeyDescription(QString keyId, QJsonObject json);

    const QString &keyId() const { return m_keyId; }
    bool hasPassphrase() const;

    // The key that `text` (a recovery key, or the passphrase) opens. Throws a
    // protocol MatrixError saying why when it does not pass the key's check.
    SecretStorageKey unlock(const QString &text) const;
    // Whether `key` passes the description's check (a description without
    // one accepts any key; the secrets' own MACs still check it).
    bool accepts(const QByteArray &key) const;

    // A fresh random key, or one derived from `passphrase` under a fresh salt.
    static NewSecretStorageKey create(const std::optional<QString> &passphrase);

private:
    std::optional<QByteArray> keyFromPassphrase(const QString &passphrase) const;

    QString m_keyId;
    QJsonObject m_json;
};

// The account-data content of a secret with `secret` encrypted for `key`
// added to `content` (encryptions for other keys are kept).
QJsonObject withEncryptedSecret(QJsonObject content, const QString &name, const QByteArray &secret,
                                const SecretStorageKey &key);
// The secret of an account-data content; throws a protocol MatrixError when
// it is not encrypted for `key` or does not open with it.
QByteArray decryptSecret(const QJsonObject &content, const QString &name, const SecretStorageKey &key);

} // namespace ostrel::matrix::trust
