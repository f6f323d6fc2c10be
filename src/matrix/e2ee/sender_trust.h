#pragma once

#include <QString>

#include <optional>

namespace ostrel::matrix::e2ee {

class DeviceList;
class OwnAccount;
struct GroupSessionOrigin;

// How far an encrypted event's sender can be trusted, judged by the one
// device that made its Megolm session, never by the sender's other devices.
enum class SenderTrust {
    Verified,     // the sender's device made the session and is verified
    Unverified,   // the sender's device made the session; not verified
    Forwarded,    // the key came from another device: its maker is not vouched for
    UnknownDevice,// no device of the sender has the session's keys
    NoDeviceKeys, // this client holds no device keys of the sender
};

struct SenderJudgement
{
    SenderTrust trust = SenderTrust::NoDeviceKeys;
    QString deviceId; // the sending device when it was found

    // The flag the timeline shows: absent while nothing is known of the
    // sender's devices, else whether the sending device is verified.
    std::optional<bool> senderVerified() const;
};

SenderJudgement judgeSender(const DeviceList &devices, const OwnAccount &account, const QString &sender,
                            const GroupSessionOrigin &origin);

} // namespace ostrel::matrix::e2ee
