#pragma once

#include "matrix/e2ee/crypto_records.h"
#include "matrix/e2ee/device_keys.h"
#include "matrix/trust/cross_signing_key.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace ostrel::matrix::trust {

// The published cross-signing keys of the users this client follows, and
// the trust they carry. Trust is judged only through signatures:
// - this user's master key counts when this device holds its private key,
//   or this device or an own device verified interactively signed it;
// - another user's master key counts when this user's user-signing key
//   (itself signed by a counted own master key) signed it;
// - a device counts when its user's self-signing key, signed by a counted
//   master key, signed its keys.
// A self-signing or user-signing key not signed by its master key is
// refused when it arrives.
class UserIdentities
{
public:
    // The Ed25519 keys of the own devices verified interactively.
    using VerifiedOwnDevices = QList<QString>;

    UserIdentities(QString ownUserId, QString ownDeviceEd25519Key);

    void restore(const e2ee::CryptoRecords &records);
    // The "master_keys", "self_signing_keys" and "user_signing_keys" of a
    // /keys/query answer.
    void applyQueryResponse(const QJsonObject &response);

    // The public key of the master key whose private key this device holds.
    void setHeldMasterKey(const QString &publicKey);

    std::optional<CrossSigningKey> key(const QString &userId, const QString &usage) const;
    bool isOwnMasterTrusted(const VerifiedOwnDevices &verified) const;
    bool isMasterTrusted(const QString &userId, const VerifiedOwnDevices &verified) const;
    bool isDeviceCrossSigned(const e2ee::DeviceKeys &device, const VerifiedOwnDevices &verified) const;

    // Moves what changed since the last call into `out`.
    void collectChanges(e2ee::CryptoRecords &out);

private:
    bool checkDevice(const e2ee::DeviceKeys &device, const VerifiedOwnDevices &verified) const;
    void accept(const CrossSigningKey &key);
    void applyUsage(const QJsonObject &response, const QString &field, const QString &usage);

    QString m_ownUserId;
    QString m_ownDeviceKey;
    QString m_heldMasterKey;
    QHash<QString, QHash<QString, CrossSigningKey>> m_keys; // user -> usage -> key
    QList<CrossSigningKey> m_changed;
    // Verdicts on devices (each costs signature checks; asked at every
    // decryption), until a key changes.
    mutable QHash<QString, bool> m_deviceVerdicts;
};

} // namespace ostrel::matrix::trust
