#pragma once

// The program's window signed in to the test homeserver, with the
// conversation view's items: the open room's ChatRoom and the rows the
// message list shows. ChatWindow is one user's window; ChatWindowTest adds
// "the writer" (a second user with a client of its own) who writes into
// rooms shared with "the reader" of the window, who is also signed in
// elsewhere to join the rooms and send outside the window.

#include "features/accounts/app_driver.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/chat/conversation_test_support.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/chat/presentation/providers/chat_room.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room.h"
#include "matrix/sending/room_sender.h"

#include <QTemporaryDir>
#include <QtTest>

namespace ostrel::testing {

// The ChatRoom of the chat screen the window shows, if any.
inline ChatRoom *shownChatRoom(AppDriver &app)
{
    QQuickItem *screen = app.item(QStringLiteral("chatScreen"));
    return screen ? screen->findChild<ChatRoom *>() : nullptr;
}

// Opens the room once the program's client has joined it; false when the
// room or its chat screen did not come.
inline bool openRoom(AppDriver &app, const QString &roomId)
{
    const bool joined = QTest::qWaitFor([&] {
        auto client = app.container().read(activeMatrixClientProvider);
        return client && client->room(roomId) && client->room(roomId)->membership() == matrix::Membership::Join;
    }, 60000);
    if (!joined)
        return false;
    app.container().read(routerProvider)->go(AppRouter::roomLocation(roomId));
    return app.waitFor(QStringLiteral("chatScreen"), 20000) && QTest::qWaitFor([&] {
        ChatRoom *room = shownChatRoom(app);
        return room && room->roomId() == roomId && room->isLoaded();
    }, 30000);
}

// The visible item of that name in the tree of `item` (the items of a
// repeater or loader included), if any.
inline QQuickItem *visibleItem(QQuickItem *item, const QString &objectName)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == objectName)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = visibleItem(child, objectName))
            return found;
    }
    return nullptr;
}

// The shown row of `eventId` inside the message list's visible area, if any.
inline QQuickItem *shownMessageRow(AppDriver &app, const QString &eventId)
{
    QQuickItem *view = app.item(QStringLiteral("messageList"));
    if (!view)
        return nullptr;
    const QRectF visible = AppDriver::sceneRect(view);
    for (QQuickItem *row : app.items(QStringLiteral("messageItem"))) {
        const auto *data = row->property("model").value<QObject *>();
        if (row->isVisible() && data && data->property("eventId").toString() == eventId && visible.intersects(AppDriver::sceneRect(row)))
            return row;
    }
    return nullptr;
}

class ChatWindow
{
public:
    ChatWindow(const QString &databasePath, const matrix::test::TestUser &user)
        : app(databasePath)
    {
        app.window()->resize(1280, 800);
        app.signIn(matrix::test::testHomeserver().toString(), user.localpart, user.password);
    }

    bool open(const QString &roomId) { return openRoom(app, roomId); }
    ChatRoom *chatRoom() { return shownChatRoom(app); }
    QQuickItem *list() { return app.item(QStringLiteral("messageList")); }
    QQuickItem *shownRow(const QString &eventId) { return shownMessageRow(app, eventId); }

    // Whether the room's loaded messages hold the message, shown or not.
    bool holds(const QString &roomId, const QString &eventId)
    {
        const std::shared_ptr<RoomMessages> messages = app.container().read(timelineProvider, roomId);
        return messages && messages->rowOf(eventId) >= 0;
    }

    AppDriver app;
};

class ChatWindowTest : public QObject
{
protected:
    // Registers both users (names from `prefix`) and signs the reader in to
    // the window; `prepare` may override providers before it loads.
    void signIn(const QString &prefix, const std::function<void(ProviderContainer &)> &prepare = {})
    {
        using namespace matrix::test;
        QStandardPaths::setTestModeEnabled(true);
        m_dir = std::make_unique<QTemporaryDir>();
        m_reader = registerUser(prefix + QStringLiteral("reader"));
        m_writer = loggedInClient(*m_dir, QStringLiteral("writer.sqlite"), registerUser(prefix + QStringLiteral("writer")));
        m_readerElsewhere = loggedInClient(*m_dir, QStringLiteral("reader.sqlite"), m_reader);
        m_prepare = prepare;
        m_app = std::make_unique<AppDriver>(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")), prepare);
        m_app->window()->resize(1280, 800);
        m_app->signIn(testHomeserver().toString(), m_reader.localpart, m_reader.password);
    }

    // Ends the program and starts it again over the same files: the reader
    // comes back signed in from what was stored.
    void restart()
    {
        m_app.reset();
        m_app = std::make_unique<AppDriver>(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")), m_prepare);
        m_app->window()->resize(1280, 800);
    }

    void signOut()
    {
        m_app.reset();
        if (m_readerElsewhere)
            matrix::test::await(m_readerElsewhere->dispose());
        if (m_writer)
            matrix::test::await(m_writer->dispose());
    }

    // A room of the writer's that the reader has joined, named `name`.
    QString sharedRoom(const QString &name, bool encrypted = false)
    {
        return ostrel::testing::sharedRoom(*m_writer, *m_readerElsewhere, encrypted, name);
    }

    matrix::RoomSender sender(const QString &roomId) { return m_writer->room(roomId)->sender(); }

    // The newest event of the room as the other user's client has it, once
    // `match` accepts it.
    template<typename Match>
    std::optional<matrix::RoomEvent> writerSees(const QString &roomId, Match match, int timeoutMs = 60000)
    {
        std::optional<matrix::RoomEvent> seen;
        (void)QTest::qWaitFor([&] {
            seen = m_writer->room(roomId)->lastEvent();
            return seen && match(*seen);
        }, timeoutMs);
        return seen && match(*seen) ? seen : std::nullopt;
    }

    // Opens the room in the window once the program's client has it.
    void open(const QString &roomId) { QVERIFY(openRoom(*m_app, roomId)); }
    ChatRoom *chatRoom() { return shownChatRoom(*m_app); }
    QQuickItem *list() { return m_app->item(QStringLiteral("messageList")); }
    QQuickItem *shownRow(const QString &eventId) { return shownMessageRow(*m_app, eventId); }

    // The visible item of that name in the shown row of `eventId`, if any.
    QQuickItem *rowItem(const QString &eventId, const QString &objectName) { return visibleItem(shownRow(eventId), objectName); }
    bool rowShows(const QString &eventId, const QString &objectName) { return rowItem(eventId, objectName); }

    std::unique_ptr<QTemporaryDir> m_dir;
    matrix::test::TestUser m_reader;
    std::unique_ptr<matrix::MatrixClient> m_writer;
    std::unique_ptr<matrix::MatrixClient> m_readerElsewhere;
    std::unique_ptr<AppDriver> m_app;
    std::function<void(ProviderContainer &)> m_prepare;
};

} // namespace ostrel::testing
