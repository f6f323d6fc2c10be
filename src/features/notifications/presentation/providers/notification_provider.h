#pragma once

#include "core/providers/provider_container.h"
#include "features/notifications/data/notification_service.h"

#include <QObject>

namespace ostrel {

class TimelineNotifier;

// Keeps the one notification service in step with the program: the
// notification options, the room modes, the current Matrix client (while
// notifications are on and it is logged in) and the room on screen. A click
// on a notification goes to its room.
class NotificationServiceBinding : public QObject
{
    Q_OBJECT

public:
    NotificationServiceBinding(ProviderContainer &container, NotificationService &service);

private:
    void followSettings();
    void followRoomPrefs();
    void followClient();
    void followTimelines();
    void openRoom(const QString &roomId);

    ProviderContainer &m_container;
    NotificationService &m_service;
    QMetaObject::Connection m_loginWatch;
    QMetaObject::Connection m_activeRoomWatch;
    Logger m_log{QStringLiteral("NotificationProvider")};
};

// The process's connection to the desktop's notification server.
extern const Provider<DesktopNotifications> desktopNotificationsProvider;
// The notification service, built once and kept for the run (the shell
// reads it while it is shown, so that it exists once a user signed in).
extern const Provider<NotificationService> notificationServiceProvider;

} // namespace ostrel
