// Single sign-on end to end: the login screen's button, the homeserver's
// redirect, a CAS identity provider standing in on the loopback interface,
// the browser played by the test, the login token arriving at the callback
// server, and the account signed in; then the interactive authentication
// of that account (replacing its encryption keys, signing out its other
// session) completed at the same provider.
//
// Needs a test homeserver whose "cas_config" names
// http://127.0.0.1:$OSTREL_TEST_CAS_PORT and whose SSO client whitelist
// holds "http://127.0.0.1:"; skipped otherwise.

#include "../accounts/account_test_support.h"
#include "../accounts/app_driver.h"
#include "database/database_test_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/trust_test_support.h"

#include <QDesktopServices>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using matrix::test::testHomeserver;

namespace {

// A CAS 2.0 server that signs in `user` without asking: its login page
// sends the browser back to the service with a ticket, and it validates
// every ticket.
class CasStandIn : public QObject
{
public:
    CasStandIn(quint16 port, QString user) : m_user(std::move(user))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
        });
        if (!m_server.listen(QHostAddress::LocalHost, port))
            qFatal("the CAS stand-in cannot listen on port %d", port);
    }

    int validations = 0;

private:
    void answer(QTcpSocket *socket)
    {
        m_buffer[socket] += socket->readAll();
        if (!m_buffer[socket].contains("\r\n\r\n"))
            return;
        const QUrl target(QString::fromLatin1(m_buffer.take(socket).split(' ').value(1)));
        const QString service = QUrlQuery(target).queryItemValue(QStringLiteral("service"), QUrl::FullyDecoded);
        QByteArray response;
        if (target.path() == QLatin1String("/login")) {
            QUrl back(service);
            QUrlQuery query(back);
            query.addQueryItem(QStringLiteral("ticket"), QStringLiteral("ST-1"));
            back.setQuery(query);
            response = "HTTP/1.1 302 Found\r\nLocation: " + back.toEncoded() + "\r\nContent-Length: 0\r\n";
        } else {
            ++validations;
            const QByteArray xml = "<cas:serviceResponse xmlns:cas=\"http://www.yale.edu/tp/cas\"><cas:authenticationSuccess><cas:user>"
                + m_user.toUtf8() + "</cas:user><cas:attributes></cas:attributes></cas:authenticationSuccess></cas:serviceResponse>";
            response = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(xml.size()) + "\r\n\r\n" + xml;
        }
        socket->write(response.endsWith('\n') ? response + "Connection: close\r\n\r\n" : response);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QString m_user;
    QHash<QTcpSocket *, QByteArray> m_buffer;
};

// The system browser: opens what the program asks it to, following
// redirects, and follows the homeserver's confirmation link when it shows
// one instead of redirecting.
class BrowserStandIn : public QObject
{
    Q_OBJECT

public:
    BrowserStandIn() { QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open"); }
    ~BrowserStandIn() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }

    QList<QUrl> opened;
    QString lastPage;
    // Where each load ended, after its redirects.
    QList<QUrl> reached;

public Q_SLOTS:
    void open(const QUrl &url)
    {
        opened.append(url);
        load(url);
    }

private:
    void load(const QUrl &url)
    {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = m_network.get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            reached.append(reply->url());
            lastPage = QString::fromUtf8(reply->readAll());
            static const QRegularExpression link(QStringLiteral("href=\"(http://127\\.0\\.0\\.1:[^\"]*loginToken=[^\"]*)\""));
            // The page that asks to confirm an interactive authentication
            // by single sign-on: its button goes on to the provider.
            static const QRegularExpression confirm(QStringLiteral("<a href=\"([^\"]+)\" class=\"primary-button\""));
            if (const auto match = link.match(lastPage); match.hasMatch())
                load(QUrl(match.captured(1).replace(QLatin1String("&amp;"), QLatin1String("&"))));
            else if (const auto button = confirm.match(lastPage); button.hasMatch())
                load(QUrl(button.captured(1).replace(QLatin1String("&amp;"), QLatin1String("&"))));
        });
    }

    QNetworkAccessManager m_network;
};

} // namespace

class TestSingleSignOn : public QObject
{
    Q_OBJECT

    static constexpr int serverWait = 60000;

    std::unique_ptr<QTemporaryDir> m_dir;
    matrix::test::TrustDevices m_devices;

    QString databasePath() const { return m_dir->filePath(QStringLiteral("ostrel_app.sqlite")); }

    static QString textOf(AppDriver &app, const QString &name)
    {
        QQuickItem *item = app.item(name);
        return item ? item->property("text").toString() : QString();
    }

    // A login token for a second session of the user the identity
    // provider signs in.
    QString loginTokenElsewhere(BrowserStandIn &browser)
    {
        QUrl redirect(testHomeserver().toString() + QStringLiteral("/_matrix/client/v3/login/sso/redirect/cas"));
        redirect.setQuery(QStringLiteral("redirectUrl=") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("http://127.0.0.1:9/"))));
        const qsizetype before = browser.reached.size();
        browser.open(redirect);
        QString loginToken;
        QTest::qWaitFor([&] {
            for (const QUrl &url : browser.reached.mid(before))
                loginToken = QUrlQuery(url).queryItemValue(QStringLiteral("loginToken"));
            return !loginToken.isEmpty();
        }, serverWait);
        return loginToken;
    }

private Q_SLOTS:
    void cleanupTestCase() { m_devices.forget(); }

    void signsInThroughTheIdentityProvider()
    {
        const quint16 casPort = quint16(qEnvironmentVariableIntValue("OSTREL_TEST_CAS_PORT"));
        if (testHomeserver().isEmpty() || casPort == 0)
            QSKIP("needs OSTREL_TEST_HOMESERVER configured with a CAS provider at OSTREL_TEST_CAS_PORT");
        QDir(supportDirectory()).removeRecursively();
        m_dir = std::make_unique<QTemporaryDir>();
        const QString casUser = QStringLiteral("cas") + QUuid::createUuid().toString(QUuid::Id128).left(10);
        CasStandIn identityProvider(casPort, casUser);
        BrowserStandIn browser;

        AppDriver app(databasePath());
        app.type(QStringLiteral("homeserverField"), testHomeserver().toString());
        app.click(QStringLiteral("connectButton"));
        QVERIFY(app.waitFor(QStringLiteral("loginScreen")));
        QVERIFY(app.waitFor(QStringLiteral("ssoButton")));
        QCOMPARE(app.item(QStringLiteral("ssoButton"))->property("text").toString(), QStringLiteral("Sign in with CAS"));
        app.screenshot(QStringLiteral("login-sso"));
        app.click(QStringLiteral("ssoButton"));

        QVERIFY2(app.waitForLocation(QStringLiteral("/rooms"), 30000), qPrintable(browser.lastPage.left(400)));
        QCOMPARE(browser.opened.size(), 1);
        QCOMPARE(browser.opened.front().path(), QStringLiteral("/_matrix/client/v3/login/sso/redirect/cas"));
        QVERIFY(browser.lastPage.contains(QLatin1String("Login successful!")));
        QCOMPARE(identityProvider.validations, 1);
        const auto accounts = await(app.container().read(accountRepositoryProvider)->getAllAccounts());
        QCOMPARE(accounts.size(), size_t(1));
        QCOMPARE(accounts.front().userId, QStringLiteral("@%1:localhost").arg(casUser));
        QVERIFY(*app.container().read(isLoggedInProvider));
    }

    // An account that signs in only through the identity provider answers
    // the server's interactive authentication there too: replacing its
    // encryption keys, and signing out its other session.
    void interactiveAuthenticationGoesThroughTheIdentityProvider()
    {
        const quint16 casPort = quint16(qEnvironmentVariableIntValue("OSTREL_TEST_CAS_PORT"));
        if (testHomeserver().isEmpty() || casPort == 0)
            QSKIP("needs OSTREL_TEST_HOMESERVER configured with a CAS provider at OSTREL_TEST_CAS_PORT");
        QStandardPaths::setTestModeEnabled(true);
        m_dir = std::make_unique<QTemporaryDir>();
        CasStandIn identityProvider(casPort, QStringLiteral("casauth") + QUuid::createUuid().toString(QUuid::Id128).left(10));
        BrowserStandIn browser;
        AppDriver app(databasePath());
        app.type(QStringLiteral("homeserverField"), testHomeserver().toString());
        app.click(QStringLiteral("connectButton"));
        app.click(QStringLiteral("ssoButton"));
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms"), 30000));
        const QString loginToken = loginTokenElsewhere(browser);
        QVERIFY(!loginToken.isEmpty());
        std::unique_ptr<matrix::test::TrustDevice> other = m_devices.open(QStringLiteral("sso-other.sqlite"), loginToken);
        const QString otherDevice = other->client->deviceId();

        // The first keys need no authentication; replacing them does.
        app.container().read(routerProvider)->go(QStringLiteral("/settings/verification"));
        QVERIFY(app.waitForLocation(QStringLiteral("/settings/verification")));
        app.click(QStringLiteral("setUpEncryptionButton"));
        QVERIFY(app.waitFor(QStringLiteral("setupRecoveryKey"), serverWait));
        const QString firstKey = textOf(app, QStringLiteral("setupRecoveryKey"));
        app.click(QStringLiteral("setupConfirmButton"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(app, QStringLiteral("verificationStatusTitle")), QStringLiteral("Session Verified"), serverWait);
        const int validations = identityProvider.validations;
        // "Reset Keys" is offered to sessions not verified; its road is the dialog's reset.
        QVERIFY(QMetaObject::invokeMethod(app.popup(QStringLiteral("encryptionSetupDialog")), "beginReset"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(app, QStringLiteral("encryptionSetupTitle")), QStringLiteral("SSO Authentication"), serverWait);
        app.screenshot(QStringLiteral("encryption-reset-sso"));
        QTRY_COMPARE_WITH_TIMEOUT(identityProvider.validations, validations + 1, serverWait);
        QTRY_VERIFY_WITH_TIMEOUT(browser.lastPage.contains(QLatin1String("Now we know it")), serverWait);
        app.click(QStringLiteral("setupConfirmButton"));
        QVERIFY2(app.waitFor(QStringLiteral("setupRecoveryKey"), serverWait), qPrintable(textOf(app, QStringLiteral("setupError"))));
        QVERIFY(textOf(app, QStringLiteral("setupRecoveryKey")) != firstKey);
        app.click(QStringLiteral("setupConfirmButton"));

        const QString row = QStringLiteral("deviceRow_") + otherDevice;
        QVERIFY(app.waitFor(row, serverWait));
        QVERIFY(app.scrollIntoView(row));
        app.click(QStringLiteral("deviceMenu_") + otherDevice);
        app.click(QStringLiteral("signOutDeviceItem"));
        app.click(QStringLiteral("dialogConfirm"));
        QVERIFY(app.waitForPopup(QStringLiteral("authSsoDialog"), serverWait));
        QTRY_COMPARE_WITH_TIMEOUT(identityProvider.validations, validations + 2, serverWait);
        app.screenshot(QStringLiteral("device-sign-out-sso"));
        app.click(QStringLiteral("dialogConfirm"));
        QTRY_VERIFY_WITH_TIMEOUT(!app.item(row), serverWait);
        matrix::HttpRequest whoami = matrix::HttpRequest::get(matrix::ApiPath::clientV3().lit(u"account/whoami"));
        QVERIFY(matrix::test::failureOf(other->client->transport().sendJson(std::move(whoami))).contains(QStringLiteral("token")));
    }
};

QTEST_MAIN(TestSingleSignOn)
#include "tst_single_sign_on.moc"
