#pragma once

#include "matrix/e2ee/crypto_records.h"
#include "matrix/e2ee/device_keys.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ostrel::matrix::e2ee {

// The devices of the users this client shares encrypted rooms with, as
// /keys/query reports them, each checked against its own signature. A
// device's identity keys never change once known: an answer that changes
// them is refused and the known keys stay. This device itself is not listed.
class DeviceList
{
public:
    DeviceList(QString ownUserId, QString ownDeviceId);

    // Takes the tracked users and devices of a load; devices whose stored
    // object no longer passes its signature check are dropped.
    void restore(const CryptoRecords &records);

    // Starts following these users; new ones need a query.
    void track(const QStringList &userIds);
    // "device_lists" "changed" of a sync: tracked users need a new query.
    void markChanged(const QStringList &userIds);
    // "device_lists" "left" of a sync: no shared encrypted room any more.
    void forget(const QStringList &userIds);

    QStringList outdatedUsers() const;
    // The /keys/query body for the outdated users; nothing when none is.
    std::optional<QJsonObject> queryBody() const;
    void applyQueryResponse(const QJsonObject &response);

    QList<DeviceKeys> devices(const QString &userId) const;
    // The devices of `userId` whose keys in the last answer failed their
    // checks (a bad self-signature, missing keys, changed identity keys),
    // as those keys claim: listed to be shown as blocked, never used.
    QList<DeviceKeys> refusedDevices(const QString &userId) const;
    const DeviceKeys *device(const QString &userId, const QString &deviceId) const;
    const DeviceKeys *deviceByCurveKey(const QString &userId, const QString &curve25519Key) const;

    // Whether a device's keys carry a valid cross-signing chain.
    using CrossSigningCheck = std::function<bool(const DeviceKeys &)>;
    void setCrossSigningCheck(CrossSigningCheck check) { m_crossSigned = std::move(check); }

    // The one trust decision for a device of anyone: whether it was
    // verified interactively or is vouched for by cross-signing.
    bool isVerified(const QString &userId, const QString &deviceId) const;
    // Whether interactive verification marked it.
    bool isDirectlyVerified(const QString &userId, const QString &deviceId) const;
    void setVerified(const QString &userId, const QString &deviceId, bool verified);
    // The Ed25519 keys of `userId`'s devices verified interactively.
    QList<QString> directlyVerifiedKeys(const QString &userId) const;

    // Moves what changed since the last call into `out`.
    void collectChanges(CryptoRecords &out);

private:
    struct Device
    {
        DeviceKeys keys;
        bool verified = false;
    };
    struct User
    {
        bool outdated = true;
        QHash<QString, Device> devices;
        QHash<QString, DeviceKeys> refused; // of the last answer; not stored
    };

    void applyUserDevices(const QString &userId, const QJsonObject &devices);
    std::optional<DeviceKeys> acceptedKeys(const User &user, const QString &userId, const QString &deviceId,
                                           const QJsonObject &json) const;
    void touchDevice(const QString &userId, const QString &deviceId);

    QString m_ownUserId;
    QString m_ownDeviceId;
    QHash<QString, User> m_users;
    CrossSigningCheck m_crossSigned;

    QSet<QString> m_changedUsers;
    QSet<QString> m_untrackedUsers;
    QHash<QString, QSet<QString>> m_changedDevices;
    QHash<QString, QSet<QString>> m_removedDevices;
};

} // namespace ostrel::matrix::e2ee
