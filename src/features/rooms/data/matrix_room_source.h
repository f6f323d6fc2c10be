#pragma once

#include "features/rooms/domain/room_list_source.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

namespace ostrel {

namespace matrix {
class MatrixClient;
class Room;
} // namespace matrix

// The joined rooms of one Matrix client as rows, kept current: after each
// sync only the rooms the sync touched are converted again, and local
// changes (a room marked read, a late decryption) refresh their room alone.
// Changes are gathered and published once per turn of the event loop.
class MatrixRoomSource : public RoomListSource
{
    Q_OBJECT

public:
    MatrixRoomSource(std::shared_ptr<matrix::MatrixClient> client, QString accountUserId, QObject *parent = nullptr);

    QList<OstrelRoomSummary> rows() const override { return m_rows.values(); }
    std::optional<OstrelRoomSummary> row(const QString &roomId) const override;
    // How many rows were converted since the source was made.
    qint64 summariesBuilt() const { return m_summariesBuilt; }

private:
    void watchRoom(matrix::Room *room);
    void markDirty(const QString &roomId);
    void flush();

    std::shared_ptr<matrix::MatrixClient> m_client;
    QHash<QString, OstrelRoomSummary> m_rows;
    QSet<QString> m_dirty;
    bool m_flushQueued = false;
    qint64 m_summariesBuilt = 0;
};

} // namespace ostrel
