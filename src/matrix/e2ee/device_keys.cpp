/*
 * Turns a published device-keys object into DeviceKeys, checked or as claimed. The checked path
 * compares the names, extracts the keys through the unchecked one, then tests the signature with
 * the Ed25519 key from the object itself, so a pass shows consistency, not who owns the device.
 */
#include "matrix/e2ee/device_keys.h"

#include "matrix/e2ee/algorithms.h"
#include "matrix/e2ee/json_signing.h"

#include <QJsonArray>

namespace ostrel::matrix::e2ee {

std::optional<DeviceKeys> DeviceKeys::verified(const QJsonObject &json, const QString &userId,
                                               const QString &deviceId)
{
    // A missing field reads as an empty string; without the isEmpty() test, an object lacking
    // "device_id" would match an empty `deviceId`.
    if (json.value(QStringLiteral("user_id")).toString() != userId
        || json.value(QStringLiteral("device_id")).toString() != deviceId || deviceId.isEmpty())
        return std::nullopt;
    DeviceKeys device = claimed(json, userId, deviceId);
    if (device.curve25519Key.isEmpty() || device.ed25519Key.isEmpty()
        || !hasValidSignature(json, userId, keyId(QStringLiteral("ed25519"), deviceId), device.ed25519Key))
        return std::nullopt;
    return device;
}

DeviceKeys DeviceKeys::claimed(const QJsonObject &json, const QString &userId, const QString &deviceId)
{
    const QJsonObject keys = json.value(QStringLiteral("keys")).toObject();
    DeviceKeys device;
    device.userId = userId;
    device.deviceId = deviceId;
    // A missing key gives an empty string, which verified() refuses.
    device.curve25519Key = keys.value(keyId(QStringLiteral("curve25519"), deviceId)).toString();
    device.ed25519Key = keys.value(keyId(QStringLiteral("ed25519"), deviceId)).toString();
    for (const QJsonValue &algorithm : json.value(QStringLiteral("algorithms")).toArray())
        device.algorithms.append(algorithm.toString());
    device.displayName =
        json.value(QStringLiteral("unsigned")).toObject().value(QStringLiteral("device_display_name")).toString();
    device.json = json;
    return device;
}

} // namespace ostrel::matrix::e2ee
