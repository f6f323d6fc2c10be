// The sign-in and account screens driven through the real window, against
// the test homeserver where a server is needed.

#include "account_test_support.h"
#include "app_driver.h"
#include "features/auth/domain/demo_sign_in.h"
#include "matrix/homeserver_fixture.h"

#include <QDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using matrix::test::registerUser;
using matrix::test::testHomeserver;
using matrix::test::TestUser;

namespace {

QString textOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QStringLiteral("(missing)");
}

QStringList fieldMessages(AppDriver &app)
{
    QStringList messages;
    for (auto *message : app.window()->findChildren<QQuickItem *>(QStringLiteral("fieldMessage"))) {
        if (message->isVisible())
            messages.append(textOf(message));
    }
    return messages;
}

QString title(AppDriver &app)
{
    for (auto *page : {app.item(QStringLiteral("loginScreen")), app.item(QStringLiteral("homeserverPickerScreen"))}) {
        if (page)
            return page->property("header").value<QQuickItem *>()->property("title").toString();
    }
    return {};
}

// Signs in from the homeserver picker.
void signIn(AppDriver &app, const QString &homeserver, const QString &username, const QString &password)
{
    app.type(QStringLiteral("homeserverField"), homeserver);
    app.click(QStringLiteral("connectButton"));
    QVERIFY(app.waitFor(QStringLiteral("loginScreen")));
    app.type(QStringLiteral("usernameField"), username);
    app.type(QStringLiteral("passwordField"), password);
    app.click(QStringLiteral("signInButton"));
}

} // namespace

class TestAccountScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QStandardPaths::setTestModeEnabled(true);
        for (auto location : {QStandardPaths::DocumentsLocation, QStandardPaths::AppDataLocation})
            QDir(QStandardPaths::writableLocation(location)).removeRecursively();
    }

    void pickerChecksTheAddressWhenConnecting()
    {
        AppDriver app;
        QVERIFY(app.waitFor(QStringLiteral("homeserverPickerScreen")));
        app.click(QStringLiteral("connectButton"));
        QCOMPARE(fieldMessages(app), QStringList{"Please enter a homeserver address"});
        app.type(QStringLiteral("homeserverField"), QStringLiteral("no such host"));
        app.click(QStringLiteral("connectButton"));
        QCOMPARE(fieldMessages(app), QStringList{"Invalid homeserver address"});
        app.screenshot(QStringLiteral("picker"));
    }

    void demoCredentialsLeadIntoTheDemo()
    {
        AppDriver app;
        app.type(QStringLiteral("homeserverField"), QStringLiteral("demo"));
        app.click(QStringLiteral("connectButton"));
        QVERIFY(app.waitFor(QStringLiteral("loginScreen")));
        QCOMPARE(title(app), QStringLiteral("Ostrel Demo"));
        QVERIFY(!app.item(QStringLiteral("ssoButton")));

        app.click(QStringLiteral("signInButton"));
        QCOMPARE(fieldMessages(app), (QStringList{"Please enter your username", "Please enter your password"}));
        app.type(QStringLiteral("usernameField"), QStringLiteral(" ") + demoUsername() + QStringLiteral(" "));
        app.type(QStringLiteral("passwordField"), demoPassword());
        app.click(QStringLiteral("signInButton"));
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
    }

    void wrongPasswordShowsTheGenericForm()
    {
        SKIP_WITHOUT_HOMESERVER();
        const TestUser user = registerUser(QStringLiteral("screen"));
        AppDriver app;
        signIn(app, testHomeserver().toString(), user.localpart, QStringLiteral("wrong"));
        QTRY_COMPARE(textOf(app.item(QStringLiteral("errorLine"))), QStringLiteral("Login failed: Exception: Invalid username or password"));
        QCOMPARE(title(app), QStringLiteral("Login"));
        app.screenshot(QStringLiteral("login-failed"));
    }

    void passwordSignInSurvivesARestart()
    {
        SKIP_WITHOUT_HOMESERVER();
        const TestUser user = registerUser(QStringLiteral("screen"));
        {
            AppDriver app;
            app.type(QStringLiteral("homeserverField"), testHomeserver().toString());
            app.click(QStringLiteral("connectButton"));
            QVERIFY(app.waitFor(QStringLiteral("loginScreen")));
            QCOMPARE(title(app), QStringLiteral("127.0.0.1"));
            app.screenshot(QStringLiteral("login"));
            app.type(QStringLiteral("usernameField"), user.localpart);
            app.type(QStringLiteral("passwordField"), user.password);
            app.click(QStringLiteral("signInButton"));
            QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
        }
        AppDriver restarted;
        QVERIFY(restarted.waitFor(QStringLiteral("routerView")));
        QCOMPARE(restarted.location(), QStringLiteral("/rooms"));
    }
};

QTEST_MAIN(TestAccountScreens)
#include "tst_account_screens.moc"
