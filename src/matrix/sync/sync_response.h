#pragma once

#include "matrix/events/room_event.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel::matrix {

// A global or room account data event.
struct AccountDataEvent
{
    QString type;
    QJsonObject content;
};

struct UnreadCounts
{
    qint64 notificationCount = 0;
    qint64 highlightCount = 0;
    bool operator==(const UnreadCounts &) const = default;
};

// One user's receipt on an event.
struct Receipt
{
    QString eventId;
    QString userId;
    QString type;     // "m.read" or "m.read.private"
    QString threadId; // empty for receipts without a thread
    qint64 timestamp = 0;
};

struct PresenceEvent
{
    QString userId;
    QString presence; // "online", "offline", "unavailable"
    std::optional<qint64> lastActiveAgo;
    QString statusMessage;
    bool currentlyActive = false;
};

// The "summary" of a joined room; absent members were not sent (unchanged).
struct RoomSummaryUpdate
{
    std::optional<QStringList> heroes;
    std::optional<qint64> joinedMemberCount;
    std::optional<qint64> invitedMemberCount;
};

struct JoinedRoomUpdate
{
    QString roomId;
    QList<RoomEvent> state;
    QList<RoomEvent> timeline; // oldest first, as sent
    bool limited = false;
    QString prevBatch;
    std::optional<QStringList> typingUserIds;
    QList<Receipt> receipts;
    QList<AccountDataEvent> accountData;
    std::optional<UnreadCounts> unreadCounts;
    RoomSummaryUpdate summary;
};

struct InvitedRoomUpdate
{
    QString roomId;
    QList<RoomEvent> inviteState; // stripped state
};

struct LeftRoomUpdate
{
    QString roomId;
    QList<RoomEvent> state;
    QList<RoomEvent> timeline;
};

// One /sync answer as values. The parts that end-to-end encryption needs
// (to-device events, device lists, one-time key counts) are kept raw.
struct SyncResponse
{
    QString nextBatch;
    QList<JoinedRoomUpdate> joined;
    QList<InvitedRoomUpdate> invited;
    QList<LeftRoomUpdate> left;
    QList<AccountDataEvent> accountData;
    QList<PresenceEvent> presence;
    QList<QJsonObject> toDevice;
    QJsonObject deviceLists;
    QJsonObject oneTimeKeysCounts;
    // "device_unused_fallback_key_types"; absent when the server omits it.
    std::optional<QStringList> unusedFallbackKeyTypes;
};

// Reads a /sync answer. Throws a parse error when "next_batch" is missing;
// malformed parts inside are skipped, and so are rooms under an id that is
// not a Matrix room id (isValidRoomId).
SyncResponse parseSyncResponse(const QJsonObject &json);

// A presence as /sync's presence events and the presence status answer
// carry it; fields of the wrong type read as absent.
PresenceEvent presenceFromContent(const QString &userId, const QJsonObject &content);

// One room of "rooms" "join", "invite" or "leave", as parseSyncResponse reads it.
JoinedRoomUpdate parseJoinedRoom(const QString &roomId, const QJsonObject &room);
InvitedRoomUpdate parseInvitedRoom(const QString &roomId, const QJsonObject &room);
LeftRoomUpdate parseLeftRoom(const QString &roomId, const QJsonObject &room);

} // namespace ostrel::matrix
