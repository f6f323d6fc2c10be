// Opening a Telegram chat whose newest 50 messages are all photos, each
// download taking 5 s in the stand-in world, against opening a chat of 50
// texts, both in the program's conversation view (Xvfb in the test set-up):
// the time from asking for the chat to the first frame drawn with its page
// of 50 in the list. The page must not wait for its pictures, so the count
// of photos already filled in when it shows must be 0. Every opening is of
// a chat of its own, nothing of it loaded before; photo and text chats
// alternate, and each figure is the median of its openings.
// Goal: the photo page within 1.5x of the text page.
// Run by hand: scripts/headless build/bin/bench_telegram_media_page

#include "features/chat/presentation/providers/chat_providers.h"
#include "features/rooms/domain/conversation_key.h"
#include "features/telegram/data/telegram_timeline_repository.h"

#include "bench_report.h"
#include "frame_timing.h"
#include "telegram_bench_account.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickItem>
#include <QStandardPaths>
#include <QtQml>

#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

constexpr int kMessages = TelegramTimelineRepository::pageSize;
constexpr int kDownloadMs = 5000;
constexpr qint64 kPhotoChats = 1000;
constexpr qint64 kTextChats = 2000;
const QString kAccount = QStringLiteral("tg_777000961");

QJsonObject photoMessage(qint64 fileId, int i)
{
    const QJsonObject file{{"@type", "file"}, {"id", fileId}, {"local", QJsonObject{{"is_downloading_completed", false}, {"path", ""}}}};
    const QJsonObject size{{"width", 1280}, {"height", 960}, {"photo", file}};
    return {{"id", i}, {"from", 101}, {"date", 1766000000 + i},
            {"content", QJsonObject{{"@type", "messagePhoto"}, {"photo", QJsonObject{{"sizes", QJsonArray{size}}}}}}};
}

// `rounds` chats of 50 photos and as many of 50 texts.
QJsonObject world(int rounds)
{
    QJsonArray chats;
    QJsonArray files;
    for (int round = 0; round < rounds; ++round) {
        QJsonArray photos;
        QJsonArray texts;
        for (int i = 1; i <= kMessages; ++i) {
            const qint64 fileId = qint64(round) * kMessages + i;
            photos.append(photoMessage(fileId, i));
            files.append(QJsonObject{{"id", fileId}, {"name", QStringLiteral("photo%1.jpg").arg(fileId)}, {"kind", "jpeg"}, {"delay_ms", kDownloadMs}});
            texts.append(QJsonObject{{"id", i}, {"from", 101}, {"date", 1766000000 + i}, {"text", QStringLiteral("A line of text number %1").arg(i)}});
        }
        chats.append(QJsonObject{{"id", kPhotoChats + round}, {"kind", "private"}, {"user_id", 101}, {"title", "Photos"}, {"messages", photos}});
        chats.append(QJsonObject{{"id", kTextChats + round}, {"kind", "private"}, {"user_id", 101}, {"title", "Texts"}, {"messages", texts}});
    }
    return {{"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}}}},
            {"files", files},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550009611"}, {"user", QJsonObject{{"id", 777000961}, {"first_name", "Ada"}}},
                                                {"chats", chats}}}}};
}

int filledIn(const RoomMessages &messages)
{
    int filled = 0;
    for (int row = 0; row < messages.count(); ++row)
        filled += messages.at(row).mediaUrl.has_value() ? 1 : 0;
    return filled;
}

QQuickItem *messageList(QQuickWindow *window)
{
    return window->findChild<QQuickItem *>(QStringLiteral("messageList"));
}

// Milliseconds from asking for the chat to the first frame of its page of
// 50 in the conversation view; counts the photos filled in by then.
double openPage(bench::TelegramBenchWindow &program, qint64 chat, int *filled)
{
    QQuickWindow *window = program.window.get();
    const QString roomId = ConversationKey::of(QStringLiteral("telegram"), kAccount, QStringLiteral("tg_") + QString::number(chat));
    window->setProperty("shown", false);
    std::shared_ptr<RoomMessages> messages;
    const double ms = bench::untilShownFrame(window, [&] {
        window->setProperty("roomId", roomId);
        window->setProperty("shown", true);
        messages = program.container.read(timelineProvider, roomId);
    }, [&] {
        // Every message in the model, and as many rows in the list.
        QQuickItem *list = messageList(window);
        return messages && messages->count() == kMessages && list && list->property("count").toInt() >= kMessages;
    }, "the chat's page");
    bench::requireCount("bench_telegram_media_page: messages in the page", messages ? messages->count() : 0, kMessages);
    *filled += filledIn(*messages);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    // One more round than is sampled: the first pays for the components' first use.
    const int rounds = bench::samples(41);
    bench::TelegramBenchWindow program(world(rounds + 1), kAccount, QStringLiteral("+15550009611"), bench::messageListScene);

    int filledWhenShown = 0;
    int textsFilled = 0;
    openPage(program, kPhotoChats + rounds, &filledWhenShown);
    openPage(program, kTextChats + rounds, &textsFilled);
    std::vector<double> photoPages;
    std::vector<double> textPages;
    for (int round = 0; round < rounds; ++round) {
        photoPages.push_back(openPage(program, kPhotoChats + round, &filledWhenShown));
        textPages.push_back(openPage(program, kTextChats + round, &textsFilled));
    }
    bench::requireCount("photos filled in before their page showed", filledWhenShown, 0);
    const double photos = bench::percentile(photoPages, 50);
    const double texts = bench::percentile(textPages, 50);
    std::printf("first frame of a page of 50 photos (downloads of %d ms each): %.2f ms; of a page of 50 texts: %.2f ms (medians of %d)\n",
                kDownloadMs, photos, texts, rounds);
    bench::reportAtMost("Telegram page of 50 photos (5 s downloads) / page of 50 texts, to its first frame", photos / texts, 1.5, "at most 1.5");
    return 0;
}
