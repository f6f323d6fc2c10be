// The deactivation request and its answer to the password challenge: the
// real homeserver's challenge, and a scripted server for the answers a real
// one does not give.

#include "database/database_test_support.h"
#include "features/accounts/data/account_requests.h"
#include "matrix/fake_http_server.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/login/auth_api.h"

#include <QJsonDocument>
#include <QtTest>

using namespace ostrel;
using ostrel::testing::failureOf;
using matrix::test::FakeHttpServer;
using matrix::test::FakeRequest;
using matrix::test::FakeResponse;

using Answers = QList<QPair<int, QByteArray>>;

// Runs account deactivation against a scripted server and then a real homeserver, comparing the
// failure text of each call, which is empty on success. The scripted rows give the HTTP answers in
// order, and the test then checks how many requests came and what the first and the retry carried.
// The homeserver test needs its order: wrong password, right password, then a login that must
// fail.
class TestAccountRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deactivation_data()
    {
        QTest::addColumn<Answers>("answers");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("failure");

        QTest::newRow("accepted at once") << Answers{{200, "{}"}} << 1 << "" << "";
        // The 401 makes the client ask a second time, now with the password, and the 200 ends it:
        // two requests, no failure.
        QTest::newRow("password challenge without a session") << Answers{{401, "{}"}, {200, "{}"}} << 2 << "" << "";
        // With no error text in the body, the message falls back to the status code. A 403 is not
        // a challenge, so no retry follows.
        QTest::newRow("refusal without a reason") << Answers{{403, "{}"}} << 1 << "" << "Deactivation failed (403)";
    }

    void deactivation()
    {
        QFETCH(Answers, answers);
        QFETCH(int, requests);
        QFETCH(QString, session);
        QFETCH(QString, failure);
        int next = 0;
        // The handler holds references to the answers and the counter, so both are declared before
        // the server and outlive it.
        FakeHttpServer server([&](const FakeRequest &) {
            // A request beyond the scripted answers gets a 500, so an unexpected retry fails
            // instead of repeating the last answer.
            const auto answer = answers.value(next++, {500, "{}"});
            return FakeResponse{answer.first, answer.second, {}};
        });

        QCOMPARE(failureOf(deactivateAccount(server.url(), QStringLiteral("syt_token"), QStringLiteral("@me:x"), QStringLiteral("pw"))), failure);
        QCOMPARE(server.requests().size(), requests);
        const FakeRequest &first = server.requests().front();
        QCOMPARE(first.target, QByteArray("/_matrix/client/v3/account/deactivate"));
        QCOMPARE(first.headers.value("authorization"), QByteArray("Bearer syt_token"));
        // The whole body is compared: the password must not be sent before the server asks for it.
        QCOMPARE(QJsonDocument::fromJson(first.body).object(), (QJsonObject{{QStringLiteral("erase"), true}}));
        if (requests < 2)
            return;
        const QJsonObject retry = QJsonDocument::fromJson(server.requests().at(1).body).object();
        const QJsonObject auth = retry.value(QLatin1String("auth")).toObject();
        QVERIFY(retry.value(QLatin1String("erase")).toBool());
        QCOMPARE(auth.value(QLatin1String("type")).toString(), QStringLiteral("m.login.password"));
        QCOMPARE(auth.value(QLatin1String("identifier")).toObject().value(QLatin1String("user")).toString(), QStringLiteral("@me:x"));
        QCOMPARE(auth.value(QLatin1String("password")).toString(), QStringLiteral("pw"));
        // A missing key also reads as an empty string, so its presence is checked apart from its
        // value.
        QCOMPARE(auth.contains(QLatin1String("session")), !session.isEmpty());
        QCOMPARE(auth.value(QLatin1String("session")).toString(), session);
    }

    // The real server's challenge: a wrong password is refused with its
    // reason and leaves the account usable; the right one deactivates it.
    void deactivationAgainstTheHomeserver()
    {
        SKIP_WITHOUT_HOMESERVER();
        using namespace matrix;
        const test::TestUser user = test::registerUser(QStringLiteral("deactivate"));
        HttpTransport transport;
        transport.setHomeserver(test::testHomeserver());
        const LoginResult login = test::await(loginWithPassword(transport, user.localpart, user.password, {}));

        QCOMPARE(failureOf(deactivateAccount(test::testHomeserver(), login.accessToken, user.userId(), QStringLiteral("wrong"))),
                 QStringLiteral("Invalid username or password"));
        // The same access token is used again, so this also shows that the refused attempt did not
        // end the session.
        QCOMPARE(failureOf(deactivateAccount(test::testHomeserver(), login.accessToken, user.userId(), user.password)), QString());
        // The password is the one that worked at the first login, so the refusal comes from the
        // deactivation.
        QCOMPARE(failureOf(loginWithPassword(transport, user.localpart, user.password, {})), QStringLiteral("Matrix HTTP error: 403 M_FORBIDDEN: Invalid username or password"));
    }
};

QTEST_GUILESS_MAIN(TestAccountRequests)
#include "tst_account_requests.moc"
