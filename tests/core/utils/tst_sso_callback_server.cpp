/*
 * Checks the small HTTP server on the loopback address that receives a browser's sign-on redirect
 * and hands its login token to a waiting coroutine. Tests start their own servers, take port and
 * path from the redirect address, play the browser over raw sockets or a network manager, and then
 * await the token under a time limit. Waiting is done by running the event loop, so that both ends
 * of a connection can make progress. Some checks read the kernel's socket tables under /proc/net
 * and therefore need Linux. A handle's token task is moved out when it is awaited, so it can be
 * settled once.
 */
#include "core/utils/logger.h"
#include "core/utils/sso_callback_server.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

using namespace ostrel;
using namespace std::chrono_literals;

namespace {

// Applies to each single wait, not to a whole test. Server time-outs that a test expects to see
// must stay well below it.
constexpr int waitLimitMs = 5000;

// Runs an event loop until the server has started, so that plain test functions can use the
// coroutine. The default of 60 seconds is far beyond the wait limit, which keeps the time-out out
// of tests that are not about it.
SsoCallbackServerHandle start(std::chrono::milliseconds timeout = 60s, SsoConnectionLimits limits = {})
{
    return QCoro::waitFor(startSsoCallbackServer(timeout, limits));
}

quint16 portOf(const SsoCallbackServerHandle &server)
{
    return static_cast<quint16>(QUrl(server.redirectUrl).port());
}

QByteArray pathOf(const SsoCallbackServerHandle &server)
{
    return QUrl(server.redirectUrl).path().toLatin1();
}

// Written by the coroutine in observe and polled from outside it; `done` is set last, so the other
// fields are final once it is true.
struct Outcome
{
    bool done = false;
    QString token;
    QString error;
};

// Records how `task` ends; runs `then` (if any) as soon as it has ended.
QCoro::Task<> observe(QCoro::Task<QString> task, std::shared_ptr<Outcome> outcome, std::function<QCoro::Task<>()> then = {})
{
    try {
        // The token is stored before `then` runs, so it survives if `then` throws; in that case
        // both token and error are set.
        outcome->token = co_await std::move(task);
        if (then)
            co_await then();
    } catch (const std::exception &error) {
        outcome->error = QString::fromUtf8(error.what());
    }
    outcome->done = true;
}

// How the wait for the token ended, within the wait limit.
Outcome settle(QCoro::Task<QString> &task)
{
    // Shared with the coroutine because that may outlive this call: after a time-out it is still
    // suspended, and it would later write to a dead local variable.
    auto outcome = std::make_shared<Outcome>();
    // The returned task is dropped on purpose. A QCoro task starts at once and goes on running
    // without its handle.
    observe(std::move(task), outcome);
    if (!QTest::qWaitFor([&] { return outcome->done; }, waitLimitMs))
        outcome->error = QStringLiteral("(still waiting)");
    return *outcome;
}

// One row of the kernel's table of TCP sockets (/proc/net/tcp): local and
// remote address ("0100007F:1F90"), state ("0A" for listening) and the bytes
// waiting to be read.
struct SocketRow
{
    QString local;
    QString remote;
    QString state;
    qint64 unread = 0;
};

// Reads the table for "tcp" or "tcp6". A table that cannot be opened gives an empty list, which
// callers cannot tell from one without sockets.
QList<SocketRow> socketTable(const QString &protocol)
{
    QFile table(QStringLiteral("/proc/net/") + protocol);
    QList<SocketRow> rows;
    if (!table.open(QIODevice::ReadOnly))
        return rows;
    // The first line holds the column titles. The empty piece after the last newline has too few
    // fields and is dropped below.
    for (const QByteArray &line : table.readAll().split('\n').mid(1)) {
        const QStringList fields = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
        // Field 0 is the row's number. Field 4 holds the send and receive queues as "tx:rx" in
        // hex, so "00000000:0000001F" means 31 bytes unread.
        if (fields.size() > 4)
            rows.append({fields[1], fields[2], fields[3], fields[4].section(QLatin1Char(':'), 1).toLongLong(nullptr, 16)});
    }
    return rows;
}

// Four upper-case hex digits, padded with zeros, as the kernel prints them: 8080 gives "1F90" and
// 80 gives "0050".
QString hexPort(quint16 port)
{
    return QStringLiteral("%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
}

// The browser's side of one connection, written packet by packet.
class Connection
{
public:
    explicit Connection(quint16 port)
    {
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        // A failed check here marks the test as failed but returns from the constructor alone; the
        // calling test runs on with an unconnected socket.
        QVERIFY(QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, waitLimitMs));
    }

    // The pause runs the event loop and makes it likely, not certain, that packets arrive apart;
    // sendApart is for tests that depend on it. Returning the connection lets a call to response
    // follow directly.
    Connection &send(const QList<QByteArray> &packets)
    {
        for (const QByteArray &packet : packets) {
            m_socket.write(packet);
            m_socket.flush();
            QTest::qWait(10);
        }
        return *this;
    }

    // Writes each packet only once the server has read everything before
    // it (the kernel holds nothing unread on the server's side), so that
    // the server surely sees them apart. False when it did not read them.
    bool sendApart(const QList<QByteArray> &packets)
    {
        for (const QByteArray &packet : packets) {
            m_socket.write(packet);
            // The bytes must have left the socket's own buffer first. Otherwise the kernel would
            // show nothing unread simply because nothing had been sent yet.
            if (!m_socket.waitForBytesWritten(waitLimitMs) || !QTest::qWaitFor([this] { return serverHasReadAll(); }, waitLimitMs))
                return false;
        }
        return true;
    }

    // Everything the server sent once it has closed the connection.
    QByteArray response()
    {
        // The marker keeps a connection that stayed open distinct from one that was cut without an
        // answer, which gives an empty result.
        if (!QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, waitLimitMs))
            return "(left open)";
        return m_received + m_socket.readAll();
    }

private:
    // The server's end of this connection has its local port at the
    // client's remote port and its remote port at the client's local one.
    bool serverHasReadAll() const
    {
        const QString serverEnd = QStringLiteral("0100007F:") + hexPort(m_socket.peerPort());
        const QString clientEnd = QStringLiteral("0100007F:") + hexPort(m_socket.localPort());
        const QList<SocketRow> rows = socketTable(QStringLiteral("tcp"));
        // Both ends are compared because other connections to the same server share its local
        // port. If no row matches, the answer is false and the caller keeps polling.
        return std::any_of(rows.begin(), rows.end(), [&](const SocketRow &row) {
            return row.local == serverEnd && row.remote == clientEnd && row.unread == 0;
        });
    }

    QTcpSocket m_socket;
    QByteArray m_received;
};

// One connection for one request. The result is complete only if the server closes the connection
// afterwards, since response waits for that.
QByteArray exchange(quint16 port, const QList<QByteArray> &packets)
{
    return Connection(port).send(packets).response();
}

// The query goes in as it stands, so callers must percent-encode it themselves. The blank line at
// the end completes the request head.
QByteArray callback(const SsoCallbackServerHandle &server, const QByteArray &query)
{
    return "GET " + pathOf(server) + "?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// True only for an active refusal, meaning that nothing listens on the port. If the connection is
// accepted, this waits out the full limit and then returns false.
bool refusesConnections(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, waitLimitMs)
           && socket.error() == QAbstractSocket::ConnectionRefusedError;
}

// The local addresses (kernel hex notation, "tcp:0100007F") of the sockets
// listening on `port`.
QStringList listeningAddresses(quint16 port)
{
    QStringList found;
    // Both tables are searched, so a listener on IPv6 would show up as an extra entry.
    for (const QString &protocol : {QStringLiteral("tcp"), QStringLiteral("tcp6")}) {
        for (const SocketRow &row : socketTable(protocol)) {
            const QStringList local = row.local.split(QLatin1Char(':'));
            // Asking for the second part by value gives an empty string, not a failed assertion,
            // if an address has no colon.
            if (row.state == QLatin1String("0A") && local.value(1) == hexPort(port))
                found << protocol + QLatin1Char(':') + local.value(0);
        }
    }
    return found;
}

const QByteArray refusalBody = "Missing loginToken parameter";

} // namespace

class SsoCallbackServerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Collects the log text of the whole run, so that a test can check that the token was not
        // written to it.
        setupLogging([this](const QString &text) { m_log << text; });
    }

    void browserRedirectCompletesTheWaitWithTheSuccessPage()
    {
        SsoCallbackServerHandle server = start();
        QVERIFY(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/[0-9a-f]{32}$")).match(server.redirectUrl).hasMatch());
        // A second server, started just for this comparison, must get a different path: the path
        // is what tells the genuine redirect from a guess.
        QVERIFY(pathOf(server) != pathOf(start()));

        // Close as soon as the token arrives, as the sign-in does: the page must get through all the same.
        auto outcome = std::make_shared<Outcome>();
        observe(std::move(server.loginToken), outcome, server.close);

        QNetworkAccessManager network;
        // The token is sent as "%2F" and must arrive as "/". The part "s3cret" reads the same in
        // both forms, so searching for it finds a leak of either.
        QNetworkReply *reply = network.get(QNetworkRequest(QUrl(server.redirectUrl + QStringLiteral("?loginToken=syl_s3cret%2Fx"))));
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, waitLimitMs));
        const QByteArray page = reply->readAll();
        // Deletion waits for the event loop, which does not run again before the last use of the
        // reply below.
        reply->deleteLater();

        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("text/html; charset=utf-8"));
        for (const char *text : {"<title>Ostrel</title>", R"(content="width=device-width, initial-scale=1")", "&#10003;",
                                 "<h1>Login successful!</h1>", "You can close this tab and return to Ostrel.", "window.close()"})
            QVERIFY2(page.contains(text), text);
        QVERIFY(!page.contains("s3cret"));

        QVERIFY(outcome->done);
        QCOMPARE(outcome->token, QStringLiteral("syl_s3cret/x"));
        QVERIFY(!m_log.join(QLatin1Char('\n')).contains(QStringLiteral("s3cret")));
    }

    void tokenIsTheFirstValueDecoded_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QString>("token");

        QTest::newRow("plain") << QByteArray("loginToken=abc") << QStringLiteral("abc");
        // "%2F" becomes a slash, "%20" a space, and the two bytes "%C3%A9" are read together as
        // UTF-8 for one letter.
        QTest::newRow("percent-encoded") << QByteArray("loginToken=a%2Fb%20c%C3%A9") << QStringLiteral("a/b c\u00e9");
        // The presence of the parameter counts, not its value: an empty token still gets the
        // success page and ends the wait.
        QTest::newRow("empty value") << QByteArray("loginToken=") << QString();
        QTest::newRow("without value") << QByteArray("loginToken") << QString();
        QTest::newRow("first of two") << QByteArray("state=1&loginToken=first&loginToken=second") << QStringLiteral("first");
    }

    void tokenIsTheFirstValueDecoded()
    {
        QFETCH(QByteArray, query);
        QFETCH(QString, token);
        SsoCallbackServerHandle server = start();

        // The exchange is over before anyone awaits the token, so the server has to keep the
        // result until then.
        QVERIFY(exchange(portOf(server), {callback(server, query)}).startsWith("HTTP/1.1 200 OK\r\n"));
        const Outcome outcome = settle(server.loginToken);
        QCOMPARE(outcome.error, QString());
        QCOMPARE(outcome.token, token);
    }

    void requestHeadArrivingInPiecesIsReassembled()
    {
        SsoCallbackServerHandle server = start();
        const QByteArray request = callback(server, "loginToken=abc");
        QList<QByteArray> pieces;
        // Steps of 7 bytes cut through the request line, the parameter and the header; the last
        // piece is whatever remains.
        for (qsizetype at = 0; at < request.size(); at += 7)
            pieces << request.mid(at, 7);

        Connection connection(portOf(server));
        QVERIFY(connection.sendApart(pieces));

        QVERIFY(connection.response().startsWith("HTTP/1.1 200 OK\r\n"));
        QCOMPARE(settle(server.loginToken).token, QStringLiteral("abc"));
    }

    void requestsThatAreNotTheCallbackAreRefused_data()
    {
        QTest::addColumn<QByteArray>("request");

        // PATH stands for the server's own callback path.
        QTest::newRow("site icon") << QByteArray("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QTest::newRow("no query") << QByteArray("GET PATH HTTP/1.1\r\n\r\n");
        QTest::newRow("no token") << QByteArray("GET PATH?state=1 HTTP/1.1\r\n\r\n");
        QTest::newRow("token without the callback path") << QByteArray("GET /?loginToken=evil HTTP/1.1\r\n\r\n");
        QTest::newRow("token on a guessed path") << QByteArray("GET /00000000000000000000000000000000?loginToken=evil HTTP/1.1\r\n\r\n");
        QTest::newRow("token below the callback path") << QByteArray("GET PATH/x?loginToken=evil HTTP/1.1\r\n\r\n");
        QTest::newRow("token in a POST") << QByteArray("POST PATH?loginToken=evil HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
        QTest::newRow("not HTTP") << QByteArray("PATH?loginToken=evil\r\n\r\n");
    }

    void requestsThatAreNotTheCallbackAreRefused()
    {
        QFETCH(QByteArray, request);
        SsoCallbackServerHandle server = start();

        // The rows are built before any server exists, so the real path is put in here. Rows
        // without the PATH mark are sent unchanged.
        const QByteArray response = exchange(portOf(server), {request.replace("PATH", pathOf(server))});

        QVERIFY2(response.startsWith("HTTP/1.1 400 Bad Request\r\n"), response.constData());
        QVERIFY(response.contains("Content-Type: text/plain; charset=utf-8\r\n"));
        // The blank line directly before the text proves that the body is this message and nothing
        // else.
        QVERIFY(response.endsWith("\r\n\r\n" + refusalBody));
        // A refused request must not use up the wait: the token is still pending, and the genuine
        // callback that follows completes it.
        QVERIFY(!server.loginToken.isReady());
        QVERIFY(exchange(portOf(server), {callback(server, "loginToken=abc")}).startsWith("HTTP/1.1 200 OK\r\n"));
        QCOMPARE(settle(server.loginToken).token, QStringLiteral("abc"));
    }

    void oversizedRequestIsRefusedUnread()
    {
        SsoCallbackServerHandle server = start();

        const QByteArray padding(64 * 1024, 'x');
        // Path and parameter are right, so size is the only ground for refusal. If the head were
        // accepted after all, the token would be "evil" and the checks below would fail.
        const QByteArray response = exchange(portOf(server), {"GET " + pathOf(server) + "?loginToken=evil HTTP/1.1\r\nX-Padding: " + padding + "\r\n\r\n"});

        // The answer may be lost to the reset that closing on unread data causes.
        QVERIFY2(response.isEmpty() || response.startsWith("HTTP/1.1 400 Bad Request\r\n"), response.left(80).constData());
        QVERIFY(!server.loginToken.isReady());
        QVERIFY(exchange(portOf(server), {callback(server, "loginToken=abc")}).startsWith("HTTP/1.1 200 OK\r\n"));
        QCOMPARE(settle(server.loginToken).token, QStringLiteral("abc"));
    }

    void firstCallbackWinsAndListeningStops()
    {
        SsoCallbackServerHandle server = start();
        Connection first(portOf(server));
        // Connected before the first callback is sent, because new connections are refused once
        // listening stops.
        Connection second(portOf(server));

        QVERIFY(first.send({callback(server, "loginToken=one")}).response().startsWith("HTTP/1.1 200 OK\r\n"));
        // The path is correct here too; the request is refused because a token has already been
        // taken.
        QVERIFY(second.send({callback(server, "loginToken=two")}).response().endsWith(refusalBody));

        QCOMPARE(settle(server.loginToken).token, QStringLiteral("one"));
        QVERIFY(refusesConnections(portOf(server)));
    }

    void listensOnIpv4LoopbackOnly()
    {
        SsoCallbackServerHandle server = start();

        // Comparing the whole list rules out further listeners, such as the wildcard address
        // "00000000" or an entry from tcp6.
        QCOMPARE(listeningAddresses(portOf(server)), QStringList{QStringLiteral("tcp:0100007F")});
    }

    void timeOutFailsTheWaitAndClosesTheServer()
    {
        SsoCallbackServerHandle server = start(100ms);
        Connection idle(portOf(server));
        // Without the closing blank line the request stays unfinished, so the connection is still
        // open when the time-out comes.
        idle.send({"GET /?login"});

        const Outcome outcome = settle(server.loginToken);

        QCOMPARE(outcome.error, QStringLiteral("SSO callback timed out"));
        // Empty means cut without any answer; a connection left open would give the "(left open)"
        // marker instead.
        QCOMPARE(idle.response(), QByteArray());
        QVERIFY(refusesConnections(portOf(server)));
    }

    void closeDropsOpenConnectionsWhileTheWaitRunsToItsTimeOut()
    {
        // The steps up to the isReady check must fit into these 300 ms, or the wait would already
        // have ended by then.
        SsoCallbackServerHandle server = start(300ms);
        Connection open(portOf(server));
        open.send({"GET /?login"});

        QCoro::waitFor(server.close());
        // Closing again must finish as well, without an error or a hang.
        QCoro::waitFor(server.close());

        QCOMPARE(open.response(), QByteArray());
        QVERIFY(refusesConnections(portOf(server)));
        QVERIFY(!server.loginToken.isReady());
        QCOMPARE(settle(server.loginToken).error, QStringLiteral("SSO callback timed out"));
    }

    // A connection that sends no request in time is cut; the callback
    // still gets through afterwards.
    void idleConnectionIsCut()
    {
        // The server itself runs for 60 seconds, so a cut within the wait limit can come only from
        // the 200 ms allowed to a connection.
        SsoCallbackServerHandle server = start(60s, SsoConnectionLimits{200ms, 16});
        Connection idle(portOf(server));
        idle.send({"GET " + pathOf(server)});

        QCOMPARE(idle.response(), QByteArray());
        QVERIFY(exchange(portOf(server), {callback(server, "loginToken=abc")}).startsWith("HTTP/1.1 200 OK\r\n"));
        QCOMPARE(settle(server.loginToken).token, QStringLiteral("abc"));
    }

    // While the cap of unanswered connections is reached, a new one takes
    // the place of the oldest, which is cut: idle connections cannot keep
    // the browser's redirect out.
    void openConnectionsAreCapped()
    {
        // The cap is two connections. Their own limit of 60 seconds is longer than the test waits,
        // so the cut of the first one must come from the cap.
        SsoCallbackServerHandle server = start(60s, SsoConnectionLimits{60s, 2});
        Connection first(portOf(server));
        // Sending a byte also runs the event loop, giving the server time to accept this
        // connection before the second, which settles which is the oldest.
        first.send({"G"});
        Connection second(portOf(server));
        second.send({"G"});

        // Connecting is enough to push out the first connection; no request has been sent yet when
        // its end is checked.
        Connection browser(portOf(server));
        QCOMPARE(first.response(), QByteArray());
        QVERIFY(browser.send({callback(server, "loginToken=abc")}).response().startsWith("HTTP/1.1 200 OK\r\n"));
        QCOMPARE(settle(server.loginToken).token, QStringLiteral("abc"));
    }

    void serversRunningTogetherAreIndependent()
    {
        SsoCallbackServerHandle first = start();
        SsoCallbackServerHandle second = start();
        QVERIFY(portOf(first) != portOf(second));

        // The server started last is finished first, which would show a token or a stop that
        // reached the wrong server.
        exchange(portOf(second), {callback(second, "loginToken=two")});
        QCOMPARE(settle(second.loginToken).token, QStringLiteral("two"));
        QVERIFY(!first.loginToken.isReady());

        exchange(portOf(first), {callback(first, "loginToken=one")});
        QCOMPARE(settle(first.loginToken).token, QStringLiteral("one"));
    }

private:
    QStringList m_log;
};

QTEST_GUILESS_MAIN(SsoCallbackServerTest)
#include "tst_sso_callback_server.moc"
