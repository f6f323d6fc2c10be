#pragma once

#include "core/utils/logger.h"
#include "features/notifications/data/desktop_notifications.h"
#include "features/rooms/domain/room_prefs.h"
#include "features/settings/domain/app_settings_model.h"
#include "matrix/client/matrix_client.h"

#include <QHash>
#include <QMap>
#include <QObject>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

// Raises a desktop notification when someone else's message arrives in a
// Matrix room of the client it listens to, unless that room is the one on
// screen, is muted, or is limited to mentions and the message mentions
// nobody of ours. One notification per room: the next message replaces it,
// and it is withdrawn once the room is read or opened. What it shows follows
// the preview level; encrypted rooms show no content while that is hidden.
//
// One service lives for the run and is changed in place: a change of the
// options or of the room modes keeps its listening time and its active room,
// so nothing that arrives around a change is lost.
class NotificationService : public QObject
{
    Q_OBJECT

public:
    // Avatars shown as icons are kept in `iconDirectory`.
    NotificationService(std::shared_ptr<DesktopNotifications> desktop, QString iconDirectory, QObject *parent = nullptr);
    ~NotificationService() override;

    void setPreview(NotificationPreview preview) { m_preview = preview; }
    void setHideEncrypted(bool hide) { m_hideEncrypted = hide; }
    void setRoomNotifyModes(QMap<QString, RoomNotifyMode> modes) { m_modes = std::move(modes); }
    // The room the conversation view shows: it never notifies, and what it
    // had shown is withdrawn.
    void setActiveRoomId(const QString &roomId);
    QString activeRoomId() const { return m_activeRoomId; }

    // Watches the syncs of `client` (which must be logged in). Only messages
    // sent since listening to that account began notify; listening again to
    // the client already watched changes nothing.
    void listenToClient(std::shared_ptr<matrix::MatrixClient> client);
    // Watches nothing and withdraws what it showed.
    void stopListening();
    bool isListening() const { return m_client != nullptr; }

Q_SIGNALS:
    // The user clicked the notification of `roomId`.
    void roomOpened(const QString &roomId);
    // A notification of `roomId` went to the desktop, or failed to.
    void notificationSettled(const QString &roomId);

private:
    // What is shown, or being shown, for one room.
    struct Shown
    {
        quint32 id = 0;
        bool sending = false;
        std::optional<DesktopNotification> next;
        bool withdrawn = false;
        QMetaObject::Connection reading;
    };

    void handleSync(const matrix::SyncResponse &response);
    // The message that notifies for the room, if any.
    std::optional<matrix::RoomEvent> notifyingMessage(const matrix::JoinedRoomUpdate &update) const;
    DesktopNotification notificationFor(const matrix::Room &room, const matrix::RoomEvent &message) const;
    void notify(const matrix::Room &room, DesktopNotification notification);
    QCoro::Task<> send(QString roomId, QString avatarUrl, DesktopNotification notification);
    QCoro::Task<QString> iconFor(QString avatarUrl);
    void withdraw(const QString &roomId);
    void forget(quint32 id);
    QString roomOf(quint32 id) const;

    std::shared_ptr<DesktopNotifications> m_desktop;
    QString m_iconDirectory;
    std::shared_ptr<matrix::MatrixClient> m_client;
    QMetaObject::Connection m_syncConnection;
    qint64 m_listenStartMs = 0;
    QString m_activeRoomId;
    NotificationPreview m_preview = NotificationPreview::Full;
    bool m_hideEncrypted = false;
    QMap<QString, RoomNotifyMode> m_modes;
    QHash<QString, Shown> m_shown;
    Logger m_log{QStringLiteral("NotificationService")};
};

} // namespace ostrel
