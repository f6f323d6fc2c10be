// The saved-messages screen in the real window, signed in to the demo, over
// rows put into the program's own table.

#include "../accounts/app_driver.h"
#include "database/database_test_support.h"
#include "features/bookmarks/presentation/providers/bookmarks_providers.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Builds a row for the table directly, without a message or a notifier. The parameters are what
// changes a row's look; room, account and sender id are the same for each row, so a tap leads to
// tg_4242 whichever row it hits.
SavedMessagesCompanion saved(const QString &eventId, std::optional<QString> body, std::optional<QString> type,
                             std::optional<QString> roomName, std::optional<QString> senderName)
{
    // Designated initializers have to follow the order in which the struct declares its fields.
    return {.eventId = eventId,
            .roomId = QStringLiteral("tg_4242"),
            .roomName = std::move(roomName),
            .accountUserId = QStringLiteral("@demo:demo.ostrel.test"),
            .senderUserId = QStringLiteral("@bob:demo.ostrel.test"),
            .senderDisplayName = std::move(senderName),
            .body = std::move(body),
            .messageType = std::move(type),
            .originServerTs = QDateTime::currentDateTime()};
}

} // namespace

// Each test function gets its own directory, database and program: init() builds them and opens
// the screen, cleanup() takes the program down. The tests write through the DAO and then look at
// the window, so a row that appears or goes has passed through table, model and view.
class BookmarksScreenTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The members are declared in the order they depend on each other, so the default destruction
    // also ends the tester first, then the program, then the directory.
    std::unique_ptr<AppDriver> m_app;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    AppDriver &app() { return *m_app; }

    QQuickItem *row(const QString &eventId) { return app().item(QStringLiteral("bookmark_") + eventId); }

    // An empty result stands for several cases: no row, no such child, a hidden child or a child
    // with no text. The tests use it to say that nothing is shown.
    QString textIn(QQuickItem *row, const QString &objectName)
    {
        auto *item = row ? row->findChild<QQuickItem *>(objectName) : nullptr;
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }

    int rowCount() { return app().container().read(bookmarksProvider)->rowCount(); }

    // Holds the pointer down on the row until the dialog asks.
    void longPress(const QString &eventId)
    {
        // The row is waited for until it has settled, because the press goes to a fixed point and
        // would miss a row that is still moving.
        QQuickItem *target = app().waitForSettled([&] { return row(eventId); });
        QVERIFY(target);
        const QPoint centre = AppDriver::sceneRect(target).center().toPoint();
        QTest::mousePress(app().window(), Qt::LeftButton, {}, centre);
        // The button stays down during the wait, since the dialog has to come from the hold
        // itself. The result is kept and checked only after the release, so a failed wait does not
        // leave the button pressed.
        const bool asked = app().waitForPopup(QStringLiteral("removeBookmarkDialog"), 20000);
        QTest::mouseRelease(app().window(), Qt::LeftButton, {}, centre);
        QVERIFY(asked);
    }

    // Drags the row across most of its width, towards the end or the start,
    // clear of the scroll bar at its end.
    void swipe(const QString &eventId, bool towardsStart)
    {
        QQuickItem *target = app().waitForSettled([&] { return row(eventId); });
        QVERIFY(target);
        const QRectF rect = AppDriver::sceneRect(target);
        // The drag covers 70% of the width in 16 equal steps. For a row 1000 wide at left 0,
        // towards the start it runs from 850 to 150 in steps of -43.75, and towards the end from
        // 150 to 850.
        const qreal from = rect.left() + rect.width() * (towardsStart ? 0.85 : 0.15);
        const qreal step = (towardsStart ? -1 : 1) * rect.width() * 0.7 / 16;
        const int y = int(rect.center().y());
        QTest::mousePress(app().window(), Qt::LeftButton, {}, QPoint(int(from), y));
        // Small moves 10 ms apart make a gradual drag; a single jump would give the row no
        // movement to follow.
        for (int i = 1; i <= 16; ++i)
            QTest::mouseMove(app().window(), QPoint(int(from + step * i), y), 10);
        // Released at the point of the last move, so the release adds no distance of its own.
        QTest::mouseRelease(app().window(), Qt::LeftButton, {}, QPoint(int(from + step * 16), y), 10);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_app = std::make_unique<AppDriver>(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")));
        app().signInToDemo();
        // Attached while the table is still empty, so the tester sees the inserts and removals
        // that the test causes and reports a broken model signal as a test failure.
        m_tester = std::make_unique<QAbstractItemModelTester>(app().container().read(bookmarksProvider).get(),
                                                              QAbstractItemModelTester::FailureReportingMode::QtTest);
        app().container().read(routerProvider)->go(QStringLiteral("/bookmarks"));
    }

    void cleanup()
    {
        // The tester watches a model that the program's container provides, so it goes before the
        // program.
        m_tester.reset();
        // Closing the program here also comes before the next init(), which replaces the directory
        // holding its database.
        m_app.reset();
    }

    void showsRowsByKindAndFollowsTheTable()
    {
        QQuickItem *empty = app().waitFor(QStringLiteral("bookmarksEmpty"), 20000);
        QVERIFY(empty);
        QCOMPARE(empty->property("title").toString(), QStringLiteral("No saved messages"));
        QCOMPARE(empty->property("subtitle").toString(), QStringLiteral("Long-press a message to bookmark it"));
        app().screenshot(QStringLiteral("bookmarks-empty"));

        auto &dao = app().container().read(ostrelDatabaseProvider)->savedMessagesDao();
        // With no text to show, the body falls back to the label for m.image.
        await(dao.addBookmark(saved(QStringLiteral("$photo"), QString(), QStringLiteral("m.image"), QStringLiteral("Holiday"),
                                    QStringLiteral("Bob Smith"))));
        // A sticker has neither a label nor an icon of its own here, and this row has no names
        // either, so it exercises each fallback at once.
        await(dao.addBookmark(saved(QStringLiteral("$odd"), QString(), QStringLiteral("m.sticker"), std::nullopt, std::nullopt)));
        await(dao.addBookmark(saved(QStringLiteral("$text"), QStringLiteral("Pick up the keys at noon"), std::nullopt,
                                    std::nullopt, QStringLiteral("Bob Smith"))));
        // $text was added last, so once its item is there the two rows added before it can be
        // looked up without waiting.
        QVERIFY(app().waitFor(QStringLiteral("bookmark_$text"), 20000));
        QVERIFY(!app().item(QStringLiteral("bookmarksEmpty")));

        QQuickItem *photo = row(QStringLiteral("$photo"));
        QCOMPARE(textIn(photo, QStringLiteral("bookmarkBody")), QStringLiteral("Photo"));
        // The icon is a text item too, and its text is the icon's name, so textIn() can read it.
        QCOMPARE(textIn(photo, QStringLiteral("bookmarkTypeIcon")), QStringLiteral("image"));
        QCOMPARE(textIn(photo, QStringLiteral("bookmarkRoomName")), QStringLiteral("Holiday"));
        QQuickItem *odd = row(QStringLiteral("$odd"));
        QCOMPARE(textIn(odd, QStringLiteral("bookmarkBody")), QString());
        QCOMPARE(textIn(odd, QStringLiteral("bookmarkTypeIcon")), QStringLiteral("bookmark"));
        // Without a display name the sender's id takes its place.
        QCOMPARE(odd->property("senderName").toString(), QStringLiteral("@bob:demo.ostrel.test"));
        // Without a room name the row has two lines, with one three.
        QVERIFY(textIn(odd, QStringLiteral("bookmarkRoomName")).isEmpty());
        QVERIFY(photo->height() > row(QStringLiteral("$text"))->height());
        app().screenshot(QStringLiteral("bookmarks-list"));

        app().click(QStringLiteral("bookmark_$text"));
        QVERIFY(app().waitForLocation(QStringLiteral("/rooms/tg_4242")));
    }

    void removesBySwipeAndByConfirmedLongPress()
    {
        auto &dao = app().container().read(ostrelDatabaseProvider)->savedMessagesDao();
        for (const QString &id : {QStringLiteral("$one"), QStringLiteral("$two"), QStringLiteral("$three")})
            await(dao.addBookmark(saved(id, QStringLiteral("Saved ") + id, std::nullopt, std::nullopt, QStringLiteral("Bob Smith"))));
        QTRY_COMPARE_WITH_TIMEOUT(rowCount(), 3, 20000);

        // Cancelling comes first, on the same row that is removed afterwards, so the two outcomes
        // differ only in the button clicked.
        longPress(QStringLiteral("$one"));
        app().click(QStringLiteral("dialogCancel"));
        QTRY_VERIFY_WITH_TIMEOUT(!app().popupShown(QStringLiteral("removeBookmarkDialog")), 10000);
        QVERIFY(row(QStringLiteral("$one")));

        longPress(QStringLiteral("$one"));
        app().screenshot(QStringLiteral("bookmarks-remove-dialog"));
        app().click(QStringLiteral("dialogConfirm"));
        // The removal goes through the table before the item disappears, hence the wait; the count
        // can then be read at once, 3 - 1 = 2.
        QTRY_VERIFY_WITH_TIMEOUT(!row(QStringLiteral("$one")), 20000);
        QCOMPARE(rowCount(), 2);

        // Towards the end side nothing happens; towards the start the row goes.
        swipe(QStringLiteral("$two"), false);
        app().waitUntilDrawn();
        // A swipe position of 0 means the row is closed again. Waiting for it lets the row slide
        // back before the next drag starts.
        QTRY_COMPARE_WITH_TIMEOUT(row(QStringLiteral("$two"))->property("swipe").value<QObject *>()->property("position").toReal(), 0.0, 10000);
        QCOMPARE(rowCount(), 2);
        // The drag must not count as a tap either, which would have opened the room.
        QCOMPARE(app().location(), QStringLiteral("/bookmarks"));
        swipe(QStringLiteral("$two"), true);
        QTRY_VERIFY_WITH_TIMEOUT(!row(QStringLiteral("$two")), 20000);
        QCOMPARE(rowCount(), 1);
        QVERIFY(row(QStringLiteral("$three")));
    }
};

QTEST_MAIN(BookmarksScreenTest)
#include "tst_bookmarks_screen.moc"
