/*
 * Runs Alice's chat providers and Bob's client against a live homeserver and checks what each side
 * ends up showing. initTestCase sets up both users, their encryption and one common room; tests
 * that count rows or need encryption make rooms of their own. A side's own actions are awaited,
 * while their effect on the other side comes by sync and is polled with waitForRow or the QTRY
 * macros. Timelines are newest first, so row 0 is the latest message. The last test stops Alice's
 * sync loop, feeds her client by hand and then starts the loop again.
 */
#include "conversation_test_support.h"

#include "features/chat/domain/chat_error.h"

#include "matrix/e2ee/client_crypto.h"
#include "matrix/e2ee/pickle_key_store.h"
#include "matrix/sync/sync_loop.h"

#include <QJsonArray>

using namespace ostrel;
using namespace ostrel::testing;
using ostrel::matrix::test::await;
using ostrel::matrix::test::waitUntil;

// A wait on the homeserver's answer, as long as the suite's other server waits.
constexpr int serverRoundTripMs = 30000;

// Two users of the program on the test homeserver: Alice's conversations as
// the conversation view sees them, and what Bob sees of Alice's actions.
class ConversationOnHomeserverTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Kept so that the history test can open a second device on the same account.
    matrix::test::TestUser m_aliceUser;
    std::unique_ptr<ChatSide> m_alice;
    std::unique_ptr<ChatSide> m_bob;
    // The common room of the relation, composer and typing tests. Its messages pile up from test
    // to test, so rows are found by event id or counted from the newest.
    QString m_roomId;

    // Returns the new event's id, by which the tests find the row on either side.
    QString bobSends(const QString &text) { return await(m_bob->client->room(m_roomId)->sender().sendText(text)); }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips the tests below as well, so none of them has to ask again.
        SKIP_WITHOUT_HOMESERVER();
        m_aliceUser = matrix::test::registerUser(QStringLiteral("alice"));
        m_alice = std::make_unique<ChatSide>(m_dir, QStringLiteral("conversation-alice"), m_aliceUser);
        m_bob = std::make_unique<ChatSide>(m_dir, QStringLiteral("conversation-bob"), matrix::test::registerUser(QStringLiteral("bob")));
        // Done for both sides before any room is made, since the last test needs encryption
        // working at both ends.
        for (ChatSide *side : {m_alice.get(), m_bob.get()}) {
            const auto crypto = await(matrix::e2ee::ClientCrypto::enable(*side->client));
            await(crypto->maintain());
        }
        m_roomId = sharedRoom(*m_bob->client, *m_alice->client);
    }

    void cleanupTestCase()
    {
        // The clients go before their stored keys are removed. The keys go by database file name,
        // which is the side's name with ".sqlite" added.
        m_alice.reset();
        m_bob.reset();
        await(matrix::e2ee::PickleKeyStore::remove(QStringLiteral("conversation-alice.sqlite")));
        await(matrix::e2ee::PickleKeyStore::remove(QStringLiteral("conversation-bob.sqlite")));
    }

    void showsARoomWithItsRelations()
    {
        matrix::RoomSender &bob = m_bob->client->room(m_roomId)->sender();
        const QString first = bobSends(QStringLiteral("first"));
        const QString second = bobSends(QStringLiteral("second"));
        // Each relation names an event whose id the server has already returned, so the sends must
        // stay in this order.
        await(bob.sendEdit(QStringLiteral("second, edited"), second));
        await(bob.sendReaction(first, QStringLiteral("👍")));
        const QString reply = await(bob.sendReply(QStringLiteral("about the first"), first));
        const QString oops = bobSends(QStringLiteral("oops"));
        await(bob.redact(oops, QStringLiteral("typo")));
        // The redaction is Bob's last action, so once it shows, his earlier events have reached
        // Alice too.
        QVERIFY(m_alice->waitForRow(m_roomId, oops, [](const MessageDisplay &m) { return m.isRedacted; }));
        await(m_alice->composer()->reactToMessage(m_roomId, first, QStringLiteral("👍")));

        // Two reactions are Bob's and Alice's own. The wait also asks for an id starting with "$",
        // as the server's event ids do, so it ends only when Alice's reaction has its real id.
        const auto own = m_alice->waitForRow(m_roomId, first, [](const MessageDisplay &m) {
            return m.reactions.value(QStringLiteral("👍")) == 2 && m.myReactionEventIds.value(QStringLiteral("👍")).startsWith(QLatin1Char('$'));
        });
        QVERIFY(own);
        QCOMPARE(own->myReactionKeys, QSet<QString>{QStringLiteral("👍")});

        // Eight events were sent but only four make rows: the edit, the two reactions and the
        // redaction change the row they refer to. From the newest, the rows are oops, reply,
        // second and first.
        const RoomMessages &messages = *m_alice->timeline(m_roomId);
        QCOMPARE(messages.at(0).eventId, oops);
        // A redacted row shows the reason given for the redaction. Without a reason its body is
        // empty, as the composer test checks.
        QCOMPARE(messages.at(0).body, QStringLiteral("typo"));
        QCOMPARE(messages.at(1).eventId, reply);
        QCOMPARE(messages.at(1).body, QStringLiteral("about the first"));
        QCOMPARE(messages.at(1).replyToBody, QStringLiteral("first"));
        QCOMPARE(messages.at(1).replyToSenderName, m_bob->client->room(m_roomId)->memberDisplayName(m_bob->client->userId()));
        QCOMPARE(messages.at(2).eventId, second);
        QCOMPARE(messages.at(2).body, QStringLiteral("second, edited"));
        QVERIFY(messages.at(2).isEdited);
        QCOMPARE(messages.at(3).eventId, first);
    }

    void theComposerSendsWhatTheOtherSideSees()
    {
        const auto composer = m_alice->composer();
        const QString bobs = bobSends(QStringLiteral("are you there?"));
        QVERIFY(m_alice->waitForRow(m_roomId, bobs, [](const MessageDisplay &) { return true; }));
        // The rows change under this reference as messages come in, so a position is looked up
        // with rowOf just before it is used.
        const RoomMessages &aliceRows = *m_alice->timeline(m_roomId);

        composer->startReply(m_roomId, aliceRows.at(aliceRows.rowOf(bobs)));
        composer->updateText(m_roomId, QStringLiteral("yes, here"));
        await(composer->sendMessage(m_roomId));
        // Bob can be asked for the answer only by the server's id, so this waits for the "$" id as
        // well as for the Sent status.
        QTRY_VERIFY_WITH_TIMEOUT(aliceRows.count() > 0 && aliceRows.at(0).status == MessageStatus::Sent && aliceRows.at(0).eventId.startsWith(QLatin1Char('$')), serverRoundTripMs);
        const QString answer = aliceRows.at(0).eventId;
        QVERIFY(m_bob->waitForRow(m_roomId, answer, [](const MessageDisplay &m) {
            return m.body == QLatin1String("yes, here") && m.replyToBody == QLatin1String("are you there?");
        }));

        // An edit changes the existing row: Bob's side is asked for the same id as before, not for
        // that of a new message.
        composer->startEdit(m_roomId, aliceRows.at(aliceRows.rowOf(answer)));
        composer->updateText(m_roomId, QStringLiteral("yes, right here"));
        await(composer->sendMessage(m_roomId));
        QVERIFY(m_bob->waitForRow(m_roomId, answer, [](const MessageDisplay &m) { return m.body == QLatin1String("yes, right here") && m.isEdited; }));

        // Without the id of an own reaction the toggle adds one. With the id, as further down, it
        // takes that reaction back.
        await(composer->toggleReaction(m_roomId, bobs, QStringLiteral("🎉")));
        QVERIFY(m_bob->waitForRow(m_roomId, bobs, [](const MessageDisplay &m) { return m.reactions.value(QStringLiteral("🎉")) == 1; }));
        // The id is needed for taking the reaction back, and Alice's row may not have it yet when
        // Bob already sees the reaction.
        const auto reacted = m_alice->waitForRow(m_roomId, bobs, [](const MessageDisplay &m) {
            return m.myReactionEventIds.value(QStringLiteral("🎉")).startsWith(QLatin1Char('$'));
        });
        QVERIFY(reacted);
        await(composer->toggleReaction(m_roomId, bobs, QStringLiteral("🎉"), reacted->myReactionEventIds.value(QStringLiteral("🎉"))));
        QVERIFY(m_bob->waitForRow(m_roomId, bobs, [](const MessageDisplay &m) { return m.reactions.isEmpty(); }));

        await(composer->redactMessage(m_roomId, answer));
        QVERIFY(m_bob->waitForRow(m_roomId, answer, [](const MessageDisplay &m) { return m.isRedacted && m.body.isEmpty(); }));

        // The plain path: the other side sees the text as typed.
        composer->updateText(m_roomId, QStringLiteral("  bye  "));
        await(composer->sendMessage(m_roomId));
        // Spaces around the text are dropped before sending: "  bye  " arrives as "bye".
        QTRY_COMPARE_WITH_TIMEOUT(m_bob->timeline(m_roomId)->at(0).body, QStringLiteral("bye"), serverRoundTripMs);
    }

    void forwardsIntoAnotherRoom()
    {
        // A room of its own, so that Bob's timeline holds the forwarded messages and nothing else.
        const QString target = sharedRoom(*m_bob->client, *m_alice->client);
        ChatRepositoryImpl repository(m_alice->client);
        // Made by hand and never sent, so the forward has to work from the row's fields alone,
        // without the original event.
        const MessageDisplay html{.eventId = QStringLiteral("$html"), .body = QStringLiteral("bold"), .formattedBody = QStringLiteral("<b>bold</b>"),
                                  .eventType = QStringLiteral("m.room.message"), .messageType = QStringLiteral("m.text")};
        await(repository.forwardMessage(target, html));
        MessageDisplay image{.eventId = QStringLiteral("$image"), .body = QStringLiteral("cat.png"), .eventType = QStringLiteral("m.room.message"),
                             .messageType = QStringLiteral("m.image"), .mediaUrl = QStringLiteral("mxc://localhost/cat"), .width = 64,
                             .mimetype = QStringLiteral("image/png")};
        await(repository.forwardMessage(target, image));
        // The same image, now with an encrypted file attached. Only this field differs from the
        // forward that succeeded, so it alone must cause the refusal.
        image.encryptedFile = QJsonObject{{QStringLiteral("url"), QStringLiteral("mxc://localhost/sealed")}};
        try {
            await(repository.forwardMessage(target, image));
            QFAIL("encrypted media was forwarded");
        } catch (const ChatError &error) {
            QCOMPARE(error.kind(), ChatError::Kind::Unsupported);
        }

        const std::shared_ptr<RoomMessages> seen = m_bob->timeline(target);
        // The HTML message and the plain image make the two rows. The image went last and is
        // therefore row 0.
        QTRY_COMPARE_WITH_TIMEOUT(seen->count(), 2, serverRoundTripMs);
        QCOMPARE(seen->at(0).mediaUrl, QStringLiteral("mxc://localhost/cat"));
        QCOMPARE(seen->at(0).width, 64);
        QCOMPARE(seen->at(0).mimetype, QStringLiteral("image/png"));
        QCOMPARE(seen->at(1).formattedBody, QStringLiteral("<b>bold</b>"));
        QCOMPARE(seen->at(1).body, QStringLiteral("bold"));
    }

    void pagesBackThroughHistoryAndStopsAtADate()
    {
        // A new room, because the test counts on exactly 500 messages.
        const QString roomId = sharedRoom(*m_bob->client, *m_alice->client);
        matrix::Room *bobRoom = m_bob->client->room(roomId);
        QDateTime dateOf300;
        for (int n = 1; n <= 500; ++n) {
            // Each send is awaited before the next, so the numbers follow the server's order and
            // the event can be found in Bob's timeline at once.
            const QString id = await(bobRoom->sender().sendText(QStringLiteral("message %1").arg(n)));
            // The server's own timestamp is used, since Alice's rows are compared with it; a local
            // clock could differ.
            if (n == 300)
                dateOf300 = QDateTime::fromMSecsSinceEpoch(bobRoom->timeline().find(id)->originServerTs);
        }
        // A day before the room's creation, so no event is that old and a search for this date
        // must run into the start of the history.
        const QDateTime beforeTheRoom = QDateTime::fromMSecsSinceEpoch(bobRoom->state().event(QStringLiteral("m.room.create"))->originServerTs).addDays(-1);

        // A new device of Alice's starts with the newest messages only.
        ChatSide device(m_dir, QStringLiteral("conversation-alice-2"), m_aliceUser);
        const std::shared_ptr<RoomMessages> messages = device.timeline(roomId);
        QTRY_VERIFY_WITH_TIMEOUT(messages->count() > 0, serverRoundTripMs);
        QVERIFY(messages->count() < 500);

        const auto timelines = device.container->read(timelineNotifierProvider);
        // True means that the date was reached. The last row is the oldest one loaded and must be
        // older than message 300, so rows 0 to 200 hold messages 500 to 300 and at least one more
        // follows. Fewer than 500 rows show that paging stopped there.
        QVERIFY(await(timelines->requestHistoryUntilDate(roomId, dateOf300)));
        QVERIFY(messages->at(messages->count() - 1).timestamp < dateOf300);
        QVERIFY(messages->count() < 500);

        const auto backend = device.backend(roomId);
        // Ends when nothing older is left. The limit of 40 pages keeps a fault from looping
        // forever, and the count below then fails.
        for (int page = 0; page < 40 && device.client->room(roomId)->timeline().canPaginateBack(); ++page)
            await(backend->requestHistory(roomId));
        QCOMPARE(messages->count(), 500);
        // Row 0 is message 500 and row 499 is message 1, so a gap, a repeat or a swap between
        // pages would show.
        for (int row = 0; row < 500; ++row)
            QCOMPARE(messages->at(row).body, QStringLiteral("message %1").arg(500 - row));
        // With the whole history loaded and the date still not reached, the answer is false.
        QVERIFY(!await(timelines->requestHistoryUntilDate(roomId, beforeTheRoom)));
    }

    void typingNoticesStartAndStopPerRoom()
    {
        const QString other = sharedRoom(*m_bob->client, *m_alice->client);
        // The provider is keyed by room, so Bob has a separate list of typing users for each of
        // the two.
        const auto inFirst = m_bob->container->read(typingUsersProvider, m_roomId);
        const auto inOther = m_bob->container->read(typingUsersProvider, other);
        const QStringList alice{m_bob->client->room(m_roomId)->memberDisplayName(m_alice->client->userId())};
        const auto composer = m_alice->composer();

        composer->handleTyping(m_roomId, QStringLiteral("h"));
        QTRY_COMPARE_WITH_TIMEOUT(inFirst->names(), alice, 10000);
        QVERIFY(inOther->names().isEmpty());
        composer->handleTyping(other, QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(inOther->names(), alice, 10000);
        // The first room's notice ends 4 seconds after its keystroke, long
        // before the server would end it, although typing went on elsewhere.
        QTRY_VERIFY_WITH_TIMEOUT(inFirst->names().isEmpty(), 10000);
        // The earlier notice may have run out during the wait above, so another keystroke comes
        // first. The empty text then stands for a cleared composer, which has to end the notice.
        composer->handleTyping(other, QStringLiteral("xy"));
        composer->handleTyping(other, QString());
        QTRY_VERIFY_WITH_TIMEOUT(inOther->names().isEmpty(), 10000);
    }

    void anEncryptedRoomDecryptsIncludingALateKey()
    {
        const QString roomId = sharedRoom(*m_bob->client, *m_alice->client, true);
        matrix::RoomSender &bob = m_bob->client->room(roomId)->sender();
        const QString early = await(bob.sendText(QStringLiteral("early secret")));
        const auto read = m_alice->waitForRow(roomId, early, [](const MessageDisplay &m) { return m.body == QLatin1String("early secret"); });
        QVERIFY(read);
        QVERIFY(read->isEncrypted);
        // The optional holds false and is not empty: the sender's state is known, and nobody has
        // verified Bob here.
        QCOMPARE(read->senderVerified, std::optional<bool>(false));

        // The first message of another room (a new room key), with Alice's
        // next syncs applied with the room keys held back.
        const QString secondRoomId = sharedRoom(*m_bob->client, *m_alice->client, true);
        // Stopped before Bob sends, or the loop could fetch and apply the new room key by itself.
        // From here on the test does the syncing.
        m_alice->client->stopSync();
        const QString late = await(m_bob->client->room(secondRoomId)->sender().sendText(QStringLiteral("late secret")));
        QJsonArray heldKeys;
        QString nextBatch;
        // The message may come in a later answer than its key, so up to ten syncs are made until
        // its row exists.
        for (int attempt = 0; attempt < 10 && m_alice->timeline(secondRoomId)->rowOf(late) < 0; ++attempt) {
            matrix::HttpRequest request = matrix::HttpRequest::get(matrix::ApiPath::clientV3().lit(u"sync"));
            // The loop's own filter and the client's current token make these requests carry on
            // where the loop stopped.
            matrix::addQueryValue(request.query, QStringLiteral("filter"), matrix::SyncLoop::filter());
            matrix::addQueryValue(request.query, QStringLiteral("since"), m_alice->client->syncToken());
            request.query.addQueryItem(QStringLiteral("timeout"), QStringLiteral("5000"));
            QJsonObject answer = await(m_alice->client->transport().sendJson(std::move(request)));
            // take() removes the to-device part from the answer, so processSync below never sees
            // it. The events are kept in the order they came, over all rounds.
            for (const QJsonValue &event : answer.take(QStringLiteral("to_device")).toObject().value(QStringLiteral("events")).toArray())
                heldKeys.append(event);
            nextBatch = m_alice->client->processSync(answer);
        }
        const int row = m_alice->timeline(secondRoomId)->rowOf(late);
        QVERIFY(row >= 0);
        // Without its key the message still has a row, shown under its encrypted type.
        QCOMPARE(m_alice->timeline(secondRoomId)->at(row).eventType, QStringLiteral("m.room.encrypted"));

        // An answer made by hand that brings only the held events. It repeats the last batch
        // token, so the client's place in the sync stream does not move.
        m_alice->client->processSync({{QStringLiteral("next_batch"), nextBatch},
                                      {QStringLiteral("to_device"), QJsonObject{{QStringLiteral("events"), heldKeys}}}});
        // The row is found under the same event id, so the late key must decrypt it in place.
        QVERIFY(m_alice->waitForRow(secondRoomId, late, [](const MessageDisplay &m) {
            return m.body == QLatin1String("late secret") && m.eventType == QLatin1String("m.room.message");
        }));
        // The loop was stopped by this test, so it is started again before the side is used or
        // torn down.
        m_alice->client->startSync();
    }
};

QTEST_GUILESS_MAIN(ConversationOnHomeserverTest)
#include "tst_conversation_on_homeserver.moc"
