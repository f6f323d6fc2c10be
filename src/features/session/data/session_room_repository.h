#pragma once

#include "features/rooms/domain/ostrel_room_summary.h"
#include "features/session/data/session_client.h"

#include <QList>

#include <memory>
#include <optional>

namespace ostrel::session {

// One Session identity's conversations as room-list rows: a room per
// contact, "sess_" + the contact's Session ID, named by the contact's
// profile name or else its shortened Session ID.
class SessionRoomRepository
{
public:
    SessionRoomRepository(std::shared_ptr<SessionClient> client, QString accountUserId)
        : m_client(std::move(client)), m_accountUserId(std::move(accountUserId))
    {
    }

    // Newest last message first.
    QList<OstrelRoomSummary> getRoomSummaries() const;

    static QString roomIdOf(const QString &contactSessionId) { return QStringLiteral("sess_") + contactSessionId; }
    // The contact's Session ID; none for an id that is not a Session room's.
    static std::optional<QString> contactOf(const QString &roomId);
    static OstrelRoomSummary summaryOf(const SessionContact &contact, const QString &accountUserId);

private:
    std::shared_ptr<SessionClient> m_client;
    QString m_accountUserId;
};

} // namespace ostrel::session
