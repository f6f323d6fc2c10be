/*
 * Serves canned HTTP responses on a loopback port the system picks, so that a test can check what
 * a client sent. The test sets its routes before the client asks, and takes addresses from url(),
 * which fills in the port. Bytes gather per connection until the headers are complete; answer()
 * then records the request, replies and closes. Socket signals drive this, so the event loop must
 * run.
 */
#pragma once

#include "support/png.h"

#include <QByteArray>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

namespace ostrel::testing {

// A one-request-per-connection HTTP server that answers from a table of
// paths and records the Authorization header of every request.
class HttpStub : public QObject
{
public:
    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray location;
        QByteArray contentType;
    };

    struct Seen
    {
        QByteArray path;
        QByteArray authorization;
    };

    HttpStub()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (auto *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
    }

    void route(const QByteArray &path, Response response) { m_routes.insert(path, std::move(response)); }

    QUrl url(const QByteArray &path, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        return QUrl(QStringLiteral("http://%1:%2%3").arg(host).arg(m_server.serverPort()).arg(QString::fromLatin1(path)));
    }

    // The first request for the path decides, even if a later one carried another header. A
    // request without the header gives an empty value, unlike a path never asked for.
    QByteArray authorizationOf(const QByteArray &path) const
    {
        for (const auto &seen : m_seen) {
            if (seen.path == path)
                return seen.authorization;
        }
        return "(not requested)";
    }

    int hits() const { return m_seen.size(); }

private:
    void answer(QTcpSocket *socket)
    {
        // Headers may arrive in several pieces, so they wait here for the blank line that ends
        // them.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> lines = buffer.left(buffer.indexOf("\r\n\r\n")).split('\n');
        // "GET /a?b=1 HTTP/1.1" gives "/a?b=1", so a route must include the query.
        Seen seen{lines[0].split(' ').value(1), {}};
        for (const auto &line : lines.mid(1)) {
            // Header names match in any case; trimmed() also drops the carriage return left by the
            // split.
            if (line.toLower().startsWith("authorization:"))
                seen.authorization = line.mid(line.indexOf(':') + 1).trimmed();
        }
        m_seen << seen;
        const Response response = m_routes.value(seen.path, Response{404, "missing", {}});
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " Stub\r\nConnection: close\r\nContent-Length: "
                           + QByteArray::number(response.body.size()) + "\r\n";
        if (!response.location.isEmpty())
            reply += "Location: " + response.location + "\r\n";
        if (!response.contentType.isEmpty())
            reply += "Content-Type: " + response.contentType + "\r\n";
        socket->write(reply + "\r\n" + response.body);
        socket->disconnectFromHost();
        m_buffers.remove(socket);
    }

    QTcpServer m_server;
    QHash<QByteArray, Response> m_routes;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Seen> m_seen;
};

} // namespace ostrel::testing
