/*
 * Drives two logged-in clients, Alice's and Bob's, against a real homeserver and checks what one
 * side's action looks like to the other. Qt Test runs the private slots in the order they are
 * declared, and that order matters here: initTestCase logs both users in, then invitesAndJoins
 * creates the room that several later tests reach through m_roomId. Tests that need an exact
 * history or that ban a member make rooms of their own. The usual path is to await an action, then
 * wait for the other client's sync to bring its effect, then assert.
 */
#include "matrix/rooms/room_admin.h"
#include "matrix/sending/room_sender.h"

#include "homeserver_fixture.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace ostrel::matrix;
using namespace ostrel::matrix::test;

namespace {

// Compares the whole body, so "history 1" does not match "history 10", and checks the type first,
// so that another kind of event with the same body does not count.
bool hasBody(const RoomEvent &event, const QString &body)
{
    return event.type == QLatin1String("m.room.message") && event.body() == body;
}

} // namespace

// Two users in rooms on a real homeserver: invites, each kind of message as
// the other side's sync delivers it, history, receipts, typing and markers.
class MatrixRoomsTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the clients and so destroyed after them: their database files stay in place
    // as long as the clients exist.
    QTemporaryDir m_dir;
    TestUser m_aliceUser;
    TestUser m_bobUser;
    std::unique_ptr<MatrixClient> m_alice;
    std::unique_ptr<MatrixClient> m_bob;
    // Set by invitesAndJoins. Tests that use it, directly or through aliceSends(), depend on that
    // test having run before them.
    QString m_roomId;

    // A room of Alice's that Bob has joined.
    QString sharedRoom()
    {
        // Each request is followed by a wait for the matching membership, because the reply to a
        // request does not show that a client's sync has seen the change. The waits also come
        // before room(roomId) is dereferenced here and in the calling test.
        const QString roomId = await(m_alice->createRoom({}));
        await(m_alice->waitForRoom(roomId, Membership::Join));
        await(m_alice->room(roomId)->admin().invite(m_bobUser.userId()));
        await(m_bob->waitForRoom(roomId, Membership::Invite));
        await(m_bob->joinRoom(roomId));
        await(m_bob->waitForRoom(roomId, Membership::Join));
        return roomId;
    }

    RoomSender &aliceSends() { return m_alice->room(m_roomId)->sender(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Stands before registration, the first step that needs a server to answer.
        SKIP_WITHOUT_HOMESERVER();
        m_aliceUser = registerUser(QStringLiteral("alice"));
        m_bobUser = registerUser(QStringLiteral("bob"));
        // The clients get a database file each, so what Bob knows can only have come to him
        // through the server.
        m_alice = loggedInClient(m_dir, QStringLiteral("alice.sqlite"), m_aliceUser);
        m_bob = loggedInClient(m_dir, QStringLiteral("bob.sqlite"), m_bobUser);
    }

    void invitesAndJoins()
    {
        directory_requests::CreateRoomOptions options;
        options.name = QStringLiteral("Shared");
        m_roomId = await(m_alice->createRoom(options));
        Room *aliceRoom = await(m_alice->waitForRoom(m_roomId, Membership::Join));
        await(aliceRoom->admin().invite(m_bobUser.userId()));

        Room *invite = await(m_bob->waitForRoom(m_roomId, Membership::Invite));
        // Bob has not joined yet, so the name must come from what the server sends along with the
        // invite.
        QCOMPARE(invite->displayName(), QStringLiteral("Shared"));
        QCOMPARE(await(m_bob->joinRoom(m_roomId)), m_roomId);
        await(m_bob->waitForRoom(m_roomId, Membership::Join));
        // Bob's client seeing his join says nothing about Alice's, which syncs separately. Her
        // member entry is polled until it changes from invited to joined.
        QVERIFY(waitUntil([&] {
            const auto bob = aliceRoom->state().member(m_bobUser.userId());
            return bob && bob->membership == Membership::Join;
        }));
    }

    void deliversEachKindOfMessage()
    {
        Timeline &aliceTimeline = m_alice->room(m_roomId)->timeline();
        Timeline &bobTimeline = m_bob->room(m_roomId)->timeline();
        // Both spies are attached before the first send, as a spy records nothing emitted before
        // it exists.
        QSignalSpy aboutToInsert(&bobTimeline, &Timeline::aboutToInsert);
        QSignalSpy inserted(&bobTimeline, &Timeline::inserted);

        // Text, shown at once as a local echo.
        auto sending = aliceSends().sendText(QStringLiteral("**bold** hello ") + m_bobUser.userId());
        // Index 0 is the newest entry. This is checked before the send is awaited, while the echo
        // can still be in the Sending state.
        QCOMPARE(aliceTimeline.at(0).sendState, SendState::Sending);
        const QString textId = await(std::move(sending));
        const auto text = waitForEvent(*m_bob, m_roomId, [&](const RoomEvent &e) { return e.eventId == textId; });
        QVERIFY(text);
        // The text is taken as Markdown. The comparison stops before the user id, whose form in
        // the HTML is not what is tested here.
        QVERIFY(text->content.value(QLatin1String("formatted_body")).toString().startsWith(QLatin1String("<strong>bold</strong> hello")));
        // Nobody is passed as mentioned: the list is derived from the user id in the text, and it
        // must hold Bob alone.
        QCOMPARE(text->content.value(QLatin1String("m.mentions")).toObject().value(QLatin1String("user_ids")).toArray(),
                 QJsonArray{m_bobUser.userId()});
        QVERIFY(!aboutToInsert.isEmpty());
        // Compares the argument lists of the first emission of each signal, so an insertion must
        // be announced with the same values it is then reported with.
        QCOMPARE(aboutToInsert.first(), inserted.first());

        // Unlike sendText, this takes both forms from the caller, and the HTML must arrive
        // unchanged.
        const QString htmlId = await(aliceSends().sendHtml(QStringLiteral("plain"), QStringLiteral("<i>plain</i>")));
        const auto html = waitForEvent(*m_bob, m_roomId, [&](const RoomEvent &e) { return e.eventId == htmlId; });
        QVERIFY(html);
        QCOMPARE(html->content.value(QLatin1String("formatted_body")).toString(), QStringLiteral("<i>plain</i>"));

        // Bob answers Alice's message, so the quote put before his answer names Alice. It quotes
        // the plain body, asterisks included, not the HTML, and an empty line parts it from the
        // answer.
        const QString replyId = await(m_bob->room(m_roomId)->sender().sendReply(QStringLiteral("an answer"), textId));
        const auto reply = waitForEvent(*m_alice, m_roomId, [&](const RoomEvent &e) { return e.eventId == replyId; });
        QVERIFY(reply);
        QCOMPARE(reply->relation()->inReplyTo, textId);
        QVERIFY(reply->body().startsWith(QStringLiteral("> <%1> **bold** hello").arg(m_aliceUser.userId())));
        QVERIFY(reply->body().endsWith(QLatin1String("\n\nan answer")));

        // An edit is an event with an id of its own. The edited message stays in the timeline
        // under textId, and displayEvent() is what combines the two into the text to show.
        const QString editId = await(aliceSends().sendEdit(QStringLiteral("edited"), textId));
        QVERIFY(waitForEvent(*m_bob, m_roomId, [&](const RoomEvent &e) { return e.eventId == editId; }));
        QCOMPARE(bobTimeline.displayEvent(*bobTimeline.find(textId)).body(), QStringLiteral("edited"));

        const QString reactionId = await(m_bob->room(m_roomId)->sender().sendReaction(textId, QStringLiteral("👍")));
        QVERIFY(waitForEvent(*m_alice, m_roomId, [&](const RoomEvent &e) { return e.eventId == reactionId; }));
        const QList<RoomEvent> reactions = aliceTimeline.relatedEvents(textId, RelationType::Annotation);
        QCOMPARE(reactions.size(), 1);
        QCOMPARE(reactions.first().relation()->key, QStringLiteral("👍"));
        QCOMPARE(reactions.first().sender, m_bobUser.userId());

        // A redacted event keeps its place in the timeline and can still be found by its id; what
        // goes is its content.
        await(aliceSends().redact(htmlId));
        QVERIFY(waitUntil([&] { return bobTimeline.find(htmlId)->isRedacted(); }));
        QVERIFY(bobTimeline.find(htmlId)->content.isEmpty());
    }

    void refusesAReplyToAnUnloadedEvent()
    {
        // The try block catches an error thrown by sendReply() itself as well as one that comes
        // out of the await.
        try {
            await(aliceSends().sendReply(QStringLiteral("x"), QStringLiteral("$unknown")));
            QFAIL("the reply was sent");
        } catch (const MatrixError &error) {
            QCOMPARE(error.message(), QStringLiteral("Reply target event not found"));
        }
    }

    // A new device syncs only the newest events and pages back for the rest.
    void paginatesHistory()
    {
        const QString roomId = await(m_alice->createRoom({}));
        await(m_alice->waitForRoom(roomId, Membership::Join));
        // Open, as in a view: a closed room keeps only its newest events.
        await(m_alice->room(roomId)->open());
        // More than the newest 50 events a first sync brings, so about 20 messages are left for
        // paging. Each send is awaited before the next, which fixes their order on the server.
        const int messages = 70;
        for (int n = 0; n < messages; ++n)
            await(m_alice->room(roomId)->sender().sendText(QStringLiteral("history %1").arg(n)));
        const auto first = waitForEvent(*m_alice, roomId, [](const RoomEvent &e) { return hasBody(e, QStringLiteral("history 0")); });
        QVERIFY(first);

        QTemporaryDir otherDir;
        // The same user with an empty database: this device knows nothing but what its own sync
        // and paging bring.
        auto device = loggedInClient(otherDir, QStringLiteral("alice2.sqlite"), m_aliceUser);
        Room *room = device->room(roomId);
        QVERIFY(room);
        await(room->open());
        QCOMPARE(room->timeline().indexOf(first->eventId), -1);
        // One event that is not loaded comes from the server.
        QCOMPARE(await(room->fetchEvent(first->eventId))->body(), QStringLiteral("history 0"));

        QVERIFY(room->timeline().canPaginateBack());
        // Each page must add something and there are at most ten, so paging that makes no progress
        // fails the test instead of looping on.
        for (int pages = 0; room->timeline().indexOf(first->eventId) < 0 && pages < 10; ++pages)
            QVERIFY(await(room->timeline().paginateBack()) > 0);
        // The room's creation events are in the timeline too and are filtered out. The list runs
        // newest first, so bodies.at(0) is "history 69" and bodies.at(69) is "history 0"; an event
        // lost or doubled where two pages meet breaks the size or the order.
        QStringList bodies;
        for (const RoomEvent &event : room->timeline().events()) {
            if (event.type == QLatin1String("m.room.message"))
                bodies.append(event.body());
        }
        QCOMPARE(bodies.size(), messages);
        for (int n = 0; n < messages; ++n)
            QCOMPARE(bodies.at(n), QStringLiteral("history %1").arg(messages - 1 - n));
        await(device->logout());
    }

    // Past the events the store holds, the server's first page is older than
    // the oldest of them. The token of a sync that was not limited points
    // back over the stored events: paging from there, several pages come
    // back holding nothing new.
    void pagingPastTheStoreAsksForOlderEventsOnly()
    {
        const QString roomId = await(m_alice->createRoom({}));
        await(m_alice->waitForRoom(roomId, Membership::Join));
        const auto send = [&](const QString &prefix, int count) {
            for (int n = 0; n < count; ++n)
                await(m_alice->room(roomId)->sender().sendText(prefix.arg(n)));
        };
        // The new device's first sync is limited to the newest 50 of these.
        send(QStringLiteral("old %1"), 60);
        QTemporaryDir otherDir;
        auto device = loggedInClient(otherDir, QStringLiteral("alice3.sqlite"), m_aliceUser);
        QVERIFY(device->room(roomId));
        // Then batches of a message or two, none limited.
        send(QStringLiteral("new %1"), 30);
        QVERIFY(waitForEvent(*device, roomId, [](const RoomEvent &e) { return hasBody(e, QStringLiteral("new 29")); }));
        // Waits for the store's queued writes, so the synced batches are in the database before
        // the room is opened.
        await(device->store().flush());

        Room *room = device->room(roomId);
        await(room->open());
        const auto loadedId = [&](const QString &body) {
            for (const RoomEvent &event : room->timeline().events()) {
                if (hasBody(event, body))
                    return true;
            }
            return false;
        };
        // The 90 messages fill 18 pages of five. The limit of 40 leaves room for the room's state
        // events and for short pages.
        int calls = 0;
        while (!loadedId(QStringLiteral("old 0"))) {
            QVERIFY2(++calls <= 40, "paging back never reached the first message");
            const int added = await(room->timeline().paginateBack(5));
            // The heart of the test: a page asked for from too new a token returns events already
            // loaded and adds nothing.
            QVERIFY2(added > 0, qPrintable(QStringLiteral("page %1 added nothing new").arg(calls)));
        }
        // Prepending turns the newest-first timeline round, so it can be compared with "old 0" to
        // "new 29" in sending order. Equal lists mean no gap and no duplicate where stored events
        // meet the server's.
        QStringList bodies;
        for (const RoomEvent &event : room->timeline().events()) {
            if (event.type == QLatin1String("m.room.message"))
                bodies.prepend(event.body());
        }
        QStringList expected;
        for (int n = 0; n < 60; ++n)
            expected.append(QStringLiteral("old %1").arg(n));
        for (int n = 0; n < 30; ++n)
            expected.append(QStringLiteral("new %1").arg(n));
        QCOMPARE(bodies, expected);
        await(device->logout());
    }

    void sharesTypingReceiptsAndReadMarkers()
    {
        Room *aliceRoom = m_alice->room(m_roomId);
        Room *bobRoom = m_bob->room(m_roomId);
        await(bobRoom->sender().setTyping(true));
        QVERIFY(waitUntil([&] { return aliceRoom->typingUserIds() == QStringList{m_bobUser.userId()}; }));
        await(bobRoom->sender().setTyping(false));
        QVERIFY(waitUntil([&] { return aliceRoom->typingUserIds().isEmpty(); }));

        const QString messageId = await(aliceSends().sendText(QStringLiteral("read me")));
        QVERIFY(waitForEvent(*m_bob, m_roomId, [&](const RoomEvent &e) { return e.eventId == messageId; }));
        // Bob must have something unread first, or the comparison with empty counts after
        // markAsRead() would prove nothing.
        QVERIFY(waitUntil([&] { return bobRoom->unreadCounts().notificationCount > 0; }));
        await(bobRoom->sender().markAsRead());
        // Compared without a wait: the reader's own counts and marker are expected to be up to
        // date as soon as markAsRead() completes.
        QCOMPARE(bobRoom->unreadCounts(), UnreadCounts{});
        QCOMPARE(bobRoom->fullyReadEventId(), messageId);
        QVERIFY(waitUntil([&] {
            const auto receipt = aliceRoom->receipt(m_bobUser.userId());
            return receipt && receipt->eventId == messageId;
        }));
        // Only the reader sees a private receipt: it proves the markers reached the server.
        QVERIFY(waitUntil([&] {
            const auto receipt = bobRoom->receipt(m_bobUser.userId(), QStringLiteral("m.read.private"));
            return receipt && receipt->eventId == messageId;
        }));
        QVERIFY(!aliceRoom->receipt(m_bobUser.userId(), QStringLiteral("m.read.private")));
    }

    void startsDirectChats()
    {
        const QString roomId = await(m_alice->startDirectChat(m_bobUser.userId()));
        QCOMPARE(m_alice->directChats().value(m_bobUser.userId()), QStringList{roomId});
        QCOMPARE(m_alice->room(roomId)->directChatPartner(), m_bobUser.userId());
        // Asking again must return the room that exists, not create a second one.
        QCOMPARE(await(m_alice->startDirectChat(m_bobUser.userId())), roomId);

        await(m_bob->waitForRoom(roomId, Membership::Invite));
        // Bob is only invited so far. Starting a chat with Alice must take up her invite, which is
        // why the test waits for it to arrive first.
        QCOMPARE(await(m_bob->startDirectChat(m_aliceUser.userId())), roomId);
        QCOMPARE(m_bob->room(roomId)->directChatPartner(), m_aliceUser.userId());
    }

    void administersTheRoom()
    {
        // A fresh room, because Bob ends up banned from it.
        const QString roomId = sharedRoom();
        Room *aliceRoom = m_alice->room(roomId);
        Room *bobRoom = m_bob->room(roomId);
        QSignalSpy stateChanged(bobRoom, &Room::stateChanged);
        await(aliceRoom->admin().setName(QStringLiteral("Renamed")));
        await(aliceRoom->admin().setTopic(QStringLiteral("A topic")));
        // Name and topic are separate state events and may arrive in different syncs, so the wait
        // is for both.
        QVERIFY(waitUntil([&] { return bobRoom->displayName() == QLatin1String("Renamed") && bobRoom->topic() == QLatin1String("A topic"); }));
        QVERIFY(stateChanged.contains(QVariantList{QStringLiteral("m.room.name")}));

        await(aliceRoom->admin().setPowerLevel(m_bobUser.userId(), 50));
        QVERIFY(waitUntil([&] { return bobRoom->state().powerLevels().userLevel(m_bobUser.userId()) == 50; }));
        // Level 50 is enough to kick but not to change the power levels themselves, so Bob cannot
        // raise his own.
        QVERIFY(bobRoom->state().powerLevels().canKick(m_bobUser.userId()));
        QVERIFY(!bobRoom->state().powerLevels().canSend(m_bobUser.userId(), QStringLiteral("m.room.power_levels"), true));

        const QList<RoomMember> members = await(aliceRoom->admin().loadMembers());
        QCOMPARE(members.size(), 2);

        await(aliceRoom->admin().ban(m_bobUser.userId(), QStringLiteral("test")));
        // The two sides see a ban differently: for Bob it is a room he has left, while Alice's
        // member entry for him says banned.
        QVERIFY(waitUntil([&] { return bobRoom->membership() == Membership::Leave; }));
        QVERIFY(waitUntil([&] { return aliceRoom->state().member(m_bobUser.userId())->membership == Membership::Ban; }));
        await(aliceRoom->admin().unban(m_bobUser.userId()));
        // Lifting the ban makes Bob a former member; it does not bring him back into the room.
        QVERIFY(waitUntil([&] { return aliceRoom->state().member(m_bobUser.userId())->membership == Membership::Leave; }));
    }
};

// Runs on a QCoreApplication, without a display. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(MatrixRoomsTest)
#include "tst_matrix_rooms.moc"
