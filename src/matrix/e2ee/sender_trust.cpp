/*
 * Judges an event's sender by matching the session's origin keys against this device's account,
 * then against the sender's known devices. Later checks run only when earlier ones have not
 * settled the result.
 */
#include "matrix/e2ee/sender_trust.h"

#include "matrix/e2ee/device_list.h"
#include "matrix/e2ee/inbound_group_sessions.h"
#include "matrix/e2ee/own_account.h"

namespace ostrel::matrix::e2ee {

std::optional<bool> SenderJudgement::senderVerified() const
{
    if (trust == SenderTrust::NoDeviceKeys)
        return std::nullopt;
    // Forwarded and unknown-device senders count as not verified, not as undecided.
    return trust == SenderTrust::Verified;
}

SenderJudgement judgeSender(const DeviceList &devices, const OwnAccount &account, const QString &sender,
                            const GroupSessionOrigin &origin)
{
    // Compared with the account directly, so this needs no entry in the device list.
    const bool fromThisDevice = sender == account.userId() && origin.senderKey == account.curve25519Key()
                             && origin.claimedEd25519Key == account.ed25519Key();
    if (fromThisDevice)
        return {origin.forwarded ? SenderTrust::Forwarded : SenderTrust::Verified, account.deviceId()};
    if (devices.devices(sender).isEmpty())
        return {SenderTrust::NoDeviceKeys, QString()};
    const DeviceKeys *device = devices.deviceByCurveKey(sender, origin.senderKey);
    if (!device || device->ed25519Key != origin.claimedEd25519Key)
        return {SenderTrust::UnknownDevice, QString()};
    // Tested before verification, so a forwarded key never yields Verified, even for a verified
    // device.
    if (origin.forwarded)
        return {SenderTrust::Forwarded, device->deviceId};
    const bool verified = devices.isVerified(sender, device->deviceId);
    return {verified ? SenderTrust::Verified : SenderTrust::Unverified, device->deviceId};
}

} // namespace ostrel::matrix::e2ee
