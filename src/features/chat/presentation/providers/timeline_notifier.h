#pragma once

#include "core/utils/logger.h"
#include "features/chat/data/chat_repository_impl.h"
#include "features/chat/data/matrix_timeline_projection.h"
#include "features/chat/domain/room_messages.h"
#include "matrix/client/matrix_client.h"

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <functional>
#include <QSet>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

// The Matrix timelines of the current Matrix client as message lists, one
// per room, and the demo lists in demo mode. A room's timeline is opened the
// first time it is asked for and then followed for the notifier's life. The
// open conversation (activeRoomId) is marked read whenever someone else's
// message arrives in it.
class TimelineNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString activeRoomId READ activeRoomId WRITE setActiveRoomId NOTIFY activeRoomIdChanged)

public:
    // `client` is none in demo mode and without a signed-in Matrix account.
    TimelineNotifier(std::shared_ptr<matrix::MatrixClient> client, bool showRedacted, QObject *parent = nullptr);
    ~TimelineNotifier() override;

    // The room's list, the same object for the notifier's life; not loaded
    // until its timeline has published.
    std::shared_ptr<RoomMessages> messages(const QString &roomId);

    // Opens and follows the room's timeline, once. A room the client does
    // not know yet is opened when it arrives.
    void ensureTimeline(const QString &roomId);
    bool isOpen(const QString &roomId) const { return m_projections.contains(roomId); }
    // One page of older events; nothing for demo rooms.
    QCoro::Task<> requestHistory(QString roomId);
    // Pages back until the oldest loaded message is older than `date`: true
    // then, false when the history ends first or after 20 pages.
    QCoro::Task<bool> requestHistoryUntilDate(QString roomId, QDateTime date);
    // Replaces a room's list (the demo echo).
    void setDemoTimeline(const QString &roomId, QList<MessageDisplay> messages);
    void setShowRedacted(bool show);

    QString activeRoomId() const { return m_activeRoomId; }
    void setActiveRoomId(const QString &roomId);

    // Receives the events open timelines gain: new, paged back or
    // decrypted at last (the message index takes them).
    using EventSink = std::function<void(QList<matrix::RoomEvent> events, QString roomId)>;
    void setEventSink(EventSink sink) { m_eventSink = std::move(sink); }

Q_SIGNALS:
    void activeRoomIdChanged();

private:
    void open(matrix::Room &room);
    void afterUpdate(MatrixTimelineProjection &projection);
    void markRead(const QString &roomId);
    void passOnEvents(const matrix::Room &room, int first, int last);

    std::shared_ptr<matrix::MatrixClient> m_client;
    EventSink m_eventSink;
    ChatRepositoryImpl m_repository;
    bool m_showRedacted;
    QHash<QString, std::shared_ptr<RoomMessages>> m_messages;
    QHash<QString, MatrixTimelineProjection *> m_projections;
    QSet<QString> m_awaited; // asked for, not known to the client yet
    QHash<QString, QString> m_markedRead; // room -> the last event marked read
    QString m_activeRoomId;
    Logger m_log{QStringLiteral("ChatProviders")};
};

} // namespace ostrel
