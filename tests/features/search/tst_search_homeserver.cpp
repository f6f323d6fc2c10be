// The message index and the global search against the test homeserver:
// another user writes, edits and redacts; the index follows, reads what
// only this client can decrypt, backfills once per account, and the
// server's hits fill in for a plain room the index lacks but never for an
// encrypted one.
//
// Client names (and so their pickle-key entries in the shared secret store)
// are this test's own: other tests run at the same time.

#include "database/database_test_support.h"
#include "features/chat/presentation/providers/timeline_notifier.h"
#include "features/search/data/message_index_service.h"
#include "features/search/presentation/providers/search_providers.h"
#include "matrix/e2ee/client_crypto.h"
#include "matrix/e2ee/pickle_key_store.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room.h"
#include "matrix/sending/room_sender.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::matrix::test;
using ostrel::testing::runSql;

namespace {

const QString kMe = QStringLiteral("search-me.sqlite");
const QString kWriter = QStringLiteral("search-writer.sqlite");
const QString kReader = QStringLiteral("search-reader.sqlite");
const QString kSecond = QStringLiteral("search-second.sqlite");

QStringList found(OstrelDatabase &db, const QString &query)
{
    QStringList ids;
    for (const auto &row : await(db.messagesDao().searchMessages(query)))
        ids.append(row.eventId);
    return ids;
}

} // namespace

class TestSearchHomeserver : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<OstrelDatabase> m_database = std::make_shared<OstrelDatabase>(m_dir.filePath(QStringLiteral("ostrel_app.sqlite")));
    std::shared_ptr<matrix::MatrixClient> m_me;
    std::unique_ptr<matrix::MatrixClient> m_other;
    std::shared_ptr<matrix::e2ee::ClientCrypto> m_meCrypto;
    std::shared_ptr<matrix::e2ee::ClientCrypto> m_otherCrypto;

    QString sharedRoom(const QString &name, matrix::MatrixClient &joiner, bool encrypted = false)
    {
        matrix::directory_requests::CreateRoomOptions options;
        options.name = name;
        options.encrypted = encrypted;
        options.invite = {joiner.userId()};
        const QString roomId = await(m_other->createRoom(options));
        waitForRoom(joiner, roomId, matrix::Membership::Invite);
        await(joiner.joinRoom(roomId));
        waitForRoom(joiner, roomId, matrix::Membership::Join);
        // The writer must see the join before it shares a room key with it.
        require([&] {
            const matrix::Room *room = m_other->room(roomId);
            const auto member = room ? room->state().member(joiner.userId()) : std::nullopt;
            return member && member->membership == matrix::Membership::Join;
        }, "the writer did not see the join", 60000);
        return roomId;
    }

    QString sharedRoom(const QString &name) { return sharedRoom(name, *m_me); }

    matrix::RoomSender &senderIn(const QString &roomId)
    {
        waitForRoom(*m_other, roomId, matrix::Membership::Join);
        return m_other->room(roomId)->sender();
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        m_me = loggedInClient(m_dir, kMe, registerUser(QStringLiteral("searcher")));
        m_other = loggedInClient(m_dir, kWriter, registerUser(QStringLiteral("writer")));
        m_meCrypto = await(matrix::e2ee::ClientCrypto::enable(*m_me));
        m_otherCrypto = await(matrix::e2ee::ClientCrypto::enable(*m_other));
        await(m_meCrypto->maintain());
        await(m_otherCrypto->maintain());
    }

    void cleanupTestCase()
    {
        for (matrix::MatrixClient *client : {m_me.get(), m_other.get()}) {
            if (client)
                await(client->dispose());
        }
        for (const QString &name : {kMe, kWriter, kReader, kSecond})
            await(matrix::e2ee::PickleKeyStore::remove(name));
    }

    void messagesEditsAndRedactionsOfAnotherUser()
    {
        MessageIndexService service(m_me, m_database);
        service.startListening();
        const QString roomId = sharedRoom(QStringLiteral("Plain"));
        const QString sent = await(senderIn(roomId).sendText(QStringLiteral("integration pineapple")));
        QTRY_COMPARE_WITH_TIMEOUT(found(*m_database, QStringLiteral("pineapple")), QStringList{sent}, 15000);

        await(senderIn(roomId).sendEdit(QStringLiteral("integration mango"), sent));
        QTRY_COMPARE_WITH_TIMEOUT(found(*m_database, QStringLiteral("mango")), QStringList{sent}, 15000);
        QCOMPARE(found(*m_database, QStringLiteral("pineapple")), QStringList{});

        await(senderIn(roomId).redact(sent));
        QTRY_COMPARE_WITH_TIMEOUT(found(*m_database, QStringLiteral("integration")), QStringList{}, 15000);
    }

    // An own message sent from an open room is indexed once, under the id
    // the server gave it, never under its local echo's transaction id; its
    // redaction leaves nothing to find.
    void ownMessagesOfAnOpenRoomAreIndexedOnce()
    {
        MessageIndexService service(m_me, m_database);
        service.startListening();
        const QString roomId = sharedRoom(QStringLiteral("Own"));
        TimelineNotifier timelines(m_me, false);
        timelines.setEventSink([&service](QList<matrix::RoomEvent> events, QString room) { service.indexEvents(std::move(events), std::move(room)); });
        timelines.ensureTimeline(roomId);
        QSignalSpy indexed(&service, &MessageIndexService::batchFinished);
        const QString sent = await(m_me->room(roomId)->sender().sendText(QStringLiteral("own guava")));
        QVERIFY(waitForEvent(*m_me, roomId, [&](const matrix::RoomEvent &e) { return e.eventId == sent; }).has_value());
        QTRY_COMPARE_WITH_TIMEOUT(found(*m_database, QStringLiteral("guava")), QStringList{sent}, 15000);
        // Every batch the send brought is written.
        QTRY_VERIFY_WITH_TIMEOUT(indexed.count() >= 1, 15000);
        QCOMPARE(found(*m_database, QStringLiteral("guava")), QStringList{sent});

        await(m_me->room(roomId)->sender().redact(sent));
        QTRY_COMPARE_WITH_TIMEOUT(found(*m_database, QStringLiteral("guava")), QStringList{}, 15000);
    }

    void serverHitsFillInForAPlainRoomTheIndexLacks()
    {
        // Written before any index service listens: only the server knows it.
        const QString roomId = sharedRoom(QStringLiteral("Unindexed"));
        const QString sent = await(senderIn(roomId).sendText(QStringLiteral("remote kiwi")));
        QVERIFY(waitForEvent(*m_me, roomId, [&](const matrix::RoomEvent &e) { return e.eventId == sent; }).has_value());

        SearchNotifier search(SearchSources{
            .rooms = [] { return QList<OstrelRoomSummary>(); },
            .local = [this](QString text) { return localMessageSearch(m_database, std::move(text)); },
            .server = [this](QString text) { return serverMessageSearch(m_me, std::move(text)); },
        });
        search.updateQuery(QStringLiteral("kiwi"));
        QTRY_VERIFY_WITH_TIMEOUT(!search.isSearching(), 15000);
        QCOMPARE(search.state().messageResults.size(), 1u);
        const MessageSearchResult hit = search.state().messageResults.front();
        QCOMPARE(hit.eventId, sent);
        QVERIFY(hit.isServerResult);
        QCOMPARE(hit.senderName, m_other->userId());

        // The hit's room as the results show it: the client's name for it,
        // else its id.
        QCOMPARE(searchHitRoom(m_me.get(), roomId), (SearchHitRoom{.name = QStringLiteral("Unindexed")}));
        QCOMPARE(searchHitRoom(m_me.get(), QStringLiteral("!unknown:x")), (SearchHitRoom{.name = QStringLiteral("!unknown:x")}));
        QCOMPARE(searchHitRoom(nullptr, roomId), (SearchHitRoom{.name = roomId}));
    }

    // Only this client can read the message: it is found by its decrypted
    // text, and a clear-text event the server holds for that room is never
    // taken from the server's answer.
    void encryptedRoomIsSearchedLocallyOnly()
    {
        MessageIndexService service(m_me, m_database);
        service.startListening();
        const QString roomId = sharedRoom(QStringLiteral("Secret"), *m_me, true);
        QVERIFY(m_me->room(roomId)->isEncrypted());
        const QString sent = await(senderIn(roomId).sendText(QStringLiteral("sealed papaya")));
        require([&] {
            const auto shown = m_me->room(roomId)->timeline().find(sent);
            return shown && shown->type == QLatin1String("m.room.message");
        }, "the message was not decrypted", 60000);
        // As an open timeline hands over what it shows.
        service.indexEvents(m_me->room(roomId)->timeline().events(), roomId);
        QTRY_COMPARE_WITH_TIMEOUT(found(*m_database, QStringLiteral("papaya")), QStringList{sent}, 60000);
        QVERIFY(await(serverMessageSearch(m_me, QStringLiteral("papaya"))).empty());

        // Sent around the encryption: the server can search it, but the room
        // is one the local index vouches for.
        const QString clear = await(m_other->transport().sendJson(matrix::HttpRequest::put(
            matrix::ApiPath::clientV3().lit(u"rooms").arg(roomId).lit(u"send/m.room.message").arg(QStringLiteral("clear-guava")),
            QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("clear guava")}})))
                                  .value(QStringLiteral("event_id"))
                                  .toString();
        QVERIFY(!clear.isEmpty());
        require([&] {
            const auto answer = await(m_me->searchMessages(QStringLiteral("guava")));
            return std::any_of(answer.hits.begin(), answer.hits.end(), [&](const auto &hit) { return hit.event.eventId == clear; });
        }, "the server did not find the clear-text event", 60000);
        QVERIFY(await(serverMessageSearch(m_me, QStringLiteral("guava"))).empty());
    }

    // Two accounts of this program index into one database: the global
    // search finds the messages of both, each under its own account.
    void globalSearchFindsMessagesOfTwoAccounts()
    {
        auto second = std::shared_ptr<matrix::MatrixClient>(loggedInClient(m_dir, kSecond, registerUser(QStringLiteral("second"))));
        MessageIndexService mine(m_me, m_database);
        MessageIndexService theirs(second, m_database);
        mine.startListening();
        theirs.startListening();
        const QString myRoom = sharedRoom(QStringLiteral("Mine"));
        const QString theirRoom = sharedRoom(QStringLiteral("Theirs"), *second);
        const QString toMe = await(senderIn(myRoom).sendText(QStringLiteral("twin quince for me")));
        const QString toThem = await(senderIn(theirRoom).sendText(QStringLiteral("twin quince for them")));
        QTRY_COMPARE_WITH_TIMEOUT(found(*m_database, QStringLiteral("quince")).size(), 2, 60000);

        SearchNotifier search(SearchSources{
            .rooms = [] { return QList<OstrelRoomSummary>(); },
            .local = [this](QString text) { return localMessageSearch(m_database, std::move(text)); },
            .server = [this](QString text) { return serverMessageSearch(m_me, std::move(text)); },
        });
        search.updateQuery(QStringLiteral("quince"));
        QTRY_VERIFY_WITH_TIMEOUT(search.query() == QStringLiteral("quince") && !search.isSearching(), 30000);
        QStringList ids;
        for (const MessageSearchResult &hit : search.state().messageResults) {
            QVERIFY(!hit.isServerResult);
            ids.append(hit.eventId);
        }
        ids.sort();
        QStringList expected{toMe, toThem};
        expected.sort();
        QCOMPARE(ids, expected);
        const auto ofAccount = [&](const QString &userId) {
            QStringList hits;
            for (const auto &row : await(m_database->messagesDao().searchMessages(QStringLiteral("quince"), std::nullopt, userId)))
                hits.append(row.eventId);
            return hits;
        };
        QCOMPARE(ofAccount(m_me->userId()), QStringList{toMe});
        QCOMPARE(ofAccount(second->userId()), QStringList{toThem});
        mine.dispose();
        theirs.dispose();
        await(second->dispose());
    }

    // The backfill indexes what the client's store holds once per account:
    // after a restart (a new client over the same store, the same database
    // file) it does not run again, even when the index lost the rows.
    void backfillRunsOncePerAccountAcrossARestart()
    {
        const TestUser readerUser = registerUser(QStringLiteral("reader"));
        auto reader = std::shared_ptr<matrix::MatrixClient>(loggedInClient(m_dir, kReader, readerUser));
        const QString roomId = sharedRoom(QStringLiteral("History"), *reader);
        const QString sent = await(senderIn(roomId).sendText(QStringLiteral("archived lychee")));
        QVERIFY(waitForEvent(*reader, roomId, [&](const matrix::RoomEvent &e) { return e.eventId == sent; }, 60000).has_value());

        const QString databasePath = m_dir.filePath(QStringLiteral("backfill.sqlite"));
        const QString flag = searchBackfillFlagKey(readerUser.userId());
        {
            auto database = std::make_shared<OstrelDatabase>(databasePath);
            MessageIndexService service(reader, database);
            QSignalSpy finished(&service, &MessageIndexService::backfillFinished);
            service.runBackfillIfNeeded();
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
            QCOMPARE(found(*database, QStringLiteral("lychee")), QStringList{sent});
            QCOMPARE(await(database->settingsDao().getSetting(flag)), std::optional<QString>(QStringLiteral("true")));
            database->close();
        }
        // The index loses its rows; the mark that the backfill ran stays.
        runSql(databasePath, QStringLiteral("DELETE FROM message_search_index; DELETE FROM message_search_rowids; DELETE FROM cached_messages"));
        await(reader->dispose());
        reader.reset();

        auto store = await(matrix::ClientStore::open(m_dir.filePath(kReader), kReader));
        auto restarted = std::make_shared<matrix::MatrixClient>(kReader, store);
        restarted->setHomeserver(testHomeserver());
        await(restarted->init());
        require([&] { return restarted->room(roomId) != nullptr; }, "the restarted client lacks the room", 60000);
        auto database = std::make_shared<OstrelDatabase>(databasePath);
        MessageIndexService service(restarted, database);
        QSignalSpy finished(&service, &MessageIndexService::backfillFinished);
        service.runBackfillIfNeeded();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        QCOMPARE(found(*database, QStringLiteral("lychee")), QStringList{});
        QCOMPARE(await(database->messagesDao().getIndexedCount()), 0);
        await(restarted->dispose());
    }
};

QTEST_GUILESS_MAIN(TestSearchHomeserver)
#include "tst_search_homeserver.moc"
