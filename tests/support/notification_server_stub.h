#pragma once

// A stand-in for the desktop's notification server on the private session
// bus of the test run: it takes the name "org.freedesktop.Notifications" on
// a bus connection of its own, records what this test program asks it to
// show and withdraw (other programs on the shared bus are answered, not
// recorded), and clicks a notification when told to.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QList>
#include <QVariantMap>

namespace ostrel::testing {

class NotificationServerStub : public QDBusVirtualObject
{
public:
    struct Shown
    {
        quint32 id = 0;
        quint32 replacesId = 0;
        QString appName;
        QString title;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    // `capabilities` as the server tells them; "body-markup" makes the
    // client escape its bodies.
    explicit NotificationServerStub(QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")})
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notification-server-stub")))
        , m_capabilities(std::move(capabilities))
    {
        m_bus.registerVirtualObject(QString::fromLatin1(kPath), this);
        m_registered = m_bus.registerService(QString::fromLatin1(kInterface));
    }

    ~NotificationServerStub() override
    {
        m_bus.unregisterService(QString::fromLatin1(kInterface));
        m_bus.unregisterObject(QString::fromLatin1(kPath));
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-server-stub"));
    }

    bool isRegistered() const { return m_registered; }

    QList<Shown> shown;
    QList<quint32> closedIds;

    // The user clicks notification `id`, or one of its other actions.
    void click(quint32 id, const QString &action = QStringLiteral("default"))
    {
        emitSignal(QStringLiteral("ActionInvoked"), {id, action});
        emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String(kInterface))
            return false;
        const QVariantList arguments = message.arguments();
        if (message.member() == QLatin1String("GetCapabilities"))
            return connection.send(message.createReply(QVariant(m_capabilities)));
        const bool ours = message.service() == QDBusConnection::sessionBus().baseService();
        if (message.member() == QLatin1String("Notify")) {
            const quint32 replacesId = arguments.value(1).toUInt();
            const quint32 id = replacesId != 0 ? replacesId : ++m_lastId;
            if (ours) {
                shown.append({id, replacesId, arguments.value(0).toString(), arguments.value(3).toString(), arguments.value(4).toString(),
                              arguments.value(5).toStringList(), qdbus_cast<QVariantMap>(arguments.value(6))});
            }
            return connection.send(message.createReply(QVariant::fromValue(id)));
        }
        if (message.member() == QLatin1String("CloseNotification")) {
            const quint32 id = arguments.value(0).toUInt();
            if (ours)
                closedIds.append(id);
            connection.send(message.createReply());
            emitSignal(QStringLiteral("NotificationClosed"), {id, 3u});
            return true;
        }
        return false;
    }

private:
    static constexpr const char *kPath = "/org/freedesktop/Notifications";
    static constexpr const char *kInterface = "org.freedesktop.Notifications";

    void emitSignal(const QString &name, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface), name);
        signal.setArguments(arguments);
        m_bus.send(signal);
    }

    QDBusConnection m_bus;
    QStringList m_capabilities;
    bool m_registered = false;
    quint32 m_lastId = 0;
};

} // namespace ostrel::testing
