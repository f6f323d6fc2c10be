/*
 * Tracks one key request per room and session from the moment a key is missing until it arrives.
 * add queues the request, takeMessages turns the queue into to-device batches and records which
 * devices were asked, and fulfil ends the request and queues a cancellation for those devices. The
 * same request id goes into both messages, which ties the cancellation to its request.
 */
#include "matrix/e2ee/outgoing_key_requests.h"

#include "matrix/e2ee/algorithms.h"

#include <QUuid>

namespace ostrel::matrix::e2ee {

OutgoingKeyRequests::OutgoingKeyRequests(QString ownUserId, QString ownDeviceId)
    : m_ownUserId(std::move(ownUserId))
    , m_ownDeviceId(std::move(ownDeviceId))
{
}

void OutgoingKeyRequests::add(const QString &roomId, const QString &sessionId, const QString &senderKey)
{
    const Key key{roomId, sessionId};
    if (roomId.isEmpty() || sessionId.isEmpty() || m_requests.contains(key))
        return;
    m_requests.insert(key, Request{QUuid::createUuid().toString(QUuid::Id128), senderKey, {}});
    m_unsent.append(key);
}

bool OutgoingKeyRequests::isAwaited(const QString &roomId, const QString &sessionId) const
{
    return m_requests.contains(Key{roomId, sessionId});
}

void OutgoingKeyRequests::fulfil(const QString &roomId, const QString &sessionId)
{
    const Key key{roomId, sessionId};
    // For an unknown session this yields a default Request with no asked devices, so nothing is
    // withdrawn.
    const Request request = m_requests.take(key);
    m_unsent.removeAll(key);
    // A request still unsent has asked nobody and needs no cancellation.
    if (!request.askedDevices.isEmpty())
        m_withdrawals.append(request);
}

QList<ToDeviceMessages> OutgoingKeyRequests::takeMessages(const QStringList &devices)
{
    QList<ToDeviceMessages> batches;
    const auto batchFor = [&](const QStringList &to, const QJsonObject &content) {
        ToDeviceMessages batch{roomKeyRequestEventType, {}};
        for (const QString &deviceId : to)
            batch.add(m_ownUserId, deviceId, content);
        batches.append(batch);
    };
    for (const Request &withdrawn : std::as_const(m_withdrawals)) {
        batchFor(withdrawn.askedDevices, {{QStringLiteral("action"), QStringLiteral("request_cancellation")},
                                          {QStringLiteral("request_id"), withdrawn.requestId},
                                          {QStringLiteral("requesting_device_id"), m_ownDeviceId}});
    }
    // Withdrawals go out even when the device list is empty, because they use the devices recorded
    // earlier; unsent requests stay queued.
    m_withdrawals.clear();
    if (devices.isEmpty())
        return batches;
    for (const Key &key : std::as_const(m_unsent)) {
        // The entry exists, since add fills both containers and fulfil clears both.
        Request &request = m_requests[key];
        // Remembered so that the cancellation reaches exactly these devices, even if the list
        // differs by then.
        request.askedDevices = devices;
        const QJsonObject body{{QStringLiteral("algorithm"), megolmAlgorithm},
                               {QStringLiteral("room_id"), key.first},
                               {QStringLiteral("session_id"), key.second},
                               {QStringLiteral("sender_key"), request.senderKey}};
        batchFor(devices, {{QStringLiteral("action"), QStringLiteral("request")},
                           {QStringLiteral("body"), body},
                           {QStringLiteral("request_id"), request.requestId},
                           {QStringLiteral("requesting_device_id"), m_ownDeviceId}});
    }
    m_unsent.clear();
    return batches;
}

} // namespace ostrel::matrix::e2ee
