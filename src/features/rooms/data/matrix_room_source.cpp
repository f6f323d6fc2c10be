/*
 * Turns a Matrix client's joined rooms into rows and converts a room again only after something
 * touched it. The constructor marks every known room, connects to the client and to each room, and
 * flushes once. From then on signals only add ids to m_dirty and queue a flush, which rebuilds
 * those rows and emits changed for the ones that differ or are gone.
 */
#include "features/rooms/data/matrix_room_source.h"

#include "features/rooms/data/room_repository_impl.h"
#include "matrix/client/matrix_client.h"
#include "matrix/rooms/room.h"

#include <QTimer>

namespace ostrel {

MatrixRoomSource::MatrixRoomSource(std::shared_ptr<matrix::MatrixClient> client, QString accountUserId, QObject *parent)
    : RoomListSource(std::move(accountUserId), parent)
    , m_client(std::move(client))
{
    for (matrix::Room *room : m_client->rooms()) {
        watchRoom(room);
        m_dirty.insert(room->id());
    }
    // The loop above reaches only the rooms known by now; a later one needs its own connections.
    connect(m_client.get(), &matrix::MatrixClient::roomAdded, this, [this](matrix::Room *room) {
        watchRoom(room);
        markDirty(room->id());
    });
    connect(m_client.get(), &matrix::MatrixClient::syncProcessed, this, [this](const matrix::SyncResponse &response) {
        for (const auto &update : response.joined)
            markDirty(update.roomId);
        for (const auto &update : response.invited)
            markDirty(update.roomId);
        for (const auto &update : response.left)
            markDirty(update.roomId);
    });
    // "m.direct" decides which rooms are direct chats.
    connect(m_client.get(), &matrix::MatrixClient::accountDataChanged, this, [this](const QString &type) {
        if (type != QLatin1String("m.direct"))
            return;
        for (matrix::Room *room : m_client->rooms())
            markDirty(room->id());
    });
    // The first rows are there at once, without waiting for a turn.
    flush();
}

void MatrixRoomSource::watchRoom(matrix::Room *room)
{
    const QString roomId = room->id();
    // The id is captured rather than the pointer, and flush looks the room up again, so a room
    // removed in between is not touched.
    const auto dirty = [this, roomId] { markDirty(roomId); };
    // Changes made here (a room marked read, a late decryption, names read
    // from the store after a start); the rest comes with the syncs.
    connect(room, &matrix::Room::unreadCountsChanged, this, dirty);
    connect(room, &matrix::Room::accountDataChanged, this, dirty);
    connect(room, &matrix::Room::stateChanged, this, dirty);
    connect(&room->timeline(), &matrix::Timeline::eventChanged, this, dirty);
}

void MatrixRoomSource::markDirty(const QString &roomId)
{
    m_dirty.insert(roomId);
    // The first mark queues the flush and later ones only join the set: three marks in one turn
    // cost one flush.
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    QTimer::singleShot(0, this, &MatrixRoomSource::flush);
}

std::optional<OstrelRoomSummary> MatrixRoomSource::row(const QString &roomId) const
{
    const auto found = m_rows.constFind(roomId);
    return found != m_rows.constEnd() ? std::optional(*found) : std::nullopt;
}

void MatrixRoomSource::flush()
{
    // Cleared first, so that a mark made by a receiver of changed queues a flush of its own.
    m_flushQueued = false;
    if (m_dirty.isEmpty())
        return;
    const std::optional<QUrl> homeserver = m_client->homeserver();
    QSet<QString> changedIds;
    for (const QString &roomId : std::exchange(m_dirty, {})) {
        const matrix::Room *room = m_client->room(roomId);
        // A room that is gone, was left or is a space loses its row. For one that had no row, such
        // as an invite, remove returns 0 and nothing is announced.
        if (!room || !isListedRoom(*room, false)) {
            if (m_rows.remove(roomId) > 0)
                changedIds.insert(roomId);
            continue;
        }
        OstrelRoomSummary row = RoomRepositoryImpl::toSummary(*room, accountUserId(), homeserver);
        ++m_summariesBuilt;
        auto existing = m_rows.find(roomId);
        if (existing != m_rows.end() && *existing == row)
            continue;
        m_rows.insert(roomId, std::move(row));
        changedIds.insert(roomId);
    }
    if (!changedIds.isEmpty())
        Q_EMIT changed(changedIds);
}

} // namespace ostrel
