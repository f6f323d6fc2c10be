// The homeserver check: login flows to homeserver information, and the check
// against the test homeserver.

#include "database/database_test_support.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/domain/sign_in_failure.h"
#include "support/http_stub.h"

#include <QJsonDocument>
#include <QtTest>

using namespace ostrel;
using ostrel::testing::await;
using ostrel::testing::failureOf;

// Lets the type be a test data column, which is held in a QVariant. It has to stand outside any
// namespace and before the first use of the column.
Q_DECLARE_METATYPE(ostrel::HomeserverInfo)

namespace {

// Malformed JSON is not reported: it gives a null document and so an empty object, and a typo in a
// row shows up only as missing flows.
QList<matrix::LoginFlow> flowsOf(const char *json)
{
    return matrix::parseLoginFlows(QJsonDocument::fromJson(json).object());
}

SsoProvider provider(const char *id, const char *name)
{
    return SsoProvider{QString::fromLatin1(id), QString::fromLatin1(name), std::nullopt, std::nullopt};
}

} // namespace

class TestAuthRepository : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void infoFromFlows_data()
    {
        QTest::addColumn<QByteArray>("flows");
        QTest::addColumn<HomeserverInfo>("expected");
        // Mixed case, a port and a path show the difference between the two fields: the address is
        // kept as typed, while the server name is the host alone, in lower case.
        const QString url = QStringLiteral("https://Matrix.Example.org:8448/base");
        const QString host = QStringLiteral("matrix.example.org");
        using enum LoginMethod;

        // Methods and providers keep the server's order: Sso comes before Password and oidc-b
        // before oidc-a. The token flow adds no method.
        QTest::newRow("password and two providers, in order")
            << QByteArray(R"({"flows": [{"type": "m.login.sso", "identity_providers": [{"id": "oidc-b", "name": "B"},
                                                                                      {"id": "oidc-a", "name": "A"}]},
                                        {"type": "m.login.token"}, {"type": "m.login.password"}]})")
            << HomeserverInfo{url, host, {Sso, Password}, {provider("oidc-b", "B"), provider("oidc-a", "A")}};
        // With no provider list, or an empty one as in the next row, a single generic provider
        // takes its place.
        QTest::newRow("single sign-on only, no providers named")
            << QByteArray(R"({"flows": [{"type": "m.login.sso"}]})") << HomeserverInfo{url, host, {Sso}, {SsoProvider::generic()}};
        QTest::newRow("empty provider list")
            << QByteArray(R"({"flows": [{"type": "m.login.sso", "identity_providers": []}]})")
            << HomeserverInfo{url, host, {Sso}, {SsoProvider::generic()}};
        // Unlike the empty list, a list that has entries but no usable one gives no provider at
        // all, not the generic one.
        QTest::newRow("providers that are not objects")
            << QByteArray(R"({"flows": [{"type": "m.login.sso", "identity_providers": ["a", 1]}]})") << HomeserverInfo{url, host, {Sso}, {}};
        QTest::newRow("a type listed twice counts twice")
            << QByteArray(R"({"flows": [{"type": "m.login.password"}, {"type": "m.login.password"}]})")
            << HomeserverInfo{url, host, {Password, Password}, {}};
    }

    void infoFromFlows()
    {
        QFETCH(QByteArray, flows);
        QFETCH(HomeserverInfo, expected);
        // The expected value also supplies the address, so its `url` is an input here. The lists
        // are compared before the whole, so that a failure names the list that differs.
        const HomeserverInfo info = homeserverInfoFrom(expected.url, flowsOf(flows.constData()));
        QCOMPARE(info.loginMethods, expected.loginMethods);
        QCOMPARE(info.ssoProviders, expected.ssoProviders);
        QCOMPARE(info, expected);
    }

    void providerWithANumberForANameFailsTheCheck()
    {
        // Parsing the flows happens outside the try block: it has to accept the number, and the
        // error has to come from building the information.
        const auto flows = flowsOf(R"({"flows": [{"type": "m.login.sso", "identity_providers": [{"id": "x", "name": 7}]}]})");
        try {
            homeserverInfoFrom(QStringLiteral("https://x"), flows);
            QFAIL("a provider named by a number passed");
        } catch (const matrix::MatrixError &error) {
            QCOMPARE(error.layer(), matrix::ErrorLayer::Parse);
            QCOMPARE(error.message(), QStringLiteral("identity provider member \"name\" is not text"));
        }
    }

    void checksTheTestHomeserver()
    {
        const QString homeserver = qEnvironmentVariable("OSTREL_TEST_HOMESERVER");
        if (homeserver.isEmpty())
            QSKIP("OSTREL_TEST_HOMESERVER is not set");
        AuthRepositoryImpl repository;
        matrix::HttpTransport transport;
        const HomeserverInfo info = await(repository.checkHomeserver(homeserver, transport));
        QCOMPARE(info.url, homeserver);
        QCOMPARE(info.serverName, QStringLiteral("127.0.0.1"));
        QVERIFY(info.supportsPassword());
    }

    // A web site that is no homeserver gets a sentence, not its own page.
    void aWebSiteIsNotAHomeserver_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // A failure status, a success that is not JSON, and JSON without a version list all have
        // to end in the same sentence.
        QTest::newRow("its 404 page") << 404 << QByteArray("<html><body><h1>Not Found</h1></body></html>");
        QTest::newRow("a page of HTML") << 200 << QByteArray("<!doctype html><html><body>Welcome</body></html>");
        QTest::newRow("JSON of something else") << 200 << QByteArray(R"({"status":"ok"})");
    }
    void aWebSiteIsNotAHomeserver()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ostrel::testing::HttpStub site;
        site.route("/_matrix/client/versions", {status, body, {}});
        AuthRepositoryImpl repository;
        matrix::HttpTransport transport;
        const QString address = site.url("").toString();
        // Stays empty when the check passes, so the comparison below then fails.
        QString shown;
        try {
            await(repository.checkHomeserver(address, transport));
        } catch (...) {
            // The exception has to be fetched inside the handler, while it is still the current
            // one.
            shown = signInFailureText(std::current_exception());
        }
        QCOMPARE(shown, QStringLiteral("This is not a Matrix homeserver: ") + address);
    }

    void unreachableServerFailsTheCheck()
    {
        AuthRepositoryImpl repository;
        matrix::HttpTransport transport;
        // Nothing listens there: the transport's own reason, not another failure.
        QCOMPARE(failureOf(repository.checkHomeserver(QStringLiteral("http://127.0.0.1:1"), transport)),
                 QStringLiteral("Matrix transport error: GET http://127.0.0.1:1/_matrix/client/versions: Connection refused"));
    }
};

QTEST_GUILESS_MAIN(TestAuthRepository)
#include "tst_auth_repository.moc"
