#pragma once

#include "features/notifications/domain/notification_content.h"

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel {

// The desktop's notification server ("org.freedesktop.Notifications" on the
// session bus): shows, replaces and withdraws notifications under the
// application's name, each with an "Open" default action. Bodies are
// escaped for servers that read markup, so a message is shown as written.
class DesktopNotifications : public QObject
{
    Q_OBJECT

public:
    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    // Shows `notification` in place of `replacesId` (0: a new one) and gives
    // the server's id for it. Throws std::runtime_error with the server's
    // reason when it cannot be shown.
    QCoro::Task<quint32> show(DesktopNotification notification, quint32 replacesId = 0);
    // Withdraws a shown notification; failures are ignored.
    void close(quint32 id);

Q_SIGNALS:
    // The user chose the notification's default action (clicked it).
    void activated(quint32 id);
    // The notification went away, for whatever reason.
    void closed(quint32 id);

private Q_SLOTS:
    void onActionInvoked(quint32 id, const QString &action);
    void onNotificationClosed(quint32 id, quint32 reason);

private:
    QCoro::Task<bool> readsMarkup();

    QDBusConnection m_bus;
    std::optional<bool> m_markup;
};

} // namespace ostrel
