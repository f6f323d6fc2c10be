/*
 * Builds the Matrix client-server requests for rooms, the public directory, spaces, search,
 * aliases, profiles and presence, and turns the JSON answers into plain structs. Each call follows
 * one path: make the request, await the transport, read the answer; errors thrown by the transport
 * pass to the caller. Arguments are taken by value because a coroutine can outlive its caller's
 * variables, while the transport is a reference and must live until the task ends. No state is
 * kept between calls, so paging works by handing the returned batch token to the next one.
 */
#include "matrix/api/directory_requests.h"

#include "matrix/errors/matrix_error.h"

#include <QJsonArray>

namespace ostrel::matrix::directory_requests {

namespace {

QString text(const QJsonObject &object, const char *key)
{
    // A missing member and one that is not a string both give an empty string, so callers cannot
    // tell them from a text that is really empty.
    return object.value(QLatin1String(key)).toString();
}

PublicRoom publicRoomOf(const QJsonObject &chunk)
{
    // The values are matched by position, so their order has to follow the fields of PublicRoom.
    // The whole object goes in last, which keeps members that have no field of their own.
    return {text(chunk, "room_id"), text(chunk, "name"), text(chunk, "canonical_alias"), text(chunk, "topic"),
            text(chunk, "avatar_url"), text(chunk, "room_type"), chunk.value(QLatin1String("num_joined_members")).toInteger(),
            chunk};
}

HierarchyRoom hierarchyRoomOf(const QJsonObject &room)
{
    // The empty braces stand for childrenState, filled below. The room is built first because its
    // id is passed to each child event.
    HierarchyRoom result{text(room, "room_id"), text(room, "name"), text(room, "topic"), text(room, "avatar_url"),
                         text(room, "canonical_alias"), text(room, "room_type"), text(room, "join_rule"),
                         room.value(QLatin1String("num_joined_members")).toInteger(), {}, room};
    for (const QJsonValue &child : room.value(QLatin1String("children_state")).toArray())
        result.childrenState.append(RoomEvent::fromJson(child.toObject(), result.roomId));
    return result;
}

QString roomIdOf(const QJsonObject &answer)
{
    const QString roomId = text(answer, "room_id");
    // A success answer without an id is treated as a parse error, so createRoom and join never
    // return an empty room id.
    if (roomId.isEmpty())
        throw MatrixError::parse(QStringLiteral("the answer has no \"room_id\""));
    return roomId;
}

} // namespace

QJsonObject CreateRoomOptions::toJson() const
{
    // The preset is sent even when empty. The other members are left out when unset, which lets
    // the server apply its defaults.
    QJsonObject body{{QStringLiteral("preset"), preset}};
    const auto putText = [&body](const char *key, const QString &value) {
        if (!value.isEmpty())
            body.insert(QLatin1String(key), value);
    };
    putText("name", name);
    putText("topic", topic);
    putText("visibility", visibility);
    putText("room_alias_name", aliasLocalpart);
    if (!invite.isEmpty())
        body.insert(QStringLiteral("invite"), QJsonArray::fromStringList(invite));
    if (isDirect)
        body.insert(QStringLiteral("is_direct"), true);
    // The type has to go in creation_content, because it becomes part of the room's create event
    // and cannot be changed afterwards.
    if (!roomType.isEmpty())
        body.insert(QStringLiteral("creation_content"), QJsonObject{{QStringLiteral("type"), roomType}});
    QJsonArray state;
    // A state event needs a state_key even if it is empty, so an absent one is sent as "".
    for (const RoomEvent &event : initialState)
        state.append(QJsonObject{{QStringLiteral("type"), event.type}, {QStringLiteral("state_key"), event.stateKey.value_or(QString())},
                                 {QStringLiteral("content"), event.content}});
    // Sent as initial state, so the room is encrypted from its creation and there is no moment in
    // which a plain message could be sent first. It comes after the caller's own events.
    if (encrypted)
        state.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("m.room.encryption")}, {QStringLiteral("state_key"), QString()},
                                 {QStringLiteral("content"), QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")}}}});
    if (!state.isEmpty())
        body.insert(QStringLiteral("initial_state"), state);
    return body;
}

QCoro::Task<QString> createRoom(HttpTransport &transport, CreateRoomOptions options)
{
    HttpRequest request = HttpRequest::post(ApiPath::clientV3().lit(u"createRoom"), options.toJson());
    const QJsonObject answer = co_await transport.sendJson(std::move(request));
    co_return roomIdOf(answer);
}

QCoro::Task<QString> join(HttpTransport &transport, QString roomIdOrAlias, QStringList viaServers)
{
    HttpRequest request = HttpRequest::post(ApiPath::clientV3().lit(u"join").arg(roomIdOrAlias), QJsonObject());
    // The parameter is repeated once per server, not joined: servers one and two give
    // server_name=one&server_name=two. They help when the own server is not in the room yet.
    for (const QString &server : viaServers)
        addQueryValue(request.query, QStringLiteral("server_name"), server);
    const QJsonObject answer = co_await transport.sendJson(std::move(request));
    co_return roomIdOf(answer);
}

QCoro::Task<PublicRoomsPage> publicRooms(HttpTransport &transport, PublicRoomsQuery query)
{
    QJsonObject body{{QStringLiteral("limit"), query.limit}};
    if (!query.since.isEmpty())
        body.insert(QStringLiteral("since"), query.since);
    // The term sits inside a filter object, and an empty one leaves the filter out, which lists
    // the directory unfiltered.
    if (!query.searchTerm.isEmpty())
        body.insert(QStringLiteral("filter"), QJsonObject{{QStringLiteral("generic_search_term"), query.searchTerm}});
    HttpRequest request = HttpRequest::post(ApiPath::clientV3().lit(u"publicRooms"), body);
    // Names another server whose directory is wanted; without it the own server answers for
    // itself. It belongs in the query, while the paging and filter values go in the body.
    if (!query.server.isEmpty())
        addQueryValue(request.query, QStringLiteral("server"), query.server);
    const QJsonObject answer = co_await transport.sendJson(std::move(request));
    PublicRoomsPage page;
    for (const QJsonValue &chunk : answer.value(QLatin1String("chunk")).toArray())
        page.rooms.append(publicRoomOf(chunk.toObject()));
    // An empty next_batch means this was the last page; otherwise the value goes into query.since
    // for the next call.
    page.nextBatch = text(answer, "next_batch");
    page.prevBatch = text(answer, "prev_batch");
    // The type is checked first because toInteger would turn a missing estimate into 0, which
    // would read as an empty directory. Without a number the field keeps its initial value.
    if (answer.value(QLatin1String("total_room_count_estimate")).isDouble())
        page.totalEstimate = answer.value(QLatin1String("total_room_count_estimate")).toInteger();
    co_return page;
}

QCoro::Task<void> setDirectoryVisibility(HttpTransport &transport, QString roomId, bool published)
{
    // Changes only whether the directory lists the room. Who may join is set by the room's own
    // state.
    QJsonObject body{{QStringLiteral("visibility"), published ? QStringLiteral("public") : QStringLiteral("private")}};
    HttpRequest request = HttpRequest::put(ApiPath::clientV3().lit(u"directory/list/room").arg(roomId), body);
    co_await transport.sendJson(std::move(request));
}

QCoro::Task<HierarchyPage> hierarchy(HttpTransport &transport, QString spaceId, HierarchyQuery query)
{
    // This endpoint lies under v1 of the client API, unlike the v3 paths of the other calls here.
    // The space id stands in the middle of the path: rooms, then the id, then hierarchy.
    HttpRequest request = HttpRequest::get(ApiPath::clientV1().lit(u"rooms").arg(spaceId).lit(u"hierarchy"));
    if (!query.from.isEmpty())
        addQueryValue(request.query, QStringLiteral("from"), query.from);
    // Tests whether a value is set, not whether it is above zero, so a limit or depth of 0 is sent
    // as given. An unset one leaves the choice to the server.
    if (query.limit)
        request.query.addQueryItem(QStringLiteral("limit"), QString::number(*query.limit));
    if (query.maxDepth)
        request.query.addQueryItem(QStringLiteral("max_depth"), QString::number(*query.maxDepth));
    if (query.suggestedOnly)
        request.query.addQueryItem(QStringLiteral("suggested_only"), QStringLiteral("true"));
    const QJsonObject answer = co_await transport.sendJson(std::move(request));
    HierarchyPage page;
    for (const QJsonValue &room : answer.value(QLatin1String("rooms")).toArray())
        page.rooms.append(hierarchyRoomOf(room.toObject()));
    page.nextBatch = text(answer, "next_batch");
    co_return page;
}

QCoro::Task<SearchResults> searchMessages(HttpTransport &transport, QString term, QStringList roomIds, QString nextBatch)
{
    // Asks for hits by time instead of by relevance, so the rank read below does not decide their
    // order.
    QJsonObject criteria{{QStringLiteral("search_term"), term}, {QStringLiteral("order_by"), QStringLiteral("recent")}};
    // An empty list means no filter, so the search covers every room the server lets this user
    // search, not none.
    if (!roomIds.isEmpty())
        criteria.insert(QStringLiteral("filter"), QJsonObject{{QStringLiteral("rooms"), QJsonArray::fromStringList(roomIds)}});
    QJsonObject body{{QStringLiteral("search_categories"), QJsonObject{{QStringLiteral("room_events"), criteria}}}};
    HttpRequest request = HttpRequest::post(ApiPath::clientV3().lit(u"search"), body);
    // The token goes in the query, though the criteria are in the body. The same term and rooms
    // have to be sent again with it to get the next page.
    if (!nextBatch.isEmpty())
        addQueryValue(request.query, QStringLiteral("next_batch"), nextBatch);
    const QJsonObject answer = co_await transport.sendJson(std::move(request));
    // Each missing level reads as an empty object, so an answer without room_events ends as no
    // hits, a count of 0 and an empty token instead of an error.
    const QJsonObject events = answer.value(QLatin1String("search_categories")).toObject().value(QLatin1String("room_events")).toObject();
    SearchResults results;
    for (const QJsonValue &value : events.value(QLatin1String("results")).toArray()) {
        const QJsonObject hit = value.toObject();
        // Hits can come from different rooms, so there is no single room id to hand over and an
        // empty one is passed.
        results.hits.append({RoomEvent::fromJson(hit.value(QLatin1String("result")).toObject(), QString()),
                             hit.value(QLatin1String("rank")).toDouble()});
    }
    results.count = events.value(QLatin1String("count")).toInteger();
    results.nextBatch = text(events, "next_batch");
    co_return results;
}

QCoro::Task<void> createAlias(HttpTransport &transport, QString alias, QString roomId)
{
    // The alias is the resource and stands in the path; the room it points to is the body. The
    // answer has nothing to read, so awaiting it serves only to let a failure through.
    HttpRequest request = HttpRequest::put(ApiPath::clientV3().lit(u"directory/room").arg(alias),
                                           QJsonObject{{QStringLiteral("room_id"), roomId}});
    co_await transport.sendJson(std::move(request));
}

QCoro::Task<void> deleteAlias(HttpTransport &transport, QString alias)
{
    HttpRequest request = HttpRequest::del(ApiPath::clientV3().lit(u"directory/room").arg(alias));
    co_await transport.sendJson(std::move(request));
}

QCoro::Task<Profile> profile(HttpTransport &transport, QString userId)
{
    HttpRequest request = HttpRequest::get(ApiPath::clientV3().lit(u"profile").arg(userId));
    const QJsonObject answer = co_await transport.sendJson(std::move(request));
    // A user without a name or picture gives empty strings here, not an error.
    co_return Profile{text(answer, "displayname"), text(answer, "avatar_url")};
}

QCoro::Task<PresenceEvent> presence(HttpTransport &transport, QString userId)
{
    HttpRequest request = HttpRequest::get(ApiPath::clientV3().lit(u"presence").arg(userId).lit(u"status"));
    const QJsonObject answer = co_await transport.sendJson(std::move(request));
    // The answer does not say whose presence it is, so the requested id is passed along with it.
    co_return presenceFromContent(userId, answer);
}

QCoro::Task<void> setPresence(HttpTransport &transport, QString userId, QString presence, QString statusMessage)
{
    // The message is sent even when empty, so setting a presence without one also clears the text
    // shown before.
    QJsonObject body{{QStringLiteral("presence"), presence}, {QStringLiteral("status_msg"), statusMessage}};
    HttpRequest request = HttpRequest::put(ApiPath::clientV3().lit(u"presence").arg(userId).lit(u"status"), body);
    co_await transport.sendJson(std::move(request));
}

} // namespace ostrel::matrix::directory_requests
