// Opening a Telegram chat whose newest 50 messages are all photos, each
// download taking 5 s in the stand-in world, against opening a chat of 50
// texts: the time from asking for the chat to its page of 50 in the list.
// The page must not wait for its pictures, so the count of photos already
// filled in when it shows must be 0.
// Goal: the photo page within 1.5x of the text page.
// Run by hand: bench_telegram_media_page

#include "bench_report.h"
#include "frame_timing.h"
#include "features/accounts/account_test_support.h"
#include "features/rooms/domain/conversation_key.h"
#include "features/telegram/presentation/providers/telegram_timeline_notifier.h"
#include "features/telegram/world/signed_in_accounts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>

#include <algorithm>
#include <vector>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

constexpr int kMessages = TelegramTimelineRepository::pageSize;
constexpr int kDownloadMs = 5000;
const QString kAccount = QStringLiteral("tg_777000961");

QJsonObject world()
{
    QJsonArray photos;
    QJsonArray texts;
    QJsonArray files;
    for (int i = 1; i <= kMessages; ++i) {
        const QJsonObject file{{"@type", "file"}, {"id", i}, {"local", QJsonObject{{"is_downloading_completed", false}, {"path", ""}}}};
        const QJsonObject size{{"width", 1280}, {"height", 960}, {"photo", file}};
        photos.append(QJsonObject{{"id", i}, {"from", 101}, {"date", 1766000000 + i},
                                  {"content", QJsonObject{{"@type", "messagePhoto"}, {"photo", QJsonObject{{"sizes", QJsonArray{size}}}}}}});
        texts.append(QJsonObject{{"id", i}, {"from", 101}, {"date", 1766000000 + i}, {"text", QStringLiteral("A line of text number %1").arg(i)}});
        files.append(QJsonObject{{"id", i}, {"name", QStringLiteral("photo%1.jpg").arg(i)}, {"kind", "jpeg"}, {"delay_ms", kDownloadMs}});
    }
    const QJsonArray chats{QJsonObject{{"id", 1}, {"kind", "private"}, {"user_id", 101}, {"title", "Photos"}, {"messages", photos}},
                           QJsonObject{{"id", 2}, {"kind", "private"}, {"user_id", 101}, {"title", "Texts"}, {"messages", texts}}};
    return {{"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}}}},
            {"files", files},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550009611"}, {"user", QJsonObject{{"id", 777000961}, {"first_name", "Ada"}}},
                                                {"chats", chats}}}}};
}

double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

int filledIn(const RoomMessages &messages)
{
    int filled = 0;
    for (int row = 0; row < messages.count(); ++row)
        filled += messages.at(row).mediaUrl.has_value() ? 1 : 0;
    return filled;
}

// The time until the room's page of 50 is in its list, on a notifier of its
// own (nothing loaded before); counts the photos filled in by then.
double openPage(const std::shared_ptr<TelegramClientManager> &manager, const QString &roomId, int *filled)
{
    auto timelines = std::make_shared<TelegramTimelineNotifier>(manager);
    const std::shared_ptr<RoomMessages> messages = timelines->messages(roomId);
    QElapsedTimer timer;
    double shown = 0;
    // The moment the rows are in, as the view sees it.
    QObject::connect(messages.get(), &RoomMessages::inserted, messages.get(), [&] {
        if (messages->count() == kMessages && shown == 0) {
            shown = double(timer.nsecsElapsed());
            *filled += filledIn(*messages);
        }
    });
    timer.start();
    timelines->ensureTimeline(roomId);
    if (!bench::spinUntil([&] { return shown > 0; }))
        std::exit(1);
    return shown;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDir(supportDirectory()).removeRecursively();
    QDir().mkpath(supportDirectory());
    signedInBefore(kAccount, "+15550009611");
    TelegramWorld telegram(world());
    telegram.install();
    auto manager = std::make_shared<TelegramClientManager>(FakeTdJson::instance().binding(), QStringLiteral("2.5.0"));
    QCoro::waitFor(manager->restoreClient(telegramAccount(kAccount)));
    bench::requireCount("Telegram clients", qint64(manager->clients().size()), 1);

    const int rounds = bench::samples(41);
    std::vector<double> photoPages;
    std::vector<double> textPages;
    int filledWhenShown = 0;
    int textsFilled = 0;
    for (int round = 0; round < rounds; ++round) {
        photoPages.push_back(openPage(manager, ConversationKey::of(QStringLiteral("telegram"), kAccount, QStringLiteral("tg_1")), &filledWhenShown));
        textPages.push_back(openPage(manager, ConversationKey::of(QStringLiteral("telegram"), kAccount, QStringLiteral("tg_2")), &textsFilled));
    }
    bench::requireCount("photos filled in before their page showed", filledWhenShown, 0);
    const double ratio = median(photoPages) / median(textPages);
    std::printf("page of 50 photos (downloads of %d ms each): %.2f ms; page of 50 texts: %.2f ms (medians of %d)\n", kDownloadMs,
                median(photoPages) / 1e6, median(textPages) / 1e6, rounds);
    bench::reportAtMost("Telegram page of 50 photos (5 s downloads) / page of 50 texts", ratio, 1.5, "at most 1.5");
    QCoro::waitFor(manager->disposeAll());
    return 0;
}
