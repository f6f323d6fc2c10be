#pragma once

#include "matrix/e2ee/crypto_records.h"
#include "matrix/events/room_event.h"
#include "matrix/sync/sync_response.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace ostrel::matrix {

// A login as the store keeps it.
struct StoredSession
{
    QUrl homeserver;
    QString userId;
    QString accessToken;
    QString deviceId;
};

// What the store restores of one room at start: its summary. `state` holds
// what the summary is made of (name, avatar, alias, topic, encryption,
// creation, tombstone, join rules, the heroes' member events; all of an
// invite's) and `timeline` the newest few events, oldest first; the rest
// comes with loadRoomDetails and loadEventsBefore.
struct StoredRoom
{
    QString roomId;
    QString membership;
    QList<RoomEvent> state;
    QList<RoomEvent> timeline;
    QString prevBatch;         // pagination token before `timeline`
    UnreadCounts unreadCounts;
    QStringList heroes;
    qint64 joinedMemberCount = 0;
    qint64 invitedMemberCount = 0;
    QList<AccountDataEvent> accountData;
    // This device's sends that never reached the server, oldest first.
    QList<RoomEvent> unsent;
};

// The rest of a room's state, and its receipts.
struct RoomDetails
{
    QList<RoomEvent> state;
    QList<Receipt> receipts;
};

// Everything restored at start.
struct StoredState
{
    QString nextBatch;
    QList<StoredRoom> rooms;
    QList<AccountDataEvent> accountData;
};

// The changes of one room in one sync.
struct StoredRoomDelta
{
    QString roomId;
    QString membership;
    bool replaceState = false;    // drop the stored state first (invite turned join)
    QList<RoomEvent> state;       // upserted by (type, state key)
    bool resetTimeline = false;   // a gap: drop the stored events first
    QList<RoomEvent> timeline;    // appended, oldest first
    QList<RoomEvent> changedEvents; // stored events replaced in place (redactions)
    std::optional<QString> prevBatch;
    std::optional<UnreadCounts> unreadCounts;
    std::optional<QStringList> heroes;
    std::optional<qint64> joinedMemberCount;
    std::optional<qint64> invitedMemberCount;
    QList<Receipt> receipts;      // upserted by (user, type, thread)
    QList<AccountDataEvent> accountData;
};

// One sync's writes, applied in one transaction together with its token, so
// that the token never runs ahead of the data it stands for: the encryption
// state the sync changed (room keys, Olm sessions, replay records) included.
struct StoreBatch
{
    QString nextBatch;
    QList<StoredRoomDelta> rooms;
    QList<AccountDataEvent> accountData;
    e2ee::CryptoRecords crypto;
};

} // namespace ostrel::matrix
