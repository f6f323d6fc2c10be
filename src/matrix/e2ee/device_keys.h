#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel::matrix::e2ee {

// One device's published identity: the object it uploaded to /keys/upload,
// signed by its own Ed25519 key.
struct DeviceKeys
{
    QString userId;
    QString deviceId;
    QStringList algorithms;
    QString curve25519Key;
    QString ed25519Key;
    QString displayName; // "unsigned" "device_display_name"; not signed
    QJsonObject json;    // the object as published, to store and to re-check

    // The device keys in `json` when they are what they claim to be: the
    // object names `userId` and `deviceId`, holds a Curve25519 and an Ed25519
    // key for that device, and is signed by that Ed25519 key. Nothing
    // otherwise.
    static std::optional<DeviceKeys> verified(const QJsonObject &json, const QString &userId,
                                              const QString &deviceId);
    // What `json` claims of device `deviceId` of `userId`, unchecked: only
    // to show a device whose keys failed their checks, never to trust it.
    static DeviceKeys claimed(const QJsonObject &json, const QString &userId, const QString &deviceId);

    // Whether `other` publishes the same identity keys.
    bool sameIdentity(const DeviceKeys &other) const
    {
        return curve25519Key == other.curve25519Key && ed25519Key == other.ed25519Key;
    }
};

} // namespace ostrel::matrix::e2ee
