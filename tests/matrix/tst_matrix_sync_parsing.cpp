/*
 * Checks how /sync bodies and presence contents are parsed, using JSON built from Qt's types or
 * written as raw strings. The builders nest: answer() lays out a whole body from room(), which
 * takes its events from event() and memberEvent(), and summary() flattens a SyncResponse into
 * lines that two parses can be compared by. parseSyncBody() takes the raw bytes, and where its
 * result must match a plain reading of the body, parseSyncResponse() supplies the reference. Qt
 * Test runs a test with a _data function once per row. The tests share no state, so they can run
 * in any order.
 */
#include "matrix/errors/matrix_error.h"
#include "matrix/sync/sync_parser.h"
#include "matrix/sync/sync_response.h"
#include "matrix/transport/http_transport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace ostrel::matrix;

namespace {

// There is no room_id in the event, as in the other builders here: the parser has to take the room
// from the key the event stands under.
QJsonObject event(const QString &id, const QString &body)
{
    return {{QStringLiteral("type"), QStringLiteral("m.room.message")},
            {QStringLiteral("event_id"), id},
            {QStringLiteral("sender"), QStringLiteral("@a:hs")},
            {QStringLiteral("origin_server_ts"), 1},
            {QStringLiteral("content"), QJsonObject{{QStringLiteral("body"), body}}}};
}

// The event id depends on the user alone, so the same "$m-@a:hs" turns up in many rooms of one
// answer. summary() therefore puts the room id in front of each event.
QJsonObject memberEvent(const QString &userId)
{
    return {{QStringLiteral("type"), QStringLiteral("m.room.member")},
            {QStringLiteral("state_key"), userId},
            {QStringLiteral("event_id"), QStringLiteral("$m-") + userId},
            {QStringLiteral("sender"), userId},
            {QStringLiteral("content"), QJsonObject{{QStringLiteral("membership"), QStringLiteral("join")}}}};
}

// Builds a room with one state event and the given number of messages. The prefix goes into the
// event ids and the prev_batch token: room(2, "7") has the messages $70 and $71 and the token p-7,
// so an event that ends up in the wrong room shows in a comparison.
QJsonObject room(int messages, const QString &prefix)
{
    QJsonArray timeline;
    // The body holds quotes, a backslash and a non-ASCII letter on purpose. In the JSON text the
    // first two are escaped, so code that looks for the end of a string must not stop at an
    // escaped quote.
    for (int n = 0; n < messages; ++n)
        timeline.append(event(QStringLiteral("$%1%2").arg(prefix).arg(n), QStringLiteral("\"quoted\" \\ ü %1").arg(n)));
    timeline.append(42); // not an event: left out
    return {{QStringLiteral("state"), QJsonObject{{QStringLiteral("events"), QJsonArray{memberEvent(QStringLiteral("@a:hs"))}}}},
            {QStringLiteral("timeline"), QJsonObject{{QStringLiteral("events"), timeline},
                                                     {QStringLiteral("limited"), true},
                                                     {QStringLiteral("prev_batch"), QStringLiteral("p-") + prefix}}},
            {QStringLiteral("unread_notifications"), QJsonObject{{QStringLiteral("notification_count"), 2}}}};
}

// An answer of `rooms` joined rooms, an invite and a left room, laid out as
// a server would (compact) or indented.
QByteArray answer(int rooms, QJsonDocument::JsonFormat format)
{
    QJsonObject joined;
    // The message count cycles through 0, 1, 2 and 3, so rooms with an empty list of messages are
    // covered too. keepsEachEventsText() counts on this cycle for its total. The insertion order
    // does not show in the body, because QJsonObject keeps its keys sorted.
    for (int n = rooms - 1; n >= 0; --n)
        joined.insert(QStringLiteral("!room%1:hs").arg(n), room(n % 4, QString::number(n)));
    const QJsonObject invite{{QStringLiteral("invite_state"), QJsonObject{{QStringLiteral("events"),
                                                                            QJsonArray{memberEvent(QStringLiteral("@b:hs"))}}}}};
    // Every section that summary() reads has at least one entry here, so a section lost in parsing
    // changes the summary. The empty "knock" section has to be passed over without harm to its
    // neighbours.
    const QJsonObject all{
        {QStringLiteral("next_batch"), QStringLiteral("s9")},
        {QStringLiteral("rooms"), QJsonObject{{QStringLiteral("join"), joined},
                                              {QStringLiteral("invite"), QJsonObject{{QStringLiteral("!inv:hs"), invite}}},
                                              {QStringLiteral("leave"), QJsonObject{{QStringLiteral("!left:hs"), room(2, QStringLiteral("l"))}}},
                                              {QStringLiteral("knock"), QJsonObject()}}},
        {QStringLiteral("account_data"), QJsonObject{{QStringLiteral("events"), QJsonArray{QJsonObject{
                                                        {QStringLiteral("type"), QStringLiteral("m.direct")},
                                                        {QStringLiteral("content"), QJsonObject()}}}}}},
        {QStringLiteral("to_device"), QJsonObject{{QStringLiteral("events"), QJsonArray{QJsonObject{
                                                     {QStringLiteral("type"), QStringLiteral("m.dummy")}}}}}}};
    return QJsonDocument(all).toJson(format);
}

// What a test compares of two parsed answers.
QStringList summary(const SyncResponse &response)
{
    // The lines keep the order of the lists in the response, so two answers are equal only if
    // their rooms and events also come in the same order.
    QStringList lines{response.nextBatch};
    const auto addEvents = [&](const QString &roomId, const QList<RoomEvent> &events) {
        for (const RoomEvent &event : events)
            lines.append(roomId + u' ' + event.eventId + u' ' + event.type + u' ' + event.body());
    };
    for (const JoinedRoomUpdate &joined : response.joined) {
        // For room 1 of answer() this gives "join !room1:hs p-1 1", the last figure being the
        // limited flag. The two-string arg() fills both places in one pass, so a percent sign in
        // the room id is not taken for the place of the token.
        lines.append(QStringLiteral("join %1 %2 %3").arg(joined.roomId, joined.prevBatch).arg(joined.limited));
        addEvents(joined.roomId, joined.state);
        addEvents(joined.roomId, joined.timeline);
    }
    for (const InvitedRoomUpdate &invited : response.invited) {
        lines.append(QStringLiteral("invite ") + invited.roomId);
        addEvents(invited.roomId, invited.inviteState);
    }
    for (const LeftRoomUpdate &left : response.left) {
        lines.append(QStringLiteral("leave ") + left.roomId);
        addEvents(left.roomId, left.state);
        addEvents(left.roomId, left.timeline);
    }
    for (const AccountDataEvent &data : response.accountData)
        lines.append(QStringLiteral("data ") + data.type);
    // To-device events are compared by number only, not by content.
    lines.append(QString::number(response.toDevice.size()));
    return lines;
}

} // namespace

// A /sync body is read in parts (rooms apart, on several threads for a large
// answer): the values must be those of reading the whole body at once, and
// each room event keeps the text it was sent as.
class MatrixSyncParsingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAsTheWholeBodyWould_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("a few rooms") << answer(3, QJsonDocument::Compact);
        QTest::newRow("rooms for several threads") << answer(2000, QJsonDocument::Compact); // 0.9 MB: three threads
        // Indenting puts line breaks and spaces between the tokens, which a reader that splits the
        // text itself has to skip.
        QTest::newRow("indented") << answer(5, QJsonDocument::Indented);
        // The same room twice in a section: the parser keeps the last.
        QTest::newRow("repeated room") << QByteArray(R"({"next_batch":"s1","rooms":{"join":{)"
                                                     R"("!a:hs":{"timeline":{"events":[{"event_id":"$1","type":"t"}]}},)"
                                                     R"("!b:hs":{},)"
                                                     R"("!a:hs":{"timeline":{"events":[{"event_id":"$2","type":"t"}]}}}}})");
        // A repeated section or "rooms": the parser keeps the last.
        QTest::newRow("repeated section") << QByteArray(R"({"next_batch":"s1","rooms":{"join":{"!a:hs":{}},"join":{"!b:hs":{}}}})");
        // The two "rooms" objects hold different sections, so merging them would show: only "leave
        // !b:hs" may remain, and no joined room. The next_batch between them must still be read.
        QTest::newRow("repeated rooms") << QByteArray(R"({"rooms":{"join":{"!a:hs":{}}},"next_batch":"s1","rooms":{"leave":{"!b:hs":{}}}})");
        // An escaped room id is read by parsing the whole body.
        QTest::newRow("escaped room id") << QByteArray(R"({"next_batch":"s1","rooms":{"join":{"!a\u0041:hs":)"
                                                       R"({"timeline":{"events":[{"event_id":"$1","type":"t"}]}}}}})");
    }

    void readsAsTheWholeBodyWould()
    {
        QFETCH(QByteArray, body);
        // The reference: the body goes through the JSON parser as one document before the response
        // is read from it.
        const SyncResponse whole = parseSyncResponse(jsonAnswer(body));
        const SyncResponse parts = parseSyncBody(body);
        QCOMPARE(summary(parts), summary(whole));
    }

    // Covers the source text of room events, which summary() leaves out.
    void keepsEachEventsText()
    {
        // The indented layout matters here: text written anew from parsed values would be laid out
        // differently and not be found in the body.
        const QByteArray body = answer(300, QJsonDocument::Indented);
        const SyncResponse response = parseSyncBody(body);
        // Counted because the checks sit inside loops, and a loop over an empty list passes
        // without testing anything.
        int events = 0;
        // QVERIFY and QCOMPARE return from the lambda only, not from the test. The failure is
        // still recorded, but the remaining lists are checked as well and the final count may then
        // fail too.
        const auto check = [&](const QList<RoomEvent> &list) {
            for (const RoomEvent &event : list) {
                QVERIFY(body.contains(event.sourceJson));
                const QJsonObject json = QJsonDocument::fromJson(event.sourceJson).object();
                // The kept text must describe the same event as the parsed fields. The room id is
                // passed in separately because the JSON does not contain it.
                QCOMPARE(RoomEvent::fromJson(json, event.roomId).toJson(), event.toJson());
                ++events;
            }
        };
        for (const JoinedRoomUpdate &joined : response.joined) {
            check(joined.state);
            check(joined.timeline);
        }
        // Only the timeline of the left room is checked, so its state event and the invite's do
        // not count towards the total of 300 + 450 + 2 = 752.
        check(response.left.first().timeline);
        // 300 rooms of one state event and 0 to 3 messages, and the left room's two.
        QCOMPARE(events, 300 + 75 * (0 + 1 + 2 + 3) + 2);
    }

    // A hostile server's oversized events never reach the store: one event
    // over the bound goes, wherever it stands, and a room's state is kept
    // within its bound in every section.
    void leavesOutOversizedEvents()
    {
        // The topic is made of ASCII letters, one byte each, so the event's JSON is slightly
        // longer than the given number of bytes.
        const auto stateEvent = [](const QString &key, qsizetype bytes) {
            return QJsonObject{{"type", "m.room.topic"}, {"state_key", key}, {"event_id", "$" + key}, {"sender", "@a:hs"},
                               {"content", QJsonObject{{"topic", QString(bytes, QLatin1Char('x'))}}}};
        };
        // The huge event stands second, so the parser has to drop it and still go on to the 200
        // after it. Those come to 20,480,000 bytes of topics, which must stay above
        // maxRoomStateBytes for the trimming to be tested: if the bound is raised past that, raise
        // the count as well.
        QJsonArray state{stateEvent("small", 10), stateEvent("huge", 2 * maxRoomEventBytes)};
        for (int i = 0; i < 200; ++i)
            state.append(stateEvent(QString::number(i), 100 * 1024));
        // The oversized event comes first, so that the one behind it shows that only the single
        // event is dropped and not the rest of the list.
        const QJsonArray timeline{stateEvent("huge-in-timeline", 2 * maxRoomEventBytes), stateEvent("fine", 100)};
        // The same room is used as a joined and as a left one, so both sections get identical
        // input and the loop below can hold them to the same checks.
        const QJsonObject room{{"state", QJsonObject{{"events", state}}}, {"timeline", QJsonObject{{"events", timeline}}}};
        const QJsonObject invite{{"invite_state", QJsonObject{{"events", QJsonArray{stateEvent("huge-invite", 2 * maxRoomEventBytes)}}}}};
        const QByteArray body = QJsonDocument(QJsonObject{
            {"next_batch", "s1"},
            {"rooms", QJsonObject{{"join", QJsonObject{{"!a:hs", room}}}, {"leave", QJsonObject{{"!b:hs", room}}},
                                  {"invite", QJsonObject{{"!c:hs", invite}}}}}}).toJson(QJsonDocument::Compact);

        const SyncResponse response = parseSyncBody(body);
        // The list holds pointers into response, which outlives the loop, so the events are not
        // copied.
        for (const QList<RoomEvent> *events : {&response.joined.first().state, &response.left.first().state}) {
            qsizetype bytes = 0;
            for (const RoomEvent &event : *events) {
                // stateKey is optional and is read here without a check. That is sound only
                // because stateEvent() gives every event a state_key.
                QVERIFY(!event.stateKey->startsWith(QLatin1String("huge")));
                bytes += event.sourceJson.size();
            }
            QVERIFY(bytes <= maxRoomStateBytes);
            // Trimming must leave the start of the list alone: the first event is still the first
            // one sent.
            QCOMPARE(events->first().stateKey, QStringLiteral("small"));
            // Keeps the test from passing on a nearly empty list. More than 100 events means the
            // small one and at least 100 large ones, so each bound has to leave room for that: an
            // event of 100 KiB must be allowed, and a state of over 10,240,000 bytes.
            QVERIFY(events->size() > 100);
        }
        QCOMPARE(response.joined.first().timeline.size(), 1);
        QCOMPARE(response.joined.first().timeline.first().stateKey, QStringLiteral("fine"));
        // The invite itself stays, with an empty state: losing its only event does not remove the
        // room.
        QVERIFY(response.invited.first().inviteState.isEmpty());
    }

    // A room under an id of another form (the program's Telegram and Session
    // rooms have theirs) is none of the server's to give: left out of every
    // section, read in parts or whole.
    void leavesOutRoomsThatAreNoMatrixRooms()
    {
        // Each id breaks the form in its own way: another prefix, nothing after the "!", a space
        // before or after the colon, or a line break at the end, which a check of the last
        // characters can easily let through.
        const QStringList foreign{"tg_202", "sess_05ab", "!", "!a:bad host", "!no space", "#alias:hs", "", "!a:hs\n"};
        // A room id of the later room versions has no server name.
        const QString opaque = QStringLiteral("!31hneApxJ_1o-63DmFrpeqnkFfWppnzWso1JvH3ogLM");
        QJsonObject rooms;
        for (const char *section : {"join", "invite", "leave"}) {
            // Both accepted forms are in each section, one with a server name and one without.
            // Their empty objects also show that a room without content is still reported.
            QJsonObject ids{{"!kept:hs", QJsonObject()}, {opaque, QJsonObject()}};
            for (const QString &id : foreign)
                ids.insert(id, QJsonObject());
            rooms.insert(QLatin1String(section), ids);
        }
        const QByteArray body = QJsonDocument(QJsonObject{{"next_batch", "s1"}, {"rooms", rooms}}).toJson(QJsonDocument::Compact);
        for (const SyncResponse &response : {parseSyncBody(body), parseSyncResponse(jsonAnswer(body))}) {
            // Each section was given ten ids, eight foreign and two good, so exactly two may
            // remain.
            QCOMPARE(response.joined.size(), 2);
            QCOMPARE(response.invited.size(), 2);
            QCOMPARE(response.left.size(), 2);
        }
    }

    void refusesBrokenBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The ten bytes cut off are ummy"}]}} with the d before them, so the text ends inside the
        // string "m.dummy" in to_device, which sorts last. All the rooms before it are complete,
        // and the body must be refused all the same.
        QTest::newRow("cut short") << answer(100, QJsonDocument::Compact).chopped(10);
        // The array is closed by a brace, so the break lies inside a single room while the text
        // around it looks regular.
        QTest::newRow("broken room") << QByteArray(R"({"next_batch":"s1","rooms":{"join":{"!a:hs":{"timeline":[}}}})");
        // The bad word stands in a section whose rooms are not reported, next to a sound joined
        // room. Text that is not needed for the result must still be valid JSON.
        QTest::newRow("broken value beside the rooms")
            << QByteArray(R"({"next_batch":"s1","rooms":{"knock":nope,"join":{"!a:hs":{}}}})");
        QTest::newRow("trailing text") << QByteArray(R"({"next_batch":"s1","rooms":{}} x)");
        // This row and the next are valid JSON. They are refused for their shape: the token is
        // missing, or the outermost value is an array.
        QTest::newRow("no next_batch") << QByteArray(R"({"rooms":{"join":{"!a:hs":{}}}})");
        QTest::newRow("not an object") << QByteArray(R"(["next_batch"])");
    }

    void refusesBrokenBodies()
    {
        QFETCH(QByteArray, body);
        try {
            parseSyncBody(body);
            // Reached only when nothing was thrown. QFAIL returns from the test, it does not
            // throw, so the catch below cannot swallow it.
            QFAIL("a broken body was read");
        } catch (const MatrixError &error) {
            QCOMPARE(error.layer(), ErrorLayer::Parse);
        }
    }

    // A presence as a homeserver may send it, odd fields included: what
    // cannot be read is absent, a time ahead of ours is "just now".
    void readsPresenceLeniently_data()
    {
        // The values in a row must have exactly the types declared here, which is why the numbers
        // are written as qint64(...): a plain int would not match the column.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("presence");
        QTest::addColumn<qint64>("lastActiveAgo"); // -1: absent
        QTest::addColumn<QString>("statusMessage");
        QTest::addColumn<bool>("currentlyActive");

        QTest::newRow("plain") << QByteArray(R"({"presence":"online","last_active_ago":1200,"status_msg":"Busy","currently_active":true})")
                               << "online" << qint64(1200) << "Busy" << true;
        QTest::newRow("in the future") << QByteArray(R"({"presence":"unavailable","last_active_ago":-90000})") << "unavailable" << qint64(0)
                                       << "" << false;
        // Each field has a JSON type other than the expected one. A field that cannot be read
        // falls back by itself and does not make the parse fail.
        QTest::newRow("wrong types") << QByteArray(R"({"presence":7,"last_active_ago":"soon","status_msg":{"text":"x"},"currently_active":"yes"})")
                                     << "" << qint64(-1) << "" << false;
        QTest::newRow("empty") << QByteArray("{}") << "" << qint64(-1) << "" << false;
        // An unknown presence word is passed on as it is, and an unknown field is ignored. The
        // expected status is put together around QChar(0), as the text must keep all three
        // characters and not end at the null.
        QTest::newRow("unknown fields") << QByteArray(R"({"presence":"busy","mood":"grumpy","status_msg":"a\u0000b"})") << "busy"
                                        << qint64(-1) << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << false;
    }

    void readsPresenceLeniently()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, presence);
        QFETCH(qint64, lastActiveAgo);
        QFETCH(QString, statusMessage);
        QFETCH(bool, currentlyActive);
        const PresenceEvent read = presenceFromContent(QStringLiteral("@b:hs"), QJsonDocument::fromJson(content).object());
        QCOMPARE(read.userId, QStringLiteral("@b:hs"));
        QCOMPARE(read.presence, presence);
        // -1 can stand for "absent" without confusion, because a negative time is read as 0:
        // -90000 gives 0, never a value below it.
        QCOMPARE(read.lastActiveAgo.value_or(-1), lastActiveAgo);
        QCOMPARE(read.statusMessage, statusMessage);
        QCOMPARE(read.currentlyActive, currentlyActive);
    }
};

// Runs without a GUI application. The .moc include has to follow because the Q_OBJECT class is
// defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(MatrixSyncParsingTest)
#include "tst_matrix_sync_parsing.moc"
