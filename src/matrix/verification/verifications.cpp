/*
 * Keeps the verification flows of this device and carries messages between them and the two
 * transports. Both requests made here and requests received end in addFlow, which stores the flow
 * in m_flows under its id and wires its signals. Later events are looked up by that id and handed
 * to the flow, whose answers leave through m_sender as to-device messages or room events. A flow
 * stays in the table after it ends, so a repeated request with the same id is ignored.
 */
#include "matrix/verification/verifications.h"

#include "matrix/errors/matrix_error.h"
#include "matrix/verification/verification_events.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QUuid>

namespace ostrel::matrix::verification {

namespace {

Q_LOGGING_CATEGORY(lcVerifications, "ostrel.matrix.verification")

const QString messageEventType = QStringLiteral("m.room.message");

QString text(const QJsonObject &content, const char *member)
{
    return content.value(QLatin1String(member)).toString();
}

QJsonObject requestContent(const QString &deviceId)
{
    return QJsonObject{{QStringLiteral("from_device"), deviceId}, {QStringLiteral("methods"), QJsonArray{sasMethod}}};
}

} // namespace

Verifications::Verifications(VerificationContext context, VerificationSender sender, QObject *parent)
    : QObject(parent)
    , m_context(std::move(context))
    , m_sender(std::move(sender))
{
}

VerificationFlow *Verifications::requestOwnDevices(const QStringList &deviceIds)
{
    const QString flowId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject request = requestContent(m_context.deviceId);
    request.insert(QStringLiteral("timestamp"), QDateTime::currentMSecsSinceEpoch());
    request.insert(QStringLiteral("transaction_id"), flowId);
    QHash<QString, QHash<QString, QJsonObject>> messages;
    // Each device gets the same transaction id, so whichever answers joins the one flow.
    for (const QString &deviceId : deviceIds)
        messages[m_context.userId].insert(deviceId, request);
    // With a single device the peer is known at once; with several it stays empty until one of
    // them answers.
    const QString peerDevice = deviceIds.size() == 1 ? deviceIds.first() : QString();
    VerificationFlow *flow = addFlow(VerificationFlow::Transport::ToDevice, flowId, m_context.userId, peerDevice, false);
    flow->setRequestedDevices(deviceIds);
    // Sent only once the flow is in m_flows, so an answer finds it however soon it arrives.
    m_sender.toDevice(requestEventType, messages);
    return flow;
}

QCoro::Task<VerificationFlow *> Verifications::requestUser(QString roomId, QString userId)
{
    QPointer<Verifications> guard(this);
    QJsonObject request = requestContent(m_context.deviceId);
    request.insert(QStringLiteral("msgtype"), requestEventType);
    request.insert(QStringLiteral("to"), userId);
    request.insert(QStringLiteral("body"),
                   QStringLiteral("%1 is asking to verify your key, but your client does not support in-chat key "
                                  "verification.")
                       .arg(m_context.userId));
    // The id of the sent event becomes the flow id, so the flow can only be made afterwards. If
    // sending throws, the exception reaches the caller and no flow is added.
    const QString eventId = co_await m_sender.roomEvent(roomId, messageEventType, request);
    // This object may have been destroyed while the coroutine was suspended, and addFlow uses its
    // members.
    if (!guard)
        throw MatrixError::cancelled();
    co_return addFlow(VerificationFlow::Transport::Room, eventId, userId, QString(), false, roomId);
}

bool Verifications::isFresh(qint64 timestampMs) const
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Both bounds are exclusive. With the default time-out a request dated 9 minutes ago passes
    // and one dated exactly 10 minutes ago does not; 4 minutes ahead passes, 5 does not. A missing
    // to-device timestamp reads as 0 and so counts as stale.
    return timestampMs > now - m_timeoutMs && timestampMs < now + futureSkewMs;
}

void Verifications::receiveToDevice(const QString &sender, const QString &type, const QJsonObject &content)
{
    const QString flowId = text(content, "transaction_id");
    if (flowId.isEmpty())
        return;
    if (type != requestEventType) {
        if (VerificationFlow *existing = flow(flowId))
            existing->receive(type, content, sender);
        return;
    }
    const QString fromDevice = text(content, "from_device");
    // User and device are compared together, because another device of the same user may rightly
    // ask this one.
    const bool fromHere = sender == m_context.userId && fromDevice == m_context.deviceId;
    if (fromHere || fromDevice.isEmpty() || m_flows.contains(flowId)
        || !isFresh(content.value(QStringLiteral("timestamp")).toInteger())) {
        qCInfo(lcVerifications) << "ignoring a verification request from" << sender << fromDevice;
        return;
    }
    Q_EMIT requestReceived(addFlow(VerificationFlow::Transport::ToDevice, flowId, sender, fromDevice, true));
}

void Verifications::receiveRoomEvent(const QString &roomId, const QString &eventId, const QString &sender,
                                     const QString &type, const QJsonObject &content, qint64 originServerTs)
{
    if (sender == m_context.userId)
        return; // our own events, sent back
    if (type == messageEventType) {
        const bool forUs = text(content, "msgtype") == requestEventType && text(content, "to") == m_context.userId;
        // Freshness rests on the event's server timestamp here, whereas a to-device request
        // carries its own in the content.
        if (!forUs || m_flows.contains(eventId) || !isFresh(originServerTs))
            return;
        Q_EMIT requestReceived(addFlow(VerificationFlow::Transport::Room, eventId, sender,
                                       text(content, "from_device"), true, roomId));
        return;
    }
    const QJsonObject relation = content.value(QStringLiteral("m.relates_to")).toObject();
    if (VerificationFlow *existing = flow(text(relation, "event_id")))
        existing->receive(type, content, sender);
}

VerificationFlow *Verifications::addFlow(VerificationFlow::Transport transport, const QString &flowId,
                                         const QString &peerUserId, const QString &peerDeviceId, bool incoming,
                                         const QString &roomId)
{
    // The flow is a child of this object and takes the time-out as it is now; a later setTimeout
    // affects only flows added after it.
    auto *flow = new VerificationFlow(m_context, transport, flowId, peerUserId, peerDeviceId, incoming, m_timeoutMs, this);
    // The room id is captured because the flow does not hold it; for a to-device flow it is empty
    // and unused.
    connect(flow, &VerificationFlow::outgoing, this,
            [this, flow, roomId](const QString &type, const QJsonObject &content, const QStringList &devices) {
                sendFromFlow(flow, roomId, type, content, devices);
            });
    connect(flow, &VerificationFlow::stateChanged, this, [this, flow] {
        if (flow->state() == VerificationFlow::State::Done)
            Q_EMIT verified(flow->peerUserId(), flow->peerDeviceId());
    });
    m_flows.insert(flowId, flow);
    return flow;
}

void Verifications::sendFromFlow(VerificationFlow *flow, const QString &roomId, const QString &type,
                                 const QJsonObject &content, const QStringList &devices)
{
    if (flow->transport() == VerificationFlow::Transport::Room) {
        // The returned task is dropped: QCoro starts it at once and it runs on without being
        // awaited.
        sendRoomEvent(roomId, type, content);
        return;
    }
    QHash<QString, QHash<QString, QJsonObject>> messages;
    // An empty list means the peer device alone.
    for (const QString &deviceId : devices.isEmpty() ? QStringList{flow->peerDeviceId()} : devices)
        messages[flow->peerUserId()].insert(deviceId, content);
    m_sender.toDevice(type, messages);
}

QCoro::Task<void> Verifications::sendRoomEvent(QString roomId, QString type, QJsonObject content)
{
    // Nobody awaits this task, so a MatrixError is logged here or it would be lost. After the
    // suspension only the by-value parameters are used, so this object may be gone by then.
    try {
        co_await m_sender.roomEvent(roomId, type, content);
    } catch (const MatrixError &error) {
        qCWarning(lcVerifications) << "cannot send" << type << "into" << roomId << ":" << error.message();
    }
}

} // namespace ostrel::matrix::verification
