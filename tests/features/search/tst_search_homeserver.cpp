// The message index and the global search against the test homeserver:
// another user writes, edits and redacts; the index follows, and the
// server's hits fill in for a plain room the index lacks.

#include "features/search/data/message_index_service.h"
#include "features/search/presentation/providers/search_providers.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room.h"
#include "matrix/sending/room_sender.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::matrix::test;

namespace {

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

    QString sharedRoom(const QString &name)
    {
        matrix::directory_requests::CreateRoomOptions options;
        options.name = name;
        options.invite = {m_me->userId()};
        const QString roomId = await(m_other->createRoom(options));
        waitForRoom(*m_me, roomId, matrix::Membership::Invite);
        await(m_me->joinRoom(roomId));
        waitForRoom(*m_me, roomId, matrix::Membership::Join);
        return roomId;
    }

    matrix::RoomSender &senderIn(const QString &roomId)
    {
        waitForRoom(*m_other, roomId, matrix::Membership::Join);
        return m_other->room(roomId)->sender();
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        m_me = loggedInClient(m_dir, QStringLiteral("me.sqlite"), registerUser(QStringLiteral("searcher")));
        m_other = loggedInClient(m_dir, QStringLiteral("other.sqlite"), registerUser(QStringLiteral("writer")));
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
    }
};

QTEST_GUILESS_MAIN(TestSearchHomeserver)
#include "tst_search_homeserver.moc"
