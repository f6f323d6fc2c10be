#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <utility>

namespace ostrel::testing {

// A TCP relay on the loopback address in front of a server, which can hold
// back one request: once hold(marker) is set, the first request whose bytes
// hold `marker` (a request line such as "POST /path ") waits here, unsent,
// until release(). A test thereby stops the program in the middle of a step
// that it then sees on screen.
class HoldingRelay : public QObject
{
public:
    explicit HoldingRelay(QUrl target)
        : m_target(std::move(target))
    {
        connect(&m_server, &QTcpServer::newConnection, this, &HoldingRelay::accept);
        m_server.listen(QHostAddress::LocalHost);
    }

    // The address to give the program in place of the server's.
    QUrl url() const
    {
        QUrl url = m_target;
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(m_server.serverPort());
        return url;
    }

    void hold(QByteArray marker) { m_marker = std::move(marker); }
    // Whether a request is held back now.
    bool holding() const { return !m_held.isNull(); }
    void release()
    {
        if (Link *link = m_held.data()) {
            link->held = false;
            link->send(std::exchange(link->pending, {}));
        }
        m_held.clear();
    }

private:
    // One connection of the program and the one to the server it goes to.
    struct Link : QObject
    {
        explicit Link(QTcpSocket *client)
            : QObject(client)
            , client(client)
        {
        }

        void send(const QByteArray &data)
        {
            if (upstream.state() == QAbstractSocket::ConnectedState)
                upstream.write(data);
            else
                unsent += data;
        }

        QTcpSocket *client;
        QTcpSocket upstream;
        QByteArray unsent; // before the server's connection is up
        QByteArray pending; // held back
        bool held = false;
    };

    void accept()
    {
        while (QTcpSocket *client = m_server.nextPendingConnection()) {
            auto *link = new Link(client);
            connect(&link->upstream, &QTcpSocket::connected, link, [link] { link->upstream.write(std::exchange(link->unsent, {})); });
            connect(&link->upstream, &QTcpSocket::readyRead, link, [link] { link->client->write(link->upstream.readAll()); });
            connect(&link->upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            connect(client, &QTcpSocket::readyRead, link, [this, link] { forward(link); });
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            link->upstream.connectToHost(m_target.host(), quint16(m_target.port()));
        }
    }

    void forward(Link *link)
    {
        const QByteArray data = link->client->readAll();
        if (!link->held && !m_marker.isEmpty() && data.contains(m_marker)) {
            link->held = true;
            m_held = link;
            m_marker.clear();
        }
        if (link->held)
            link->pending += data;
        else
            link->send(data);
    }

    QUrl m_target;
    QTcpServer m_server;
    QByteArray m_marker;
    QPointer<Link> m_held;
};

} // namespace ostrel::testing
