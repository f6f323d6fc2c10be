#pragma once

// Matrix spaces built on the test homeserver, and the rows a window shows of
// a space's hierarchy.

#include "features/accounts/app_driver.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room.h"
#include "matrix/rooms/room_admin.h"

#include <QAbstractItemModel>
#include <QJsonArray>

namespace ostrel::testing {

// A public room (a space with the type "m.space"), listed in the server's
// directory when `listed`.
inline QString createPublicRoom(matrix::MatrixClient &client, const QString &name, const QString &roomType = {}, bool listed = false)
{
    matrix::directory_requests::CreateRoomOptions options;
    options.name = name;
    options.preset = QStringLiteral("public_chat");
    if (listed)
        options.visibility = QStringLiteral("public");
    if (!roomType.isEmpty())
        options.roomType = roomType;
    return matrix::test::await(client.createRoom(options));
}

inline void addSpaceChild(matrix::MatrixClient &client, const QString &parent, const QString &child)
{
    matrix::test::waitForRoom(client, parent, matrix::Membership::Join);
    matrix::test::await(
        client.room(parent)->admin().setState(QStringLiteral("m.space.child"), child, {{"via", QJsonArray{"localhost"}}}));
}

// The model of the list view of that name.
inline QAbstractItemModel *listModel(AppDriver &app, const QString &listName)
{
    QQuickItem *list = app.item(listName);
    return list ? list->property("model").value<QAbstractItemModel *>() : nullptr;
}

// The rows of that list as name and depth, "Wing0".
inline QStringList hierarchyRows(AppDriver &app, const QString &listName)
{
    QStringList shown;
    QAbstractItemModel *nodes = listModel(app, listName);
    const QHash<int, QByteArray> roles = nodes ? nodes->roleNames() : QHash<int, QByteArray>{};
    for (int row = 0; nodes && row < nodes->rowCount(); ++row) {
        const QModelIndex index = nodes->index(row, 0);
        shown << index.data(roles.key("name")).toString() + index.data(roles.key("depth")).toString();
    }
    return shown;
}

} // namespace ostrel::testing
