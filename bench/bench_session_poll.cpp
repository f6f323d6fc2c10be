// One Session poll that finds 1,000 waiting messages across 50 conversations,
// against the stand-in service-node network. In one run, for the same kind
// of items: the poll of a signed-in identity whose conversations live in
// the local database, with the merged room list and one of its conversations open
// following it (fetched, opened, decoded, stored and shown), against
// fetching the same number of items from the same network and opening and
// decoding them alone (the median of each). Also the longest stall of the
// event loop while any of the polls runs, as a 1 ms timer sees it.
// Goals: at most 2x fetching and decrypting alone; a stall of at most 16 ms.
// Run by hand: scripts/bench bench_session_poll

#include "app/protocol_registration.h"
#include "database/database_provider.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/rooms/domain/conversation_key.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/session/data/session_crypto.h"
#include "features/session/data/session_message_codec.h"
#include "features/session/presentation/providers/session_providers.h"

#include "bench_report.h"
#include "features/session/service_node_network.h"
#include "matrix/matrix_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace ostrel;
using namespace ostrel::session;
using ostrel::matrix::test::await;
using ostrel::session::test::ServiceNodeNetwork;

namespace {

constexpr int kMessages = 1000;
constexpr int kConversations = 50;

struct Sample
{
    double pollMs = 0;
    double aloneMs = 0;
    double stallMs = 0;
};

bool inject(ServiceNodeNetwork &network, const QString &sessionId, const QByteArray &envelope)
{
    QTemporaryFile file;
    if (!file.open())
        return false;
    file.write(envelope.toBase64());
    file.flush();
    return network.run(QStringLiteral("inject %1 %2").arg(sessionId, file.fileName()));
}

// 1,000 messages from 50 senders, sealed to `to`, waiting on its swarm; the
// first sender's Session ID.
QString fill(ServiceNodeNetwork &network, const SessionKeypair &to)
{
    std::vector<SessionKeypair> senders;
    for (int i = 0; i < kConversations; ++i)
        senders.push_back(SessionKeypair::generate());
    for (int i = 0; i < kMessages; ++i) {
        const QByteArray plaintext = SessionMessageCodec::encode(QStringLiteral("Message %1 of the plans for the week").arg(i),
                                                                 senders[i % kConversations].sessionId());
        if (!inject(network, to.sessionId(), SessionCrypto::encryptForRecipient(plaintext, to.x25519PublicKeyBytes()))) {
            std::fprintf(stderr, "the stand-in network refused an item\n");
            std::exit(1);
        }
    }
    return senders.front().sessionId();
}

// Fetching the items from one node of the swarm and opening them, nothing more.
double fetchAndDecryptAlone(ServiceNodeNetwork &network, const SessionKeypair &own)
{
    StorageApi storage(network.config(std::chrono::seconds(30)));
    const ServiceNode node = network.node(network.swarmOf(own.sessionId()).front());
    QElapsedTimer clock;
    clock.start();
    const RetrieveResult fetched = await(storage.retrieveMessages(own, std::nullopt, node));
    int opened = 0;
    for (const StoredMessage &item : fetched.messages)
        opened += SessionMessageCodec::decode(SessionCrypto::decryptIncoming(item.data, own), item.hash) ? 1 : 0;
    const double ms = clock.nsecsElapsed() / 1e6;
    bench::requireCount("messages opened alone", opened, kMessages);
    return ms;
}

// The poll of a signed-in identity in a program's container, with the room
// list and one open conversation following it, until every write is done.
Sample pollInProgram(ServiceNodeNetwork &network, const QString &databasePath)
{
    Sample sample;
    const SessionKeypair own = SessionKeypair::generate();
    const QString openContact = fill(network, own);
    sample.aloneMs = fetchAndDecryptAlone(network, own);

    ProviderContainer container;
    container.overrideWith(ostrelDatabaseProvider, [databasePath](Ref &ref) {
        auto database = makeValue<OstrelDatabase>(databasePath);
        ref.onDispose([database = database.get()] { database->close(); });
        return database;
    });
    const SessionNetworkConfig config = network.config(std::chrono::seconds(30));
    container.overrideWith(sessionClientManagerProvider, [config](Ref &ref) {
        return std::make_shared<SessionClientManager>(config, ref.read(ostrelDatabaseProvider));
    });
    registerProtocols(container);
    const auto manager = container.read(sessionClientManagerProvider);
    const std::shared_ptr<SessionClient> client = SessionClient::create(
        own, config, std::make_shared<SessionStore>(container.read(ostrelDatabaseProvider), SessionClientManager::accountUserIdOf(own.sessionId())));
    await(client->initialize());
    manager->adoptClient(SessionClientManager::accountUserIdOf(own.sessionId()), client);
    const std::shared_ptr<RoomListNotifier> rooms = container.read(roomListProvider);
    const QString accountId = SessionClientManager::accountUserIdOf(own.sessionId());
    const std::shared_ptr<RoomMessages> timeline =
        container.read(timelineProvider, ConversationKey::of(QStringLiteral("session"), accountId, QStringLiteral("sess_") + openContact));

    QElapsedTimer tick;
    qint64 longest = 0;
    QTimer stallWatch;
    stallWatch.setInterval(1);
    QObject::connect(&stallWatch, &QTimer::timeout, [&] {
        longest = std::max(longest, tick.nsecsElapsed());
        tick.restart();
    });
    QElapsedTimer clock;
    clock.start();
    tick.start();
    stallWatch.start();
    await(client->poll());
    (void)await(container.read(ostrelDatabaseProvider)->settingsDao().getSetting(QStringLiteral("bench"))); // after the writes
    const bool listed = QTest::qWaitFor([&] { return rooms->rooms().size() == kConversations; }, 10000);
    sample.pollMs = clock.nsecsElapsed() / 1e6;
    stallWatch.stop();
    sample.stallMs = longest / 1e6;
    bench::requireCount("conversations listed", listed ? rooms->rooms().size() : 0, kConversations);
    bench::requireCount("messages in the open conversation", timeline->count(), kMessages / kConversations);
    size_t held = 0;
    for (const SessionContact &contact : client->getConversations())
        held += client->getMessages(contact.sessionId).size();
    bench::requireCount("messages held", qint64(held), kMessages);
    manager->disposeAll();
    return sample;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    ServiceNodeNetwork network;
    if (!network.start()) {
        std::fprintf(stderr, "the stand-in service-node network did not start\n");
        return 1;
    }
    std::vector<Sample> samples;
    const int runs = bench::samples(5);
    for (int run = 0; run < runs; ++run) {
        network.run(QStringLiteral("reset"));
        samples.push_back(pollInProgram(network, dir.filePath(QStringLiteral("run%1.sqlite").arg(run))));
        std::printf("run %d: poll %.1f ms, fetch and decrypt alone %.1f ms, longest stall %.1f ms\n", run, samples.back().pollMs,
                    samples.back().aloneMs, samples.back().stallMs);
    }
    const auto median = [&](double Sample::*field) {
        std::vector<double> values;
        for (const Sample &sample : samples)
            values.push_back(sample.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    bench::reportAtMost("session poll of 1,000 messages / fetching and decrypting alone", median(&Sample::pollMs) / median(&Sample::aloneMs),
                        2.0, "at most 2");
    const double longestStall = std::max_element(samples.begin(), samples.end(), [](const Sample &a, const Sample &b) {
                                    return a.stallMs < b.stallMs;
                                })->stallMs;
    bench::reportAtMost("session poll: longest event-loop stall of all runs (ms)", longestStall, 16.0, "at most 16 ms");
    network.stop();
    return 0;
}
