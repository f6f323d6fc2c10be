/*
 * Works entirely through Qt signals, so the event loop of the thread that created the server must
 * run for a request to be answered. Each connection collects its bytes in a buffer of its own
 * until head and body are complete; the request is then recorded, passed to the handler and
 * answered, and the connection is closed.
 */
#pragma once

// A minimal HTTP/1.1 server on 127.0.0.1 for tests of the transport: it
// records every request and answers through a handler.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>
#include <memory>

namespace ostrel::matrix::test {

struct FakeRequest
{
    QByteArray method;
    QByteArray target; // path and query, as sent
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

struct FakeResponse
{
    int status = 200;
    QByteArray body = "{}";
    // Sent after the fixed headers, in this order; a name given twice goes out twice.
    QList<QPair<QByteArray, QByteArray>> headers;
};

class FakeHttpServer
{
public:
    using Handler = std::function<FakeResponse(const FakeRequest &)>;

    explicit FakeHttpServer(Handler handler)
        : m_handler(std::move(handler))
    {
        // Port 0 lets the system pick a free port, which url() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // One signal may stand for several waiting connections, so all are taken.
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    const QList<FakeRequest> &requests() const { return m_requests; }

private:
    void serve(QTcpSocket *socket)
    {
        // Shared with the lambda below, so it lasts across reads and goes with the connection.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            FakeRequest request = parseHead(buffer->left(end));
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            // A request may arrive in pieces. With the head ending at 60 and a Content-Length of
            // 5, nothing happens until 69 bytes are there.
            if (buffer->size() < end + 4 + length)
                return;
            request.body = buffer->mid(end + 4, length);
            m_requests.append(request);
            respond(socket, m_handler(request));
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    static FakeRequest parseHead(const QByteArray &head)
    {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        FakeRequest request{requestLine.value(0), requestLine.value(1), {}, {}};
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        return request;
    }

    static void respond(QTcpSocket *socket, const FakeResponse &response)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Answer\r\n";
        out += "Content-Type: application/json\r\nConnection: close\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        for (const auto &header : response.headers)
            out += header.first + ": " + header.second + "\r\n";
        out += "\r\n" + response.body;
        socket->write(out);
        // Closes only after the pending bytes are written; `disconnected` then deletes the socket.
        socket->disconnectFromHost();
    }

    Handler m_handler;
    QTcpServer m_server;
    QList<FakeRequest> m_requests;
};

} // namespace ostrel::matrix::test
