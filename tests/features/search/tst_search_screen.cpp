// The global search screen in the real window, signed in to the demo, over
// messages put into the program's own index.

#include "../accounts/app_driver.h"
#include "database/database_provider.h"
#include "database/database_test_support.h"
#include "features/search/presentation/providers/search_providers.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// A room id with characters that a location's path reserves.
const QString reservedRoomId = QStringLiteral("!plans/q?#1:demo.ostrel.test");

void indexMessage(OstrelDatabase &db, const QString &eventId, const QString &roomId, const QString &body)
{
    const QString account = QStringLiteral("@demo:demo.ostrel.test");
    const QString sender = QStringLiteral("Alice Johnson");
    await(db.messagesDao().upsertMessages({{.eventId = eventId,
                                            .roomId = roomId,
                                            .accountUserId = account,
                                            .senderUserId = QStringLiteral("@alice:demo.ostrel.test"),
                                            .senderDisplayName = std::optional(sender),
                                            .type = QStringLiteral("m.room.message"),
                                            .body = std::optional(body),
                                            .originServerTs = QDateTime::currentDateTime()}}));
    await(db.messagesDao().indexMessages({{eventId, roomId, account, sender, body}}));
}

} // namespace

class SearchScreenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchesRoomsAndMessagesAndOpensAHit()
    {
        QTemporaryDir dir;
        AppDriver app(dir.filePath(QStringLiteral("ostrel_app.sqlite")));
        app.signInToDemo();
        indexMessage(*app.container().read(ostrelDatabaseProvider), QStringLiteral("$kickoff"), reservedRoomId,
                     QStringLiteral("Notes of the PROJECT kickoff: project <b>scope</b>"));

        // Reached from the rail at desktop and tablet widths; the field
        // takes the keyboard.
        for (const int width : {800, 1280}) {
            app.window()->resize(width, 800);
            QVERIFY2(app.waitFor(QStringLiteral("railSearch")), qPrintable(QString::number(width)));
        }
        app.click(QStringLiteral("railSearch"));
        QVERIFY(app.waitFor(QStringLiteral("searchPrompt")));
        QTRY_COMPARE(app.focusedName(), QStringLiteral("searchField"));
        app.screenshot(QStringLiteral("search-prompt"));

        app.type(QStringLiteral("searchField"), QStringLiteral("project"));
        QVERIFY(app.waitFor(QStringLiteral("roomsHeader"), 30000));
        QVERIFY(app.waitFor(QStringLiteral("messagesHeader"), 30000));
        QVERIFY(!app.item(QStringLiteral("searchPrompt")) && !app.item(QStringLiteral("searchNoResults")));
        QCOMPARE(app.items(QStringLiteral("roomResult")).size(), 1);
        QCOMPARE(app.items(QStringLiteral("roomResult")).first()->property("title").toString(), QStringLiteral("Project Alpha"));
        // Without a Matrix client the hit's room is named by its id; both
        // occurrences are marked whatever their case, the text's own
        // markup shown as text.
        QCOMPARE(app.items(QStringLiteral("messageResult")).size(), 1);
        QCOMPARE(app.item(QStringLiteral("searchResultRoomName"))->property("text").toString(), reservedRoomId);
        const QString body = app.item(QStringLiteral("searchResultBody"))->property("text").toString();
        QCOMPARE(body.count(QStringLiteral(";font-weight:700\">")), 2);
        QVERIFY2(body.contains(QStringLiteral(">PROJECT</span>")) && body.contains(QStringLiteral("&lt;b&gt;scope")), qPrintable(body));
        app.screenshot(QStringLiteral("search-results"));

        app.click(QStringLiteral("messageResult"));
        QVERIFY(app.waitForLocation(AppRouter::roomLocation(reservedRoomId)));
        QCOMPARE(app.location(), QStringLiteral("/rooms/%21plans%2Fq%3F%231%3Ademo.ostrel.test"));

        // Opened again: an empty field over the last answer.
        app.container().read(routerProvider)->go(QStringLiteral("/search"));
        QVERIFY(app.waitFor(QStringLiteral("messagesHeader")));
        QCOMPARE(app.waitFor(QStringLiteral("searchField"))->property("text").toString(), QString());

        // The keyboard alone: Down from the field walks the results, Up
        // back to the field, Return opens the focused one.
        QTRY_COMPARE(app.focusedName(), QStringLiteral("searchField"));
        for (const auto &[key, focused] : std::initializer_list<std::pair<Qt::Key, const char *>>{
                 {Qt::Key_Down, "roomResult"}, {Qt::Key_Down, "messageResult"}, {Qt::Key_Up, "roomResult"},
                 {Qt::Key_Up, "searchField"}, {Qt::Key_Down, "roomResult"}, {Qt::Key_Down, "messageResult"}}) {
            app.press(key);
            QCOMPARE(app.focusedName(), QLatin1String(focused));
        }
        app.press(Qt::Key_Return);
        QVERIFY(app.waitForLocation(AppRouter::roomLocation(reservedRoomId)));
        app.container().read(routerProvider)->go(QStringLiteral("/search"));
        QVERIFY(app.waitFor(QStringLiteral("messagesHeader")));

        // Tab from the field and from the clear button reaches the results;
        // Return on the clear button empties the field, which keeps the
        // keyboard for what is typed next.
        QTRY_COMPARE(app.focusedName(), QStringLiteral("searchField"));
        app.type(QStringLiteral("searchField"), QStringLiteral("project"));
        QVERIFY(app.waitFor(QStringLiteral("messageResult"), 30000));
        app.press(Qt::Key_Tab);
        QCOMPARE(app.focusedName(), QStringLiteral("roomResult"));
        app.press(Qt::Key_Tab);
        QCOMPARE(app.focusedName(), QStringLiteral("messageResult"));
        app.item(QStringLiteral("clearSearchButton"))->forceActiveFocus(Qt::BacktabFocusReason);
        app.press(Qt::Key_Tab);
        QCOMPARE(app.focusedName(), QStringLiteral("roomResult"));
        app.item(QStringLiteral("clearSearchButton"))->forceActiveFocus(Qt::BacktabFocusReason);
        app.press(Qt::Key_Return);
        QVERIFY(app.waitFor(QStringLiteral("searchPrompt")));
        QCOMPARE(app.focusedName(), QStringLiteral("searchField"));
        app.typeMore(QStringLiteral("searchField"), QStringLiteral("pro"));
        QCOMPARE(app.item(QStringLiteral("searchField"))->property("text").toString(), QStringLiteral("pro"));

        app.type(QStringLiteral("searchField"), QStringLiteral("zzyzx"));
        QVERIFY(app.waitFor(QStringLiteral("searchNoResults"), 30000));
        QVERIFY(!app.item(QStringLiteral("messagesHeader")));
        app.screenshot(QStringLiteral("search-no-results"));

        app.click(QStringLiteral("clearSearchButton"));
        QVERIFY(app.waitFor(QStringLiteral("searchPrompt")));
        QCOMPARE(app.item(QStringLiteral("searchField"))->property("text").toString(), QString());
        QVERIFY(!app.item(QStringLiteral("clearSearchButton")));
        QCOMPARE(app.container().read(searchProvider)->query(), QString());

        // Back leads to the conversation opened last.
        app.click(QStringLiteral("backButton"));
        QVERIFY(app.waitForLocation(AppRouter::roomLocation(reservedRoomId)));
        app.container().read(routerProvider)->go(QStringLiteral("/rooms"));
        app.container().read(routerProvider)->go(QStringLiteral("/search"));
        QTRY_COMPARE(app.focusedName(), QStringLiteral("searchField"));
        app.press(Qt::Key_Escape);
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
    }
};

QTEST_MAIN(SearchScreenTest)
#include "tst_search_screen.moc"
