// The device-trust screens in the real window, signed in to the test
// homeserver: an account whose other session set encryption up is unlocked
// with the recovery key from the verification screen (nothing is replaced),
// the recovery key screen checks the key, the device list renames and signs
// out the other session (its menu opened by pointer and by keyboard); a
// confirmed "Reset Keys" replaces keys another session made, through the
// server's password step, its progress told line by line; a fresh account
// is set up from the screen; and a set-up whose dialog was closed after it
// stalled shows its recovery key once it ends.

#include "features/accounts/app_driver.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/verification/presentation/providers/verification_provider.h"
#include "matrix/trust/encryption_setup.h"
#include "matrix/trust/cross_signing.h"
#include "matrix/trust/key_backup.h"
#include "matrix/trust/secret_storage.h"
#include "matrix/trust_test_support.h"
#include "support/holding_relay.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QtQml>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

constexpr int serverWait = 60000;

} // namespace

class DeviceTrustScreensTest : public QObject
{
    Q_OBJECT

    TrustDevices m_devices;
    TestUser m_user;
    std::unique_ptr<TrustDevice> m_other;
    QString m_recoveryKey;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppDriver> m_app;
    QStringList m_progressLines; // each line the set-up showed

    std::shared_ptr<matrix::e2ee::ClientCrypto> programCrypto(AppDriver &app)
    {
        const auto client = app.container().read(activeMatrixClientProvider);
        return client ? matrix::e2ee::ClientCrypto::of(*client) : nullptr;
    }

    std::unique_ptr<AppDriver> signedIn(const TestUser &user, const QString &file)
    {
        auto app = std::make_unique<AppDriver>(m_dir->filePath(file));
        app->window()->resize(400, 800);
        app->signIn(testHomeserver().toString(), user.localpart, user.password);
        AppDriver *raw = app.get();
        if (!QTest::qWaitFor([&] { return programCrypto(*raw) != nullptr; }, 30000))
            return nullptr;
        return app;
    }

    void openVerificationScreen(AppDriver &app)
    {
        app.container().read(routerProvider)->go(QStringLiteral("/settings/verification"));
        QVERIFY(app.waitForLocation(QStringLiteral("/settings/verification")));
        QVERIFY(app.waitFor(QStringLiteral("verificationScreen")));
    }

    // The master key the server publishes for the device's user, as the
    // device reads it now.
    static QString masterKeyOf(TrustDevice &device)
    {
        await(matrix::trust::cross_signing::fetchOwnKeys(device.crypto));
        const auto master = device.machine().identities().key(device.client->userId(), matrix::trust::masterUsage);
        return master ? master->publicKey : QString();
    }

    // The key with its last character changed: a key of the same look that
    // opens nothing (a fixed last character would be the key itself now
    // and then).
    static QString wrongKey(const QString &key)
    {
        return key.left(key.size() - 1) + (key.endsWith(QLatin1Char('x')) ? QLatin1Char('y') : QLatin1Char('x'));
    }

    static QString textOf(AppDriver &app, const QString &name)
    {
        QQuickItem *item = app.item(name);
        return item ? item->property("text").toString() : QString();
    }

    bool hasDeviceNamed(const QString &name)
    {
        const QList<QQuickItem *> names = m_app->items(QStringLiteral("deviceName"));
        return std::any_of(names.begin(), names.end(),
                           [&](QQuickItem *item) { return item->property("text").toString() == name; });
    }

    // Moves the keyboard focus with Tab to the item of that name.
    bool tabTo(const QString &objectName)
    {
        for (int i = 0; i < 80; ++i) {
            if (m_app->focusedName() == objectName)
                return true;
            m_app->press(Qt::Key_Tab);
        }
        return false;
    }

    // Opens the device's menu as a user chooses: a click on its button, or
    // from the keyboard the menu key on its row (`byKeyboard`), then takes
    // the entry by click or by the arrows and Return.
    void chooseFromDeviceMenu(const QString &deviceId, const QString &entry, bool byKeyboard)
    {
        if (!byKeyboard) {
            m_app->click(QStringLiteral("deviceMenu_") + deviceId);
            m_app->click(entry);
            return;
        }
        // A pointer left over the menu's place by an earlier click would
        // mark the entry beneath it as the menu opens, and Down would start
        // from there: a keyboard user's pointer rests elsewhere. The rename
        // dialog of an earlier step gives the focus back where it found it
        // once it has faded out, which on a slow machine is after the menu
        // has opened: a user goes on once it has gone.
        QTest::mouseMove(m_app->window(), QPoint(1, 1));
        QTRY_VERIFY(!m_app->popupShown(QStringLiteral("renameDeviceDialog")));
        const QString row = QStringLiteral("deviceRow_") + deviceId;
        QVERIFY(tabTo(row));
        m_app->screenshot(QStringLiteral("device-row-focused"));
        m_app->press(Qt::Key_Menu);
        // Keys reach the menu once it has opened, which on a slow machine
        // comes well after it is drawn; Down then walks its entries, each
        // step once the last one has moved the focus.
        QVERIFY(m_app->waitForPopup(QStringLiteral("deviceActionsMenu")));
        QTRY_VERIFY_WITH_TIMEOUT(focusInPopup(QStringLiteral("deviceActionsMenu")), serverWait);
        for (int step = 0; step < 4 && m_app->focusedName() != entry; ++step) {
            const QString before = m_app->focusedName();
            m_app->press(Qt::Key_Down);
            QTRY_VERIFY2_WITH_TIMEOUT(m_app->focusedName() != before, qPrintable(before + QStringLiteral(" stayed, wanted ") + entry),
                                      serverWait);
        }
        QCOMPARE(m_app->focusedName(), entry);
        m_app->press(Qt::Key_Return);
    }

    // The item of the open popup of that name, which holds its content, its
    // background, its header and its footer.
    QQuickItem *popupItem(const QString &popupName)
    {
        QObject *popup = m_app->popup(popupName, true);
        const QQuickItem *content = popup ? popup->property("contentItem").value<QQuickItem *>() : nullptr;
        return content ? content->parentItem() : nullptr;
    }

    // Whether the keyboard focus lies inside the open popup of that name.
    bool focusInPopup(const QString &popupName)
    {
        const QQuickItem *root = popupItem(popupName);
        const QQuickItem *focused = m_app->focused();
        return root && focused && (root == focused || root->isAncestorOf(focused));
    }

    // Presses the confirming button of the dialog of that name once the
    // dialog has opened: during its entrance (long on a busy machine) the
    // button is not yet where it ends, and another dialog's button may
    // still be fading out.
    void confirmDialog(const QString &dialogName)
    {
        QVERIFY2(m_app->waitForPopup(dialogName, serverWait), qPrintable(dialogName));
        const QQuickItem *root = popupItem(dialogName);
        QQuickItem *confirm = nullptr;
        for (QQuickItem *button : m_app->items(QStringLiteral("dialogConfirm"))) {
            if (root && root->isAncestorOf(button))
                confirm = button;
        }
        m_app->clickItem(confirm, dialogName);
    }

    QString snackBarText(AppDriver &app, const QString &name)
    {
        QObject *bar = app.popup(name, true);
        return bar ? bar->property("message").toString() : QString();
    }

public Q_SLOTS:
    // Keeps the set-up's progress line each time it changes.
    void noteProgress()
    {
        m_progressLines.append(sender()->property("text").toString());
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        QStandardPaths::setTestModeEnabled(true);
        m_user = registerUser(QStringLiteral("trustscreens"));
        m_other = m_devices.open(QStringLiteral("trust-screens-other.sqlite"), m_user);
        m_recoveryKey = await(matrix::trust::encryption_setup::setUp(m_other->crypto, promptAnswering(m_user.password), {}));
        m_dir = std::make_unique<QTemporaryDir>();
        m_app = signedIn(m_user, QStringLiteral("ostrel_app.sqlite"));
        QVERIFY(m_app);
    }

    void cleanupTestCase()
    {
        m_app.reset();
        m_other.reset();
        m_devices.forget();
    }

    // Keys made elsewhere are unlocked, never replaced: "Reset Keys" asks
    // first and its "Cancel" changes nothing; a wrong key says so.
    void existingKeysAreUnlockedWithTheRecoveryKey()
    {
        openVerificationScreen(*m_app);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*m_app, QStringLiteral("verificationStatusTitle")),
                                  QStringLiteral("Session Not Verified"), serverWait);
        m_app->screenshot(QStringLiteral("verification-screen-unverified"));
        const std::optional<matrix::trust::key_backup::BackupVersion> backup =
            await(matrix::trust::key_backup::fetchCurrent(m_other->crypto));
        QVERIFY(backup);

        m_app->click(QStringLiteral("resetKeysButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("resetKeysDialog")));
        m_app->screenshot(QStringLiteral("verification-reset-warning"));
        m_app->click(QStringLiteral("dialogCancel"));
        QTRY_VERIFY(!m_app->popupOpen(QStringLiteral("resetKeysDialog")));

        m_app->click(QStringLiteral("useRecoveryKeyButton"));
        QVERIFY(m_app->waitFor(QStringLiteral("setupUnlockField"), serverWait));
        m_app->type(QStringLiteral("setupUnlockField"), QStringLiteral("EsTc 9Xk2 not the key"));
        m_app->press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*m_app, QStringLiteral("setupUnlockError")),
                                  QStringLiteral("Invalid recovery key or passphrase. Please try again."), serverWait);
        m_app->screenshot(QStringLiteral("verification-unlock-wrong"));
        m_app->type(QStringLiteral("setupUnlockField"), QStringLiteral("  ") + m_recoveryKey + QStringLiteral(" "));
        m_app->click(QStringLiteral("setupConfirmButton"));
        QVERIFY(m_app->waitFor(QStringLiteral("setupSummary"), serverWait));
        m_app->screenshot(QStringLiteral("verification-unlocked"));
        m_app->click(QStringLiteral("setupConfirmButton"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*m_app, QStringLiteral("verificationStatusTitle")),
                                  QStringLiteral("Session Verified"), serverWait);
        QCOMPARE(await(matrix::trust::key_backup::fetchCurrent(m_other->crypto))->version, backup->version);
        QVERIFY(matrix::trust::cross_signing::heldKeys(programCrypto(*m_app)->machine()));
    }

    // Whitespace around the key is dropped; a wrong key leaves the entry.
    void theRecoveryKeyScreenChecksTheKey()
    {
        openVerificationScreen(*m_app);
        QVERIFY(tabTo(QStringLiteral("recoveryKeyRow")));
        m_app->press(Qt::Key_Return);
        // Typed once the screen has come to rest: on a busy machine the key
        // typed during its entrance was never checked.
        QVERIFY(m_app->waitForSettled([&] { return m_app->item(QStringLiteral("recoveryKeyField")); }, serverWait));
        m_app->type(QStringLiteral("recoveryKeyField"), wrongKey(m_recoveryKey));
        m_app->press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(snackBarText(*m_app, QStringLiteral("recoveryKeySnackBar")),
                                  QStringLiteral("Invalid recovery key. Please try again."), serverWait);
        QVERIFY(!m_app->item(QStringLiteral("recoveryKeyVerified")));

        m_app->type(QStringLiteral("recoveryKeyField"), QStringLiteral(" ") + m_recoveryKey + QStringLiteral("  "));
        m_app->click(QStringLiteral("verifyKeyButton"));
        QVERIFY(m_app->waitFor(QStringLiteral("recoveryKeyVerified"), serverWait));
        QCOMPARE(textOf(*m_app, QStringLiteral("shownRecoveryKey")), m_recoveryKey);
        m_app->screenshot(QStringLiteral("recovery-key-verified"));
        m_app->click(QStringLiteral("toggleKeyButton"));
        QCOMPARE(textOf(*m_app, QStringLiteral("shownRecoveryKey")), QString(24, QChar(0x2022)));
        m_app->click(QStringLiteral("copyKeyButton"));
        QCOMPARE(QGuiApplication::clipboard()->text(), m_recoveryKey);
        QGuiApplication::clipboard()->clear();
        m_app->container().read(routerProvider)->pop();
    }

    // Both sessions are listed; the other one is renamed (a name the server
    // cannot keep is refused first) and signed out with the password after
    // a wrong one: its token no longer works.
    void theDeviceListRenamesAndSignsOutTheOtherSession()
    {
        openVerificationScreen(*m_app);
        const QString otherId = m_other->client->deviceId();
        const QString ownId = m_app->container().read(activeMatrixClientProvider)->deviceId();
        QVERIFY(m_app->waitFor(QStringLiteral("deviceRow_") + otherId, serverWait));
        QVERIFY(m_app->scrollIntoView(QStringLiteral("deviceRow_") + otherId));
        m_app->screenshot(QStringLiteral("device-list"));
        const QList<QQuickItem *> subtitles = m_app->items(QStringLiteral("deviceSubtitle"));
        QVERIFY(std::any_of(subtitles.begin(), subtitles.end(), [&](QQuickItem *item) {
            return item->property("text").toString().startsWith(ownId + QStringLiteral(" (this device) - Cross-signed"));
        }));

        const auto rename = [&](const QString &name, bool byKeyboard) {
            chooseFromDeviceMenu(otherId, QStringLiteral("renameDeviceItem"), byKeyboard);
            m_app->type(QStringLiteral("deviceNameField"), name);
            m_app->press(Qt::Key_Return);
        };
        rename(QString(101, QLatin1Char('n')), false);
        QTRY_COMPARE(snackBarText(*m_app, QStringLiteral("verificationSnackBar")),
                     QStringLiteral("Failed to rename device: A device name can be at most 100 characters long"));
        rename(QStringLiteral("Old laptop"), true);
        QTRY_COMPARE_WITH_TIMEOUT(snackBarText(*m_app, QStringLiteral("verificationSnackBar")),
                                  QStringLiteral("Device renamed to \"Old laptop\""), serverWait);
        QTRY_VERIFY_WITH_TIMEOUT(hasDeviceNamed(QStringLiteral("Old laptop")), serverWait);

        const auto askToSignOut = [&](bool byKeyboard) {
            chooseFromDeviceMenu(otherId, QStringLiteral("signOutDeviceItem"), byKeyboard);
            confirmDialog(QStringLiteral("signOutDeviceDialog"));
            QVERIFY(m_app->waitForPopup(QStringLiteral("authPasswordDialog"), serverWait));
        };
        const auto enterPassword = [&](const QString &password) {
            m_app->type(QStringLiteral("authPasswordField"), password);
            m_app->press(Qt::Key_Return);
        };
        // Escape in the password step ends the sign-out without a word.
        askToSignOut(true);
        m_app->press(Qt::Key_Escape);
        QTRY_VERIFY(!m_app->popupShown(QStringLiteral("authPasswordDialog")));
        QVERIFY(m_app->item(QStringLiteral("deviceRow_") + otherId));
        // A wrong password is asked for again in the same dialog, with what
        // was typed kept for another try.
        askToSignOut(false);
        enterPassword(QStringLiteral("not the password"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*m_app, QStringLiteral("authPasswordError")), QStringLiteral("Wrong password"),
                                  serverWait);
        QVERIFY(m_app->popupOpen(QStringLiteral("authPasswordDialog")));
        QCOMPARE(textOf(*m_app, QStringLiteral("authPasswordField")), QStringLiteral("not the password"));
        QTRY_COMPARE(m_app->focusedName(), QStringLiteral("authPasswordField"));
        QVERIFY(!snackBarText(*m_app, QStringLiteral("verificationSnackBar")).startsWith(QStringLiteral("Failed")));
        m_app->screenshot(QStringLiteral("device-sign-out-wrong-password"));
        enterPassword(m_user.password);
        QTRY_COMPARE_WITH_TIMEOUT(snackBarText(*m_app, QStringLiteral("verificationSnackBar")),
                                  QStringLiteral("Session \"Old laptop\" signed out"), serverWait);
        QTRY_VERIFY(!m_app->popupShown(QStringLiteral("authPasswordDialog")));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("deviceRow_") + otherId), serverWait);
        matrix::HttpRequest whoami = matrix::HttpRequest::get(matrix::ApiPath::clientV3().lit(u"account/whoami"));
        QVERIFY(failureOf(m_other->client->transport().sendJson(std::move(whoami))).contains(QStringLiteral("token")));
    }

    // A session whose published keys fail their checks (here: signed by
    // no key of its own) is listed as "Blocked".
    void aDeviceWhoseKeysFailTheirChecksIsBlocked()
    {
        openVerificationScreen(*m_app);
        std::unique_ptr<matrix::MatrixClient> forged = loggedInClient(*m_dir, QStringLiteral("forged.sqlite"), m_user);
        const QString deviceId = forged->deviceId();
        const QString key(43, QLatin1Char('A'));
        const QJsonObject deviceKeys{
            {QStringLiteral("user_id"), m_user.userId()},
            {QStringLiteral("device_id"), deviceId},
            {QStringLiteral("algorithms"), QJsonArray{QStringLiteral("m.olm.v1.curve25519-aes-sha2")}},
            {QStringLiteral("keys"), QJsonObject{{QStringLiteral("curve25519:") + deviceId, key},
                                                 {QStringLiteral("ed25519:") + deviceId, key}}},
            {QStringLiteral("signatures"),
             QJsonObject{{m_user.userId(), QJsonObject{{QStringLiteral("ed25519:") + deviceId, QString(86, QLatin1Char('A'))}}}}}};
        matrix::HttpRequest upload = matrix::HttpRequest::post(matrix::ApiPath::clientV3().lit(u"keys/upload"),
                                                               {{QStringLiteral("device_keys"), deviceKeys}});
        await(forged->transport().sendJson(std::move(upload)));

        const QString row = QStringLiteral("deviceRow_") + deviceId;
        QVERIFY(m_app->waitFor(row, serverWait));
        QVERIFY(m_app->scrollIntoView(row));
        QQuickItem *subtitle = nullptr;
        for (QQuickItem *item : m_app->items(QStringLiteral("deviceSubtitle"))) {
            if (m_app->item(row)->isAncestorOf(item))
                subtitle = item;
        }
        QVERIFY(subtitle);
        QVERIFY2(subtitle->property("text").toString().startsWith(deviceId + QStringLiteral(" - Blocked")),
                 qPrintable(subtitle->property("text").toString()));
        m_app->screenshot(QStringLiteral("device-list-blocked"));
        await(forged->logout());
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(row), serverWait);
    }

    // "Reset Keys", confirmed after its warning and with the password,
    // replaces the keys another session made: a new recovery key that opens
    // the new secret storage, a new master key and backup, and this session
    // verified by them.
    void aConfirmedResetReplacesTheKeys()
    {
        const TestUser user = registerUser(QStringLiteral("resettrust"));
        std::unique_ptr<TrustDevice> other = m_devices.open(QStringLiteral("trust-screens-reset.sqlite"), user);
        const QString oldKey = await(matrix::trust::encryption_setup::setUp(other->crypto, promptAnswering(user.password), {}));
        const QString oldMaster = masterKeyOf(*other);
        const std::optional<matrix::trust::key_backup::BackupVersion> oldBackup =
            await(matrix::trust::key_backup::fetchCurrent(other->crypto));
        QVERIFY(!oldMaster.isEmpty() && oldBackup);
        m_app.reset();
        m_app = signedIn(user, QStringLiteral("ostrel_reset.sqlite"));
        QVERIFY(m_app);
        openVerificationScreen(*m_app);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*m_app, QStringLiteral("verificationStatusTitle")),
                                  QStringLiteral("Session Not Verified"), serverWait);

        // Each line the set-up shows, in order.
        m_progressLines.clear();
        QObject *setup = m_app->popup(QStringLiteral("encryptionSetupDialog"));
        QQuickItem *progress = setup ? setup->findChild<QQuickItem *>(QStringLiteral("encryptionSetupProgress")) : nullptr;
        QVERIFY(progress);
        QVERIFY(connect(progress, SIGNAL(textChanged(QString)), this, SLOT(noteProgress())));
        m_app->click(QStringLiteral("resetKeysButton"));
        confirmDialog(QStringLiteral("resetKeysDialog"));
        QVERIFY(m_app->waitFor(QStringLiteral("setupPasswordField"), serverWait));
        QTRY_COMPARE(m_app->focusedName(), QStringLiteral("setupPasswordField"));
        QCOMPARE(textOf(*m_app, QStringLiteral("encryptionSetupTitle")), QStringLiteral("Authentication Required"));
        m_app->screenshot(QStringLiteral("encryption-reset-password"));
        // A wrong password is asked for again, what was typed kept.
        m_app->type(QStringLiteral("setupPasswordField"), QStringLiteral("not the password"));
        m_app->press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*m_app, QStringLiteral("setupPasswordError")), QStringLiteral("Wrong password"),
                                  serverWait);
        QCOMPARE(textOf(*m_app, QStringLiteral("encryptionSetupTitle")), QStringLiteral("Authentication Required"));
        QCOMPARE(textOf(*m_app, QStringLiteral("setupPasswordField")), QStringLiteral("not the password"));
        QCOMPARE(masterKeyOf(*other), oldMaster);
        m_app->screenshot(QStringLiteral("encryption-reset-wrong-password"));
        m_app->type(QStringLiteral("setupPasswordField"), user.password);
        QCOMPARE(textOf(*m_app, QStringLiteral("setupConfirmButton")), QStringLiteral("Confirm"));
        m_app->click(QStringLiteral("setupConfirmButton"));
        QVERIFY(m_app->waitFor(QStringLiteral("setupRecoveryKey"), serverWait));
        const QStringList expectedLines{QStringLiteral("Checking your encryption keys..."),
                                        QStringLiteral("Setting up encryption..."),
                                        QStringLiteral("Creating security key..."),
                                        QStringLiteral("Setting up cross-signing..."),
                                        QStringLiteral("Waiting for authentication..."),
                                        QStringLiteral("Setting up cross-signing..."),
                                        QStringLiteral("Setting up key backup...")};
        QCOMPARE(m_progressLines, expectedLines);
        const QString newKey = textOf(*m_app, QStringLiteral("setupRecoveryKey"));
        QVERIFY(!newKey.isEmpty() && newKey != oldKey);
        m_app->screenshot(QStringLiteral("encryption-reset-done"));
        m_app->click(QStringLiteral("setupConfirmButton"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*m_app, QStringLiteral("verificationStatusTitle")),
                                  QStringLiteral("Session Verified"), serverWait);

        const QString newMaster = masterKeyOf(*other);
        QVERIFY(!newMaster.isEmpty() && newMaster != oldMaster);
        const std::optional<matrix::trust::key_backup::BackupVersion> newBackup =
            await(matrix::trust::key_backup::fetchCurrent(other->crypto));
        QVERIFY(newBackup && newBackup->version != oldBackup->version);
        QVERIFY(!await(matrix::trust::secret_storage::unlock(other->crypto->transport(), user.userId(), newKey)).keyId.isEmpty());
    }

    // A fresh account is set up at once and shows its new recovery key.
    void aFreshAccountIsSetUpFromTheScreen()
    {
        const TestUser fresh = registerUser(QStringLiteral("freshtrust"));
        m_app.reset();
        m_app = signedIn(fresh, QStringLiteral("ostrel_fresh.sqlite"));
        QVERIFY(m_app);
        openVerificationScreen(*m_app);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*m_app, QStringLiteral("verificationStatusTitle")),
                                  QStringLiteral("Encryption Not Set Up"), serverWait);
        m_app->screenshot(QStringLiteral("verification-screen-fresh"));

        // The server takes an account's first cross-signing keys without
        // asking for the password.
        const auto crypto = programCrypto(*m_app);
        m_app->click(QStringLiteral("setUpEncryptionButton"));
        QVERIFY(m_app->waitFor(QStringLiteral("setupRecoveryKey"), serverWait));
        const QString key = textOf(*m_app, QStringLiteral("setupRecoveryKey"));
        QVERIFY(!key.isEmpty());
        m_app->screenshot(QStringLiteral("encryption-setup-done"));
        m_app->click(QStringLiteral("setupCopyButton"));
        QCOMPARE(QGuiApplication::clipboard()->text(), key);
        QGuiApplication::clipboard()->clear();
        m_app->click(QStringLiteral("setupConfirmButton"));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*m_app, QStringLiteral("verificationStatusTitle")),
                                  QStringLiteral("Session Verified"), serverWait);
        const matrix::trust::encryption_setup::EncryptionStatus status =
            await(matrix::trust::encryption_setup::fetchStatus(crypto));
        QVERIFY(status.crossSigning && status.secretStorage && status.keyBackup);
        QVERIFY(!await(matrix::trust::secret_storage::unlock(crypto->transport(), fresh.userId(), key)).keyId.isEmpty());
    }

    // A set-up that stalled and whose dialog was closed goes on, and shows
    // its new recovery key when it ends: the keys it left on the server open
    // with that key alone. The key backup's request is held back meanwhile.
    void aSetUpClosedAfterItStalledStillShowsItsKey()
    {
        const TestUser user = registerUser(QStringLiteral("stalltrust"));
        m_app.reset();
        m_app = signedIn(user, QStringLiteral("ostrel_stall.sqlite"));
        QVERIFY(m_app);
        // From now on the program's requests pass the relay.
        HoldingRelay relay(testHomeserver());
        m_app->container().read(activeMatrixClientProvider)->setHomeserver(relay.url());
        openVerificationScreen(*m_app);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*m_app, QStringLiteral("verificationStatusTitle")),
                                  QStringLiteral("Encryption Not Set Up"), serverWait);

        relay.hold("POST /_matrix/client/v3/room_keys/version ");
        m_app->click(QStringLiteral("setUpEncryptionButton"));
        QTRY_VERIFY_WITH_TIMEOUT(relay.holding(), serverWait);
        QTRY_COMPARE(textOf(*m_app, QStringLiteral("encryptionSetupProgress")), QStringLiteral("Setting up key backup..."));
        m_app->screenshot(QStringLiteral("encryption-setup-backup-step"));
        m_app->container().read(deviceTrustProvider)->setup()->setStallTimeout(1);
        QVERIFY(m_app->waitFor(QStringLiteral("setupError"), serverWait));
        QCOMPARE(textOf(*m_app, QStringLiteral("encryptionSetupTitle")), QStringLiteral("Setup Failed"));
        m_app->click(QStringLiteral("setupConfirmButton"));
        QTRY_VERIFY(!m_app->popupShown(QStringLiteral("encryptionSetupDialog")));

        relay.release();
        QVERIFY(m_app->waitFor(QStringLiteral("setupRecoveryKey"), serverWait));
        QCOMPARE(textOf(*m_app, QStringLiteral("encryptionSetupTitle")), QStringLiteral("Encryption Set Up"));
        const QString key = textOf(*m_app, QStringLiteral("setupRecoveryKey"));
        m_app->screenshot(QStringLiteral("encryption-setup-late-key"));
        const auto crypto = programCrypto(*m_app);
        QVERIFY(!await(matrix::trust::secret_storage::unlock(crypto->transport(), user.userId(), key)).keyId.isEmpty());
        m_app->click(QStringLiteral("setupConfirmButton"));
        QTRY_VERIFY(!m_app->popupShown(QStringLiteral("encryptionSetupDialog")));
    }

    // With no other session signed in, "Verify" asks for the recovery key:
    // a wrong one shows why under the typed text, the right one verifies.
    void withoutAnotherSessionTheBannerAsksForTheRecoveryKey()
    {
        const TestUser alone = registerUser(QStringLiteral("alonetrust"));
        QString recoveryKey;
        {
            std::unique_ptr<TrustDevice> gone = m_devices.open(QStringLiteral("trust-screens-gone.sqlite"), alone);
            recoveryKey = await(matrix::trust::encryption_setup::setUp(gone->crypto, promptAnswering(alone.password), {}));
            await(gone->client->logout());
        }
        m_app.reset();
        m_app = signedIn(alone, QStringLiteral("ostrel_alone.sqlite"));
        QVERIFY(m_app);
        QVERIFY(m_app->waitFor(QStringLiteral("verificationBanner"), serverWait));
        m_app->click(QStringLiteral("verificationBannerVerify"));
        QVERIFY(m_app->waitFor(QStringLiteral("ssssKeyField")));
        QTRY_COMPARE(m_app->focusedName(), QStringLiteral("ssssKeyField"));
        QVERIFY(textOf(*m_app, QStringLiteral("ssssErrorText")).startsWith(QStringLiteral("No other session")));
        const QString wrong = wrongKey(recoveryKey);
        m_app->type(QStringLiteral("ssssKeyField"), wrong);
        m_app->press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*m_app, QStringLiteral("ssssErrorText")),
                                  QStringLiteral("Invalid recovery key. Please try again."), serverWait);
        QCOMPARE(textOf(*m_app, QStringLiteral("ssssKeyField")), wrong);
        m_app->screenshot(QStringLiteral("verification-recovery-key-wrong"));
        m_app->type(QStringLiteral("ssssKeyField"), recoveryKey);
        m_app->press(Qt::Key_Return);
        QVERIFY(m_app->waitFor(QStringLiteral("verificationDoneDialog"), serverWait));
        m_app->press(Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("verificationOverlay")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->item(QStringLiteral("verificationBanner")), serverWait);
    }
};

QTEST_MAIN(DeviceTrustScreensTest)
#include "tst_device_trust_screens.moc"
