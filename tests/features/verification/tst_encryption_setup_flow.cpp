// The encryption set-up dialog's flow on the test homeserver, for an account
// whose keys exist: they are offered for unlocking first, and replaced only
// by the reset, which the server lets through only with the password; a
// wrong password is asked for again, and a cancelled one changes nothing.

#include "features/verification/presentation/providers/encryption_setup_flow.h"
#include "matrix/trust/cross_signing.h"
#include "matrix/trust/encryption_setup.h"
#include "matrix/trust/key_backup.h"
#include "matrix/trust_test_support.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::matrix::test;
using Step = EncryptionSetupFlow::Step;

namespace {

// An upper bound in milliseconds for a wait on the server, not a fixed delay: the QTRY macros poll
// and go on as soon as their condition holds.
constexpr int serverWait = 60000;

} // namespace

class EncryptionSetupFlowTest : public QObject
{
    Q_OBJECT

    TrustDevices m_devices;

    // What tells one set of keys from another: a reset has to change both values, and a cancelled
    // reset neither.
    struct Keys
    {
        QString master;
        QString backup;
    };

    // Reads the account's keys through the given device. The fetch is awaited first because the
    // identity lookup after it reads what the device's machine holds, which may predate a change
    // made by another device.
    static Keys keysOf(TrustDevice &device)
    {
        await(matrix::trust::cross_signing::fetchOwnKeys(device.crypto));
        const auto master = device.machine().identities().key(device.client->userId(), matrix::trust::masterUsage);
        const auto backup = await(matrix::trust::key_backup::fetchCurrent(device.crypto));
        // A missing key or backup becomes a null string, so a caller can compare two results
        // without unwrapping optionals.
        return {master ? master->publicKey : QString(), backup ? backup->version : QString()};
    }

private Q_SLOTS:
    // Qt Test runs no test function after initTestCase() has skipped, so this one check covers the
    // whole class, even the test that needs no server.
    void initTestCase() { SKIP_WITHOUT_HOMESERVER(); }
    void cleanupTestCase() { m_devices.forget(); }

    void withoutEncryptionItFailsAtOnce()
    {
        // With a null client the failure is set inside start() itself, so the step is compared
        // without a wait.
        EncryptionSetupFlow flow(nullptr);
        flow.start();
        QCOMPARE(flow.step(), Step::Failed);
        QCOMPARE(flow.error(), QStringLiteral("Encryption is not enabled on this client."));
    }

    // A set-up without progress shows as failed; closed then, it still goes
    // on, and once it ends it is done with its recovery key: without the key
    // the keys it left on the server are lost.
    void aStalledSetUpThatWasClosedStillShowsItsKey()
    {
        const TestUser user = registerUser(QStringLiteral("stallflow"));
        std::unique_ptr<TrustDevice> device = m_devices.open(QStringLiteral("stall.sqlite"), user);
        // The device keeps ownership of its client; the empty deleter stops this pointer from
        // deleting it a second time. The device is declared before the flow and so outlives it, as
        // locals are destroyed in reverse order.
        const std::shared_ptr<matrix::MatrixClient> client(device->client.get(), [](matrix::MatrixClient *) {});
        EncryptionSetupFlow flow(client);
        // Setting up takes round trips to the server, so a timeout this short runs out while the
        // work is still going on.
        flow.setStallTimeout(1);
        QList<Step> steps;
        QString stallError;
        connect(&flow, &EncryptionSetupFlow::changed, &flow, [&] {
            steps.append(flow.step());
            // Keeps the text of the first failure, since the error is read again only after the
            // flow has moved on. The check for an empty text also means that close() is queued
            // once.
            if (flow.step() == Step::Failed && stallError.isEmpty()) {
                stallError = flow.error();
                // Queued, so that close() runs after the flow has finished emitting changed() and
                // does not re-enter it from its own signal.
                QMetaObject::invokeMethod(&flow, &EncryptionSetupFlow::close, Qt::QueuedConnection);
            }
        });
        flow.start();
        QTRY_COMPARE_WITH_TIMEOUT(flow.step(), Step::Done, serverWait);
        QCOMPARE(stallError, QStringLiteral("Encryption setup timed out. Please try again."));
        // How many steps come before the close depends on timing, so the comparison starts at the
        // first Idle: Working, Failed, Idle, Done is cut to Idle, Done. A Working or Failed
        // reported after the close would make it fail.
        QCOMPARE(steps.mid(steps.indexOf(Step::Idle)), (QList<Step>{Step::Idle, Step::Done}));
        QVERIFY(!flow.recoveryKey().isEmpty());
    }

    void existingKeysAreReplacedOnlyByAResetWithThePassword()
    {
        // Two devices of one account: the first creates the keys and later reads them back as an
        // observer, while the second runs the flow and finds them already there.
        const TestUser user = registerUser(QStringLiteral("resetflow"));
        std::unique_ptr<TrustDevice> first = m_devices.open(QStringLiteral("reset-first.sqlite"), user);
        const QString oldKey = await(matrix::trust::encryption_setup::setUp(first->crypto, promptAnswering(user.password), {}));
        const Keys before = keysOf(*first);
        std::unique_ptr<TrustDevice> second = m_devices.open(QStringLiteral("reset-second.sqlite"), user);
        const std::shared_ptr<matrix::MatrixClient> client(second->client.get(), [](matrix::MatrixClient *) {});
        EncryptionSetupFlow flow(client);

        flow.start();
        QTRY_COMPARE_WITH_TIMEOUT(flow.step(), Step::Existing, serverWait);
        flow.unlock(QStringLiteral("EsTc 9Xk2 not the key"));
        // The step is Existing both before and after a failed unlock, so it cannot show that the
        // attempt has ended; isBusy() can.
        QTRY_VERIFY_WITH_TIMEOUT(!flow.isBusy(), serverWait);
        QCOMPARE(flow.step(), Step::Existing);
        QCOMPARE(flow.error(), QStringLiteral("Invalid recovery key or passphrase. Please try again."));

        // A wrong password is asked for again; a cancel then ends the reset,
        // with nothing replaced.
        flow.start();
        QTRY_COMPARE_WITH_TIMEOUT(flow.step(), Step::Existing, serverWait);
        flow.reset();
        QTRY_COMPARE_WITH_TIMEOUT(flow.auth()->stage(), QStringLiteral("password"), serverWait);
        flow.auth()->submitPassword(QStringLiteral("not the password"));
        // The server's answer needs the event loop, which has not run since the submit, so the
        // prompt must still be sending here.
        QVERIFY(flow.auth()->isSending());
        QTRY_COMPARE_WITH_TIMEOUT(flow.auth()->error(), QStringLiteral("Wrong password"), serverWait);
        QCOMPARE(flow.auth()->stage(), QStringLiteral("password"));
        QVERIFY(!flow.auth()->isSending());
        // The flow stays at Working while the password is asked for again; a wrong password alone
        // does not fail the set-up.
        QCOMPARE(flow.step(), Step::Working);
        flow.auth()->cancel();
        QTRY_COMPARE_WITH_TIMEOUT(flow.step(), Step::Failed, serverWait);
        QCOMPARE(flow.error(), QStringLiteral("Encryption setup failed. Please try again."));
        // Read through the first device, which fetches again, so the comparison is with the
        // server's state and not with what the cancelled flow remembers.
        const Keys now = keysOf(*first);
        QCOMPARE(now.master, before.master);
        QCOMPARE(now.backup, before.backup);

        // A failed flow can be started again on the same object, and finds the old keys still in
        // place.
        flow.start();
        QTRY_COMPARE_WITH_TIMEOUT(flow.step(), Step::Existing, serverWait);
        flow.reset();
        QTRY_COMPARE_WITH_TIMEOUT(flow.auth()->stage(), QStringLiteral("password"), serverWait);
        flow.auth()->submitPassword(user.password);
        QTRY_COMPARE_WITH_TIMEOUT(flow.step(), Step::Done, serverWait);
        QVERIFY(!flow.recoveryKey().isEmpty());
        QVERIFY(flow.recoveryKey() != oldKey);
        const Keys after = keysOf(*first);
        QVERIFY(after.master != before.master);
        QVERIFY(after.backup != before.backup);
        // The recovery key is held for display until the flow is closed, and close() drops it.
        flow.close();
        QCOMPARE(flow.recoveryKey(), QString());
    }
};

QTEST_GUILESS_MAIN(EncryptionSetupFlowTest)
#include "tst_encryption_setup_flow.moc"
