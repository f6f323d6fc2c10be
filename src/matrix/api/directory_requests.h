#pragma once

#include "matrix/events/room_event.h"
#include "matrix/sync/sync_response.h"
#include "matrix/transport/http_transport.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

// The client-server requests that are not about one room's timeline:
// creating and joining rooms, the room directory, aliases, the space
// hierarchy, server-side search, profiles and presence.
namespace ostrel::matrix::directory_requests {

struct CreateRoomOptions
{
    QString name;
    QString topic;
    QString preset = QStringLiteral("private_chat"); // "private_chat", "trusted_private_chat", "public_chat"
    QString visibility;                               // "public" lists it in the directory
    QString aliasLocalpart;
    QStringList invite;
    bool isDirect = false;
    bool encrypted = false;                           // adds "m.room.encryption" (Megolm)
    QString roomType;                                 // "m.space" for a space
    QList<RoomEvent> initialState;

    QJsonObject toJson() const;
};

struct PublicRoom
{
    QString roomId;
    QString name;
    QString canonicalAlias;
    QString topic;
    QString avatarUrl;
    QString roomType;
    qint64 joinedMembers = 0;
    QJsonObject raw;
};

struct PublicRoomsQuery
{
    QString server;     // empty: the homeserver's own directory
    int limit = 50;
    QString since;      // a page token from an earlier answer
    QString searchTerm; // empty: no filter
};

struct PublicRoomsPage
{
    QList<PublicRoom> rooms;
    QString nextBatch;
    QString prevBatch;
    std::optional<qint64> totalEstimate;
};

struct HierarchyRoom
{
    QString roomId;
    QString name;
    QString topic;
    QString avatarUrl;
    QString canonicalAlias;
    QString roomType;
    QString joinRule;
    qint64 joinedMembers = 0;
    QList<RoomEvent> childrenState; // its "m.space.child" events
    QJsonObject raw;
};

struct HierarchyPage
{
    QList<HierarchyRoom> rooms; // the space itself first
    QString nextBatch;
};

struct HierarchyQuery
{
    QString from;
    std::optional<int> limit;
    std::optional<int> maxDepth;
    bool suggestedOnly = false;
};

struct SearchHit
{
    RoomEvent event;
    double rank = 0;
};

struct SearchResults
{
    QList<SearchHit> hits; // most recent first
    qint64 count = 0;
    QString nextBatch;
};

struct Profile
{
    QString displayName;
    QString avatarUrl;
};

QCoro::Task<QString> createRoom(HttpTransport &transport, CreateRoomOptions options);
// Joins by room id or alias; gives the room id the server answers with.
QCoro::Task<QString> join(HttpTransport &transport, QString roomIdOrAlias, QStringList viaServers);
QCoro::Task<PublicRoomsPage> publicRooms(HttpTransport &transport, PublicRoomsQuery query);
QCoro::Task<void> setDirectoryVisibility(HttpTransport &transport, QString roomId, bool published);
QCoro::Task<HierarchyPage> hierarchy(HttpTransport &transport, QString spaceId, HierarchyQuery query);
// Room events whose text matches, most recent first; `roomIds` narrows it.
QCoro::Task<SearchResults> searchMessages(HttpTransport &transport, QString term, QStringList roomIds, QString nextBatch);
QCoro::Task<void> createAlias(HttpTransport &transport, QString alias, QString roomId);
QCoro::Task<void> deleteAlias(HttpTransport &transport, QString alias);
QCoro::Task<Profile> profile(HttpTransport &transport, QString userId);
QCoro::Task<PresenceEvent> presence(HttpTransport &transport, QString userId);
// "presence" is "online", "unavailable" or "offline"; an empty status
// message clears it.
QCoro::Task<void> setPresence(HttpTransport &transport, QString userId, QString presence, QString statusMessage);

} // namespace ostrel::matrix::directory_requests
