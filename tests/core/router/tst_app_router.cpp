/*
 * Checks how the router turns a location into a stack of pages and where redirects, pushes and
 * back() then lead. Routers are built from the program's own route table, with signInRedirect
 * deciding where a location lands for a signed-in state that is fixed when the router is made. A
 * test calls go() and reads location() or pages() straight after, so navigation has to take effect
 * before the call returns. The nested stacks are checked against the table alone, through
 * matchLocation.
 */
#include "core/router/app_router.h"
#include "core/router/router_provider.h"

#include <QTest>

using namespace ostrel;

class AppRouterTest : public QObject
{
    Q_OBJECT

    static AppRouter signedIn(bool value) { return AppRouter(appRouteTable(), [value](const QUrl &url) { return signInRedirect(url, value); }, QStringLiteral("/rooms")); }

private Q_SLOTS:
    void redirects_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("landing");

        // Signed out, the login and register pages stay reachable and the other locations tried
        // here land on /login.
        QTest::newRow("signed out, initial") << false << "/rooms" << "/login";
        // The path segment is the room id !a:x, percent-encoded.
        QTest::newRow("signed out, a room") << false << "/rooms/%21a%3Ax" << "/login";
        QTest::newRow("signed out, settings") << false << "/settings" << "/login";
        QTest::newRow("signed out, credentials") << false << "/login/credentials" << "/login/credentials";
        QTest::newRow("signed out, register") << false << "/register" << "/register";
        QTest::newRow("signed in, login") << true << "/login" << "/rooms";
        QTest::newRow("signed in, credentials") << true << "/login/credentials" << "/rooms";
        QTest::newRow("signed in, register") << true << "/register" << "/rooms";
        // The addAccount query is what lets a signed-in user stay on the login pages; without it
        // the same paths lead to /rooms.
        QTest::newRow("signed in, adding an account") << true << "/login?addAccount=true" << "/login?addAccount=true";
        QTest::newRow("signed in, adding, credentials") << true << "/login/credentials?addAccount=true" << "/login/credentials?addAccount=true";
        QTest::newRow("signed in, register while adding") << true << "/register?addAccount=true" << "/register?addAccount=true";
        QTest::newRow("signed in, search") << true << "/search" << "/search";
    }

    void redirects()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, location);
        QFETCH(QString, landing);
        // The class name is needed because the fetched bool of the same name hides the helper
        // function.
        AppRouter router = AppRouterTest::signedIn(signedIn);
        router.go(location);
        QCOMPARE(router.location(), landing);
    }

    void buildsNestedStacks_data()
    {
        // Routes are listed from the bottom of the stack to the top, so a nested page brings its
        // parents with it.
        QTest::addColumn<QString>("location");
        QTest::addColumn<QStringList>("routes");
        QTest::addColumn<bool>("inShell");

        QTest::newRow("room list") << "/rooms" << QStringList{"rooms"} << true;
        QTest::newRow("gallery") << "/rooms/%21a%3Ax/gallery" << QStringList{"rooms", "chat", "mediaGallery"} << true;
        QTest::newRow("recovery key") << "/settings/recovery-key" << QStringList{"settings", "recoveryKey"} << true;
        QTest::newRow("credentials") << "/login/credentials" << QStringList{"login", "loginCredentials"} << false;
        // An empty list stands for no match at all; the inShell column is not looked at for such
        // rows.
        QTest::newRow("unknown") << "/nowhere" << QStringList{} << false;
        QTest::newRow("unknown child") << "/rooms/x/y/z" << QStringList{} << false;
    }

    void buildsNestedStacks()
    {
        QFETCH(QString, location);
        QFETCH(QStringList, routes);
        QFETCH(bool, inShell);
        const auto match = matchLocation(appRouteTable(), location);
        QCOMPARE(match.has_value(), !routes.isEmpty());
        // Rows that expect no match end here, before the empty optional would be dereferenced.
        if (!match)
            return;
        QStringList matched;
        for (const auto &page : match->pages)
            matched << page.routeName;
        QCOMPARE(matched, routes);
        QCOMPARE(match->inShell, inShell);
    }

    void roomIdsRoundTrip_data()
    {
        QTest::addColumn<QString>("roomId");
        QTest::newRow("matrix") << "!abc-DEF_123:matrix.example.org";
        QTest::newRow("with port") << "!x:host:8448";
        // Unescaped, the slash would split the id into two path segments, and ? or # would end the
        // path. A literal % must also be escaped, or it would be read as the start of an escape.
        QTest::newRow("reserved characters") << "!a/b?c#d%e&f=g+h i";
        QTest::newRow("telegram") << "tg_-1001234567890";
        QTest::newRow("unicode") << "!ünï:例え.jp";
    }

    void roomIdsRoundTrip()
    {
        QFETCH(QString, roomId);
        AppRouter router = signedIn(true);
        // The id travels through the URL here and has to come back decoded exactly once. pushNamed
        // below is given the raw id as a parameter, and both ways must yield the same string.
        router.go(AppRouter::roomLocation(roomId));
        // The room list lies beneath the chat, so a room location makes two pages.
        QCOMPARE(router.pages().size(), 2u);
        QCOMPARE(router.pages().back().parameters.value(QStringLiteral("roomId")).toString(), roomId);

        router.pushNamed(QStringLiteral("mediaGallery"), {{QStringLiteral("roomId"), roomId}});
        QCOMPARE(router.pages().back().routeName, QStringLiteral("mediaGallery"));
        QCOMPARE(router.pages().back().parameters.value(QStringLiteral("roomId")).toString(), roomId);
    }

    void pushingStacksAndPoppingReturns()
    {
        AppRouter router = signedIn(true);
        router.go(AppRouter::roomLocation(QStringLiteral("!a:x")));
        const QVariantMap extra{{QStringLiteral("mediaUrl"), QStringLiteral("mxc://x/y")}};
        router.pushNamed(QStringLiteral("imageViewer"), {{QStringLiteral("roomId"), QStringLiteral("!a:x")}}, extra);

        // The room list, the chat and the pushed viewer. The two lower pages stay in place, which
        // is why a single pop returns to the room.
        QCOMPARE(router.pages().size(), 3u);
        // The extra map is handed over beside the route parameters and must reach the page
        // unchanged.
        QCOMPARE(router.pages().back().extra.toMap(), extra);
        QCOMPARE(router.pages()[1].routeName, QStringLiteral("chat"));

        router.pop();
        QCOMPARE(router.pages().size(), 2u);
        QCOMPARE(router.location(), AppRouter::roomLocation(QStringLiteral("!a:x")));
    }

    // Where back() leads from each kind of page; "" when it stays.
    void backLeadsHome_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("landing");

        QTest::newRow("room list") << true << "/rooms" << "";
        QTest::newRow("a room") << true << "/rooms/%21a%3Ax" << "/rooms";
        QTest::newRow("settings") << true << "/settings" << "/rooms";
        QTest::newRow("saved messages") << true << "/bookmarks" << "/rooms";
        QTest::newRow("explore") << true << "/explore" << "/rooms";
        QTest::newRow("accounts") << true << "/settings/accounts" << "/settings";
        // A location that matches no page still has a way back, to the room list.
        QTest::newRow("unknown") << true << "/nowhere" << "/rooms";
        QTest::newRow("picker") << false << "/login" << "";
        QTest::newRow("credentials") << false << "/login/credentials" << "/login";
        QTest::newRow("adding an account") << true << "/login?addAccount=true" << "/rooms";
        // The query has to survive the step up to /login. Without it the signed-in user would be
        // redirected to /rooms instead.
        QTest::newRow("adding, credentials") << true << "/login/credentials?addAccount=true" << "/login?addAccount=true";
    }

    void backLeadsHome()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, location);
        QFETCH(QString, landing);
        AppRouter router = AppRouterTest::signedIn(signedIn);
        router.go(location);
        // An empty landing means two things: canGoBack() is false, and calling back() anyway
        // leaves the location as it was.
        QCOMPARE(router.canGoBack(), !landing.isEmpty());
        router.back();
        QCOMPARE(router.location(), landing.isEmpty() ? location : landing);
    }

    // Settings, search or saved messages opened over a conversation go back
    // to it (its viewer left out), until the room list is shown without
    // one or the user leaves the shell.
    void backReturnsToTheConversationLeft()
    {
        const QString room = AppRouter::roomLocation(QStringLiteral("!a:x"));
        AppRouter router = signedIn(true);
        // Opens a page above the conversation, then two pages that replace it. back() must skip
        // /search and return to the room itself, not to its /media page.
        router.go(room + QStringLiteral("/media"));
        router.go(QStringLiteral("/search"));
        router.go(QStringLiteral("/settings"));
        router.back();
        QCOMPARE(router.location(), room);
        // Showing the room list alone forgets the conversation, so back() from saved messages ends
        // at /rooms.
        router.go(QStringLiteral("/rooms"));
        router.go(QStringLiteral("/bookmarks"));
        router.back();
        QCOMPARE(router.location(), QStringLiteral("/rooms"));
        router.go(room);
        // The login page lies outside the shell, and visiting it forgets the room too: back() from
        // settings then gives /rooms, though the room was open just before.
        router.go(QStringLiteral("/login?addAccount=true"));
        router.go(QStringLiteral("/settings"));
        router.back();
        QCOMPARE(router.location(), QStringLiteral("/rooms"));
    }

    void aLocationWithoutExtraGivesNone()
    {
        AppRouter router = signedIn(true);
        router.go(QStringLiteral("/rooms/%21a%3Ax/media"));
        // An absent extra is an invalid QVariant rather than an empty map, so a page can tell that
        // none was given. The location itself still matches a route.
        QVERIFY(!router.pages().back().extra.isValid());
        QVERIFY(!router.notFound());
    }
};

// A core application is enough, as these tests handle only locations and page data and open no
// window.
QTEST_GUILESS_MAIN(AppRouterTest)
#include "tst_app_router.moc"
