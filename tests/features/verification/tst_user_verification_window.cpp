// Verifying another user from their profile in the real window, signed in to
// the test homeserver: both users set up cross-signing, and the other user's
// device (driven here through the Matrix layer) answers the request that
// "Verify" sends into their direct chat.

#include "features/accounts/app_driver.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "matrix/trust/encryption_setup.h"
#include "matrix/trust_test_support.h"
#include "shown_sas_emoji.h"

#include <QSignalSpy>
#include <QtQml>
#include <QtTest>

// The QML module is linked in statically; without this import the linker may leave its plugin out,
// and the engine would not find the module.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;
using matrix::verification::VerificationFlow;
using matrix::verification::Verifications;

namespace {

// An upper bound in milliseconds for one wait on the server; waits end as soon as their condition
// holds.
constexpr int serverWait = 60000;

// Made to be polled: each call awaits a round of maintenance and then looks at what the machine
// has stored. It needs both the user's master key and at least one device, so a half-finished key
// fetch counts as not known yet.
bool knowsKeysOf(matrix::e2ee::ClientCrypto &crypto, const QString &userId)
{
    await(crypto.maintain());
    return crypto.machine().identities().key(userId, matrix::trust::masterUsage).has_value()
        && !crypto.machine().devices(userId).isEmpty();
}

} // namespace

// One signed-in window and one partner device are set up once and shared by the test. Alice is
// reached through the app's own providers, so that the window and the checks use the same client,
// while Bob has no window and is driven by direct calls.
class UserVerificationWindowTest : public QObject
{
    Q_OBJECT

    TrustDevices m_devices;
    std::unique_ptr<TrustDevice> m_bob;
    // Holds the app's database, so it is declared before m_app and is destroyed after it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppDriver> m_app;
    // The room id that initTestCase() gets from starting the chat; openBobsProfile() navigates by
    // it.
    QString m_directChat;

    // Dereferences the active client, so it may be used only after the app has signed in.
    matrix::MatrixClient &alice() { return *m_app->container().read(activeMatrixClientProvider); }
    // Can be null until encryption has been set up for the client, which initTestCase() waits for
    // before its first use.
    std::shared_ptr<matrix::e2ee::ClientCrypto> aliceCrypto() { return matrix::e2ee::ClientCrypto::of(alice()); }

    QString shownText(const QString &objectName)
    {
        // A missing item gives an empty text, so a caller can poll for a text while the screen is
        // still being built.
        QQuickItem *item = m_app->item(objectName);
        return item ? item->property("text").toString() : QString();
    }

    // The partner's profile, from the direct chat's title.
    void openBobsProfile()
    {
        // Goes by the router and not by clicks, so it works from whatever screen the app shows;
        // the test calls it both before and after the verification.
        m_app->container().read(routerProvider)->go(AppRouter::roomLocation(m_directChat));
        QVERIFY(m_app->waitFor(QStringLiteral("chatScreen"), serverWait));
        // The title can be empty or the placeholder "Chat" while the room is loading, so the click
        // waits for a real name.
        QTRY_VERIFY_WITH_TIMEOUT(shownText(QStringLiteral("chatTitleText")).length() > 0
                                     && shownText(QStringLiteral("chatTitleText")) != QStringLiteral("Chat"),
                                 serverWait);
        m_app->click(QStringLiteral("chatTitleText"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("userProfileSheet")));
        QVERIFY(m_app->waitFor(QStringLiteral("profileVerificationText"), serverWait));
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        // Redirects the standard paths to test locations, and has to come before the app is
        // created so that it does not use the real user's files.
        QStandardPaths::setTestModeEnabled(true);
        const TestUser bob = registerUser(QStringLiteral("verifiedbob"));
        m_bob = m_devices.open(QStringLiteral("verified-bob.sqlite"), bob);
        // Verifying a user ends in a signature on their master key, so Bob needs cross-signing
        // keys before Alice asks him.
        await(matrix::trust::encryption_setup::setUp(m_bob->crypto, promptAnswering(bob.password), {}));

        const TestUser signedIn = registerUser(QStringLiteral("verifyingalice"));
        m_dir = std::make_unique<QTemporaryDir>();
        m_app = std::make_unique<AppDriver>(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")));
        m_app->window()->resize(1280, 800);
        m_app->signIn(testHomeserver().toString(), signedIn.localpart, signedIn.password);
        // Encryption may become ready later than the sign-in itself, and the set-up below needs
        // it.
        QVERIFY(QTest::qWaitFor([&] { return aliceCrypto() != nullptr; }, serverWait));
        // Alice needs cross-signing keys of her own to sign Bob's master key with.
        await(matrix::trust::encryption_setup::setUp(aliceCrypto(), promptAnswering(signedIn.password), {}));

        m_directChat = await(alice().startDirectChat(bob.userId()));
        // Bob joins only after his client has seen the invite.
        QVERIFY(waitForRoom(*m_bob->client, m_directChat, matrix::Membership::Invite));
        await(m_bob->client->joinRoom(m_directChat));
        // Each side knows the other's devices and master key first.
        aliceCrypto()->machine().trackUsers({bob.userId()});
        m_bob->machine().trackUsers({signedIn.userId()});
        QVERIFY(waitUntil([&] { return knowsKeysOf(*aliceCrypto(), bob.userId()); }, serverWait));
        QVERIFY(waitUntil([&] { return knowsKeysOf(*m_bob->crypto, signedIn.userId()); }, serverWait));
    }

    void cleanupTestCase()
    {
        // The app goes first, while its database directory still exists; Bob's device is closed
        // before m_devices, which opened it, forgets its devices.
        m_app.reset();
        m_bob.reset();
        m_devices.forget();
    }

    // "Verify" asks Bob's device in the direct chat; once both sides saw
    // the same emoji and confirmed, the profile shows Bob as verified and
    // offers no "Verify" any more.
    void verifiesTheUserFromTheProfile()
    {
        openBobsProfile();
        QCOMPARE(shownText(QStringLiteral("profileVerificationText")), QStringLiteral("Not Verified"));
        // The spy has to exist before the click, as it records only signals emitted after its
        // creation.
        QSignalSpy requests(&m_bob->crypto->verifications(), &Verifications::requestReceived);
        m_app->click(QStringLiteral("profileVerifyButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("userProfileSheet")), serverWait);
        QVERIFY(m_app->waitFor(QStringLiteral("verificationWaitingDialog"), serverWait));
        // wait() returns only for a further signal, so a request that arrived while the dialog was
        // being waited for must be noticed first, or the wait would run to its timeout.
        QVERIFY(!requests.isEmpty() || requests.wait(serverWait));
        // The first argument of the first recorded signal. The flow is not owned here, hence the
        // guarded pointer.
        const QPointer<VerificationFlow> theirs = requests.first().first().value<VerificationFlow *>();
        QCOMPARE(theirs->peerUserId(), alice().userId());

        theirs->accept();
        QVERIFY(m_app->waitFor(QStringLiteral("verificationAskSasDialog"), serverWait));
        // The dialog can appear before its emoji do, so all seven are waited for before their
        // names are compared.
        QTRY_COMPARE_WITH_TIMEOUT(shownSasEmojiNames(*m_app).size(), 7, serverWait);
        QStringList expected;
        for (const matrix::verification::SasEmoji &emoji : theirs->emoji())
            expected.append(emoji.name);
        // Compares the order as well as the names, as two people reading the emoji to each other
        // would.
        QCOMPARE(shownSasEmojiNames(*m_app), expected);
        // The window and Bob's device both have to confirm; the done dialog appears only after
        // that.
        m_app->click(QStringLiteral("verificationMatchButton"));
        theirs->confirm();
        QVERIFY(m_app->waitFor(QStringLiteral("verificationDoneDialog"), serverWait));
        m_app->click(QStringLiteral("verificationDoneButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("verificationOverlay")), serverWait);

        // Alice signs Bob's master key in the background.
        const QString bob = m_bob->client->userId();
        // The done dialog does not wait for this signature, so the client is polled before the
        // profile is opened again.
        QVERIFY(QTest::qWaitFor([&] { return alice().isUserVerified(bob); }, serverWait));
        openBobsProfile();
        QCOMPARE(shownText(QStringLiteral("profileVerificationText")), QStringLiteral("Verified"));
        // The button has to be gone altogether, not merely disabled: item() must find nothing.
        QVERIFY(!m_app->item(QStringLiteral("profileVerifyButton")));
        m_app->screenshot(QStringLiteral("user-profile-verified"));
    }
};

// A real window is shown, so this needs a GUI application object, unlike a test run with
// QTEST_GUILESS_MAIN.
QTEST_MAIN(UserVerificationWindowTest)
#include "tst_user_verification_window.moc"
