#pragma once

#include "matrix/crypto/olm_account.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace ostrel::matrix::e2ee {

// This device's Olm account with the identity it publishes: the signed
// device keys, and the one-time and fallback keys kept on the server.
class OwnAccount
{
public:
    // A new account for the device; its keys are not yet published.
    OwnAccount(QString userId, QString deviceId);
    OwnAccount(QString userId, QString deviceId, crypto::OlmAccount account, bool deviceKeysPublished);

    const QString &userId() const { return m_userId; }
    const QString &deviceId() const { return m_deviceId; }
    QString curve25519Key() const { return m_account.curve25519Key(); }
    QString ed25519Key() const { return m_account.ed25519Key(); }
    bool deviceKeysPublished() const { return m_deviceKeysPublished; }
    crypto::OlmAccount &olm() { return m_account; }

    // `object` signed by this device ("signatures" / user / "ed25519:DEVICE").
    QJsonObject sign(const QJsonObject &object) const;
    // The signed device-keys object for /keys/upload.
    QJsonObject deviceKeys() const;

    // The /keys/upload body: the device keys until published once, the
    // unpublished one-time keys (topped up for `serverCount`; nothing is
    // added while the count is unknown), and a new fallback key when
    // `needsFallbackKey`. Nothing when there is nothing to upload.
    std::optional<QJsonObject> uploadBody(std::optional<int> serverCount, bool needsFallbackKey);
    // The server took the last upload body.
    void markUploaded();

private:
    // How many one-time keys to add so that the server holds half of what
    // the account can keep, given what it holds now and the keys made
    // earlier but not yet published.
    int oneTimeKeysToGenerate(int serverCount) const;
    QJsonObject signedKeys(const QMap<QString, QString> &keys, bool fallback) const;

    QString m_userId;
    QString m_deviceId;
    crypto::OlmAccount m_account;
    bool m_deviceKeysPublished = false;
};

} // namespace ostrel::matrix::e2ee
