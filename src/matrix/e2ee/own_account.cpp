/*
 * Builds the signed key objects this device uploads and tracks what is still unpublished.
 * uploadBody generates missing keys in the account and then collects everything not yet published;
 * markUploaded must follow once the server has accepted that body. Until then a repeated
 * uploadBody offers the same keys again instead of replacing them.
 */
#include "matrix/e2ee/own_account.h"

#include "matrix/e2ee/algorithms.h"
#include "matrix/e2ee/json_signing.h"

#include <QJsonArray>

namespace ostrel::matrix::e2ee {

OwnAccount::OwnAccount(QString userId, QString deviceId)
    : m_userId(std::move(userId))
    , m_deviceId(std::move(deviceId))
{
}

OwnAccount::OwnAccount(QString userId, QString deviceId, crypto::OlmAccount account, bool deviceKeysPublished)
    : m_userId(std::move(userId))
    , m_deviceId(std::move(deviceId))
    , m_account(std::move(account))
    , m_deviceKeysPublished(deviceKeysPublished)
{
}

QJsonObject OwnAccount::sign(const QJsonObject &object) const
{
    const QString signature = m_account.sign(signingPayload(object));
    return withSignature(object, m_userId, keyId(QStringLiteral("ed25519"), m_deviceId), signature);
}

QJsonObject OwnAccount::deviceKeys() const
{
    QJsonObject keys;
    keys.insert(keyId(QStringLiteral("curve25519"), m_deviceId), curve25519Key());
    keys.insert(keyId(QStringLiteral("ed25519"), m_deviceId), ed25519Key());
    QJsonObject device;
    device.insert(QStringLiteral("user_id"), m_userId);
    device.insert(QStringLiteral("device_id"), m_deviceId);
    device.insert(QStringLiteral("algorithms"), QJsonArray{olmAlgorithm, megolmAlgorithm});
    device.insert(QStringLiteral("keys"), keys);
    // Signing comes last because the signature has to cover the finished object.
    return sign(device);
}

int OwnAccount::oneTimeKeysToGenerate(int serverCount) const
{
    const int target = int(m_account.maxNumberOfOneTimeKeys() / 2);
    const int unpublished = int(m_account.oneTimeKeys().size());
    // If the account can keep 100 keys, the target is 50: with 20 on the server and 10
    // unpublished, 20 more are made. With 60 on the server the difference is negative and becomes
    // 0, which also keeps the caller's size_t cast from wrapping.
    return std::max(0, target - serverCount - unpublished);
}

std::optional<QJsonObject> OwnAccount::uploadBody(std::optional<int> serverCount, bool needsFallbackKey)
{
    // An unknown count adds no keys, but unpublished ones from earlier still go into the body
    // below.
    if (serverCount)
        m_account.generateOneTimeKeys(size_t(oneTimeKeysToGenerate(*serverCount)));
    // A fallback key that is still unpublished is reused, so a retry after a failed upload sends
    // the same one.
    if (needsFallbackKey && m_account.fallbackKey().isEmpty())
        m_account.generateFallbackKey();

    QJsonObject body;
    if (!m_deviceKeysPublished)
        body.insert(QStringLiteral("device_keys"), deviceKeys());
    const QMap<QString, QString> oneTimeKeys = m_account.oneTimeKeys();
    if (!oneTimeKeys.isEmpty())
        body.insert(QStringLiteral("one_time_keys"), signedKeys(oneTimeKeys, false));
    const QMap<QString, QString> fallbackKey = m_account.fallbackKey();
    if (!fallbackKey.isEmpty())
        body.insert(QStringLiteral("fallback_keys"), signedKeys(fallbackKey, true));
    if (body.isEmpty())
        return std::nullopt;
    return body;
}

void OwnAccount::markUploaded()
{
    // Marks all keys the account holds at this moment, so none may be generated between building
    // the body and this call.
    m_account.markKeysAsPublished();
    m_deviceKeysPublished = true;
}

// {"signed_curve25519:KEYID": {"key": ..., ["fallback": true,] "signatures": ...}}
QJsonObject OwnAccount::signedKeys(const QMap<QString, QString> &keys, bool fallback) const
{
    QJsonObject signedMap;
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        QJsonObject key{{QStringLiteral("key"), it.value()}};
        // Added before signing, so that the signature covers the flag too.
        if (fallback)
            key.insert(QStringLiteral("fallback"), true);
        signedMap.insert(keyId(signedCurve25519, it.key()), sign(key));
    }
    return signedMap;
}

} // namespace ostrel::matrix::e2ee
