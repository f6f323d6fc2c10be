#pragma once

#include "matrix/e2ee/device_keys.h"
#include "matrix/e2ee/to_device_messages.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace ostrel::matrix::e2ee {

class DeviceList;
class InboundGroupSessions;
class OlmChannel;
class OlmSessions;

// One device's request for a room key ("m.room_key_request").
struct RoomKeyRequest
{
    QString userId;
    QString deviceId;
    QString requestId;
    QString roomId;
    QString sessionId;
};

// Answers other devices' room key requests, for this user's own verified
// devices only: anyone else is refused, and so is a device that is unknown or
// not verified. A request waits while no Olm session with its device exists.
class RoomKeyRequests
{
public:
    RoomKeyRequests(QString ownUserId, QString ownDeviceId, const DeviceList &devices,
                    InboundGroupSessions &sessions, OlmChannel &channel, const OlmSessions &olmSessions);

    // Reads an "m.room_key_request" to-device event: a request from another
    // device of this user joins the queue, a cancellation leaves it.
    void receive(const QJsonObject &event);
    // The devices of waiting requests that have no Olm session yet.
    QList<DeviceKeys> devicesWithoutSession() const;

    // "m.forwarded_room_key" answers (Olm-encrypted) to the requests that can
    // be answered now, one per device (call again until nothing comes for
    // a device's further requests); refused requests are dropped, the
    // others keep waiting.
    ToDeviceMessages answer();

private:
    enum class Outcome { Answer, Wait, Refuse };

    Outcome judge(const RoomKeyRequest &request) const;
    QJsonObject forwardedKey(const RoomKeyRequest &request);

    QString m_ownUserId;
    QString m_ownDeviceId;
    const DeviceList &m_devices;
    InboundGroupSessions &m_sessions;
    OlmChannel &m_channel;
    const OlmSessions &m_olmSessions;
    QList<RoomKeyRequest> m_pending;
};

} // namespace ostrel::matrix::e2ee
