// Spaces against the test homeserver: two devices of one user keep their
// spaces in step through account data, and a real Matrix space's hierarchy
// becomes a tree.

#include "features/spaces/data/space_hierarchy_repository.h"
#include "features/spaces/data/space_sync_service.h"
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
};

QString createSpace(matrix::MatrixClient &client, const QString &name)
{
    matrix::directory_requests::CreateRoomOptions options;
    options.name = name;
    options.roomType = QStringLiteral("m.space");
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
        QVERIFY(waitUntil([&] { return m_desktop->names() == QStringList{"Club"}; }, 60000));
        QCOMPARE(m_laptop->names(), QStringList{"Club"});
        QCOMPARE(m_desktop->userSpaces().front().matrixSpaceRoomId(), spaceId);
        QCOMPARE(m_desktop->userSpaces().front().filterType, SpaceFilterType::MatrixSpace);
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
