// The real TDLib library, offline: loading, the start of a client up to the
// phone-number step, its test requests (answers matched to their callers on
// two clients at once, text through UTF-8 and back, an error it is asked to
// return), an answer before authorisation, a request that never answers,
// log-out and destruction. What it hands out offline is held to the
// published schema the stand-in world is held to, and read by the
// program's own parsers.

#include "core/utils/logger.h"
#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/telegram/data/tdlib/td_lib_client.h"
#include "features/telegram/data/tdlib/td_lib_ffi_provider.h"
#include "features/telegram/data/tdlib_database_key.h"
#include "features/telegram/data/tdlib_parameters.h"
#include "features/telegram/data/gif_search_service.h"
#include "features/telegram/data/telegram_message_content.h"
#include "features/telegram/world/tdlib_schema.h"

#include <QDir>
#include <QJsonDocument>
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
        QStringList errorUpdates;
        connect(client.get(), &TdLibClient::update, this, [&](const QJsonObject &update) {
            if (update.value(QStringLiteral("message")).toString() == QLatin1String("PHONE_CODE_INVALID"))
                errorUpdates.append(QString::fromUtf8(QJsonDocument(update).toJson(QJsonDocument::Compact)));
        });
        QCOMPARE(failureOf(client->send(call)), QStringLiteral("TdLibError(400): PHONE_CODE_INVALID"));
        // TDLib's own updates may come meanwhile; the answer is not one of them.
        QVERIFY2(errorUpdates.isEmpty(), qPrintable(errorUpdates.join(QLatin1Char('\n'))));
    }

    // Every update from the start to the phone-number step, and the answers
    // to the requests the library takes offline, are as the schema the
    // stand-in world is held to has them: the check is no stricter than the
    // library the program loads.
    void whatTheLibraryHandsOutIsInTheSchema()
    {
        auto client = std::make_unique<TdLibClient>(m_binding);
        QList<QJsonObject> updates;
        connect(client.get(), &TdLibClient::update, this, [&updates](const QJsonObject &update) { updates.append(update); });
        client->create();
        QTRY_COMPARE_WITH_TIMEOUT(client->authState(), TdAuthState::waitTdlibParameters, 10000);
        await(client->send(tdlibParametersRequest(m_directory.filePath(QStringLiteral("schema")), TdLibDatabaseKey::generate(), QStringLiteral("1.0"))));
        QTRY_COMPARE_WITH_TIMEOUT(client->authState(), TdAuthState::waitPhoneNumber, 10000);
        const TdLibSchema &schema = TdLibSchema::installed();
        QStringList states;
        for (const QJsonObject &update : std::as_const(updates)) {
            QCOMPARE(schema.checkResult(update, {}), QString());
            if (update.value(QStringLiteral("@type")).toString() == QLatin1String("updateAuthorizationState"))
                states.append(update.value(QStringLiteral("authorization_state")).toObject().value(QStringLiteral("@type")).toString());
        }
        QCOMPARE(states, QStringList({"authorizationStateWaitTdlibParameters", "authorizationStateWaitPhoneNumber"}));

        QJsonObject callString = request(QStringLiteral("testCallString"));
        callString.insert(QStringLiteral("x"), QStringLiteral("a"));
        QJsonObject option = request(QStringLiteral("getOption"));
        option.insert(QStringLiteral("name"), QStringLiteral("version"));
        QJsonObject entities = request(QStringLiteral("getTextEntities"));
        entities.insert(QStringLiteral("text"), QStringLiteral("see https://example.org, mail a@b.org #tag @name"));
        for (const QJsonObject &asked : {callString, request(QStringLiteral("testCallEmpty")), option, entities}) {
            const QString type = asked.value(QStringLiteral("@type")).toString();
            QCOMPARE(schema.checkRequest(asked), QString());
            QCOMPARE(schema.checkResult(await(client->send(asked)), type), QString());
        }
    }

    // Markdown TDLib parses into a formatted text the timeline reads: the
    // text without its marks, and the custom emoji where TDLib puts it,
    // under its 64-bit id written as text.
    void parsedMarkdownAsTheTimelineReadsIt()
    {
        auto client = std::make_unique<TdLibClient>(m_binding);
        client->create();
        QTRY_COMPARE_WITH_TIMEOUT(client->authState(), TdAuthState::waitTdlibParameters, 10000);
        QJsonObject parse = request(QStringLiteral("parseTextEntities"));
        parse.insert(QStringLiteral("text"), QStringLiteral("Hi *bold* ![👍](tg://emoji?id=5368324170671202286) [link](https://example.org)"));
        parse.insert(QStringLiteral("parse_mode"), QJsonObject{{QStringLiteral("@type"), QStringLiteral("textParseModeMarkdown")}, {QStringLiteral("version"), 2}});
        const QJsonObject text = await(client->send(parse));
        QCOMPARE(TdLibSchema::installed().checkResult(text, QStringLiteral("parseTextEntities")), QString());
        const QJsonObject content{{QStringLiteral("@type"), QStringLiteral("messageText")}, {QStringLiteral("text"), text}};
        QCOMPARE(TelegramMessageContent::bodyOf(content), QStringLiteral("Hi bold 👍 link"));
        QCOMPARE(TelegramMessageContent::customEmojiOf(content), QList<CustomEmojiEntity>({{8, 2, 5368324170671202286}}));
    }

    // The GIF bot's name from the library's own option answer; the search
    // itself is refused before authorisation, and says so.
    void theGifBotsOptionAsTheSearchReadsIt()
    {
        const std::shared_ptr<TdLibClient> client = clientAtPhoneStep();
        QVERIFY(client);
        LogLines log;
        GifSearchService gifs(client, m_directory.filePath(QStringLiteral("gifs")));
        QVERIFY(await(gifs.searchAnimations(QStringLiteral("cats"))).isEmpty());
        QVERIFY2(log.contains(QStringLiteral("GIF bot username: gif (raw option: ")), qPrintable(log.all()));
        QVERIFY2(log.contains(QStringLiteral("TdLibError(401): Unauthorized")), qPrintable(log.all()));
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
