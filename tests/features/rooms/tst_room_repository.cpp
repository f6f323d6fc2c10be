/*
 * Checks how the repository turns a client's synced rooms into the rows of the chat list. Each
 * conversion test builds a sync answer by hand, feeds it to an offline client with processSync,
 * and reads the summaries back through RoomRepositoryImpl, so parsing, room state and conversion
 * are tested together without a server. The data-driven tests cover the preview, the unread state
 * and malformed input; the others cover server counts, names, ordering, invites and the equality
 * of rows. A new client for each case keeps state from leaking between them.
 */
#include "features/rooms/data/room_repository_impl.h"
#include "features/rooms/room_test_support.h"
#include "matrix/rooms/room.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::test;

namespace {

const QString other = QStringLiteral("@other:localhost");
const QString roomId = QStringLiteral("!room:localhost");

// The room's read marker as account data; the event it names is the last one the user has read.
QJsonObject fullyRead(const QString &eventId)
{
    return {{"type", "m.fully_read"}, {"content", QJsonObject{{"event_id", eventId}}}};
}

// A message as the server hands it out after its removal: the content is empty and the redaction
// sits under "unsigned".
QJsonObject redactedMessage()
{
    QJsonObject event = messageEvent("$last", other, 5000, {});
    event.insert("unsigned", QJsonObject{{"redacted_because", QJsonObject{{"type", "m.room.redaction"}, {"sender", other}}}});
    return event;
}

// Syncs one room and returns its row. The sync has to come first, as the repository reads what the
// client holds by then. If no row comes out, value(0) gives a default summary, and the caller's
// comparisons fail instead of the process crashing.
OstrelRoomSummary onlyRow(OfflineClient &offline, const JoinedRoom &room, const QJsonArray &accountData = {})
{
    offline.client->processSync(syncAnswer({room}, {}, accountData));
    const QList<OstrelRoomSummary> rows = RoomRepositoryImpl(*offline.client).getRoomSummaries(ownUserId);
    return rows.value(0);
}

} // namespace

class RoomRepositoryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The last event decides the preview and, with no server count, whether
    // the room is unread without a count (-1).
    void convertsTheLastEvent_data()
    {
        QTest::addColumn<QJsonObject>("last");
        QTest::addColumn<QJsonArray>("roomAccountData");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<int>("unread");

        const QJsonArray none;
        QTest::newRow("someone else's message") << messageEvent("$last", other, 5000, textContent("hello")) << none << "hello" << -1;
        // The same message as in the row above, but the marker names "$last", so the unread state
        // drops from -1 to 0.
        QTest::newRow("read up to it") << messageEvent("$last", other, 5000, textContent("hello"))
                                       << QJsonArray{fullyRead("$last")} << "hello" << 0;
        // One's own message does not make the room unread, even without a read marker.
        QTest::newRow("own message") << messageEvent("$last", ownUserId, 5000, textContent("mine")) << none << "mine" << 0;
        // Sent by someone else and unread, yet the result is 0 and not -1: a verification request
        // does not mark the room. The preview is a fixed label and not the body "v".
        QTest::newRow("verification request")
            << messageEvent("$last", other, 5000, {{"msgtype", "m.key.verification.request"}, {"body", "v"}}) << none
            << "Verification request" << 0;
        // For media the preview names the kind and leaves out the body, which here is a file name.
        QTest::newRow("image") << messageEvent("$last", other, 5000, {{"msgtype", "m.image"}, {"body", "a.png"}}) << none << "Photo" << -1;
        QTest::newRow("video") << messageEvent("$last", other, 5000, {{"msgtype", "m.video"}, {"body", "v"}}) << none << "Video" << -1;
        QTest::newRow("audio") << messageEvent("$last", other, 5000, {{"msgtype", "m.audio"}, {"body", "a"}}) << none << "Audio" << -1;
        QTest::newRow("file") << messageEvent("$last", other, 5000, {{"msgtype", "m.file"}, {"body", "f"}}) << none << "File" << -1;
        QTest::newRow("redacted") << redactedMessage() << none << "Redacted" << -1;
        // The content holds no ciphertext, so it cannot be decrypted, and the preview is a label
        // that still counts as unread.
        QTest::newRow("undecryptable") << messageEvent("$last", other, 5000, {{"algorithm", "m.megolm.v1.aes-sha2"}}, "m.room.encrypted")
                                       << none << "Encrypted message" << -1;
        QTest::newRow("sticker") << messageEvent("$last", other, 5000, {{"body", "s"}}, "m.sticker") << none << "Sticker" << -1;
        // For a message type it does not know, the preview falls back to the body.
        QTest::newRow("unknown msgtype") << messageEvent("$last", other, 5000, {{"msgtype", "org.example"}, {"body", "odd"}}) << none
                                         << "odd" << -1;
        // Without a usable body the preview names the event type. A missing body and one that is a
        // number, as in the next row, end the same way.
        QTest::newRow("no body") << messageEvent("$last", other, 5000, {{"msgtype", "m.text"}}) << none
                                 << "Unknown message format of type \"m.room.message\"" << -1;
        QTest::newRow("body of the wrong type") << messageEvent("$last", other, 5000, {{"msgtype", "m.text"}, {"body", 42}}) << none
                                                << "Unknown message format of type \"m.room.message\"" << -1;
        // The preview is a single line, so the line break becomes a space.
        QTest::newRow("multi-line body") << messageEvent("$last", other, 5000, textContent("one\ntwo")) << none << "one two" << -1;
    }

    void convertsTheLastEvent()
    {
        QFETCH(QJsonObject, last);
        QFETCH(QJsonArray, roomAccountData);
        OfflineClient offline;
        // Both server counts are 0 here, which leaves the unread state to the last event and the
        // read marker.
        const OstrelRoomSummary row = onlyRow(offline, {roomId, {}, {last}, 0, 0, roomAccountData});
        QFETCH(QString, preview);
        QFETCH(int, unread);
        // A missing preview is compared as an empty string, so it fails against any expected text.
        QCOMPARE(row.lastMessagePreview.value_or(QString()), preview);
        QCOMPARE(row.unreadCount, unread);
        // The time comes from the event itself, in milliseconds since the epoch, and not from when
        // the sync arrived: 5000 is five seconds after it.
        QCOMPARE(row.lastMessageTimestamp, QDateTime::fromMSecsSinceEpoch(last.value("origin_server_ts").toInteger()));
        // The repository fills in the user id it was asked for.
        QCOMPARE(row.userId, ownUserId);
        QCOMPARE(row.protocol, QStringLiteral("matrix"));
    }

    // The preview is the newest message the conversation shows, as a user
    // reads it there: reactions, edits and state changes after it do not
    // replace it, an edit shows its new text, a reply loses its quote, and a
    // sender whose member event is not loaded goes by the id's local part.
    void previewsTheNewestShownMessage_data()
    {
        QTest::addColumn<QJsonArray>("timeline");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("sender");

        const QJsonObject hello = messageEvent("$hello", other, 1000, textContent("hello"));
        const QJsonObject relates{{"rel_type", "m.annotation"}, {"event_id", "$hello"}, {"key", "👍"}};
        // The reaction is newer, at 2000 against 1000, and by another user, but both preview and
        // sender stay with the message. "other" is the local part of "@other:localhost".
        QTest::newRow("a reaction after it")
            << QJsonArray{hello, messageEvent("$r", ownUserId, 2000, {{"m.relates_to", relates}}, "m.reaction")} << "hello" << "other";
        // The body "* hello all" is the fallback for clients that do not know edits; the preview
        // has to take "m.new_content", without the star.
        QTest::newRow("an edit of it")
            << QJsonArray{hello, messageEvent("$e", other, 2000,
                                              {{"msgtype", "m.text"}, {"body", "* hello all"},
                                               {"m.new_content", textContent("hello all")},
                                               {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", "$hello"}}}})}
            << "hello all" << "other";
        // The quoted line and the blank line after it are the reply's fallback. Both are cut,
        // which leaves "hi back".
        QTest::newRow("a reply")
            << QJsonArray{hello, messageEvent("$re", other, 2000,
                                              {{"msgtype", "m.text"}, {"body", "> <@other:localhost> hello\n\nhi back"},
                                               {"m.relates_to", QJsonObject{{"m.in_reply_to", QJsonObject{{"event_id", "$hello"}}}}}})}
            << "hi back" << "other";
        QTest::newRow("a permission change after it")
            << QJsonArray{hello, stateEvent("m.room.power_levels", {{"users_default", 0}})} << "hello" << "other";
        QJsonObject join = stateEvent("m.room.member", {{"membership", "join"}}, other);
        // The sender is set to the member themselves, as a join is their own act. The same goes
        // for the leave below: with another sender it would be a kick.
        join.insert("sender", other);
        // With no message in the room the join itself is the preview. Its text already names the
        // member, so the sender stays empty.
        QTest::newRow("only a join") << QJsonArray{join} << "other joined" << QString();
        // A leave's content names nobody: the name is the one held before.
        QJsonObject leave = stateEvent("m.room.member", {{"membership", "leave"}}, other);
        leave.insert("sender", other);
        // The earlier content, with the name "Olive", travels under "unsigned"; the preview has to
        // read it from there.
        leave.insert("unsigned", QJsonObject{{"prev_content", QJsonObject{{"membership", "join"}, {"displayname", "Olive"}}}});
        QTest::newRow("a leave") << QJsonArray{leave} << "Olive left" << QString();
    }

    void previewsTheNewestShownMessage()
    {
        QFETCH(QJsonArray, timeline);
        OfflineClient offline;
        const OstrelRoomSummary row = onlyRow(offline, {roomId, {}, timeline});
        QTEST(row.lastMessagePreview.value_or(QString()), "preview");
        QTEST(row.lastMessageSender.value_or(QString()), "sender");
    }

    void takesTheServersCountsAndTheRoomsState()
    {
        OfflineClient offline;
        // The avatar's address is built on the homeserver, so that has to be set before the row is
        // made.
        offline.client->setHomeserver(QUrl(QStringLiteral("https://matrix.example")));
        const QJsonArray state{
            stateEvent("m.room.name", {{"name", "Book club"}}),
            stateEvent("m.room.topic", {{"topic", "Chapter 3"}}),
            stateEvent("m.room.avatar", {{"url", "mxc://localhost/pic"}}),
            stateEvent("m.room.encryption", {{"algorithm", "m.megolm.v1.aes-sha2"}}),
            stateEvent("m.room.member", {{"membership", "join"}, {"displayname", "Olive"}}, other),
        };
        // The last two numbers are the server's unread and highlight counts. With 7 given, the row
        // shows 7 and not the -1 that an unread last message would give on its own.
        const OstrelRoomSummary row = onlyRow(offline, {roomId, state, {messageEvent("$m", other, 9000, textContent("hi"))}, 7, 2});
        QCOMPARE(row.displayName, QStringLiteral("Book club"));
        QCOMPARE(row.topic, QStringLiteral("Chapter 3"));
        QCOMPARE(row.avatarUrl, QStringLiteral("https://matrix.example/_matrix/client/v1/media/download/localhost/pic"));
        QCOMPARE(row.unreadCount, 7);
        QCOMPARE(row.highlightCount, 2);
        // The member event is loaded here, so the display name takes the place of the id's local
        // part.
        QCOMPARE(row.lastMessageSender, QStringLiteral("Olive"));
        QVERIFY(row.isEncrypted);
        // The sync carried no "m.direct" account data, so the room is not a direct chat.
        QVERIFY(!row.isDirect);
    }

    // Room state and account data written by others are outside input.
    void readsHostileStateSoundly_data()
    {
        QTest::addColumn<QJsonArray>("state");
        QTest::addColumn<QJsonArray>("accountData");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hasAvatar");
        QTest::addColumn<bool>("direct");

        const QJsonArray none;
        // The name is cut to 256 characters, which bounds what the list has to lay out.
        QTest::newRow("a name of 100,000 characters")
            << QJsonArray{stateEvent("m.room.name", {{"name", QString(100000, u'x')}})} << none << QString(256, u'x') << false << false;
        // The override U+202E, the zero-width space U+200B and the isolates U+2066 and U+2069 are
        // dropped. What is left of "Pay", "pal" and "x" reads "Paypalx", in the order it is
        // stored.
        QTest::newRow("direction overrides and invisible characters")
            << QJsonArray{stateEvent("m.room.name", {{"name", QStringLiteral("Pay\u202Epal\u200B\u2066x\u2069")}})} << none
            << QStringLiteral("Paypalx") << false << false;
        // The joiner U+200D is invisible too, but it binds two emoji into one picture, so the
        // filter has to let it through.
        QTest::newRow("emoji joiners stay")
            << QJsonArray{stateEvent("m.room.name", {{"name", QStringLiteral("Family \U0001F468\u200D\U0001F469")}})} << none
            << QStringLiteral("Family \U0001F468\u200D\U0001F469") << false << false;
        // Only an "mxc" address may become an avatar. A local file path gives no avatar at all,
        // and the rest of the row is still read.
        QTest::newRow("an avatar that is not a content address")
            << QJsonArray{stateEvent("m.room.name", {{"name", "R"}}), stateEvent("m.room.avatar", {{"url", "file:///etc/passwd"}})}
            << none << "R" << false << false;
        // The user's entry should be a list of rooms. Text in its place counts as no entry, and
        // the room is still listed.
        QTest::newRow("m.direct of the wrong type")
            << QJsonArray{stateEvent("m.room.name", {{"name", "R"}})}
            << QJsonArray{QJsonObject{{"type", "m.direct"}, {"content", QJsonObject{{other, "not a list"}}}}} << "R" << false << false;
        QTest::newRow("m.direct naming the room")
            << QJsonArray{stateEvent("m.room.name", {{"name", "R"}})}
            << QJsonArray{QJsonObject{{"type", "m.direct"}, {"content", QJsonObject{{other, QJsonArray{roomId}}}}}} << "R" << false << true;
    }

    void readsHostileStateSoundly()
    {
        QFETCH(QJsonArray, state);
        QFETCH(QJsonArray, accountData);
        OfflineClient offline;
        // Set here too, so that a missing avatar is due to its address and not to the lack of a
        // server.
        offline.client->setHomeserver(QUrl(QStringLiteral("https://matrix.example")));
        const OstrelRoomSummary row = onlyRow(offline, {roomId, state, {}}, accountData);
        QTEST(row.displayName, "name");
        QTEST(row.avatarUrl.has_value(), "hasAvatar");
        QTEST(row.isDirect, "direct");
        // The timeline is empty in each case, and the row has to say so with no time rather than
        // an invented one.
        QVERIFY(!row.lastMessageTimestamp.has_value());
    }

    // Any name will do as long as it is not empty, since the list would otherwise show a blank
    // row. With no event there is no preview either.
    void aRoomWithNoStateStillGetsAName()
    {
        OfflineClient offline;
        const OstrelRoomSummary row = onlyRow(offline, {roomId, {}, {}});
        QCOMPARE(row.roomId, roomId);
        QVERIFY(!row.displayName.isEmpty());
        QVERIFY(!row.lastMessagePreview.has_value());
    }

    void listsJoinedRoomsNewestFirstAndInvitesApartWithoutSpaces()
    {
        OfflineClient offline;
        // The type in the create event is what makes a room a space. It is used both for a joined
        // room and for an invite.
        const QJsonObject space = stateEvent("m.room.create", {{"type", "m.space"}});
        const QJsonObject invites{
            {"!invite:localhost", QJsonObject{{"invite_state", QJsonObject{{"events", QJsonArray{stateEvent("m.room.name", {{"name", "Come"}})}}}}}},
            {"!invspace:localhost", QJsonObject{{"invite_state", QJsonObject{{"events", QJsonArray{space}}}}}},
        };
        // The space has the newest message, at 9000, so it would lead the list if it were not left
        // out. Of the rest, 3000 comes before 1000, and the room without messages goes last.
        offline.client->processSync(syncAnswer({{"!old:localhost", {}, {messageEvent("$o", other, 1000, textContent("o"))}},
                                                {"!new:localhost", {}, {messageEvent("$n", other, 3000, textContent("n"))}},
                                                {"!quiet:localhost", {}, {}},
                                                {"!space:localhost", {space}, {messageEvent("$s", other, 9000, textContent("s"))}}},
                                               invites));
        const RoomRepositoryImpl repository(*offline.client);
        QStringList ids;
        for (const OstrelRoomSummary &row : repository.getRoomSummaries(ownUserId))
            ids << row.roomId;
        QCOMPARE(ids, (QStringList{"!new:localhost", "!old:localhost", "!quiet:localhost"}));
        const QList<OstrelRoomSummary> pending = repository.getInvites();
        // Two invites were synced; the one to a space is dropped, and neither shows up among the
        // joined rows above.
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first().roomId, QStringLiteral("!invite:localhost"));
        QCOMPARE(pending.first().displayName, QStringLiteral("Come"));
    }

    // The list can tell a changed row only if the comparison looks at each field. A field added to
    // the summary needs its own entry in the changes, or this test will not notice that the
    // comparison leaves it out.
    void rowsAreEqualOnlyWhenEveryFieldIs()
    {
        OstrelRoomSummary base;
        base.roomId = roomId;
        base.displayName = QStringLiteral("R");
        base.protocol = QStringLiteral("matrix");
        QCOMPARE(base, base);
        const QList<std::function<void(OstrelRoomSummary &)>> changes{
            [](auto &r) { r.roomId = "!x"; }, [](auto &r) { r.displayName = "S"; }, [](auto &r) { r.avatarUrl = "a"; },
            [](auto &r) { r.topic = "t"; }, [](auto &r) { r.lastMessagePreview = "p"; }, [](auto &r) { r.lastMessageSender = "s"; },
            [](auto &r) { r.lastMessageTimestamp = QDateTime::fromMSecsSinceEpoch(1); }, [](auto &r) { r.unreadCount = 1; },
            [](auto &r) { r.highlightCount = 1; }, [](auto &r) { r.isDirect = true; }, [](auto &r) { r.isEncrypted = true; },
            [](auto &r) { r.userId = "@u"; }, [](auto &r) { r.protocol = "telegram"; }};
        for (const auto &change : changes) {
            // Each change works on a new copy, so exactly one field differs from the base at a
            // time.
            OstrelRoomSummary changed = base;
            change(changed);
            QVERIFY(!(changed == base));
        }
    }
};

// Needs no display, as nothing here draws.
QTEST_GUILESS_MAIN(RoomRepositoryTest)
#include "tst_room_repository.moc"
