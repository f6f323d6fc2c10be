// Presence and status against the test homeserver with a second user: a
// first fetch the server refuses, then that user's status followed in the
// profile sheet and on the direct chat's row; the own status set through
// the editor, cleared, refused while the server cannot be reached, and
// received by the other user.

#include "core/utils/logger.h"
#include "features/accounts/two_users_window.h"
#include "features/profile/presentation/providers/presence_provider.h"
#include "features/rooms/presentation/providers/room_list_provider.h"

#include <QQuickStyle>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

constexpr int serverWait = TwoUsersWindow::serverWait;

} // namespace

class PresenceOnHomeserverTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TwoUsersWindow> m_users;
    AppDriver *m_app = nullptr;
    matrix::MatrixClient *m_bob = nullptr;
    QString m_directChat;
    QStringList m_log;

    matrix::MatrixClient &alice() { return m_users->user(); }

    // Alice's status as Bob's client last saw it.
    QString seenByBob()
    {
        const auto presence = m_bob->presence(alice().userId());
        return presence ? presence->statusMessage : QStringLiteral("<none>");
    }

    QString textOf(const QString &item, const char *property = "text")
    {
        QQuickItem *found = m_app->item(item);
        return found ? found->property(property).toString() : QStringLiteral("<no %1>").arg(item);
    }

    void openStatusEditor()
    {
        m_app->click(QStringLiteral("profileMenuButton"));
        QVERIFY(m_app->waitForPopup(m_app->window()->width() < 600 ? QStringLiteral("profileSheet") : QStringLiteral("profileMenu")));
        m_app->click(QStringLiteral("profileEntry_set_status"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("statusEditorSheet")));
        QTRY_COMPARE(m_app->focusedName(), QStringLiteral("statusField"));
        // A dialog on a wide window, the phone's bottom sheet on a narrow one.
        QCOMPARE(m_app->popup(QStringLiteral("statusEditorSheet"), true)->property("asDialog").toBool(), m_app->window()->width() >= 600);
    }

    QString confirmation()
    {
        QObject *bar = m_app->popup(QStringLiteral("statusSavedSnackBar"));
        return bar ? bar->property("message").toString() : QStringLiteral("<no confirmation>");
    }

    void saveAndWaitForBob(const QString &expected)
    {
        m_app->click(QStringLiteral("statusSaveButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("statusEditorSheet")), serverWait);
        QTRY_COMPARE_WITH_TIMEOUT(seenByBob(), expected, serverWait);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->container().read(ownStatusProvider)->text(), expected, serverWait);
    }

    QQuickItem *field() { return m_app->item(QStringLiteral("statusField")); }

    // The direct chat's name in the room list, once it is listed.
    QString directChatName()
    {
        const auto list = m_app->container().read(roomListProvider);
        QString name;
        QTest::qWaitFor([&] {
            for (const OstrelRoomSummary &room : list->rooms()) {
                if (room.roomId == m_directChat)
                    name = room.displayName;
            }
            return !name.isEmpty();
        }, serverWait);
        return name;
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QStandardPaths::setTestModeEnabled(true);
        setupLogging([this](const QString &line) { m_log << line; });
        m_users = std::make_unique<TwoUsersWindow>(QStringLiteral("presencealice"), QStringLiteral("presencebob"));
        m_app = &m_users->app();
        m_bob = &m_users->other();
    }

    void cleanupTestCase() { m_users.reset(); }

    // Before they share a room the server refuses Bob's presence: unknown,
    // and yet his status arrives once he has one Alice may see.
    void aRefusedFirstFetchStaysUnknownAndFollowsLaterChanges()
    {
        const auto bob = m_app->container().read(presenceProvider, m_bob->userId());
        const QString refusal = QStringLiteral("PresenceProvider: Could not fetch presence for ") + m_bob->userId() + QStringLiteral(": ");
        QTRY_VERIFY_WITH_TIMEOUT(!m_log.filter(refusal).isEmpty(), serverWait);
        QVERIFY(!bob->isKnown());
        QCOMPARE(bob->presenceType(), QStringLiteral("unknown"));

        m_directChat = await(alice().startDirectChat(m_bob->userId()));
        QVERIFY(TwoUsersWindow::hasMembership(*m_bob, m_directChat, matrix::Membership::Invite));
        await(m_bob->joinRoom(m_directChat));
        await(m_bob->setPresence(QStringLiteral("online"), QStringLiteral("Gone fishing")));
        QTRY_COMPARE_WITH_TIMEOUT(bob->statusMessage(), QStringLiteral("Gone fishing"), serverWait);
        QCOMPARE(bob, m_app->container().read(presenceProvider, m_bob->userId()));
        QCOMPARE(bob->presenceType(), QStringLiteral("online"));
    }

    // The profile sheet and the direct chat's row show Bob's status and
    // follow it; a long one with line breaks keeps the row on one line.
    void theProfileAndTheDirectChatRowFollowTheStatus()
    {
        const QString rowName = QStringLiteral("room_") + directChatName();
        QVERIFY(m_app->waitFor(rowName, serverWait));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(rowName, "subtitle"), QStringLiteral("Gone fishing"), serverWait);

        m_app->container().read(routerProvider)->go(AppRouter::roomLocation(m_directChat));
        QVERIFY(m_app->waitFor(QStringLiteral("chatScreen"), serverWait));
        m_app->click(QStringLiteral("chatTitleText"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("userProfileSheet")));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(QStringLiteral("profileStatus")), QStringLiteral("Gone fishing"), serverWait);

        const QString longStatus = QStringLiteral("Out\nof\toffice ") + QString(10000, QLatin1Char('z')) + QChar(0x07);
        const QString longLine = QStringLiteral("Out of office ") + QString(10000, QLatin1Char('z'));
        await(m_bob->setPresence(QStringLiteral("unavailable"), longStatus));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(QStringLiteral("profileStatus")), longLine, serverWait);
        QVERIFY(m_app->item(QStringLiteral("profileStatus"))->height() < 100); // two lines at most
        m_app->screenshot(QStringLiteral("profile-status"));

        await(m_bob->setPresence(QStringLiteral("online"), QStringLiteral("Back soon")));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(QStringLiteral("profileStatus")), QStringLiteral("Back soon"), serverWait);
        m_app->press(Qt::Key_Escape);
        QTRY_VERIFY(!m_app->popupShown(QStringLiteral("userProfileSheet")));

        await(m_bob->setPresence(QStringLiteral("online"), longStatus));
        m_app->container().read(routerProvider)->go(QStringLiteral("/rooms"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(rowName, "subtitle"), longLine, serverWait);
        await(m_bob->setPresence(QStringLiteral("online"), QStringLiteral("Back soon")));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(rowName, "subtitle"), QStringLiteral("Back soon"), serverWait);
    }

    // A ready-made status replaces the typed text and saves nothing; Save
    // publishes it, Clear removes it, and a field of spaces clears it too.
    void setsAndClearsTheOwnStatus()
    {
        m_app->container().read(routerProvider)->go(QStringLiteral("/rooms"));
        openStatusEditor();
        QCOMPARE(field()->property("text").toString(), QString());
        m_app->type(QStringLiteral("statusField"), QStringLiteral("typing"));
        m_app->click(QStringLiteral("statusChip_3"));
        QCOMPARE(field()->property("text").toString(), QStringLiteral("Away"));
        QCOMPARE(field()->property("cursorPosition").toInt(), 4);
        QVERIFY(m_app->popupOpen(QStringLiteral("statusEditorSheet")));
        QCOMPARE(seenByBob().contains(QStringLiteral("Away")), false);
        m_app->screenshot(QStringLiteral("status-editor"));
        saveAndWaitForBob(QStringLiteral("Away"));
        QCOMPARE(confirmation(), QStringLiteral("Status set: Away"));
        // The menu of a wide window shows the own status beneath its entry.
        m_app->click(QStringLiteral("profileMenuButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("profileMenu")));
        QTRY_COMPARE(textOf(QStringLiteral("profileEntry_set_status"), "subtitle"), QStringLiteral("Away"));
        m_app->screenshot(QStringLiteral("profile-menu-status"));
        m_app->press(Qt::Key_Escape);
        QTRY_VERIFY(!m_app->popupShown(QStringLiteral("profileMenu")));
        // Alice's own change leaves what is known of Bob as it was.
        QCOMPARE(m_app->container().read(presenceProvider, m_bob->userId())->statusMessage(), QStringLiteral("Back soon"));

        // The narrow window's profile sheet shows the own status beneath.
        m_app->window()->resize(400, 800);
        m_app->click(QStringLiteral("profileMenuButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("profileSheet")));
        QTRY_COMPARE(textOf(QStringLiteral("profileEntry_set_status"), "subtitle"), QStringLiteral("Away"));
        // Below the half-open sheet's fold.
        QVERIFY(m_app->scrollIntoView(QStringLiteral("profileEntry_set_status")));
        m_app->click(QStringLiteral("profileEntry_set_status"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("statusEditorSheet")));
        QCOMPARE(field()->property("text").toString(), QStringLiteral("Away"));
        m_app->click(QStringLiteral("statusClearButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("statusEditorSheet")), serverWait);
        QTRY_COMPARE_WITH_TIMEOUT(seenByBob(), QString(), serverWait);
        QCOMPARE(confirmation(), QStringLiteral("Status cleared"));

        m_app->window()->resize(1280, 800);
        openStatusEditor();
        m_app->type(QStringLiteral("statusField"), QStringLiteral("  Lunch  "));
        saveAndWaitForBob(QStringLiteral("Lunch"));
        // No limit and no check on what is typed.
        openStatusEditor();
        const QString longStatus = QString(10000, QLatin1Char('y')) + QChar(0x01);
        field()->setProperty("text", longStatus);
        saveAndWaitForBob(longStatus);
        openStatusEditor();
        m_app->type(QStringLiteral("statusField"), QStringLiteral("   "));
        m_app->press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("statusEditorSheet")), serverWait);
        QTRY_COMPARE_WITH_TIMEOUT(seenByBob(), QString(), serverWait);
    }

    // While the homeserver cannot be reached the save fails in words, the
    // sheet keeps the typed text, and the next try goes through.
    void aFailedSaveKeepsTheTextForAnotherTry()
    {
        openStatusEditor();
        m_app->type(QStringLiteral("statusField"), QStringLiteral("Unreachable"));
        const QUrl homeserver = alice().homeserver();
        alice().setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:1")));
        m_app->click(QStringLiteral("statusSaveButton"));
        QObject *snackBar = m_app->popup(QStringLiteral("statusSnackBar"));
        QTRY_VERIFY_WITH_TIMEOUT(snackBar->property("opened").toBool(), serverWait);
        QVERIFY(snackBar->property("message").toString().startsWith(QStringLiteral("Failed to set status: ")));
        alice().setHomeserver(homeserver);
        QVERIFY(m_app->popupOpen(QStringLiteral("statusEditorSheet")));
        QCOMPARE(field()->property("text").toString(), QStringLiteral("Unreachable"));
        QVERIFY(m_app->item(QStringLiteral("statusSaveButton"))->isEnabled());
        QVERIFY(!m_log.filter(QStringLiteral("WARNING: ")).filter(QStringLiteral("PresenceProvider: Failed to set status: ")).isEmpty());
        saveAndWaitForBob(QStringLiteral("Unreachable"));
    }

    // The account mode's row rebuilds the room list from the accounts
    // (in demo mode the list is fixed).
    void theAccountModeRowRebuildsTheRoomList()
    {
        const auto before = m_app->container().read(roomListProvider);
        m_app->container().read(routerProvider)->go(QStringLiteral("/settings"));
        QVERIFY(m_app->waitFor(QStringLiteral("settingsScreen")));
        QVERIFY(m_app->scrollIntoView(QStringLiteral("settingsAccountModeRow")));
        m_app->click(QStringLiteral("settingsAccountModeRow"));
        QTRY_COMPARE(m_app->container().read(settingsProvider)->value().accountMode, AccountMode::Separate);
        QTRY_VERIFY(m_app->container().read(roomListProvider) != before);
        QCOMPARE(directChatName().isEmpty(), false); // the current account's rooms
    }
};

QTEST_MAIN(PresenceOnHomeserverTest)
#include "tst_presence_on_homeserver.moc"
