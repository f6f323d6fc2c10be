#pragma once

#include "features/rooms/domain/ostrel_room_summary.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace ostrel {

namespace matrix {
class MatrixClient;
class Room;
struct RoomEvent;
} // namespace matrix

// The rows of the rooms one Matrix client holds in memory. It reads memory
// only: nothing here waits, fails or asks the server.
class RoomRepositoryImpl
{
public:
    explicit RoomRepositoryImpl(const matrix::MatrixClient &client);

    // The joined rooms that are not spaces, newest activity first. Every row
    // names `userId` as its account, else the client's own user id.
    QList<OstrelRoomSummary> getRoomSummaries(const std::optional<QString> &userId = std::nullopt) const;
    // The rooms the user is invited to (spaces aside), in the client's order.
    QList<OstrelRoomSummary> getInvites() const;

    // One room's row, for an account whose homeserver serves the avatar.
    static OstrelRoomSummary toSummary(const matrix::Room &room, const QString &accountUserId,
                                       const std::optional<QUrl> &homeserver);

private:
    const matrix::MatrixClient &m_client;
};

// Whether a room is listed as a conversation of the given membership.
bool isListedRoom(const matrix::Room &room, bool invited);

// A message someone could read: any "m.room.message" but a verification
// request, an encrypted event, or a sticker.
bool isContentEvent(const matrix::RoomEvent &event);

// The one-line preview of a room's last event.
QString messagePreview(const matrix::RoomEvent &event);

// Whether `a` comes before `b` in a room list: newest first, rows without a
// time after every row with one.
bool isNewer(const OstrelRoomSummary &a, const OstrelRoomSummary &b);

// Sorts by isNewer. Stable, so rows of equal time keep their order.
void sortByTimestamp(QList<OstrelRoomSummary> &rows);

// A room or sender name as the list shows it: direction overrides and
// invisible characters that could disguise it are dropped, and an absurdly
// long one is cut.
QString listedName(const QString &name);

} // namespace ostrel
