/*
 * Talks to the desktop's notification server over D-Bus with asynchronous calls. show() first
 * learns through readsMarkup() whether the body has to be escaped, then sends Notify and returns
 * the id the server gives. That id is what close() takes and what activated() and closed() carry,
 * so callers match signals to their notifications by it.
 */
#include "features/notifications/data/desktop_notifications.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroDBus>

#include <stdexcept>

namespace ostrel {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The server's own choice of how long a notification stays.
constexpr int kServerDefaultTimeout = -1;

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
    // The slots are looked up by name and parameter list at run time, so a renamed slot still
    // compiles but no longer gets the signal.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(quint32, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(quint32, quint32)));
}

QCoro::Task<bool> DesktopNotifications::readsMarkup()
{
    // Only a real answer is remembered; after a failed call the next one asks the server again.
    if (m_markup)
        co_return *m_markup;
    QDBusPendingReply<QStringList> reply = m_bus.asyncCall(call(QStringLiteral("GetCapabilities")));
    co_await reply;
    // Unknown (no answer): escaped text shows a few entities at worst,
    // unescaped text can lose words.
    if (reply.isError())
        co_return true;
    m_markup = reply.value().contains(QStringLiteral("body-markup"));
    co_return *m_markup;
}

QCoro::Task<quint32> DesktopNotifications::show(DesktopNotification notification, quint32 replacesId)
{
    QPointer<DesktopNotifications> self(this);
    auto markup = readsMarkup();
    const bool escape = co_await std::move(markup);
    // m_bus went away with the object, so there is nothing left to send through.
    if (!self)
        throw std::runtime_error("The notification service is gone");
    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("ostrel")},
                      {QStringLiteral("category"), QStringLiteral("im.received")}};
    if (!notification.iconPath.isEmpty())
        hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(notification.iconPath).toString());
    QDBusMessage message = call(QStringLiteral("Notify"));
    // The order and types are fixed by the Notify method. Actions come as pairs of key and label,
    // and "default" is the key onActionInvoked() waits for. With escaping, "a < b" goes out as "a
    // &lt; b".
    message << QCoreApplication::applicationName() << replacesId << QString() << notification.title
            << (escape ? notification.body.toHtmlEscaped() : notification.body)
            << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << kServerDefaultTimeout;
    QDBusPendingReply<quint32> reply = m_bus.asyncCall(message);
    co_await reply;
    if (reply.isError())
        throw std::runtime_error((reply.error().name() + QStringLiteral(": ") + reply.error().message()).toStdString());
    co_return reply.value();
}

void DesktopNotifications::close(quint32 id)
{
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message << id;
    m_bus.asyncCall(message);
}

void DesktopNotifications::onActionInvoked(quint32 id, const QString &action)
{
    if (action == QLatin1String("default"))
        Q_EMIT activated(id);
}

void DesktopNotifications::onNotificationClosed(quint32 id, quint32 reason)
{
    Q_UNUSED(reason);
    Q_EMIT closed(id);
}

} // namespace ostrel
