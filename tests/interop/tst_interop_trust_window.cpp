// The verification screen of the real window on accounts the reference
// client set up: the program unlocks their secret storage with the recovery
// key, or with the passphrase, from "Verify with Recovery Key". Its session
// is then cross-signed as the reference client sees it, the reference
// client's backup stays the current one and is restored (a message sent
// before the program's session existed reads in the conversation).

#include "features/chat/chat_window_support.h"
#include "interop/reference_client.h"
#include "matrix/e2ee/client_crypto.h"
#include "matrix/trust/key_backup.h"

#include <QtQml>
#include <QtTest>

// The program's QML module is linked in as a static plugin; without this import the linker may
// drop it and the window would not find its types.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::interop::test;
using namespace ostrel::matrix::test;

namespace {

// In milliseconds. It bounds the waits in the window and is also sent to the reference client as
// its own timeout.
constexpr int serverWait = 60000;

const QString passphrase = QStringLiteral("a passphrase the window types");

// An item that does not exist yet reads as empty text, so a retrying comparison goes on trying
// while the page is still being built.
QString textOf(AppDriver &app, const QString &name)
{
    QQuickItem *item = app.item(name);
    return item ? item->property("text").toString() : QString();
}

} // namespace

class InteropTrustWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // The label comes from the registered localpart, so the clients of the two tests are told
    // apart without passing in a name.
    static std::unique_ptr<ReferenceClient> loggedInReference(const TestUser &user)
    {
        auto client = std::make_unique<ReferenceClient>(user.localpart + QStringLiteral("-reference"));
        run(*client, QStringLiteral("login"),
            {{QStringLiteral("homeserver"), testHomeserver().toString()},
             {QStringLiteral("user"), user.localpart},
             {QStringLiteral("password"), user.password}});
        return client;
    }

    // Gives null while no client is active, which lets signedIn() poll it during the login without
    // a check of its own.
    static std::shared_ptr<matrix::e2ee::ClientCrypto> programCrypto(AppDriver &app)
    {
        const auto client = app.container().read(activeMatrixClientProvider);
        return client ? matrix::e2ee::ClientCrypto::of(*client) : nullptr;
    }

    // Returns null if the crypto is not there within 30 seconds. The test macros return without a
    // value and cannot be used in a function with a result, so the callers verify the pointer.
    std::unique_ptr<AppDriver> signedIn(const TestUser &user)
    {
        auto app = std::make_unique<AppDriver>(m_dir->filePath(user.localpart + QStringLiteral(".sqlite")));
        app->window()->resize(400, 800);
        app->signIn(testHomeserver().toString(), user.localpart, user.password);
        AppDriver *raw = app.get();
        if (!QTest::qWaitFor([&] { return programCrypto(*raw) != nullptr; }, 30000))
            return nullptr;
        return app;
    }

    // "Verify with Recovery Key" on the verification screen, `secret`
    // typed and confirmed, up to "Session Verified".
    static void unlockFromTheScreen(AppDriver &app, const QString &secret, const QString &shot)
    {
        // The function returns nothing so that the test macros can be used in it. A failed check
        // leaves only this function, so callers have to look at currentTestFailed() before going
        // on.
        app.container().read(routerProvider)->go(QStringLiteral("/settings/verification"));
        QVERIFY(app.waitForLocation(QStringLiteral("/settings/verification")));
        // The title must first say that the session is not verified; otherwise "Session Verified"
        // at the end could have been there before the unlock.
        QTRY_COMPARE_WITH_TIMEOUT(textOf(app, QStringLiteral("verificationStatusTitle")), QStringLiteral("Session Not Verified"),
                                  serverWait);
        app.click(QStringLiteral("useRecoveryKeyButton"));
        QVERIFY(app.waitFor(QStringLiteral("setupUnlockField"), serverWait));
        app.type(QStringLiteral("setupUnlockField"), secret);
        app.press(Qt::Key_Return);
        // The summary appears once the secret has been accepted. The wait is long because checking
        // the secret and restoring need the server.
        QVERIFY(app.waitFor(QStringLiteral("setupSummary"), serverWait));
        app.screenshot(shot);
        app.click(QStringLiteral("setupConfirmButton"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(app, QStringLiteral("verificationStatusTitle")), QStringLiteral("Session Verified"),
                                  serverWait);
    }

    // Polls because the reference client learns of the program's new signature only through the
    // server.
    static bool crossSignedForReference(ReferenceClient &reference, const TestUser &user, const QString &deviceId)
    {
        return waitUntil([&] {
            return run(reference, QStringLiteral("deviceVerification"),
                       {{QStringLiteral("userId"), user.userId()}, {QStringLiteral("deviceId"), deviceId}})
                .value(QStringLiteral("crossSigningVerified"))
                .toBool();
        }, 30000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        // Points the standard paths at test locations, so the run does not touch the settings and
        // data of whoever starts it.
        QStandardPaths::setTestModeEnabled(true);
        // Created after the skip and kept as a member, so the directory outlives the databases
        // that the tests open in it.
        m_dir = std::make_unique<QTemporaryDir>();
    }

    void theRecoveryKeyUnlocksAndRestoresTheBackup()
    {
        const TestUser user = registerUser(QStringLiteral("refwindowkey"));
        std::unique_ptr<ReferenceClient> reference = loggedInReference(user);
        const QString recoveryKey = run(*reference, QStringLiteral("setUpSecurity"), {{QStringLiteral("password"), user.password}})
                                        .value(QStringLiteral("recoveryKey"))
                                        .toString();
        const QString roomId = run(*reference, QStringLiteral("createRoom")).value(QStringLiteral("roomId")).toString();
        const QString body = QStringLiteral("written before the window's session existed");
        // The whole reply is kept because two parts of it are needed: the event id to find the
        // message later and the session id to wait for its key in the backup.
        const QJsonObject sent = run(*reference, QStringLiteral("sendText"), {{QStringLiteral("roomId"), roomId}, {QStringLiteral("body"), body}});
        const QString eventId = sent.value(QStringLiteral("eventId")).toString();
        // The reference client backs the room key up a few seconds after it
        // made it; the restore must find it there.
        run(*reference, QStringLiteral("waitForBackedUpKey"),
            {{QStringLiteral("roomId"), roomId}, {QStringLiteral("sessionId"), sent.value(QStringLiteral("sessionId"))},
             {QStringLiteral("timeoutMs"), serverWait}});

        // Signs in only after the key is in the backup. The new session was not there when the
        // message was sent, so reading it depends on the restore.
        std::unique_ptr<AppDriver> app = signedIn(user);
        QVERIFY(app);
        const auto crypto = programCrypto(*app);
        // Taken before the unlock, to be compared with the version found after it.
        const std::optional<matrix::trust::key_backup::BackupVersion> before = await(matrix::trust::key_backup::fetchCurrent(crypto));
        QVERIFY(before);
        unlockFromTheScreen(*app, recoveryKey, QStringLiteral("interop-unlocked-recovery-key"));
        // Without this return the test would go on after a failed unlock and report later failures
        // that only follow from it.
        if (QTest::currentTestFailed())
            return;
        QVERIFY(crossSignedForReference(*reference, user, app->container().read(activeMatrixClientProvider)->deviceId()));
        // Unlocking has to adopt the backup it finds. A setup that made a new one would show
        // another version here and leave the reference client on a replaced backup.
        QCOMPARE(await(matrix::trust::key_backup::fetchCurrent(crypto))->version, before->version);

        QVERIFY(openRoom(*app, roomId));
        // The row is looked up again on each try, since the list may still be loading or
        // rebuilding its items. Until the message is shown the result is empty, which differs from
        // the body and keeps the comparison trying.
        QTRY_COMPARE_WITH_TIMEOUT(visibleItem(shownMessageRow(*app, eventId), QStringLiteral("messageText"))
                                      ? visibleItem(shownMessageRow(*app, eventId), QStringLiteral("messageText"))->property("body").toString()
                                      : QString(),
                                  body, serverWait);
    }

    // Types the passphrase into the same field that took the recovery key. It sends no message and
    // compares no backup; the proof is that the reference client counts the session as
    // cross-signed.
    void thePassphraseUnlocks()
    {
        const TestUser user = registerUser(QStringLiteral("refwindowphrase"));
        std::unique_ptr<ReferenceClient> reference = loggedInReference(user);
        run(*reference, QStringLiteral("setUpSecurity"),
            {{QStringLiteral("password"), user.password}, {QStringLiteral("passphrase"), passphrase}});
        std::unique_ptr<AppDriver> app = signedIn(user);
        QVERIFY(app);
        unlockFromTheScreen(*app, passphrase, QStringLiteral("interop-unlocked-passphrase"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(crossSignedForReference(*reference, user, app->container().read(activeMatrixClientProvider)->deviceId()));
    }
};

// This test opens a real window and therefore needs the GUI application object, unlike tests that
// run with QTEST_GUILESS_MAIN.
QTEST_MAIN(InteropTrustWindowTest)
#include "tst_interop_trust_window.moc"
