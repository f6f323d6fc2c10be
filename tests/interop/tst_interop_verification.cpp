/*
 * Drives device verification from both ends and compares what they report: our client through its
 * VerificationFlow object, the reference client through commands that carry the same flow id.
 * initTestCase logs both in as one user and waits until each knows the other's device, and the
 * tests then share these two logins. Most tests get their flow from begin(), which records it so
 * that cleanup() can cancel it on both sides. One test adds a third, short-lived device and checks
 * that verifying it makes an older message readable there.
 */
#include "interop/reference_client.h"
#include "interop/sas_names.h"
#include "matrix/e2ee/client_crypto.h"
#include "matrix/e2ee/pickle_key_store.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/verification/verification_events.h"

#include <QJsonArray>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace ostrel::interop::test;
using namespace ostrel::matrix;
using namespace ostrel::matrix::e2ee;
using namespace ostrel::matrix::test;
using namespace ostrel::matrix::verification;
using State = VerificationFlow::State;

namespace {

// The encryption of a client that installs it at its login.
std::shared_ptr<ClientCrypto> freshCrypto;

// The result leaves through the global freshCrypto, from which the test takes it after the login.
// The coroutine holds only a reference to the client, which must outlive it.
QCoro::Task<void> installFreshCrypto(MatrixClient &client)
{
    freshCrypto = co_await ClientCrypto::enable(client);
}

// Tests for equality, so a flow that has already moved past `state` does not count and the wait
// runs out. The flow must stay alive for the whole wait.
bool reaches(const VerificationFlow *flow, State state, int timeoutMs = 20000)
{
    return waitUntil([&] { return flow->state() == state; }, timeoutMs);
}

} // namespace

// Interactive verification with the reference client over to-device
// messages between two devices of one user: each side asks, both show the
// same emoji and numbers, and a mismatch or a time-out cancels on both sides
// with its code.
class InteropVerificationTest : public QObject
{
    Q_OBJECT

private:
    // Declared first and so destroyed last, after the client that was set up with this folder.
    QTemporaryDir m_dir;
    TestUser m_user;
    std::unique_ptr<MatrixClient> m_ours;
    std::shared_ptr<ClientCrypto> m_crypto;
    std::unique_ptr<ReferenceClient> m_reference;
    QString m_referenceDevice;
    // The flow of the current test, ended by cleanup() if the test did not.
    QPointer<VerificationFlow> m_flow;
    // Kept beside m_flow because that pointer turns null when the flow object is destroyed, while
    // the reference still needs the id to cancel its side.
    QString m_flowId;

    QJsonObject onReference(const QString &cmd, const QString &flowId, QJsonObject arguments = {})
    {
        arguments.insert(QStringLiteral("flowId"), flowId);
        return run(*m_reference, cmd, arguments);
    }

    // The reference asks our device; we accept and it starts.
    VerificationFlow *referenceAsks(QString &flowId)
    {
        Verifications &verifications = m_crypto->verifications();
        // The spy must exist before the reference is told to ask, or a request that arrives while
        // the command runs would go unseen.
        QSignalSpy requests(&verifications, &Verifications::requestReceived);
        flowId = run(*m_reference, QStringLiteral("requestDeviceVerification"),
                     {{QStringLiteral("userId"), m_ours->userId()}, {QStringLiteral("deviceId"), m_ours->deviceId()}})
                     .value(QStringLiteral("flowId"))
                     .toString();
        // wait() only notices signals emitted after it starts, so a request already recorded has
        // to be looked for first.
        if (requests.isEmpty() && !requests.wait(20000))
            return nullptr;
        auto *flow = requests.first().first().value<VerificationFlow *>();
        flow->accept();
        onReference(QStringLiteral("startSas"), flowId);
        return flow;
    }

    // We ask the reference's device; it accepts and we start.
    VerificationFlow *weAsk(QString &flowId)
    {
        VerificationFlow *flow = m_crypto->verifications().requestOwnDevices({m_referenceDevice});
        flowId = run(*m_reference, QStringLiteral("waitForVerificationRequest")).value(QStringLiteral("flowId")).toString();
        // Later commands address the reference's flow by this id. If it picked up another request,
        // the two sides would be steered through different flows, so the caller gets null.
        if (flowId != flow->flowId())
            return nullptr;
        // No start command follows, unlike in referenceAsks(): the tests go straight on to wait
        // for Comparing, so our side has to start by itself after the acceptance.
        onReference(QStringLiteral("acceptVerification"), flowId);
        return flow;
    }

    // Records flow and id before the caller checks anything. The helpers can set the id and still
    // return null, which is why cleanup() looks at the two separately. The parameter hides the
    // method of the same name, hence `this->`.
    VerificationFlow *begin(bool weAsk, QString &flowId)
    {
        m_flow = weAsk ? this->weAsk(flowId) : referenceAsks(flowId);
        m_flowId = flowId;
        return m_flow;
    }

    // Qt Test runs the test function once for each row; the column name must match the one in its
    // QFETCH.
    static void whoAsks()
    {
        QTest::addColumn<bool>("weAsk");
        QTest::newRow("we ask") << true;
        QTest::newRow("the reference asks") << false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        m_user = registerUser(QStringLiteral("verifier"));
        m_ours = loggedInClient(m_dir, QStringLiteral("verifier.sqlite"), m_user);
        m_crypto = await(ClientCrypto::enable(*m_ours));
        await(m_crypto->maintain());
        m_reference = std::make_unique<ReferenceClient>(QStringLiteral("second device"));
        m_referenceDevice = run(*m_reference, QStringLiteral("login"),
                                {{QStringLiteral("homeserver"), testHomeserver().toString()},
                                 {QStringLiteral("user"), m_user.localpart},
                                 {QStringLiteral("password"), m_user.password}})
                                .value(QStringLiteral("deviceId"))
                                .toString();
        // Each side knows the other's device keys before the first request
        // (beside the whole suite, the sync that brings ours the reference's
        // keys once took over 20 s).
        QVERIFY(waitUntil([&] { return m_crypto->machine().devices(m_ours->userId()).size() == 1; }, 60000));
        // The reference's list of its own user's devices may still be the one it
        // had at its login, before it fetched ours.
        const auto referenceSeesBoth = [&] {
            // The reference counts its own device as well, so it reports 2 where our machine,
            // which lists only the others, reports 1.
            return run(*m_reference, QStringLiteral("devices"), {{QStringLiteral("userId"), m_ours->userId()}})
                       .value(QStringLiteral("devices"))
                       .toArray()
                       .size()
                   == 2;
        };
        QVERIFY(waitUntil(referenceSeesBoth, 20000));
    }

    void cleanupTestCase()
    {
        m_reference.reset();
        // Still null when initTestCase ended before the login.
        if (m_ours)
            await(m_ours->dispose());
        await(PickleKeyStore::remove(QStringLiteral("verifier.sqlite")));
    }

    // A failed test leaves no flow running on either side to disturb the next.
    void cleanup()
    {
        // Runs after each data row, passed or failed, so the flow may already be done or cancelled
        // here.
        if (m_flow)
            m_flow->cancel();
        if (!m_flowId.isEmpty())
            onReference(QStringLiteral("cancelVerification"), m_flowId);
        // Forgotten so that a following test that records no flow does not cancel this one again.
        m_flow.clear();
        m_flowId.clear();
    }

    void bothSidesShowTheSameCodesAndVerify_data() { whoAsks(); }
    void bothSidesShowTheSameCodesAndVerify()
    {
        QFETCH(bool, weAsk);
        QString flowId;
        VerificationFlow *flow = begin(weAsk, flowId);
        QVERIFY(flow);
        // The codes come out of the key exchange, so neither side's may be read before this state.
        QVERIFY(reaches(flow, State::Comparing));
        const QJsonObject shown = onReference(QStringLiteral("sasShown"), flowId);
        QCOMPARE(namesOf(flow->emoji()), namesOf(shown.value(QStringLiteral("emoji")).toArray()));
        QCOMPARE(flow->emoji().first().emoji,
                 shown.value(QStringLiteral("emoji")).toArray().first().toObject().value(QStringLiteral("emoji")).toString());
        const QJsonArray decimals = shown.value(QStringLiteral("decimal")).toArray();
        // Checked before the loop because at() past the end gives an undefined value, which
        // toInt() would turn into 0.
        QCOMPARE(decimals.size(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE((*flow->decimals())[i], decimals.at(i).toInt());

        // Both sides have to confirm before the flow can reach Done.
        flow->confirm();
        onReference(QStringLiteral("confirmSas"), flowId);
        QVERIFY(reaches(flow, State::Done));
        QCOMPARE(onReference(QStringLiteral("verificationEnd"), flowId).value(QStringLiteral("phase")).toString(),
                 QStringLiteral("done"));
        // Each side keeps its own mark for the other's device, so both are asked.
        QVERIFY(m_crypto->machine().isDeviceVerified(m_ours->userId(), m_referenceDevice));
        const QJsonObject theirs = run(*m_reference, QStringLiteral("deviceVerification"),
                                       {{QStringLiteral("userId"), m_ours->userId()},
                                        {QStringLiteral("deviceId"), m_ours->deviceId()}});
        QVERIFY(theirs.value(QStringLiteral("verified")).toBool());
        // The next row and the mismatch test use the same two logins, and the latter expects this
        // device to be unverified.
        m_crypto->machine().setDeviceVerified(m_ours->userId(), m_referenceDevice, false);
    }

    // In both rows the side that asked is also the one that rejects.
    void aMismatchCancelsBothSides_data()
    {
        QTest::addColumn<bool>("weAsk");
        QTest::addColumn<bool>("weReject");
        QTest::newRow("we ask, we see a difference") << true << true;
        QTest::newRow("the reference asks and sees a difference") << false << false;
    }
    void aMismatchCancelsBothSides()
    {
        QFETCH(bool, weAsk);
        QFETCH(bool, weReject);
        QString flowId;
        VerificationFlow *flow = begin(weAsk, flowId);
        QVERIFY(flow);
        QVERIFY(reaches(flow, State::Comparing));
        // The answer is dropped; having one means that the reference has its codes too, so the
        // rejection comes at the comparison on both sides.
        onReference(QStringLiteral("sasShown"), flowId);
        if (weReject)
            flow->mismatch();
        else
            onReference(QStringLiteral("confirmSas"), flowId, {{QStringLiteral("match"), false}});
        QVERIFY(reaches(flow, State::Cancelled));
        QCOMPARE(flow->cancelCode(), cancel_code::mismatchedSas);
        // Both rows end with the same code; only this flag tells who sent it: true when we call
        // mismatch(), false when the reference answers with match = false.
        QCOMPARE(flow->cancelledByUs(), weReject);
        const QJsonObject end = onReference(QStringLiteral("verificationEnd"), flowId);
        QCOMPARE(end.value(QStringLiteral("phase")).toString(), QStringLiteral("cancelled"));
        QCOMPARE(end.value(QStringLiteral("code")).toString(), cancel_code::mismatchedSas);
        QVERIFY(!m_crypto->machine().isDeviceVerified(m_ours->userId(), m_referenceDevice));
    }

    // The reference sent a message before a new device of ours existed;
    // once the new device and our first device verified each other, the
    // new device asks for the key it lacks and the first one forwards it.
    void aVerifiedNewDeviceGetsOldKeysByRequest()
    {
        // The room belongs to the user whom all the devices share, so no invitation or join is
        // needed.
        const QString roomId = run(*m_reference, QStringLiteral("createRoom")).value(QStringLiteral("roomId")).toString();
        const QString body = QStringLiteral("before our new device existed");
        const QString eventId = run(*m_reference, QStringLiteral("sendText"),
                                    {{QStringLiteral("roomId"), roomId}, {QStringLiteral("body"), body}})
                                    .value(QStringLiteral("eventId"))
                                    .toString();

        // Encryption from the first sync on, which brings the message.
        auto store = await(ClientStore::open(m_dir.filePath(QStringLiteral("fresh.sqlite")), QStringLiteral("fresh.sqlite")));
        auto fresh = std::make_unique<MatrixClient>(QStringLiteral("fresh.sqlite"), store);
        // Must be set before the login, which runs it; freshCrypto is read right afterwards.
        fresh->setCryptoInstaller(&installFreshCrypto);
        fresh->setHomeserver(testHomeserver());
        await(fresh->loginWithPassword(m_user.localpart, m_user.password));
        // A failing QVERIFY or QCOMPARE returns from the function, so the clean-up sits in a guard
        // that runs on those ways out too. `crypto` is declared later and so is released before
        // it.
        const auto cleanUp = qScopeGuard([&] {
            await(fresh->dispose());
            freshCrypto.reset();
            await(PickleKeyStore::remove(QStringLiteral("fresh.sqlite")));
        });
        std::shared_ptr<ClientCrypto> crypto = freshCrypto;
        QVERIFY(crypto);
        // Looks the room up anew each time, since it may not have been synced yet. The event keeps
        // its id and changes its type from m.room.encrypted to m.room.message once it is
        // decrypted.
        const auto timelineHolds = [&](const QString &type) {
            const Room *room = fresh->room(roomId);
            const std::optional<RoomEvent> event = room ? room->timeline().find(eventId) : std::nullopt;
            return event && event->type == type;
        };
        // Shows that the message is unreadable at first; without this the later success would not
        // prove that a key was forwarded.
        QVERIFY(waitUntil([&] { return timelineHolds(QStringLiteral("m.room.encrypted")); }, 20000));
        QVERIFY(waitUntil([&] { return crypto->machine().devices(m_user.userId()).size() == 2; }, 20000));

        // It verifies our first device, which holds the key.
        QVERIFY(waitUntil([&] { return m_crypto->machine().devices(m_user.userId()).size() == 2; }, 20000));
        QSignalSpy requests(&m_crypto->verifications(), &Verifications::requestReceived);
        // Addressed to our first device alone, so the reference takes no part in this
        // verification.
        VerificationFlow *asking = crypto->verifications().requestOwnDevices({m_ours->deviceId()});
        QVERIFY(!requests.isEmpty() || requests.wait(20000));
        auto *asked = requests.first().first().value<VerificationFlow *>();
        asked->accept();
        QVERIFY(reaches(asking, State::Comparing));
        QVERIFY(reaches(asked, State::Comparing));
        QCOMPARE(asking->emoji(), asked->emoji());
        asking->confirm();
        asked->confirm();
        QVERIFY(reaches(asking, State::Done));
        QVERIFY(reaches(asked, State::Done));

        // Nothing here asks for the key: request, forwarding and decryption must follow from the
        // verification by themselves.
        QVERIFY(waitUntil([&] { return timelineHolds(QStringLiteral("m.room.message")); }, 30000));
        const RoomEvent readable = *fresh->room(roomId)->timeline().find(eventId);
        QCOMPARE(readable.body(), body);
        QVERIFY(readable.encryption);
    }

    // The reference never answers: our side gives up and tells it why.
    void aRequestWithoutAnswerTimesOut()
    {
        // Set only around the request, so the test counts on the flow taking its limit when it is
        // created. The 3 s lie well within the 20 s that reaches() waits.
        m_crypto->verifications().setTimeout(3000);
        VerificationFlow *flow = m_crypto->verifications().requestOwnDevices({m_referenceDevice});
        m_crypto->verifications().setTimeout(Verifications::defaultTimeoutMs);
        // Recorded by hand, since begin() would have the reference accept the request.
        m_flow = flow;
        const QString flowId =
            run(*m_reference, QStringLiteral("waitForVerificationRequest")).value(QStringLiteral("flowId")).toString();
        m_flowId = flowId;
        QCOMPARE(flowId, flow->flowId());
        QVERIFY(reaches(flow, State::Cancelled));
        QCOMPARE(flow->cancelCode(), cancel_code::timeout);
        const QJsonObject end = onReference(QStringLiteral("verificationEnd"), flowId);
        QCOMPARE(end.value(QStringLiteral("code")).toString(), cancel_code::timeout);
    }
};

// The tests need an event loop but no GUI. The class is declared in a .cpp file, so its moc output
// has to be included below.
QTEST_GUILESS_MAIN(InteropVerificationTest)
#include "tst_interop_verification.moc"
