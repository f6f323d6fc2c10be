/*
 * Feeds hand-built Matrix events into the power level rules, the room state and a Room, with no
 * server involved, and checks what can be read back. Small builders make the state, member and
 * encrypted events. The Room tests put them into a JoinedRoomUpdate and pass it to applyJoined(),
 * which updates the room and fills a StoredRoomDelta for the store. Decryption goes through a fake
 * hook in the context, whose key the test hands over midway.
 */
#include "matrix/client/client_context.h"
#include "matrix/rooms/room.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel::matrix;

namespace {

// The user the rooms belong to. It is the default sender of state(), and the names computed in
// namesTheRoom leave it out.
const QString self = QStringLiteral("@me:hs");

// The id is built from type and key, so member @b:hs gets "$m.room.member@b:hs". Two events for
// the same type and key therefore share an id, whatever their content.
RoomEvent state(const QString &type, const QString &stateKey, const QJsonObject &content, const QString &sender = self)
{
    RoomEvent event;
    event.eventId = QStringLiteral("$") + type + stateKey;
    event.type = type;
    event.sender = sender;
    event.stateKey = stateKey;
    event.content = content;
    return event;
}

RoomEvent member(const QString &userId, const QString &name, const QString &membership = QStringLiteral("join"))
{
    QJsonObject content{{QStringLiteral("membership"), membership}};
    // An empty name leaves the field out altogether instead of sending it blank; such a member is
    // shown by user id, as @c:hs is below.
    if (!name.isEmpty())
        content.insert(QStringLiteral("displayname"), name);
    return state(QStringLiteral("m.room.member"), userId, content);
}

// The two creators are fixed. `std::nullopt` stands for a room without a power level event, which
// is not the same as an event with empty content: the defaults for the creator differ.
PowerLevels levels(std::optional<QJsonObject> content, const QString &version = QStringLiteral("11"))
{
    return PowerLevels(content, {QStringLiteral("@creator:hs"), QStringLiteral("@co:hs")}, version);
}

// Decrypts "m.room.encrypted" events once it has been given their key.
class FakeCrypto : public EventCrypto
{
public:
    // One switch for all events: while it is false nothing decrypts.
    bool hasKey = false;

    void processSync(const SyncResponse &) override {}
    std::optional<RoomEvent> decrypt(const RoomEvent &encrypted) override
    {
        if (!hasKey)
            return std::nullopt;
        // Starts from a copy so that id and sender stay those of the encrypted event; only type
        // and content change. The "ciphertext" is simply the readable text, moved over to "body".
        RoomEvent plain = encrypted;
        plain.type = QStringLiteral("m.room.message");
        plain.content = QJsonObject{{QStringLiteral("body"), encrypted.content.value(QLatin1String("ciphertext"))}};
        return plain;
    }
    QCoro::Task<QJsonObject> encrypt(QString, QString, QJsonObject content) override { co_return content; }
};

// No state key is set, so this is an ordinary timeline event.
RoomEvent encrypted(const QString &id, const QString &text)
{
    RoomEvent event;
    event.eventId = id;
    event.type = QStringLiteral("m.room.encrypted");
    event.sender = QStringLiteral("@b:hs");
    event.content = QJsonObject{{QStringLiteral("ciphertext"), text}};
    return event;
}

} // namespace

// Lets QTest keep lists of events in a data column. The macro has to stand outside any namespace,
// hence the full type name.
Q_DECLARE_METATYPE(QList<ostrel::matrix::RoomEvent>)

// Typed reads of room state: power levels and the room's display name.
class MatrixRoomStateTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appliesPowerLevelRules()
    {
        // With no event the creator has 100 and everyone else 0. The second argument of
        // requiredLevel() tells state events (50 by default) from messages (0).
        const PowerLevels none = levels(std::nullopt);
        QCOMPARE(none.userLevel(QStringLiteral("@creator:hs")), 100);
        QCOMPARE(none.userLevel(QStringLiteral("@other:hs")), 0);
        QCOMPARE(none.requiredLevel(QStringLiteral("m.room.name"), true), 50);
        QCOMPARE(none.requiredLevel(QStringLiteral("m.room.message"), false), 0);

        const PowerLevels set = levels(QJsonObject{
            {QStringLiteral("users"), QJsonObject{{QStringLiteral("@mod:hs"), 50}, {QStringLiteral("@old:hs"), QStringLiteral("75")}}},
            {QStringLiteral("users_default"), 10},
            {QStringLiteral("events"), QJsonObject{{QStringLiteral("m.room.topic"), 20}}},
            {QStringLiteral("events_default"), 5},
            {QStringLiteral("kick"), 60}});
        QCOMPARE(set.userLevel(QStringLiteral("@creator:hs")), 10); // the event decides once it exists
        // The level was given as the string "75"; it is read as a number instead of falling back
        // to users_default, 10.
        QCOMPARE(set.userLevel(QStringLiteral("@old:hs")), 75);
        QCOMPARE(set.requiredLevel(QStringLiteral("m.room.topic"), true), 20);
        // The content has no default for state events, so 50 still applies; events_default, 5,
        // covers messages only.
        QCOMPARE(set.requiredLevel(QStringLiteral("m.room.name"), true), 50);
        QCOMPARE(set.requiredLevel(QStringLiteral("m.room.message"), false), 5);
        // @mod:hs has 50. Kicking was raised to 60, so it is refused, while banning is not
        // mentioned and keeps its default of 50, which is just enough.
        QVERIFY(!set.canKick(QStringLiteral("@mod:hs")));
        QVERIFY(set.canBan(QStringLiteral("@mod:hs")));
        // Two users plus the new one make three. The result is the whole content with one entry
        // changed, so that sending it does not drop settings such as "kick".
        QCOMPARE(set.withUserLevel(QStringLiteral("@new:hs"), 30).value(QLatin1String("users")).toObject().size(), 3);
        QCOMPARE(set.withUserLevel(QStringLiteral("@new:hs"), 30).value(QLatin1String("kick")).toInt(), 60);

        // From room version 12 on, creators outrank every level.
        const PowerLevels v12 = levels(QJsonObject{{QStringLiteral("users"), QJsonObject{{QStringLiteral("@co:hs"), 0}}}},
                                       QStringLiteral("12"));
        // The event lists @co:hs at 0, yet the creator level wins. This is the reverse of the
        // version 11 case above, where the event overrules being a creator.
        QCOMPARE(v12.userLevel(QStringLiteral("@co:hs")), PowerLevels::creatorLevel);
    }

    // A kick, ban or leave carries no name: the member goes by the name and
    // picture they had before it; a join keeps what it says.
    void namesMembersWhoLeftByTheirEarlierName_data()
    {
        QTest::addColumn<QString>("membership");
        QTest::addColumn<QJsonObject>("content");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("avatar");

        const QJsonObject none;
        QTest::newRow("kicked") << "leave" << none << "Carol" << "mxc://hs/carol";
        QTest::newRow("banned") << "ban" << QJsonObject{{QStringLiteral("reason"), QStringLiteral("spam")}} << "Carol" << "mxc://hs/carol";
        // Earlier details are used only if the event has none of its own. This one has a name, so
        // the missing picture stays empty and is not filled in from before.
        QTest::newRow("left under a new name") << "leave" << QJsonObject{{QStringLiteral("displayname"), QStringLiteral("Caro")}} << "Caro" << "";
        QTest::newRow("joined without a name") << "join" << none << "" << "";
    }

    void namesMembersWhoLeftByTheirEarlierName()
    {
        QFETCH(QString, membership);
        QFETCH(QJsonObject, content);
        QFETCH(QString, name);
        QFETCH(QString, avatar);
        // Added here so that the rows above list only what goes beyond the membership.
        content.insert(QStringLiteral("membership"), membership);
        RoomEvent event = state(QStringLiteral("m.room.member"), QStringLiteral("@carol:hs"), content);
        event.unsignedData = QJsonObject{{QStringLiteral("prev_content"),
                                          QJsonObject{{QStringLiteral("membership"), QStringLiteral("join")},
                                                      {QStringLiteral("displayname"), QStringLiteral("Carol")},
                                                      {QStringLiteral("avatar_url"), QStringLiteral("mxc://hs/carol")}}}};
        // Starts out empty, so the earlier name can come only from the event's prev_content and
        // not from a join applied before.
        RoomState held;
        held.apply(event);
        QCOMPARE(held.member(QStringLiteral("@carol:hs"))->displayName, name);
        QCOMPARE(held.member(QStringLiteral("@carol:hs"))->avatarUrl, avatar);
        // Someone who left or was banned is still listed among the members, under the same name as
        // in the single lookup.
        QCOMPARE(held.members().value(0).displayName, name);
    }

    void namesTheRoom_data()
    {
        QTest::addColumn<QList<RoomEvent>>("events");
        QTest::addColumn<QStringList>("heroes");
        QTest::addColumn<int>("joined");
        QTest::addColumn<QString>("name");

        const QList<RoomEvent> people{member(self, QStringLiteral("Me")), member(QStringLiteral("@b:hs"), QStringLiteral("Bob")),
                                      member(QStringLiteral("@c:hs"), QString()), member(QStringLiteral("@d:hs"), QStringLiteral("Dee"))};
        // Both a name and an alias are present, and the name wins; the next row drops it and gets
        // the alias.
        QTest::newRow("name") << (people + QList<RoomEvent>{state(QStringLiteral("m.room.name"), {}, {{QStringLiteral("name"), QStringLiteral("Lounge")}}),
                                                            state(QStringLiteral("m.room.canonical_alias"), {}, {{QStringLiteral("alias"), QStringLiteral("#l:hs")}})})
                              << QStringList() << 4 << "Lounge";
        QTest::newRow("alias") << (people + QList<RoomEvent>{state(QStringLiteral("m.room.canonical_alias"), {}, {{QStringLiteral("alias"), QStringLiteral("#l:hs")}})})
                               << QStringList() << 4 << "#l:hs";
        QTest::newRow("one hero") << people << QStringList{QStringLiteral("@b:hs")} << 2 << "Bob";
        QTest::newRow("two heroes") << people << QStringList{QStringLiteral("@b:hs"), QStringLiteral("@c:hs")} << 3 << "Bob and @c:hs";
        // Six joined, less the own user and the two heroes shown, leaves 3 others. In the row
        // before, 3 less 1 less 2 leaves none, so nothing is appended.
        QTest::newRow("more members than heroes") << people << QStringList{QStringLiteral("@b:hs"), QStringLiteral("@d:hs")} << 6
                                                  << "Bob, Dee and 3 others";
        // Without heroes or a count from the server, the name is put together from the member
        // events, leaving out the own user.
        QTest::newRow("heroes from members") << people << QStringList() << 0 << "Bob, @c:hs and Dee";
        QTest::newRow("alone") << QList<RoomEvent>{member(self, QStringLiteral("Me"))} << QStringList() << 1 << "Empty Room";
    }

    void namesTheRoom()
    {
        QFETCH(QList<RoomEvent>, events);
        QFETCH(QStringList, heroes);
        QFETCH(int, joined);
        QFETCH(QString, name);
        ClientContext context(nullptr);
        context.userId = self;
        Room room(QStringLiteral("!r:hs"), context);
        JoinedRoomUpdate update;
        update.roomId = room.id();
        update.state = events;
        // Heroes and count are set only when the row has them, so the other rows test a summary in
        // which the field is absent, not one that says zero.
        if (!heroes.isEmpty())
            update.summary.heroes = heroes;
        if (joined > 0)
            update.summary.joinedMemberCount = joined;
        StoredRoomDelta delta;
        room.applyJoined(update, delta);
        QCOMPARE(room.displayName(), name);
    }

    // Events whose key is missing stay encrypted until the key arrives.
    void decryptsThroughTheCryptoHook()
    {
        // Shared with the context, so the test can hand over the key after the room has been
        // built.
        auto crypto = std::make_shared<FakeCrypto>();
        ClientContext context(nullptr);
        context.crypto = crypto;
        Room room(QStringLiteral("!r:hs"), context);
        JoinedRoomUpdate update;
        update.roomId = room.id();
        update.timeline = {encrypted(QStringLiteral("$early"), QStringLiteral("early"))};
        StoredRoomDelta delta;
        room.applyJoined(update, delta);
        QCOMPARE(room.timeline().at(0).type, QStringLiteral("m.room.encrypted"));
        // The store keeps events as they came from the server.
        QCOMPARE(delta.timeline.first().type, QStringLiteral("m.room.encrypted"));

        // Having the key changes nothing by itself; the room tries the event again only when
        // retryDecryption() names its id. The spy is created after the first update, so it counts
        // just this replacement, which happens in place at index 0.
        crypto->hasKey = true;
        QSignalSpy changed(&room.timeline(), &Timeline::eventChanged);
        room.retryDecryption({QStringLiteral("$early")});
        QCOMPARE(room.timeline().at(0).body(), QStringLiteral("early"));
        QCOMPARE(changed.size(), 1);

        // With the key at hand an event is decrypted as it is applied, with no retry call.
        update.timeline = {encrypted(QStringLiteral("$late"), QStringLiteral("late"))};
        room.applyJoined(update, delta);
        QCOMPARE(room.timeline().at(0).body(), QStringLiteral("late"));
    }

    void signalsOnlyRealChanges()
    {
        ClientContext context(nullptr);
        context.userId = self;
        Room room(QStringLiteral("!r:hs"), context);
        JoinedRoomUpdate update;
        update.roomId = room.id();
        update.state = {state(QStringLiteral("m.room.topic"), {}, {{QStringLiteral("topic"), QStringLiteral("t")}})};
        update.unreadCounts = UnreadCounts{2, 1};
        update.typingUserIds = QStringList{QStringLiteral("@b:hs")};
        QSignalSpy stateChanged(&room, &Room::stateChanged);
        QSignalSpy unread(&room, &Room::unreadCountsChanged);
        QSignalSpy typing(&room, &Room::typingChanged);
        QSignalSpy membership(&room, &Room::membershipChanged);
        StoredRoomDelta delta;
        // The first update changes everything and gives one signal of each kind, membership
        // included, as the room becomes joined. The second is identical and must stay silent, so
        // the counts remain at 1.
        room.applyJoined(update, delta);
        room.applyJoined(update, delta);
        QCOMPARE(stateChanged.size(), 1);
        QCOMPARE(unread.size(), 1);
        QCOMPARE(typing.size(), 1);
        QCOMPARE(membership.size(), 1);
    }
};

QTEST_GUILESS_MAIN(MatrixRoomStateTest)
#include "tst_matrix_room_state.moc"
