/*
 * Creates, opens and uses the key that encrypts secrets in account data. A description's JSON is
 * checked for its algorithm on construction; unlock then turns typed text into key bytes, tests
 * them with accepts and returns them with the key id. create goes the other way and yields the
 * key, its description and its recovery key together. The two free functions at the end write and
 * read a secret's entry under that key id, so the id and bytes of a SecretStorageKey must stay
 * paired.
 */
#include "matrix/trust/secret_storage_key.h"

#include "matrix/e2ee/base64.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/secrets/recovery_key.h"
#include "matrix/secrets/secret_storage_crypto.h"

#include <QRandomGenerator>
#include <QUuid>

namespace ostrel::matrix::trust {

namespace {

namespace sealing = secrets::secret_storage;

constexpr int passphraseIterations = 500000;
const QString pbkdf2 = QStringLiteral("m.pbkdf2");

// `size` must be a multiple of 4, because the buffer is filled as whole 32-bit words: 24 bytes are
// 6 words, while 30 would fill only 28 and leave the last 2 uninitialised.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

QJsonObject passphraseInfo(const QString &salt)
{
    return {{QStringLiteral("algorithm"), pbkdf2},
            {QStringLiteral("salt"), salt},
            {QStringLiteral("iterations"), passphraseIterations},
            {QStringLiteral("bits"), 256}};
}

} // namespace

QString keyDescriptionType(const QString &keyId)
{
    return QStringLiteral("m.secret_storage.key.") + keyId;
}

SecretStorageKeyDescription::SecretStorageKeyDescription(QString keyId, QJsonObject json)
    : m_keyId(std::move(keyId))
    , m_json(std::move(json))
{
    // Reads the member, as the parameter has been moved from. A missing algorithm reads as an
    // empty string and is refused too.
    if (m_json.value(QStringLiteral("algorithm")).toString() != secretStorageAlgorithm)
        throw MatrixError::protocol(QStringLiteral("the secret storage key uses an algorithm this client does not know"));
}

bool SecretStorageKeyDescription::hasPassphrase() const
{
    return m_json.value(QStringLiteral("passphrase")).toObject().value(QStringLiteral("algorithm")).toString() == pbkdf2;
}

bool SecretStorageKeyDescription::accepts(const QByteArray &key) const
{
    const QString iv = m_json.value(QStringLiteral("iv")).toString();
    const QString mac = m_json.value(QStringLiteral("mac")).toString();
    // The check is skipped only when both values are absent; with one of them present, checkKey
    // still decides.
    if (iv.isEmpty() && mac.isEmpty())
        return true;
    return sealing::checkKey(key, iv, mac);
}

std::optional<QByteArray> SecretStorageKeyDescription::keyFromPassphrase(const QString &passphrase) const
{
    if (!hasPassphrase())
        return std::nullopt;
    const QJsonObject info = m_json.value(QStringLiteral("passphrase")).toObject();
    // Salt and iterations come from the description, not from passphraseIterations, so a key made
    // with another count still opens.
    return sealing::keyFromPassphrase(passphrase, info.value(QStringLiteral("salt")).toString(),
                                     info.value(QStringLiteral("iterations")).toInt());
}

SecretStorageKey SecretStorageKeyDescription::unlock(const QString &text) const
{
    std::optional<QByteArray> key;
    QString recoveryKeyFault;
    try {
        // The text is first read as a recovery key, and only when decoding throws as a passphrase.
        // The kept message later tells which reading produced the key.
        key = secrets::RecoveryKey::decode(text);
    } catch (const MatrixError &error) {
        recoveryKeyFault = error.message();
        key = keyFromPassphrase(text);
    }
    // Without a passphrase in the description the text could only be a recovery key, so the
    // decoding error is the one to report.
    if (!key)
        throw MatrixError::protocol(recoveryKeyFault);
    if (!accepts(*key)) {
        throw MatrixError::protocol(recoveryKeyFault.isEmpty()
                                        ? QStringLiteral("the recovery key does not match the secret storage key")
                                        : QStringLiteral("the passphrase does not match the secret storage key"));
    }
    return SecretStorageKey{m_keyId, *key};
}

NewSecretStorageKey SecretStorageKeyDescription::create(const std::optional<QString> &passphrase)
{
    NewSecretStorageKey created;
    created.key.keyId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject description{{QStringLiteral("algorithm"), secretStorageAlgorithm}};
    if (passphrase) {
        // The derivation takes the salt as its base64 text, the same string the description
        // stores, so unlocking later starts from identical input. 24 bytes give 32 characters.
        const QString salt = e2ee::unpaddedBase64(randomBytes(24));
        created.key.key = sealing::keyFromPassphrase(*passphrase, salt, passphraseIterations);
        description.insert(QStringLiteral("passphrase"), passphraseInfo(salt));
    } else {
        created.key.key = randomBytes(secrets::RecoveryKey::keySize);
    }
    // Only the IV and MAC of this encryption are published; accepts later hands them to checkKey
    // to test a candidate key.
    const sealing::EncryptedSecret check = sealing::encrypt(QByteArray(32, '\0'), QString(), created.key.key);
    description.insert(QStringLiteral("iv"), check.iv);
    description.insert(QStringLiteral("mac"), check.mac);
    created.description = description;
    // Encodes the key bytes themselves, so the recovery key also opens a storage whose key was
    // derived from a passphrase.
    created.recoveryKey = secrets::RecoveryKey::encode(created.key.key);
    return created;
}

QJsonObject withEncryptedSecret(QJsonObject content, const QString &name, const QByteArray &secret,
                                const SecretStorageKey &key)
{
    // The name goes into the encryption, so decryptSecret has to be given the same one.
    const sealing::EncryptedSecret encrypted = sealing::encrypt(secret, name, key.key);
    QJsonObject byKey = content.value(QStringLiteral("encrypted")).toObject();
    // Replaces an earlier entry for this key id and leaves those of other ids alone.
    byKey.insert(key.keyId, QJsonObject{{QStringLiteral("iv"), encrypted.iv},
                                        {QStringLiteral("ciphertext"), encrypted.ciphertext},
                                        {QStringLiteral("mac"), encrypted.mac}});
    content.insert(QStringLiteral("encrypted"), byKey);
    return content;
}

QByteArray decryptSecret(const QJsonObject &content, const QString &name, const SecretStorageKey &key)
{
    // A missing "encrypted" or key id collapses to an empty object, so one test covers both.
    const QJsonObject encrypted = content.value(QStringLiteral("encrypted")).toObject().value(key.keyId).toObject();
    if (encrypted.isEmpty())
        throw MatrixError::protocol(QStringLiteral("the secret %1 is not stored under this key").arg(name));
    const sealing::EncryptedSecret secret{encrypted.value(QStringLiteral("iv")).toString(),
                                         encrypted.value(QStringLiteral("ciphertext")).toString(),
                                         encrypted.value(QStringLiteral("mac")).toString()};
    return sealing::decrypt(secret, name, key.key);
}

} // namespace ostrel::matrix::trust
