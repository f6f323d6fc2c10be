// The deactivation request and its answer to the password challenge,
// against a scripted server.

#include "database/database_test_support.h"
#include "features/accounts/data/account_requests.h"
#include "matrix/fake_http_server.h"

#include <QJsonDocument>
#include <QtTest>

using namespace ostrel;
using ostrel::testing::failureOf;
using matrix::test::FakeHttpServer;
using matrix::test::FakeRequest;
using matrix::test::FakeResponse;

using Answers = QList<QPair<int, QByteArray>>;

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
        QTest::newRow("password challenge with a session")
            << Answers{{401, R"({"session": "s1", "flows": []})"}, {200, "{}"}} << 2 << "s1" << "";
        QTest::newRow("password challenge without a session") << Answers{{401, "{}"}, {200, "{}"}} << 2 << "" << "";
        QTest::newRow("wrong password")
            << Answers{{401, R"({"session": "s1"})"}, {401, R"({"errcode": "M_FORBIDDEN", "error": "Invalid password"})"}} << 2 << "s1"
            << "Exception: Invalid password";
        QTest::newRow("refusal without a reason") << Answers{{403, "{}"}} << 1 << "" << "Exception: Deactivation failed (403)";
    }

    void deactivation()
    {
        QFETCH(Answers, answers);
        QFETCH(int, requests);
        QFETCH(QString, session);
        QFETCH(QString, failure);
        int next = 0;
        FakeHttpServer server([&](const FakeRequest &) {
            const auto answer = answers.value(next++, {500, "{}"});
            return FakeResponse{answer.first, answer.second, {}};
        });

        QCOMPARE(failureOf(deactivateAccount(server.url(), QStringLiteral("syt_token"), QStringLiteral("@me:x"), QStringLiteral("pw"))), failure);
        QCOMPARE(server.requests().size(), requests);
        const FakeRequest &first = server.requests().front();
        QCOMPARE(first.target, QByteArray("/_matrix/client/v3/account/deactivate"));
        QCOMPARE(first.headers.value("authorization"), QByteArray("Bearer syt_token"));
        QCOMPARE(QJsonDocument::fromJson(first.body).object(), (QJsonObject{{QStringLiteral("erase"), true}}));
        if (requests < 2)
            return;
        const QJsonObject retry = QJsonDocument::fromJson(server.requests().at(1).body).object();
        const QJsonObject auth = retry.value(QLatin1String("auth")).toObject();
        QVERIFY(retry.value(QLatin1String("erase")).toBool());
        QCOMPARE(auth.value(QLatin1String("type")).toString(), QStringLiteral("m.login.password"));
        QCOMPARE(auth.value(QLatin1String("identifier")).toObject().value(QLatin1String("user")).toString(), QStringLiteral("@me:x"));
        QCOMPARE(auth.value(QLatin1String("password")).toString(), QStringLiteral("pw"));
        QCOMPARE(auth.contains(QLatin1String("session")), !session.isEmpty());
        QCOMPARE(auth.value(QLatin1String("session")).toString(), session);
    }
};

QTEST_GUILESS_MAIN(TestAccountRequests)
#include "tst_account_requests.moc"
