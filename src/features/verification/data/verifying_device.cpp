#include "features/verification/data/verifying_device.h"

#include "matrix/e2ee/client_crypto.h"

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
    return {&crypto->verifications(), client->userId(), otherDevices};
}

} // namespace ostrel
