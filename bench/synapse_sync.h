/*
 * Builds the whole answer as one compact JSON byte array from a fixed random seed. Rooms are made
 * in number order, and within a room the state comes first, then the timeline, then the receipts,
 * because the receipts point at events the timeline has just produced. One random generator is
 * passed by reference through every step, so an extra or missing draw anywhere changes all the ids
 * and picks that follow it. An optional sealer swaps each timeline event for the form that is
 * sent, without touching state or receipts.
 */
#pragma once

// A generated /sync answer in the shape the test homeserver sends, shared by
// the sync benchmarks: joined rooms of 20 members with state, messages (some
// formatted, replies, reactions), receipts, counts and a summary.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStringList>

#include <functional>

namespace ostrel::bench {

// Sets the member state events and the receipt draws per room as well as the reported member
// count, so a new value also shifts the random sequence for everything after the first room's
// member list.
constexpr int kMembers = 20;

// Turns a room's timeline event into what is sent (for example encrypted).
using EventSealer = std::function<QJsonObject(int room, const QJsonObject &event)>;

// Makes one draw per character, and none for length 0. The callers ask for 43 characters after a
// "$", the length of a 32-byte hash in unpadded URL-safe base64, as Matrix event ids have in
// current room versions.
inline QString randomId(QRandomGenerator &random, int length)
{
    // Built once and shared by all calls. bounded() excludes its upper limit, so the 64 characters
    // give indexes 0 to 63 and at() stays in range.
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
    QString id;
    for (int i = 0; i < length; ++i)
        id.append(alphabet.at(random.bounded(alphabet.size())));
    return id;
}

// An empty `stateKey` is still written, as "", because in Matrix the presence of the field is what
// makes an event a state event. Room-wide state uses the empty key, membership the user's id.
inline QJsonObject stateEvent(const QString &type, const QString &stateKey, const QJsonObject &content, const QString &sender,
                       QRandomGenerator &random, qint64 ts)
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("state_key"), stateKey}, {QStringLiteral("content"), content},
            {QStringLiteral("sender"), sender}, {QStringLiteral("origin_server_ts"), ts},
            {QStringLiteral("event_id"), QStringLiteral("$") + randomId(random, 43)},
            {QStringLiteral("unsigned"), QJsonObject{{QStringLiteral("age"), 1200}}}};
}

// A message, now and then formatted, a reply, an edit or a reaction.
inline QJsonObject timelineEvent(int n, const QStringList &members, const QStringList &earlier, QRandomGenerator &random, qint64 ts)
{
    const QString sender = members.at(random.bounded(members.size()));
    // The 20 random characters are drawn even when a reaction later replaces this content, so each
    // event makes the same number of calls to the generator whatever its kind.
    QJsonObject content{{QStringLiteral("msgtype"), QStringLiteral("m.text")},
                        {QStringLiteral("body"), QStringLiteral("Message %1 about the release and the coffee machine, %2").arg(n).arg(randomId(random, 20))},
                        {QStringLiteral("m.mentions"), QJsonObject()}};
    QString type = QStringLiteral("m.room.message");
    // Applies to n = 0, 7, 14 and so on, and combines with the cases below: event 35 is both
    // formatted and a reply, while event 63 loses its formatting because it becomes a reaction.
    if (n % 7 == 0) {
        content.insert(QStringLiteral("format"), QStringLiteral("org.matrix.custom.html"));
        content.insert(QStringLiteral("formatted_body"), QStringLiteral("<b>Message</b> %1").arg(n));
    }
    // Both relations need an earlier event to point at, hence the empty checks. Event 3 reacts to
    // event 2, the last id so far.
    if (!earlier.isEmpty() && n % 10 == 3) {
        type = QStringLiteral("m.reaction");
        // Assigns a whole new object rather than inserting, since a reaction carries only its
        // relation and no message type or body.
        content = {{QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.annotation")},
                                                                {QStringLiteral("event_id"), earlier.last()},
                                                                {QStringLiteral("key"), QStringLiteral("👍")}}}};
    } else if (!earlier.isEmpty() && n % 10 == 5) {
        // Replies go to the middle of the timeline so far, so their targets lie further back as it
        // grows: event 5 answers event 2, event 95 answers event 47.
        content.insert(QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("m.in_reply_to"),
                                                                    QJsonObject{{QStringLiteral("event_id"), earlier.at(earlier.size() / 2)}}}});
    }
    return {{QStringLiteral("type"), type}, {QStringLiteral("content"), content}, {QStringLiteral("sender"), sender},
            {QStringLiteral("origin_server_ts"), ts}, {QStringLiteral("event_id"), QStringLiteral("$") + randomId(random, 43)},
            {QStringLiteral("unsigned"), QJsonObject{{QStringLiteral("age"), 300 + n}}}};
}

// `events` must be at least 1, because the receipts pick from the ids of the timeline. The room
// number is part of each user id, so no two rooms share a member.
inline QJsonObject joinedRoom(int room, int events, QRandomGenerator &random, const EventSealer &seal)
{
    QStringList members;
    for (int m = 0; m < kMembers; ++m)
        members.append(QStringLiteral("@user%1_%2:localhost").arg(room).arg(m));
    // Milliseconds since the epoch. All state events carry this value; the timeline counts up from
    // it by one, so event 0 is sent 1 ms later.
    qint64 ts = 1'700'000'000'000;
    QJsonArray state{stateEvent(QStringLiteral("m.room.create"), {}, {{QStringLiteral("room_version"), QStringLiteral("11")}}, members.first(), random, ts),
                     stateEvent(QStringLiteral("m.room.name"), {}, {{QStringLiteral("name"), QStringLiteral("Room %1").arg(room)}}, members.first(), random, ts),
                     stateEvent(QStringLiteral("m.room.power_levels"), {}, {{QStringLiteral("users"), QJsonObject{{members.first(), 100}}}}, members.first(), random, ts)};
    // Each member is both sender and state key, as when users join by themselves. With the three
    // events above this makes 23 state events.
    for (const QString &member : members)
        state.append(stateEvent(QStringLiteral("m.room.member"), member,
                                {{QStringLiteral("membership"), QStringLiteral("join")}, {QStringLiteral("displayname"), member.mid(1, 8)}},
                                member, random, ts));
    QJsonArray timeline;
    QStringList ids;
    // Ids are taken from the event before it is sealed, and replies, reactions and receipts refer
    // to those. A sealer has to keep `event_id` if these references are to match what is sent.
    for (int n = 0; n < events; ++n) {
        const QJsonObject event = timelineEvent(n, members, ids, random, ++ts);
        ids.append(event.value(QLatin1String("event_id")).toString());
        timeline.append(seal ? seal(room, event) : event);
    }
    // Keyed by event id, so when two members draw the same event the later one replaces the
    // earlier. A room thus has at most 20 entries, and just one when it has a single event.
    QJsonObject receipts;
    for (int m = 0; m < kMembers; ++m)
        receipts.insert(ids.at(random.bounded(ids.size())),
                        QJsonObject{{QStringLiteral("m.read"), QJsonObject{{members.at(m), QJsonObject{{QStringLiteral("ts"), ts}}}}}});
    return {{QStringLiteral("state"), QJsonObject{{QStringLiteral("events"), state}}},
            {QStringLiteral("timeline"), QJsonObject{{QStringLiteral("events"), timeline}, {QStringLiteral("limited"), true},
                                                     {QStringLiteral("prev_batch"), QStringLiteral("t1-") + randomId(random, 12)}}},
            {QStringLiteral("ephemeral"), QJsonObject{{QStringLiteral("events"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("m.receipt")},
                                                                                                       {QStringLiteral("content"), receipts}}}}}},
            {QStringLiteral("account_data"), QJsonObject{{QStringLiteral("events"), QJsonArray()}}},
            {QStringLiteral("unread_notifications"), QJsonObject{{QStringLiteral("notification_count"), 3}, {QStringLiteral("highlight_count"), 0}}},
            {QStringLiteral("summary"), QJsonObject{{QStringLiteral("m.joined_member_count"), kMembers}}}};
}

// The fixed seed gives the same bytes for the same arguments, provided the sealer is itself
// repeatable. QJsonObject keeps its keys sorted, so the rooms are written in key order,
// "!room10:localhost" ahead of "!room2:localhost", though they are generated by number.
inline QByteArray generatedSync(int rooms, int eventsPerRoom, const EventSealer &seal = {})
{
    QRandomGenerator random(42);
    QJsonObject joined;
    for (int room = 0; room < rooms; ++room)
        joined.insert(QStringLiteral("!room%1:localhost").arg(room), joinedRoom(room, eventsPerRoom, random, seal));
    const QJsonObject sync{{QStringLiteral("next_batch"), QStringLiteral("s100_200_300")},
                           {QStringLiteral("rooms"), QJsonObject{{QStringLiteral("join"), joined}}},
                           {QStringLiteral("account_data"), QJsonObject{{QStringLiteral("events"), QJsonArray()}}},
                           {QStringLiteral("presence"), QJsonObject{{QStringLiteral("events"), QJsonArray()}}}};
    return QJsonDocument(sync).toJson(QJsonDocument::Compact);
}

} // namespace ostrel::bench
