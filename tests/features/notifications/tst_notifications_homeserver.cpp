// Desktop notifications of messages that another user sends through the
// test homeserver, shown by a stand-in notification server on the private
// session bus. The service is driven the way the program drives it: through
// the container, its settings, room modes and timelines.
//
// Client names (and so their pickle-key entries in the shared secret store)
// are this test's own: other tests run at the same time.

#include "core/router/router_provider.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/chat/loaded_container.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/notifications/presentation/providers/notification_provider.h"
#include "features/rooms/presentation/providers/room_prefs_provider.h"
#include "matrix/e2ee/client_crypto.h"
#include "matrix/e2ee/pickle_key_store.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room.h"
#include "matrix/media/media_repository.h"
#include "matrix/rooms/room_admin.h"
#include "matrix/sending/room_sender.h"
#include "support/notification_server_stub.h"
#include "support/png.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonArray>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::matrix::test;
using ostrel::testing::NotificationServerStub;

namespace {

const QString kMe = QStringLiteral("notify-me.sqlite");
const QString kWriter = QStringLiteral("notify-writer.sqlite");

} // namespace

class TestNotificationsHomeserver : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<ProviderContainer> m_container;
    std::shared_ptr<matrix::MatrixClient> m_me;
    std::unique_ptr<matrix::MatrixClient> m_other;
    std::shared_ptr<matrix::e2ee::ClientCrypto> m_meCrypto;
    std::shared_ptr<matrix::e2ee::ClientCrypto> m_otherCrypto;
    std::unique_ptr<NotificationServerStub> m_server;
    std::shared_ptr<NotificationService> m_service;
    QString m_writerName;
    qsizetype m_seen = 0;

    QString sharedRoom(const QString &name, bool encrypted = false)
    {
        matrix::directory_requests::CreateRoomOptions options;
        options.name = name;
        options.encrypted = encrypted;
        options.invite = {m_me->userId()};
        const QString roomId = await(m_other->createRoom(options));
        waitForRoom(*m_me, roomId, matrix::Membership::Invite);
        await(m_me->joinRoom(roomId));
        waitForRoom(*m_me, roomId, matrix::Membership::Join);
        require([&] {
            const matrix::Room *room = m_other->room(roomId);
            const auto member = room ? room->state().member(m_me->userId()) : std::nullopt;
            return member && member->membership == matrix::Membership::Join;
        }, "the writer did not see the join", 60000);
        return roomId;
    }

    QString write(const QString &roomId, const QString &text)
    {
        waitForRoom(*m_other, roomId, matrix::Membership::Join);
        return await(m_other->room(roomId)->sender().sendText(text));
    }

    // The next notification the server was asked to show, each one once,
    // in order (one may come while the test still awaits its send).
    NotificationServerStub::Shown nextShown()
    {
        [&] { QTRY_VERIFY_WITH_TIMEOUT(m_server->shown.size() > m_seen, 30000); }();
        return m_server->shown.value(m_seen++);
    }

    // `silent` is written into `roomId` and must raise nothing: a message
    // written after it into `sentinelRoom` is the next one shown.
    void expectSilence(const QString &roomId, const QString &silent, const QString &sentinelRoom)
    {
        write(roomId, silent);
        const QString sentinel = QStringLiteral("sentinel after ") + silent;
        write(sentinelRoom, sentinel);
        const NotificationServerStub::Shown next = nextShown();
        QCOMPARE(next.body, m_writerName + QStringLiteral(": ") + sentinel);
    }

    SettingsNotifier &settings() { return *m_container->read(settingsProvider); }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("No D-Bus session bus: run the tests through scripts/headless");
        m_server = std::make_unique<NotificationServerStub>();
        QVERIFY(m_server->isRegistered());

        m_me = loggedInClient(m_dir, kMe, registerUser(QStringLiteral("notified")));
        const TestUser writer = registerUser(QStringLiteral("writer"));
        m_other = loggedInClient(m_dir, kWriter, writer);
        // The name the homeserver gives a new user.
        m_writerName = writer.localpart;
        m_meCrypto = await(matrix::e2ee::ClientCrypto::enable(*m_me));
        m_otherCrypto = await(matrix::e2ee::ClientCrypto::enable(*m_other));
        await(m_meCrypto->maintain());
        await(m_otherCrypto->maintain());

        m_container = testing::loadedContainerIn(m_dir);
        m_container->overrideWith(activeMatrixClientProvider, [this](Ref &) { return m_me; });
        m_container->overrideWith(isLoggedInProvider, [](Ref &) { return std::make_shared<bool>(true); });
        m_service = m_container->read(notificationServiceProvider);
        QVERIFY(m_service->isListening());
    }

    void cleanupTestCase()
    {
        m_service.reset();
        m_container.reset();
        for (matrix::MatrixClient *client : {m_me.get(), m_other.get()}) {
            if (client)
                await(client->dispose());
        }
        for (const QString &name : {kMe, kWriter})
            await(matrix::e2ee::PickleKeyStore::remove(name));
    }

    // Each preview level shows its own title and body; every message of the
    // room replaces the room's one notification, and reading the room on
    // another device withdraws it.
    void showsEachPreviewLevelInOneNotificationPerRoom()
    {
        const QString roomId = sharedRoom(QStringLiteral("Levels"));
        struct Level
        {
            NotificationPreview preview;
            QString body;
        };
        const QList<Level> levels{
            {NotificationPreview::Full, m_writerName + QStringLiteral(": <b>full</b> & open")},
            {NotificationPreview::SenderOnly, m_writerName + QStringLiteral(": New message")},
            {NotificationPreview::None, QStringLiteral("New message")},
        };
        quint32 id = 0;
        for (const Level &level : levels) {
            await(settings().setNotificationPreview(level.preview));
            write(roomId, QStringLiteral("<b>full</b> & open"));
            const NotificationServerStub::Shown shown = nextShown();
            QCOMPARE(shown.title, QStringLiteral("Levels"));
            QCOMPARE(shown.body, level.body);
            QCOMPARE(shown.appName, QStringLiteral("tst_notifications_homeserver"));
            QVERIFY(shown.actions.contains(QStringLiteral("default")));
            QCOMPARE(shown.replacesId, id);
            id = shown.id;
        }
        await(settings().setNotificationPreview(NotificationPreview::Full));

        await(m_me->room(roomId)->sender().markAsRead());
        QTRY_VERIFY_WITH_TIMEOUT(m_server->closedIds.contains(id), 30000);
    }

    // The room on screen, a muted room, a mentions-only room without a
    // mention: nothing. A mention notifies; an encrypted room shows no
    // content while that is hidden.
    void staysSilentWhereTheUserAsked()
    {
        const QString open = sharedRoom(QStringLiteral("Open"));
        const QString muted = sharedRoom(QStringLiteral("Muted"));
        const QString mentions = sharedRoom(QStringLiteral("Mentions"));
        const QString sentinel = sharedRoom(QStringLiteral("Sentinel"));
        const QString secret = sharedRoom(QStringLiteral("Secret"), true);
        const auto prefs = m_container->read(roomPrefsProvider);
        prefs->setNotifyMode(muted, RoomNotifyMode::Mute);
        prefs->setNotifyMode(mentions, RoomNotifyMode::MentionsOnly);
        m_container->read(timelineNotifierProvider)->setActiveRoomId(open);

        expectSilence(open, QStringLiteral("in the open room"), sentinel);
        expectSilence(muted, QStringLiteral("in the muted room"), sentinel);
        expectSilence(mentions, QStringLiteral("nobody named"), sentinel);
        // A request to verify, whose body is the text for other clients.
        const QJsonObject request{{QStringLiteral("msgtype"), QStringLiteral("m.key.verification.request")},
                                  {QStringLiteral("body"), QStringLiteral("asks to verify, in a client that cannot")},
                                  {QStringLiteral("to"), m_me->userId()},
                                  {QStringLiteral("from_device"), m_other->deviceId()},
                                  {QStringLiteral("methods"), QJsonArray{QStringLiteral("m.sas.v1")}}};
        const QString asking = sharedRoom(QStringLiteral("Asking"));
        await(m_other->room(asking)->sender().sendEvent(QStringLiteral("m.room.message"), request));
        write(sentinel, QStringLiteral("sentinel after the request"));
        QCOMPARE(nextShown().body, m_writerName + QStringLiteral(": sentinel after the request"));

        const QString localPart = m_me->userId().section(QLatin1Char(':'), 0, 0);
        write(mentions, QStringLiteral("hello ") + localPart);
        QCOMPARE(nextShown().title, QStringLiteral("Mentions"));

        await(settings().setHideEncryptedNotifications(true));
        write(secret, QStringLiteral("sealed words"));
        NotificationServerStub::Shown shown = nextShown();
        QCOMPARE(shown.title, QStringLiteral("Secret"));
        QCOMPARE(shown.body, QStringLiteral("New message"));
        await(settings().setHideEncryptedNotifications(false));
        write(secret, QStringLiteral("open words"));
        shown = nextShown();
        QCOMPARE(shown.body, m_writerName + QStringLiteral(": open words"));

        // Opening a room withdraws what it showed.
        m_container->read(timelineNotifierProvider)->setActiveRoomId(secret);
        QTRY_VERIFY_WITH_TIMEOUT(m_server->closedIds.contains(shown.id), 10000);
        m_container->read(timelineNotifierProvider)->setActiveRoomId(QString());
    }

    // The room's avatar is the icon; a click opens the room in the router.
    void showsTheAvatarAndOpensTheRoomOnAClick()
    {
        const QString roomId = sharedRoom(QStringLiteral("Clicked"));
        QImage avatar(64, 64, QImage::Format_RGB32);
        avatar.fill(Qt::darkGreen);
        const QString mxc = await(m_other->media().upload(testing::pngOf(avatar), QStringLiteral("a.png"), QStringLiteral("image/png")));
        await(m_other->room(roomId)->admin().setAvatar(mxc));
        require([&] { return m_me->room(roomId)->avatarUrl() == mxc; }, "the avatar did not arrive");
        write(roomId, QStringLiteral("click me"));
        const NotificationServerStub::Shown shown = nextShown();
        const QString icon = QUrl(shown.hints.value(QStringLiteral("image-path")).toString()).toLocalFile();
        QVERIFY2(!QImage(icon).isNull(), qPrintable(icon));
        m_server->click(shown.id);
        const auto router = m_container->read(routerProvider);
        QTRY_COMPARE_WITH_TIMEOUT(router->location(), AppRouter::roomLocation(roomId), 10000);
    }

    // Settings and room preferences change while a message is on its way:
    // it still notifies, and the room on screen stays silent.
    void changesAroundAMessageLoseNothing()
    {
        const QString roomId = sharedRoom(QStringLiteral("Around"));
        const QString open = sharedRoom(QStringLiteral("Watched"));
        m_container->read(timelineNotifierProvider)->setActiveRoomId(open);
        const std::shared_ptr<NotificationService> before = m_container->read(notificationServiceProvider);

        // The message is on the server before the changes, and reaches this
        // client after them.
        m_me->stopSync();
        write(roomId, QStringLiteral("while settings change"));
        await(settings().setShowRoomEvents(!settings().value().showRoomEvents));
        m_container->read(roomPrefsProvider)->togglePin(roomId);
        await(settings().setNotificationPreview(NotificationPreview::SenderOnly));
        m_me->startSync();
        QCOMPARE(nextShown().body, m_writerName + QStringLiteral(": New message"));
        QCOMPARE(m_container->read(notificationServiceProvider), before);

        await(settings().setNotificationPreview(NotificationPreview::Full));
        expectSilence(open, QStringLiteral("on screen after the changes"), roomId);

        // Switched off, nothing; switched on, only what comes after.
        await(settings().setEnableNotifications(false));
        QVERIFY(!m_service->isListening());
        await(settings().setEnableNotifications(true));
        QVERIFY(m_service->isListening());
        m_container->read(timelineNotifierProvider)->setActiveRoomId(QString());
    }
};

QTEST_GUILESS_MAIN(TestNotificationsHomeserver)
#include "tst_notifications_homeserver.moc"
