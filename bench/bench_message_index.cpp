// Indexing 100,000 messages through the message index service (events of a
// room handed over as an open timeline does, 100 at a time: sorting,
// qualifying, the searchable body, one transaction per batch on the
// database's worker) against a bare loop of prepared statements that writes
// the same rows into the same tables of another file, in transactions of
// the same size. Prints the ratio of the two (goal: at most 1.5).
//
// The client knows none of the rooms, so display names are the senders' ids.
// Run by hand, under scripts/headless (the client store asks the secret
// service for its key): scripts/headless build/bin/bench_message_index

#include "features/search/data/message_index_service.h"
#include "matrix/store/client_store.h"

#include "bench_report.h"
#include "message_store_fill.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

constexpr int kMessages = 100'000;
constexpr int kBatch = 100;
constexpr int kRepetitions = 3;

matrix::RoomEvent toEvent(const GeneratedMessage &message)
{
    matrix::RoomEvent event;
    event.eventId = QString::fromUtf8(message.eventId);
    event.roomId = QString::fromUtf8(message.roomId);
    event.type = QStringLiteral("m.room.message");
    event.sender = QStringLiteral("@sender:example.org");
    event.originServerTs = message.sentAt * 1000;
    event.content = {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QString::fromUtf8(message.body)}};
    return event;
}

// A logged-in client that reaches no server.
std::shared_ptr<matrix::MatrixClient> offlineClient(const QTemporaryDir &dir)
{
    auto store = QCoro::waitFor(matrix::ClientStore::open(dir.filePath(QStringLiteral("store.sqlite")), QStringLiteral("bench-index")));
    auto client = std::make_shared<matrix::MatrixClient>(QStringLiteral("bench-index"), store);
    QCoro::waitFor(client->init({QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("@me:example.org"), QStringLiteral("token"),
                                 QStringLiteral("DEV")}));
    client->stopSync();
    return client;
}

double serviceSeconds(const std::shared_ptr<matrix::MatrixClient> &client, const QString &path,
                      const std::vector<QList<matrix::RoomEvent>> &batches)
{
    createSchema(path);
    auto database = std::make_shared<OstrelDatabase>(path);
    MessageIndexService service(client, database);
    std::size_t written = 0;
    QObject::connect(&service, &MessageIndexService::batchFinished, [&written] { ++written; });
    QElapsedTimer timer;
    timer.start();
    for (const auto &batch : batches)
        service.indexEvents(batch, batch.front().roomId);
    while (written < batches.size())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (QCoro::waitFor(database->messagesDao().getIndexedCount()) != kMessages)
        std::fprintf(stderr, "the service did not index every message\n");
    return seconds;
}

double bareSeconds(const QString &path, const std::vector<GeneratedMessage> &messages)
{
    createSchema(path);
    QElapsedTimer timer;
    timer.start();
    {
        BareIndexWriter writer(path, kBatch);
        for (const auto &message : messages)
            writer.write(message);
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const auto client = offlineClient(dir);

    std::vector<GeneratedMessage> messages;
    std::vector<QList<matrix::RoomEvent>> batches;
    MessageGenerator generator;
    for (int i = 0; i < kMessages; ++i) {
        messages.push_back(generator.next());
        // One room per batch, as one timeline update brings them.
        messages.back().roomId = "!room" + QByteArray::number(i / kBatch % kRooms) + ":example.org";
        if (i % kBatch == 0)
            batches.emplace_back();
        batches.back().prepend(toEvent(messages.back())); // timelines hold the newest first
    }

    std::vector<double> service;
    std::vector<double> bare;
    const int repetitions = bench::samples(kRepetitions);
    for (int round = 0; round < repetitions; ++round) {
        // Each side first in turn, so that neither always meets a cold cache.
        const auto timeService = [&] { service.push_back(serviceSeconds(client, dir.filePath(QStringLiteral("service%1.sqlite").arg(round)), batches)); };
        const auto timeBare = [&] { bare.push_back(bareSeconds(dir.filePath(QStringLiteral("bare%1.sqlite").arg(round)), messages)); };
        if (round % 2 == 0) {
            timeService();
            timeBare();
        } else {
            timeBare();
            timeService();
        }
    }
    std::sort(service.begin(), service.end());
    std::sort(bare.begin(), bare.end());
    const double serviceMedian = service[repetitions / 2];
    const double bareMedian = bare[repetitions / 2];
    std::printf("indexing %d messages: service / bare prepared statements (goal: at most 1.5)\n  ratio %.3f  (service %.2f s, bare %.2f s)\n",
                kMessages, serviceMedian / bareMedian, serviceMedian, bareMedian);
    bench::reportAtMost("message index: indexing service / bare prepared statements", serviceMedian / bareMedian, 1.5, "at most 1.5");
    QCoro::waitFor(client->dispose());
    return 0;
}
