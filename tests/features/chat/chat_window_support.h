#pragma once

// The program's window signed in to the test homeserver as one user, with
// the conversation view's items: the open room's ChatRoom and the rows the
// message list shows.

#include "features/accounts/app_driver.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/chat/presentation/providers/chat_room.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room.h"

namespace ostrel::testing {

class ChatWindow
{
public:
    ChatWindow(const QString &databasePath, const matrix::test::TestUser &user)
        : app(databasePath)
    {
        app.window()->resize(1280, 800);
        app.signIn(matrix::test::testHomeserver().toString(), user.localpart, user.password);
    }

    // Opens the room once the program's client has joined it.
    bool open(const QString &roomId)
    {
        const bool joined = QTest::qWaitFor([&] {
            auto client = app.container().read(activeMatrixClientProvider);
            return client && client->room(roomId) && client->room(roomId)->membership() == matrix::Membership::Join;
        }, 60000);
        if (!joined)
            return false;
        app.container().read(routerProvider)->go(AppRouter::roomLocation(roomId));
        return app.waitFor(QStringLiteral("chatScreen"), 20000)
            && QTest::qWaitFor([&] { return chatRoom() && chatRoom()->roomId() == roomId && chatRoom()->isLoaded(); }, 30000);
    }

    ChatRoom *chatRoom()
    {
        QQuickItem *screen = app.item(QStringLiteral("chatScreen"));
        return screen ? screen->findChild<ChatRoom *>() : nullptr;
    }

    QQuickItem *list() { return app.item(QStringLiteral("messageList")); }

    // Whether the room's loaded messages hold the message, shown or not.
    bool holds(const QString &roomId, const QString &eventId)
    {
        const std::shared_ptr<RoomMessages> messages = app.container().read(timelineProvider, roomId);
        return messages && messages->rowOf(eventId) >= 0;
    }

    // The shown row of `eventId` inside the list's visible area, if any.
    QQuickItem *shownRow(const QString &eventId)
    {
        QQuickItem *view = list();
        if (!view)
            return nullptr;
        const QRectF visible = AppDriver::sceneRect(view);
        for (QQuickItem *row : app.items(QStringLiteral("messageItem"))) {
            const auto *data = row->property("model").value<QObject *>();
            if (row->isVisible() && data && data->property("eventId").toString() == eventId
                && visible.intersects(AppDriver::sceneRect(row)))
                return row;
        }
        return nullptr;
    }

    AppDriver app;
};

} // namespace ostrel::testing
