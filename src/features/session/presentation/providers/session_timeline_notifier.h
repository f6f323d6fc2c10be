#pragma once

#include "core/utils/logger.h"
#include "features/chat/domain/room_messages.h"
#include "features/session/data/session_client_manager.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>

namespace ostrel {

// The message lists of the Session rooms the user opens, by their
// conversation key (ConversationKey: the identity's account and "sess_" + the
// contact's Session ID), kept current from the clients. A room is served by
// the identity its key names. Only the room on screen is marked read.
class SessionTimelineNotifier : public QObject
{
    Q_OBJECT

public:
    explicit SessionTimelineNotifier(std::shared_ptr<session::SessionClientManager> manager, QObject *parent = nullptr);

    // The room's list; not loaded until the room is followed.
    std::shared_ptr<RoomMessages> messages(const QString &roomId);
    // Loads and follows the room the first time; nothing later.
    void ensureTimeline(const QString &roomId);
    // The room on screen, or empty.
    void setActiveRoomId(const QString &roomId);
    // The client that serves the room; null when its identity is not signed
    // in or the key is not a Session room's.
    std::shared_ptr<session::SessionClient> clientOf(const QString &roomId) const;

    // The contact of a Session room's key; none for any other key.
    static std::optional<QString> contactOf(const QString &roomId);

private:
    void followClients();
    void refreshAll();
    void refresh(const QString &roomId);

    std::shared_ptr<session::SessionClientManager> m_manager;
    QSet<QString> m_followed;
    QHash<QString, std::shared_ptr<RoomMessages>> m_messages;
    QString m_activeRoomId;
    std::unique_ptr<QObject> m_clientConnections;
    Logger m_log{QStringLiteral("SessionTimelineProvider")};
};

} // namespace ostrel
