/*
 * Feeds the room list with rows computed on demand from each Session client; a source remembers
 * nothing of them but the ids it last saw. The protocol class makes a source per watched client,
 * and the source turns that client's signals into changed() with room ids. The client is held
 * weakly, so a source does not keep a removed client alive.
 */
#include "features/session/presentation/providers/session_room_list_protocol.h"

#include "features/session/data/session_room_repository.h"
#include "features/session/presentation/providers/session_providers.h"

namespace ostrel {

using session::SessionClient;
using session::SessionClientManager;
using session::SessionRoomRepository;

namespace {

SessionClientManager::ClientList watchedClients(Ref &ref)
{
    const std::shared_ptr<SessionClientManager> manager = ref.watch(sessionClientManagerProvider);
    // The manager object stays the same when clients come and go, so watching its provider is not
    // enough.
    ref.rebuildWhen(manager.get(), &SessionClientManager::clientsChanged);
    return manager->clients();
}

QSet<QString> roomIdsOf(const QList<OstrelRoomSummary> &rows)
{
    QSet<QString> ids;
    for (const OstrelRoomSummary &row : rows)
        ids.insert(row.roomId);
    return ids;
}

} // namespace

// m_client has to be set before m_listed, since rows() reads it; the declaration order in the
// class gives that order.
SessionRoomSource::SessionRoomSource(const std::shared_ptr<SessionClient> &client, QString accountUserId)
    : RoomListSource(std::move(accountUserId)), m_client(client), m_listed(roomIdsOf(rows()))
{
    connect(client.get(), &SessionClient::conversationsChanged, this, &SessionRoomSource::announceChanges);
    // Each row carries accountOffline, so a change of connection alters the rows without any
    // conversation changing.
    connect(client.get(), &SessionClient::onlineChanged, this, &SessionRoomSource::announceChanges);
}

QList<OstrelRoomSummary> SessionRoomSource::rows() const
{
    const std::shared_ptr<SessionClient> client = m_client.lock();
    if (!client)
        return {};
    QList<OstrelRoomSummary> rows = SessionRoomRepository(client, accountUserId()).getRoomSummaries();
    for (OstrelRoomSummary &row : rows)
        row.accountOffline = !client->isOnline();
    return rows;
}

std::optional<OstrelRoomSummary> SessionRoomSource::row(const QString &roomId) const
{
    for (const OstrelRoomSummary &listed : rows()) {
        if (listed.roomId == roomId)
            return listed;
    }
    return std::nullopt;
}

// A client does not say which conversation changed: every listed room is
// named, those that came and those that went.
void SessionRoomSource::announceChanges()
{
    const QSet<QString> listed = roomIdsOf(rows());
    // The union with the previous ids: from {a, b} to {b, c} it is {a, b, c}, so listeners also
    // hear of a, which has gone.
    const QSet<QString> changed = listed + m_listed;
    m_listed = listed;
    Q_EMIT this->changed(changed);
}

std::vector<RoomListSource *> SessionRoomListProtocol::sources(Ref &ref)
{
    std::vector<RoomListSource *> sources;
    for (const auto &[accountUserId, client] : watchedClients(ref))
        sources.push_back(new SessionRoomSource(client, accountUserId));
    return sources;
}

RoomListSource *SessionRoomListProtocol::source(Ref &ref, const QString &accountUserId)
{
    for (const auto &[userId, client] : watchedClients(ref)) {
        if (userId == accountUserId)
            return new SessionRoomSource(client, accountUserId);
    }
    return nullptr;
}

} // namespace ostrel
