/*
 * Queues room key requests from this user's other devices and answers them with forwarded keys
 * over Olm. Each pending request is judged afresh whenever the queue is read, so changes in
 * verification, held keys or Olm sessions take effect without any notice. The caller can set up
 * Olm sessions for the devices listed as lacking one, then ask for answers.
 */
#include "matrix/e2ee/room_key_requests.h"

#include "matrix/e2ee/algorithms.h"
#include "matrix/e2ee/device_list.h"
#include "matrix/e2ee/e2ee_log.h"
#include "matrix/e2ee/inbound_group_sessions.h"
#include "matrix/e2ee/olm_channel.h"
#include "matrix/e2ee/olm_sessions.h"

#include <QJsonArray>

namespace ostrel::matrix::e2ee {

// The device list, session stores and channel are held by reference and must outlive this object.
RoomKeyRequests::RoomKeyRequests(QString ownUserId, QString ownDeviceId, const DeviceList &devices,
                                 InboundGroupSessions &sessions, OlmChannel &channel, const OlmSessions &olmSessions)
    : m_ownUserId(std::move(ownUserId))
    , m_ownDeviceId(std::move(ownDeviceId))
    , m_devices(devices)
    , m_sessions(sessions)
    , m_channel(channel)
    , m_olmSessions(olmSessions)
{
}

void RoomKeyRequests::receive(const QJsonObject &event)
{
    const QJsonObject content = event.value(QStringLiteral("content")).toObject();
    const QJsonObject body = content.value(QStringLiteral("body")).toObject();
    const RoomKeyRequest request{
        event.value(QStringLiteral("sender")).toString(),
        content.value(QStringLiteral("requesting_device_id")).toString(),
        content.value(QStringLiteral("request_id")).toString(),
        body.value(QStringLiteral("room_id")).toString(),
        body.value(QStringLiteral("session_id")).toString(),
    };
    const auto sameRequest = [&request](const RoomKeyRequest &other) {
        return other.userId == request.userId && other.deviceId == request.deviceId
            && other.requestId == request.requestId;
    };
    // Dropping the old entry first serves both actions: a cancellation is then done, and a
    // repeated request replaces its earlier copy instead of being queued twice.
    m_pending.removeIf(sameRequest);
    if (content.value(QStringLiteral("action")).toString() != QStringLiteral("request"))
        return;
    // Requests from other users, from this very device or for another algorithm never enter the
    // queue.
    if (request.userId != m_ownUserId || request.deviceId == m_ownDeviceId
        || body.value(QStringLiteral("algorithm")).toString() != megolmAlgorithm) {
        qCInfo(lcE2ee) << "ignoring a room key request from" << request.userId << request.deviceId;
        return;
    }
    m_pending.append(request);
}

QList<DeviceKeys> RoomKeyRequests::devicesWithoutSession() const
{
    QList<DeviceKeys> devices;
    for (const RoomKeyRequest &request : m_pending) {
        // Wait implies that the device was found, so the dereference holds. A device with several
        // waiting requests is listed once for each.
        if (judge(request) == Outcome::Wait)
            devices.append(*m_devices.device(request.userId, request.deviceId));
    }
    return devices;
}

RoomKeyRequests::Outcome RoomKeyRequests::judge(const RoomKeyRequest &request) const
{
    const DeviceKeys *device = m_devices.device(request.userId, request.deviceId);
    // These checks come before the Olm one, so no session is sought for a device that would be
    // refused. A key not held here also means refusal, not waiting.
    if (!device || !m_devices.isVerified(request.userId, request.deviceId)
        || !m_sessions.find(request.roomId, request.sessionId))
        return Outcome::Refuse;
    return m_olmSessions.hasSession(device->curve25519Key) ? Outcome::Answer : Outcome::Wait;
}

ToDeviceMessages RoomKeyRequests::answer()
{
    ToDeviceMessages answers{encryptedEventType, {}};
    QList<RoomKeyRequest> waiting;
    for (const RoomKeyRequest &request : std::as_const(m_pending)) {
        const Outcome outcome = judge(request);
        // One message per device and batch: a second request waits for the next.
        const bool deviceServed = answers.messages.value(request.userId).contains(request.deviceId);
        // With two answerable requests from one device, the first is answered now and the second
        // stays queued for the next call. Adding both would overwrite the first, as a batch holds
        // one content per device.
        if (outcome == Outcome::Wait || (outcome == Outcome::Answer && deviceServed))
            waiting.append(request);
        if (outcome != Outcome::Answer || deviceServed)
            continue;
        const DeviceKeys *device = m_devices.device(request.userId, request.deviceId);
        answers.add(request.userId, request.deviceId,
                    m_channel.encrypt(*device, forwardedRoomKeyEventType, forwardedKey(request)));
    }
    // Answered and refused requests were not copied over, so they leave the queue here.
    m_pending = waiting;
    return answers;
}

QJsonObject RoomKeyRequests::forwardedKey(const RoomKeyRequest &request)
{
    // Call this only for a request judged as Answer, which proves that the session is held; the
    // result is used without a null check.
    InboundGroupSession *held = m_sessions.find(request.roomId, request.sessionId);
    // Exporting at the first known index lets the requester read from the earliest message this
    // device can. The sender keys and chain are passed on as recorded.
    return QJsonObject{
        {QStringLiteral("algorithm"), megolmAlgorithm},
        {QStringLiteral("room_id"), request.roomId},
        {QStringLiteral("session_id"), request.sessionId},
        {QStringLiteral("session_key"), held->session.exportAt(held->session.firstKnownIndex())},
        {QStringLiteral("sender_key"), held->origin.senderKey},
        {QStringLiteral("sender_claimed_ed25519_key"), held->origin.claimedEd25519Key},
        {QStringLiteral("forwarding_curve25519_key_chain"), QJsonArray::fromStringList(held->origin.forwardingChain)},
    };
}

} // namespace ostrel::matrix::e2ee
