/*
 * Runs the HTTP transport and the login calls against small servers inside the test process, then
 * checks both what the caller gets and what the servers recorded. A handler given to each fake
 * server picks the answer from the request's target, so redirects, broken JSON and refusals can be
 * staged exactly. The calls are coroutines: `await` runs one to its result, and `failureOf` runs
 * one to its error and hands that back as a value to compare. A transport needs its homeserver set
 * before it builds a request from an API path, while `fetch` and `checkHomeserver` are given a
 * full address. One test talks to a real homeserver instead.
 */
#include "matrix/errors/matrix_error.h"
#include "matrix/login/auth_api.h"
#include "matrix/transport/http_transport.h"

#include "fake_http_server.h"
#include "homeserver_fixture.h"
#include "matrix_test_support.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace ostrel::matrix;
using namespace ostrel::matrix::test;

// QTest stores the cells of a data table by metatype, so these two types are declared for use with
// `addColumn` and `QFETCH`. The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(ErrorLayer)
Q_DECLARE_METATYPE(Recovery)

namespace {

// The third field, the extra headers, stays empty; answers that need a `Location` header build
// their `FakeResponse` directly.
FakeResponse json(int status, const QByteArray &body)
{
    return FakeResponse{status, body, {}};
}

// The error `task` fails with; fails the test when it succeeds.
template <typename T>
MatrixError failureOf(QCoro::Task<T> task)
{
    // The result of a success is dropped. An exception of another type is not caught here and goes
    // on to the caller.
    try {
        await(std::move(task));
    } catch (const MatrixError &error) {
        // Returns a copy, because the caught exception ends with its handler.
        return error;
    }
    // Ends the whole process, not just the current row. `QFAIL` cannot be used here: it leaves
    // with a bare `return`, which a function returning a `MatrixError` does not allow. As `qFatal`
    // does not return, no value is needed after it.
    qFatal("the operation did not fail");
}

} // namespace

// A slot ending in `_data` fills the table for the slot of the same name without the suffix, which
// then runs once per row. Servers and transports are locals of each slot, so no token, homeserver
// or recorded request carries over from one test or row to the next.
class MatrixTransportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodesOutsideTextInPaths()
    {
        FakeHttpServer server([](const FakeRequest &) { return json(200, "{}"); });
        HttpTransport transport;
        // The base path ends in a slash and the API path brings its own, yet the expected target
        // has a single one between `/base` and `_matrix`.
        transport.setHomeserver(QUrl(server.url().toString() + QStringLiteral("/base/")));
        // `lit` takes fixed path text as it is, while `arg` encodes its text as one segment.
        // Unencoded, the `/` in `!a/b?c#d:x` would start a new segment, the `?` a query and the
        // `#` a fragment that is not sent at all. The dots of `m.room.name` need no encoding and
        // stay.
        const ApiPath path = ApiPath::clientV3().lit(u"rooms").arg(QStringLiteral("!a/b?c#d:x")).lit(u"state").arg(QStringLiteral("m.room.name"));
        await(transport.sendJson(HttpRequest::get(path)));
        QCOMPARE(server.requests().at(0).target, QByteArray("/base/_matrix/client/v3/rooms/%21a%2Fb%3Fc%23d%3Ax/state/m.room.name"));
    }

    // The token goes to the homeserver's origin only: not to another port,
    // not across a redirect, and never in the query.
    void sendsTheTokenOnlyToTheHomeserver()
    {
        // Declared before the homeserver, whose handler refers to `elsewhereUrl`, so that the
        // address outlives the server using it.
        FakeHttpServer elsewhere([](const FakeRequest &) { return json(200, "media"); });
        QUrl elsewhereUrl = elsewhere.url();
        elsewhereUrl.setPath(QStringLiteral("/cdn/file"));
        FakeHttpServer homeserver([&](const FakeRequest &request) {
            if (request.target.startsWith("/away"))
                return FakeResponse{302, "", {{"Location", elsewhereUrl.toEncoded()}}};
            // A relative `Location` resolves against the homeserver, so this redirect stays within
            // the origin and the token has to be sent again.
            if (request.target.startsWith("/here"))
                return FakeResponse{307, "", {{"Location", "/_matrix/client/v3/account/whoami"}}};
            return json(200, "{}");
        });
        HttpTransport transport;
        transport.setHomeserver(homeserver.url());
        transport.setAccessToken(QStringLiteral("secret-token"));

        await(transport.fetch(QUrl(homeserver.url().toString() + QStringLiteral("/here"))));
        await(transport.fetch(QUrl(homeserver.url().toString() + QStringLiteral("/away"))));
        await(transport.fetch(elsewhereUrl));

        // The three are `/here`, the `whoami` address it redirects to, and `/away`.
        QCOMPARE(homeserver.requests().size(), 3);
        for (const FakeRequest &request : homeserver.requests()) {
            QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer secret-token"));
            QVERIFY(!request.target.contains("secret-token"));
        }
        // One request comes from the redirect of `/away`, the other from the direct fetch. They
        // cover both ways in which a foreign origin could be handed the token.
        QCOMPARE(elsewhere.requests().size(), 2);
        // The key is spelled as in the loop above, which found the header under it, so its absence
        // here is not a matter of letter case.
        for (const FakeRequest &request : elsewhere.requests())
            QVERIFY(!request.headers.contains("authorization"));
    }

    void mapsFailuresToLayersAndRecoveries_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<ErrorLayer>("layer");
        QTest::addColumn<Recovery>("recovery");
        // The wait of 1500 ms is in the body, not in a header; the test compares it with
        // `retryAfter()`.
        QTest::newRow("rate limited") << 429 << QByteArray(R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":1500})")
                                      << ErrorLayer::Http << Recovery::Retry;
        // (A real server sets soft_logout only for tokens that expire.)
        QTest::newRow("token gone softly") << 401 << QByteArray(R"({"errcode":"M_UNKNOWN_TOKEN","soft_logout":true})")
                                           << ErrorLayer::Http << Recovery::Relogin;
        // The body is no JSON either, but the status counts first: the error belongs to the HTTP
        // layer and can be retried, where the same body under a 200 would be a parse error.
        QTest::newRow("gateway") << 502 << QByteArray("<html>bad gateway</html>") << ErrorLayer::Http << Recovery::Retry;
        // The array is cut short, so the text fails as JSON itself. Asking again is not expected
        // to help, hence `TellUser` rather than `Retry`.
        QTest::newRow("not json") << 200 << QByteArray("[1, 2") << ErrorLayer::Parse << Recovery::TellUser;
    }

    void mapsFailuresToLayersAndRecoveries()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(ErrorLayer, layer);
        QFETCH(Recovery, recovery);
        // The handler ignores the target, so the path requested below has no influence on the
        // outcome.
        FakeHttpServer server([&](const FakeRequest &) { return json(status, body); });
        HttpTransport transport;
        transport.setHomeserver(server.url());
        const MatrixError error = failureOf(transport.sendJson(HttpRequest::get(ApiPath::clientV3().lit(u"sync"))));
        QCOMPARE(error.layer(), layer);
        QCOMPARE(decideRecovery(error), recovery);
        // Checked by status because just the rate-limited row carries a delay and just the 401 row
        // carries `soft_logout`.
        if (status == 429)
            QCOMPARE(error.retryAfter(), std::chrono::milliseconds(1500));
        if (status == 401)
            QVERIFY(error.isSoftLogout());
    }

    void reportsUnreachableServersAndCancellation()
    {
        // Finds a port with nobody behind it: port 0 lets the system choose a free one, and
        // closing the server leaves it unused. The number is read before `close()`, since a closed
        // server reports port 0.
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        const quint16 port = closed.serverPort();
        closed.close();
        HttpTransport transport;
        transport.setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
        const MatrixError refused = failureOf(transport.sendJson(HttpRequest::get(ApiPath::clientV3().lit(u"sync"))));
        QCOMPARE(refused.layer(), ErrorLayer::Transport);
        QCOMPARE(decideRecovery(refused), Recovery::Retry);

        // A server that never answers: the scope's owner cancels.
        QTcpServer silent;
        // Nothing handles its connections, so the client can connect and then gets no byte back.
        // That leaves cancelling, or a timeout, as the end of the request.
        silent.listen(QHostAddress::LocalHost, 0);
        transport.setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
        // Both the request and the timer's lambda refer to the scope, so it has to live until the
        // request has ended; `failureOf` below waits for that.
        RequestScope scope;
        auto pending = transport.sendJson(HttpRequest::get(ApiPath::clientV3().lit(u"sync")), &scope);
        // The timer can fire only while events are processed, which happens inside `failureOf`. By
        // then the request is under way, so this cancels a running request and not one yet to
        // start.
        QTimer::singleShot(50, [&scope] { scope.cancelAll(); });
        const MatrixError cancelled = failureOf(std::move(pending));
        QVERIFY(cancelled.isCancelled());
        // Unlike the refused connection above, which asks for a retry, a cancelled request was
        // ended by its owner and calls for no reaction.
        QCOMPARE(decideRecovery(cancelled), Recovery::Ignore);
    }

    void discoversTheHomeserver_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("wellKnown");
        QTest::addColumn<bool>("usesBaseUrl");
        // `BASE` is a placeholder: the homeserver's port is known only once it listens, so the
        // handler below puts the real address in. The slash after it has to be gone from the
        // address the check reports.
        QTest::newRow("base url") << 200 << QByteArray(R"({"m.homeserver":{"base_url":"BASE/"}})") << true;
        // From here on each row gives an answer that yields no usable address. The discovery then
        // falls back to the website itself instead of failing.
        QTest::newRow("none") << 404 << QByteArray("{}") << false;
        QTest::newRow("malformed") << 200 << QByteArray("{nope") << false;
        QTest::newRow("base url not text") << 200 << QByteArray(R"({"m.homeserver":{"base_url":5}})") << false;
        // (Plain literals: moc misreads "//" inside a raw string as a comment.)
        QTest::newRow("file address") << 200 << QByteArray("{\"m.homeserver\":{\"base_url\":\"file:/" "/localhost/etc/passwd\"}}") << false;
        QTest::newRow("ftp address") << 200 << QByteArray("{\"m.homeserver\":{\"base_url\":\"ftp:/" "/hs.example\"}}") << false;
    }

    void discoversTheHomeserver()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, wellKnown);
        QFETCH(bool, usesBaseUrl);
        // Every target other than the versions one gets the login flows. Single sign-on comes
        // first, so the accepted password login has to be looked for further down the list.
        const auto matrixApi = [](const FakeRequest &request) {
            if (request.target == "/_matrix/client/versions")
                return json(200, R"({"versions":["v1.11"]})");
            return json(200, R"({"flows":[{"type":"m.login.sso"},{"type":"m.login.password"}]})");
        };
        FakeHttpServer homeserver(matrixApi);
        const QByteArray base = homeserver.url().toEncoded();
        // The website answers the Matrix API too, for the cases that fall back to it.
        FakeHttpServer website([&](const FakeRequest &request) {
            if (request.target != "/.well-known/matrix/client")
                return matrixApi(request);
            // `replace` changes the array it is called on, so it works on a copy and the row's own
            // value stays as fetched. Rows without `BASE` pass through unchanged.
            return json(status, QByteArray(wellKnown).replace("BASE", base));
        });
        HttpTransport transport;
        // The address is given with a trailing slash, which the expected `website.url()` lacks.
        const HomeserverCheck check = await(checkHomeserver(transport, website.url().toString() + QStringLiteral("/"),
                                                            {QStringLiteral("m.login.password")}));
        QCOMPARE(check.homeserver, usesBaseUrl ? homeserver.url() : website.url());
        // The well-known file has to be asked for before any Matrix API call, because its answer
        // decides which server those calls go to.
        QCOMPARE(website.requests().at(0).target, QByteArray("/.well-known/matrix/client"));
        // In this row the versions and flows can only come from the second server. The flows keep
        // the server's order, which puts the password login at index 1.
        if (usesBaseUrl) {
            QCOMPARE(check.versions, QStringList{QStringLiteral("v1.11")});
            QCOMPARE(check.loginFlows.size(), 2);
            QCOMPARE(check.loginFlows.at(1).type, LoginType::Password);
        }
    }

    void refusesServersWithoutAnAcceptedLogin()
    {
        // Versions and flows are both well formed here, so the refusal can only come from
        // comparing the offered login with the accepted list.
        FakeHttpServer server([](const FakeRequest &request) {
            if (request.target == "/_matrix/client/versions")
                return json(200, R"({"versions":["v1.11"]})");
            if (request.target == "/_matrix/client/v3/login")
                return json(200, R"({"flows":[{"type":"m.login.application_service"}]})");
            return json(404, "{}");
        });
        HttpTransport transport;
        const MatrixError error = failureOf(checkHomeserver(transport, server.url().toString(), {QStringLiteral("m.login.password")}));
        QCOMPARE(error.layer(), ErrorLayer::Protocol);

        // A server that knows no Matrix API is no homeserver, in those words.
        FakeHttpServer notMatrix([](const FakeRequest &) { return json(404, "{}"); });
        // The list of accepted logins is empty, but the check fails before it could matter: every
        // address, the well-known one included, answers 404.
        const MatrixError notAHomeserver = failureOf(checkHomeserver(transport, notMatrix.url().toString(), {}));
        QCOMPARE(notAHomeserver.layer(), ErrorLayer::Protocol);
        QVERIFY(notAHomeserver.message().startsWith(QStringLiteral("This is not a Matrix homeserver: ")));
    }

    // The real server's answers to a password login and to requests it
    // refuses: an unknown token and a forbidden request.
    void logsInWithAPasswordAndMapsRefusals()
    {
        // Stands first so that a run without a homeserver leaves before an account is registered.
        SKIP_WITHOUT_HOMESERVER();
        const TestUser user = registerUser(QStringLiteral("transport"));
        HttpTransport transport;
        transport.setHomeserver(testHomeserver());
        // No access token is set yet; the login has to work on a transport that knows the
        // homeserver alone.
        const LoginResult result = await(loginWithPassword(transport, user.localpart, user.password, QStringLiteral("Ostrel")));
        QCOMPARE(result.userId, user.userId());
        QVERIFY(!result.accessToken.isEmpty());
        QVERIFY(!result.deviceId.isEmpty());

        // The same password would be refused again, so the recovery is to tell the user and not to
        // retry.
        const MatrixError wrongPassword = failureOf(loginWithPassword(transport, user.localpart, QStringLiteral("bad"), {}));
        QCOMPARE(wrongPassword.httpStatus(), 403);
        QCOMPARE(wrongPassword.errcode(), QStringLiteral("M_FORBIDDEN"));
        QCOMPARE(decideRecovery(wrongPassword), Recovery::TellUser);

        // Set after both logins, so they are not affected by it. The 401 that follows leads to a
        // new login, where the 403 above did not.
        transport.setAccessToken(QStringLiteral("not-a-token"));
        const MatrixError unknownToken = failureOf(transport.sendJson(HttpRequest::get(ApiPath::clientV3().lit(u"account/whoami"))));
        QCOMPARE(unknownToken.httpStatus(), 401);
        QCOMPARE(unknownToken.errcode(), QStringLiteral("M_UNKNOWN_TOKEN"));
        QCOMPARE(decideRecovery(unknownToken), Recovery::Relogin);
    }

    // A body (it may hold a password) follows a redirect within its origin
    // only; towards another origin the request fails and nothing is sent.
    void keepsTheBodyWithinItsOrigin_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("same origin") << false;
        QTest::newRow("other origin") << true;
    }

    void keepsTheBodyWithinItsOrigin()
    {
        QFETCH(bool, elsewhere);
        // Answers as a successful login would. If the body were sent here, the login would succeed
        // and `failureOf` would stop the run.
        FakeHttpServer other([](const FakeRequest &) { return json(200, R"({"user_id":"@al:hs","access_token":"tok"})"); });
        FakeHttpServer homeserver([&](const FakeRequest &request) {
            // Has to be tested before the redirect below, or the moved address would redirect to
            // itself without end.
            if (request.target == "/moved/login")
                return json(200, R"({"user_id":"@al:hs","access_token":"tok"})");
            // Status 307 asks the client to repeat the method and the body, unlike 302, after
            // which a POST commonly becomes a GET without one. That makes it the case where a
            // password could travel.
            const QByteArray target = elsewhere ? other.url().toEncoded() + "/moved/login" : QByteArray("/moved/login");
            return FakeResponse{307, "", {{"Location", target}}};
        });
        HttpTransport transport;
        transport.setHomeserver(homeserver.url());

        auto login = loginWithPassword(transport, QStringLiteral("al"), QStringLiteral("s3cret"), {});
        if (elsewhere) {
            QCOMPARE(failureOf(std::move(login)).layer(), ErrorLayer::Protocol);
            // The error alone would not show this: the request could have been sent first and
            // refused afterwards.
            QVERIFY(other.requests().isEmpty());
        } else {
            QCOMPARE(await(std::move(login)).userId, QStringLiteral("@al:hs"));
            // The first request is the login that gets redirected, the second its repetition,
            // which must carry the password again to succeed.
            QCOMPARE(homeserver.requests().size(), 2);
            QVERIFY(homeserver.requests().at(1).body.contains("s3cret"));
        }
    }

    // An answer over its limit fails as soon as its announced length or
    // what has arrived shows it, without waiting for the rest.
    void capsTheAnswerSize_data()
    {
        // Holds whole header lines, each with its own line end, or nothing.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("limit");
        // One byte of body arrives, so only the announced length can trigger the limit. 3000000000
        // is above 2147483647 and would not fit a signed 32-bit integer.
        QTest::newRow("announced length over the JSON limit")
            << QByteArray("Content-Length: 3000000000\r\n") << QByteArray("{") << maxJsonAnswerSize;
        // No length is announced, so the received bytes have to be counted: 4096 against a limit
        // of 1024.
        QTest::newRow("received more than the limit") << QByteArray() << QByteArray(4096, ' ') << qint64(1024);
    }

    void capsTheAnswerSize()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, body);
        QFETCH(qint64, limit);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Answers at once and leaves the connection open: the client has to cut it.
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            // The server object owns the socket, which therefore stays open until the test ends.
            QTcpSocket *socket = server.nextPendingConnection();
            // The `\r\n` after `head` makes the blank line that ends the headers. With an empty
            // `head` it directly follows the content type's line.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + head + "\r\n" + body);
        });
        HttpTransport transport;
        transport.setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())));
        HttpRequest request = HttpRequest::get(ApiPath::clientV3().lit(u"sync"));
        request.maxAnswerSize = limit;
        // Bounds the run should the limit not take effect. The connection stays open, so the
        // request would then end by timeout, and the message checked below would not match.
        request.timeout = std::chrono::seconds(20);

        const MatrixError error = failureOf(transport.sendJson(std::move(request)));
        QCOMPARE(error.layer(), ErrorLayer::Protocol);
        QVERIFY2(error.message().contains(QStringLiteral("larger than %1 bytes").arg(limit)), qPrintable(error.message()));
    }

    // A login answer names a Matrix user id, and a "well_known" address
    // counts only when it is a web address.
    void checksWhatALoginAnswerNames_data()
    {
        // An empty `homeserver` column stands for a login result without an address.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("homeserver");
        const QByteArray token = R"("access_token":"tok")";
        QTest::newRow("user id") << QByteArray(R"({"user_id":"@al:hs.example:8448",)" + token + "}") << true << QString();
        // Capitals, `/` and `=` pass in the localpart, and the server name may be an IPv6 address
        // in brackets. The same slash is refused after the colon, in the row "slash in the server
        // name".
        QTest::newRow("historical localpart") << QByteArray(R"({"user_id":"@Al/B=c:[::1]",)" + token + "}") << true << QString();
        QTest::newRow("path instead of an id") << QByteArray(R"({"user_id":"tg_/../../x",)" + token + "}") << false << QString();
        QTest::newRow("no server name") << QByteArray(R"({"user_id":"@al",)" + token + "}") << false << QString();
        QTest::newRow("space in the localpart") << QByteArray(R"({"user_id":"@a l:hs",)" + token + "}") << false << QString();
        QTest::newRow("slash in the server name") << QByteArray(R"({"user_id":"@al:hs/../x",)" + token + "}") << false << QString();
        // The login itself is accepted; just the address is dropped, so the result has no
        // homeserver.
        QTest::newRow("file address") << QByteArray("{\"user_id\":\"@al:hs\"," + token + ",\"well_known\":{\"m.homeserver\":"
                                                    "{\"base_url\":\"file:/" "/localhost/etc\"}}}") << true << QString();
    }

    void checksWhatALoginAnswerNames()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, accepted);
        QFETCH(QString, homeserver);
        FakeHttpServer server([&](const FakeRequest &) { return json(200, answer); });
        HttpTransport transport;
        transport.setHomeserver(server.url());
        auto login = loginWithToken(transport, QStringLiteral("login-token"), {});
        if (!accepted) {
            QCOMPARE(failureOf(std::move(login)).layer(), ErrorLayer::Protocol);
            // A refused login has no result to compare, and its task has been moved away.
            return;
        }
        const LoginResult result = await(std::move(login));
        // `value_or` turns a missing address into an empty `QUrl`, which equals the one built from
        // the empty column.
        QCOMPARE(result.homeserver.value_or(QUrl()), QUrl(homeserver));
    }

    void logsInWithASingleSignOnToken()
    {
        FakeHttpServer server([](const FakeRequest &) {
            // (A plain literal: moc misreads "//" inside a raw string as a comment.)
            return json(200, "{\"user_id\":\"@al:hs\",\"access_token\":\"tok\","
                             "\"well_known\":{\"m.homeserver\":{\"base_url\":\"https://hs.example/\"}}}");
        });
        HttpTransport transport;
        transport.setHomeserver(server.url());
        const LoginResult result = await(loginWithToken(transport, QStringLiteral("login-token"), QStringLiteral("Ostrel")));
        // The answer names no device, which gives an empty id and not an error.
        QCOMPARE(result.deviceId, QString());
        // The answer's address ends in a slash, the result's does not.
        QCOMPARE(result.homeserver, std::optional<QUrl>(QUrl(QStringLiteral("https://hs.example"))));
        const QJsonObject sent = QJsonDocument::fromJson(server.requests().at(0).body).object();
        QCOMPARE(sent.value(QLatin1String("type")).toString(), QStringLiteral("m.login.token"));
        QCOMPARE(sent.value(QLatin1String("token")).toString(), QStringLiteral("login-token"));

        // The provider `oidc/x` has to stay one path segment, so its slash becomes `%2F`. The
        // return address carries a query of its own: its `&c` becomes `%26c`, or `c` would be read
        // as a second parameter next to `redirectUrl`.
        QCOMPARE(ssoRedirectUrl(QUrl(QStringLiteral("https://hs.example/base")), QStringLiteral("http://localhost:4567/?a=b&c"),
                                QStringLiteral("oidc/x")).toString(QUrl::FullyEncoded),
                 QStringLiteral("https://hs.example/_matrix/client/v3/login/sso/redirect/oidc%2Fx?redirectUrl=http%3A%2F%2Flocalhost%3A4567%2F%3Fa%3Db%26c"));
    }
};

// Runs the tests with a core application: sockets and timers need its event loop, but no display.
QTEST_GUILESS_MAIN(MatrixTransportTest)
#include "tst_matrix_transport.moc"
