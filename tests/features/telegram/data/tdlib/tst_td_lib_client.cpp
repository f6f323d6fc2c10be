// The TDLib client over scripted entry points, for what the real library
// (tst_tdlib_offline) cannot be made to do: malformed errors, updates and
// authorisation states, time-outs, bounded batches, bad input and
// destruction.

#include "core/utils/logger.h"
#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/telegram/data/tdlib/td_lib_client.h"
#include "features/telegram/fake_td_json.h"

#include <QSignalSpy>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// Sets only "@type". The "@extra" that pairs an answer with its request is not set here; on a
// client's first request the tests below expect it to be 1.
QJsonObject request(const QString &type)
{
    return {{QStringLiteral("@type"), type}};
}

// A client over the fake whose requests TDLib answers with `respond`.
std::unique_ptr<TdLibClient> createdClient(FakeTdJson::Responder respond = {})
{
    // The fake is one instance shared by every test, so it is reset before the client binds to it.
    // Tests compare created() and destroyed() with exact counts, which clients of earlier tests
    // would otherwise raise. With the default, empty responder nothing is answered, so a request
    // stays pending until it times out or the client ends.
    FakeTdJson::instance().reset(std::move(respond));
    auto client = std::make_unique<TdLibClient>(FakeTdJson::instance().binding());
    client->create();
    return client;
}

// Answers every request with "ok".
QList<QByteArray> answerOk(TdClientHandle, const QJsonObject &sent)
{
    // The responder may be handed an empty object, which holds no request to answer, so it yields
    // no results.
    return sent.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{FakeTdJson::ok(sent)};
}

QString typeOf(const QJsonObject &object)
{
    return object.value(QStringLiteral("@type")).toString();
}

} // namespace

// Each test scripts the fake, drives one client and watches its signals. Results reach the client
// in two ways: as the responder's answer to a request, or pushed by the test to the native handle
// of the newest client. What matches a pending request should end that request's task; the rest
// should appear as updates. Slots ending in _data supply the rows for the slot of the same name.
class TdLibClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorAnswersFailTheirCaller_data()
    {
        QTest::addColumn<QJsonObject>("error");
        QTest::addColumn<QString>("expected");
        // With neither code nor message the failure falls back to code 0 and a fixed text.
        QTest::newRow("neither") << QJsonObject{} << QStringLiteral("TdLibError(0): Unknown TDLib error");
        // A message of the wrong type is replaced by the fixed text, while the valid code 500 is
        // kept.
        QTest::newRow("message not a text") << QJsonObject{{QStringLiteral("code"), 500}, {QStringLiteral("message"), 7}}
                                            << QStringLiteral("TdLibError(500): Unknown TDLib error");
    }

    void errorAnswersFailTheirCaller()
    {
        QFETCH(QJsonObject, error);
        QFETCH(QString, expected);
        auto client = createdClient([error](TdClientHandle, const QJsonObject &sent) {
            // The captured object is const inside the lambda, so "@type" is added to a copy, made
            // afresh for each request.
            QJsonObject answer = error;
            answer.insert(QStringLiteral("@type"), QStringLiteral("error"));
            return sent.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{FakeTdJson::answer(sent, answer)};
        });
        // An error that answers a request belongs to its caller alone, so this spy must stay
        // empty.
        QSignalSpy updates(client.get(), &TdLibClient::update);
        QCOMPARE(failureOf(client->send(request(QStringLiteral("checkAuthenticationCode")))), expected);
        QCOMPARE(updates.count(), 0);
    }

    void aTimedOutRequestFailsAndItsLateAnswerBecomesAnUpdate()
    {
        auto client = createdClient();
        QSignalSpy updates(client.get(), &TdLibClient::update);
        // Nothing answers, so the 100 ms limit decides the outcome. The failure names the
        // request's "@type".
        QCOMPARE(failureOf(client->send(request(QStringLiteral("setAuthenticationPhoneNumber")), 100ms)),
                 QStringLiteral("TDLib request timed out: setAuthenticationPhoneNumber"));
        // The late answer is built from the request as it was sent, "@extra" included, so it
        // differs from a timely one only in that its request is no longer pending.
        FakeTdJson::instance().push(FakeTdJson::instance().lastClient(), FakeTdJson::ok(FakeTdJson::instance().sent().value(0)));
        QVERIFY(updates.wait(5000));
        // toInt() gives 0 for a missing or non-numeric value, so 1 shows that the update kept the
        // "@extra" of the first request.
        QCOMPARE(updates.first().first().toJsonObject().value(QStringLiteral("@extra")).toInt(), 1);
    }

    // Numbers of any size may come; only those 64 bits hold are integers.
    void numbersBecomeIntegersOnlyWithinRange_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<std::optional<qint64>>("integer");
        QTest::newRow("small") << QJsonValue(42) << std::optional<qint64>(42);
        QTest::newRow("negative") << QJsonValue(-7.0) << std::optional<qint64>(-7);
        // This is 2^53; up to here a double holds every whole number exactly.
        QTest::newRow("largest exact") << QJsonValue(9007199254740992.0) << std::optional<qint64>(9007199254740992);
        // -2^63 is itself a valid qint64 and exact as a double, so the lower bound is inclusive.
        QTest::newRow("smallest in range") << QJsonValue(-9223372036854775808.0) << std::optional<qint64>(std::numeric_limits<qint64>::min());
        // One more than the largest qint64. That maximum has no exact double and rounds up to
        // 2^63, so a check for "not greater than the maximum" made in doubles would let this value
        // through, and converting it is undefined behaviour.
        QTest::newRow("2^63") << QJsonValue(9223372036854775808.0) << std::optional<qint64>();
        // Doubles this large are whole numbers, so a test for a fraction alone would not reject
        // them.
        QTest::newRow("1e300") << QJsonValue(1e300) << std::optional<qint64>();
        QTest::newRow("-1e300") << QJsonValue(-1e300) << std::optional<qint64>();
        QTest::newRow("fraction") << QJsonValue(1.5) << std::optional<qint64>();
        QTest::newRow("text") << QJsonValue(QStringLiteral("1")) << std::optional<qint64>();
    }

    void numbersBecomeIntegersOnlyWithinRange()
    {
        QFETCH(QJsonValue, value);
        QFETCH(std::optional<qint64>, integer);
        QCOMPARE(tdLibInteger(value), integer);
    }

    void resultsThatAnswerNoPendingRequestAreUpdates_data()
    {
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("no @extra") << QByteArray("{\"@type\":\"updateOption\",\"name\":\"version\"}");
        // The pending request's number, but as text: it must not be converted and matched.
        QTest::newRow("@extra as text") << QByteArray("{\"@type\":\"ok\",\"@extra\":\"1\"}");
        // Cut down to a whole number this would be 1 and complete the pending request.
        QTest::newRow("@extra not whole") << QByteArray("{\"@type\":\"ok\",\"@extra\":1.5}");
        QTest::newRow("@extra beyond 64 bits") << QByteArray("{\"@type\":\"ok\",\"@extra\":1e300}");
        // A well-formed "@extra", but no request with the number 99 was sent.
        QTest::newRow("unknown @type") << QByteArray("{\"@type\":\"updateFromTheFuture\",\"@extra\":99}");
    }

    // A request with "@extra" 1 is pending all the while; none of these may
    // complete it.
    void resultsThatAnswerNoPendingRequestAreUpdates()
    {
        QFETCH(QByteArray, result);
        auto client = createdClient();
        QSignalSpy updates(client.get(), &TdLibClient::update);
        // The short limit ends the request by itself, since nothing answers it. The time-out text
        // expected at the end proves that the pushed result did not complete it.
        auto pending = client->send(request(QStringLiteral("getMe")), 300ms);
        FakeTdJson::instance().push(FakeTdJson::instance().lastClient(), result);
        QVERIFY(updates.wait(5000));
        QCOMPARE(updates.first().first().toJsonObject(), QJsonDocument::fromJson(result).object());
        QCOMPARE(failureOf(std::move(pending)), QStringLiteral("TDLib request timed out: getMe"));
    }

    void authorisationStatesAreFollowed()
    {
        auto client = createdClient();
        QSignalSpy states(client.get(), &TdLibClient::authStateChanged);
        QSignalSpy updates(client.get(), &TdLibClient::update);
        const TdClientHandle native = FakeTdJson::instance().lastClient();
        FakeTdJson::instance().push(native, FakeTdJson::authState(QStringLiteral("authorizationStateWaitCode")));
        FakeTdJson::instance().push(native, "{\"@type\":\"updateAuthorizationState\"}");
        FakeTdJson::instance().push(native, "{\"@type\":\"updateAuthorizationState\",\"authorization_state\":\"ready\"}");
        FakeTdJson::instance().push(native, FakeTdJson::authState(QStringLiteral("authorizationStateLoggingOut")));
        FakeTdJson::instance().push(native, FakeTdJson::authState(QStringLiteral("authorizationStateLoggingOut")));
        // Waiting for all five updates first makes sure that every push was handled before the
        // state changes are counted. The two with a missing or non-object state still arrive as
        // updates, yet only three changes are signalled, waitCode first and other last.
        QTRY_COMPARE_WITH_TIMEOUT(updates.count(), 5, 5000);
        QCOMPARE(states.count(), 3);
        QCOMPARE(states.at(0).first().value<TdAuthState>(), TdAuthState::waitCode);
        // authorizationStateLoggingOut has no value of its own here and is reported as other.
        QCOMPARE(states.at(2).first().value<TdAuthState>(), TdAuthState::other);
        QCOMPARE(client->authState(), TdAuthState::other);
        QCOMPARE(tdAuthStateText(TdAuthState::waitPhoneNumber), QStringLiteral("TdAuthState.waitPhoneNumber"));
    }

    // Results that cannot be handled are logged and skipped; the ones after
    // them still arrive.
    void badResultsAreLoggedAndSkipped()
    {
        // Declared before the client, so it is destroyed after it.
        WarningLog warnings;
        auto client = createdClient();
        QSignalSpy updates(client.get(), &TdLibClient::update);
        const TdClientHandle native = FakeTdJson::instance().lastClient();
        // No JSON, JSON that is an array instead of an object, and an object cut off in the
        // middle.
        for (const QByteArray &bad : {QByteArray("not json at all"), QByteArray("[1,2,3]"), QByteArray("{\"@type\":\"upd")})
            FakeTdJson::instance().push(native, bad);
        // Valid JSON around broken UTF-8: E9 opens a sequence that the space interrupts, and F0 9F
        // is the start of a four-byte character. Such a result is still delivered, not skipped.
        FakeTdJson::instance().push(native, QByteArray("{\"@type\":\"updateNote\",\"text\":\"caf\xE9 \xF0\x9F\"}"));
        QVERIFY(updates.wait(5000));
        QCOMPARE(updates.count(), 1);
        const QString text = updates.first().first().toJsonObject().value(QStringLiteral("text")).toString();
        // Checks only the start and the end, so it does not depend on how many replacement
        // characters the cut-off sequence becomes.
        QVERIFY2(text.startsWith(QStringLiteral("caf\uFFFD ")) && text.endsWith(QChar::ReplacementCharacter), qPrintable(text));
        QCOMPARE(std::count_if(warnings.lines().begin(), warnings.lines().end(),
                               [](const QString &line) { return line.contains(QLatin1String("Error processing TDLib message: ")); }),
                 3);
    }

    void aBurstIsHandledInBatchesOfAtMostOneHundred_data()
    {
        QTest::addColumn<int>("results");
        QTest::newRow("250") << 250;
        QTest::newRow("10000") << 10000;
    }

    void aBurstIsHandledInBatchesOfAtMostOneHundred()
    {
        QFETCH(int, results);
        auto client = createdClient();
        QSignalSpy updates(client.get(), &TdLibClient::update);
        QList<int> handled;
        // With `this` as context the lambda runs in the test's thread, so the list needs no lock.
        connect(client.get(), &TdLibClient::batchHandled, this, [&handled](int count) { handled.append(count); });
        // Queued before the receive thread takes any, so they come as one burst.
        const TdClientHandle native = FakeTdJson::instance().lastClient();
        const QByteArray update("{\"@type\":\"updateNewMessage\"}");
        for (int i = 0; i < results; ++i)
            FakeTdJson::instance().push(native, update);
        QTRY_COMPARE_WITH_TIMEOUT(updates.count(), results, 20000);
        QVERIFY(std::all_of(handled.begin(), handled.end(), [](int count) { return count <= TdLibClient::batchLimit; }));
        // The batch sizes must add up to the number pushed, so no result is lost or counted twice.
        QCOMPARE(std::accumulate(handled.begin(), handled.end(), 0), results);
        // Rounds up: with a limit of 100, 250 results need at least (250 + 99) / 100 = 3 batches
        // and 10000 need 100. More are allowed, as a batch may be smaller than the limit.
        QVERIFY(handled.size() >= (results + TdLibClient::batchLimit - 1) / TdLibClient::batchLimit);
    }

    void destroyFailsWhatIsPendingAndEndsTheClient()
    {
        auto client = createdClient();
        QSignalSpy closed(client.get(), &TdLibClient::closed);
        auto pending = client->send(request(QStringLiteral("getChats")));
        await(client->destroy());
        QCOMPARE(failureOf(std::move(pending)), QStringLiteral("TdLibClient destroyed"));
        QCOMPARE(closed.count(), 1);
        QVERIFY(!client->isReceiving());
        QCOMPARE(FakeTdJson::instance().destroyed(), 1);

        // A second destroy() must finish without signalling closed or destroying the native client
        // again.
        await(client->destroy());
        QCOMPARE(closed.count(), 1);
        QCOMPARE(FakeTdJson::instance().destroyed(), 1);
        // The unchanged count shows that a request after destroy() is refused before it reaches
        // the native library.
        const int sentBefore = int(FakeTdJson::instance().sent().size());
        QCOMPARE(failureOf(client->send(request(QStringLiteral("getMe")))), QStringLiteral("TdLibClient is not running"));
        QCOMPARE(FakeTdJson::instance().sent().size(), sentBefore);
    }

    void aClientNeverCreatedSendsNothing()
    {
        // This responder would answer a request that got through, so the expected failure can come
        // only from the client itself.
        FakeTdJson::instance().reset(answerOk);
        TdLibClient client(FakeTdJson::instance().binding());
        QCOMPARE(failureOf(client.send(request(QStringLiteral("getMe")))), QStringLiteral("TdLibClient is not running"));
        QVERIFY(FakeTdJson::instance().sent().isEmpty());
        await(client.destroy());
        QCOMPARE(FakeTdJson::instance().created(), 0);
    }

    // Dropping a client without destroy() still ends its thread and native
    // client, and its callers fail instead of waiting for ever.
    void deletingAClientEndsItsCallers()
    {
        auto client = createdClient();
        auto pending = client->send(request(QStringLiteral("getChats")));
        client.reset();
        // Checked without waiting: the native client must be gone by the time the destructor
        // returns.
        QCOMPARE(FakeTdJson::instance().destroyed(), 1);
        // The task outlives the client, and its failure can still be read afterwards.
        QCOMPARE(failureOf(std::move(pending)), QStringLiteral("TdLibClient destroyed"));
    }
};

// Runs the tests under a QCoreApplication, which provides the event loop the spies wait in without
// needing a display.
QTEST_GUILESS_MAIN(TdLibClientTest)
#include "tst_td_lib_client.moc"
