#pragma once

#include "matrix/events/room_event.h"
#include "matrix/transport/http_transport.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

// The client-server requests that act on one room. Each takes the room id
// (and every other id) as outside text: the paths percent-encode them.
namespace ostrel::matrix::room_requests {

// One page of /messages.
struct MessagesPage
{
    QList<RoomEvent> chunk; // in the direction asked for
    QList<RoomEvent> state; // member events the chunk needs
    QString end;            // empty: no more events that way
};

QCoro::Task<QString> sendEvent(HttpTransport &transport, QString roomId, QString type, QString txnId, QJsonObject content);
QCoro::Task<QString> sendState(HttpTransport &transport, QString roomId, QString type, QString stateKey, QJsonObject content);
QCoro::Task<QString> redact(HttpTransport &transport, QString roomId, QString eventId, QString txnId, QString reason);
QCoro::Task<RoomEvent> event(HttpTransport &transport, QString roomId, QString eventId);
// Backwards from `from` (older events first in `chunk`'s order: newest to oldest).
QCoro::Task<MessagesPage> messagesBackwards(HttpTransport &transport, QString roomId, QString from, int limit,
                                            RequestScope *scope);
// The member events of the room (GET /members), without those who left.
QCoro::Task<QList<RoomEvent>> members(HttpTransport &transport, QString roomId);
QCoro::Task<void> typing(HttpTransport &transport, QString roomId, QString userId, bool typing, int timeoutMs);
// POST /read_markers; an empty id leaves that marker alone.
QCoro::Task<void> readMarkers(HttpTransport &transport, QString roomId, QString fullyRead, QString read, QString readPrivate);
QCoro::Task<void> setAccountData(HttpTransport &transport, QString userId, QString roomId, QString type, QJsonObject content);

// Membership changes; `action` is "invite", "kick", "ban" or "unban".
QCoro::Task<void> changeMembership(HttpTransport &transport, QString roomId, QString action, QString userId, QString reason);
QCoro::Task<void> leave(HttpTransport &transport, QString roomId);
QCoro::Task<void> forget(HttpTransport &transport, QString roomId);

} // namespace ostrel::matrix::room_requests
