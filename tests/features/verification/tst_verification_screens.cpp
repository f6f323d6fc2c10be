// Verifying the program's session in the real window: the program is the
// second device of a user whose first device (driven here through the Matrix
// layer) set up cross-signing. The room list's banner starts a verification,
// the dialogs walk through it, and once the first device has signed this one
// the banners are gone. Verified by an own device that is not signed itself,
// the session asks for the recovery key before it counts as verified.

#include "features/accounts/app_driver.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/chat/presentation/providers/chat_room.h"
#include "matrix/e2ee/keys_requests.h"
#include "matrix/trust/encryption_setup.h"
#include "matrix/verification/verification_events.h"
#include "matrix/trust_test_support.h"
#include "shown_sas_emoji.h"

#include <QSignalSpy>
#include <QtQml>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;
using matrix::verification::VerificationFlow;
using matrix::verification::Verifications;

namespace {

bool knowsDevice(const matrix::e2ee::CryptoMachine &machine, const QString &deviceId)
{
    const QList<matrix::e2ee::DeviceKeys> devices = machine.devices(machine.userId());
    return std::any_of(devices.begin(), devices.end(), [&](const auto &keys) { return keys.deviceId == deviceId; });
}

} // namespace

class VerificationScreensTest : public QObject
{
    Q_OBJECT

    TrustDevices m_devices;
    TestUser m_user;
    std::unique_ptr<TrustDevice> m_first;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppDriver> m_app;
    QString m_roomId;

    std::shared_ptr<matrix::e2ee::ClientCrypto> programCrypto()
    {
        const auto client = m_app->container().read(activeMatrixClientProvider);
        return client ? matrix::e2ee::ClientCrypto::of(*client) : nullptr;
    }

    // Presses the banner's "Verify"; the request as `device` (the first
    // device unless named) got it.
    VerificationFlow *startFromTheBanner(TrustDevice *device = nullptr)
    {
        QSignalSpy requests(&(device ? device : m_first.get())->crypto->verifications(), &Verifications::requestReceived);
        m_app->click(QStringLiteral("verificationBannerVerify"));
        if (!m_app->waitFor(QStringLiteral("verificationWaitingDialog"), 20000))
            return nullptr;
        if (requests.isEmpty() && !requests.wait(30000))
            return nullptr;
        return requests.first().first().value<VerificationFlow *>();
    }

    // Opens the encrypted room once the window's conversation knows it is
    // encrypted.
    void openTheEncryptedRoom()
    {
        m_app->container().read(routerProvider)->go(AppRouter::roomLocation(m_roomId));
        QVERIFY(m_app->waitFor(QStringLiteral("chatScreen"), 20000));
        QTRY_VERIFY_WITH_TIMEOUT(chatRoom() && chatRoom()->isEncrypted(), 30000);
    }

    ChatRoom *chatRoom()
    {
        QQuickItem *screen = m_app->item(QStringLiteral("chatScreen"));
        return screen ? screen->findChild<ChatRoom *>() : nullptr;
    }

    // Whether `device` and the program know each other's keys, waiting: so
    // they do before the first request.
    bool knowEachOther(TrustDevice &device)
    {
        if (!QTest::qWaitFor([&] { return programCrypto() != nullptr; }, 30000))
            return false;
        const QString programDevice = m_app->container().read(activeMatrixClientProvider)->deviceId();
        return waitUntil([&] {
            await(device.crypto->maintain());
            return knowsDevice(device.machine(), programDevice)
                && knowsDevice(programCrypto()->machine(), device.client->deviceId());
        }, 60000);
    }

    void backToTheRoomList()
    {
        m_app->container().read(routerProvider)->go(QStringLiteral("/rooms"));
        QVERIFY(m_app->waitForLocation(QStringLiteral("/rooms")));
    }

    // A verification message of the first device's flow `flowId` sent
    // straight to the program's device, as a device that does no more than
    // these messages.
    void sendToTheProgram(const QString &type, QJsonObject content, const QString &flowId)
    {
        content.insert(QStringLiteral("transaction_id"), flowId);
        matrix::e2ee::ToDeviceMessages messages{type, {}};
        messages.add(m_user.userId(), m_app->container().read(activeMatrixClientProvider)->deviceId(), content);
        await(matrix::e2ee::keys_requests::sendToDevice(m_first->client->transport(), messages));
    }

    QString textOf(const QString &name)
    {
        QQuickItem *item = m_app->waitFor(name, 30000);
        return item ? item->property("text").toString() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        QStandardPaths::setTestModeEnabled(true);
        m_user = registerUser(QStringLiteral("verifyme"));
        m_first = m_devices.open(QStringLiteral("verify-first.sqlite"), m_user);
        await(matrix::trust::encryption_setup::setUp(m_first->crypto, promptAnswering(m_user.password), {}));
        m_roomId = m_first->newEncryptedRoom();

        m_dir = std::make_unique<QTemporaryDir>();
        m_app = std::make_unique<AppDriver>(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")));
        m_app->window()->resize(400, 800);
        m_app->signIn(testHomeserver().toString(), m_user.localpart, m_user.password);

        QVERIFY(knowEachOther(*m_first));
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_first.reset();
        m_devices.forget();
    }

    void anUnverifiedSessionShowsBothBanners()
    {
        QVERIFY(m_app->waitFor(QStringLiteral("verificationBanner"), 60000));
        m_app->screenshot(QStringLiteral("verification-banner"));
        // At a desktop width the room list is the side panel: it shows it too.
        m_app->window()->resize(1280, 800);
        QVERIFY(m_app->waitFor(QStringLiteral("verificationBanner")));
        m_app->screenshot(QStringLiteral("verification-banner-wide"));
        m_app->window()->resize(400, 800);
        openTheEncryptedRoom();
        QVERIFY(m_app->waitFor(QStringLiteral("chatVerificationBanner")));
        m_app->screenshot(QStringLiteral("verification-chat-banner"));
        backToTheRoomList();
    }

    void aCancelFromTheOtherDeviceShowsTheFailure()
    {
        VerificationFlow *theirs = startFromTheBanner();
        QVERIFY(theirs);
        theirs->cancel();
        QVERIFY(m_app->waitFor(QStringLiteral("verificationErrorDialog"), 30000));
        QCOMPARE(textOf(QStringLiteral("verificationOutcomeText")), QStringLiteral("Cancelled on the other device"));
        // The dialog's last action has the keyboard focus.
        QTRY_COMPARE_WITH_TIMEOUT(m_app->focusedName(), QStringLiteral("verificationCloseButton"), 10000);
        m_app->press(Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("verificationOverlay")), 10000);
        QVERIFY(m_app->item(QStringLiteral("verificationBanner")));
    }

    // A request of the other device, accepted here, waits for that device
    // to go on (it has accepted nothing); its cancel says who gave up.
    void anAcceptedRequestWaitsForTheOtherDevice()
    {
        using namespace matrix::verification;
        const QString flowId = QStringLiteral("accepted-here-%1").arg(QDateTime::currentMSecsSinceEpoch());
        const QJsonObject request{{QStringLiteral("from_device"), m_first->client->deviceId()},
                                  {QStringLiteral("methods"), QJsonArray{sasMethod}},
                                  {QStringLiteral("timestamp"), QDateTime::currentMSecsSinceEpoch()}};
        sendToTheProgram(requestEventType, request, flowId);
        QVERIFY(m_app->waitFor(QStringLiteral("verificationAskAcceptDialog"), 30000));
        m_app->click(QStringLiteral("verificationAcceptButton"));
        QCOMPARE(textOf(QStringLiteral("verificationWaitingMessage")),
                 QStringLiteral("Waiting for the other device to continue..."));
        m_app->screenshot(QStringLiteral("verification-accepted-waiting"));
        const QJsonObject cancel{{QStringLiteral("code"), cancel_code::user}, {QStringLiteral("reason"), QStringLiteral("cancelled")}};
        sendToTheProgram(cancelEventType, cancel, flowId);
        QVERIFY(m_app->waitFor(QStringLiteral("verificationErrorDialog"), 30000));
        QCOMPARE(textOf(QStringLiteral("verificationOutcomeText")), QStringLiteral("Cancelled on the other device"));
        m_app->click(QStringLiteral("verificationCloseButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("verificationOverlay")), 10000);
    }

    void comparingTheSameEmojiVerifiesTheSession()
    {
        VerificationFlow *theirs = startFromTheBanner();
        QVERIFY(theirs);
        theirs->accept();
        QVERIFY(m_app->waitFor(QStringLiteral("verificationAskSasDialog"), 30000));
        QTRY_COMPARE_WITH_TIMEOUT(shownSasEmojiNames(*m_app).size(), 7, 10000);
        QStringList expected;
        for (const matrix::verification::SasEmoji &emoji : theirs->emoji())
            expected.append(emoji.name);
        QCOMPARE(shownSasEmojiNames(*m_app), expected);
        m_app->screenshot(QStringLiteral("verification-emoji"));

        m_app->click(QStringLiteral("verificationMatchButton"));
        theirs->confirm();
        QVERIFY(m_app->waitFor(QStringLiteral("verificationDoneDialog"), 30000));
        m_app->click(QStringLiteral("verificationDoneButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("verificationOverlay")), 10000);

        // The first device signs this one; the server then tells this device.
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("verificationBanner")), 60000);
        openTheEncryptedRoom();
        QVERIFY(!m_app->item(QStringLiteral("chatVerificationBanner")));
    }

    // An own device without cross-signing answers and the emoji match: it
    // cannot sign this session, so the recovery key is asked for, saying
    // why, and only with it the session is verified.
    void anUnsignedDeviceLeavesItToTheRecoveryKey()
    {
        const TestUser user = registerUser(QStringLiteral("vouchless"));
        std::unique_ptr<TrustDevice> first = m_devices.open(QStringLiteral("vouchless-first.sqlite"), user);
        const QString recoveryKey =
            await(matrix::trust::encryption_setup::setUp(first->crypto, promptAnswering(user.password), {}));
        std::unique_ptr<TrustDevice> unsignedDevice = m_devices.open(QStringLiteral("vouchless-unsigned.sqlite"), user);
        m_app.reset();
        m_app = std::make_unique<AppDriver>(m_dir->filePath(QStringLiteral("ostrel_vouchless.sqlite")));
        m_app->window()->resize(400, 800);
        m_app->signIn(testHomeserver().toString(), user.localpart, user.password);
        QVERIFY(knowEachOther(*unsignedDevice));
        QVERIFY(m_app->waitFor(QStringLiteral("verificationBanner"), 60000));

        VerificationFlow *theirs = startFromTheBanner(unsignedDevice.get());
        QVERIFY(theirs);
        theirs->accept();
        QVERIFY(m_app->waitFor(QStringLiteral("verificationAskSasDialog"), 30000));
        m_app->click(QStringLiteral("verificationMatchButton"));
        theirs->confirm();
        QVERIFY(m_app->waitFor(QStringLiteral("ssssKeyField"), 30000));
        QVERIFY(!m_app->item(QStringLiteral("verificationDoneDialog")));
        QVERIFY(m_app->item(QStringLiteral("ssssErrorText"))->property("text").toString().startsWith(
            QStringLiteral("That session is not verified itself")));
        QVERIFY(!programCrypto()->machine().isOwnDeviceCrossSigned());
        m_app->screenshot(QStringLiteral("verification-unsigned-peer"));

        m_app->type(QStringLiteral("ssssKeyField"), recoveryKey);
        m_app->press(Qt::Key_Return);
        QVERIFY(m_app->waitFor(QStringLiteral("verificationDoneDialog"), 30000));
        m_app->click(QStringLiteral("verificationDoneButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("verificationBanner")), 60000);
    }
};

QTEST_MAIN(VerificationScreensTest)
#include "tst_verification_screens.moc"
