// The room list in the real window, signed in to the test homeserver: rows,
// badges, invitations and the room context menu, each action's effect
// checked in the state and, where it goes there, on the server.

#include "core/theme/theme_provider.h"
#include "features/accounts/app_driver.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/rooms/presentation/providers/room_prefs_provider.h"
#include "features/rooms/presentation/providers/room_search_providers.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/transport/api_path.h"
#include "matrix/transport/http_transport.h"
#include "matrix/rooms/room.h"
#include "matrix/rooms/room_admin.h"
#include "matrix/sending/room_sender.h"

#include <QJsonArray>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

// For steps whose result has to come through the homeserver. Steps that stay within the window use
// shorter limits of their own.
constexpr int kServerTimeoutMs = 60000;

} // namespace

// Drives one program window as the reader, while the writer acts from a separate client. The tests
// share the rooms made at the start and run in the order of their declaration: one accepts an
// invitation, another pins "Garden club" and hides "Book circle", and the last leaves "Release
// planning". The lines a later test expects follow from that. Rows are checked through the model's
// roles and through the items on screen, and effects also through the clients' rooms.
class RoomListScreenTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TestUser m_reader;
    // Lives outside the program, so what it sees of the reader has passed through the server.
    std::unique_ptr<matrix::MatrixClient> m_writer;
    std::unique_ptr<AppDriver> m_app;
    QMap<QString, QString> m_roomIds; // by name

    AppDriver &app() { return *m_app; }

    // Invites the reader, and with `join` also lets a short-lived client of the reader accept.
    // Without it the room stays an open invitation for the program to find.
    QString createRoom(const QString &name, bool join)
    {
        matrix::directory_requests::CreateRoomOptions options;
        options.name = name;
        options.invite = {m_reader.userId()};
        const QString roomId = await(m_writer->createRoom(options));
        if (join) {
            const std::unique_ptr<matrix::MatrixClient> reader = loggedInClient(m_dir, QStringLiteral("reader-%1.sqlite").arg(name.size()), m_reader);
            await(reader->joinRoom(roomId));
            await(reader->dispose());
            // The writer's own client must know the room before room() is asked for it in the next
            // step.
            waitForRoom(*m_writer, roomId, matrix::Membership::Join);
            // Sent after the reader has joined and read by nobody, so the program later finds the
            // room with something unread.
            await(m_writer->room(roomId)->sender().sendText(QStringLiteral("News from ") + name));
        }
        m_roomIds.insert(name, roomId);
        return roomId;
    }

    // Asked for at each use, as a restart replaces the container. It can be null while no account
    // is active, so callers check it.
    std::shared_ptr<matrix::MatrixClient> appClient() { return app().container().read(activeMatrixClientProvider); }

    bool appMembershipIs(const QString &name, matrix::Membership membership)
    {
        return QTest::qWaitFor([&] {
            // No client or no room yet counts as "not so far" and keeps the wait going; false
            // comes back only when the time is up.
            const matrix::Room *room = appClient() ? appClient()->room(m_roomIds.value(name)) : nullptr;
            return room && room->membership() == membership;
        }, kServerTimeoutMs);
    }

    // The model is taken from the list item itself, and anew at each call, because a change of
    // layout or a restart can put another list in its place.
    QAbstractItemModel *listModel() { return app().waitFor(QStringLiteral("roomList"))->property("model").value<QAbstractItemModel *>(); }

    // The list's lines as "kind:name" ("header:Pinned", "room:Garden club").
    QStringList lines()
    {
        QAbstractItemModel *model = listModel();
        // The roles are looked up by the names QML uses, so the test needs no role numbers from
        // the model's class.
        const QHash<int, QByteArray> roles = model->roleNames();
        QStringList found;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            const QString kind = index.data(roles.key("kind")).toString();
            // Headers carry their text in another role than the rows. A hidden room that is shown
            // again appears as a plain "room:" line here, since dimming is a role of its own.
            const QString name = kind == QLatin1String("header") ? index.data(roles.key("title")).toString()
                                                                 : index.data(roles.key("displayName")).toString();
            found << kind + QLatin1Char(':') + name;
        }
        return found;
    }

    // A role of the room named `name` (or of id `name`).
    QString roleOf(const QString &name, const char *role)
    {
        // The first line that matches wins, and no match gives an empty string. toInt() makes 0 of
        // that, so a wait for a count above zero simply goes on while the row is missing.
        QAbstractItemModel *model = listModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (index.data(model->roleNames().key("displayName")).toString() == name
                || index.data(model->roleNames().key("roomId")).toString() == name)
                return index.data(model->roleNames().key(role)).toString();
        }
        return {};
    }

    // The room's row as the list shows it now (a recycled row keeps its
    // old name while it waits, unseen, for reuse).
    QQuickItem *rowOf(const QString &roomName)
    {
        // Does not wait: it returns null when the list, the line or its item is not there, and
        // callers repeat it until it is.
        QQuickItem *list = app().item(QStringLiteral("roomList"));
        QAbstractItemModel *model = list ? listModel() : nullptr;
        for (int row = 0; model && row < model->rowCount(); ++row) {
            // The kind is compared too, because an invitation can carry the same display name as a
            // room.
            if (model->index(row, 0).data(model->roleNames().key("displayName")).toString() != roomName
                || model->index(row, 0).data(model->roleNames().key("kind")).toString() != QLatin1String("room"))
                continue;
            // A list view creates items only around its visible part, so the row is scrolled into
            // view before its item is asked for.
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 4 /* ListView.Contain */));
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
            return item ? item->findChild<QQuickItem *>(QStringLiteral("room_") + roomName) : nullptr;
        }
        return nullptr;
    }

    // Opens the room's context menu with a secondary click and chooses the
    // entry of `action`.
    void choose(const QString &roomName, const QString &action)
    {
        QQuickItem *row = app().waitForSettled([&] { return rowOf(roomName); }, 20000);
        QVERIFY2(row, qPrintable(roomName));
        // The click is sent to the window, so the middle of the row is converted to scene
        // coordinates.
        const QPointF point = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
        app().activate();
        QTest::mouseClick(app().window(), Qt::RightButton, {}, point.toPoint());
        QVERIFY(app().waitForPopup(QStringLiteral("roomMenu")));
        app().click(QStringLiteral("roomMenu_") + action);
        // Waits until the menu has gone, so that the next click cannot land on it.
        QTRY_VERIFY_WITH_TIMEOUT(!app().popupShown(QStringLiteral("roomMenu")), 10000);
    }

    static void setStatus(matrix::MatrixClient &client, const QString &message)
    {
        // Sends the request over a transport of its own, with the client's token, so the status
        // belongs to whichever user the client is signed in as.
        matrix::HttpTransport transport;
        transport.setHomeserver(testHomeserver());
        transport.setAccessToken(client.accessToken());
        const QJsonObject status{{QStringLiteral("presence"), QStringLiteral("online")}, {QStringLiteral("status_msg"), message}};
        matrix::HttpRequest request = matrix::HttpRequest::put(matrix::ApiPath::clientV3().lit(u"presence").arg(client.userId()).lit(u"status"), status);
        await(transport.sendJson(std::move(request)));
    }

    // Presses at `at` until the hold has lifted the drag card; false when
    // the press was cancelled first (it is released again then).
    bool holdAt(const QPoint &at, QQuickItem *card)
    {
        app().activate();
        // The button stays down when this returns true; releasing it is then up to the caller, who
        // decides between holding still and dragging.
        QTest::mousePress(app().window(), Qt::LeftButton, {}, at);
        if (QTest::qWaitFor([&] { return card->isVisible(); }, 5000))
            return true;
        // Without this the next attempt would press a button that is already down.
        QTest::mouseRelease(app().window(), Qt::LeftButton, {}, at);
        return false;
    }

    // With OSTREL_SCREENSHOT_DIR set: the room's menu open, at the three
    // widths in both themes; it is opened again for each picture, as the
    // pane that opened it goes when the layout changes.
    void screenshotWithMenu(const QString &name, const QString &roomName)
    {
        const QString directory = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
        if (directory.isEmpty())
            return;
        const auto mode = app().container().read(themeModeProvider);
        // Theme and window size are shared with the tests that follow, so both are put back at the
        // end.
        const ThemeMode original = mode->value();
        for (const ThemeMode theme : {ThemeMode::Light, ThemeMode::Dark}) {
            mode->setValue(theme);
            // Two themes and three widths make six pictures, named like
            // "room-list-context-menu-light-400.png".
            for (const int width : {400, 800, 1280}) {
                app().window()->resize(width, 800);
                app().waitUntilDrawn();
                QQuickItem *row = app().waitForSettled([&] { return rowOf(roomName); });
                QVERIFY(row);
                // A point near the row's start, which lies inside the row at each of the three
                // widths.
                QTest::mouseClick(app().window(), Qt::RightButton, {}, row->mapToScene(QPointF(40, 20)).toPoint());
                QVERIFY(app().waitForPopup(QStringLiteral("roomMenu")));
                app().waitUntilDrawn();
                app().window()->grabWindow().save(QStringLiteral("%1/%2-%3-%4.png")
                                                      .arg(directory, name, theme == ThemeMode::Dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                                      .arg(width));
                app().press(Qt::Key_Escape);
                QTRY_VERIFY_WITH_TIMEOUT(!app().popupShown(QStringLiteral("roomMenu")), 10000);
            }
        }
        mode->setValue(original);
        app().window()->resize(1280, 800);
        app().waitUntilDrawn();
    }

    // Name, time and badge of the rows never overlap: the time beside the
    // name, or below beside the badge in a narrow pane.
    void expectRowsReadable()
    {
        for (const QString &name : {QStringLiteral("Release planning"), QStringLiteral("Book circle")}) {
            QQuickItem *row = app().waitForSettled([&] { return rowOf(name); }, 20000);
            QVERIFY2(row, qPrintable(name));
            QQuickItem *title = row->findChild<QQuickItem *>(QStringLiteral("roomName"));
            QQuickItem *time = nullptr;
            // A row holds more than one time item, one for each layout. The one that is visible,
            // not transparent and has a width is taken; if there is none, the check for `time`
            // below fails.
            for (QQuickItem *shown : row->findChildren<QQuickItem *>(QStringLiteral("roomTime")))
                time = shown->isVisible() && shown->opacity() > 0 && shown->width() > 0 ? shown : time;
            QQuickItem *subtitle = row->findChild<QQuickItem *>(QStringLiteral("roomSubtitle"));
            const QRectF titleRect = AppDriver::sceneRect(title);
            // Not overlapping is not enough, as a name squeezed to nothing overlaps nothing
            // either; hence a least width of 110 px.
            QVERIFY2(titleRect.width() >= 110, qPrintable(QStringLiteral("%1: %2 px").arg(name).arg(titleRect.width())));
            QVERIFY(time);
            const QRectF timeRect = AppDriver::sceneRect(time);
            // Both the name and the subtitle are compared, since the time can stand in either
            // line.
            QVERIFY2(!timeRect.intersects(titleRect) && !timeRect.intersects(AppDriver::sceneRect(subtitle)),
                     qPrintable(QStringLiteral("%1 at %2 px: time at x %3, name %4..%5").arg(name).arg(app().window()->width())
                                    .arg(timeRect.x()).arg(titleRect.x()).arg(titleRect.right())));
            QVERIFY(timeRect.right() <= AppDriver::sceneRect(row).right());
            for (QQuickItem *badge : row->findChildren<QQuickItem *>(QStringLiteral("unreadBadge"))) {
                // The badge item exists on read rows too, and only a visible one can be in the
                // way.
                if (badge->isVisible())
                    QVERIFY2(!AppDriver::sceneRect(badge).intersects(timeRect), qPrintable(name));
            }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        m_reader = registerUser(QStringLiteral("listreader"));
        m_writer = loggedInClient(m_dir, QStringLiteral("writer.sqlite"), registerUser(QStringLiteral("listwriter")));
        // The order matters: each joined room gets its message when it is made, so "Book circle",
        // the last of the three, has the newest activity and must lead the list.
        createRoom(QStringLiteral("Garden club"), true);
        createRoom(QStringLiteral("Release planning"), true);
        createRoom(QStringLiteral("Book circle"), true);
        createRoom(QStringLiteral("Invite one"), false);
        createRoom(QStringLiteral("Invite two"), false);

        m_app = std::make_unique<AppDriver>(m_dir.filePath(QStringLiteral("ostrel_app.sqlite")));
        // The program signs in after the rooms exist, so the joined rooms and the invitations come
        // with its first data from the server.
        app().signIn(testHomeserver().toString(), m_reader.localpart, m_reader.password);
        app().window()->resize(1280, 800);
    }

    void cleanupTestCase()
    {
        // The program goes first, then the writer, which is null when the tests were skipped.
        m_app.reset();
        if (m_writer)
            await(m_writer->dispose());
    }

    void roomsAppearNewestFirstWithBadges()
    {
        // Invitations in the client's order, then the rooms by last activity.
        const QStringList rooms{"room:Book circle", "room:Release planning", "room:Garden club"};
        // The first three lines are the invitations' header and the two invitations, so the rooms
        // begin at index 3.
        QTRY_COMPARE_WITH_TIMEOUT(lines().mid(3), rooms, kServerTimeoutMs);
        // The two invitations may come in either order. Sorting makes the comparison independent
        // of it, and "header:" still sorts before "invite:".
        QStringList invites = lines().mid(0, 3);
        invites.sort();
        QCOMPARE(invites, (QStringList{"header:Invites", "invite:Invite one", "invite:Invite two"}));
        // The server counts what is unread; the badge shows its count.
        QTRY_VERIFY_WITH_TIMEOUT(roleOf(QStringLiteral("Book circle"), "unreadCount").toInt() > 0, kServerTimeoutMs);
        // The two texts are equal because the count is small; from 1000 on the badge would read
        // "999+".
        QCOMPARE(roleOf(QStringLiteral("Book circle"), "badgeText"), roleOf(QStringLiteral("Book circle"), "unreadCount"));
        // Only the end is compared, because in a group the subtitle begins with the sender's name.
        QCOMPARE(roleOf(QStringLiteral("Garden club"), "subtitle").endsWith(QStringLiteral("News from Garden club")), true);
        app().screenshot(QStringLiteral("room-list-spaces-mode"));
    }

    // After a restart the rail still counts what the rooms of a Matrix
    // space have unread.
    void railBadgeSurvivesARestart()
    {
        matrix::directory_requests::CreateRoomOptions options;
        options.name = QStringLiteral("Reading space");
        options.roomType = QStringLiteral("m.space");
        options.invite = {m_reader.userId()};
        const QString space = await(m_writer->createRoom(options));
        waitForRoom(*m_writer, space, matrix::Membership::Join);
        // A space lists its rooms as state events, with the child's room id as the state key and
        // in "via" the servers to join through.
        await(m_writer->room(space)->admin().setState(QStringLiteral("m.space.child"), m_roomIds.value(QStringLiteral("Book circle")),
                                                      {{"via", QJsonArray{"localhost"}}}));
        QVERIFY(appClient());
        await(appClient()->joinRoom(space));
        QTRY_VERIFY_WITH_TIMEOUT(appClient()->room(space) && !appClient()->room(space)->state().spaceChildren().isEmpty(), kServerTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(roleOf(QStringLiteral("Book circle"), "unreadCount").toInt() > 0, kServerTimeoutMs);
        // "Book circle" is the only child of the space, so the rail's count must equal this room's
        // count.
        const int unread = roleOf(QStringLiteral("Book circle"), "unreadCount").toInt();

        // Reset before the new driver is made: with the assignment alone, the new program would
        // open the database while the old one still had it open.
        m_app.reset();
        m_app = std::make_unique<AppDriver>(m_dir.filePath(QStringLiteral("ostrel_app.sqlite")));
        app().window()->resize(1280, 800);
        // There is no sign-in this time; the program has to come up with the account stored in its
        // database.
        QVERIFY(app().waitFor(QStringLiteral("space_Reading space"), kServerTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(roleOf(QStringLiteral("Book circle"), "unreadCount").toInt(), unread, kServerTimeoutMs);
        // The icon is asked each time: the rail may make it anew.
        auto railCount = [&] {
            QQuickItem *icon = app().item(QStringLiteral("space_Reading space"));
            // A missing icon gives -1, which can never equal the unread count taken above.
            return icon ? icon->property("unreadCount").toInt() : -1;
        };
        QTRY_COMPARE_WITH_TIMEOUT(railCount(), unread, 10000);
    }

    // In the 200 px pane of an 800 px window, names stay readable (the
    // time moves down beside the badge) and nothing overlaps, on bold
    // (unread) rows too, and invitations show their names; the rows that
    // were narrow lay themselves out again when the window widens.
    void rowsStayReadableInANarrowPane()
    {
        app().window()->resize(800, 800);
        app().waitUntilDrawn();
        expectRowsReadable();
        // The request to verify this device leaves the rooms the pane.
        QQuickItem *banner = app().item(QStringLiteral("verificationBanner"));
        QVERIFY(banner);
        // The pane is 800 px high like the window, so a banner of at most 200 px takes no more
        // than a quarter of it.
        QVERIFY2(banner->height() <= 200, qPrintable(QString::number(banner->height())));
        QQuickItem *invite = app().item(QStringLiteral("invite_Invite one"));
        QVERIFY(invite);
        // The invitation's two buttons share the row with the name, so the name is held to a
        // smaller width than a room's.
        QVERIFY(AppDriver::sceneRect(invite->findChild<QQuickItem *>(QStringLiteral("inviteName"))).width() >= 80);
        app().screenshot(QStringLiteral("room-list-rows"));
        // Goes to the phone's width first and then back to 1280, the size the following tests
        // start from.
        for (const int width : {400, 1280}) {
            app().window()->resize(width, 800);
            app().waitUntilDrawn();
            expectRowsReadable();
            if (width == 400) {
                // On a phone it says so in one sentence with "Verify" beside
                // it: the whole request wrapped to six lines there.
                QQuickItem *phoneBanner = app().item(QStringLiteral("verificationBanner"));
                QVERIFY(phoneBanner);
                QVERIFY2(phoneBanner->height() <= 72, qPrintable(QString::number(phoneBanner->height())));
                app().screenshot(QStringLiteral("room-list-verification-banner-phone"));
            }
        }
    }

    void opensARoomAndMarksItSelected()
    {
        app().clickItem(app().waitForSettled([&] { return rowOf(QStringLiteral("Garden club")); }, 20000), QStringLiteral("Garden club"));
        QVERIFY(app().waitForLocation(AppRouter::roomLocation(m_roomIds.value(QStringLiteral("Garden club")))));
        // The row can be missing for a moment, so it is looked up and checked before its property
        // is read.
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("Garden club")) && rowOf(QStringLiteral("Garden club"))->property("selected").toBool(), 20000);
        // Back to the list, so that no room is open when the next test begins.
        app().container().read(routerProvider)->go(QStringLiteral("/rooms"));
        QVERIFY(app().waitForLocation(QStringLiteral("/rooms")));
    }

    void acceptsOneInvitationAndRejectsAnother()
    {
        // Each invitation has a button of the same name, so the button is searched for inside the
        // invitation's own item.
        QQuickItem *accept = app().waitForSettled([&] {
            QQuickItem *invite = app().item(QStringLiteral("invite_Invite one"));
            return invite ? invite->findChild<QQuickItem *>(QStringLiteral("acceptInvite")) : nullptr;
        }, 20000);
        app().clickItem(accept, QStringLiteral("accept"));
        QVERIFY(appMembershipIs(QStringLiteral("Invite one"), matrix::Membership::Join));

        QQuickItem *reject = app().waitForSettled([&] {
            QQuickItem *invite = app().item(QStringLiteral("invite_Invite two"));
            return invite ? invite->findChild<QQuickItem *>(QStringLiteral("rejectInvite")) : nullptr;
        }, 20000);
        app().clickItem(reject, QStringLiteral("reject"));
        // A rejected invitation ends as a membership of Leave, the same as a room that was left.
        QVERIFY(appMembershipIs(QStringLiteral("Invite two"), matrix::Membership::Leave));
        // The header belongs to its invitations: with the last of them answered it must go as
        // well.
        QTRY_VERIFY_WITH_TIMEOUT(!lines().contains(QStringLiteral("header:Invites")), kServerTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(lines().contains(QStringLiteral("room:Invite one")), kServerTimeoutMs);
    }

    void contextMenuPinsHidesAndCyclesNotifications()
    {
        auto prefs = app().container().read(roomPrefsProvider);
        const QString garden = m_roomIds.value(QStringLiteral("Garden club"));
        // Marked read through the row's own account: the badge goes.
        QTRY_VERIFY_WITH_TIMEOUT(roleOf(QStringLiteral("Release planning"), "unreadCount").toInt() > 0, kServerTimeoutMs);
        choose(QStringLiteral("Release planning"), QStringLiteral("mark_as_read"));
        // Compared as the text "0" and not as a number, since a row that has vanished gives an
        // empty string and must not pass for a read one.
        QTRY_COMPARE_WITH_TIMEOUT(roleOf(QStringLiteral("Release planning"), "unreadCount"), QStringLiteral("0"), kServerTimeoutMs);

        choose(QStringLiteral("Garden club"), QStringLiteral("pin"));
        QTRY_VERIFY_WITH_TIMEOUT(prefs->pinnedRoomIds().contains(garden), 10000);

        // The chats mode puts pinned rooms first.
        auto settings = app().container().read(settingsProvider);
        // The spaces mode has no Pinned section, so the effect of the pin on the order is checked
        // in this mode.
        await(settings->setViewMode(ViewMode::Chats));
        QTRY_COMPARE_WITH_TIMEOUT(lines().mid(0, 2), (QStringList{"header:Pinned", "room:Garden club"}), 20000);
        app().screenshot(QStringLiteral("room-list-chats-mode"));

        choose(QStringLiteral("Book circle"), QStringLiteral("hide"));
        QTRY_VERIFY_WITH_TIMEOUT(prefs->hiddenRoomIds().contains(m_roomIds.value(QStringLiteral("Book circle"))), 10000);
        // Hidden rooms are folded by default, so the row goes and only the toggle is left for it.
        QTRY_VERIFY_WITH_TIMEOUT(!lines().contains(QStringLiteral("room:Book circle")), 10000);
        app().click(QStringLiteral("hiddenToggle"));
        QTRY_VERIFY_WITH_TIMEOUT(lines().contains(QStringLiteral("header:Hidden")) && lines().contains(QStringLiteral("room:Book circle")), 10000);

        // The entry moves one step on each time it is chosen: from the default to mentions only,
        // and with the second choice to mute.
        choose(QStringLiteral("Release planning"), QStringLiteral("notify"));
        const QString release = m_roomIds.value(QStringLiteral("Release planning"));
        QTRY_COMPARE_WITH_TIMEOUT(prefs->notifyMode(release), RoomNotifyMode::MentionsOnly, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(app().popupOpen(QStringLiteral("roomListSnackBar")), 10000);
        QCOMPARE(app().popup(QStringLiteral("roomListSnackBar"), true)->property("message").toString(), QStringLiteral("Notifications: Mentions only"));
        choose(QStringLiteral("Release planning"), QStringLiteral("notify"));
        QTRY_COMPARE_WITH_TIMEOUT(prefs->notifyMode(release), RoomNotifyMode::Mute, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("Release planning"))
                                     && rowOf(QStringLiteral("Release planning"))->findChild<QQuickItem *>(QStringLiteral("mutedMark"))->isVisible(),
                                 10000);

        screenshotWithMenu(QStringLiteral("room-list-context-menu"), QStringLiteral("Release planning"));
        // Later tests compare the lines in spaces mode, where the pinned "Garden club" stands
        // without a section header. The pin, the hidden room and the muted one stay as they are.
        await(settings->setViewMode(ViewMode::Spaces));
    }

    // From the keyboard the Menu key opens the marked row's menu with its
    // first entry focused, the arrow keys walk the entries, Escape closes it.
    void menuKeyOpensTheMenuForTheKeyboard()
    {
        // No mouse is used in this test: what is marked, opened and focused is followed through
        // the names of the focused items.
        QQuickItem *list = app().waitFor(QStringLiteral("roomList"));
        QVERIFY(list);
        app().activate();
        list->forceActiveFocus(Qt::TabFocusReason);
        // Down marks a room whichever line the list starts with.
        app().press(Qt::Key_Down);
        // The first line can be a header or a toggle, which has no menu, so the marked line has to
        // be a room before the Menu key is pressed.
        QTRY_COMPARE(list->property("currentItem").value<QQuickItem *>()->property("kind").toString(), QStringLiteral("room"));
        app().press(Qt::Key_Menu);
        QVERIFY(app().waitForPopup(QStringLiteral("roomMenu")));
        QTRY_VERIFY(app().focusedName().startsWith(QLatin1String("roomMenu_")));
        const QString first = app().focusedName();
        app().press(Qt::Key_Down);
        // Both halves are needed: the focus has to move, and it has to stay within the menu.
        QTRY_VERIFY(app().focusedName() != first && app().focusedName().startsWith(QLatin1String("roomMenu_")));
        app().press(Qt::Key_Up);
        QTRY_COMPARE(app().focusedName(), first);
        app().press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!app().popupShown(QStringLiteral("roomMenu")), 10000);

        // Return opens the marked room, and the typing goes to its composer.
        list->forceActiveFocus(Qt::TabFocusReason);
        app().press(Qt::Key_Return);
        QVERIFY(app().waitFor(QStringLiteral("chatScreen"), 20000));
        // The focus is given time, as the screen can be there before its composer has taken it.
        QTRY_COMPARE_WITH_TIMEOUT(app().focusedName(), QStringLiteral("composerField"), 10000);
        app().container().read(routerProvider)->go(QStringLiteral("/rooms"));
        QVERIFY(app().waitForLocation(QStringLiteral("/rooms")));
    }

    // Held still for 500 ms a row opens its menu as a sheet; held and then
    // moved it drags the room instead, and no menu opens: one gesture, one
    // action. A window of another test taking the activation cancels a
    // press under way, so each gesture is tried again until it ran whole.
    void holdOpensTheSheetHoldAndMoveDrags()
    {
        QQuickItem *row = app().waitForSettled([&] { return rowOf(QStringLiteral("Garden club")); }, 20000);
        QVERIFY(row);
        // The point is kept for all attempts, as the row does not change its place between them.
        const QPoint at = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
        // The card of the list that shows this row.
        QQuickItem *card = row->property("dragCard").value<QQuickItem *>();
        QVERIFY(card);

        bool sheetOpened = false;
        // A cancelled press counts as an attempt and is simply repeated; ten of them without a
        // sheet fail the test.
        for (int attempt = 0; attempt < 10 && !sheetOpened; ++attempt) {
            if (!holdAt(at, card))
                continue;
            // Released where it was pressed, without a move in between: this is what makes the
            // hold open the sheet.
            QTest::mouseRelease(app().window(), Qt::LeftButton, {}, at);
            sheetOpened = app().waitForPopup(QStringLiteral("roomMenuSheet"), 5000);
        }
        QVERIFY(sheetOpened);
        // The lifted card must be gone again once the hold has turned into the sheet.
        QVERIFY(!card->isVisible());
        app().press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!app().popupShown(QStringLiteral("roomMenuSheet")), 10000);

        bool dragged = false;
        for (int attempt = 0; attempt < 10 && !dragged; ++attempt) {
            // Looked up again at each attempt, since the list may have made a new item for the row
            // in the meantime.
            row = app().waitForSettled([&] { return rowOf(QStringLiteral("Garden club")); }, 20000);
            if (!holdAt(at, card))
                continue;
            // Ten small moves instead of one jump, as a hand would make them. The last one ends 40
            // px to the right and 60 px down, the point where the button is released.
            for (int step = 1; step <= 10; ++step)
                QTest::mouseMove(app().window(), at + QPoint(step * 4, step * 6));
            // Read while the button is still down, because the release ends the drag.
            dragged = QTest::qWaitFor([&] { return row->property("dragging").toBool(); }, 5000);
            QTest::mouseRelease(app().window(), Qt::LeftButton, {}, at + QPoint(40, 60));
            // An attempt that was cut short can end as a hold and open the sheet, which would
            // cover the row for the next one.
            if (!dragged && app().popupShown(QStringLiteral("roomMenuSheet"))) {
                app().press(Qt::Key_Escape);
                QTRY_VERIFY_WITH_TIMEOUT(!app().popupShown(QStringLiteral("roomMenuSheet")), 10000);
            }
        }
        QVERIFY(dragged);
        QTRY_VERIFY_WITH_TIMEOUT(!card->isVisible(), 10000);
        // The other half of the rule: a completed drag must leave neither form of the menu open.
        QVERIFY(!app().popupShown(QStringLiteral("roomMenuSheet")));
        QVERIFY(!app().popupShown(QStringLiteral("roomMenu")));
    }

    // A filter typed on the phone page stays in view when the window
    // widens and the panel takes over: it is never active unseen.
    void searchFilterStaysInView()
    {
        app().window()->resize(400, 800);
        QVERIFY(app().waitFor(QStringLiteral("phoneLayout")));
        app().waitUntilDrawn();
        // Ctrl+K brings up the search field, which the next line waits for.
        app().press(Qt::Key_K, Qt::ControlModifier);
        QVERIFY(app().waitFor(QStringLiteral("roomSearchField")));
        app().type(QStringLiteral("roomSearchField"), QStringLiteral("Garden"));
        // The whole list is compared, so the filter must also take away the toggle for the hidden
        // "Book circle".
        QTRY_COMPARE_WITH_TIMEOUT(lines(), QStringList{"room:Garden club"}, 20000);

        app().window()->resize(1280, 800);
        QVERIFY(app().waitFor(QStringLiteral("desktopLayout")));
        // Fetched again, since the wide layout has a search field of its own; the text in it shows
        // that the query was carried over.
        QQuickItem *field = app().waitFor(QStringLiteral("roomSearchField"));
        QVERIFY(field);
        QCOMPARE(field->property("text").toString(), QStringLiteral("Garden"));
        QTRY_COMPARE_WITH_TIMEOUT(lines(), QStringList{"room:Garden club"}, 20000);

        // From the field, Down reaches the results and Return opens the first.
        field->forceActiveFocus();
        app().press(Qt::Key_Down);
        // Only the beginning of the name is compared: it is enough that the focus has left the
        // field for something in the list.
        QTRY_COMPARE(app().focusedName().startsWith(QStringLiteral("room")), true);
        // Return is pressed from the field itself, so the room opens without any row having been
        // chosen.
        field->forceActiveFocus();
        app().press(Qt::Key_Return);
        QVERIFY(app().waitForLocation(AppRouter::roomLocation(m_roomIds.value(QStringLiteral("Garden club")))));
        app().container().read(routerProvider)->go(QStringLiteral("/rooms"));
        QVERIFY(app().waitForLocation(QStringLiteral("/rooms")));

        app().click(QStringLiteral("searchToggle"));
        // Closing the search has to clear the query too, otherwise the list would stay filtered
        // with no field to show why.
        QTRY_COMPARE_WITH_TIMEOUT(app().container().read(roomSearchQueryProvider)->query(), QString(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(lines().size() > 1, 20000);
    }

    // A direct chat shows its other member's status message in place of
    // the last message, not the status of the account that owns the row.
    void directChatShowsThePartnersStatus()
    {
        const QString chat = await(m_writer->startDirectChat(m_reader.userId()));
        {
            const std::unique_ptr<matrix::MatrixClient> reader = loggedInClient(m_dir, QStringLiteral("reader-direct.sqlite"), m_reader);
            await(reader->joinRoom(chat));
            // "m.direct" maps a partner's user id to the rooms shared with them. This entry is
            // what makes the room a direct chat for the reader.
            await(reader->setAccountData(QStringLiteral("m.direct"), QJsonObject{{m_writer->userId(), QJsonArray{chat}}}));
            // The reader gets a status as well, and a different one, so that showing the wrong
            // person's status would be noticed.
            setStatus(*reader, QStringLiteral("Reading all day"));
            await(reader->dispose());
        }
        // The room is looked up by its id, as it was created without a name of its own to search
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(roleOf(chat, "isDirect") == QLatin1String("true"), kServerTimeoutMs);
        // Set once the row is known as a direct chat, so the change has to reach a row that is
        // already listed.
        setStatus(*m_writer, QStringLiteral("On holiday"));
        QTRY_COMPARE_WITH_TIMEOUT(roleOf(chat, "subtitle"), QStringLiteral("On holiday"), kServerTimeoutMs);
    }

    void leavesAfterConfirmation()
    {
        app().window()->resize(1280, 800);
        choose(QStringLiteral("Release planning"), QStringLiteral("leave"));
        QVERIFY(app().waitForPopup(QStringLiteral("leaveRoomDialog")));
        // Cancelling comes first, since the room is still needed for the second round, which
        // really leaves it.
        app().click(QStringLiteral("dialogCancel"));
        QTRY_VERIFY_WITH_TIMEOUT(!app().popupShown(QStringLiteral("leaveRoomDialog")), 10000);
        QVERIFY(appMembershipIs(QStringLiteral("Release planning"), matrix::Membership::Join));

        choose(QStringLiteral("Release planning"), QStringLiteral("leave"));
        QVERIFY(app().waitForPopup(QStringLiteral("leaveRoomDialog")));
        app().click(QStringLiteral("dialogConfirm"));
        QVERIFY(appMembershipIs(QStringLiteral("Release planning"), matrix::Membership::Leave));
        // The server has the reader leave.
        const QString release = m_roomIds.value(QStringLiteral("Release planning"));
        QVERIFY(QTest::qWaitFor([&] {
            const matrix::Room *room = m_writer->room(release);
            // The writer's client knows the reader's membership only from the server, so this
            // shows that the leave was sent and not merely noted in the program.
            const std::optional<matrix::RoomMember> member = room ? room->state().member(m_reader.userId()) : std::nullopt;
            return member && member->membership == matrix::Membership::Leave;
        }, kServerTimeoutMs));
        // The row goes last: it may still be listed for a moment after the membership has changed.
        QTRY_VERIFY_WITH_TIMEOUT(!lines().contains(QStringLiteral("room:Release planning")), kServerTimeoutMs);
    }
};

QTEST_MAIN(RoomListScreenTest)
#include "tst_room_list_screen.moc"
