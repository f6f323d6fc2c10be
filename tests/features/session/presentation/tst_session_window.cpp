// The real window with a stored Session identity against the stand-in
// service-node network: a contact's message shows in the room list, the
// conversation opens in the chat screen and a reply typed there reaches the
// contact; after a restart with the network down the conversation is still
// listed, marked offline, until the network is back.

#include "core/router/router_provider.h"
#include "features/accounts/account_test_support.h"
#include "features/accounts/app_driver.h"
#include "features/accounts/data/account_repository_impl.h"
#include "features/chat/chat_window_support.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/session/data/session_id.h"
#include "features/session/presentation/providers/session_providers.h"

#include "features/session/service_node_network.h"
#include "features/rooms/domain/conversation_key.h"
#include "matrix/matrix_test_support.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML plugin is registered only if something in the executable refers to it;
// this macro makes that reference, so that the program's QML types are found. It must stand at
// file scope, outside any namespace.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using ostrel::matrix::test::await;
using session::SessionClient;
using session::SessionClientManager;
using session::SessionKeypair;

namespace {

// Reads the text property of the items with this object name, leaving out those that are hidden
// themselves or through a parent. A visible item without a text property still adds an empty
// string, so the size of the list counts visible items even where the text is of no interest, as
// with offlineMark.
QStringList shownTexts(AppDriver &app, const QString &objectName)
{
    QStringList texts;
    for (QQuickItem *item : app.items(objectName)) {
        if (item->isVisible())
            texts << item->property("text").toString();
    }
    return texts;
}

} // namespace

// Both tests use the one network and the one temporary directory, but each has a database file of
// its own, so an account stored by one is not seen by the other. Qt Test runs them in the order
// they are declared, and the first ends by resetting the nodes it took down.
class SessionWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests; if the check here fails, Qt Test runs none of them. The support
    // directory is emptied so that nothing left by an earlier run reaches the program.
    void initTestCase()
    {
        QDir(supportDirectory()).removeRecursively();
        QVERIFY2(m_network.start(), "the stand-in service-node network did not start");
    }
    void cleanupTestCase() { m_network.stop(); }

    // Goes through two lives of the program on one database file: online, where the message comes
    // in and the reply goes out, then with each node down, where the list can come only from what
    // the first life stored.
    void readsAndWritesAConversationAndMarksItOffline()
    {
        const QString databasePath = m_dir.filePath(QStringLiteral("ostrel_app.sqlite"));
        const SessionKeypair own = SessionKeypair::generate();
        {
            // The account is written straight to the database, so the program starts signed in
            // without the login screens. The block closes the database before the program opens
            // the same file.
            auto database = std::make_shared<OstrelDatabase>(databasePath);
            AccountRepositoryImpl repository(database);
            await(repository.saveAccount(AccountModel{SessionClientManager::accountUserIdOf(own.sessionId()),
                                                      QStringLiteral("https://session.invalid"), own.mnemonic(), std::nullopt,
                                                      std::nullopt, std::nullopt, QStringLiteral("session"), true,
                                                      QDateTime::currentDateTime()}));
            database->close();
        }
        // The contact is a client inside the test process with a fresh identity. Its message is
        // sent before the program starts, so the program has to fetch it from the network.
        const auto contact = SessionClient::create(SessionKeypair::generate(), m_network.config());
        await(contact->initialize());
        // The same key addresses the room in the router and in timelineProvider, so it must be
        // built from the same parts as the program's own: network, account user ID and prefixed
        // contact ID.
        const QString room = ConversationKey::of(QStringLiteral("session"), SessionClientManager::accountUserIdOf(own.sessionId()),
                                                 QStringLiteral("sess_") + contact->sessionId());
        const QString contactName = session::SessionId::shortened(contact->sessionId());
        QVERIFY(await(contact->sendMessage(own.sessionId(), QStringLiteral("Are you coming to the talk tonight?"))).sent());

        {
            // The inner block ends the first program before the nodes go down and before a second
            // one opens the database.
            AppDriver app(databasePath, [this](ProviderContainer &container) { useStandIn(container, m_network.config()); });
            QVERIFY(app.waitFor(QStringLiteral("routerView"))); // the router comes after the start-up
            QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
            QVERIFY2(QTest::qWaitFor([&] { return shownTexts(app, QStringLiteral("roomName")).contains(contactName); }, 20000),
                     qPrintable(shownTexts(app, QStringLiteral("roomName")).join(", ")));
            // Checked only once the row is listed: with no rows on screen an empty result would
            // prove nothing.
            QVERIFY(shownTexts(app, QStringLiteral("offlineMark")).isEmpty());
            app.screenshot(QStringLiteral("session-rooms"));

            app.container().read(routerProvider)->go(AppRouter::roomLocation(room));
            QVERIFY(app.waitFor(QStringLiteral("chatScreen")));
            // The screen can be up before it has a room, hence the null check before isLoaded().
            QVERIFY(QTest::qWaitFor([&] { return shownChatRoom(app) && shownChatRoom(app)->isLoaded(); }, 10000));
            // Text only: no attachments, but the emoticons stay.
            QVERIFY(!visibleItem(app.item(QStringLiteral("chatScreen")), QStringLiteral("attachButton")));
            QVERIFY(visibleItem(app.item(QStringLiteral("chatScreen")), QStringLiteral("stickerButton")));
            app.type(QStringLiteral("composerField"), QStringLiteral("Yes, see you there"));
            QTest::keyClick(app.window(), Qt::Key_Return);
            const auto timeline = app.container().read(timelineProvider, room);
            // Two messages are the contact's and the reply, the newest at index 0. The count is
            // tested first, so at(0) is never read from an empty timeline, and the status is
            // awaited too because being listed does not yet mean being sent.
            QVERIFY(QTest::qWaitFor([&] { return timeline->count() == 2 && timeline->at(0).status == MessageStatus::Sent; }, 20000));
            QCOMPARE(timeline->at(0).body, QStringLiteral("Yes, see you there"));
            app.screenshot(QStringLiteral("session-conversation"));
            await(contact->poll());
            // The contact's own message counts as well: one sent plus one received makes two.
            QCOMPARE(contact->getMessages(own.sessionId()).size(), 2u);
            app.container().read(routerProvider)->go(QStringLiteral("/rooms"));
        }

        // Seeds and nodes alike go down before the restart, so no answer can reach the second
        // program from its first poll on.
        for (const QString &ip : m_network.seeds() + m_network.nodes())
            QVERIFY(m_network.run(QStringLiteral("down ") + ip));
        AppDriver app(databasePath, [this](ProviderContainer &container) {
            useStandIn(container, m_network.config(std::chrono::milliseconds(500)));
        });
        QVERIFY(app.waitFor(QStringLiteral("routerView")));
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
        // One conversation, so exactly one mark.
        QVERIFY(QTest::qWaitFor([&] { return shownTexts(app, QStringLiteral("offlineMark")).size() == 1; }, 20000));
        QVERIFY(shownTexts(app, QStringLiteral("roomName")).contains(contactName));
        app.screenshot(QStringLiteral("session-offline"));
        QVERIFY(m_network.run(QStringLiteral("reset")));
        // The same running program has to recover by itself; it is not started again after the
        // reset.
        QVERIFY(QTest::qWaitFor([&] { return shownTexts(app, QStringLiteral("offlineMark")).isEmpty(); }, 40000));
        contact->destroy();
    }

    // The profile menu of a Session account reads its Session ID whole, as
    // the network writes it, copies it, names the account by its display
    // name, offers none of the Matrix profile entries, and asks before it
    // signs out. The accounts screen shows the same ID, and the settings
    // call no Matrix session verified.
    void profileMenuOfASessionAccount()
    {
        const QString databasePath = m_dir.filePath(QStringLiteral("profile.sqlite"));
        const SessionKeypair own = SessionKeypair::generate();
        const QString userId = SessionClientManager::accountUserIdOf(own.sessionId());
        {
            auto database = std::make_shared<OstrelDatabase>(databasePath);
            AccountRepositoryImpl repository(database);
            await(repository.saveAccount(AccountModel{userId, QStringLiteral("https://session.invalid"), own.mnemonic(),
                                                      std::nullopt, QStringLiteral("Ada"), std::nullopt,
                                                      QStringLiteral("session"), true, QDateTime::currentDateTime()}));
            database->close();
        }
        AppDriver app(databasePath, [this](ProviderContainer &container) { useStandIn(container, m_network.config()); });
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
        app.window()->resize(1280, 800);
        app.click(QStringLiteral("profileMenuButton"));
        QVERIFY(app.waitForPopup(QStringLiteral("profileMenu")));
        // Comparing whole lists also checks that exactly one such item is visible.
        QCOMPARE(shownTexts(app, QStringLiteral("profileUserId")), QStringList{own.sessionId()});
        QCOMPARE(shownTexts(app, QStringLiteral("profileName")), QStringList{QStringLiteral("Ada")});
        for (const QString &entry : {"change_pfp", "edit_name", "set_status", "deactivate"})
            QVERIFY2(shownTexts(app, QStringLiteral("profileEntry_") + entry).isEmpty(), qPrintable(entry));
        // Finding this entry under the same name prefix shows that the menu is filled, which gives
        // the empty results above their meaning.
        QCOMPARE(shownTexts(app, QStringLiteral("profileEntry_copy_id")).size(), 1);
        app.click(QStringLiteral("profileEntry_copy_id"));
        // Retried for a few seconds, as the clipboard need not hold the ID the moment the click
        // returns.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), own.sessionId());

        app.container().read(routerProvider)->go(QStringLiteral("/settings/accounts"));
        QVERIFY(app.waitFor(QStringLiteral("accountRow_") + userId));
        // The network, then the whole Session ID as the network writes it.
        QCOMPARE(app.item(QStringLiteral("accountRow_") + userId)->property("subtitle").toString(),
                 QStringLiteral("Session \u00B7 ") + own.sessionId());
        app.screenshot(QStringLiteral("session-accounts"));

        // Verification is a Matrix session's: there is none to call verified.
        app.container().read(routerProvider)->go(QStringLiteral("/settings"));
        QVERIFY(app.waitFor(QStringLiteral("settingsVerificationRow")));
        QCOMPARE(app.item(QStringLiteral("settingsVerificationRow"))->property("subtitle").toString(),
                 QStringLiteral("No Matrix account signed in"));

        app.container().read(routerProvider)->go(QStringLiteral("/rooms"));
        QVERIFY(app.waitForLocation(QStringLiteral("/rooms")));
        app.click(QStringLiteral("profileMenuButton"));
        QVERIFY(app.waitForPopup(QStringLiteral("profileMenu")));
        app.click(QStringLiteral("profileEntry_sign_out"));
        QVERIFY(app.waitForPopup(QStringLiteral("signOutSessionDialog")));
        QVERIFY(app.container().read(sessionClientManagerProvider)->client(userId)); // nothing before the answer
        app.click(QStringLiteral("dialogConfirm"));
        QVERIFY(app.waitForLocation(QStringLiteral("/login")));
        // The client was there before the confirmation, so its absence now is the effect of the
        // sign-out and not of a client that never existed.
        QVERIFY(!app.container().read(sessionClientManagerProvider)->client(userId));
    }

private:
    // Replaces the client manager with one on the given network configuration, still using the
    // program's own database. The lambda keeps its own copy of config, so it stays valid when the
    // container calls it after this function has returned.
    static void useStandIn(ProviderContainer &container, session::SessionNetworkConfig config)
    {
        container.overrideWith(sessionClientManagerProvider, [config](Ref &ref) {
            return std::make_shared<SessionClientManager>(config, ref.read(ostrelDatabaseProvider));
        });
    }

    session::test::ServiceNodeNetwork m_network;
    QTemporaryDir m_dir;
};

QTEST_MAIN(SessionWindowTest)
#include "tst_session_window.moc"
