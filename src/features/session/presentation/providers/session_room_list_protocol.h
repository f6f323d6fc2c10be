#pragma once

#include "features/rooms/domain/room_list_protocol.h"
#include "features/session/data/session_client.h"

namespace ostrel {

// One Session identity's conversations as a live room-list source: its
// rows are read from the client whenever they are asked for, and every
// change of its conversations (a message in or out, a name, a read state)
// is announced. Outlives its client safely: a client that is gone lists
// nothing.
class SessionRoomSource : public RoomListSource
{
    Q_OBJECT

public:
    SessionRoomSource(const std::shared_ptr<session::SessionClient> &client, QString accountUserId);

    QList<OstrelRoomSummary> rows() const override;
    std::optional<OstrelRoomSummary> row(const QString &roomId) const override;

private:
    void announceChanges();

    std::weak_ptr<session::SessionClient> m_client;
    QSet<QString> m_listed;
};

// Session identities in the room list: one source per client of the Session
// client manager. A client that comes or goes rebuilds the room list.
class SessionRoomListProtocol : public RoomListProtocol
{
public:
    QString protocol() const override { return QStringLiteral("session"); }
    std::vector<RoomListSource *> sources(Ref &ref) override;
    RoomListSource *source(Ref &ref, const QString &accountUserId) override;
};

} // namespace ostrel
