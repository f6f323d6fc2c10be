// Drilling into a public space from the explore screen, in the real window
// signed in to the test homeserver: another user's space listed in the
// directory, holding a room and a sub-space with a room of its own.

#include "features/spaces/hierarchy_test_support.h"
#include "features/spaces/presentation/providers/space_hierarchy_providers.h"

#include <QAbstractItemModelTester>
#include <QtQml>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

constexpr int serverWait = 60000;

} // namespace

class ExploreHierarchyWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppDriver> m_app;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    QString m_realm;
    QString m_realmName;
    QString m_plaza;
    QString m_emptySpace;

    QAbstractItemModel *model() { return listModel(*m_app, QStringLiteral("exploreHierarchyList")); }
    QStringList rows() { return hierarchyRows(*m_app, QStringLiteral("exploreHierarchyList")); }

    QVariant screen(const char *property) { return m_app->item(QStringLiteral("exploreScreen"))->property(property); }

    QString shownText(const QString &objectName)
    {
        QQuickItem *item = m_app->item(objectName);
        return item ? item->property("text").toString() : QString();
    }

    void openSpace(const QString &roomId, const QString &name)
    {
        QMetaObject::invokeMethod(m_app->item(QStringLiteral("exploreScreen")), "openSpace", Q_ARG(QVariant, roomId), Q_ARG(QVariant, name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        QStandardPaths::setTestModeEnabled(true);
        m_dir = std::make_unique<QTemporaryDir>();
        const TestUser reader = registerUser(QStringLiteral("explorer"));
        const TestUser owner = registerUser(QStringLiteral("realmowner"));
        std::unique_ptr<matrix::MatrixClient> host = loggedInClient(*m_dir, QStringLiteral("owner.sqlite"), owner);

        // Unique names: the directory is shared with the other tests.
        m_realmName = QStringLiteral("Realm ") + owner.localpart;
        m_realm = createPublicRoom(*host, m_realmName, QStringLiteral("m.space"), true);
        const QString province = createPublicRoom(*host, QStringLiteral("Province"), QStringLiteral("m.space"));
        // Listed too, found by the realm's name in its topic.
        matrix::directory_requests::CreateRoomOptions plazaOptions;
        plazaOptions.name = QStringLiteral("Plaza");
        plazaOptions.topic = m_realmName;
        plazaOptions.preset = QStringLiteral("public_chat");
        plazaOptions.visibility = QStringLiteral("public");
        m_plaza = await(host->createRoom(plazaOptions));
        const QString &plaza = m_plaza;
        const QString village = createPublicRoom(*host, QStringLiteral("Village"));
        addSpaceChild(*host, m_realm, plaza);
        addSpaceChild(*host, m_realm, province);
        addSpaceChild(*host, province, village);
        m_emptySpace = createPublicRoom(*host, QStringLiteral("Wasteland"), QStringLiteral("m.space"));
        QVERIFY(waitForRoom(*host, village, matrix::Membership::Join));
        await(host->dispose());

        m_app = std::make_unique<AppDriver>(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")));
        m_app->window()->resize(1280, 800);
        m_app->signIn(testHomeserver().toString(), reader.localpart, reader.password);
    }

    void cleanupTestCase()
    {
        m_tester.reset();
        m_app.reset();
    }

    // The space's row opens its hierarchy; the sub-space expands in place.
    void opensAPublicSpaceFromTheDirectory()
    {
        m_app->container().read(routerProvider)->go(QStringLiteral("/explore"));
        QVERIFY(m_app->waitForLocation(QStringLiteral("/explore")));
        m_app->type(QStringLiteral("exploreSearchField"), m_realmName);
        // The server lists a new room, as a space, once its statistics have
        // caught up.
        const QString row = QStringLiteral("publicRoom_") + m_realm;
        const auto listed = [&] {
            QQuickItem *item = m_app->item(row);
            return item && item->property("isSpace").toBool() && m_app->item(QStringLiteral("publicRoom_") + m_plaza);
        };
        for (int attempt = 0; attempt < 30 && !QTest::qWaitFor(listed, 2000); ++attempt) {
            m_app->waitFor(QStringLiteral("exploreSearchField"))->forceActiveFocus();
            m_app->press(Qt::Key_Return);
        }
        QVERIFY(listed());
        // Spaces of earlier runs on the same server may list above it.
        QVERIFY(m_app->scrollIntoView(row));
        m_app->click(row);
        QTRY_VERIFY_WITH_TIMEOUT(screen("inHierarchy").toBool(), 20000);
        QCOMPARE(screen("hierarchySpaceName").toString(), m_realmName);
        QVERIFY(m_app->waitFor(QStringLiteral("hierarchyNode_Plaza"), serverWait));
        m_tester = std::make_unique<QAbstractItemModelTester>(model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(rows(), (QStringList{"Plaza0", "Province0"}));

        m_app->click(QStringLiteral("expandNode_Province"));
        QTRY_COMPARE_WITH_TIMEOUT(rows(), (QStringList{"Plaza0", "Province0", "Village1"}), 20000);
        m_app->screenshot(QStringLiteral("explore-hierarchy"));
    }

    // A join shows its snack bar, and the hierarchy fetched again marks the
    // room as joined.
    void joinsARoomOfTheSpace()
    {
        HierarchyJoinNotifier *joins = m_app->container().read(hierarchyJoinProvider).get();
        QSignalSpy finished(joins, &HierarchyJoinNotifier::finished);
        m_app->click(QStringLiteral("joinNode_Plaza"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, serverWait);
        QCOMPARE(finished.first(), (QVariantList{QStringLiteral("Joined Plaza"), true}));
        QVERIFY(m_app->waitFor(QStringLiteral("joinedNode_Plaza"), serverWait));
        QVERIFY(!m_app->item(QStringLiteral("joinNode_Plaza")));
        QVERIFY(m_app->item(QStringLiteral("joinNode_Village")));
    }

    // A sub-space opens in place of its parent; Escape returns to the
    // directory as it was left, neither to the parent nor out of explore,
    // where the room joined in the space no longer offers "Join".
    void drillsIntoASubSpaceAndBack()
    {
        m_app->click(QStringLiteral("hierarchyNode_Province"));
        QTRY_COMPARE_WITH_TIMEOUT(screen("hierarchySpaceName").toString(), QStringLiteral("Province"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(rows(), (QStringList{"Village0"}), serverWait);

        m_tester.reset(); // the view and its model go with the hierarchy
        m_app->press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!screen("inHierarchy").toBool(), 20000);
        QVERIFY(m_app->waitFor(QStringLiteral("publicRoom_") + m_realm));
        QCOMPARE(shownText(QStringLiteral("exploreSearchField")), m_realmName);
        QCOMPARE(m_app->location(), QStringLiteral("/explore"));
        const QString plazaRow = QStringLiteral("publicRoom_") + m_plaza;
        QVERIFY(m_app->scrollIntoView(plazaRow));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->item(plazaRow)->property("isJoined").toBool(), serverWait);
    }

    // A space without rooms, and one the server will not show, each say so
    // under the title "Space" when the space has no name.
    void emptyAndUnreadableSpaces()
    {
        openSpace(m_emptySpace, QString());
        QTRY_COMPARE_WITH_TIMEOUT(shownText(QStringLiteral("exploreHierarchyEmpty")), QStringLiteral("No rooms found in this space."),
                                  serverWait);
        QCOMPARE(m_app->item(QStringLiteral("exploreBar"))->property("title").toString(), QStringLiteral("Space"));
        openSpace(QStringLiteral("!nowhere:localhost"), QString());
        QTRY_VERIFY_WITH_TIMEOUT(shownText(QStringLiteral("exploreHierarchyError")).startsWith(QStringLiteral("Failed to load hierarchy: ")),
                                 serverWait);
        QVERIFY(m_app->waitFor(QStringLiteral("hierarchyBackButton")));
        QCOMPARE(screen("inHierarchy").toBool(), true);
        m_app->click(QStringLiteral("hierarchyBackButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!screen("inHierarchy").toBool(), 20000);
    }
};

QTEST_MAIN(ExploreHierarchyWindowTest)
#include "tst_explore_hierarchy_window.moc"
