// The room picker of a manual space in the real window (demo account: the
// space is local): opened from the empty space's "Add rooms", searched,
// ticked in an order and saved with Done; opened from the space's menu and
// left with Escape, which writes nothing.

#include "features/accounts/app_driver.h"
#include "features/spaces/presentation/providers/space_actions.h"
#include "features/spaces/presentation/providers/spaces_providers.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

// The tests share one window and one space and build on each other, so their order matters. The
// setup stores the manual space Trips and selects it, the first test gives it two rooms through
// the picker, the second expects those two still stored after Escape, and the third appends one
// more. Results are checked on two sides: the ids in the repository and the ids of the filtered
// room list.
class RoomPickerWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<AppDriver> m_app;
    // The id the repository gives Trips on insertion, which storedRoomIds() and the selection both
    // go by. It is 0 only until initTestCase() has run.
    qint64 m_spaceId = 0;

    AppDriver &app() { return *m_app; }

    // Reads the spaces from the repository at each call and blocks until they arrive, so it can be
    // polled by QTRY_COMPARE. The ids come in the order manualRoomIds() gives them.
    QStringList storedRoomIds()
    {
        for (const SpaceModel &space : QCoro::waitFor(app().container().read(spacesRepositoryProvider)->getAllSpaces())) {
            if (space.id == m_spaceId)
                return space.manualRoomIds();
        }
        // Keeps a missing space apart from one without rooms: an empty list here would let the
        // comparison before Done succeed with no space at all.
        return {QStringLiteral("<no space>")};
    }

    // The rooms of the filtered list, which depends on the selection made in initTestCase(),
    // unlike storedRoomIds(), which looks the space up by id.
    QStringList shownRoomIds()
    {
        QStringList ids;
        for (const OstrelRoomSummary &room : *app().container().read(spaceFilteredRoomsProvider))
            ids << room.roomId;
        return ids;
    }

    // A row that the search has filtered out has no check to find and counts as unticked, so a
    // true result also shows that the row is there.
    bool ticked(const QString &roomName)
    {
        QQuickItem *check = app().item(QStringLiteral("roomPickerCheck_") + roomName);
        return check && check->property("checked").toBool();
    }

    // A failed check in this helper returns from the helper only, and the calling test runs on.
    // The same holds for openFromTheSpaceMenu().
    void closeWith(const QString &button)
    {
        app().click(button);
        QTRY_VERIFY_WITH_TIMEOUT(!app().popupShown(QStringLiteral("roomPickerSheet")), 20000);
    }

    void openFromTheSpaceMenu()
    {
        // The click below goes to a point computed from the icon's rectangle, so the icon must
        // have come to rest before it is measured.
        QQuickItem *icon = app().waitForSettled([&] { return app().item(QStringLiteral("space_Trips")); }, 20000);
        QVERIFY(icon);
        app().activate();
        QTest::mouseClick(app().window(), Qt::RightButton, {}, AppDriver::sceneRect(icon).center().toPoint());
        QVERIFY(app().waitForPopup(QStringLiteral("spaceMenu")));
        app().click(QStringLiteral("spaceMenu_add_rooms"));
        QVERIFY(app().waitForPopup(QStringLiteral("roomPickerSheet"), 20000));
        // The sheet can be up before its rooms are, so the helper also waits for a row.
        QVERIFY(app().waitFor(QStringLiteral("roomPickerRow_General"), 20000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_app = std::make_unique<AppDriver>(m_dir.filePath(QStringLiteral("ostrel_app.sqlite")));
        app().signInToDemo();
        app().window()->resize(1280, 800);
        QVERIFY(app().waitFor(QStringLiteral("space_DMs"), 20000));
        const SpaceModel trips{.name = QStringLiteral("Trips"), .icon = QStringLiteral("folder"), .filterType = SpaceFilterType::Manual};
        // Trips goes straight into the repository without any rooms, which gives the first test
        // its empty space.
        m_spaceId = QCoro::waitFor(app().container().read(spacesRepositoryProvider)->insertSpace(trips));
        QVERIFY(app().waitFor(QStringLiteral("space_Trips"), 20000));
        app().container().read(spaceActionsProvider)->select(m_spaceId);
    }

    // Closes the app while m_dir, which holds its database, still exists.
    void cleanupTestCase() { m_app.reset(); }

    void addsRoomsFromTheEmptySpaceInTickingOrder()
    {
        QVERIFY(app().waitFor(QStringLiteral("emptySpace"), 20000));
        app().click(QStringLiteral("addRoomsButton"));
        QVERIFY(app().waitForPopup(QStringLiteral("roomPickerSheet"), 20000));
        QTRY_COMPARE_WITH_TIMEOUT(app().focusedName(), QStringLiteral("roomPickerSearch"), 20000);
        QVERIFY(app().waitFor(QStringLiteral("roomPickerRow_General"), 20000));

        app().type(QStringLiteral("roomPickerSearch"), QStringLiteral("pro"));
        // "pro" matches Project Alpha but not General, so General's row going away shows that the
        // search has taken effect before the click.
        QTRY_VERIFY_WITH_TIMEOUT(!app().item(QStringLiteral("roomPickerRow_General")), 20000);
        app().click(QStringLiteral("roomPickerRow_Project Alpha"));
        QTRY_VERIFY_WITH_TIMEOUT(ticked(QStringLiteral("Project Alpha")), 20000);

        // The search hides the first tick, which stays.
        app().type(QStringLiteral("roomPickerSearch"), QStringLiteral("lic"));
        QTRY_VERIFY_WITH_TIMEOUT(!app().item(QStringLiteral("roomPickerRow_Project Alpha")), 20000);
        // This tick goes through the check itself, the one before through the row, so both ways
        // are covered.
        app().click(QStringLiteral("roomPickerCheck_Alice Johnson"));
        QTRY_VERIFY_WITH_TIMEOUT(ticked(QStringLiteral("Alice Johnson")), 20000);
        app().type(QStringLiteral("roomPickerSearch"), QString());
        // With the search emptied, Project Alpha's row is back and must still carry its tick.
        QTRY_VERIFY_WITH_TIMEOUT(ticked(QStringLiteral("Project Alpha")), 20000);
        QVERIFY(!ticked(QStringLiteral("General")));
        app().screenshot(QStringLiteral("room-picker"));

        // Two rooms are ticked by now, yet nothing may be stored before Done.
        QCOMPARE(storedRoomIds(), QStringList());
        closeWith(QStringLiteral("roomPickerDone"));
        // The order of ticking, not of the names: alphabetically Alice would come first.
        const QStringList chosen{"demo_project_alpha", "demo_alice"};
        QTRY_COMPARE_WITH_TIMEOUT(storedRoomIds(), chosen, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(shownRoomIds(), chosen, 20000);
        QVERIFY(app().waitFor(QStringLiteral("room_Alice Johnson"), 20000));
    }

    // Escape discards the ticks: the space keeps its rooms, and the next
    // opening starts from them again.
    void escapeLeavesTheSpaceAsItWas()
    {
        const QStringList before = storedRoomIds();
        openFromTheSpaceMenu();
        QTRY_VERIFY_WITH_TIMEOUT(ticked(QStringLiteral("Alice Johnson")), 20000);
        app().click(QStringLiteral("roomPickerRow_Bob Smith"));
        app().click(QStringLiteral("roomPickerRow_Alice Johnson"));
        // One room added and one removed, so Escape has both kinds of change to discard.
        QTRY_VERIFY_WITH_TIMEOUT(ticked(QStringLiteral("Bob Smith")) && !ticked(QStringLiteral("Alice Johnson")), 20000);
        app().press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!app().popupShown(QStringLiteral("roomPickerSheet")), 20000);
        QCOMPARE(storedRoomIds(), before);

        openFromTheSpaceMenu();
        QTRY_VERIFY_WITH_TIMEOUT(ticked(QStringLiteral("Alice Johnson")), 20000);
        QVERIFY(!ticked(QStringLiteral("Bob Smith")));
        // Done without a change writes the same rooms again.
        closeWith(QStringLiteral("roomPickerDone"));
        QCOMPARE(storedRoomIds(), before);
    }

    // The keyboard alone: Down from the search marks the first room, Space
    // and Return tick and untick it, Up from the top goes back to the search.
    void ticksRoomsFromTheKeyboard()
    {
        const QStringList before = storedRoomIds();
        openFromTheSpaceMenu();
        QTRY_COMPARE_WITH_TIMEOUT(app().focusedName(), QStringLiteral("roomPickerSearch"), 20000);
        app().type(QStringLiteral("roomPickerSearch"), QStringLiteral("bob"));
        QTRY_VERIFY_WITH_TIMEOUT(!app().item(QStringLiteral("roomPickerRow_General")), 20000);
        app().press(Qt::Key_Down);
        // The same row is used until Done, which works because the search text stays "bob"
        // throughout.
        QQuickItem *row = app().waitFor(QStringLiteral("roomPickerRow_Bob Smith"));
        QVERIFY(row);
        QTRY_VERIFY_WITH_TIMEOUT(row->property("keyboardMarked").toBool(), 5000);
        app().press(Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(ticked(QStringLiteral("Bob Smith")), 5000);
        // Space has ticked the room, this Return unticks it and the next ticks it again, so the
        // room ends ticked and Done has a change to store.
        app().press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!ticked(QStringLiteral("Bob Smith")), 5000);
        app().press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(ticked(QStringLiteral("Bob Smith")), 5000);
        app().screenshot(QStringLiteral("room-picker-keyboard"));
        app().press(Qt::Key_Up);
        QTRY_COMPARE_WITH_TIMEOUT(app().focusedName(), QStringLiteral("roomPickerSearch"), 5000);
        QVERIFY(!row->property("keyboardMarked").toBool());
        closeWith(QStringLiteral("roomPickerDone"));
        // The search still hides the two earlier rooms, but Done keeps them and puts the new one
        // last: demo_project_alpha, demo_alice, demo_bob.
        QTRY_COMPARE_WITH_TIMEOUT(storedRoomIds(), before + QStringList{QStringLiteral("demo_bob")}, 20000);
    }
};

QTEST_MAIN(RoomPickerWindowTest)
#include "tst_room_picker_window.moc"
