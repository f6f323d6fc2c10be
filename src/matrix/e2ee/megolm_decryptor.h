#pragma once

#include "matrix/e2ee/room_decryption.h"

#include <QByteArray>

#include <optional>

namespace ostrel::matrix::e2ee {

class DeviceList;
class InboundGroupSessions;
class OwnAccount;
class ReplayGuard;

// Decrypts Megolm room events with the keys held, refuses replays and judges
// the sending device.
class MegolmDecryptor
{
public:
    MegolmDecryptor(InboundGroupSessions &sessions, ReplayGuard &replays, const DeviceList &devices,
                    const OwnAccount &account);

    RoomDecryption decrypt(const RoomEvent &event);

private:
    RoomDecryption readPlaintext(const RoomEvent &event, const QString &sessionId, const QByteArray &plaintext,
                                 quint32 messageIndex);

    InboundGroupSessions &m_sessions;
    ReplayGuard &m_replays;
    const DeviceList &m_devices;
    const OwnAccount &m_account;
};

// The ratchet index a Megolm message (base64) was encrypted at; nothing when
// the message is malformed.
std::optional<quint32> megolmMessageIndex(const QString &ciphertext);

} // namespace ostrel::matrix::e2ee
