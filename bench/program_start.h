#pragma once

// The whole program's window over a database that holds an account of the
// test homeserver, as the window benchmarks start it; and a home of a run's
// own for the real program started as a process of its own.

#include "features/accounts/app_driver.h"

#include <QAbstractItemModel>
#include <QTemporaryDir>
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

// A home of the run's own, for this program and those it starts: their
// database, stores and single-instance lock are apart from any other run's.
inline void usePrivateHome(const QTemporaryDir &home)
{
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral(".cache")).toUtf8());
}

} // namespace ostrel::bench
