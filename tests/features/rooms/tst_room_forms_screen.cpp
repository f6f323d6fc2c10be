// The room forms, the room information sheet and the explore screen in the
// real window, signed in to the test homeserver.

#include "features/accounts/app_driver.h"
#include "features/rooms/presentation/providers/room_flows.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

// Upper limit in milliseconds for steps that need an answer from the homeserver. The test with
// refused requests does not use it and waits 5000 at most.
constexpr int serverWait = 30000;

// Cuts off the seven characters of "/rooms/" and decodes the rest, so "/rooms/%21abc%3Alocalhost"
// gives "!abc:localhost". The prefix is not checked here; the caller must already have waited for
// a room location.
QString roomIdAt(const QString &location)
{
    return QUrl::fromPercentEncoding(location.mid(QStringLiteral("/rooms/").size()).toUtf8());
}

// Room flows whose requests fail before the call that started them returns,
// as a request refused on the spot does.
class RefusingRoomFlows : public RoomFlows
{
    Q_OBJECT

public:
    using RoomFlows::RoomFlows;

    // The arguments other than the view do not matter to a refusal and stay unnamed. The
    // signatures have to match what the forms call, since an invokable method is looked up by name
    // and arguments at run time.
    Q_INVOKABLE bool createRoom(QObject *view, const QString &, const QString &, bool) { return refuse(view); }
    Q_INVOKABLE bool joinRoom(QObject *view, const QString &) { return refuse(view); }
    Q_INVOKABLE bool startDirectChat(QObject *view, const QString &) { return refuse(view); }

private:
    // Emits the failure first and returns true afterwards, so a directly connected handler has
    // finished before the caller sees the result. That order is the whole point of the class.
    bool refuse(QObject *view)
    {
        Q_EMIT failed(view, QStringLiteral("Refused: offline"));
        return true;
    }
};

} // namespace

class RoomFormsScreenTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A failure that comes before the request's call has returned leaves
    // each form ready for another try, with the reason shown.
    void aFailureAtOnceLeavesTheFormReady_data()
    {
        // Apart from the typed text, the columns hold the names by which the driver finds items in
        // the window.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button");
        QTest::newRow("create") << "createRoomAction" << "createRoomForm" << "roomNameField" << "Garden" << "createRoomButton";
        // Joining and starting a direct chat use the same field and button names, so the form's
        // name is what tells these two rows apart.
        QTest::newRow("join") << "joinRoomAction" << "joinRoomForm" << "roomAddressField" << "#garden:localhost" << "roomAddressButton";
        QTest::newRow("direct") << "newDirectMessageAction" << "newDirectMessageForm" << "roomAddressField" << "@ann:localhost"
                                << "roomAddressButton";
    }
    void aFailureAtOnceLeavesTheFormReady()
    {
        QFETCH(QString, action);
        QFETCH(QString, form);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, button);
        QTemporaryDir dir;
        // The callback swaps the provider's value while the driver sets up its container, so the
        // forms reach the refusing flows through the same provider as the real ones.
        AppDriver app(dir.filePath(QStringLiteral("ostrel_app.sqlite")), [](ProviderContainer &container) {
            container.overrideWith(roomFlowsProvider, [](Ref &ref) -> std::shared_ptr<RoomFlows> {
                return makeValue<RefusingRoomFlows>(ref.container());
            });
        });
        // The demo session stands in for a login here, so this test has no homeserver check and
        // runs without one.
        app.signInToDemo();
        app.click(action);
        QVERIFY(app.waitForPopup(form));
        app.type(field, text);
        app.click(button);
        QObject *snack = nullptr;
        // The assignment inside the condition is repeated on each try, and the pointer it ends
        // with is the one whose message is read next.
        QTRY_VERIFY_WITH_TIMEOUT((snack = app.popup(QStringLiteral("roomFormsSnackBar"), true)) != nullptr, 5000);
        QCOMPARE(snack->property("message").toString(), QStringLiteral("Refused: offline"));
        // A form that marked itself busy only after the call returned would overwrite the reset
        // made by the failure handler and stay locked. The open form, the two enabled buttons and
        // the cleared busy flag together rule that out.
        QVERIFY(app.popupShown(form));
        QVERIFY(app.waitFor(button)->isEnabled());
        QVERIFY(app.waitFor(QStringLiteral("formCancel"))->isEnabled());
        QVERIFY(!app.waitFor(button)->property("busy").toBool());
        app.click(QStringLiteral("formCancel"));
        QTRY_VERIFY_WITH_TIMEOUT(!app.popupShown(form), 5000);
    }

    void formsSheetAndExploreInTheWindow()
    {
        // Comes before the first registration, which already needs the server.
        SKIP_WITHOUT_HOMESERVER();
        QTemporaryDir dir;
        // Two accounts are needed: one drives the window, the other owns a public room, so that
        // joining it from the window is a real change of membership.
        const TestUser user = registerUser(QStringLiteral("formsuser"));
        const TestUser host = registerUser(QStringLiteral("formshost"));
        // Its database lies in the temporary directory. As the client is declared after the
        // directory, it is destroyed before the directory is removed.
        const std::unique_ptr<matrix::MatrixClient> hostClient = loggedInClient(dir, QStringLiteral("host.sqlite"), host);
        matrix::directory_requests::CreateRoomOptions options;
        options.name = QStringLiteral("Public square");
        options.topic = QStringLiteral("Open to everyone");
        // The preset lets people join without an invitation, while the visibility below puts the
        // room in the server's directory. The join step needs the first and the explore step the
        // second.
        options.preset = QStringLiteral("public_chat");
        options.visibility = QStringLiteral("public");
        options.aliasLocalpart = QStringLiteral("square") + host.localpart;
        const QString squareId = await(hostClient->createRoom(options));

        AppDriver app(dir.filePath(QStringLiteral("ostrel_app.sqlite")));
        app.signIn(testHomeserver().toString(), user.localpart, user.password);

        // Create: the form closes and the new room opens.
        app.click(QStringLiteral("createRoomAction"));
        QVERIFY(app.waitForPopup(QStringLiteral("createRoomForm")));
        app.type(QStringLiteral("roomNameField"), QStringLiteral("Window room"));
        app.click(QStringLiteral("createRoomButton"));
        // "%21" is the encoded "!" that starts a room ID, so the bare "/rooms" list does not
        // satisfy this wait.
        QTRY_VERIFY_WITH_TIMEOUT(app.location().startsWith(QStringLiteral("/rooms/%21")), serverWait);
        QTRY_VERIFY_WITH_TIMEOUT(!app.popupShown(QStringLiteral("createRoomForm")), serverWait);
        // Kept now because the test leaves this room and comes back to it for the information
        // sheet.
        const QString created = roomIdAt(app.location());

        // Join: a text that is no room address shows the error line; Enter
        // on an alias joins and opens the room.
        app.container().read(routerProvider)->go(QStringLiteral("/rooms"));
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
        // A button reached from the keyboard takes Return as it takes Space.
        QQuickItem *join = app.waitFor(QStringLiteral("joinRoomAction"));
        QVERIFY(join);
        join->forceActiveFocus(Qt::TabFocusReason);
        app.press(Qt::Key_Return);
        QVERIFY(app.waitForPopup(QStringLiteral("joinRoomForm")));
        // "square" has neither a leading sign nor a server part, so the form has to turn it down
        // with its own error line.
        app.type(QStringLiteral("roomAddressField"), QStringLiteral("square"));
        app.press(Qt::Key_Return);
        QQuickItem *error = app.waitFor(QStringLiteral("roomAddressError"));
        QVERIFY(error);
        QCOMPARE(error->property("text").toString(), QStringLiteral("Enter a room ID (!id:server) or alias (#room:server)"));
        // The same local part that the host asked for when creating the room, here written out as
        // a full alias. It assumes a homeserver whose name is "localhost".
        app.type(QStringLiteral("roomAddressField"), QStringLiteral("#square%1:localhost").arg(host.localpart));
        app.press(Qt::Key_Return);
        // The alias was typed but the location must carry the room ID, which shows that the alias
        // was resolved on the way.
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms/") + QString::fromUtf8(QUrl::toPercentEncoding(squareId)), serverWait));

        // The information sheet of the created room, opened from its
        // conversation's header.
        app.container().read(routerProvider)->go(AppRouter::roomLocation(created));
        QVERIFY(app.waitFor(QStringLiteral("chatScreen"), serverWait));
        app.click(QStringLiteral("roomInfoButton"));
        QVERIFY(app.waitForPopup(QStringLiteral("roomInfoSheet")));
        QQuickItem *name = app.waitFor(QStringLiteral("roomInfoName"));
        QVERIFY(name);
        QTRY_COMPARE_WITH_TIMEOUT(name->property("text").toString(), QStringLiteral("Window room"), serverWait);
        QTRY_COMPARE_WITH_TIMEOUT(app.waitFor(QStringLiteral("rotationRow")) != nullptr, true, serverWait);
        QVERIFY(app.scrollIntoView(QStringLiteral("membersHeader")));
        app.click(QStringLiteral("membersHeader"));
        QVERIFY(app.waitFor(QStringLiteral("member_") + user.userId(), serverWait));
        app.screenshot(QStringLiteral("room-info-sheet"));

        // An administration page: renaming through its dialog.
        QVERIFY(app.scrollIntoView(QStringLiteral("editNameButton")));
        app.click(QStringLiteral("editNameButton"));
        QVERIFY(app.waitForPopup(QStringLiteral("textEntryDialog")));
        app.screenshot(QStringLiteral("room-admin-edit-name"));
        app.type(QStringLiteral("entryField"), QStringLiteral("Renamed room"));
        // Return confirms the dialog. The name is then read from the sheet underneath, which must
        // follow the change without being reopened.
        app.press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(app.waitFor(QStringLiteral("roomInfoName"))->property("text").toString(), QStringLiteral("Renamed room"),
                                  serverWait);
        app.press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!app.popupShown(QStringLiteral("roomInfoSheet")), serverWait);

        // Explore lists the public room as joined.
        app.container().read(routerProvider)->go(QStringLiteral("/explore"));
        QVERIFY(app.waitForLocation(QStringLiteral("/explore")));
        app.type(QStringLiteral("exploreSearchField"), QStringLiteral("Public square"));
        // The server lists a new room once its statistics have caught up.
        const QString row = QStringLiteral("publicRoom_") + squareId;
        // Each round gives the row 2000 ms to appear, then submits the search again with Return.
        // Thirty rounds allow about a minute before the check below fails.
        for (int attempt = 0; attempt < 30 && !app.waitFor(row, 2000); ++attempt) {
            app.waitFor(QStringLiteral("exploreSearchField"))->forceActiveFocus();
            app.press(Qt::Key_Return);
        }
        QVERIFY(app.waitFor(row));
        app.screenshot(QStringLiteral("explore"));

        // Awaited so that the client has shut down before it and its database directory go away at
        // the end of the scope.
        await(hostClient->dispose());
    }
};

// The moc file is included below because classes with Q_OBJECT are defined in this source file and
// not in a header.
QTEST_MAIN(RoomFormsScreenTest)
#include "tst_room_forms_screen.moc"
