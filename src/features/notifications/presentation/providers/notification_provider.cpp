/*
 * Builds the notification service and feeds it from the program's other providers. The binding
 * reads each source once at construction and again whenever that source reports a change, pushing
 * the result into the service through its setters. Settings, login state and a replaced client all
 * lead to the same decision whether to listen. In the other direction, a clicked notification is
 * passed on to the router.
 */
#include "features/notifications/presentation/providers/notification_provider.h"

#include "core/router/router_provider.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/rooms/presentation/providers/room_prefs_provider.h"
#include "features/settings/presentation/providers/settings_provider.h"

#include <QDir>
#include <QStandardPaths>
#include <QTimer>

namespace ostrel {

// The binding is a child of the service and is deleted with it. It keeps only a reference to the
// container, which therefore has to outlive both.
NotificationServiceBinding::NotificationServiceBinding(ProviderContainer &container, NotificationService &service)
    : QObject(&service), m_container(container), m_service(service)
{
    const auto settings = container.read(settingsProvider);
    // The client is followed here as well, because the settings hold the switch that starts or
    // stops listening.
    connect(settings.get(), &SettingsNotifier::changed, this, [this] {
        followSettings();
        followClient();
    });
    const auto prefs = container.read(roomPrefsProvider);
    connect(prefs.get(), &RoomPrefsNotifier::stateChanged, this, &NotificationServiceBinding::followRoomPrefs);
    connect(&service, &NotificationService::roomOpened, this, &NotificationServiceBinding::openRoom);
    // A new client or a new set of timelines is read once the container has
    // finished dropping the old ones.
    connect(&container, &ProviderContainer::invalidated, this, [this](const ProviderBase *provider) {
        if (provider == &activeMatrixClientProvider)
            QTimer::singleShot(0, this, &NotificationServiceBinding::followClient);
        else if (provider == &timelineNotifierProvider)
            QTimer::singleShot(0, this, &NotificationServiceBinding::followTimelines);
    });
    // The signals tell of later changes only, so the present values are taken over here. Options
    // and room modes go in before listening starts, so that the first sync is already judged by
    // them.
    followSettings();
    followRoomPrefs();
    followClient();
    followTimelines();
}

void NotificationServiceBinding::followSettings()
{
    const AppSettingsModel &settings = m_container.read(settingsProvider)->value();
    m_service.setPreview(settings.notificationPreview);
    m_service.setHideEncrypted(settings.hideEncryptedNotifications);
}

void NotificationServiceBinding::followRoomPrefs()
{
    m_service.setRoomNotifyModes(m_container.read(roomPrefsProvider)->state().notifyModes);
}

void NotificationServiceBinding::followClient()
{
    // This runs again for settings changes too, often with the same client. Dropping the former
    // watch first keeps connections from piling up and stops a replaced client from calling back.
    disconnect(m_loginWatch);
    const std::shared_ptr<matrix::MatrixClient> client = m_container.read(activeMatrixClientProvider);
    if (client)
        m_loginWatch = connect(client.get(), &matrix::MatrixClient::loginStateChanged, this, &NotificationServiceBinding::followClient);
    const bool enabled = m_container.read(settingsProvider)->value().enableNotifications;
    // Repeated calls rely on listenToClient leaving a client it already watches alone. A
    // logged-out client stops the listening, but its login watch stays, so a later login starts it
    // again.
    if (enabled && client && client->isLoggedIn())
        m_service.listenToClient(client);
    else
        m_service.stopListening();
}

void NotificationServiceBinding::followTimelines()
{
    disconnect(m_activeRoomWatch);
    const std::shared_ptr<TimelineNotifier> timelines = m_container.read(timelineNotifierProvider);
    // The lambda holds a plain pointer: the connection ends with the notifier that sends the
    // signal, while a shared pointer in it would keep that notifier alive through its own
    // connection.
    m_activeRoomWatch = connect(timelines.get(), &TimelineNotifier::activeRoomIdChanged, this,
                                [this, timelines = timelines.get()] { m_service.setActiveRoomId(timelines->activeRoomId()); });
    // The conversation on screen names itself to the new timelines; until
    // then the room it shows stays the active one.
    if (!timelines->activeRoomId().isEmpty())
        m_service.setActiveRoomId(timelines->activeRoomId());
}

void NotificationServiceBinding::openRoom(const QString &roomId)
{
    // openRoom runs as a slot, and Qt does not support exceptions leaving one, so a failed
    // navigation ends in the log.
    try {
        m_container.read(routerProvider)->go(AppRouter::roomLocation(roomId));
    } catch (const std::exception &error) {
        m_log.warning(QStringLiteral("Failed to navigate on notification tap: ") + QString::fromUtf8(error.what()));
    }
}

const Provider<DesktopNotifications> desktopNotificationsProvider{"desktopNotificationsProvider",
                                                                 [](Ref &) { return makeValue<DesktopNotifications>(); }};

const Provider<NotificationService> notificationServiceProvider{"notificationServiceProvider", [](Ref &ref) {
    const QString icons = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("notification-icons"));
    auto service = makeValue<NotificationService>(ref.read(desktopNotificationsProvider), icons);
    // The binding is not stored here because the service, as its parent, owns it.
    new NotificationServiceBinding(ref.container(), *service);
    return service;
}};

} // namespace ostrel
