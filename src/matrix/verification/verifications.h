#pragma once

#include "matrix/verification/verification_flow.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace ostrel::matrix::verification {

// How verification messages leave this device.
struct VerificationSender
{
    // Clear to-device messages of one type: user id -> device id -> content.
    std::function<void(const QString &type, const QHash<QString, QHash<QString, QJsonObject>> &messages)> toDevice;
    // A room event; returns its event id.
    std::function<QCoro::Task<QString>(QString roomId, QString type, QJsonObject content)> roomEvent;
};

// The verifications of one device: the requests it makes (to its own other
// devices by to-device message, to another user in a direct room) and the
// requests it is asked, each a VerificationFlow, with the messages of each
// routed to it by its flow id. Requests that are too old or dated too far
// ahead are ignored, as are events of flows it does not know.
class Verifications : public QObject
{
    Q_OBJECT

public:
    // The time a flow may go without progress, and the age beyond which a
    // request is stale.
    static constexpr int defaultTimeoutMs = 10 * 60 * 1000;
    static constexpr qint64 futureSkewMs = 5 * 60 * 1000;

    Verifications(VerificationContext context, VerificationSender sender, QObject *parent = nullptr);

    void setTimeout(int timeoutMs) { m_timeoutMs = timeoutMs; }

    // Asks the listed devices of this user (all its other devices, whichever
    // answers first, when several are listed).
    VerificationFlow *requestOwnDevices(const QStringList &deviceIds);
    // Asks `userId` in the direct room `roomId`; the flow once the request
    // event is sent.
    QCoro::Task<VerificationFlow *> requestUser(QString roomId, QString userId);

    // A verification to-device event, as sent (clear) or decrypted.
    void receiveToDevice(const QString &sender, const QString &type, const QJsonObject &content);
    // A room event of a verification ("m.key.verification.*", or the
    // request: an "m.room.message" of that msgtype), decrypted.
    void receiveRoomEvent(const QString &roomId, const QString &eventId, const QString &sender, const QString &type,
                          const QJsonObject &content, qint64 originServerTs);

    VerificationFlow *flow(const QString &flowId) const { return m_flows.value(flowId); }

Q_SIGNALS:
    // Another device asks this one; the flow waits in State::Requested.
    void requestReceived(ostrel::matrix::verification::VerificationFlow *flow);
    // A flow ended with both sides' keys proved.
    void verified(const QString &peerUserId, const QString &peerDeviceId);

private:
    VerificationFlow *addFlow(VerificationFlow::Transport transport, const QString &flowId, const QString &peerUserId,
                              const QString &peerDeviceId, bool incoming, const QString &roomId = QString());
    bool isFresh(qint64 timestampMs) const;
    void sendFromFlow(VerificationFlow *flow, const QString &roomId, const QString &type, const QJsonObject &content,
                      const QStringList &devices);
    QCoro::Task<void> sendRoomEvent(QString roomId, QString type, QJsonObject content);

    VerificationContext m_context;
    VerificationSender m_sender;
    int m_timeoutMs = defaultTimeoutMs;
    QHash<QString, VerificationFlow *> m_flows; // children of this object
};

} // namespace ostrel::matrix::verification
