// A live burst in an open Telegram chat: the other side sends 1,000
// messages at once, 20 microseconds apart (the stand-in world in-process,
// sending from a thread of its own, as the network would) while the
// conversation view shows the chat under the display (Xvfb in the test
// set-up). The figure is the GUI
// thread's longest stall from the first message until the last is shown and
// drawn: the longest gap between the ticks of a 1 ms timer on that thread.
// Baseline, in the same run: the same burst through the same Telegram
// timeline into a bare ListView with a text delegate over the same model.
// Goals: the longest stall at most 16 ms (one frame at 60 Hz), and at most
// 3 times the bare list's.
// Run by hand: bench_telegram_message_burst

#include "features/chat/presentation/providers/chat_providers.h"
#include "features/rooms/domain/conversation_key.h"
#include "features/telegram/presentation/providers/telegram_providers.h"

#include "bench_report.h"
#include "frame_timing.h"
#include "telegram_bench_account.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QtQml>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <thread>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const QString kAccount = QStringLiteral("tg_777000951");
constexpr int kShownBefore = 50;
// Warm-up, bare list, conversation view.
constexpr qint64 kChats[] = {301, 302, 303};

int burstSize()
{
    return bench::shortMode() ? 100 : 1000;
}


QJsonObject world()
{
    QJsonArray chats;
    for (const qint64 chat : kChats) {
        QJsonArray messages;
        for (int i = 1; i <= kShownBefore; ++i)
            messages.append(QJsonObject{{"id", i}, {"from", 101}, {"date", 1766000000 + i}, {"text", QStringLiteral("Earlier message %1").arg(i)}});
        chats.append(QJsonObject{{"id", chat}, {"kind", "private"}, {"user_id", 101}, {"title", "Grace"}, {"messages", messages}});
    }
    return {{"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}}}},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550009511"}, {"user", QJsonObject{{"id", 777000951}, {"first_name", "Ada"}}},
                                                {"chats", chats}}}}};
}

struct Stalls
{
    double longestMs = 0;
    // Of which the longest drawing of one frame (synchronising the scene to
    // the frame shown), which the software renderer here does on the GUI
    // thread.
    double longestFrameMs = 0;
};

// The longest gap, in milliseconds, between two ticks of a 1 ms timer from
// `start` until `done` holds and 300 ms more have passed (the last frames).
Stalls longestStall(QQuickWindow *window, const std::function<void()> &start, const std::function<bool()> &done)
{
    QElapsedTimer frame;
    qint64 longestFrame = 0;
    QObject context;
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, &context, [&] { frame.start(); }, Qt::DirectConnection);
    QObject::connect(window, &QQuickWindow::frameSwapped, &context, [&] {
        if (frame.isValid())
            longestFrame = std::max(longestFrame, frame.nsecsElapsed());
    }, Qt::DirectConnection);
    bench::GuiStallMeter stalls;
    stalls.start();
    start();
    if (!bench::spinUntil(done))
        qFatal("the burst did not arrive");
    bench::settle(300);
    return {stalls.longestMs(), double(longestFrame) / 1e6};
}

Stalls burstInto(QQuickWindow *window, ProviderContainer &container, TelegramWorld &telegram, qint64 chat, bool bare, int count)
{
    const QString roomId = ConversationKey::of(QStringLiteral("telegram"), kAccount, QStringLiteral("tg_") + QString::number(chat));
    window->setProperty("shown", false);
    window->setProperty("bare", bare);
    window->setProperty("roomId", roomId);
    window->setProperty("shown", true);
    const std::shared_ptr<RoomMessages> messages = container.read(timelineProvider, roomId);
    if (!messages || !bench::spinUntil([&] { return messages->count() == kShownBefore; }))
        qFatal("the chat did not open");
    bench::settle(300);
    std::thread sender;
    const Stalls stall = longestStall(
        window,
        [&] {
            sender = std::thread([&telegram, chat, count] {
                for (int i = 0; i < count; ++i) {
                    telegram.otherSideSends(0, chat, QStringLiteral("Burst message %1").arg(i));
                    // The stand-in answers the program's own requests (the
                    // chat is marked read as messages arrive) under the lock
                    // that this loop takes for every message. Back to back,
                    // it kept that lock from the GUI thread for up to 15 ms;
                    // TDLib queues a request and never waits for incoming
                    // traffic.
                    std::this_thread::sleep_for(std::chrono::microseconds(20));
                }
            });
        },
        [&] { return messages->count() == kShownBefore + count; });
    sender.join();
    bench::requireCount("bench_telegram_message_burst: messages shown", messages->count(), kShownBefore + count);
    return stall;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    bench::TelegramBenchWindow program(world(), kAccount, QStringLiteral("+15550009511"), bench::messageListScene);

    const int count = burstSize();
    burstInto(program.window.get(), program.container, program.world, kChats[0], false, count / 10);
    const Stalls bareStalls = burstInto(program.window.get(), program.container, program.world, kChats[1], true, count);
    const Stalls viewStalls = burstInto(program.window.get(), program.container, program.world, kChats[2], false, count);
    const double bare = bareStalls.longestMs;
    const double view = viewStalls.longestMs;
    std::printf("burst of %d live messages into an open chat of %d\n", count, kShownBefore);
    std::printf("bare list: longest GUI stall %.2f ms (longest frame drawn %.2f ms)\n", bare, bareStalls.longestFrameMs);
    std::printf("conversation view: longest GUI stall %.2f ms (longest frame drawn %.2f ms; goal: at most 16 ms)\n", view,
                viewStalls.longestFrameMs);
    std::printf("ratio conversation view / bare list: %.2f\n", view / bare);
    bench::reportAtMost("telegram burst: longest GUI stall of the conversation view, ms", view, 16, "at most 16 ms");
    bench::reportAtMost("telegram burst: longest GUI stall, conversation view / bare list", view / bare, 3, "at most 3");
    return 0;
}
