#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace ostrel::matrix::trust {

// The three uses of a cross-signing key.
inline const QString masterUsage = QStringLiteral("master");
inline const QString selfSigningUsage = QStringLiteral("self_signing");
inline const QString userSigningUsage = QStringLiteral("user_signing");

// One public cross-signing key as /keys/query gives it and
// /keys/device_signing/upload takes it.
struct CrossSigningKey
{
    QString userId;
    QString usage;
    QString publicKey; // unpadded base64 Ed25519
    QJsonObject json;  // the object as published, signatures included

    // "ed25519:" and the public key: how signatures by this key are named.
    QString keyId() const { return QStringLiteral("ed25519:") + publicKey; }

    // The key in `json` when it names `userId`, has `usage` among its
    // usages and holds exactly one Ed25519 key; nothing otherwise.
    static std::optional<CrossSigningKey> parse(const QJsonObject &json, const QString &userId, const QString &usage);
    // A new, unsigned key object.
    static CrossSigningKey make(const QString &userId, const QString &usage, const QString &publicKey);

    // Whether `object` carries a valid signature by this key.
    bool signs(const QJsonObject &object) const;
};

} // namespace ostrel::matrix::trust
