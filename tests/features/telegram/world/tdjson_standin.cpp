// The stand-in Telegram world as a drop-in for TDLib's JSON library: the
// program loads it by the road it loads libtdjson.so (OSTREL_TDJSON names
// the file). The world comes from the fixture that OSTREL_TELEGRAM_WORLD
// names, or from the sample world beside this file. Its script (the other
// side's messages) starts with the first client. With OSTREL_TELEGRAM_INBOX
// naming a directory, each JSON file put there is one more message of the
// other side ({"account", "chat_id", "from", "text"}), sent and deleted.

#include "features/telegram/world/telegram_world.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

TelegramWorld &world()
{
    static TelegramWorld *instance = [] {
        const QByteArray path = qgetenv("OSTREL_TELEGRAM_WORLD");
        auto *loaded = new TelegramWorld(TelegramWorld::readFixture(
            path.isEmpty() ? QStringLiteral(OSTREL_SOURCE_DIR "/tests/features/telegram/world/fixtures/sample_world.json") : QString::fromLocal8Bit(path)));
        loaded->install();
        return loaded;
    }();
    return *instance;
}

void send(const QJsonObject &step)
{
    try {
        const QJsonValue from = step.value(QStringLiteral("from"));
        world().otherSideSends(step.value(QStringLiteral("account")).toInt(), step.value(QStringLiteral("chat_id")).toInteger(),
                               step.value(QStringLiteral("text")).toString(),
                               from.isUndefined() ? std::nullopt : std::optional<qint64>(from.toInteger()));
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "stand-in Telegram: %s\n", failure.what());
    }
}

// The threads of the script and of the inbox. Made after the world they
// feed, so they are stopped and joined at exit before it is destroyed.
std::vector<std::jthread> &workers()
{
    static std::vector<std::jthread> threads;
    return threads;
}

// Waits `delay`; false when the thread was asked to stop meanwhile.
bool pause(const std::stop_token &stop, std::chrono::milliseconds delay)
{
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    stopped.wait_for(lock, stop, delay, [] { return false; });
    return !stop.stop_requested();
}

// Plays the script on a thread of its own: each step waits its "after_ms"
// from the previous one.
void playScript(QJsonArray script)
{
    workers().emplace_back([script](std::stop_token stop) {
        for (const QJsonValue value : script) {
            const QJsonObject step = value.toObject();
            if (!pause(stop, std::chrono::milliseconds(step.value(QStringLiteral("after_ms")).toInteger())))
                return;
            send(step);
        }
    });
}

// Sends what arrives in the inbox, on a thread of its own.
void watchInbox(QString inbox)
{
    workers().emplace_back([inbox](std::stop_token stop) {
        while (pause(stop, std::chrono::milliseconds(200))) {
            const QDir directory(inbox);
            for (const QFileInfo &file : directory.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
                try {
                    send(TelegramWorld::readFixture(file.filePath()));
                } catch (const std::exception &failure) {
                    std::fprintf(stderr, "stand-in Telegram: %s\n", failure.what());
                }
                QFile::remove(file.filePath());
            }
        }
    });
}

TdJsonFunctions &functions()
{
    static TdJsonFunctions table = [] {
        world();
        return FakeTdJson::instance().functions();
    }();
    return table;
}

// Tells the program's loader that this library may be opened without deep
// binding, as a build with AddressSanitizer must: of its own code it exports
// the five entry points alone (tests/CMakeLists.txt hides the rest), so
// nothing of it stands in for the program's.
[[gnu::used, gnu::section(".ostrel_no_deepbind")]] const char noDeepBind[] = "";

} // namespace

extern "C" {

__attribute__((visibility("default"))) void *td_json_client_create()
{
    static bool scriptStarted = false;
    functions(); // the world and its fake first: the threads below end before them
    if (!scriptStarted) {
        scriptStarted = true;
        playScript(world().script());
        if (const QString inbox = qEnvironmentVariable("OSTREL_TELEGRAM_INBOX"); !inbox.isEmpty())
            watchInbox(inbox);
    }
    return functions().create();
}

__attribute__((visibility("default"))) void td_json_client_send(void *client, const char *request)
{
    functions().send(client, request);
}

__attribute__((visibility("default"))) const char *td_json_client_receive(void *client, double timeout)
{
    return functions().receive(client, timeout);
}

__attribute__((visibility("default"))) const char *td_json_client_execute(void *, const char *)
{
    return R"({"@type":"ok"})";
}

__attribute__((visibility("default"))) void td_json_client_destroy(void *client)
{
    functions().destroy(client);
}

}
