/*
 * Turns calls about one room into client-server HTTP requests and reads the answers back into ids,
 * events or pages. Paths start from roomPath(), except for account data, which lives under the
 * user. Answers that name a new event pass through eventIdOf(), lists of events through
 * eventsOf(). The coroutines take their strings by value, so these stay alive while a request is
 * under way, but the transport is a reference and must outlive the task. Errors are not caught
 * here and reach whoever awaits the task.
 */
#include "matrix/api/room_requests.h"

#include <QJsonArray>

namespace ostrel::matrix::room_requests {

namespace {

ApiPath roomPath(const QString &roomId)
{
    return ApiPath::clientV3().lit(u"rooms").arg(roomId);
}

// A missing, non-string or empty "event_id" reads as an empty string, so the one check covers all
// three and a caller never gets an empty id.
QString eventIdOf(const QJsonObject &answer)
{
    const QString id = answer.value(QLatin1String("event_id")).toString();
    if (id.isEmpty())
        throw MatrixError::parse(QStringLiteral("the answer has no \"event_id\""));
    return id;
}

// The room id comes from the request and is handed to each event's parser. An entry that is not an
// object is parsed as an empty one, not skipped, and a missing array gives an empty list.
QList<RoomEvent> eventsOf(const QJsonArray &array, const QString &roomId)
{
    QList<RoomEvent> events;
    events.reserve(array.size());
    for (const QJsonValue &value : array)
        events.append(RoomEvent::fromJson(value.toObject(), roomId));
    return events;
}

} // namespace

// The transaction id is part of the path. A retry has to reuse it, so that the server sees a
// repeat and does not add a second event.
QCoro::Task<QString> sendEvent(HttpTransport &transport, QString roomId, QString type, QString txnId, QJsonObject content)
{
    HttpRequest request = HttpRequest::put(roomPath(roomId).lit(u"send").arg(type).arg(txnId), content);
    const QJsonObject answer = co_await transport.sendJson(std::move(request));
    co_return eventIdOf(answer);
}

QCoro::Task<QString> sendState(HttpTransport &transport, QString roomId, QString type, QString stateKey, QJsonObject content)
{
    ApiPath path = roomPath(roomId).lit(u"state").arg(type);
    // With an empty state key the path ends at the type, as for "m.room.name"; with a user id as
    // the key, as for "m.room.member", one more segment follows. arg() changes `path` in place.
    if (!stateKey.isEmpty())
        path.arg(stateKey);
    HttpRequest request = HttpRequest::put(std::move(path), content);
    const QJsonObject answer = co_await transport.sendJson(std::move(request));
    co_return eventIdOf(answer);
}

QCoro::Task<QString> redact(HttpTransport &transport, QString roomId, QString eventId, QString txnId, QString reason)
{
    QJsonObject body;
    if (!reason.isEmpty())
        body.insert(QStringLiteral("reason"), reason);
    HttpRequest request = HttpRequest::put(roomPath(roomId).lit(u"redact").arg(eventId).arg(txnId), body);
    const QJsonObject answer = co_await transport.sendJson(std::move(request));
    co_return eventIdOf(answer);
}

QCoro::Task<RoomEvent> event(HttpTransport &transport, QString roomId, QString eventId)
{
    HttpRequest request = HttpRequest::get(roomPath(roomId).lit(u"event").arg(eventId));
    const QJsonObject answer = co_await transport.sendJson(std::move(request));
    co_return RoomEvent::fromJson(answer, roomId);
}

QCoro::Task<MessagesPage> messagesBackwards(HttpTransport &transport, QString roomId, QString from, int limit,
                                            RequestScope *scope)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("dir"), QStringLiteral("b"));
    query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    // With lazy loading the server sends just the member events that the chunk's senders need, and
    // these arrive in `state`.
    addQueryValue(query, QStringLiteral("filter"), QStringLiteral(R"({"lazy_load_members":true})"));
    // Without "from" the server starts at the newest end of the timeline, which is how a first
    // page is asked for.
    if (!from.isEmpty())
        addQueryValue(query, QStringLiteral("from"), from);
    HttpRequest request = HttpRequest::get(roomPath(roomId).lit(u"messages"), query);
    const QJsonObject answer = co_await transport.sendJson(std::move(request), scope);
    MessagesPage page;
    page.chunk = eventsOf(answer.value(QLatin1String("chunk")).toArray(), roomId);
    page.state = eventsOf(answer.value(QLatin1String("state")).toArray(), roomId);
    page.end = answer.value(QLatin1String("end")).toString();
    co_return page;
}

QCoro::Task<QList<RoomEvent>> members(HttpTransport &transport, QString roomId)
{
    QUrlQuery query;
    // Leaves out the membership "leave" alone: invited and banned members are still in the answer
    // beside the joined ones.
    query.addQueryItem(QStringLiteral("not_membership"), QStringLiteral("leave"));
    HttpRequest request = HttpRequest::get(roomPath(roomId).lit(u"members"), query);
    const QJsonObject answer = co_await transport.sendJson(std::move(request));
    co_return eventsOf(answer.value(QLatin1String("chunk")).toArray(), roomId);
}

QCoro::Task<void> typing(HttpTransport &transport, QString roomId, QString userId, bool typing, int timeoutMs)
{
    QJsonObject body{{QStringLiteral("typing"), typing}};
    // The timeout has a meaning just while typing: true with 30000 sends both fields, false sends
    // {"typing": false} and drops the number.
    if (typing)
        body.insert(QStringLiteral("timeout"), timeoutMs);
    HttpRequest request = HttpRequest::put(roomPath(roomId).lit(u"typing").arg(userId), body);
    co_await transport.sendJson(std::move(request));
}

QCoro::Task<void> readMarkers(HttpTransport &transport, QString roomId, QString fullyRead, QString read, QString readPrivate)
{
    QJsonObject body;
    if (!fullyRead.isEmpty())
        body.insert(QStringLiteral("m.fully_read"), fullyRead);
    if (!read.isEmpty())
        body.insert(QStringLiteral("m.read"), read);
    if (!readPrivate.isEmpty())
        body.insert(QStringLiteral("m.read.private"), readPrivate);
    HttpRequest request = HttpRequest::post(roomPath(roomId).lit(u"read_markers"), body);
    co_await transport.sendJson(std::move(request));
}

QCoro::Task<void> setAccountData(HttpTransport &transport, QString userId, QString roomId, QString type, QJsonObject content)
{
    ApiPath path = ApiPath::clientV3().lit(u"user").arg(userId);
    // The optional part must go in before "account_data": a room's data is at
    // user/{id}/rooms/{room}/account_data/{type}, the account's own at
    // user/{id}/account_data/{type}.
    if (!roomId.isEmpty())
        path.lit(u"rooms").arg(roomId);
    path.lit(u"account_data").arg(type);
    HttpRequest request = HttpRequest::put(std::move(path), content);
    co_await transport.sendJson(std::move(request));
}

QCoro::Task<void> changeMembership(HttpTransport &transport, QString roomId, QString action, QString userId, QString reason)
{
    QJsonObject body{{QStringLiteral("user_id"), userId}};
    if (!reason.isEmpty())
        body.insert(QStringLiteral("reason"), reason);
    // The action is the last path segment, so "ban" posts to rooms/{id}/ban. It is not checked
    // here, and the one body shape serves all the actions.
    HttpRequest request = HttpRequest::post(roomPath(roomId).arg(action), body);
    co_await transport.sendJson(std::move(request));
}

QCoro::Task<void> leave(HttpTransport &transport, QString roomId)
{
    HttpRequest request = HttpRequest::post(roomPath(roomId).lit(u"leave"), QJsonObject());
    co_await transport.sendJson(std::move(request));
}

// The server refuses this for a room the user is still in, so leave() has to succeed first.
QCoro::Task<void> forget(HttpTransport &transport, QString roomId)
{
    HttpRequest request = HttpRequest::post(roomPath(roomId).lit(u"forget"), QJsonObject());
    co_await transport.sendJson(std::move(request));
}

} // namespace ostrel::matrix::room_requests
