#include "features/verification/data/verifying_device.h"

#include "matrix/e2ee/client_crypto.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/trust/cross_signing.h"
#include "matrix/trust/encryption_setup.h"
#include "matrix/trust/secret_storage.h"

#include <algorithm>

namespace ostrel {

namespace {

QList<OwnDevice> otherDevicesOf(const matrix::e2ee::CryptoMachine &machine)
{
    const std::optional<matrix::trust::CrossSigningKey> selfSigning =
        machine.identities().key(machine.userId(), matrix::trust::selfSigningUsage);
    QList<OwnDevice> devices;
    for (const matrix::e2ee::DeviceKeys &keys : machine.devices(machine.userId())) {
        if (keys.deviceId != machine.deviceId())
            devices.append(OwnDevice{keys.deviceId, selfSigning && selfSigning->signs(keys.json)});
    }
    return devices;
}

bool lacksSigningKeyFor(const matrix::e2ee::CryptoMachine &machine, const QString &userId, const QString &deviceId)
{
    using namespace matrix::trust;
    if (!machine.identities().key(machine.userId(), masterUsage))
        return false;
    if (userId != machine.userId())
        return !machine.privateKey(secret_storage::userSigningKeyName);
    if (!machine.isOwnDeviceCrossSigned() || machine.privateKey(secret_storage::selfSigningKeyName))
        return false;
    const QList<matrix::e2ee::DeviceKeys> devices = machine.devices(userId);
    const auto peer = std::find_if(devices.begin(), devices.end(),
                                   [&](const matrix::e2ee::DeviceKeys &keys) { return keys.deviceId == deviceId; });
    return peer != devices.end() && !machine.isDeviceCrossSigned(*peer);
}

QCoro::Task<void> unlockAndSignWith(std::shared_ptr<matrix::e2ee::ClientCrypto> crypto, QString text,
                                    QString peerUserId, QString peerDeviceId)
{
    using namespace matrix::trust;
    co_await encryption_setup::recover(crypto, text);
    if (peerUserId.isEmpty())
        co_return;
    if (peerUserId == crypto->machine().userId())
        co_await cross_signing::signOwnDevice(crypto, peerDeviceId);
    else
        co_await cross_signing::signUser(crypto, peerUserId);
}

// Holds the client until the room is there.
QCoro::Task<QString> directRoomOf(std::shared_ptr<matrix::MatrixClient> client, QString userId)
{
    co_return co_await client->startDirectChat(userId);
}

} // namespace

VerifyingDevice VerifyingDevice::of(const std::shared_ptr<matrix::MatrixClient> &client)
{
    const std::shared_ptr<matrix::e2ee::ClientCrypto> crypto = client ? matrix::e2ee::ClientCrypto::of(*client) : nullptr;
    if (!crypto)
        return {};
    const std::weak_ptr<matrix::e2ee::ClientCrypto> weak = crypto;
    const auto otherDevices = [weak] {
        const std::shared_ptr<matrix::e2ee::ClientCrypto> current = weak.lock();
        return current ? otherDevicesOf(current->machine()) : QList<OwnDevice>();
    };
    const auto knowsDevicesOf = [weak](const QString &userId) {
        const std::shared_ptr<matrix::e2ee::ClientCrypto> current = weak.lock();
        return current && !current->machine().devices(userId).isEmpty();
    };
    const std::weak_ptr<matrix::MatrixClient> weakClient = client;
    const auto directRoomWith = [weakClient](QString userId) {
        const std::shared_ptr<matrix::MatrixClient> current = weakClient.lock();
        if (!current)
            throw matrix::MatrixError::cancelled();
        return directRoomOf(current, std::move(userId));
    };
    const auto needsSecretStorage = [weak](const QString &userId, const QString &deviceId) {
        const std::shared_ptr<matrix::e2ee::ClientCrypto> current = weak.lock();
        return current && lacksSigningKeyFor(current->machine(), userId, deviceId);
    };
    const auto unlockAndSign = [weak](QString text, QString peerUserId, QString peerDeviceId) {
        std::shared_ptr<matrix::e2ee::ClientCrypto> current = weak.lock();
        if (!current)
            throw matrix::MatrixError::cancelled();
        return unlockAndSignWith(std::move(current), std::move(text), std::move(peerUserId), std::move(peerDeviceId));
    };
    return {&crypto->verifications(), client->userId(), otherDevices, knowsDevicesOf, directRoomWith,
            needsSecretStorage, unlockAndSign};
}

} // namespace ostrel
