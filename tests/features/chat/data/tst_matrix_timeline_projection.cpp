/*
 * Feeds hand-made Matrix events to a room and checks the message rows that the projection makes of
 * them. The free functions each build one kind of event; RoomFixture applies them to a
 * matrix::Room as a joined-room update, and a projection over that room offers its rows, newest
 * first, as RoomMessages. A sync applied after the projection was made has to show up in those
 * same rows, which is checked against a freshly built projection or by counting signals.
 * FakeCrypto is shared by the fixture and the room, so a test can hand over the key midway and ask
 * the room to decrypt again.
 */
#include "core/utils/display_text.h"
#include "features/chat/data/matrix_timeline_projection.h"
#include "features/chat/presentation/models/message_list_model.h"
#include "matrix/client/client_context.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace ostrel;
using matrix::RoomEvent;

namespace {

const QString me = QStringLiteral("@me:hs");
const QString alice = QStringLiteral("@alice:hs");
const QString bob = QStringLiteral("@bob:hs");

// Milliseconds counted from a fixed base, so the order of events never depends on the clock: at(1)
// is 1750000060000.
qint64 at(int minute)
{
    return 1750000000000 + minute * 60000;
}

// The other builders end up here. The room id has to be the one RoomFixture gives its room.
RoomEvent roomEvent(const QString &id, int minute, const QString &sender, const QJsonObject &content, const QString &type = QStringLiteral("m.room.message"))
{
    RoomEvent e;
    e.eventId = id;
    e.roomId = QStringLiteral("!r:hs");
    e.type = type;
    e.sender = sender;
    e.originServerTs = at(minute);
    e.content = content;
    return e;
}

RoomEvent text(const QString &id, int minute, const QString &sender, const QString &body)
{
    return roomEvent(id, minute, sender, {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), body}});
}

// The id is made of type and key, so member(alice, ...) is always "$state_m.room.member@alice:hs",
// and a later state event for the same key repeats the id. The sender is the user and the minute
// 0, whomever the event is about.
RoomEvent stateEvent(const QString &type, const QString &stateKey, const QJsonObject &content)
{
    RoomEvent e = roomEvent(QStringLiteral("$state_") + type + stateKey, 0, me, content, type);
    e.stateKey = stateKey;
    return e;
}

// Without an avatar the field is left out rather than sent empty, which is how a sender ends up
// with no avatar address at all.
RoomEvent member(const QString &userId, const QString &name, const QString &avatarUrl = {})
{
    QJsonObject content{{QStringLiteral("membership"), QStringLiteral("join")}, {QStringLiteral("displayname"), name}};
    if (!avatarUrl.isEmpty())
        content.insert(QStringLiteral("avatar_url"), avatarUrl);
    return stateEvent(QStringLiteral("m.room.member"), userId, content);
}

// The extra fields go in first, so rel_type and event_id win should a caller pass the same names.
QJsonObject relation(const QString &relType, const QString &target, const QJsonObject &extra = {})
{
    QJsonObject relatesTo = extra;
    relatesTo.insert(QStringLiteral("rel_type"), relType);
    relatesTo.insert(QStringLiteral("event_id"), target);
    return relatesTo;
}

// The outer body carries the "* " fallback for clients that don't know edits; the row has to take
// its text from m.new_content. An edit to "uno" has the body "* uno" and must show "uno".
RoomEvent edit(const QString &id, int minute, const QString &sender, const QString &target, const QString &newBody)
{
    return roomEvent(id, minute, sender,
                 {{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                  {QStringLiteral("body"), QStringLiteral("* ") + newBody},
                  {QStringLiteral("m.new_content"), QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), newBody}}},
                  {QStringLiteral("m.relates_to"), relation(QStringLiteral("m.replace"), target)}});
}

// The key sits inside the relation and there is no body, so everything the projection can count
// comes from m.relates_to.
RoomEvent reaction(const QString &id, int minute, const QString &sender, const QString &target, const QString &key)
{
    return roomEvent(id, minute, sender, {{QStringLiteral("m.relates_to"), relation(QStringLiteral("m.annotation"), target, {{QStringLiteral("key"), key}})}},
                 QStringLiteral("m.reaction"));
}

// The body starts with the quoted fallback and a blank line, which the projection has to strip: ">
// <@alice:hs> hello", a blank line and "hi Alice" must show as "hi Alice". A reply has no
// rel_type, so relation() doesn't fit here.
RoomEvent reply(const QString &id, int minute, const QString &sender, const QString &target, const QString &fallback, const QString &body)
{
    return roomEvent(id, minute, sender,
                 {{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                  {QStringLiteral("body"), fallback + QStringLiteral("\n\n") + body},
                  {QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("m.in_reply_to"), QJsonObject{{QStringLiteral("event_id"), target}}}}}});
}

// The target is named in the content under "redacts". Alice is the sender in each case, also when
// the target is someone else's event.
RoomEvent redaction(const QString &id, int minute, const QString &target, const QString &reason)
{
    return roomEvent(id, minute, alice, {{QStringLiteral("redacts"), target}, {QStringLiteral("reason"), reason}}, QStringLiteral("m.room.redaction"));
}

// Decrypts "m.room.encrypted" events once it holds their key, and says which
// device sent each: the ciphertext is "body|device|verified|why", where
// "why" names the reason it stays unread without the key.
class FakeCrypto : public matrix::EventCrypto
{
public:
    // False at first, so events arrive unread. Setting it changes no row by itself; the room has
    // to retry the decryption.
    bool hasKey = false;

    void processSync(const matrix::SyncResponse &) override {}
    std::optional<RoomEvent> decrypt(const RoomEvent &encrypted) override
    {
        // value() gives an empty string for a part that isn't there, so "early|ALICEDEV|verified"
        // has no fourth part and without the key counts as MissingKey, not as UnverifiedDevice.
        const QStringList parts = encrypted.content.value(QLatin1String("ciphertext")).toString().split(QLatin1Char('|'));
        if (!hasKey) {
            RoomEvent unread = encrypted;
            unread.unreadable = parts.value(3) == QLatin1String("unverified") ? matrix::UnreadableReason::UnverifiedDevice
                                                                               : matrix::UnreadableReason::MissingKey;
            // The event comes back with its reason instead of nothing, still typed
            // "m.room.encrypted", so a row can explain why it can't be read.
            return unread;
        }
        // Starting from a copy keeps the event id, sender and time, so the decrypted event belongs
        // to the row that is already shown.
        RoomEvent plain = encrypted;
        plain.type = QStringLiteral("m.room.message");
        plain.content = {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), parts.value(0)}};
        // The device and the verdict come from the ciphertext:
        // "late|BOBPHONE|unverified|unverified" gives BOBPHONE, not verified.
        plain.encryption = matrix::EncryptionInfo{QStringLiteral("curve"), parts.value(1), parts.value(2) == QLatin1String("verified")};
        return plain;
    }
    QCoro::Task<QJsonObject> encrypt(QString, QString, QJsonObject content) override { co_return content; }
};

// One room of a client that is not connected: syncs are applied by hand.
class RoomFixture
{
public:
    explicit RoomFixture(bool encrypted = false)
    {
        // User id and crypto have to be in the context before the room is constructed with it.
        m_context.userId = me;
        m_context.crypto = crypto;
        room = std::make_unique<matrix::Room>(QStringLiteral("!r:hs"), m_context);
        // The members go in as state before any timeline event, so senders have names from the
        // first message on. Only Alice gets an avatar.
        QList<RoomEvent> state{member(me, QStringLiteral("Me")), member(alice, QStringLiteral("Alice"), QStringLiteral("mxc://hs/alice")),
                               member(bob, QStringLiteral("Bob"))};
        if (encrypted)
            state.append(stateEvent(QStringLiteral("m.room.encryption"), QString(), {{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")}}));
        sync({}, {}, state);
    }

    // Everything passed in one call lands in the room as one update. State comes last in the
    // arguments because few tests need it.
    void sync(const QList<RoomEvent> &timeline, const QList<matrix::Receipt> &receipts = {}, const QList<RoomEvent> &state = {})
    {
        matrix::JoinedRoomUpdate update;
        update.roomId = room->id();
        update.state = state;
        update.timeline = timeline;
        update.receipts = receipts;
        // applyJoined takes a delta, but no store is behind this room, so it is dropped after the
        // call.
        matrix::StoredRoomDelta delta;
        room->applyJoined(update, delta);
    }

    // Each call builds its own RoomMessages from the room as it stands, so two projections of one
    // room can be compared without touching each other.
    std::shared_ptr<MatrixTimelineProjection> project(bool showRedacted = true)
    {
        return std::make_shared<MatrixTimelineProjection>(*room, me, std::make_shared<RoomMessages>(),
                                                          showRedacted);
    }

    std::shared_ptr<FakeCrypto> crypto = std::make_shared<FakeCrypto>();
    std::unique_ptr<matrix::Room> room;

private:
    matrix::ClientContext m_context{nullptr};
};

matrix::Receipt readReceipt(const QString &userId, const QString &eventId)
{
    // Minute 100 lies after every event built in these tests, so a receipt is never older than the
    // message it names.
    return {eventId, userId, QStringLiteral("m.read"), QString(), at(100)};
}

// Keeps the order of the rows, so a comparison checks both which messages are shown and that the
// newest comes first.
QStringList ids(const RoomMessages &messages)
{
    QStringList result;
    for (const MessageDisplay &m : messages.messages())
        result.append(m.eventId);
    return result;
}

using Check = std::function<void(const RoomMessages &)>;

} // namespace

// QTest's data columns and QFETCH carry values as QVariant, which needs these types declared, and
// the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ostrel::matrix::RoomEvent)
Q_DECLARE_METATYPE(QList<ostrel::matrix::RoomEvent>)
Q_DECLARE_METATYPE(Check)

// Matrix events as message values: relations, redactions, receipts,
// decryption, outside input, and updates in proportion to the change.
class MatrixTimelineProjectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsMessagesWithTheirRelations()
    {
        RoomFixture fixture;
        // Nine events make three rows: the edit, the reactions, the redaction and the topic change
        // others or are left out, but take no row of their own.
        fixture.sync({text(QStringLiteral("$hello"), 1, alice, QStringLiteral("hello")),
                      reply(QStringLiteral("$answer"), 2, me, QStringLiteral("$hello"), QStringLiteral("> <@alice:hs> hello"), QStringLiteral("hi Alice")),
                      edit(QStringLiteral("$edit"), 3, alice, QStringLiteral("$hello"), QStringLiteral("hello everyone")),
                      reaction(QStringLiteral("$r1"), 4, bob, QStringLiteral("$hello"), QStringLiteral("👍")),
                      reaction(QStringLiteral("$r2"), 5, me, QStringLiteral("$hello"), QStringLiteral("👍")),
                      reaction(QStringLiteral("$r3"), 6, bob, QStringLiteral("$hello"), QStringLiteral("👍")),
                      text(QStringLiteral("$spam"), 7, bob, QStringLiteral("buy now")),
                      redaction(QStringLiteral("$gone"), 8, QStringLiteral("$spam"), QStringLiteral("Spam")),
                      stateEvent(QStringLiteral("m.room.topic"), QString(), {{QStringLiteral("topic"), QStringLiteral("t")}})},
                     {readReceipt(bob, QStringLiteral("$answer"))});
        const auto projection = fixture.project();
        const RoomMessages &messages = *projection->messages();
        QCOMPARE(ids(messages), (QStringList{QStringLiteral("$spam"), QStringLiteral("$answer"), QStringLiteral("$hello")}));

        const MessageDisplay &spam = messages.at(0);
        QVERIFY(spam.isRedacted);
        // The body of a redacted message is the reason given for the redaction, not the text it
        // had.
        QCOMPARE(spam.body, QStringLiteral("Spam"));

        const MessageDisplay &answer = messages.at(1);
        QCOMPARE(answer.body, QStringLiteral("hi Alice"));
        QCOMPARE(answer.replyToSenderName, QStringLiteral("Alice"));
        // The quote follows the edit of $hello; the fallback inside the reply still says "hello".
        QCOMPARE(answer.replyToBody, QStringLiteral("hello everyone"));
        QVERIFY(answer.isOwn);
        // Bob's receipt is on this very event, and the message is the user's own.
        QCOMPARE(answer.receiptStatus, MessageReceiptStatus::Read);

        const MessageDisplay &hello = messages.at(2);
        QCOMPARE(hello.body, QStringLiteral("hello everyone"));
        QVERIFY(hello.isEdited);
        QCOMPARE(hello.senderDisplayName, QStringLiteral("Alice"));
        // The content address, which the view fetches with the account's token.
        QCOMPARE(hello.senderAvatarUrl, QStringLiteral("mxc://hs/alice"));
        // The answer is the user's, whose member event has no avatar_url.
        QCOMPARE(answer.senderAvatarUrl, std::nullopt);
        // Bob reacted twice with the same key ($r1 and $r3) but counts once; with the user's $r2
        // that makes 2.
        QCOMPARE(hello.reactions, (QMap<QString, int>{{QStringLiteral("👍"), 2}}));
        QCOMPARE(hello.myReactionKeys, QSet<QString>{QStringLiteral("👍")});
        // The id of the user's own reaction event is kept, as taking a reaction back means
        // redacting that event.
        QCOMPARE(hello.myReactionEventIds.value(QStringLiteral("👍")), QStringLiteral("$r2"));
        // Bob has read past this message, yet it is Alice's, so it carries no receipt mark.
        QCOMPARE(hello.receiptStatus, MessageReceiptStatus::None);
        // The event came unencrypted, so no device vouches for the sender.
        QVERIFY(!hello.senderVerified);

        // Hidden redactions leave the list.
        const auto hidden = fixture.project(false);
        QCOMPARE(ids(*hidden->messages()), (QStringList{QStringLiteral("$answer"), QStringLiteral("$hello")}));
    }

    // Each row pairs its events with a check of its own, as the cases look at different fields.
    // The events all come from outside and may have any shape; what is asked is one row for $m
    // with usable values.
    void outsideInputGetsASoundDisplay_data()
    {
        QTest::addColumn<QList<RoomEvent>>("events");
        QTest::addColumn<Check>("check");

        const RoomEvent base = text(QStringLiteral("$m"), 1, alice, QStringLiteral("original"));
        // Shared by the checks: whatever else arrives, $m is the one row. The checks capture it by
        // value because they are stored in the test data and run after this function has returned.
        const auto only = [](const RoomMessages &messages) {
            QCOMPARE(ids(messages), QStringList{QStringLiteral("$m")});
        };
        const auto withContent = [&](const QJsonObject &content) { return QList<RoomEvent>{roomEvent(QStringLiteral("$m"), 1, alice, content)}; };

        QTest::newRow("no body") << withContent({{QStringLiteral("msgtype"), QStringLiteral("m.text")}})
                                 << Check([only](const RoomMessages &m) { only(m); QCOMPARE(m.at(0).body, QString()); });
        // A number isn't turned into the text "42"; a body of the wrong type counts as none.
        QTest::newRow("body not a text") << withContent({{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), 42}})
                                         << Check([only](const RoomMessages &m) { only(m); QCOMPARE(m.at(0).body, QString()); });
        // A kind of message the projection doesn't know falls back to plain text, so its body can
        // still be read.
        QTest::newRow("unknown msgtype") << withContent({{QStringLiteral("msgtype"), QStringLiteral("org.example.poll")}, {QStringLiteral("body"), QStringLiteral("vote")}})
                                         << Check([only](const RoomMessages &m) {
                                                only(m);
                                                QCOMPARE(m.at(0).messageType, QStringLiteral("m.text"));
                                                QCOMPARE(m.at(0).body, QStringLiteral("vote"));
                                            });
        QTest::newRow("relation not an object")
            << withContent({{QStringLiteral("body"), QStringLiteral("x")}, {QStringLiteral("m.relates_to"), QStringLiteral("$m")}})
            << Check([only](const RoomMessages &m) { only(m); QCOMPARE(m.at(0).body, QStringLiteral("x")); });
        // Each field is judged alone: 640.7 is cut to 640, while the text "480", the numeric
        // address and mimetype, and a size of -1e300, which no integer type can hold, are left
        // unset.
        QTest::newRow("mistyped media info")
            << withContent({{QStringLiteral("msgtype"), QStringLiteral("m.image")},
                            {QStringLiteral("body"), QStringLiteral("cat.png")},
                            {QStringLiteral("url"), 7},
                            {QStringLiteral("info"), QJsonObject{{QStringLiteral("w"), 640.7}, {QStringLiteral("h"), QStringLiteral("480")},
                                                                 {QStringLiteral("mimetype"), 3}, {QStringLiteral("size"), -1e300}}}})
            << Check([only](const RoomMessages &m) {
                   only(m);
                   QCOMPARE(m.at(0).width, 640);
                   QVERIFY(!m.at(0).height && !m.at(0).mimetype && !m.at(0).mediaUrl && !m.at(0).fileSize);
               });
        // The quoted fallback is stripped even though the target is unknown, and is not used to
        // fill in the quote.
        QTest::newRow("reply to an event we lack")
            << QList<RoomEvent>{reply(QStringLiteral("$m"), 1, alice, QStringLiteral("$missing"), QStringLiteral("> <@x:hs> old"), QStringLiteral("new"))}
            << Check([only](const RoomMessages &m) {
                   only(m);
                   QCOMPARE(m.at(0).body, QStringLiteral("new"));
                   QVERIFY(!m.at(0).replyToSenderName && !m.at(0).replyToBody);
               });
        // An edit counts only if it comes from the sender of the message it replaces; here Bob
        // tries to change Alice's.
        QTest::newRow("edit from another sender")
            << QList<RoomEvent>{base, edit(QStringLiteral("$e"), 2, bob, QStringLiteral("$m"), QStringLiteral("hijacked"))}
            << Check([only](const RoomMessages &m) {
                   only(m);
                   QCOMPARE(m.at(0).body, QStringLiteral("original"));
                   QVERIFY(!m.at(0).isEdited);
               });
        // m.new_content is a text instead of an object. The edit is ignored as a whole, so its
        // fallback "* x" must not show up either.
        QTest::newRow("edit without new content")
            << QList<RoomEvent>{base, roomEvent(QStringLiteral("$e"), 2, alice, {{QStringLiteral("body"), QStringLiteral("* x")},
                                                                             {QStringLiteral("m.new_content"), QStringLiteral("x")},
                                                                             {QStringLiteral("m.relates_to"), relation(QStringLiteral("m.replace"), QStringLiteral("$m"))}})}
            << Check([only](const RoomMessages &m) { only(m); QCOMPARE(m.at(0).body, QStringLiteral("original")); });
        // The overlong key is dropped, not shortened, and the good reaction after it still counts.
        QTest::newRow("reaction key of 10,000 characters")
            << QList<RoomEvent>{base, reaction(QStringLiteral("$r"), 2, bob, QStringLiteral("$m"), QString(10000, QLatin1Char('x'))),
                                reaction(QStringLiteral("$s"), 3, bob, QStringLiteral("$m"), QStringLiteral("🎉"))}
            << Check([only](const RoomMessages &m) {
                   only(m);
                   QCOMPARE(m.at(0).reactions, (QMap<QString, int>{{QStringLiteral("🎉"), 1}}));
               });
        // The reaction must neither make a row nor end up on the message that happens to be there.
        QTest::newRow("reaction to an event we lack")
            << QList<RoomEvent>{base, reaction(QStringLiteral("$r"), 2, bob, QStringLiteral("$missing"), QStringLiteral("🎉"))}
            << Check([only](const RoomMessages &m) { only(m); QVERIFY(m.at(0).reactions.isEmpty()); });
        QTest::newRow("redaction of an unknown event")
            << QList<RoomEvent>{base, redaction(QStringLiteral("$x"), 2, QStringLiteral("$missing"), QStringLiteral("why"))}
            << Check([only](const RoomMessages &m) { only(m); QVERIFY(!m.at(0).isRedacted); });
        // U+202E makes the text after it run right to left, so the name would look like
        // "evilexe.txt". With the character removed its real ending shows.
        QTest::newRow("file name turned round by a bidi override")
            << withContent({{QStringLiteral("msgtype"), QStringLiteral("m.file")}, {QStringLiteral("body"), QStringLiteral("evil\u202etxt.exe")},
                            {QStringLiteral("url"), QStringLiteral("mxc://hs/f")}})
            << Check([only](const RoomMessages &m) { only(m); QCOMPARE(m.at(0).body, QStringLiteral("eviltxt.exe")); });
        // The new member event comes through the timeline and has to replace the name from the
        // fixture's state. The result is cut to maxShownNameLength, which also leaves out the
        // override at its end.
        QTest::newRow("display name of 10,000 characters")
            << QList<RoomEvent>{member(alice, QString(10000, QLatin1Char('a')) + QStringLiteral("\u202e")), base}
            << Check([only](const RoomMessages &m) {
                   only(m);
                   QCOMPARE(m.at(0).senderDisplayName, QString(maxShownNameLength, QLatin1Char('a')));
               });
        // The state key decides here: an event that has one is no message, even with the type
        // m.room.message.
        QTest::newRow("state event of a message type")
            << QList<RoomEvent>{base, stateEvent(QStringLiteral("m.room.message"), QString(), {{QStringLiteral("body"), QStringLiteral("s")}})}
            << Check(only);
    }

    void outsideInputGetsASoundDisplay()
    {
        QFETCH(QList<RoomEvent>, events);
        QFETCH(Check, check);
        RoomFixture fixture;
        // The events are in the room before the projection exists, so these cases test the first
        // build rather than updates.
        fixture.sync(events);
        const auto projection = fixture.project();
        check(*projection->messages());
    }

    // A message of someone else that names the user is marked: by the
    // user's id, by their display name as a word, or by the event's own
    // mention list; a name inside another word, the user's own message and
    // a message naming someone else are not.
    void marksMessagesThatNameTheUser_data()
    {
        QTest::addColumn<RoomEvent>("event");
        QTest::addColumn<bool>("mentions");
        QTest::newRow("the user id") << text(QStringLiteral("$m"), 1, alice, QStringLiteral("ping @me:hs please")) << true;
        QTest::newRow("the display name") << text(QStringLiteral("$m"), 1, alice, QStringLiteral("Morgan: lunch?")) << true;
        // The name is "Morgan" and the text says "morgan": upper and lower case don't matter.
        QTest::newRow("the name in other letters") << text(QStringLiteral("$m"), 1, alice, QStringLiteral("thanks morgan")) << true;
        QTest::newRow("the name inside a word") << text(QStringLiteral("$m"), 1, alice, QStringLiteral("Morganite is a gem")) << false;
        QTest::newRow("someone else") << text(QStringLiteral("$m"), 1, alice, QStringLiteral("hi Bob")) << false;
        QTest::newRow("the user's own message") << text(QStringLiteral("$m"), 1, me, QStringLiteral("I am Morgan")) << false;
        // The body names nobody, so only the list in m.mentions can set the mark.
        QTest::newRow("the mention list")
            << roomEvent(QStringLiteral("$m"), 1, alice, {{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("look")},
                                                          {QStringLiteral("m.mentions"), QJsonObject{{QStringLiteral("user_ids"), QJsonArray{me}}}}})
            << true;
    }

    void marksMessagesThatNameTheUser()
    {
        QFETCH(RoomEvent, event);
        QFETCH(bool, mentions);
        RoomFixture fixture;
        // Renames the user from "Me" to "Morgan" in the same sync that brings the message, so the
        // rows above are matched against the new name.
        fixture.sync({event}, {}, {member(me, QStringLiteral("Morgan"))});
        const auto projection = fixture.project();
        QCOMPARE(projection->messages()->at(0).mentionsMe, mentions);
    }

    void followsChangesRowByRow()
    {
        RoomFixture fixture;
        fixture.sync({text(QStringLiteral("$1"), 1, alice, QStringLiteral("one")), text(QStringLiteral("$2"), 2, me, QStringLiteral("two"))});
        // Redacted messages are hidden here, so a redaction has to remove a row, not just change
        // it.
        const auto projection = fixture.project(false);
        MessageListModel model(projection->messages());
        // Watches the model's signals and row counts during every step and reports a mismatch as a
        // test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spies start after the first build, so they count only what the steps cause.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);

        // Each step must leave the rows as a full rebuild makes them.
        const QList<std::function<void()>> steps{
            [&] { fixture.sync({text(QStringLiteral("$3"), 3, bob, QStringLiteral("three"))}); },
            [&] { fixture.sync({reaction(QStringLiteral("$r"), 4, me, QStringLiteral("$1"), QStringLiteral("👍"))}); },
            [&] { fixture.sync({edit(QStringLiteral("$e"), 5, alice, QStringLiteral("$1"), QStringLiteral("uno"))}); },
            [&] { fixture.sync({reply(QStringLiteral("$4"), 6, bob, QStringLiteral("$2"), QStringLiteral("> <@me:hs> two"), QStringLiteral("yes"))}); },
            [&] { fixture.sync({edit(QStringLiteral("$e2"), 7, me, QStringLiteral("$2"), QStringLiteral("deux"))}); },
            [&] { fixture.sync({redaction(QStringLiteral("$x"), 8, QStringLiteral("$3"), QString())}); },
            [&] { fixture.sync({redaction(QStringLiteral("$y"), 9, QStringLiteral("$r"), QString())}); },
            [&] { fixture.sync({}, {readReceipt(alice, QStringLiteral("$4"))}); },
            // Every row may name her: the rows stay and change in place.
            [&] { fixture.sync({}, {}, {member(alice, QStringLiteral("Alice Liddell"))}); },
        };
        for (const auto &step : steps) {
            step();
            // The projection that followed the changes must equal one built from scratch over the
            // same room after each step, so a failure points at the step that broke it.
            QCOMPARE(projection->messages()->messages(), fixture.project(false)->messages()->messages());
        }
        // A reset would give the same rows but make the view rebuild everything; changes have to
        // arrive as single row signals.
        QCOMPARE(resets.count(), 0);
        // Only $3 and $4 are new messages. The reaction, edits, redactions, receipt and rename
        // must not insert rows.
        QCOMPARE(inserts.count(), 2);
        // $3 was redacted along the way and is gone.
        QCOMPARE(ids(*projection->messages()), (QStringList{QStringLiteral("$4"), QStringLiteral("$2"), QStringLiteral("$1")}));
        const MessageDisplay &replyRow = projection->messages()->at(0);
        // $2 was edited after the reply came in, so the edit had to reach the quote in another row
        // too.
        QCOMPARE(replyRow.replyToBody, QStringLiteral("deux"));
        // Alice's receipt is on $4, not on $2: reading a later message counts as having read the
        // earlier ones.
        QCOMPARE(projection->messages()->at(1).receiptStatus, MessageReceiptStatus::Read);
        // The user's reaction to $1 was itself redacted, which takes it off the message.
        QVERIFY(projection->messages()->at(2).reactions.isEmpty());
        QCOMPARE(model.data(model.index(2), MessageListModel::BodyRole).toString(), QStringLiteral("uno"));
    }

    void decryptsLateAndJudgesTheSendingDevice()
    {
        RoomFixture fixture(true);
        // $a lacks the fourth ciphertext part and $b has "unverified" there, so the two stay
        // unread for different reasons.
        fixture.sync({roomEvent(QStringLiteral("$a"), 1, alice, {{QStringLiteral("ciphertext"), QStringLiteral("early|ALICEDEV|verified")}},
                            QStringLiteral("m.room.encrypted")),
                      roomEvent(QStringLiteral("$b"), 2, bob, {{QStringLiteral("ciphertext"), QStringLiteral("late|BOBPHONE|unverified|unverified")}},
                            QStringLiteral("m.room.encrypted"))});
        const auto projection = fixture.project();
        // A reference to the live list: the same name shows the decrypted rows further down.
        const RoomMessages &messages = *projection->messages();
        // Row 0 is the newer $b from Bob, row 1 is $a from Alice.
        QCOMPARE(messages.at(0).eventType, QStringLiteral("m.room.encrypted"));
        QVERIFY(messages.at(0).isEncrypted);
        QVERIFY(!messages.at(0).senderVerified);
        // Unread, each says why.
        QVERIFY(messages.at(1).unreadableReason.value_or(QString()).contains(QStringLiteral("has not reached this device")));
        QVERIFY(messages.at(0).unreadableReason.value_or(QString()).contains(QStringLiteral("verify this device")));

        // The keys arrive: the rows turn into the messages, in place.
        QSignalSpy changed(projection->messages().get(), &RoomMessages::changed);
        // The key has to be there before the retry, as the retry calls decrypt at once and would
        // otherwise get the unread events back.
        fixture.crypto->hasKey = true;
        fixture.room->retryDecryption({QStringLiteral("$a"), QStringLiteral("$b")});
        // One signal for each of the two rows, so nothing else was redrawn.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(messages.at(1).body, QStringLiteral("early"));
        QCOMPARE(messages.at(1).senderVerified, true);
        QCOMPARE(messages.at(0).body, QStringLiteral("late"));
        // Being readable isn't enough: the third part of Bob's ciphertext says "unverified", so
        // the sender stays unverified.
        QCOMPARE(messages.at(0).senderVerified, false);
        QCOMPARE(messages.at(0).unreadableReason, std::nullopt);
        QCOMPARE(messages.at(1).unreadableReason, std::nullopt);
    }

    // The later steps refer to the request $v and update its row, so row 0 is the request
    // throughout.
    void showsVerificationRequestsByTheirLastStep()
    {
        RoomFixture fixture;
        const RoomEvent request = roomEvent(QStringLiteral("$v"), 1, alice, {{QStringLiteral("msgtype"), QStringLiteral("m.key.verification.request")},
                                                                        {QStringLiteral("body"), QStringLiteral("Alice wants to verify")}});
        // Builds a step sent by the user that points at $v through m.reference; extra fields such
        // as the cancel code sit beside the relation.
        const auto step = [](const QString &id, int minute, const QString &type, const QJsonObject &extra = {}) {
            QJsonObject content = extra;
            content.insert(QStringLiteral("m.relates_to"), relation(QStringLiteral("m.reference"), QStringLiteral("$v")));
            return roomEvent(id, minute, me, content, type);
        };
        fixture.sync({request});
        const auto projection = fixture.project();
        QCOMPARE(projection->messages()->at(0).verificationState, VerificationEventState::Pending);
        // The event does have a msgtype, but a verification request isn't shown as an ordinary
        // message, so none is passed on.
        QVERIFY(!projection->messages()->at(0).messageType);
        fixture.sync({step(QStringLiteral("$ready"), 2, QStringLiteral("m.key.verification.ready"))});
        QCOMPARE(projection->messages()->at(0).verificationState, VerificationEventState::Accepted);
        // The code m.timeout makes this cancel read as Expired, and it replaces the Accepted state
        // reached before.
        fixture.sync({step(QStringLiteral("$cancel"), 3, QStringLiteral("m.key.verification.cancel"), {{QStringLiteral("code"), QStringLiteral("m.timeout")}})});
        QCOMPARE(projection->messages()->at(0).verificationState, VerificationEventState::Expired);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(MatrixTimelineProjectionTest)
#include "tst_matrix_timeline_projection.moc"
