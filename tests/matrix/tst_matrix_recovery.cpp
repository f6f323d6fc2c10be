/*
 * Drives the sync loop, a room's sender and the whole client against a local fake HTTP server and
 * checks what each does once a request or a store write fails. The server's handler picks its
 * answer from a request counter or a flag, so a test scripts a fault followed by recovery. Sends
 * go through a small fixture that owns a context and a room, while the store tests open a real
 * SQLite file in a temporary directory. Handlers and signal slots write into locals of the running
 * test, which then waits in the event loop and compares them with the requests the server
 * recorded.
 */
#include "matrix/client/client_context.h"
#include "matrix/client/matrix_client.h"
#include "matrix/store/sqlite_db.h"
#include "matrix/rooms/room.h"
#include "matrix/sending/room_sender.h"
#include "matrix/sync/sync_loop.h"

#include "fake_http_server.h"
#include "matrix_test_support.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel::matrix;
using namespace ostrel::matrix::test;

namespace {

FakeResponse answer(int status, const QByteArray &body)
{
    return FakeResponse{status, body, {}};
}

// A room whose requests go to `server`.
struct RoomOnServer
{
    // The homeserver and token have to be set before the first send, because the room's requests
    // go out through this context's transport.
    explicit RoomOnServer(const FakeHttpServer &server)
        : context(nullptr)
    {
        context.transport.setHomeserver(server.url());
        context.transport.setAccessToken(QStringLiteral("token"));
        context.userId = QStringLiteral("@me:hs");
    }

    // Declared before the room, whose initializer takes it: members are built in this order and
    // destroyed in reverse, so the context outlives the room.
    ClientContext context;
    Room room{QStringLiteral("!r:hs"), context};
};

// Runs the task to its end and returns a copy of the MatrixError it threw. Another exception type
// passes through to the caller. A task that succeeds ends the whole test program in qFatal, which
// does not return, so no value is needed after it.
MatrixError failureOf(QCoro::Task<QString> task)
{
    try {
        await(std::move(task));
    } catch (const MatrixError &error) {
        return error;
    }
    qFatal("the send did not fail");
}

// A server that answers the first request with a rate limit asking for
// `retryAfterMs`, and every later one with `then`; it notes when each came.
struct RateLimitedOnce
{
    // The handler captures `this`, so an instance must stay where it was built and must not be
    // copied or moved.
    RateLimitedOnce(const QByteArray &retryAfterMs, const QByteArray &then)
        : server([this, retryAfterMs, then](const FakeRequest &) {
            // Noted before the size is tested, so a size of 1 means this is the first request.
            // `retryAfterMs` is pasted in as a bare JSON number: "-1" becomes "retry_after_ms":-1.
            requestTimes.append(clock.elapsed());
            if (requestTimes.size() == 1)
                return answer(429, R"({"errcode":"M_LIMIT_EXCEEDED","retry_after_ms":)" + retryAfterMs + "}");
            return answer(200, then);
        })
    {
        clock.start();
    }

    // The clock and the list stand before the server because its handler uses both; they exist
    // before it is built and outlive it.
    QElapsedTimer clock;
    QList<qint64> requestTimes;
    FakeHttpServer server;
};

// A sync processor that notes each answer's token.
QCoro::Task<QString> nextBatchOf(QByteArray body, QStringList &processed)
{
    // The body is a by-value parameter so that the coroutine frame owns it. `processed` is only
    // referenced and must outlive the loop that calls this. The returned token is what the loop
    // sends as `since` in its next request.
    const QJsonObject answer = jsonAnswer(body);
    const QString token = answer.value(QLatin1String("next_batch")).toString();
    processed.append(token);
    co_return token;
}

} // namespace

// What the layer does after failures: the sync loop and sending retry
// passing faults, and stop at the ones that need the user.
class MatrixRecoveryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void syncsOnAfterPassingFaultsAndStopsForANewLogin()
    {
        int calls = 0;
        FakeHttpServer server([&](const FakeRequest &) {
            // Scripted by count: request 1 fails in passing, request 2 delivers s1, and request 3
            // or later says the token is no longer known.
            switch (++calls) {
            case 1: return answer(503, "{}");
            case 2: return answer(200, R"({"next_batch":"s1"})");
            default: return answer(401, R"({"errcode":"M_UNKNOWN_TOKEN","error":"gone"})");
            }
        });
        HttpTransport transport;
        transport.setHomeserver(server.url());
        transport.setAccessToken(QStringLiteral("token"));
        QStringList processed;
        SyncLoop loop(transport, [&](QByteArray body) { return nextBatchOf(std::move(body), processed); });
        // Both spies are attached before start(), so no signal can slip by uncounted.
        QSignalSpy failed(&loop, &SyncLoop::failed);
        QSignalSpy invalid(&loop, &SyncLoop::sessionInvalid);
        loop.start(QString());
        QVERIFY(invalid.wait(10000));
        // One failure only, from the 503. The 401 is told through sessionInvalid instead and is
        // not counted here as a fault to retry.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(processed, QStringList{QStringLiteral("s1")});
        QVERIFY(!loop.isRunning());
        // The first request asks for an immediate answer and has no token to continue from. By
        // request index 2 the loop holds s1, so it continues from there and lets the server keep
        // the request open for up to 30 seconds.
        QVERIFY(server.requests().at(0).target.contains("timeout=0"));
        QVERIFY(!server.requests().at(0).target.contains("since="));
        QVERIFY(server.requests().at(2).target.contains("since=s1"));
        QVERIFY(server.requests().at(2).target.contains("timeout=30000"));
    }

    // A server's retry_after_ms is held between the loop's own pause (1 s at
    // first) and five minutes: a negative or zero wait must neither stop the
    // loop nor make it spin, a huge one must not park it for weeks.
    void syncWaitsWithinBoundsForTheServer_data()
    {
        QTest::addColumn<QByteArray>("retryAfterMs");
        QTest::addColumn<qint64>("expectedWaitMs");
        QTest::newRow("negative") << QByteArray("-1") << qint64(1000);
        QTest::newRow("zero") << QByteArray("0") << qint64(1000);
        QTest::newRow("within bounds") << QByteArray("1500") << qint64(1500);
        // Larger than a signed 32-bit integer can hold (2147483647), so the value has to be read
        // in a wider type before it is cut down to 300000 ms.
        QTest::newRow("beyond reason") << QByteArray("3000000000") << qint64(300000);
    }

    void syncWaitsWithinBoundsForTheServer()
    {
        QFETCH(QByteArray, retryAfterMs);
        QFETCH(qint64, expectedWaitMs);
        RateLimitedOnce limited(retryAfterMs, R"({"next_batch":"s1"})");
        const FakeHttpServer &server = limited.server;
        const QList<qint64> &requestTimes = limited.requestTimes;
        HttpTransport transport;
        transport.setHomeserver(server.url());
        transport.setAccessToken(QStringLiteral("token"));
        QStringList processed;
        SyncLoop loop(transport, [&](QByteArray body) { return nextBatchOf(std::move(body), processed); });
        QSignalSpy scheduled(&loop, &SyncLoop::retryScheduled);
        loop.start(QString());
        QVERIFY(scheduled.wait(5000));
        QCOMPARE(scheduled.first().first().toLongLong(), expectedWaitMs);
        // The five-minute row ends here: the announced wait has been compared, and sitting it out
        // would stall the test run.
        if (expectedWaitMs > 2000)
            return;
        // A processed answer means the second request was served, so `requestTimes` has the two
        // entries read below.
        QTRY_VERIFY_WITH_TIMEOUT(!processed.isEmpty(), 5000);
        // Qt's coarse timers may fire up to 5 % early.
        QVERIFY(requestTimes.at(1) - requestTimes.at(0) >= expectedWaitMs * 9 / 10);
        QVERIFY(loop.isRunning());
    }

    // The same bounds for a send: a wait longer than the send's retry
    // window fails the send at once instead of holding it.
    void sendWaitsWithinBoundsForTheServer_data()
    {
        QTest::addColumn<QByteArray>("retryAfterMs");
        QTest::addColumn<bool>("sent");
        QTest::newRow("negative") << QByteArray("-1") << true;
        QTest::newRow("zero") << QByteArray("0") << true;
        QTest::newRow("beyond reason") << QByteArray("3000000000") << false;
    }

    void sendWaitsWithinBoundsForTheServer()
    {
        QFETCH(QByteArray, retryAfterMs);
        QFETCH(bool, sent);
        RateLimitedOnce limited(retryAfterMs, R"({"event_id":"$sent"})");
        const QList<qint64> &requestTimes = limited.requestTimes;
        RoomOnServer fixture(limited.server);
        // The rate limit itself is the error handed to the caller, and the request count of 1
        // shows that nothing was sent again.
        if (!sent) {
            QCOMPARE(failureOf(fixture.room.sender().sendText(QStringLiteral("hi"))).errcode(), QStringLiteral("M_LIMIT_EXCEEDED"));
            QCOMPARE(requestTimes.size(), 1);
            return;
        }
        QCOMPARE(await(fixture.room.sender().sendText(QStringLiteral("hi"))), QStringLiteral("$sent"));
        QCOMPARE(requestTimes.size(), 2);
        // A wait of -1 or 0 still leaves a pause before the second request; 900 ms allows for a
        // timer that fires early.
        QVERIFY(requestTimes.at(1) - requestTimes.at(0) >= 900);
    }

    // A sync whose data cannot be stored (the disk is full) stops the loop
    // before the token moves past it: the store keeps the last good token.
    // Syncing starts again by itself, and once the store takes the data again
    // (space freed) it goes on from there, skipping nothing.
    void syncStoppedByTheStoreResumesOnceItStores()
    {
        int syncs = 0;
        FakeHttpServer server([&](const FakeRequest &) {
            ++syncs;
            // The id follows the request count, not the `since` token: only the second answer
            // carries $unstorable, the others carry $e1, $e3 and so on.
            const QByteArray eventId = syncs == 2 ? "$unstorable" : "$e" + QByteArray::number(syncs);
            return answer(200, R"({"next_batch":"s)" + QByteArray::number(syncs) + R"(","rooms":{"join":{"!r:hs":{"timeline":{"events":[)"
                                   R"({"type":"m.room.message","event_id":")" + eventId + R"(","sender":"@a:hs","origin_server_ts":1,"content":{"body":"x"}}]}}}}})");
        });
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.sqlite"));
        auto store = await(ClientStore::open(path, QStringLiteral("store")));
        // Added through a second, short-lived connection once open() has run, since the trigger
        // needs the timeline table. It is kept in the database file, so it also acts on the
        // client's own inserts: RAISE(ABORT) makes the insert of $unstorable fail with an error,
        // while other ids pass.
        SqliteDb(path).exec("CREATE TRIGGER refuse BEFORE INSERT ON timeline WHEN NEW.event_id = '$unstorable' "
                            "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        MatrixClient client(QStringLiteral("store"), store);
        client.setHomeserver(server.url());
        client.transport().setAccessToken(QStringLiteral("token"));
        // Empty until storeFailed fires, which lets the wait below tell "no signal yet" from any
        // layer.
        std::optional<ErrorLayer> failure;
        qint64 retryIn = 0;
        bool recovered = false;
        QObject::connect(&client, &MatrixClient::storeFailed, &client, [&](const MatrixError &error, qint64 wait) {
            failure = error.layer();
            retryIn = wait;
        });
        QObject::connect(&client, &MatrixClient::storeRecovered, &client, [&] { recovered = true; });
        client.startSync();
        QTRY_VERIFY_WITH_TIMEOUT(failure.has_value(), 10000);
        QCOMPARE(*failure, ErrorLayer::Storage);
        QCOMPARE(retryIn, qint64(MatrixClient::storeRetryFirstWait.count()));
        QVERIFY(!client.isSyncing());
        // Answer 1 was stored and moved the token to s1. Answer 2 offered s2 but could not be
        // stored, so the token stays, even though a third request has reached the server by now.
        QCOMPARE(client.syncToken(), QStringLiteral("s1"));
        QCOMPARE(syncs, 3);
        // The token on disk has to agree with the one in memory, or a restart would continue from
        // a different place than the running client.
        QCOMPARE(await(store->loadState()).nextBatch, QStringLiteral("s1"));

        SqliteDb(path).exec("DROP TRIGGER refuse");
        QTRY_VERIFY_WITH_TIMEOUT(recovered, 15000);
        QVERIFY(client.isSyncing());
        // Compared only for having moved on: syncing continues meanwhile, so the exact number
        // depends on timing.
        QVERIFY(client.syncToken() != QStringLiteral("s1"));
        // The sync after s1 was asked for again: what could not be stored is
        // fetched once more.
        const auto afterS1 = std::count_if(server.requests().begin(), server.requests().end(),
                                           [](const FakeRequest &request) { return request.target.contains("since=s1"); });
        // One request with since=s1 led to the failed write, the other came after the restart.
        QCOMPARE(afterS1, 2);
    }

    // A read mark the server could not take stays in the room and reaches the
    // server once it answers a sync again.
    void sendsAMissedReadMarkOnceTheServerAnswersAgain()
    {
        bool offline = false;
        int marksTaken = 0;
        int syncs = 0;
        FakeHttpServer server([&](const FakeRequest &request) {
            // The order of the tests matters. The offline check comes first so that syncs and read
            // marks both fail, and marks are answered before `++syncs` so that they do not count
            // as syncs.
            if (offline)
                return answer(503, "{}");
            if (request.target.contains("/read_markers")) {
                ++marksTaken;
                return answer(200, "{}");
            }
            if (++syncs > 1)
                return answer(200, R"({"next_batch":"s)" + QByteArray::number(syncs) + R"("})");
            return answer(200, R"({"next_batch":"s1","rooms":{"join":{"!r:hs":{"timeline":{"events":[)"
                               R"({"type":"m.room.message","event_id":"$unread","sender":"@a:hs","origin_server_ts":1,"content":{"body":"x"}}]},)"
                               R"("unread_notifications":{"notification_count":1}}}}})");
        });
        QTemporaryDir dir;
        auto store = await(ClientStore::open(dir.filePath(QStringLiteral("store.sqlite")), QStringLiteral("store")));
        MatrixClient client(QStringLiteral("store"), store);
        client.setHomeserver(server.url());
        client.transport().setAccessToken(QStringLiteral("token"));
        client.startSync();
        // The room exists only after the first sync has been applied, so the left side guards the
        // call on a null pointer. Waiting for the last event as well ensures there is something to
        // mark as read.
        QTRY_VERIFY_WITH_TIMEOUT(client.room(QStringLiteral("!r:hs")) && client.room(QStringLiteral("!r:hs"))->lastEvent(), 10000);
        Room *room = client.room(QStringLiteral("!r:hs"));

        offline = true;
        // The call throws, yet the room already shows the result: counts at zero and $unread as
        // the last read event. Only the report to the server is still owed.
        QVERIFY_THROWS_EXCEPTION(MatrixError, await(room->sender().markAsRead()));
        QCOMPARE(room->unreadCounts(), UnreadCounts{});
        QCOMPARE(room->fullyReadEventId(), QStringLiteral("$unread"));
        QVERIFY(room->sender().hasUnsentReadMark());

        offline = false;
        // The test does not call markAsRead() again; the running sync loop has to get through its
        // retry pause first, which the long timeout allows for.
        QTRY_VERIFY_WITH_TIMEOUT(!room->sender().hasUnsentReadMark(), 15000);
        // Attempts made while offline return before the counter, so this says the server accepted
        // the mark exactly once.
        QCOMPARE(marksTaken, 1);
        QCOMPARE(room->fullyReadEventId(), QStringLiteral("$unread"));
        client.stopSync();
    }

    void retriesASendWithTheSameTransaction()
    {
        int puts = 0;
        FakeHttpServer server([&](const FakeRequest &) {
            return ++puts == 1 ? answer(500, "{}") : answer(200, R"({"event_id":"$sent"})");
        });
        RoomOnServer fixture(server);
        QCOMPARE(await(fixture.room.sender().sendText(QStringLiteral("hi"))), QStringLiteral("$sent"));
        QCOMPARE(server.requests().size(), 2);
        // The request path holds the transaction id, by which a Matrix server recognises a repeat.
        // A new id on the retry could post the message twice if the first attempt had in fact been
        // taken.
        QCOMPARE(server.requests().at(0).target, server.requests().at(1).target);
        QCOMPARE(fixture.room.timeline().at(0).sendState, SendState::Sent);
        QCOMPARE(fixture.room.timeline().at(0).eventId, QStringLiteral("$sent"));
    }

    // A 403 is final, unlike the 500 and 429 above: one request, no retry. The message stays in
    // the timeline as Failed instead of vanishing.
    void marksASendFailedWhenRetryingCannotHelp()
    {
        FakeHttpServer server([](const FakeRequest &) { return answer(403, R"({"errcode":"M_FORBIDDEN","error":"no"})"); });
        RoomOnServer fixture(server);
        QCOMPARE(failureOf(fixture.room.sender().sendText(QStringLiteral("hi"))).errcode(), QStringLiteral("M_FORBIDDEN"));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(fixture.room.timeline().at(0).sendState, SendState::Failed);
    }

    void neverSendsPlainTextIntoAnEncryptedRoom()
    {
        // This server would accept the message, so a refusal can only come from the client.
        FakeHttpServer server([](const FakeRequest &) { return answer(200, R"({"event_id":"$x"})"); });
        RoomOnServer fixture(server);
        RoomEvent encryption;
        encryption.eventId = QStringLiteral("$enc");
        encryption.type = QStringLiteral("m.room.encryption");
        // Assigning a key, even one without text, makes this a state event, as encryption is set
        // per room and not per user.
        encryption.stateKey = QString();
        encryption.content = QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")}};
        JoinedRoomUpdate update;
        update.roomId = fixture.room.id();
        update.state = {encryption};
        StoredRoomDelta delta;
        fixture.room.applyJoined(update, delta);
        QCOMPARE(failureOf(fixture.room.sender().sendText(QStringLiteral("secret"))).layer(), ErrorLayer::Protocol);
        // The send is refused before anything leaves the client and before a local entry is added,
        // so the text shows up neither on the server nor in the timeline.
        QVERIFY(server.requests().isEmpty());
        QCOMPARE(fixture.room.timeline().count(), 0);
    }
};

QTEST_GUILESS_MAIN(MatrixRecoveryTest)
#include "tst_matrix_recovery.moc"
