// The Matrix layer with a large account: 1,000 joined rooms of 100 events in
// the shape the test homeserver sends, a tenth of the rooms encrypted with
// Megolm. Prints, each against a baseline measured in the same run:
// - the initial sync end to end (parsed off the GUI thread, rooms applied
//   with their decryptions, the store write until it is in the file) over
//   parsing the same body alone (goal: at most 4), with the steps;
// - the GUI thread's longest stall meanwhile and until what the sync let go
//   of is freed, seen by a 1 ms timer, beside the same timer's with nothing
//   running (goal: at most 16 ms);
// - in a second process over the same store, as after a restart: the room
//   summaries ready over reading their rows alone (goal: at most 3), and how
//   many events were decrypted at start (goal: none);
// - resident memory above the empty program after the sync and after the
//   restart, as the program leaves it (it gives a large sync's freed memory
//   back itself), with bytes per event (goal: at most 100 MB).
// Run by hand: bench_matrix_scale

#include "matrix/client/client_context.h"
#include "matrix/client/matrix_client.h"
#include "matrix/crypto/megolm_inbound_session.h"
#include "matrix/crypto/megolm_outbound_session.h"
#include "matrix/store/client_store.h"
#include "matrix/store/sqlite_db.h"
#include "matrix/store/store_worker.h"
#include "matrix/sync/sync_parser.h"

#include "bench_report.h"
#include "synapse_sync.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>


#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

using namespace ostrel::matrix;
namespace bench = ostrel::bench;

namespace {

constexpr int kRooms = 1000;
constexpr int kEventsPerRoom = 100;
constexpr int kEncryptedEvery = 10; // every tenth room is encrypted
const QString kSenderKey = QStringLiteral("bench-curve25519-key");

double megabytes(qint64 kilobytes)
{
    return double(kilobytes) / 1024.0;
}

// Resident memory of this process, as the program leaves it.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Megolm for the encrypted rooms: one session per room, shared with the
// decrypting side as a room key would be. Counts every decryption.
class BenchCrypto : public EventCrypto
{
public:
    int decryptions = 0;

    QJsonObject seal(int room, const QJsonObject &event)
    {
        if (room % kEncryptedEvery != 0)
            return event;
        const QString roomId = QStringLiteral("!room%1:localhost").arg(room);
        auto outbound = m_outbound.find(roomId);
        if (outbound == m_outbound.end()) {
            outbound = m_outbound.emplace(roomId, crypto::MegolmOutboundSession()).first;
            m_inbound.emplace(roomId, crypto::MegolmInboundSession::fromSessionKey(outbound->second.sessionKey()));
        }
        const QJsonObject plaintext{{QStringLiteral("type"), event.value(QLatin1String("type"))},
                                    {QStringLiteral("content"), event.value(QLatin1String("content"))},
                                    {QStringLiteral("room_id"), roomId}};
        QJsonObject sealed = event;
        sealed.insert(QStringLiteral("type"), QStringLiteral("m.room.encrypted"));
        sealed.insert(QStringLiteral("content"),
                      QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")},
                                  {QStringLiteral("sender_key"), kSenderKey},
                                  {QStringLiteral("session_id"), outbound->second.sessionId()},
                                  {QStringLiteral("device_id"), QStringLiteral("BENCH")},
                                  {QStringLiteral("ciphertext"),
                                   outbound->second.encrypt(QJsonDocument(plaintext).toJson(QJsonDocument::Compact))}});
        return sealed;
    }

    void processSync(const SyncResponse &) override {}

    std::optional<RoomEvent> decrypt(const RoomEvent &encrypted) override
    {
        ++decryptions;
        const auto session = m_inbound.find(encrypted.roomId);
        if (session == m_inbound.end())
            return std::nullopt;
        const crypto::MegolmPlaintext plaintext =
            session->second.decrypt(encrypted.content.value(QLatin1String("ciphertext")).toString());
        const QJsonObject json = QJsonDocument::fromJson(plaintext.plaintext).object();
        RoomEvent event = encrypted;
        event.type = json.value(QLatin1String("type")).toString();
        event.content = json.value(QLatin1String("content")).toObject();
        event.encryption = EncryptionInfo{kSenderKey, QStringLiteral("BENCH"), false};
        return event;
    }

    QCoro::Task<QJsonObject> encrypt(QString, QString, QJsonObject) override { co_return QJsonObject(); }

private:
    std::map<QString, crypto::MegolmOutboundSession> m_outbound;
    std::map<QString, crypto::MegolmInboundSession> m_inbound;
};

// The GUI thread's worst lateness, seen by a timer that asks for every
// millisecond.
class StallMeter
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_worst = std::max(m_worst, m_clock.restart() - 1);
        });
        m_clock.start();
        m_timer.start();
    }

    qint64 worstMs() const { return m_worst; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_worst = 0;
};

qint64 idleStallMs(qint64 forMs)
{
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < forMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return meter.worstMs();
}

template <typename Work>
double bestOf(int runs, Work work)
{
    double best = 1e12;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        best = std::min(best, clock.nsecsElapsed() / 1e6);
    }
    return best;
}

// The rows of the room summaries, read and touched without being made into
// values: the baseline of the start.
void readSummaryRowsRaw(const QString &path)
{
    SqliteDb db(path);
    qint64 bytes = 0;
    SqliteStatement rooms = db.prepare("SELECT room_id, membership, prev_batch, notification_count, highlight_count, "
                                       "heroes, joined_count, invited_count FROM rooms");
    SqliteStatement state = db.prepare(
        "SELECT event FROM room_state WHERE room_id = ?1 AND type IN ('m.room.name', 'm.room.avatar', "
        "'m.room.canonical_alias', 'm.room.topic', 'm.room.encryption', 'm.room.create', 'm.room.tombstone', "
        "'m.room.join_rules')");
    SqliteStatement newest = db.prepare("SELECT event FROM timeline WHERE room_id = ?1 ORDER BY seq DESC LIMIT ?2");
    while (rooms.step()) {
        const QString roomId = rooms.text(0);
        bytes += rooms.bytes(5).size();
        for (SqliteStatement *select : {&state, &newest}) {
            select->bind(1, roomId);
            if (select == &newest)
                select->bind(2, qint64(ClientStore::restoredEvents));
            while (select->step())
                bytes += select->bytes(0).size();
            select->reset();
        }
    }
    if (bytes == 0)
        std::printf("no rows read\n");
}

int restartRun(const QString &path)
{
    const qint64 emptyKb = residentKb();
    auto crypto = std::make_shared<BenchCrypto>();
    std::shared_ptr<ClientStore> store = QCoro::waitFor(ClientStore::open(path, QStringLiteral("bench")));
    ClientContext context(store);
    context.crypto = crypto;
    // The rooms of each run, kept until all runs are timed: freeing the last
    // run's rooms is no part of a start.
    std::vector<std::vector<std::unique_ptr<Room>>> runs;
    const auto restore = [&] {
        const StoredState state = QCoro::waitFor(store->loadState());
        std::vector<std::unique_ptr<Room>> &rooms = runs.emplace_back();
        for (const StoredRoom &stored : state.rooms) {
            rooms.push_back(std::make_unique<Room>(stored.roomId, context));
            rooms.back()->restore(stored);
        }
    };
    // The memory of one start, then the timings. Five runs each: both take
    // tens of milliseconds, where a busy machine's hiccup weighs.
    restore();
    bench::requireCount("bench_matrix_scale: rooms restored", qint64(runs.back().size()), kRooms);
    const qint64 aboveKb = residentKb() - emptyKb;
    const double summaries = bestOf(5, restore);
    const double raw = bestOf(5, [&] { readSummaryRowsRaw(path); });
    std::printf("restart: room summaries ready %.1f ms, their rows alone %.1f ms: %.2f (goal: at most 3)\n", summaries,
                raw, summaries / raw);
    std::printf("restart: events decrypted at start: %d (goal: none)\n", crypto->decryptions);
    bench::reportAtMost("matrix scale: restart, room summaries / their rows alone", summaries / raw, 3, "at most 3");
    bench::report("matrix scale: restart, events decrypted", crypto->decryptions, "none", crypto->decryptions == 0);
    bench::report("matrix scale: restart, MB above the empty program", megabytes(aboveKb), "at most 100", megabytes(aboveKb) <= 100);
    std::printf("restart: resident memory above the empty program: %.1f MB, %.0f bytes per stored event "
                "(goal: at most 100 MB)\n",
                megabytes(aboveKb), aboveKb * 1024.0 / (kRooms * kEventsPerRoom));
    return 0;
}

int syncRun(const QString &self)
{
    const qint64 emptyKb = residentKb();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.sqlite"));
    auto crypto = std::make_shared<BenchCrypto>();
    auto store = QCoro::waitFor(ClientStore::open(path, QStringLiteral("bench")));
    auto client = std::make_unique<MatrixClient>(QStringLiteral("bench"), store);
    client->setEventCrypto(crypto);
    {
        QByteArray body;
        double parse = 0;
        double values = 0;
        // The answer and the baselines are made on a thread of their own, so
        // that what they leave in the allocator's free lists is not counted
        // as the client's memory.
        std::thread([&] {
            body = bench::generatedSync(kRooms, kEventsPerRoom,
                                        [&](int room, const QJsonObject &event) { return crypto->seal(room, event); });
            // One sample, as the sync end to end it is the baseline of.
            parse = bestOf(1, [&] { QJsonDocument::fromJson(body).object(); });
            values = bestOf(3, [&] { parseSyncBody(body); });
        }).join();
        std::printf("sync answer: %d rooms of %d events, every %dth room encrypted, %.1f MB\n", kRooms, kEventsPerRoom,
                    kEncryptedEvery, body.size() / 1048576.0);

        StallMeter meter;
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(client->processSyncBody(body));
        const double applied = clock.nsecsElapsed() / 1e6;
        QCoro::waitFor(store->flush());
        const double total = clock.nsecsElapsed() / 1e6;
        // What the sync let go of is freed, and the memory given back, on a
        // thread of its own: the stall counts until that is done too.
        QCoro::waitFor(releaseWorker().run([] {}));
        const qint64 stall = meter.worstMs();
        const qint64 idle = idleStallMs(qint64(total));

        std::printf("steps: parsing alone (QJsonDocument) %.1f ms; into values off the GUI thread %.1f ms; "
                    "parsed and applied with %d decryptions %.1f ms; the store write done %.1f ms after\n",
                    parse, values, crypto->decryptions, applied, total - applied);
        std::printf("initial sync end to end %.1f ms / parsing alone %.1f ms: %.2f (goal: at most 4)\n", total, parse,
                    total / parse);
        std::printf("GUI thread's longest stall: %lld ms during the sync, %lld ms idle (goal: at most 16 ms)\n",
                    static_cast<long long>(stall), static_cast<long long>(idle));
        bench::reportAtMost("matrix scale: initial sync end to end / parsing alone", total / parse, 4, "at most 4");
        bench::report("matrix scale: GUI thread's longest stall in ms during the sync", double(stall), "at most 16", stall <= 16);
    }
    const qint64 aboveKb = residentKb() - emptyKb;
    std::printf("after the sync: resident memory above the empty program: %.1f MB, %.0f bytes per event "
                "(goal: at most 100 MB)\n",
                megabytes(aboveKb), aboveKb * 1024.0 / (kRooms * kEventsPerRoom));
    bench::report("matrix scale: after the sync, MB above the empty program", megabytes(aboveKb), "at most 100", megabytes(aboveKb) <= 100);
    client.reset();
    store.reset();
    QProcess restart;
    restart.setProcessChannelMode(QProcess::ForwardedChannels);
    restart.start(self, {QStringLiteral("--restart"), path});
    restart.waitForFinished(-1);
    return restart.exitCode();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("--restart"))
        return restartRun(arguments.at(2));
    return syncRun(app.applicationFilePath());
}
