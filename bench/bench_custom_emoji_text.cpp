// Animated custom emoji in message texts: a Telegram chat of 50 texts, each
// with 6 custom emoji out of 12 (the stand-in world in-process), scrolled
// from its newest message to its oldest and back in 120 frames, in the
// conversation view under the display (Xvfb in the test set-up). The figure
// is the GUI thread's longest stall from the first step until 300 ms after
// the last: the longest gap between the ticks of a 1 ms timer on that
// thread. Baseline, in the same run: the same texts and steps where every
// emoji is a still picture. The ratio of the two is printed; the animated
// emoji are decoded and drawn off the GUI thread, so it stays near 1 (goal:
// at most 1.5).
// Run by hand: bench_custom_emoji_text

#include "features/chat/presentation/providers/chat_providers.h"
#include "features/rooms/domain/conversation_key.h"
#include "features/telegram/presentation/providers/telegram_providers.h"
#include "features/telegram/world/world_fixture.h"

#include "bench_report.h"
#include "frame_timing.h"
#include "telegram_bench_account.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QtQml>
#include <QTest>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const QString kAccount = QStringLiteral("tg_777000981");
constexpr int kMessages = 50;
constexpr int kEmojiKinds = 12;
constexpr int kEmojiPerText = 6;
constexpr int kSteps = 120;
constexpr int kCenter = 1; // ListView.Center
// Warm-up (both kinds of emoji), still pictures, animations.
constexpr qint64 kWarmUp = 501;
constexpr qint64 kStill = 502;
constexpr qint64 kAnimated = 503;

const QByteArray scene = R"(
import QtQuick
import QtQuick.Controls
import Ostrel

ApplicationWindow {
    width: 800
    height: 800
    visible: true
    property alias shown: loader.active
    property alias roomId: room.roomId

    ChatRoom { id: room }
    Loader {
        id: loader
        anchors.fill: parent
        active: false
        sourceComponent: MessageList { chatRoom: room }
    }
}
)";

QString emojiId(bool animated, int kind)
{
    return QString::number((animated ? 8100000000000000000LL : 8200000000000000000LL) + kind);
}

enum class Emoji { Still, Animated, Both };

// Texts of "🎉 " pieces, each piece one custom emoji; `Both` alternates
// texts of still and of animated ones.
QJsonArray emojiTexts(Emoji kinds)
{
    QJsonArray messages;
    for (int i = 1; i <= kMessages; ++i) {
        const bool animated = kinds == Emoji::Animated || (kinds == Emoji::Both && i % 2 == 0);
        QString text = QStringLiteral("Message %1: ").arg(i);
        QJsonArray entities;
        for (int e = 0; e < kEmojiPerText; ++e) {
            const QJsonObject type{{"@type", "textEntityTypeCustomEmoji"}, {"custom_emoji_id", emojiId(animated, (i + e) % kEmojiKinds)}};
            entities.append(QJsonObject{{"offset", text.size()}, {"length", 2}, {"type", type}});
            text += QStringLiteral("🎉 ");
        }
        const QJsonObject content{{"@type", "messageText"}, {"text", QJsonObject{{"text", text}, {"entities", entities}}}};
        messages.append(QJsonObject{{"id", i}, {"from", 101}, {"date", 1766000000 + i}, {"content", content}});
    }
    return messages;
}

QJsonObject world()
{
    QJsonArray files;
    QJsonArray emoji;
    for (int kind = 0; kind < kEmojiKinds; ++kind) {
        files.append(storedFile(100 + kind, QStringLiteral("still%1.png").arg(kind), "png"));
        files.append(storedFile(200 + kind, QStringLiteral("animated%1.tgs").arg(kind), "lottie"));
        emoji.append(QJsonObject{{"id", emojiId(false, kind)}, {"format", "webp"}, {"file", 100 + kind}});
        emoji.append(QJsonObject{{"id", emojiId(true, kind)}, {"format", "tgs"}, {"file", 200 + kind}});
    }
    QJsonArray chats;
    for (const auto &[chat, kinds] : {std::pair{kWarmUp, Emoji::Both}, {kStill, Emoji::Still}, {kAnimated, Emoji::Animated}})
        chats.append(QJsonObject{{"id", chat}, {"kind", "private"}, {"user_id", 101}, {"title", "Grace"}, {"messages", emojiTexts(kinds)}});
    return {{"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}}}},
            {"files", files},
            {"custom_emoji", emoji},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550009811"}, {"user", QJsonObject{{"id", 777000981}, {"first_name", "Ada"}}},
                                                {"chats", chats}}}}};
}

// The longest gap, in milliseconds, between two ticks of a 1 ms timer on
// the GUI thread while the list steps through its rows, one step a frame.
double longestStallWhileScrolling(QQuickWindow *window, QQuickItem *list)
{
    bench::GuiStallMeter stalls;
    int step = 0;
    QObject context;
    QObject::connect(window, &QQuickWindow::frameSwapped, &context, [&] {
        if (step >= kSteps)
            return;
        // Newest to oldest, then back.
        const int half = kSteps / 2;
        const int row = step < half ? step * (kMessages - 1) / (half - 1) : (kSteps - 1 - step) * (kMessages - 1) / (half - 1);
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, kCenter));
        ++step;
        window->update();
    });
    stalls.start();
    window->update();
    if (!bench::spinUntil([&] { return step >= kSteps; }))
        qFatal("the list did not scroll");
    bench::settle(300);
    return stalls.longestMs();
}

double scrollThrough(QQuickWindow *window, ProviderContainer &container, qint64 chat)
{
    const QString roomId = ConversationKey::of(QStringLiteral("telegram"), kAccount, QStringLiteral("tg_") + QString::number(chat));
    window->setProperty("shown", false);
    window->setProperty("roomId", roomId);
    window->setProperty("shown", true);
    const std::shared_ptr<RoomMessages> messages = container.read(timelineProvider, roomId);
    if (!messages || !bench::spinUntil([&] { return messages->count() == kMessages; }))
        qFatal("the chat did not open");
    auto *list = window->findChild<QQuickItem *>(QStringLiteral("messageList"));
    if (!list)
        qFatal("no message list");
    // The shown emoji resolved and, where animated, playing.
    bench::settle(1000);
    return longestStallWhileScrolling(window, list);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    bench::TelegramBenchWindow program(world(), kAccount, QStringLiteral("+15550009811"), scene);

    scrollThrough(program.window.get(), program.container, kWarmUp);
    const double still = scrollThrough(program.window.get(), program.container, kStill);
    const double animated = scrollThrough(program.window.get(), program.container, kAnimated);
    std::printf("%d texts of %d custom emoji (%d kinds), scrolled through in %d frames\n", kMessages, kEmojiPerText, kEmojiKinds, kSteps);
    std::printf("still pictures: longest GUI stall %.2f ms\n", still);
    std::printf("animated: longest GUI stall %.2f ms\n", animated);
    std::printf("ratio animated / still: %.2f\n", animated / still);
    bench::reportAtMost("custom emoji texts: longest GUI stall while scrolling, animated / still", animated / still, 1.5, "at most 1.5");
    return 0;
}
