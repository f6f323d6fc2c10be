// The real TDLib library, offline: loading, the start of a client up to the
// phone-number step, its test requests (answers matched to their callers on
// two clients at once, text through UTF-8 and back, an error it is asked to
// return), an answer before authorisation, a request that never answers,
// log-out and destruction.

#include "core/utils/logger.h"
#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/telegram/data/tdlib/td_lib_client.h"
#include "features/telegram/data/tdlib/td_lib_ffi_provider.h"
#include "features/telegram/data/tdlib_database_key.h"
#include "features/telegram/data/tdlib_parameters.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

QJsonObject request(const QString &type)
{
    return {{QStringLiteral("@type"), type}};
}

} // namespace

class TdLibOfflineTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<TdLibFfi> m_binding;
    QTemporaryDir m_directory;

    // A client that has taken its parameters and waits for a phone number.
    std::unique_ptr<TdLibClient> clientAtPhoneStep()
    {
        auto client = std::make_unique<TdLibClient>(m_binding);
        QSignalSpy states(client.get(), &TdLibClient::authStateChanged);
        client->create();
        if (!QTest::qWaitFor([&] { return client->authState() == TdAuthState::waitTdlibParameters; }, 10000))
            return nullptr;
        const QString directory = m_directory.filePath(QString::number(QRandomGenerator::global()->generate()));
        await(client->send(tdlibParametersRequest(directory, TdLibDatabaseKey::generate(), QStringLiteral("1.0"))));
        if (!QTest::qWaitFor([&] { return client->authState() == TdAuthState::waitPhoneNumber; }, 10000))
            return nullptr;
        return client;
    }

private Q_SLOTS:
    void initTestCase()
    {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("TDLib must be opened with RTLD_DEEPBIND, which AddressSanitizer does not allow");
#endif
        m_binding = loadTdLibBinding(TdLibFfi::locate());
        QVERIFY2(m_binding, qPrintable(tdLibLoadError().value_or(QString())));
        QVERIFY(!tdLibLoadError());
    }

    void aMissingLibraryIsRecordedOnce()
    {
        WarningLog warnings;
        ProviderContainer container;
        container.overrideWith(tdLibFfiProvider, [](Ref &) { return loadTdLibBinding(QStringLiteral("/nonexistent/libtdjson.so")); });
        QVERIFY(!container.read(tdLibFfiProvider));
        QVERIFY(!container.read(tdLibFfiProvider));
        QVERIFY(tdLibLoadError().value_or(QString()).startsWith(QLatin1String("TDLib load failed: ")));
        QCOMPARE(warnings.lines().size(), 1);
        QVERIFY(warnings.contains(QStringLiteral("TelegramProviders: TDLib load failed: ")));
        QVERIFY(loadTdLibBinding(TdLibFfi::locate()));
        QVERIFY(!tdLibLoadError());
    }

    // About 136 results come before the phone-number step; none of the turns
    // that hand them over takes more than a hundred.
    void startUpResultsArriveInBatchesOfAtMostOneHundred()
    {
        auto client = std::make_unique<TdLibClient>(m_binding);
        QList<int> batches;
        connect(client.get(), &TdLibClient::batchHandled, this, [&batches](int results) { batches.append(results); });
        client->create();
        QTRY_COMPARE_WITH_TIMEOUT(client->authState(), TdAuthState::waitTdlibParameters, 10000);
        await(client->send(tdlibParametersRequest(m_directory.filePath(QStringLiteral("batches")), TdLibDatabaseKey::generate(), QStringLiteral("1.0"))));
        QTRY_COMPARE_WITH_TIMEOUT(client->authState(), TdAuthState::waitPhoneNumber, 10000);
        const int total = std::accumulate(batches.begin(), batches.end(), 0);
        qInfo("%d results in %d turns", total, int(batches.size()));
        QVERIFY(total > TdLibClient::batchLimit);
        QVERIFY(std::all_of(batches.begin(), batches.end(), [](int results) { return results <= TdLibClient::batchLimit; }));
    }

    // Requests in flight on two clients at once: each answer reaches the
    // caller that asked, and the caller's object stays as it was.
    void answersReachTheirCallersOnEveryClient()
    {
        auto first = clientAtPhoneStep();
        auto second = clientAtPhoneStep();
        QVERIFY(first && second);
        const auto callString = [](const QString &text) {
            QJsonObject call = request(QStringLiteral("testCallString"));
            call.insert(QStringLiteral("x"), text);
            return call;
        };
        const QJsonObject a = callString(QStringLiteral("first a"));
        QCoro::Task<QJsonObject> firstA = first->send(a);
        QCoro::Task<QJsonObject> firstB = first->send(callString(QStringLiteral("first b")));
        QCoro::Task<QJsonObject> secondA = second->send(callString(QStringLiteral("second a")));
        QCoro::Task<QJsonObject> empty = second->send(request(QStringLiteral("testCallEmpty")));
        QCOMPARE(await(std::move(secondA)).value(QStringLiteral("value")).toString(), QStringLiteral("second a"));
        QCOMPARE(await(std::move(firstB)).value(QStringLiteral("value")).toString(), QStringLiteral("first b"));
        QCOMPARE(await(std::move(firstA)).value(QStringLiteral("value")).toString(), QStringLiteral("first a"));
        QCOMPARE(await(std::move(empty)).value(QStringLiteral("@type")).toString(), QStringLiteral("ok"));
        QCOMPARE(a, callString(QStringLiteral("first a")));
    }

    void textGoesThroughAsUtf8()
    {
        auto client = clientAtPhoneStep();
        QVERIFY(client);
        QJsonObject call = request(QStringLiteral("testCallString"));
        const QString text = QStringLiteral("Grüße, 世界 🐦");
        call.insert(QStringLiteral("x"), text);
        const QJsonObject answer = await(client->send(call));
        QCOMPARE(answer.value(QStringLiteral("@type")).toString(), QStringLiteral("testString"));
        QCOMPARE(answer.value(QStringLiteral("value")).toString(), text);
    }

    void anErrorAnswerFailsItsCaller()
    {
        auto client = clientAtPhoneStep();
        QVERIFY(client);
        QJsonObject call = request(QStringLiteral("testReturnError"));
        call.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("@type"), QStringLiteral("error")},
                                                         {QStringLiteral("code"), 400},
                                                         {QStringLiteral("message"), QStringLiteral("PHONE_CODE_INVALID")}});
        QSignalSpy updates(client.get(), &TdLibClient::update);
        QCOMPARE(failureOf(client->send(call)), QStringLiteral("TdLibError(400): PHONE_CODE_INVALID"));
        QCOMPARE(updates.count(), 0);
    }

    void requestsBeforeAuthorisationAndThePhoneStep()
    {
        auto client = clientAtPhoneStep();
        QVERIFY(client);
        try {
            await(client->send(request(QStringLiteral("getChats"))));
            QFAIL("getChats was answered before authorisation");
        } catch (const TdLibError &error) {
            QCOMPARE(error.code(), 401);
        }
        QJsonObject phone = request(QStringLiteral("setAuthenticationPhoneNumber"));
        phone.insert(QStringLiteral("phone_number"), QStringLiteral("+15550000000"));
        QCOMPARE(failureOf(client->send(phone, 1500ms)), QStringLiteral("TDLib request timed out: setAuthenticationPhoneNumber"));
    }

    void logOutClosesAndDestroyLeavesNoThreadBehind()
    {
        const int threadsBefore = threadCount();
        auto client = clientAtPhoneStep();
        QVERIFY(client);
        QSignalSpy closed(client.get(), &TdLibClient::closed);
        await(client->send(request(QStringLiteral("logOut"))));
        QTRY_COMPARE_WITH_TIMEOUT(client->authState(), TdAuthState::closed, 10000);
        await(client->destroy());
        QCOMPARE(closed.count(), 1);
        QVERIFY(!client->isReceiving());
        QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, 10000);
    }
};

QTEST_GUILESS_MAIN(TdLibOfflineTest)
#include "tst_tdlib_offline.moc"
