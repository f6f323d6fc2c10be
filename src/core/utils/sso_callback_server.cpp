#include "core/utils/sso_callback_server.h"

#include "core/utils/logger.h"
#include "core/utils/signal_wait.h"

#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>
#include <optional>

namespace ostrel {

SsoCallbackTimeout::SsoCallbackTimeout() : std::runtime_error("SSO callback timed out") {}

namespace {

const Logger logger(QStringLiteral("SsoCallbackServer"));

// A browser's redirect needs a fraction of this; anything longer is refused
// unread rather than buffered.
constexpr qsizetype maxRequestHeadSize = 8 * 1024;

const QByteArray successPage = QByteArrayLiteral(R"(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Ostrel</title>
<style>
body { margin: 0; height: 100vh; display: flex; align-items: center; justify-content: center; font-family: system-ui, sans-serif; background: #1a1a2e; color: #e0e0e0; }
.box { text-align: center; padding: 24px; }
.check { font-size: 48px; margin-bottom: 16px; }
h1 { margin: 0 0 12px; }
p { margin: 0; opacity: 0.7; }
</style>
</head>
<body>
<div class="box">
<div class="check">&#10003;</div>
<h1>Login successful!</h1>
<p>You can close this tab and return to Ostrel.</p>
</div>
<script>try { window.close(); } catch (e) {}</script>
</body>
</html>
)");

QByteArray httpResponse(const QByteArray &status, const QByteArray &contentType, const QByteArray &body)
{
    // no-store: the address of the request holds the token.
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

const QByteArray successResponse = httpResponse("200 OK", "text/html; charset=utf-8", successPage);
const QByteArray refusalResponse = httpResponse("400 Bad Request", "text/plain; charset=utf-8", "Missing loginToken parameter");

// 128 random bits in hex: the path that only the homeserver's redirect knows.
QByteArray randomCallbackPath()
{
    QByteArray bits(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bits.begin(), bits.end());
    return '/' + bits.toHex();
}

// The login token of `request` (which holds a complete head) when its request
// line is "GET <callbackPath>?...loginToken=... HTTP/1.x"; nothing for any
// other request.
std::optional<QString> callbackToken(const QByteArray &request, const QByteArray &callbackPath)
{
    const QList<QByteArray> requestLine = request.first(request.indexOf("\r\n")).split(' ');
    if (requestLine.size() != 3 || requestLine[0] != "GET" || !requestLine[2].startsWith("HTTP/1."))
        return std::nullopt;
    const QByteArray &target = requestLine[1];
    const qsizetype queryStart = target.indexOf('?');
    if (queryStart < 0 || target.first(queryStart) != callbackPath)
        return std::nullopt;
    const QUrlQuery query(QString::fromUtf8(target.sliced(queryStart + 1)));
    const QString key = QStringLiteral("loginToken");
    if (!query.hasQueryItem(key))
        return std::nullopt;
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

// The listening socket, the connections it accepted and the outcome of the
// wait: a token, or the time-out.
class SsoCallbackServer : public QObject
{
    Q_OBJECT

public:
    SsoCallbackServer(std::chrono::milliseconds timeout, SsoConnectionLimits limits) : m_limits(limits)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(timeout);
        connect(&m_timer, &QTimer::timeout, this, &SsoCallbackServer::timeOut);
        connect(&m_server, &QTcpServer::newConnection, this, &SsoCallbackServer::acceptConnections);
    }

    // Binds and starts the time-out. Throws SsoCallbackServerError.
    void listen()
    {
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            throw SsoCallbackServerError("Could not listen for the SSO callback: " + m_server.errorString().toStdString());
        m_timer.start();
        logger.info(QStringLiteral("Waiting for the SSO callback on port %1").arg(m_server.serverPort()));
    }

    quint16 port() const { return m_server.serverPort(); }
    const QByteArray &callbackPath() const { return m_callbackPath; }

    void close()
    {
        m_server.close();
        const QList<QTcpSocket *> open = m_requests.keys();
        m_requests.clear();
        for (QTcpSocket *socket : open) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
    }

    bool isSettled() const { return m_token || m_timedOut; }

    // Once settled: the token, or SsoCallbackTimeout thrown.
    QString loginToken() const
    {
        if (m_timedOut)
            throw SsoCallbackTimeout();
        return *m_token;
    }

Q_SIGNALS:
    void settled();

private:
    void acceptConnections()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            if (m_requests.size() >= m_limits.maxOpen)
                dropOldest();
            socket->setReadBufferSize(maxRequestHeadSize);
            m_requests.insert(socket, {});
            m_arrival.removeIf([this](const QPointer<QTcpSocket> &earlier) { return !earlier || !m_requests.contains(earlier); });
            m_arrival.append(socket);
            dropWhenLate(socket);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_requests.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void dropOldest()
    {
        while (!m_arrival.isEmpty()) {
            const QPointer<QTcpSocket> oldest = m_arrival.takeFirst();
            if (oldest && m_requests.remove(oldest)) {
                oldest->disconnect(this);
                oldest->abort();
                oldest->deleteLater();
                return;
            }
        }
    }

    // A connection that has not sent its request within the limit is cut.
    void dropWhenLate(QTcpSocket *socket)
    {
        auto *timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, socket] {
            if (m_requests.remove(socket)) {
                socket->disconnect(this);
                socket->abort();
                socket->deleteLater();
            }
        });
        timer->start(m_limits.requestTime);
    }

    // Collects the request head over as many reads as it takes, never more
    // than one byte past the limit, and answers once it is complete.
    void readRequest(QTcpSocket *socket)
    {
        QByteArray &request = m_requests[socket];
        request += socket->read(maxRequestHeadSize + 1 - request.size());
        if (request.contains("\r\n\r\n"))
            handle(socket, callbackToken(request, m_callbackPath));
        else if (request.size() > maxRequestHeadSize)
            handle(socket, std::nullopt);
    }

    void handle(QTcpSocket *socket, std::optional<QString> token)
    {
        if (!token || m_token) {
            logger.info(QStringLiteral("Refused a request that is not the SSO callback"));
            answer(socket, refusalResponse);
            return;
        }
        // Answer before settling: whoever awaits the token may close the
        // server at once, and the page must still reach the browser.
        answer(socket, successResponse);
        m_token = std::move(token);
        m_server.close();
        logger.info(QStringLiteral("Received the SSO callback"));
        Q_EMIT settled();
    }

    // The answered connection leaves the server so that closing the server
    // does not cut the answer off; it deletes itself once it has closed.
    void answer(QTcpSocket *socket, const QByteArray &response)
    {
        m_requests.remove(socket);
        socket->disconnect(this);
        socket->setParent(nullptr);
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(response);
        socket->disconnectFromHost();
    }

    void timeOut()
    {
        if (m_token)
            return;
        m_timedOut = true;
        logger.warning(QStringLiteral("SSO callback timed out"));
        close();
        Q_EMIT settled();
    }

    const SsoConnectionLimits m_limits;
    const QByteArray m_callbackPath = randomCallbackPath();
    QTcpServer m_server;
    QTimer m_timer;
    // Connections not answered yet, with what each has sent so far.
    QHash<QTcpSocket *, QByteArray> m_requests;
    // The connections in the order they came (some may be answered or gone).
    QList<QPointer<QTcpSocket>> m_arrival;
    std::optional<QString> m_token;
    bool m_timedOut = false;
};

QCoro::Task<QString> waitForLoginToken(std::shared_ptr<SsoCallbackServer> server)
{
    if (!server->isSettled())
        co_await signalEmitted(server.get(), &SsoCallbackServer::settled);
    co_return server->loginToken();
}

QCoro::Task<> closeServer(std::shared_ptr<SsoCallbackServer> server)
{
    server->close();
    co_return;
}

} // namespace

QCoro::Task<SsoCallbackServerHandle> startSsoCallbackServer(std::chrono::milliseconds timeout, SsoConnectionLimits limits)
{
    // The last owner may let go from inside one of the server's own slots.
    std::shared_ptr<SsoCallbackServer> server(new SsoCallbackServer(timeout, limits), [](SsoCallbackServer *owned) {
        owned->close();
        owned->deleteLater();
    });
    server->listen();
    co_return SsoCallbackServerHandle{
        [server] { return closeServer(server); },
        waitForLoginToken(server),
        QStringLiteral("http://127.0.0.1:%1").arg(server->port()) + QString::fromLatin1(server->callbackPath()),
    };
}

} // namespace ostrel

#include "sso_callback_server.moc"
