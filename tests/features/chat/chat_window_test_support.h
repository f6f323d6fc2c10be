#pragma once

// The conversation in the real window, signed in to the test homeserver as
// "the reader", while "the writer" (a second user with a client of its own)
// writes into shared rooms. The reader is also signed in elsewhere, which
// joins the rooms and sends as the reader outside the window.

#include "features/accounts/app_driver.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/chat/presentation/providers/chat_room.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room.h"
#include "matrix/sending/room_sender.h"

#include <QTemporaryDir>
#include <QtTest>

namespace ostrel::testing {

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
        m_app = std::make_unique<AppDriver>(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")), prepare);
        m_app->window()->resize(1280, 800);
        m_app->signIn(testHomeserver().toString(), m_reader.localpart, m_reader.password, 60000);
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
        using namespace matrix::test;
        matrix::directory_requests::CreateRoomOptions options;
        options.name = name;
        options.invite = {m_reader.userId()};
        options.encrypted = encrypted;
        const QString roomId = await(m_writer->createRoom(options));
        await(m_readerElsewhere->joinRoom(roomId));
        waitUntil([&] {
            const matrix::Room *room = m_writer->room(roomId);
            const auto member = room ? room->state().member(m_reader.userId()) : std::nullopt;
            return member && member->membership == matrix::Membership::Join;
        });
        return roomId;
    }

    matrix::RoomSender sender(const QString &roomId) { return m_writer->room(roomId)->sender(); }

    // The newest event of the room as the other user's client has it, once
    // `match` accepts it.
    template<typename Match>
    std::optional<matrix::RoomEvent> writerSees(const QString &roomId, Match match)
    {
        std::optional<matrix::RoomEvent> seen;
        (void)QTest::qWaitFor([&] {
            seen = m_writer->room(roomId)->lastEvent();
            return seen && match(*seen);
        }, 60000);
        return seen && match(*seen) ? seen : std::nullopt;
    }

    // Opens the room in the window once the program's client has it.
    void open(const QString &roomId)
    {
        QVERIFY(QTest::qWaitFor([&] {
            auto client = m_app->container().read(activeMatrixClientProvider);
            return client && client->room(roomId) && client->room(roomId)->membership() == matrix::Membership::Join;
        }, 60000));
        m_app->container().read(routerProvider)->go(AppRouter::roomLocation(roomId));
        QVERIFY(m_app->waitFor(QStringLiteral("chatScreen"), 20000));
        QTRY_VERIFY_WITH_TIMEOUT(chatRoom() && chatRoom()->roomId() == roomId && chatRoom()->isLoaded(), 30000);
    }

    ChatRoom *chatRoom()
    {
        QQuickItem *screen = m_app->item(QStringLiteral("chatScreen"));
        return screen ? screen->findChild<ChatRoom *>() : nullptr;
    }

    QQuickItem *list() { return m_app->item(QStringLiteral("messageList")); }

    // The shown row of `eventId` inside the list's visible area, if any.
    QQuickItem *shownRow(const QString &eventId)
    {
        QQuickItem *view = list();
        if (!view)
            return nullptr;
        const QRectF visible = AppDriver::sceneRect(view);
        for (QQuickItem *row : m_app->items(QStringLiteral("messageItem"))) {
            const auto *data = row->property("model").value<QObject *>();
            if (row->isVisible() && data && data->property("eventId").toString() == eventId
                && visible.intersects(AppDriver::sceneRect(row)))
                return row;
        }
        return nullptr;
    }

    // The visible item of that name in the tree of `item` (the items of a
    // repeater or loader included), if any.
    static QQuickItem *visibleItem(QQuickItem *item, const QString &objectName)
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

    // The visible item of that name in the shown row of `eventId`, if any.
    QQuickItem *rowItem(const QString &eventId, const QString &objectName) { return visibleItem(shownRow(eventId), objectName); }
    bool rowShows(const QString &eventId, const QString &objectName) { return rowItem(eventId, objectName); }

    std::unique_ptr<QTemporaryDir> m_dir;
    matrix::test::TestUser m_reader;
    std::unique_ptr<matrix::MatrixClient> m_writer;
    std::unique_ptr<matrix::MatrixClient> m_readerElsewhere;
    std::unique_ptr<AppDriver> m_app;
};

} // namespace ostrel::testing
