// Spaces: the value and its row, the filters, the store and the provider
// values built on them, over a real database file.

#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/rooms/presentation/providers/room_prefs_provider.h"
#include "features/rooms/presentation/providers/room_search_providers.h"
#include "features/spaces/domain/hierarchy_node.h"
#include "features/spaces/domain/space_filter.h"
#include "features/spaces/presentation/models/room_picker_model.h"
#include "features/spaces/presentation/providers/room_picker_launcher.h"
#include "features/spaces/presentation/providers/spaces_providers.h"

#include <QAbstractItemModelTester>

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

// Lets a space be a column of test data, as filtersOfEveryType_data() needs. The macro has to
// stand at global scope, outside any namespace.
Q_DECLARE_METATYPE(ostrel::SpaceModel)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// An unread count of -1 stands for a room that is unread without a known number of messages.
OstrelRoomSummary room(const QString &id, const QString &name, int unread = 0, bool direct = false)
{
    return {.roomId = id, .displayName = name, .unreadCount = unread, .isDirect = direct, .protocol = QStringLiteral("matrix")};
}

// a: read group, b: dm with 3 unread, c: group unread without a count,
// d: read dm.
const QList<OstrelRoomSummary> fixedRooms{room("!a", "Alpha"), room("!b", "bob", 3, true), room("!c", "Chess club", -1),
                                          room("!d", "dora", 0, true)};

QStringList idsOf(const QList<OstrelRoomSummary> &rooms)
{
    QStringList ids;
    for (const OstrelRoomSummary &row : rooms)
        ids << row.roomId;
    return ids;
}

// A space with no id, account or sort order set, so the tests see what the store fills in.
SpaceModel space(SpaceFilterType type, QJsonObject params = {})
{
    return {.name = QStringLiteral("S"), .icon = QStringLiteral("folder"), .filterType = type, .filterParams = std::move(params)};
}

// "s*:a,b" is the space s listing a and b, in that order; "a" a room.
matrix::directory_requests::HierarchyPage pageOf(const QStringList &rooms)
{
    matrix::directory_requests::HierarchyPage page;
    for (const QString &text : rooms) {
        // Everything before the first colon is the id with its optional star: "s*:b,a" gives the
        // head "s*", the id "s" and the children b and a. The ids here must therefore hold no
        // colon.
        const QString head = text.section(u':', 0, 0);
        matrix::directory_requests::HierarchyRoom room{.roomId = QString(head).remove(u'*')};
        if (head.endsWith(u'*'))
            room.roomType = QStringLiteral("m.space");
        // Skipping empty parts matters for a plain "a": the text after the missing colon is empty
        // and must give no child rather than one with an empty id.
        for (const QString &child : text.section(u':', 1).split(u',', Qt::SkipEmptyParts))
            room.childrenState.append({.type = QStringLiteral("m.space.child"), .stateKey = child});
        page.rooms.append(room);
    }
    return page;
}

// "a(b,c)": a with its children b and c.
QString treeOf(const QList<HierarchyNode> &nodes)
{
    // Calls itself for the children; a node without any is shown as its id alone, so the whole
    // tree fits into one string to compare.
    QStringList shown;
    for (const HierarchyNode &node : nodes)
        shown << (node.children.isEmpty() ? node.roomId : node.roomId + u'(' + treeOf(node.children) + u')');
    return shown.join(u',');
}

QList<HierarchyNode> hierarchyOf(const QStringList &rooms)
{
    // The root is the room "s", which is itself not part of the result: the list holds its
    // children. Avatar or other URIs handed to the function come back unchanged.
    return buildHierarchy(pageOf(rooms), QStringLiteral("s"), {}, [](const QString &uri) { return uri; });
}

} // namespace

// Each test, and each data row, starts on an empty table. Unlike the room list, which is fixed,
// default spaces are not there unless a test seeds them.
class SpacesTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ProviderContainer> m_container;

    // The reference belongs to the current container, so it must be fetched again after
    // startContainer() has replaced that.
    SpacesRepositoryImpl &repository() { return *m_container->read(spacesRepositoryProvider); }

    // A fresh database; the merged room list holds `fixedRooms`.
    void startContainer()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_container = containerOver(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")));
        // Replaces the real room list before anything reads it, so filters, counts and sections
        // are worked out from the four fixed rooms.
        m_container->overrideWith(roomListProvider, [](Ref &) { return makeValue<RoomListNotifier>(fixedRooms); });
    }

    std::vector<SpaceModel> stored() { return await(repository().getAllSpaces()); }

private Q_SLOTS:
    void init() { startContainer(); }
    void cleanup() { m_container.reset(); }

    void rowsReadSoundly_data()
    {
        QTest::addColumn<QString>("filterType");
        QTest::addColumn<QString>("filterParams");
        QTest::addColumn<int>("expectedType");
        QTest::addColumn<QJsonObject>("expectedParams");
        QTest::newRow("manual") << "manual" << R"({"roomIds":["!a"],"x":1})" << int(SpaceFilterType::Manual)
                                << QJsonObject{{"roomIds", QJsonArray{"!a"}}, {"x", 1}};
        // Params that can't be parsed, or that aren't an object, read as empty; the type of the
        // row is still used.
        QTest::newRow("broken json") << "dms" << "{nope" << int(SpaceFilterType::Dms) << QJsonObject();
        QTest::newRow("a list") << "groups" << "[]" << int(SpaceFilterType::Groups) << QJsonObject();
        // An unknown type reads as All, so such a space shows rooms instead of failing to load.
        QTest::newRow("unknown type") << "starred" << "{}" << int(SpaceFilterType::All) << QJsonObject();
    }

    void rowsReadSoundly()
    {
        QFETCH(QString, filterType);
        QFETCH(QString, filterParams);
        const SpaceModel read = spaceFromRow({.id = 4, .name = "n", .icon = "i", .filterType = filterType, .filterParams = filterParams});
        QTEST(int(read.filterType), "expectedType");
        QTEST(read.filterParams, "expectedParams");
        // What is written reads back as the same space.
        SpaceModel roundTrip = read;
        // The id of the row read is cleared so that the insert gives a new one, which is then put
        // back for the comparison. The sort order needs no such care: in an empty table 0 stays 0.
        roundTrip.id = 0;
        const qint64 id = await(repository().insertSpace(roundTrip));
        roundTrip.id = id;
        QCOMPARE(stored().back(), roundTrip);
    }

    void derivedValuesAndCopies()
    {
        // Params come from storage and may have any shape. A text in place of the list gives no
        // rooms, a number among the ids is skipped, and a number as the space id counts as no id.
        QCOMPARE(space(SpaceFilterType::Manual, {{"roomIds", "!a"}}).manualRoomIds(), QStringList());
        QCOMPARE(space(SpaceFilterType::Manual, {{"roomIds", QJsonArray{"!a", 3, "!b"}}}).manualRoomIds(), (QStringList{"!a", "!b"}));
        QCOMPARE(space(SpaceFilterType::MatrixSpace, {{"matrixSpaceId", 7}}).matrixSpaceRoomId(), std::nullopt);

        SpaceModel withExtras = space(SpaceFilterType::Manual);
        withExtras.emoji = QStringLiteral("🙂");
        withExtras.avatarPath = QStringLiteral("/p.png");
        // A field left out of the copy keeps its value, so leaving out the emoji can't remove it.
        // That is what clearEmoji is for, and it wins even when an emoji is given too.
        const SpaceModel copy = withExtras.copyWith({.name = QStringLiteral("T"), .emoji = QStringLiteral("🎉"), .clearEmoji = true});
        QCOMPARE(copy.name, QStringLiteral("T"));
        QCOMPARE(copy.emoji, std::nullopt);
        QCOMPARE(copy.avatarPath, withExtras.avatarPath);
        QCOMPARE(copy.filterType, withExtras.filterType);
    }

    void filtersOfEveryType_data()
    {
        QTest::addColumn<SpaceModel>("filter");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("unread");
        // The unread sum is 0 + 3 + 1 + 0: the -1 of "!c" counts as one.
        QTest::newRow("all") << space(SpaceFilterType::All) << "" << QStringList{"!a", "!b", "!c", "!d"} << 4;
        QTest::newRow("unread, -1 counts") << space(SpaceFilterType::Unread) << "" << QStringList{"!b", "!c"} << 4;
        QTest::newRow("dms") << space(SpaceFilterType::Dms) << "" << QStringList{"!b", "!d"} << 3;
        QTest::newRow("groups") << space(SpaceFilterType::Groups) << "" << QStringList{"!a", "!c"} << 1;
        // Rooms come in the order of the room list and not of the ids in the space, and "!gone",
        // which is not in the list, is left out. The sum is 1 for "!c" and 0 for "!d".
        QTest::newRow("manual") << space(SpaceFilterType::Manual, {{"roomIds", QJsonArray{"!d", "!c", "!gone"}}}) << ""
                                << QStringList{"!c", "!d"} << 1;
        QTest::newRow("matrix space") << space(SpaceFilterType::MatrixSpace, {{"matrixSpaceId", "!space"}}) << ""
                                      << QStringList{"!a", "!b"} << 3;
        // Without an id no room matches, even though the test passes a set of children for each
        // row.
        QTest::newRow("matrix space without id") << space(SpaceFilterType::MatrixSpace) << "" << QStringList{} << 0;
        // The search narrows the rooms shown but not the unread count, which stays at 4.
        QTest::newRow("capitals match") << space(SpaceFilterType::All) << "CHESS" << QStringList{"!c"} << 4;
        // The blank is part of the text searched for, and "Alpha" has none before it.
        QTest::newRow("blank not trimmed") << space(SpaceFilterType::All) << " alpha" << QStringList{} << 4;
    }

    void filtersOfEveryType()
    {
        QFETCH(SpaceModel, filter);
        QFETCH(QString, search);
        const QSet<QString> children{"!a", "!b"};
        QTEST(idsOf(filterRooms(fixedRooms, filter, children, search)), "expected");
        QTEST(spaceUnreadCount(fixedRooms, filter, children), "unread");
    }

    void activeAndSelectedSpaces()
    {
        const SpaceModel mine{.id = 1, .name = "mine", .accountId = QStringLiteral("@a:x")};
        const SpaceModel theirs{.id = 2, .name = "theirs", .accountId = QStringLiteral("@b:x")};
        const SpaceModel shared{.id = 3, .name = "shared"};
        const std::vector<SpaceModel> all{mine, theirs, shared};
        // The flag turns on the per-account mode. Off, just the spaces without an account are
        // active, whatever account is given; on, just those of the given account, and none when
        // there is no account.
        QCOMPARE(activeSpaces(all, false, QStringLiteral("@a:x")), QList<SpaceModel>{shared});
        QCOMPARE(activeSpaces(all, true, QStringLiteral("@b:x")), QList<SpaceModel>{theirs});
        QVERIFY(activeSpaces(all, true, std::nullopt).isEmpty());

        QCOMPARE(selectedSpace({mine, shared}, 3), shared);
        QCOMPARE(selectedSpace({mine, shared}, 2), mine); // gone: the first one
        // With no spaces at all there is nothing to fall back to, so callers must expect no value.
        QCOMPARE(selectedSpace({}, 2), std::nullopt);
    }

    void insertingKeepsTheSortOrderRule()
    {
        SpaceModel user = space(SpaceFilterType::Groups);
        QCOMPARE(stored().size(), size_t(0));
        // In an empty table a sort order of 0 stays 0. Later, 0 on a user's space means "last
        // place": after 7 is stored it becomes 8. Other values, such as 5, are kept as given.
        await(repository().insertSpace(user));
        QCOMPARE(stored().back().sortOrder, 0);
        user.sortOrder = 7;
        await(repository().insertSpace(user));
        user.sortOrder = 0;
        await(repository().insertSpace(user));
        QCOMPARE(stored().back().sortOrder, 8);
        user.sortOrder = 5;
        await(repository().insertSpace(user));
        // A default space is exempt from that rule and keeps its 0 in a filled table, which is why
        // two zeros are expected at the end.
        SpaceModel defaultSpace = defaultSpaces().front();
        await(repository().insertSpace(defaultSpace));
        QList<qint64> orders;
        for (const SpaceModel &each : stored())
            orders << each.sortOrder;
        QCOMPARE(orders, (QList<qint64>{0, 0, 5, 7, 8}));
    }

    void seedingAndReordering()
    {
        await(repository().seedDefaultSpaces());
        // The second call must add nothing, as seeding can run on a table that already has the
        // defaults.
        await(repository().seedDefaultSpaces());
        std::vector<SpaceModel> spaces = stored();
        QCOMPARE(spaces.size(), size_t(3));
        QCOMPARE(spaces[0].name, QStringLiteral("All Chats"));
        QCOMPARE(spaces[1].icon, QStringLiteral("mark_unread_chat_alt"));
        QCOMPARE(spaces[2].filterType, SpaceFilterType::Dms);
        QVERIFY(spaces[2].isDefault && spaces[2].sortOrder == 2);

        // The position in the list becomes the sort order: DMs 0, All Chats 1. Unread isn't listed
        // and keeps its 1, so two spaces may share a place after a partial reorder.
        await(repository().reorderSpaces({spaces[2].id, spaces[0].id}));
        QMap<QString, qint64> orders;
        for (const SpaceModel &each : stored())
            orders.insert(each.name, each.sortOrder);
        QCOMPARE(orders, (QMap<QString, qint64>{{"DMs", 0}, {"All Chats", 1}, {"Unread", 1}}));

        startContainer();
        // One space made by the user is enough to stop the seeding, so defaults are not added to a
        // table already in use.
        await(repository().insertSpace(space(SpaceFilterType::Manual)));
        await(repository().seedDefaultSpaces());
        QCOMPARE(stored().size(), size_t(1));
    }

    void dismissedList_data()
    {
        QTest::addColumn<QString>("storedText");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QStringList>("afterAdding");
        // A null text means the setting is never written, which differs from a stored text that
        // can't be read.
        QTest::newRow("absent") << QString() << QStringList{} << QStringList{"!new"};
        QTest::newRow("duplicates collapse") << R"(["!a","!b","!a"])" << QStringList{"!a", "!b"} << QStringList{"!a", "!b", "!new"};
        QTest::newRow("already there") << R"(["!new","!a"])" << QStringList{"!new", "!a"} << QStringList{"!new", "!a"};
        QTest::newRow("not json") << "{oops" << QStringList{} << QStringList{"!new"};
        // One element that isn't a text makes the whole list unreadable; "!a" is not rescued from
        // it.
        QTest::newRow("not texts") << R"(["!a",5])" << QStringList{} << QStringList{"!new"};
    }

    // An unreadable list never stops the spaces from working: it reads as
    // none, and adding to it starts a sound list.
    void dismissedList()
    {
        QFETCH(QString, storedText);
        auto database = m_container->read(ostrelDatabaseProvider);
        if (!storedText.isNull())
            await(database->settingsDao().setSetting(QStringLiteral("dismissed_matrix_spaces"), storedText));
        QTEST(await(repository().getDismissedMatrixSpaces()), "read");
        await(repository().addDismissedMatrixSpace(QStringLiteral("!new")));
        QTEST(await(repository().getDismissedMatrixSpaces()), "afterAdding");
    }

    // Two rooms added quickly, each from the same stale copy, both stay; a
    // removal keeps a concurrent rename.
    void quickEditsAreNotLost()
    {
        const qint64 id = await(repository().insertSpace(space(SpaceFilterType::Manual, {{"roomIds", QJsonArray{"!a"}}, {"keep", true}})));
        const SpaceModel stale = stored().back();
        // Both tasks are started before either is awaited, so they overlap. If each wrote its own
        // copy's list plus one room, the later write would lose "!b" or "!c"; the edit has to
        // start from the stored row.
        QCoro::Task<bool> first = addRoomToSpace(*m_container, stale, QStringLiteral("!b"));
        QCoro::Task<bool> second = addRoomToSpace(*m_container, stale, QStringLiteral("!c"));
        QVERIFY(await(std::move(first)));
        QVERIFY(await(std::move(second)));
        // False says that nothing was added. Here "!a" is in the list already.
        QVERIFY(!await(addRoomToSpace(*m_container, stale, QStringLiteral("!a"))));
        QCOMPARE(stored().back().manualRoomIds(), (QStringList{"!a", "!b", "!c"}));

        SpaceModel renamed = stored().back().copyWith({.name = QStringLiteral("Renamed")});
        // The rename is still under way when the removal begins, and the removal is given the
        // stale copy with the old name. Both changes must be in the row afterwards, together with
        // the unrelated "keep" param.
        QCoro::Task<> rename = repository().updateSpace(renamed);
        QVERIFY(await(removeRoomFromSpace(*m_container, stale, QStringLiteral("!b"))));
        await(std::move(rename));
        const SpaceModel after = stored().back();
        QCOMPARE(after.id, id);
        QCOMPARE(after.name, QStringLiteral("Renamed"));
        QCOMPARE(after.manualRoomIds(), (QStringList{"!a", "!c"}));
        QCOMPARE(after.filterParams.value("keep"), QJsonValue(true));
        // Removing a room that isn't in the space still succeeds, unlike adding one that is
        // already there.
        QVERIFY(await(removeRoomFromSpace(*m_container, stale, QStringLiteral("!absent"))));
    }

    // A hierarchy as another server or client may send it: loops end,
    // missing and repeated children are left out.
    void hierarchiesOfAnyShape_data()
    {
        QTest::addColumn<QStringList>("page");
        QTest::addColumn<QString>("tree");
        QTest::newRow("empty page") << QStringList{} << "";
        // The order is that of the child events (b, a), not that of the rooms in the page (a, b).
        QTest::newRow("children in event order") << QStringList{"s*:b,a", "a", "b"} << "b,a";
        // A room that is its own ancestor is left out: s is the root above x, so just y remains
        // below x.
        QTest::newRow("loop back to the root") << QStringList{"s*:x", "x*:s,y", "y"} << "x(y)";
        QTest::newRow("loop among sub-spaces") << QStringList{"s*:x", "x*:y", "y*:x,z", "z"} << "x(y(z))";
        QTest::newRow("itself as a child") << QStringList{"s*:s,a", "a"} << "a";
        QTest::newRow("dangling child") << QStringList{"s*:gone,a", "a"} << "a";
        QTest::newRow("child listed twice") << QStringList{"s*:a,a", "a"} << "a";
        // "a" comes first with the child b and later without any. The later one replaces it, so no
        // "(b)" is shown.
        QTest::newRow("room listed twice: the later") << QStringList{"s*:a", "a*:b", "b", "a"} << "a";
        // When none of the root's children is in the page, its other rooms are listed flat, in
        // page order and without their own children: x does not show the a it lists.
        QTest::newRow("no child in the page: flat") << QStringList{"s*:gone", "a", "x*:a"} << "a,x";
        // Repeats are dropped among siblings and ancestors only, so z may stand under both x and
        // y. This is also what lets a tree grow far larger than its page.
        QTest::newRow("sub-space under two parents") << QStringList{"s*:x,y", "x*:z", "y*:z", "z"} << "x(z),y(z)";
    }

    void hierarchiesOfAnyShape()
    {
        QFETCH(QStringList, page);
        QTEST(treeOf(hierarchyOf(page)), "tree");
    }

    // Sub-spaces that each list all later ones make a tree of 2^40 nodes;
    // it is cut instead of exhausting the memory.
    void hierarchyOfManyPathsIsCut()
    {
        QStringList rooms;
        for (int index = 0; index < 40; ++index) {
            QStringList later;
            for (int next = index + 1; next < 40; ++next)
                later << QString::number(next);
            // Room 0 is the root s. Its text ends up as "s*:1,2,...,39", that of room 38 as
            // "38*:39", and room 39 has an empty list.
            rooms << (index == 0 ? QStringLiteral("s") : QString::number(index)) + QStringLiteral("*:") + later.join(u',');
        }
        // A std::function, since the lambda has to call itself by name. It counts the nodes at all
        // depths without the root.
        std::function<qsizetype(const QList<HierarchyNode> &)> count = [&](const QList<HierarchyNode> &nodes) {
            qsizetype total = nodes.size();
            for (const HierarchyNode &node : nodes)
                total += count(node.children);
            return total;
        };
        const qsizetype nodes = count(hierarchyOf(rooms));
        // The upper bound is the limit on the tree; the lower one makes sure that cutting leaves a
        // large part of it rather than an empty or flat list.
        QVERIFY2(nodes > 1000 && nodes <= 10000, qPrintable(QString::number(nodes)));
    }

    // The picker keeps the order of ticking, keeps ticks that the search
    // hides and rooms gone from the list, and writes on the space as stored.
    void roomPickerOfAManualSpace()
    {
        const qint64 id = await(repository().insertSpace(space(SpaceFilterType::Manual, {{"roomIds", QJsonArray{"!gone", "!c"}}, {"keep", 1}})));
        // The launcher can open the picker only once the provider has seen the inserted row, and
        // that arrives through the event loop.
        QTRY_VERIFY(m_container->read(allSpacesProvider)->spaces().has_value() && m_container->read(allSpacesProvider)->spaces()->size() == 1);
        // An id with no space gives no picker, so callers must check for null.
        QVERIFY(!m_container->read(roomPickerLauncherProvider)->open(id + 1));
        std::unique_ptr<RoomPickerModel> picker(m_container->read(roomPickerLauncherProvider)->open(id));
        // Checks the model's signals and indexes on each change from here on, including the rows
        // the search removes.
        QAbstractItemModelTester tester(picker.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto column = [&](int role) {
            QVariantList values;
            for (int row = 0; row < picker->rowCount(); ++row)
                values << picker->index(row, 0).data(role);
            return values;
        };
        QCOMPARE(column(RoomListModel::RoomIdRole), (QVariantList{"!a", "!b", "!c", "!d"}));
        QCOMPARE(column(RoomPickerModel::TickedRole), (QVariantList{false, false, true, false}));

        picker->toggle(QStringLiteral("!b"));
        picker->toggle(QStringLiteral("!a"));
        picker->setSearchText(QStringLiteral("CH"));
        QCOMPARE(column(RoomListModel::DisplayNameRole), QVariantList{"Chess club"});
        picker->toggle(QStringLiteral("!c")); // unticked, then ticked: last
        picker->toggle(QStringLiteral("!c"));
        // The order step by step: "!gone, !c" at first; "!b" and "!a" are added behind; unticking
        // "!c" takes it out and ticking puts it last. "!b" and "!a" were hidden by the search
        // meanwhile and remain.
        QCOMPARE(picker->selection(), (QStringList{"!gone", "!b", "!a", "!c"}));

        // A rename made while the picker is open stays.
        await(repository().updateSpace(stored().back().copyWith({.name = QStringLiteral("Renamed")})));
        picker->done();
        // The write runs in the background after done(), so the store is polled. Once the rooms
        // are there, the name and the "keep" param are checked in the same row.
        QTRY_COMPARE(stored().back().manualRoomIds(), (QStringList{"!gone", "!b", "!a", "!c"}));
        QCOMPARE(stored().back().name, QStringLiteral("Renamed"));
        QCOMPARE(stored().back().filterParams.value("keep"), QJsonValue(1));
    }

    // The providers over the table: the selection falls back to the first
    // space, the filtered rooms and the sections follow it.
    void selectionFiltersTheListAndItsSections()
    {
        auto filtered = [&] { return idsOf(*m_container->read(spaceFilteredRoomsProvider)); };
        QCOMPARE(filtered(), idsOf(fixedRooms)); // no spaces: every room
        await(repository().seedDefaultSpaces());
        const qint64 manual = await(repository().insertSpace(space(SpaceFilterType::Manual, {{"roomIds", QJsonArray{"!c", "!d"}}})));
        // Three default spaces and the manual one. The providers follow the table with a delay, so
        // this wait must come before the direct reads below.
        QTRY_COMPARE(m_container->read(activeSpacesProvider)->size(), 4);
        QCOMPARE(m_container->read(selectedSpaceProvider)->value().name, QStringLiteral("All Chats"));
        QCOMPARE(m_container->read(manualSpacesProvider)->size(), 1);
        // The provider takes the space's id as text. Of its rooms "!c" counts 1 and "!d" 0.
        QCOMPARE(*m_container->read(spaceUnreadCountProvider, QString::number(manual)), 1);

        m_container->read(selectedSpaceIdProvider)->select(manual);
        QCOMPARE(filtered(), (QStringList{"!c", "!d"}));
        // The pin decides first: "!d" goes to the pinned section, the unread "!c" to the unread
        // one, and nothing is left for the rest.
        m_container->read(roomPrefsProvider)->togglePin(QStringLiteral("!d"));
        const ChatsViewSections sections = *m_container->read(chatsViewSectionsProvider);
        QCOMPARE(idsOf(sections.pinned), QStringList{"!d"});
        QCOMPARE(idsOf(sections.unread), QStringList{"!c"});
        QVERIFY(sections.other.isEmpty());

        await(addRoomToSpace(*m_container, m_container->read(selectedSpaceProvider)->value(), QStringLiteral("!a")));
        QTRY_COMPARE(filtered(), (QStringList{"!a", "!c", "!d"}));
        m_container->read(roomSearchQueryProvider)->setQuery(QStringLiteral("A"));
        // "a" is found in Alpha and dora, ignoring case, but not in Chess club. The search works
        // within the selected space, so rooms outside it can't appear.
        QCOMPARE(filtered(), (QStringList{"!a", "!d"}));
        m_container->read(roomSearchQueryProvider)->setQuery(QStringLiteral("alp"));
        QCOMPARE(filtered(), QStringList{"!a"});
        QCOMPARE(idsOf(m_container->read(chatsViewSectionsProvider)->other), QStringList{"!a"});

        await(repository().deleteSpace(manual));
        // The selected id now points to no space. The selection falls back to the first one
        // without anyone calling select() again.
        QTRY_COMPARE(m_container->read(selectedSpaceProvider)->value().name, QStringLiteral("All Chats"));
    }
};

QTEST_GUILESS_MAIN(SpacesTest)
#include "tst_spaces.moc"
