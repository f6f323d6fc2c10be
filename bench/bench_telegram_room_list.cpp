// Telegram chats in the merged room list at scale: 25 Telegram accounts of
// 200 chats each (5,000 chats, from the stand-in world in-process) beside a
// Matrix account of 1,000 rooms.
//
// First fill: the time until the merged list holds every account's chats,
// against fetching and building the same rows alone (every account's
// repository at once, no list). One chat update: the time from the other
// side's message to the merged list's change, against the same message to
// an account whose source stands alone (its one row read again, no list).
// Both with the throttle at 0, so that it is the work that is timed. Counts
// the chats read again per update (only the one should be).
// Goals: both ratios at most 2; 1 chat read per update.
// Run by hand: bench_telegram_room_list

#include "features/rooms/data/matrix_room_source.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/telegram/data/telegram_room_repository.h"
#include "features/telegram/presentation/providers/telegram_room_list_protocol.h"
#include "features/telegram/world/signed_in_client.h"
#include "matrix/client/matrix_client.h"
#include "matrix/store/client_store.h"

#include "bench_report.h"
#include "frame_timing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// World and client indices run from 0 to 25: 0 to 24 are the listed accounts, and index
// kListedAccounts is the extra one kept out of the list.
constexpr int kListedAccounts = 25;
constexpr int kChatsPerAccount = 200;
constexpr int kMatrixRooms = 1000;
constexpr int kFills = 5;
constexpr int kUpdates = 41;

// Ids stay unique across accounts only while an account has fewer than 1,000 chats: account 3,
// chat 7 gives -1000000003007.
qint64 chatIdOf(int account, int chat)
{
    return -(1000000000000 + qint64(account) * 1000 + chat);
}

QString phoneOf(int account)
{
    // Pads the account to four digits so that every number has the same length: account 7 becomes
    // +15550100007. World and sign-in both call this, so the numbers match.
    return QStringLiteral("+1555010%1").arg(account, 4, 10, QLatin1Char('0'));
}

// The listed accounts, then the one whose source stands alone.
QJsonObject world()
{
    QJsonArray accounts;
    // The bound is inclusive, which makes 26 accounts; the last one has the same number of chats
    // as the others, so its updates are comparable.
    for (int account = 0; account <= kListedAccounts; ++account) {
        QJsonArray chats;
        for (int chat = 0; chat < kChatsPerAccount; ++chat) {
            // Every third chat is a basic group (67 of 200) and unread counts cycle from 0 to 3.
            // Last messages lie a minute apart within an account, and the account number shifts
            // them by seconds. As it stays below 60, no two chats start with the same date.
            chats.append(QJsonObject{{"id", chatIdOf(account, chat)}, {"kind", chat % 3 ? "supergroup" : "basic_group"},
                                     {"title", QStringLiteral("Chat %1 of account %2").arg(chat).arg(account)}, {"unread_count", chat % 4},
                                     {"messages", QJsonArray{QJsonObject{{"id", 1}, {"from", 101}, {"date", 1700000000 + chat * 60 + account},
                                                                         {"text", QStringLiteral("Message about the plans for the week")}}}}});
        }
        accounts.append(QJsonObject{{"phone", phoneOf(account)}, {"user", QJsonObject{{"id", qint64(900000 + account)}}}, {"chats", chats}});
    }
    return {{"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}}}}, {"accounts", accounts}};
}

// One sync response that joins every room at once, each with a name and a single message. Its
// timestamps are in milliseconds where the Telegram dates are in seconds, so the rooms' times, one
// second apart, overlap those of the oldest Telegram chats.
QJsonObject matrixSync()
{
    QJsonObject joined;
    for (int room = 0; room < kMatrixRooms; ++room) {
        const QString id = QStringLiteral("!room%1:bench").arg(room);
        const QJsonArray state{QJsonObject{{"type", "m.room.name"}, {"state_key", ""}, {"sender", "@someone:bench"},
                                           {"content", QJsonObject{{"name", QStringLiteral("Room %1").arg(room)}}},
                                           {"event_id", QStringLiteral("$name-%1").arg(room)}, {"origin_server_ts", 1}}};
        const QJsonArray timeline{QJsonObject{{"type", "m.room.message"}, {"sender", "@someone:bench"},
                                              {"content", QJsonObject{{"msgtype", "m.text"}, {"body", "hello"}}},
                                              {"event_id", QStringLiteral("$m-%1").arg(room)}, {"origin_server_ts", qint64(1700000000000) + room * 1000}}};
        joined.insert(id, QJsonObject{{"state", QJsonObject{{"events", state}}}, {"timeline", QJsonObject{{"events", timeline}}}});
    }
    return {{"next_batch", "s0"}, {"rooms", QJsonObject{{"join", joined}}}};
}

template <typename T>
T wait(QCoro::Task<T> task)
{
    // Runs the event loop until the task finishes, so code outside a coroutine can block on it.
    return QCoro::waitFor(std::move(task));
}

// A condition to poll: false both while the room is not yet among the first 64 rows and while it
// still shows an older preview. The limit keeps the polling itself from scanning all 6,000 rows
// inside the timed span.
bool nearTheTop(const QList<OstrelRoomSummary> &rows, const QString &roomId, const QString &preview)
{
    for (qsizetype i = 0; i < std::min<qsizetype>(rows.size(), 64); ++i) {
        if (rows[i].roomId == roomId)
            return rows[i].lastMessagePreview == preview;
    }
    return false;
}

// Takes a copy, so the caller's order is kept. Needs at least one sample; with 41 it picks index
// 20, and with an even count the upper of the middle two.
double median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Counts the getChat requests logged from index `from` on. The caller takes the log's size before
// an update and passes it here, so earlier requests are left out.
qsizetype chatsRead(qsizetype from)
{
    const QList<QJsonObject> sent = FakeTdJson::instance().sent();
    return std::count_if(sent.begin() + from, sent.end(), [](const QJsonObject &request) { return request.value("@type") == "getChat"; });
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    TelegramWorld telegram(world());
    telegram.install();
    std::vector<std::shared_ptr<TdLibClient>> clients;
    for (int account = 0; account <= kListedAccounts; ++account)
        clients.push_back(signedInClient(telegram, dir.filePath(QStringLiteral("tdlib%1").arg(account)), phoneOf(account)));

    auto store = QCoro::waitFor(matrix::ClientStore::open(dir.filePath(QStringLiteral("matrix.sqlite")), QStringLiteral("bench")));
    auto matrixClient = std::make_shared<matrix::MatrixClient>(QStringLiteral("bench"), store);
    matrixClient->processSync(matrixSync());
    // Lets work queued by the sync run now rather than inside the first timed span.
    QCoreApplication::processEvents();

    // 1,000 + 25 * 200 = 6,000 rows. The stand-alone account is not added to the list, so its
    // chats are not counted.
    const int allRows = kMatrixRooms + kListedAccounts * kChatsPerAccount;

    // First fill.
    std::vector<double> fills;
    std::vector<double> fetchesAlone;
    std::unique_ptr<RoomListNotifier> list;
    std::unique_ptr<TelegramRoomListProtocol> protocol;
    for (int round = 0; round < kFills; ++round) {
        // A protocol of its own each time: no rows cached from the last fill.
        protocol = std::make_unique<TelegramRoomListProtocol>(0ms);
        QElapsedTimer timer;
        timer.start();
        // Tasks and repositories are kept in vectors until all have answered: the fetches overlap,
        // as the sources' do in the list, and no repository goes away while its fetch is running.
        std::vector<QCoro::Task<QList<OstrelRoomSummary>>> fetches;
        std::vector<std::unique_ptr<TelegramRoomRepository>> repositories;
        int fetched = 0;
        for (int account = 0; account < kListedAccounts; ++account) {
            repositories.push_back(std::make_unique<TelegramRoomRepository>(clients[account], telegram.accountUserIdOf(account)));
            fetches.push_back(repositories.back()->getRoomSummaries());
            fetches.back().then([&fetched](const QList<OstrelRoomSummary> &rows) { fetched += int(rows.size()); });
        }
        if (!bench::spinUntil([&] { return fetched == kListedAccounts * kChatsPerAccount; }))
            return 1;
        fetchesAlone.push_back(double(timer.nsecsElapsed()));

        list = std::make_unique<RoomListNotifier>();
        // The Matrix source goes in before the timer restarts, so adding it is not part of the
        // fill's time.
        list->addSource(new MatrixRoomSource(matrixClient, QStringLiteral("@bench:bench")));
        timer.restart();
        for (int account = 0; account < kListedAccounts; ++account)
            list->addSource(protocol->sourceOf(clients[account], telegram.accountUserIdOf(account)));
        if (!bench::spinUntil([&] { return list->rooms().size() == allRows; }))
            return 1;
        fills.push_back(double(timer.nsecsElapsed()));
        QCoreApplication::processEvents();
    }

    // One chat update, in the list and alone.
    std::unique_ptr<FetchedRoomSource> alone(protocol->sourceOf(clients[kListedAccounts], telegram.accountUserIdOf(kListedAccounts)));
    // All rows must be there before the updates start, since the polling below dereferences the
    // row it looks up.
    if (!bench::spinUntil([&] { return alone->rows().size() == kChatsPerAccount; }))
        return 1;
    std::vector<double> inList;
    std::vector<double> byItself;
    std::vector<double> read;
    for (int round = 0; round < kUpdates; ++round) {
        // 37 shares no factor with 200, so the 41 rounds touch 41 different chats (0, 37, 74, 111,
        // 148, 185, 22 and so on), and no chat is updated twice in the same account.
        const int chat = (round * 37) % kChatsPerAccount;
        const QString standAloneRoom = TelegramRoomRepository::roomIdOf(chatIdOf(kListedAccounts, chat));
        QElapsedTimer timer;
        timer.start();
        telegram.otherSideSends(kListedAccounts, chatIdOf(kListedAccounts, chat), QStringLiteral("Alone %1").arg(round));
        if (!bench::spinUntil([&] { return alone->row(standAloneRoom)->lastMessagePreview == QStringLiteral("Alone %1").arg(round); }))
            return 1;
        byItself.push_back(double(timer.nsecsElapsed()));

        const int account = round % kListedAccounts;
        const QString listedRoom = TelegramRoomRepository::roomIdOf(chatIdOf(account, chat));
        // Taken after the stand-alone row has changed, so the read that brought that change is not
        // counted for the list.
        const qsizetype sentBefore = FakeTdJson::instance().sent().size();
        timer.restart();
        telegram.otherSideSends(account, chatIdOf(account, chat), QStringLiteral("Listed %1").arg(round));
        // Rows of one second tie: the new one is among the first few.
        if (!bench::spinUntil([&] { return nearTheTop(list->rooms(), listedRoom, QStringLiteral("Listed %1").arg(round)); }))
            return 1;
        inList.push_back(double(timer.nsecsElapsed()));
        // Requests still queued behind the list's change get their chance to be sent before the
        // count is taken.
        QCoreApplication::processEvents();
        read.push_back(double(chatsRead(sentBefore)));
    }

    // Samples are in nanoseconds; the ratios need no conversion, and the printed times are divided
    // by 1e6 for milliseconds.
    const double fill = median(fills);
    const double fetchAlone = median(fetchesAlone);
    const double update = median(inList);
    const double updateAlone = median(byItself);
    std::printf("rows in the merged list: %d (%d Telegram chats, %d Matrix rooms)\n", allRows, kListedAccounts * kChatsPerAccount, kMatrixRooms);
    std::printf("fetching and building the Telegram rows alone: median %.1f ms\n", fetchAlone / 1e6);
    std::printf("first fill of the merged list: median %.1f ms\n", fill / 1e6);
    std::printf("ratio first fill / rows alone: %.2f (goal: at most 2)\n", fill / fetchAlone);
    std::printf("one chat update, its row alone: median %.3f ms\n", updateAlone / 1e6);
    std::printf("one chat update in the merged list: median %.3f ms\n", update / 1e6);
    std::printf("ratio update in the list / row alone: %.2f (goal: at most 2)\n", update / updateAlone);
    std::printf("chats read again per update: %.0f (goal: 1)\n", median(read));
    bench::reportAtMost("telegram room list: first fill of 5,000 chats beside 1,000 rooms / their rows alone", fill / fetchAlone, 2, "at most 2");
    bench::reportAtMost("telegram room list: one chat update in the merged list / its row alone", update / updateAlone, 2, "at most 2");
    // Judged by the worst round, not the median printed above: a single update that reads two
    // chats misses the goal.
    const double mostRead = *std::max_element(read.begin(), read.end());
    bench::report("telegram room list: chats read again per update (most)", mostRead, "1", mostRead == 1);
    // The list and the lone source go first, so neither still uses a client when it is destroyed.
    // Each destroy is waited for while the application and the temporary directory still exist.
    list.reset();
    alone.reset();
    for (const std::shared_ptr<TdLibClient> &client : clients)
        wait(client->destroy());
    return 0;
}
