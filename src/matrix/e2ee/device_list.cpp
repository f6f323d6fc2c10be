/*
 * Keeps the device lists of tracked users and decides which published keys to accept. A user
 * marked outdated goes into the next query body; the answer replaces that user's devices and
 * clears the mark. Every change is also noted in sets of user and device ids, which
 * collectChanges() turns into records for the store and then empties. Lookups and verification
 * checks read the same m_users map, so they reflect the last applied answer.
 */
#include "matrix/e2ee/device_list.h"

#include "matrix/e2ee/e2ee_log.h"

#include <QJsonArray>

namespace ostrel::matrix::e2ee {

namespace {

// How long the server may wait for other servers' answers to a query.
constexpr int queryTimeoutMs = 10000;

} // namespace

DeviceList::DeviceList(QString ownUserId, QString ownDeviceId)
    : m_ownUserId(std::move(ownUserId))
    , m_ownDeviceId(std::move(ownDeviceId))
{
}

// Expects the records of a load and notes no changes, since all of this is already stored.
void DeviceList::restore(const CryptoRecords &records)
{
    // Users go first: the loop below attaches a device only to a user already in the map.
    for (const TrackedUser &tracked : records.trackedUsers)
        m_users[tracked.userId].outdated = tracked.outdated;
    for (const StoredDevice &stored : records.devices) {
        auto user = m_users.find(stored.userId);
        // Stored keys pass the same signature check as fetched ones, so a damaged row isn't used
        // as a device.
        std::optional<DeviceKeys> keys = DeviceKeys::verified(stored.keys, stored.userId, stored.deviceId);
        if (user == m_users.end() || !keys) {
            qCWarning(lcE2ee) << "dropping a stored device that fails its checks:" << stored.userId << stored.deviceId;
            continue;
        }
        user->devices.insert(stored.deviceId, Device{std::move(*keys), stored.verified});
    }
}

void DeviceList::track(const QStringList &userIds)
{
    for (const QString &userId : userIds) {
        // A user already tracked keeps its devices and its outdated state; inserting again would
        // wipe them.
        if (m_users.contains(userId))
            continue;
        m_users.insert(userId, User{});
        m_untrackedUsers.remove(userId);
        m_changedUsers.insert(userId);
    }
}

void DeviceList::markChanged(const QStringList &userIds)
{
    for (const QString &userId : userIds) {
        auto user = m_users.find(userId);
        // Untracked users are ignored, and one already outdated needs no second write.
        if (user == m_users.end() || user->outdated)
            continue;
        user->outdated = true;
        m_changedUsers.insert(userId);
    }
}

void DeviceList::forget(const QStringList &userIds)
{
    for (const QString &userId : userIds) {
        // The own user stays tracked whatever the caller asks. remove() returns false for an
        // unknown user, so no deletion is queued for it.
        if (userId == m_ownUserId || !m_users.remove(userId))
            continue;
        // Pending changes must go with the user: collectChanges() looks values up in m_users and
        // would otherwise write default ones for a user no longer there.
        m_changedUsers.remove(userId);
        m_changedDevices.remove(userId);
        m_removedDevices.remove(userId);
        m_untrackedUsers.insert(userId);
    }
}

QStringList DeviceList::outdatedUsers() const
{
    QStringList outdated;
    for (auto it = m_users.begin(); it != m_users.end(); ++it) {
        if (it->outdated)
            outdated.append(it.key());
    }
    // Makes the result independent of the map's iteration order.
    outdated.sort();
    return outdated;
}

std::optional<QJsonObject> DeviceList::queryBody() const
{
    const QStringList outdated = outdatedUsers();
    if (outdated.isEmpty())
        return std::nullopt;
    QJsonObject users;
    // In a Matrix key query, an empty array asks for all of the user's devices.
    for (const QString &userId : outdated)
        users.insert(userId, QJsonArray());
    return QJsonObject{{QStringLiteral("device_keys"), users}, {QStringLiteral("timeout"), queryTimeoutMs}};
}

void DeviceList::applyQueryResponse(const QJsonObject &response)
{
    const QJsonObject users = response.value(QStringLiteral("device_keys")).toObject();
    for (auto it = users.begin(); it != users.end(); ++it) {
        // Skips users nobody tracks, whom applyUserDevices() would otherwise add through
        // operator[]. A user missing from the answer isn't touched, stays outdated and is asked
        // for again.
        if (m_users.contains(it.key()))
            applyUserDevices(it.key(), it.value().toObject());
    }
}

// A user in the answer: its device list is now complete, so devices missing
// from it were deleted.
void DeviceList::applyUserDevices(const QString &userId, const QJsonObject &devices)
{
    User &user = m_users[userId];
    QHash<QString, Device> updated;
    user.refused.clear();
    for (auto it = devices.begin(); it != devices.end(); ++it) {
        // This client's own device is left out, so it never appears among the devices stored here.
        if (userId == m_ownUserId && it.key() == m_ownDeviceId)
            continue;
        const QJsonObject json = it.value().toObject();
        std::optional<DeviceKeys> keys = acceptedKeys(user, userId, it.key(), json);
        // Points into the old list, which stays in place until the new one is moved over it below.
        const Device *known = user.devices.contains(it.key()) ? &user.devices[it.key()] : nullptr;
        if (keys) {
            // Verification carries over because acceptedKeys() has made sure that the identity
            // keys are unchanged. A new device starts unverified.
            updated.insert(it.key(), Device{std::move(*keys), known && known->verified});
            continue;
        }
        // A refused update doesn't remove a known device. If D is known with key K1 and the answer
        // shows K2, K2 is listed as refused while D stays in use with K1 and its verified flag.
        user.refused.insert(it.key(), DeviceKeys::claimed(json, userId, it.key()));
        if (known)
            updated.insert(it.key(), *known);
    }
    // With A and B known and an answer naming B and C, A is queued for removal here, while B and C
    // are queued for writing below.
    for (auto it = user.devices.begin(); it != user.devices.end(); ++it) {
        if (!updated.contains(it.key()))
            m_removedDevices[userId].insert(it.key());
    }
    for (auto it = updated.begin(); it != updated.end(); ++it)
        touchDevice(userId, it.key());
    user.devices = std::move(updated);
    user.outdated = false;
    m_changedUsers.insert(userId);
}

std::optional<DeviceKeys> DeviceList::acceptedKeys(const User &user, const QString &userId, const QString &deviceId,
                                                   const QJsonObject &json) const
{
    std::optional<DeviceKeys> keys = DeviceKeys::verified(json, userId, deviceId);
    if (!keys) {
        qCWarning(lcE2ee) << "refusing device keys that fail their checks:" << userId << deviceId;
        return std::nullopt;
    }
    const auto known = user.devices.find(deviceId);
    // The first accepted identity keys of a device id are pinned: a correctly signed object with
    // other keys is still refused as long as the device is known.
    if (known != user.devices.end() && !known->keys.sameIdentity(*keys)) {
        qCWarning(lcE2ee) << "refusing changed identity keys of a known device:" << userId << deviceId;
        return std::nullopt;
    }
    return keys;
}

QList<DeviceKeys> DeviceList::devices(const QString &userId) const
{
    QList<DeviceKeys> keys;
    // An untracked user gives an empty list, as value() then returns a default User.
    for (const Device &device : m_users.value(userId).devices)
        keys.append(device.keys);
    return keys;
}

QList<DeviceKeys> DeviceList::refusedDevices(const QString &userId) const
{
    return m_users.value(userId).refused.values();
}

// The pointer leads into m_users, so use it before the next call that changes the list; copy the
// keys to hold them longer.
const DeviceKeys *DeviceList::device(const QString &userId, const QString &deviceId) const
{
    const auto user = m_users.find(userId);
    if (user == m_users.end())
        return nullptr;
    const auto device = user->devices.find(deviceId);
    return device == user->devices.end() ? nullptr : &device->keys;
}

const DeviceKeys *DeviceList::deviceByCurveKey(const QString &userId, const QString &curve25519Key) const
{
    const auto user = m_users.find(userId);
    if (user == m_users.end())
        return nullptr;
    // Scans the user's devices, since they are indexed by device id and not by key.
    for (const Device &device : user->devices) {
        if (device.keys.curve25519Key == curve25519Key)
            return &device.keys;
    }
    return nullptr;
}

bool DeviceList::isVerified(const QString &userId, const QString &deviceId) const
{
    if (isDirectlyVerified(userId, deviceId))
        return true;
    const DeviceKeys *keys = device(userId, deviceId);
    // The cross-signing check is an optional callback. Without it, or for an unknown device, only
    // direct verification counts.
    return keys && m_crossSigned && m_crossSigned(*keys);
}

bool DeviceList::isDirectlyVerified(const QString &userId, const QString &deviceId) const
{
    const auto user = m_users.find(userId);
    return user != m_users.end() && user->devices.value(deviceId).verified;
}

QList<QString> DeviceList::directlyVerifiedKeys(const QString &userId) const
{
    QList<QString> keys;
    for (const Device &device : m_users.value(userId).devices) {
        if (device.verified)
            keys.append(device.keys.ed25519Key);
    }
    return keys;
}

void DeviceList::setVerified(const QString &userId, const QString &deviceId, bool verified)
{
    auto user = m_users.find(userId);
    // An unknown device is ignored; operator[] below would otherwise create an empty one.
    if (user == m_users.end() || !user->devices.contains(deviceId))
        return;
    user->devices[deviceId].verified = verified;
    touchDevice(userId, deviceId);
}

// Queues a write and cancels a removal still pending, as when a device vanishes from one answer
// and returns in the next before changes are collected.
void DeviceList::touchDevice(const QString &userId, const QString &deviceId)
{
    m_changedDevices[userId].insert(deviceId);
    m_removedDevices[userId].remove(deviceId);
}

// Appends to `out`, so it can share a batch with other changes. Each change is handed out once:
// the sets are emptied at the end, and the caller must get `out` to the store or the changes are
// lost to it.
void DeviceList::collectChanges(CryptoRecords &out)
{
    for (const QString &userId : std::as_const(m_changedUsers))
        out.trackedUsers.append(TrackedUser{userId, m_users.value(userId).outdated});
    for (auto it = m_changedDevices.begin(); it != m_changedDevices.end(); ++it) {
        const User user = m_users.value(it.key());
        for (const QString &deviceId : std::as_const(it.value())) {
            const Device device = user.devices.value(deviceId);
            out.devices.append(StoredDevice{it.key(), deviceId, device.keys.json, device.verified});
        }
    }
    for (auto it = m_removedDevices.begin(); it != m_removedDevices.end(); ++it) {
        for (const QString &deviceId : std::as_const(it.value()))
            out.removedDevices.append(DeviceRef{it.key(), deviceId});
    }
    out.untrackedUsers.append(m_untrackedUsers.values());
    m_changedUsers.clear();
    m_changedDevices.clear();
    m_removedDevices.clear();
    m_untrackedUsers.clear();
}

} // namespace ostrel::matrix::e2ee
