#pragma once

// A stand-in for the desktop's notification server on the test program's
// own session bus (scripts/private-session-bus, which the build wraps around
// every program that includes this file): it takes the name
// "org.freedesktop.Notifications" on a bus connection of its own, records
// what it is asked to show and withdraw, and clicks a notification when told
// to. It is as strict as a real server: a call whose signature is not the
// method's own, or a method it does not have, is refused with the error a
// real server gives (and noted in `faults`); a CloseNotification of an id it
// does not show is refused. GetCapabilities is answered as the test says,
// refused, or never answered.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QSet>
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

    // How the server meets GetCapabilities.
    enum class CapabilitiesAnswer {
        Given,      // the capabilities the test names
        Refused,    // an error reply
        Unanswered, // no reply at all: the caller's own timeout ends it
    };

    // `capabilities` as the server tells them; "body-markup" makes the
    // client escape its bodies.
    explicit NotificationServerStub(QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")},
                                    CapabilitiesAnswer answer = CapabilitiesAnswer::Given)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notification-server-stub")))
        , m_capabilities(std::move(capabilities))
        , m_capabilitiesAnswer(answer)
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
    // The calls refused for their signature or member, one line each.
    QStringList faults;

    // The user clicks notification `id`, or one of its other actions.
    void click(quint32 id, const QString &action = QStringLiteral("default"))
    {
        m_open.remove(id);
        emitSignal(QStringLiteral("ActionInvoked"), {id, action});
        emitSignal(QStringLiteral("NotificationClosed"), {id, 2u});
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String(kInterface))
            return false;
        const auto signature = kSignatures.constFind(message.member());
        if (signature == kSignatures.constEnd())
            return refuse(message, connection, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
        if (message.signature() != *signature)
            return refuse(message, connection, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        const QVariantList arguments = message.arguments();
        if (message.member() == QLatin1String("GetCapabilities"))
            return answerCapabilities(message, connection);
        if (message.member() == QLatin1String("Notify")) {
            const quint32 replacesId = arguments.value(1).toUInt();
            const quint32 id = m_open.contains(replacesId) ? replacesId : ++m_lastId;
            m_open.insert(id);
            shown.append({id, replacesId, arguments.value(0).toString(), arguments.value(3).toString(), arguments.value(4).toString(),
                          arguments.value(5).toStringList(), qdbus_cast<QVariantMap>(arguments.value(6))});
            return connection.send(message.createReply(QVariant::fromValue(id)));
        }
        const quint32 id = arguments.value(0).toUInt();
        // A real server answers an empty error for a notification it does
        // not show (never shown, or gone already).
        if (!m_open.remove(id))
            return connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.Notifications.Error.NotFound"), QString()));
        closedIds.append(id);
        connection.send(message.createReply());
        emitSignal(QStringLiteral("NotificationClosed"), {id, 3u});
        return true;
    }

private:
    static constexpr const char *kPath = "/org/freedesktop/Notifications";
    static constexpr const char *kInterface = "org.freedesktop.Notifications";
    // The methods of the interface that the client may call, and their signatures.
    inline static const QHash<QString, QString> kSignatures{{QStringLiteral("GetCapabilities"), QString()},
                                                            {QStringLiteral("Notify"), QStringLiteral("susssasa{sv}i")},
                                                            {QStringLiteral("CloseNotification"), QStringLiteral("u")}};

    bool refuse(const QDBusMessage &message, const QDBusConnection &connection, const QString &error)
    {
        faults.append(QStringLiteral("%1(%2): %3").arg(message.member(), message.signature(), error));
        return connection.send(message.createErrorReply(error, QStringLiteral("refused by the notification server stub")));
    }

    bool answerCapabilities(const QDBusMessage &message, const QDBusConnection &connection)
    {
        switch (m_capabilitiesAnswer) {
        case CapabilitiesAnswer::Given:
            return connection.send(message.createReply(QVariant(m_capabilities)));
        case CapabilitiesAnswer::Refused:
            return connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("no capabilities")));
        case CapabilitiesAnswer::Unanswered:
            return true;
        }
        return false;
    }

    void emitSignal(const QString &name, const QVariantList &arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface), name);
        signal.setArguments(arguments);
        m_bus.send(signal);
    }

    QDBusConnection m_bus;
    QStringList m_capabilities;
    CapabilitiesAnswer m_capabilitiesAnswer;
    bool m_registered = false;
    quint32 m_lastId = 0;
    QSet<quint32> m_open;
};

} // namespace ostrel::testing
