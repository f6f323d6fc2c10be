/*
 * Runs one emoji verification between our device, for Erin, and the reference client, for Frank,
 * once for each side that may ask. Both users set up cross-signing, meet in a direct room and
 * learn each other's keys before the request is made. The two ways of asking join again as soon as
 * there is a flow on our side and a matching id on the other, and the comparison, confirmation and
 * trust checks are shared. The names of the device stores are collected on the way, so that their
 * keys can be removed at the end.
 */
#include "interop/reference_client.h"
#include "interop/sas_names.h"
#include "matrix/e2ee/pickle_key_store.h"
#include "matrix/trust/cross_signing.h"
#include "matrix/trust/encryption_setup.h"
#include "matrix/trust_test_support.h"
#include "matrix/verification/verifications.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace ostrel::interop::test;
using namespace ostrel::matrix;
using namespace ostrel::matrix::test;
using namespace ostrel::matrix::trust;
using namespace ostrel::matrix::verification;
using State = VerificationFlow::State;

// Verification of another user with the reference client, in a direct room
// between the two, both with cross-signing, asked by either side: after the emoji match, each side
// signs the other's master key, and then counts the other's devices as
// cross-signed.
class InteropUserVerificationTest : public QObject
{
    Q_OBJECT

private:
    // Holds the databases of both rows and deletes them together with the test object, after the
    // devices local to each row are gone.
    QTemporaryDir m_dir;
    // The keys belonging to a database are removed by name and not with the directory, so each
    // name has to be remembered until the cleanup.
    QStringList m_clientNames;

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        // Looks for the installed Node modules in the source tree, so a machine without them skips
        // the test instead of failing when the client is started.
        if (!QFileInfo(QStringLiteral(OSTREL_SOURCE_DIR "/tests/interop/reference/node_modules")).isDir())
            QSKIP("the reference client is not installed: run scripts/setup-interop");
    }

    // Runs after the last row, when no device is using its key any more. With no names collected,
    // the loop does nothing.
    void cleanupTestCase()
    {
        for (const QString &name : std::as_const(m_clientNames))
            await(e2ee::PickleKeyStore::remove(name));
    }

    void verifyingInADirectRoomCrossSignsBothUsers_data()
    {
        QTest::addColumn<bool>("weAsk");
        QTest::newRow("we ask") << true;
        QTest::newRow("the reference asks") << false;
    }
    void verifyingInADirectRoomCrossSignsBothUsers()
    {
        QFETCH(bool, weAsk);
        const TestUser erin = registerUser(QStringLiteral("erin"));
        const TestUser frank = registerUser(QStringLiteral("frank"));
        // Recorded before the device is opened, so the key is also removed when a later check
        // fails and ends the row early.
        m_clientNames.append(erin.localpart + QStringLiteral(".sqlite"));
        TrustDevice ours(m_dir, m_clientNames.last(), erin);
        const PasswordPrompt prompt = promptAnswering(erin.password);
        await(encryption_setup::setUp(ours.crypto, prompt, {}));

        ReferenceClient reference(QStringLiteral("frank"));
        // The device id in this reply is kept to ask about exactly this device before and after
        // the verification.
        const QString referenceDevice = run(reference, QStringLiteral("login"),
                                            {{QStringLiteral("homeserver"), testHomeserver().toString()},
                                             {QStringLiteral("user"), frank.localpart},
                                             {QStringLiteral("password"), frank.password}})
                                            .value(QStringLiteral("deviceId"))
                                            .toString();
        // Has to come before the wait for Frank's master key below, which does not exist until
        // this setup has published it.
        run(reference, QStringLiteral("setUpSecurity"), {{QStringLiteral("password"), frank.password}});

        const QString roomId = await(ours.client->startDirectChat(frank.userId(), true));
        run(reference, QStringLiteral("join"), {{QStringLiteral("roomId"), roomId}});
        // Each side knows the other's devices and master key first.
        ours.machine().trackUsers({frank.userId()});
        // Needs both the master key and a non-empty device list; each try lets maintain() do its
        // pending work first.
        QVERIFY(waitUntil([&] {
            await(ours.crypto->maintain());
            return ours.machine().identities().key(frank.userId(), masterUsage).has_value()
                && !ours.machine().devices(frank.userId()).isEmpty();
        }, 30000));
        run(reference, QStringLiteral("devices"), {{QStringLiteral("userId"), erin.userId()}});
        // Shows that the trust found at the end was not there beforehand.
        QVERIFY(!ours.machine().isDeviceVerified(frank.userId(), referenceDevice));

        VerificationFlow *flow = nullptr;
        QString flowId;
        // When we ask, the flow comes straight from our request and the reference must find it;
        // when the reference asks, the id comes from its reply and our flow from the signal.
        if (weAsk) {
            flow = await(ours.crypto->verifications().requestUser(roomId, frank.userId()));
            flowId = run(reference, QStringLiteral("waitForVerificationRequest")).value(QStringLiteral("flowId")).toString();
            run(reference, QStringLiteral("acceptVerification"), {{QStringLiteral("flowId"), flowId}});
        } else {
            // Set up ahead of the request, as the signal can arrive while the command is still
            // running.
            QSignalSpy requests(&ours.crypto->verifications(), &Verifications::requestReceived);
            flowId = run(reference, QStringLiteral("requestUserVerification"),
                         {{QStringLiteral("userId"), erin.userId()}, {QStringLiteral("roomId"), roomId}})
                         .value(QStringLiteral("flowId"))
                         .toString();
            // Checks for a request already recorded before waiting, because wait() only answers to
            // a new one.
            QVERIFY(!requests.isEmpty() || requests.wait(30000));
            flow = requests.first().first().value<VerificationFlow *>();
            flow->accept();
            run(reference, QStringLiteral("startSas"), {{QStringLiteral("flowId"), flowId}});
        }
        // Guards against the two sides being in different flows, for instance one left from an
        // earlier request; the commands below address the reference by this id.
        QCOMPARE(flowId, flow->flowId());
        QVERIFY(waitUntil([&] { return flow->state() == State::Comparing; }, 30000));
        const QJsonObject shown = run(reference, QStringLiteral("sasShown"), {{QStringLiteral("flowId"), flowId}});
        // The match that two people would check by eye. It comes before either confirmation, so
        // differing emoji end the test with nothing signed.
        QCOMPARE(namesOf(flow->emoji()), namesOf(shown.value(QStringLiteral("emoji")).toArray()));

        // One side's confirmation is not enough: Done is reached after the other's has arrived as
        // well.
        flow->confirm();
        run(reference, QStringLiteral("confirmSas"), {{QStringLiteral("flowId"), flowId}});
        QVERIFY(waitUntil([&] { return flow->state() == State::Done; }, 30000));
        // Asks the reference for its own view of the end, as it could have cancelled while our
        // side was already done.
        QCOMPARE(run(reference, QStringLiteral("verificationEnd"), {{QStringLiteral("flowId"), flowId}})
                     .value(QStringLiteral("phase"))
                     .toString(),
                 QStringLiteral("done"));

        // We signed Frank's master key: his device is cross-signed for us.
        QVERIFY(waitUntil([&] { return ours.machine().isMasterKeyTrusted(frank.userId()); }, 30000));
        // Checked once and not polled: with the master key trusted, the device's standing follows
        // from keys we already have.
        QVERIFY(ours.machine().isDeviceVerified(frank.userId(), referenceDevice));
        // The reference signed ours: our device is cross-signed for it.
        QVERIFY(waitUntil([&] {
            return run(reference, QStringLiteral("userVerification"), {{QStringLiteral("userId"), erin.userId()}})
                .value(QStringLiteral("crossSigningVerified"))
                .toBool();
        }, 30000));
        // Waits separately for the device, since trust in the user and the signature on the device
        // are two links of the chain.
        QVERIFY(waitUntil([&] {
            return run(reference, QStringLiteral("deviceVerification"),
                       {{QStringLiteral("userId"), erin.userId()}, {QStringLiteral("deviceId"), ours.client->deviceId()}})
                .value(QStringLiteral("crossSigningVerified"))
                .toBool();
        }, 30000));
    }
};

QTEST_GUILESS_MAIN(InteropUserVerificationTest)
#include "tst_interop_user_verification.moc"
