/*
 * Checks and builds the JSON form of a public cross-signing key. parse() tests only the shape and
 * the owner; whether another key has signed the object is a separate question for signs().
 */
#include "matrix/trust/cross_signing_key.h"

#include "matrix/e2ee/json_signing.h"

#include <QJsonArray>

namespace ostrel::matrix::trust {

std::optional<CrossSigningKey> CrossSigningKey::parse(const QJsonObject &json, const QString &userId,
                                                      const QString &usage)
{
    if (json.value(QStringLiteral("user_id")).toString() != userId
        || !json.value(QStringLiteral("usage")).toArray().contains(usage))
        return std::nullopt;
    const QJsonObject keys = json.value(QStringLiteral("keys")).toObject();
    // With exactly one entry, begin() below is valid and is the only key there is.
    if (keys.size() != 1)
        return std::nullopt;
    const QString keyId = keys.begin().key();
    const QString publicKey = keys.begin().value().toString();
    // The key must be listed under its own name: public key "abc" is accepted only under
    // "ed25519:abc".
    if (publicKey.isEmpty() || keyId != QStringLiteral("ed25519:") + publicKey)
        return std::nullopt;
    return CrossSigningKey{userId, usage, publicKey, json};
}

CrossSigningKey CrossSigningKey::make(const QString &userId, const QString &usage, const QString &publicKey)
{
    // The other fields are set first because keyId() below is derived from `publicKey`.
    CrossSigningKey key{userId, usage, publicKey, {}};
    key.json = QJsonObject{{QStringLiteral("user_id"), userId},
                           {QStringLiteral("usage"), QJsonArray{usage}},
                           {QStringLiteral("keys"), QJsonObject{{key.keyId(), publicKey}}}};
    return key;
}

bool CrossSigningKey::signs(const QJsonObject &object) const
{
    return e2ee::hasValidSignature(object, userId, keyId(), publicKey);
}

} // namespace ostrel::matrix::trust
