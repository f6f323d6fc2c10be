#pragma once

// The whole program's window over a database that holds an account of the
// test homeserver, as the window benchmarks start it.

#include "features/accounts/app_driver.h"

#include <QAbstractItemModel>
#include <QQuickItem>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace ostrel::bench {

// The rows of the room list on the program's screen.
inline int roomsListed(testing::AppDriver &app)
{
    QQuickItem *list = app.item(QStringLiteral("roomList"));
    auto *model = list ? list->property("model").value<QAbstractItemModel *>() : nullptr;
    return model ? model->rowCount() : 0;
}

// The program started over `databasePath`, 1280 wide, once its room list
// shows `rooms` rooms; `bench` ends with an error when it never does.
inline std::unique_ptr<testing::AppDriver> startProgram(const QString &databasePath, int rooms, const char *bench)
{
    auto app = std::make_unique<testing::AppDriver>(databasePath);
    testing::AppDriver &started = *app;
    started.window()->resize(1280, 800);
    if (!QTest::qWaitFor([&] { return started.window()->width() == 1280 && roomsListed(started) >= rooms; }, 120000)) {
        std::fprintf(stderr, "%s: the room list never showed the account's %d rooms\n", bench, rooms);
        std::exit(1);
    }
    return app;
}

} // namespace ostrel::bench
