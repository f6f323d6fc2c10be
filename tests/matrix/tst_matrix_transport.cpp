#include "matrix/errors/matrix_error.h"
#include "matrix/login/auth_api.h"
#include "matrix/transport/http_transport.h"

#include "fake_http_server.h"
#include "matrix_test_support.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

using namespace ostrel::matrix;
using namespace ostrel::matrix::test;

Q_DECLARE_METATYPE(ErrorLayer)
Q_DECLARE_METATYPE(Recovery)

namespace {

FakeResponse json(int status, const QByteArray &body)
{
    return FakeResponse{status, body, {}};
}

// The error `task` fails with; fails the test when it succeeds.
template <typename T>
MatrixError failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (const MatrixError &error) {
        return error;
    }
    qFatal("the operation did not fail");
}

} // namespace

class MatrixTransportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void encodesOutsideTextInPaths()
    {
        FakeHttpServer server([](const FakeRequest &) { return json(200, "{}"); });
        HttpTransport transport;
        transport.setHomeserver(QUrl(server.url().toString() + QStringLiteral("/base/")));
        const ApiPath path = ApiPath::clientV3().lit(u"rooms").arg(QStringLiteral("!a/b?c#d:x")).lit(u"state").arg(QStringLiteral("m.room.name"));
        await(transport.sendJson(HttpRequest::get(path)));
        QCOMPARE(server.requests().at(0).target, QByteArray("/base/_matrix/client/v3/rooms/%21a%2Fb%3Fc%23d%3Ax/state/m.room.name"));
    }

    // The token goes to the homeserver's origin only: not to another port,
    // not across a redirect, and never in the query.
    void sendsTheTokenOnlyToTheHomeserver()
    {
        FakeHttpServer elsewhere([](const FakeRequest &) { return json(200, "media"); });
        QUrl elsewhereUrl = elsewhere.url();
        elsewhereUrl.setPath(QStringLiteral("/cdn/file"));
        FakeHttpServer homeserver([&](const FakeRequest &request) {
            if (request.target.startsWith("/away"))
                return FakeResponse{302, "", {{"Location", elsewhereUrl.toEncoded()}}};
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

        QCOMPARE(homeserver.requests().size(), 3);
        for (const FakeRequest &request : homeserver.requests()) {
            QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer secret-token"));
            QVERIFY(!request.target.contains("secret-token"));
        }
        QCOMPARE(elsewhere.requests().size(), 2);
        for (const FakeRequest &request : elsewhere.requests())
            QVERIFY(!request.headers.contains("authorization"));
    }

    void mapsFailuresToLayersAndRecoveries_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<ErrorLayer>("layer");
        QTest::addColumn<Recovery>("recovery");
        QTest::newRow("rate limited") << 429 << QByteArray(R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":1500})")
                                      << ErrorLayer::Http << Recovery::Retry;
        QTest::newRow("token gone") << 401 << QByteArray(R"({"errcode":"M_UNKNOWN_TOKEN","soft_logout":true})")
                                    << ErrorLayer::Http << Recovery::Relogin;
        QTest::newRow("forbidden") << 403 << QByteArray(R"({"errcode":"M_FORBIDDEN","error":"no"})")
                                   << ErrorLayer::Http << Recovery::TellUser;
        QTest::newRow("gateway") << 502 << QByteArray("<html>bad gateway</html>") << ErrorLayer::Http << Recovery::Retry;
        QTest::newRow("not json") << 200 << QByteArray("[1, 2") << ErrorLayer::Parse << Recovery::TellUser;
    }

    void mapsFailuresToLayersAndRecoveries()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(ErrorLayer, layer);
        QFETCH(Recovery, recovery);
        FakeHttpServer server([&](const FakeRequest &) { return json(status, body); });
        HttpTransport transport;
        transport.setHomeserver(server.url());
        const MatrixError error = failureOf(transport.sendJson(HttpRequest::get(ApiPath::clientV3().lit(u"sync"))));
        QCOMPARE(error.layer(), layer);
        QCOMPARE(decideRecovery(error), recovery);
        if (status == 429)
            QCOMPARE(error.retryAfter(), std::chrono::milliseconds(1500));
        if (status == 401)
            QVERIFY(error.isSoftLogout());
    }

    void reportsUnreachableServersAndCancellation()
    {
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
        silent.listen(QHostAddress::LocalHost, 0);
        transport.setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())));
        RequestScope scope;
        auto pending = transport.sendJson(HttpRequest::get(ApiPath::clientV3().lit(u"sync")), &scope);
        QTimer::singleShot(50, [&scope] { scope.cancelAll(); });
        const MatrixError cancelled = failureOf(std::move(pending));
        QVERIFY(cancelled.isCancelled());
        QCOMPARE(decideRecovery(cancelled), Recovery::Ignore);
    }

    void discoversTheHomeserver_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("wellKnown");
        QTest::addColumn<bool>("usesBaseUrl");
        QTest::newRow("base url") << 200 << QByteArray(R"({"m.homeserver":{"base_url":"BASE/"}})") << true;
        QTest::newRow("none") << 404 << QByteArray("{}") << false;
        QTest::newRow("malformed") << 200 << QByteArray("{nope") << false;
        QTest::newRow("base url not text") << 200 << QByteArray(R"({"m.homeserver":{"base_url":5}})") << false;
    }

    void discoversTheHomeserver()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, wellKnown);
        QFETCH(bool, usesBaseUrl);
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
            return json(status, QByteArray(wellKnown).replace("BASE", base));
        });
        HttpTransport transport;
        const HomeserverCheck check = await(checkHomeserver(transport, website.url().toString() + QStringLiteral("/"),
                                                            {QStringLiteral("m.login.password")}));
        QCOMPARE(check.homeserver, usesBaseUrl ? homeserver.url() : website.url());
        QCOMPARE(website.requests().at(0).target, QByteArray("/.well-known/matrix/client"));
        if (usesBaseUrl) {
            QCOMPARE(check.versions, QStringList{QStringLiteral("v1.11")});
            QCOMPARE(check.loginFlows.size(), 2);
            QCOMPARE(check.loginFlows.at(1).type, LoginType::Password);
        }
    }

    void refusesServersWithoutAnAcceptedLogin()
    {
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

        FakeHttpServer notMatrix([](const FakeRequest &) { return json(404, "{}"); });
        QCOMPARE(failureOf(checkHomeserver(transport, notMatrix.url().toString(), {})).layer(), ErrorLayer::Http);
    }

    void logsInWithAPassword()
    {
        FakeHttpServer server([](const FakeRequest &request) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            if (body.value(QLatin1String("password")).toString() != QLatin1String("pw"))
                return json(403, R"({"errcode":"M_FORBIDDEN","error":"Invalid password"})");
            return json(200, R"({"user_id":"@al:hs","access_token":"tok","device_id":"DEV"})");
        });
        HttpTransport transport;
        transport.setHomeserver(server.url());
        const LoginResult result = await(loginWithPassword(transport, QStringLiteral("al"), QStringLiteral("pw"), QStringLiteral("Ostrel")));
        QCOMPARE(result.userId, QStringLiteral("@al:hs"));
        QCOMPARE(result.accessToken, QStringLiteral("tok"));
        QCOMPARE(result.deviceId, QStringLiteral("DEV"));
        const QJsonObject sent = QJsonDocument::fromJson(server.requests().at(0).body).object();
        QCOMPARE(sent.value(QLatin1String("identifier")).toObject().value(QLatin1String("user")).toString(), QStringLiteral("al"));
        QVERIFY(!server.requests().at(0).headers.contains("authorization"));

        const MatrixError refused = failureOf(loginWithPassword(transport, QStringLiteral("al"), QStringLiteral("bad"), {}));
        QCOMPARE(refused.errcode(), QStringLiteral("M_FORBIDDEN"));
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
        QCOMPARE(result.deviceId, QString());
        QCOMPARE(result.homeserver, std::optional<QUrl>(QUrl(QStringLiteral("https://hs.example"))));
        const QJsonObject sent = QJsonDocument::fromJson(server.requests().at(0).body).object();
        QCOMPARE(sent.value(QLatin1String("type")).toString(), QStringLiteral("m.login.token"));
        QCOMPARE(sent.value(QLatin1String("token")).toString(), QStringLiteral("login-token"));

        QCOMPARE(ssoRedirectUrl(QUrl(QStringLiteral("https://hs.example/base")), QStringLiteral("http://localhost:4567/?a=b&c"),
                                QStringLiteral("oidc/x")).toString(QUrl::FullyEncoded),
                 QStringLiteral("https://hs.example/_matrix/client/v3/login/sso/redirect/oidc%2Fx?redirectUrl=http%3A%2F%2Flocalhost%3A4567%2F%3Fa%3Db%26c"));
    }
};

QTEST_GUILESS_MAIN(MatrixTransportTest)
#include "tst_matrix_transport.moc"
