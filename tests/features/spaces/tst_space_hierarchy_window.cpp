// A Matrix space's tree in the real window, signed in to the test
// homeserver: a space with a room, a sub-space that lists the space again
// and public rooms of another user that the reader has not joined, below an
// invitation of the reader.

#include "features/accounts/presentation/providers/account_providers.h"
#include "features/spaces/hierarchy_test_support.h"
#include "features/spaces/presentation/providers/space_actions.h"
#include "features/rooms/presentation/providers/room_prefs_provider.h"
#include "features/spaces/presentation/providers/space_hierarchy_providers.h"

#include <QAbstractItemModelTester>
#include <QTcpServer>
#include <QtQml>
#include <QtTest>

// A statically linked QML plugin has to be imported by name, or its types may not be registered
// when the window loads.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;


// One tree on the server and one window serve all the tests, which run in the order declared. The
// first creates the local space "Guild tree" over the Matrix space and leaves Wing collapsed, the
// later ones join Annex and then Bower, and the last leaves the space, after which there is no
// tree to test. A test moved or run alone would miss the state that the earlier ones leave behind.
class SpaceHierarchyWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppDriver> m_app;
    // Keeps checking the list's model from the first test on, so a wrong row signal during a later
    // expansion or join is reported as a test failure.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    // Ids given by the server. Items in the window are found by name, while creating the space,
    // routes, muting and membership need the id.
    QString m_guild;
    QString m_hall;

    // Looks the list up at each call and gives null while there is none. rows() is then empty, so
    // both can be polled before the tree is shown.
    QAbstractItemModel *model() { return listModel(*m_app, QStringLiteral("spaceHierarchyList")); }
    QStringList rows() { return hierarchyRows(*m_app, QStringLiteral("spaceHierarchyList")); }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        // Sends the standard paths to test locations, away from the settings and data of the user
        // running the tests.
        QStandardPaths::setTestModeEnabled(true);
        m_dir = std::make_unique<QTemporaryDir>();
        const TestUser reader = registerUser(QStringLiteral("treereader"));
        // The reader's account on a second client. The rooms it creates count as joined when the
        // app signs in, whereas those of the owner, Annex and Bower, do not.
        std::unique_ptr<matrix::MatrixClient> elsewhere = loggedInClient(*m_dir, QStringLiteral("reader.sqlite"), reader);
        std::unique_ptr<matrix::MatrixClient> owner = loggedInClient(*m_dir, QStringLiteral("owner.sqlite"), registerUser(QStringLiteral("treeowner")));

        m_guild = createPublicRoom(*elsewhere, QStringLiteral("Guild"), QStringLiteral("m.space"));
        const QString wing = createPublicRoom(*elsewhere, QStringLiteral("Wing"), QStringLiteral("m.space"));
        m_hall = createPublicRoom(*elsewhere, QStringLiteral("Hall"));
        const QString deep = createPublicRoom(*elsewhere, QStringLiteral("Deep"));
        const QString annex = createPublicRoom(*owner, QStringLiteral("Annex"));
        const QString bower = createPublicRoom(*owner, QStringLiteral("Bower"));
        matrix::directory_requests::CreateRoomOptions parlour;
        parlour.name = QStringLiteral("Parlour");
        parlour.preset = QStringLiteral("public_chat");
        // Parlour invites the reader but is not added to any space, so it can show only as an
        // invitation and not as a row of the tree.
        parlour.invite = {reader.userId()};
        await(owner->createRoom(parlour));
        // The expected rows follow the order of these calls: Hall, Wing, Annex in Guild, and Deep,
        // Bower in Wing.
        addSpaceChild(*elsewhere, m_guild, m_hall);
        addSpaceChild(*elsewhere, m_guild, wing);
        addSpaceChild(*elsewhere, m_guild, annex);
        addSpaceChild(*elsewhere, wing, deep);
        addSpaceChild(*elsewhere, wing, bower);
        addSpaceChild(*elsewhere, wing, m_guild); // the loop
        // addSpaceChild() waits only for the parent it writes to, and Deep is never a parent, so
        // its arrival is awaited here before the client goes.
        QVERIFY(waitForRoom(*elsewhere, deep, matrix::Membership::Join));
        await(elsewhere->dispose());
        await(owner->dispose());

        // The app has a database of its own, not the reader.sqlite of the client above, so it
        // learns of the rooms from the server alone.
        m_app = std::make_unique<AppDriver>(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")));
        m_app->window()->resize(1280, 800);
        m_app->signIn(testHomeserver().toString(), reader.localpart, reader.password);
    }

    void cleanupTestCase()
    {
        // The tester watches a model that belongs to the app's window, so it goes first.
        m_tester.reset();
        m_app.reset();
    }

    // Sub-spaces start collapsed; the loop back to the space ends the tree.
    void showsTheTreeAndExpandsASubSpace()
    {
        // The local name differs from the room's name, Guild, which is why the rail item is looked
        // up as "space_Guild tree".
        QVERIFY(m_app->container().read(spaceActionsProvider)->createSpace(QStringLiteral("Guild tree"), int(SpaceFilterType::MatrixSpace), {}, m_guild));
        QVERIFY(m_app->waitFor(QStringLiteral("space_Guild tree"), 60000));
        m_app->click(QStringLiteral("space_Guild tree"));
        // The reader has not joined Annex, so its row shows that the hierarchy has come from the
        // server. The list then exists too, and the tester can be given a model that is not null.
        QVERIFY(m_app->waitFor(QStringLiteral("spaceUnjoined_Annex"), 60000));
        m_tester = std::make_unique<QAbstractItemModelTester>(model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_COMPARE_WITH_TIMEOUT(rows(), (QStringList{"Hall0", "Wing0", "Annex0"}), 60000);
        QVERIFY(m_app->waitFor(QStringLiteral("spaceRoom_Hall")));

        m_app->click(QStringLiteral("spaceHeader_Wing"));
        // Wing has three children, Deep, Bower and Guild, but only the first two appear, at depth
        // 1. A Guild row here would mean that the loop was followed.
        QTRY_COMPARE_WITH_TIMEOUT(rows(), (QStringList{"Hall0", "Wing0", "Deep1", "Bower1", "Annex0"}), 20000);
        QVERIFY(m_app->waitFor(QStringLiteral("spaceRoom_Deep")));
        m_app->screenshot(QStringLiteral("space-hierarchy-tree"));

        // Collapsed again for the later tests: the join of Annex compares with three rows, and the
        // keyboard test expands Wing itself.
        m_app->click(QStringLiteral("spaceHeader_Wing"));
        QTRY_COMPARE_WITH_TIMEOUT(rows(), (QStringList{"Hall0", "Wing0", "Annex0"}), 20000);
    }

    // The reader's invitation stands above the tree.
    void showsInvitationsAboveTheTree()
    {
        QQuickItem *invite = m_app->waitFor(QStringLiteral("invite_Parlour"), 60000);
        QVERIFY(invite);
        QQuickItem *firstRoom = m_app->waitFor(QStringLiteral("spaceRoom_Hall"));
        QVERIFY(firstRoom);
        // Both rectangles are in scene coordinates, so they compare directly although the items
        // have different parents. Equal edges pass, as the two may touch.
        QVERIFY(AppDriver::sceneRect(invite).bottom() <= AppDriver::sceneRect(firstRoom).top());
        // The invitation lies inside the list's item but is no row of its model: rows() holds no
        // Parlour.
        QVERIFY(m_app->item(QStringLiteral("spaceHierarchyList"))->isAncestorOf(invite));
        m_app->screenshot(QStringLiteral("space-hierarchy-invites"));
    }

    // "Join" reports the join, and the room turns into a room row once the
    // client holds it.
    void joinsAnUnjoinedChild()
    {
        HierarchyJoinNotifier *joins = m_app->container().read(hierarchyJoinProvider).get();
        // Connected before the click, so that a quick answer cannot be missed.
        QSignalSpy finished(joins, &HierarchyJoinNotifier::finished);
        m_app->click(QStringLiteral("spaceJoin_Annex"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(finished.first(), (QVariantList{QStringLiteral("Joined Annex"), true}));
        // The join is reported before the client necessarily holds the room, so the change of the
        // row has a wait of its own.
        QVERIFY(m_app->waitFor(QStringLiteral("spaceRoom_Annex"), 60000));
        // Annex keeps its place and its depth when it turns into a room row.
        QCOMPARE(rows(), (QStringList{"Hall0", "Wing0", "Annex0"}));
    }

    // A room the user has is a room row like the list's: its context menu,
    // its mute mark, and Return from the keyboard opens it.
    void aTreeRoomActsAsARoomRow()
    {
        QQuickItem *hall = m_app->waitForSettled([&] { return m_app->item(QStringLiteral("spaceRoom_Hall")); }, 20000);
        QVERIFY(hall);
        m_app->activate();
        QTest::mouseClick(m_app->window(), Qt::RightButton, {}, AppDriver::sceneRect(hall).center().toPoint());
        QVERIFY(m_app->waitForPopup(QStringLiteral("roomMenu")));
        m_app->press(Qt::Key_Escape);
        // An open menu would take the keys pressed further down.
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("roomMenu")), 10000);

        m_app->container().read(roomPrefsProvider)->setNotifyMode(m_hall, RoomNotifyMode::Mute);
        QTRY_VERIFY_WITH_TIMEOUT(hall->findChild<QQuickItem *>(QStringLiteral("mutedMark"))->isVisible(), 10000);
        // Undone at once, because the later tests use the same room.
        m_app->container().read(roomPrefsProvider)->setNotifyMode(m_hall, RoomNotifyMode::All);

        // The focus reason is that of the Tab key, since the keyboard mark is what is tested. Hall
        // is the first row and gets the mark.
        m_app->item(QStringLiteral("spaceHierarchyList"))->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(m_app->item(QStringLiteral("spaceRoom_Hall")) && m_app->item(QStringLiteral("spaceRoom_Hall"))->property("keyboardMarked").toBool());
        m_app->press(Qt::Key_Return);
        QVERIFY(m_app->waitForLocation(AppRouter::roomLocation(m_hall)));
        m_app->container().read(routerProvider)->go(QStringLiteral("/rooms"));
        QVERIFY(m_app->waitForLocation(QStringLiteral("/rooms")));
    }

    // A room row opens its conversation and is then marked as selected.
    void opensAJoinedRoom()
    {
        m_app->click(QStringLiteral("spaceRoom_Hall"));
        QVERIFY(m_app->waitForLocation(AppRouter::roomLocation(m_hall)));
        // The row is looked up at each poll, since opening the conversation may rebuild it and a
        // kept pointer could dangle.
        QTRY_VERIFY_WITH_TIMEOUT(m_app->item(QStringLiteral("spaceRoom_Hall"))
                                     && m_app->item(QStringLiteral("spaceRoom_Hall"))->property("selected").toBool(),
                                 20000);
        m_app->screenshot(QStringLiteral("space-hierarchy-selected"));
    }

    // The keyboard alone marks every line: Return expands a sub-space and
    // joins a room not joined yet.
    void walksTheTreeFromTheKeyboard()
    {
        // With no conversation open, which would take the typing.
        m_app->container().read(routerProvider)->go(QStringLiteral("/rooms"));
        QVERIFY(m_app->waitForLocation(QStringLiteral("/rooms")));
        QQuickItem *list = m_app->waitFor(QStringLiteral("spaceHierarchyList"));
        QVERIFY(list);
        list->forceActiveFocus(Qt::TabFocusReason);
        // Starts from Hall at index 0, wherever the earlier tests left the current row, so that
        // one Down reaches Wing at index 1.
        list->setProperty("currentIndex", 0);
        m_app->press(Qt::Key_Down);
        QQuickItem *wing = m_app->waitFor(QStringLiteral("spaceHeader_Wing"));
        QVERIFY(wing);
        QTRY_VERIFY_WITH_TIMEOUT(wing->property("keyboardMarked").toBool(), 5000);
        m_app->press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(rows(), (QStringList{"Hall0", "Wing0", "Deep1", "Bower1", "Annex0"}), 20000);
        // Expanded, the rows are Hall 0, Wing 1, Deep 2 and Bower 3, so two steps down from Wing
        // mark Bower.
        m_app->press(Qt::Key_Down);
        m_app->press(Qt::Key_Down);
        QQuickItem *bower = m_app->waitFor(QStringLiteral("spaceUnjoined_Bower"));
        QVERIFY(bower);
        QTRY_VERIFY_WITH_TIMEOUT(bower->property("keyboardMarked").toBool(), 5000);
        // The rows are made again as the sub-space expands.
        QVERIFY(!m_app->waitFor(QStringLiteral("spaceHeader_Wing"))->property("keyboardMarked").toBool());

        // The notifier is the one that reported Annex earlier. A new spy counts from zero, so
        // exactly one signal is expected here too.
        QSignalSpy finished(m_app->container().read(hierarchyJoinProvider).get(), &HierarchyJoinNotifier::finished);
        m_app->press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QCOMPARE(finished.first(), (QVariantList{QStringLiteral("Joined Bower"), true}));
        QVERIFY(m_app->waitFor(QStringLiteral("spaceRoom_Bower"), 60000));
        // Last: the screenshots' other widths lay the window out anew.
        m_app->screenshot(QStringLiteral("space-hierarchy-keyboard"));
    }

    // "Leave on server" waits for the server: a leave that fails keeps the
    // dialog open with the reason and the space in the rail; confirmed
    // again once the server answers, the dialog closes and the space goes.
    void aFailedLeaveStaysInTheDialog()
    {
        QQuickItem *icon = m_app->waitForSettled([&] { return m_app->item(QStringLiteral("space_Guild tree")); }, 20000);
        QVERIFY(icon);
        m_app->activate();
        QTest::mouseClick(m_app->window(), Qt::RightButton, {}, AppDriver::sceneRect(icon).center().toPoint());
        QVERIFY(m_app->waitForPopup(QStringLiteral("spaceMenu")));
        m_app->click(QStringLiteral("spaceMenu_delete"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("removeMatrixSpaceDialog")));

        // Held for the whole test, as the address is changed and restored on this client and its
        // membership is read at the end.
        const auto client = m_app->container().read(activeMatrixClientProvider);
        const QUrl homeserver = client->homeserver();
        // Listening without a port number makes the system pick a free one. Once the server is
        // closed nothing answers there, so the request is refused instead of hanging until a
        // timeout.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // The port has to be read before close(), after which serverPort() returns 0.
        const QUrl unreachable(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
        closed.close();
        client->transport().setHomeserver(unreachable);
        m_app->click(QStringLiteral("dialogConfirm"));
        QQuickItem *error = m_app->waitFor(QStringLiteral("spaceRemovalError"), 30000);
        // Restored before the check of the error: a failing QVERIFY leaves the function at once
        // and would leave the client with the dead address.
        client->transport().setHomeserver(homeserver);
        QVERIFY(error);
        QCOMPARE(error->property("text").toString(), QStringLiteral("Could not leave the space: the server could not be reached"));
        QVERIFY(m_app->popupOpen(QStringLiteral("removeMatrixSpaceDialog")));
        QVERIFY(m_app->item(QStringLiteral("space_Guild tree")));
        m_app->screenshot(QStringLiteral("space-leave-failed"));

        // The dialog has stayed open, so the same button tries the leave again, now against the
        // real server.
        m_app->click(QStringLiteral("dialogConfirm"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("removeMatrixSpaceDialog")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("space_Guild tree")), 20000);
        // The space vanishing from the rail shows only the local removal. The membership shows
        // that the Matrix room was left as well, and it is polled because it may change later than
        // the rail.
        QTRY_COMPARE_WITH_TIMEOUT(client->room(m_guild)->membership(), matrix::Membership::Leave, 30000);
    }
};

QTEST_MAIN(SpaceHierarchyWindowTest)
#include "tst_space_hierarchy_window.moc"
