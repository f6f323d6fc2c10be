#include "matrix/client/client_context.h"
#include "matrix/rooms/room.h"
#include "matrix/sending/room_sender.h"
#include "matrix/sync/sync_loop.h"

#include "fake_http_server.h"
#include "matrix_test_support.h"

#include <QSignalSpy>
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
    explicit RoomOnServer(const FakeHttpServer &server)
        : context(nullptr)
    {
        context.transport.setHomeserver(server.url());
        context.transport.setAccessToken(QStringLiteral("token"));
        context.userId = QStringLiteral("@me:hs");
    }

    ClientContext context;
    Room room{QStringLiteral("!r:hs"), context};
};

MatrixError failureOf(QCoro::Task<QString> task)
{
    try {
        await(std::move(task));
    } catch (const MatrixError &error) {
        return error;
    }
    qFatal("the send did not fail");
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
        SyncLoop loop(transport, [&](const QJsonObject &json) {
            processed.append(json.value(QLatin1String("next_batch")).toString());
            return processed.last();
        });
        QSignalSpy failed(&loop, &SyncLoop::failed);
        QSignalSpy invalid(&loop, &SyncLoop::sessionInvalid);
        loop.start(QString());
        QVERIFY(invalid.wait(10000));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(processed, QStringList{QStringLiteral("s1")});
        QVERIFY(!loop.isRunning());
        QVERIFY(server.requests().at(0).target.contains("timeout=0"));
        QVERIFY(!server.requests().at(0).target.contains("since="));
        QVERIFY(server.requests().at(2).target.contains("since=s1"));
        QVERIFY(server.requests().at(2).target.contains("timeout=30000"));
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
        QCOMPARE(server.requests().at(0).target, server.requests().at(1).target);
        QCOMPARE(fixture.room.timeline().at(0).sendState, SendState::Sent);
        QCOMPARE(fixture.room.timeline().at(0).eventId, QStringLiteral("$sent"));
    }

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
        FakeHttpServer server([](const FakeRequest &) { return answer(200, R"({"event_id":"$x"})"); });
        RoomOnServer fixture(server);
        RoomEvent encryption;
        encryption.eventId = QStringLiteral("$enc");
        encryption.type = QStringLiteral("m.room.encryption");
        encryption.stateKey = QString();
        encryption.content = QJsonObject{{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")}};
        JoinedRoomUpdate update;
        update.roomId = fixture.room.id();
        update.state = {encryption};
        StoredRoomDelta delta;
        fixture.room.applyJoined(update, delta);
        QCOMPARE(failureOf(fixture.room.sender().sendText(QStringLiteral("secret"))).layer(), ErrorLayer::Protocol);
        QVERIFY(server.requests().isEmpty());
        QCOMPARE(fixture.room.timeline().count(), 0);
    }
};

QTEST_GUILESS_MAIN(MatrixRecoveryTest)
#include "tst_matrix_recovery.moc"
