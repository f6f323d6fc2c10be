// Spaces against the test homeserver: two devices of one user keep their
// spaces in step through account data, and a real Matrix space's hierarchy
// becomes a tree.

#include "core/utils/logger.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/spaces/data/space_hierarchy_repository.h"
#include "features/spaces/data/space_sync_service.h"
#include "features/spaces/domain/spaces_content.h"
#include "features/spaces/presentation/providers/space_hierarchy_providers.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room.h"
#include "matrix/rooms/room_admin.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::matrix::test;

namespace {

using ClientPtr = std::shared_ptr<matrix::MatrixClient>;

// One device of the user: its client, its own local database and service.
struct Device
{
    ClientPtr client;
    std::shared_ptr<SpacesRepositoryImpl> spaces;
    std::unique_ptr<SpaceSyncService> service;

    Device(const QTemporaryDir &dir, const QString &name, const TestUser &user)
        : client(loggedInClient(dir, name + QStringLiteral(".sqlite"), user).release(), [](matrix::MatrixClient *c) { c->deleteLater(); })
        , spaces(std::make_shared<SpacesRepositoryImpl>(std::make_shared<OstrelDatabase>(dir.filePath(name + QStringLiteral("_app.sqlite")))))
    {
        await(spaces->seedDefaultSpaces());
    }

    void startSync()
    {
        service = std::make_unique<SpaceSyncService>(client, spaces, QList<ClientPtr>{client}, std::nullopt);
        service->startListening();
    }

    std::vector<SpaceModel> userSpaces()
    {
        std::vector<SpaceModel> own;
        for (const SpaceModel &space : await(spaces->getAllSpaces())) {
            if (!space.isDefault)
                own.push_back(space);
        }
        return own;
    }

    QStringList names()
    {
        QStringList names;
        for (const SpaceModel &space : userSpaces())
            names << space.name;
        return names;
    }

    // Shows `names`, and its client holds them as the account's content.
    bool settledOn(const QStringList &names)
    {
        QStringList held;
        for (const QJsonValue &entry : client->accountData(QString(spacesEventType)).value(QLatin1String("spaces")).toArray())
            held << entry.toObject().value(QLatin1String("name")).toString();
        return held == names && this->names() == names;
    }

    SpaceModel named(const QString &name)
    {
        for (const SpaceModel &space : userSpaces()) {
            if (space.name == name)
                return space;
        }
        throw std::runtime_error("no space of that name");
    }
};

// Public, so that users who are not members see its hierarchy.
QString createSpace(matrix::MatrixClient &client, const QString &name, const QString &preset = QStringLiteral("private_chat"))
{
    matrix::directory_requests::CreateRoomOptions options;
    options.name = name;
    options.roomType = QStringLiteral("m.space");
    options.preset = preset;
    return await(client.createRoom(options));
}

// Public, so that the hierarchy shows it to members of the space who left it.
QString createRoom(matrix::MatrixClient &client, const QString &name)
{
    matrix::directory_requests::CreateRoomOptions options;
    options.name = name;
    options.preset = QStringLiteral("public_chat");
    return await(client.createRoom(options));
}

void addChild(matrix::MatrixClient &client, const QString &parent, const QString &child)
{
    waitForRoom(client, parent, matrix::Membership::Join);
    await(client.room(parent)->admin().setState(QStringLiteral("m.space.child"), child, {{"via", QJsonArray{"localhost"}}}));
}

} // namespace

class SpacesHomeserverTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TestUser m_user;
    std::unique_ptr<Device> m_laptop;
    std::unique_ptr<Device> m_desktop;

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        setupLogging(); // the services' warnings, to read when a wait runs out
        m_user = registerUser(QStringLiteral("spaces"));
        m_laptop = std::make_unique<Device>(m_dir, QStringLiteral("laptop"), m_user);
        m_desktop = std::make_unique<Device>(m_dir, QStringLiteral("desktop"), m_user);
    }

    void cleanupTestCase()
    {
        for (Device *device : {m_laptop.get(), m_desktop.get()}) {
            if (device) {
                device->service.reset();
                await(device->client->dispose());
            }
        }
    }

    // A Matrix space joined before the laptop's service starts is imported
    // there and reaches the desktop through the account data.
    void aJoinedMatrixSpaceReachesTheOtherDevice()
    {
        const QString spaceId = createSpace(*m_laptop->client, QStringLiteral("Club"));
        for (Device *device : {m_laptop.get(), m_desktop.get()}) {
            QVERIFY(waitUntil([&] {
                const matrix::Room *room = device->client->room(spaceId);
                return room && room->membership() == matrix::Membership::Join && room->displayName() == QLatin1String("Club");
            }));
        }
        m_laptop->startSync();
        m_desktop->startSync();
        // Both import it and write it at about the same time; they settle on
        // one content.
        QVERIFY(waitUntil([&] { return m_desktop->settledOn({"Club"}) && m_laptop->settledOn({"Club"}); }, 60000));
        QCOMPARE(m_desktop->userSpaces().front().matrixSpaceRoomId(), spaceId);
        QCOMPARE(m_desktop->userSpaces().front().filterType, SpaceFilterType::MatrixSpace);
    }

    // Two devices of one user: what one creates, renames, reorders and
    // deletes appears so on the other, in both directions, and neither
    // reverts the other's change by echoing an older copy.
    void editsOnOneDeviceReachTheOther()
    {
        SpacesRepositoryImpl &laptop = *m_laptop->spaces;
        auto bothShow = [&](const QStringList &names) {
            const bool shown = waitUntil([&] { return m_desktop->settledOn(names) && m_laptop->settledOn(names); }, 60000);
            if (!shown)
                qWarning() << "laptop" << m_laptop->names() << "desktop" << m_desktop->names();
            return shown;
        };
        await(laptop.insertSpace({.name = "Work", .icon = "folder", .filterType = SpaceFilterType::Groups}));
        await(laptop.insertSpace({.name = "Play", .icon = "folder", .filterType = SpaceFilterType::Dms, .emoji = "🎲"}));
        QVERIFY(bothShow({"Club", "Work", "Play"}));
        QCOMPARE(m_desktop->named("Play").emoji, QStringLiteral("🎲"));

        await(laptop.updateSpace(m_laptop->named("Work").copyWith({.name = QStringLiteral("Job")})));
        QVERIFY(bothShow({"Club", "Job", "Play"}));

        std::vector<qint64> order;
        for (const SpaceModel &space : await(laptop.getAllSpaces()))
            order.push_back(space.id);
        std::swap(order[order.size() - 1], order[order.size() - 2]);
        await(laptop.reorderSpaces(order));
        QVERIFY(bothShow({"Club", "Play", "Job"}));

        await(laptop.deleteSpace(m_laptop->named("Play").id));
        QVERIFY(bothShow({"Club", "Job"}));

        // And back, twice in quick succession.
        SpacesRepositoryImpl &desktop = *m_desktop->spaces;
        await(desktop.updateSpace(m_desktop->named("Job").copyWith({.name = QStringLiteral("Office")})));
        await(desktop.updateSpace(m_desktop->named("Office").copyWith({.icon = QStringLiteral("work")})));
        QVERIFY(bothShow({"Club", "Office"}));
        QVERIFY(waitUntil([&] { return m_laptop->named("Office").icon == QLatin1String("work"); }, 60000));
    }

    // A user who is not a member of a public space sees its room in the tree
    // and joins it from there; a join that fails says why.
    void joiningAChildFromTheTree()
    {
        QTemporaryDir dir;
        const TestUser owner = registerUser(QStringLiteral("owner"));
        std::unique_ptr<matrix::MatrixClient> ownerClient = loggedInClient(dir, QStringLiteral("owner.sqlite"), owner);
        const QString space = createSpace(*ownerClient, QStringLiteral("Open space"), QStringLiteral("public_chat"));
        const QString child = createRoom(*ownerClient, QStringLiteral("Open room"));
        addChild(*ownerClient, space, child);

        const QList<HierarchyNode> nodes = await(SpaceHierarchyRepository(m_laptop->client).getHierarchy(space));
        QCOMPARE(nodes.size(), 1);
        QCOMPARE(nodes[0].roomId, child);
        QVERIFY(!nodes[0].isJoined);

        ProviderContainer container;
        container.overrideWith(activeMatrixClientProvider, [client = m_laptop->client](Ref &) { return client; });
        HierarchyJoinNotifier joiner(container);
        QSignalSpy finished(&joiner, &HierarchyJoinNotifier::finished);
        QCoro::Task<> joining = joiner.joinRoom(child, nodes[0].name);
        QCOMPARE(joiner.joiningRoomIds(), QStringList{child});
        await(std::move(joining));
        QCOMPARE(finished.takeFirst(), (QVariantList{QStringLiteral("Joined Open room"), true}));
        QVERIFY(joiner.joiningRoomIds().isEmpty());
        QVERIFY(waitUntil([&] { return m_laptop->client->room(child) && m_laptop->client->room(child)->membership() == matrix::Membership::Join; },
                          60000));

        await(joiner.joinRoom(QStringLiteral("!missing:localhost"), QStringLiteral("Missing")));
        const QVariantList failure = finished.takeFirst();
        QVERIFY2(failure[0].toString().startsWith(QLatin1String("Failed to join: ")), qPrintable(failure[0].toString()));
        QCOMPARE(failure[1], QVariant(false));
        await(ownerClient->dispose());
    }

    // A space with a room and a sub-space that lists the space again: a
    // tree without repeats.
    void hierarchyOfARealSpace()
    {
        matrix::MatrixClient &client = *m_laptop->client;
        const QString root = createSpace(client, QStringLiteral("Root"));
        const QString sub = createSpace(client, QStringLiteral("Sub"));
        const QString lobby = createRoom(client, QStringLiteral("Lobby"));
        const QString deep = createRoom(client, QStringLiteral("Deep"));
        addChild(client, root, lobby);
        addChild(client, root, sub);
        addChild(client, sub, deep);
        addChild(client, sub, root); // the loop
        QVERIFY(waitForRoom(client, deep, matrix::Membership::Join));

        SpaceHierarchyRepository hierarchy(m_laptop->client);
        const QList<HierarchyNode> nodes = await(hierarchy.getHierarchy(root));
        QCOMPARE(nodes.size(), 2);
        QCOMPARE(nodes[0].name, QStringLiteral("Lobby"));
        QCOMPARE(nodes[1].name, QStringLiteral("Sub"));
        QVERIFY(nodes[1].isSpace);
        QCOMPARE(nodes[1].children.size(), 1); // Deep; Root is left out
        QCOMPARE(nodes[1].children[0].roomId, deep);

        const QList<HierarchyRow> rows = flattenHierarchy(nodes, [](const QString &) { return true; });
        QStringList shown;
        for (const HierarchyRow &row : rows)
            shown << row.node.name + QString::number(row.depth);
        QCOMPARE(shown, (QStringList{"Lobby0", "Sub0", "Deep1"}));
        QVERIFY(nodes[1].children[0].isJoined);
    }
};

QTEST_GUILESS_MAIN(SpacesHomeserverTest)
#include "tst_spaces_homeserver.moc"
