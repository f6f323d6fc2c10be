// The verification notifier over two devices of one user whose verification
// messages reach each other directly: each step of an outgoing and an
// incoming verification, the answers that end one, and whom an outgoing
// request asks.

#include "core/demo/demo_mode.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/verification/presentation/providers/verification_provider.h"
#include "matrix/verification/verification_events.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <memory>
#include <stdexcept>

using namespace ostrel;
using namespace ostrel::matrix::verification;
using Status = ostrel::VerificationFlowStatus;
using FlowState = ostrel::matrix::verification::VerificationFlow::State;

namespace {

// Both devices of a pair belong to this user, so a request between them is a verification of one's
// own session.
const QString userId = QStringLiteral("@me:example.org");
const QString ourDevice = QStringLiteral("OURS");
const QString peerDevice = QStringLiteral("PEER");

using Messages = QHash<QString, QHash<QString, QJsonObject>>;

// This user's device and one other device of theirs; what one sends to the
// other arrives at once. The devices every request of ours went to are kept.
class DevicePair
{
public:
    // Each device is given a reference to the member that holds the other one. While `ours` is
    // being made, `peer` does not exist yet; that works because the reference is only followed
    // when a message is sent. The senders also keep `this`, so a pair must not be moved.
    DevicePair()
        : ours(makeDevice(ourDevice, peer))
        , peer(makeDevice(peerDevice, ours))
    {
        // Delivery is direct, so peerFlow is already set when the call that sent the request
        // returns.
        QObject::connect(peer.get(), &Verifications::requestReceived, [this](VerificationFlow *flow) { peerFlow = flow; });
    }

    // The notifier of our device, whose other devices are `others`; no
    // other user's keys are known to it, and it finds no direct room.
    VerifyingDevice device(QList<OwnDevice> others = {{peerDevice, false}})
    {
        // With this answer a request to another user stops at the missing keys; a test that wants
        // to get further replaces it.
        const auto knowsNoOne = [](const QString &) { return false; };
        // Has no co_return and so is a plain function, not a coroutine: it throws at the call
        // itself, before there is a task to await.
        const auto noRoom = [](QString) -> QCoro::Task<QString> { throw std::runtime_error("the room cannot be made"); };
        // Passes our device without giving up ownership, so the pair has to outlive the notifier;
        // the tests declare the pair first. The remaining callbacks keep their defaults until a
        // test sets them.
        return VerifyingDevice{ours.get(), userId, [others] { return others; }, knowsNoOne, noRoom};
    }

    std::unique_ptr<VerificationNotifier> notifier(QList<OwnDevice> others = {{peerDevice, false}})
    {
        return std::make_unique<VerificationNotifier>(device(std::move(others)));
    }

    std::unique_ptr<Verifications> ours;
    std::unique_ptr<Verifications> peer;
    QPointer<VerificationFlow> peerFlow; // the request the peer was asked last
    // One entry for each request message our device sends, holding the ids of the devices it was
    // addressed to.
    QList<QStringList> askedDevices;

private:
    // Builds one end of the pair. `other` refers to the member itself and not to the device in it,
    // because that device may not have been created yet.
    std::unique_ptr<Verifications> makeDevice(const QString &deviceId, std::unique_ptr<Verifications> &other)
    {
        // Every device has a known key, made from its id, so both ends work with the same keys
        // without any exchange or server.
        const auto deviceKey = [](const QString &, const QString &device) -> std::optional<QString> { return keyOf(device); };
        const auto noMaster = [](const QString &) -> std::optional<QString> { return std::nullopt; };
        VerificationContext context{userId, deviceId, keyOf(deviceId), deviceKey, [](const QString &, const QString &) {},
                                    noMaster, [](const QString &, const QString &) {}};
        // Hands the message over inside the sender's own call. A whole chain of replies is
        // therefore finished when the first call returns, which is why many tests compare the
        // status at once instead of waiting.
        const auto toDevice = [this, deviceId, &other](const QString &type, const Messages &messages) {
            const QHash<QString, QJsonObject> byDevice = messages.value(userId);
            // Recorded before delivery and for all the addressees, including those that do not
            // exist in this pair.
            if (type == requestEventType && deviceId == ourDevice)
                askedDevices.append(byDevice.keys());
            // Only the part addressed to the opposite device is delivered. A request from OURS to
            // PEER, SIGNED and LATER is recorded with three ids but reaches PEER alone.
            if (byDevice.contains(deviceId == ourDevice ? peerDevice : ourDevice))
                other->receiveToDevice(userId, type, byDevice.value(deviceId == ourDevice ? peerDevice : ourDevice));
        };
        // These tests verify over to-device messages, so a room event goes nowhere and gets an
        // empty event id.
        const auto roomEvent = [](QString, QString, QJsonObject) -> QCoro::Task<QString> { co_return QString(); };
        return std::make_unique<Verifications>(context, VerificationSender{toDevice, roomEvent});
    }

    // Depends on nothing but the device id, so the key a device states for itself equals the one
    // the other end looks up.
    static QString keyOf(const QString &device) { return QStringLiteral("ed25519 key of ") + device; }
};

// The one text that openWith() accepts. It has spaces inside, so trimming a typed key must touch
// only its ends.
const QString rightKey = QStringLiteral("EsTc 9Xk2 right key");

// Stands in for opening secret storage. As a coroutine it keeps the exception in its task, and the
// caller meets it when awaiting and not when calling. The text is taken by value so that it lives
// as long as the coroutine.
QCoro::Task<void> openWith(QString text)
{
    if (text != rightKey)
        throw std::runtime_error("the recovery key does not match the secret storage key");
    co_return;
}

// Whether this session got signed, told once the event loop has turned.
QCoro::Task<bool> signedLater(bool answer)
{
    // A timer of zero fires on the next turn of the event loop. Without that turn the answer could
    // come inside the caller's own call, and a test could not see the waiting state before it.
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await qCoro(turn).waitForTimeout();
    co_return answer;
}

// The notifier hands its emoji to QML as maps, while a flow has them as structs. The two overloads
// bring both to plain names, so a test can compare the two ends in order.
QStringList namesOf(const QVariantList &emojis)
{
    QStringList names;
    for (const QVariant &emoji : emojis)
        names.append(emoji.toMap().value(QStringLiteral("name")).toString());
    return names;
}

QStringList namesOf(const QList<SasEmoji> &emojis)
{
    QStringList names;
    for (const SasEmoji &emoji : emojis)
        names.append(emoji.name);
    return names;
}

} // namespace

// These types are used as columns of the data tables, which store their values through the
// meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<ostrel::VerificationFlowStatus>)
Q_DECLARE_METATYPE(QList<ostrel::OwnDevice>)
Q_DECLARE_METATYPE(std::function<ostrel::VerifyingDevice(ostrel::VerifyingDevice)>)

class VerificationNotifierTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void flowStatesMoveTheDialog_data()
    {
        QTest::addColumn<FlowState>("state");
        QTest::addColumn<std::optional<Status>>("status");
        // No status at all is different from Idle: this state of a flow gives the dialog nothing
        // to change to.
        QTest::newRow("asked, not answered yet") << FlowState::Requested << std::optional<Status>();
        QTest::newRow("waiting") << FlowState::Waiting << std::optional<Status>(Status::WaitingAccept);
        QTest::newRow("comparing") << FlowState::Comparing << std::optional<Status>(Status::AskSas);
        QTest::newRow("confirmed") << FlowState::Confirmed << std::optional<Status>(Status::WaitingSas);
        QTest::newRow("done") << FlowState::Done << std::optional<Status>(Status::Done);
        QTest::newRow("cancelled") << FlowState::Cancelled << std::optional<Status>(Status::Error);
    }
    void flowStatesMoveTheDialog()
    {
        QFETCH(FlowState, state);
        QFETCH(std::optional<Status>, status);
        QCOMPARE(statusOf(state), status);
    }

    // Our request, accepted and confirmed on both sides.
    void anOutgoingVerificationRunsToDone()
    {
        DevicePair pair;
        const auto notifier = pair.notifier();
        // The peer has received the request by the time this returns, so peerFlow can be checked
        // right after.
        notifier->startOutgoingVerification();
        QCOMPARE(notifier->status(), Status::WaitingAccept);
        // The request went to our own devices, so the user on the other side is this user.
        QCOMPARE(notifier->senderId(), userId);
        QVERIFY(pair.peerFlow);

        // Accepting sets off the whole key exchange, which runs to its end within this call; both
        // ends then have their emoji.
        pair.peerFlow->accept();
        QCOMPARE(notifier->status(), Status::AskSas);
        QCOMPARE(notifier->emojis().size(), 7);
        QCOMPARE(namesOf(notifier->emojis()), namesOf(pair.peerFlow->emoji()));

        // One confirmation is not enough: our side waits until the peer has confirmed too.
        notifier->confirmEmojis();
        QCOMPARE(notifier->status(), Status::WaitingSas);
        pair.peerFlow->confirm();
        QCOMPARE(notifier->status(), Status::Done);
        notifier->dismiss();
        QCOMPARE(notifier->status(), Status::Idle);
        // Closing the dialog after the end leaves the finished verification alone; dismiss()
        // cancels only one that is still running.
        QCOMPARE(pair.peerFlow->state(), FlowState::Done);
    }

    // How each answer to an incoming request ends it, here and on the device
    // that asked.
    void answersToAnIncomingRequest_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("peerCancelCode"); // empty: the peer is done
        QTest::newRow("accepted and the emoji match") << "match" << QString();
        QTest::newRow("accepted, the emoji differ") << "mismatch" << cancel_code::mismatchedSas;
        QTest::newRow("rejected") << "reject" << cancel_code::user;
    }
    void answersToAnIncomingRequest()
    {
        QFETCH(QString, answer);
        QFETCH(QString, peerCancelCode);
        DevicePair pair;
        const auto notifier = pair.notifier();
        // The roles are turned round here: the peer asks, and `asking` is its end of the flow.
        const QPointer<VerificationFlow> asking = pair.peer->requestOwnDevices({ourDevice});
        QCOMPARE(notifier->status(), Status::AskAccept);
        QCOMPARE(notifier->senderId(), userId);

        if (answer == QLatin1String("reject")) {
            notifier->rejectIncoming();
        } else {
            notifier->acceptIncoming();
            QCOMPARE(notifier->status(), Status::AskSas);
            QCOMPARE(namesOf(notifier->emojis()), namesOf(asking->emoji()));
            if (answer == QLatin1String("match")) {
                // The peer confirms first, the opposite order to the outgoing test, so our own
                // confirmation is the last step and leads straight to Done.
                asking->confirm();
                notifier->confirmEmojis();
            } else {
                notifier->rejectEmojis();
            }
        }
        // An answer given here that ends the request closes the dialog, so the expected status is
        // Idle and not Error. For "mismatch" that means Idle here, and Cancelled with the
        // mismatched-emoji code on the asking device.
        QCOMPARE(notifier->status(), peerCancelCode.isEmpty() ? Status::Done : Status::Idle);
        QCOMPARE(asking->state(), peerCancelCode.isEmpty() ? FlowState::Done : FlowState::Cancelled);
        QCOMPARE(asking->cancelCode(), peerCancelCode);
    }

    // Verified with another own device while this session is not
    // cross-signed: done only once it is. A signed device signs it (it is
    // waited for); when it never does, or when that device is not signed
    // itself, the recovery key is asked for, saying why.
    void anOwnVerificationIsDoneOnceThisSessionIsSigned_data()
    {
        QTest::addColumn<bool>("peerCanSign");
        QTest::addColumn<bool>("signedInTime");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("signed by the other device") << true << true << Status::Done << QString();
        QTest::newRow("never signed") << true << false << Status::AskSSSS
                                      << QStringLiteral("The other session has not signed this one.");
        QTest::newRow("neither is signed") << false << false << Status::AskSSSS
                                           << QStringLiteral("That session is not verified itself");
    }
    void anOwnVerificationIsDoneOnceThisSessionIsSigned()
    {
        QFETCH(bool, peerCanSign);
        QFETCH(bool, signedInTime);
        QFETCH(Status, status);
        QFETCH(QString, reason);
        DevicePair pair;
        VerifyingDevice device = pair.device();
        // The callbacks are set before the notifier is built from this device. Secret storage is
        // needed exactly when the peer cannot sign this session.
        device.needsSecretStorage = [peerCanSign](const QString &, const QString &) { return !peerCanSign; };
        // Not signed at the moment of asking, so the notifier has to rely on the wait set up in
        // the next line.
        device.sessionSigned = [] { return false; };
        // Ignores the length of the wait and answers after one turn of the event loop, so the
        // "never signed" row does not have to sit out the real time limit.
        device.sessionSignedWithin = [signedInTime](std::chrono::milliseconds) { return signedLater(signedInTime); };
        VerificationNotifier notifier(device);
        notifier.startOutgoingVerification();
        pair.peerFlow->accept();
        notifier.confirmEmojis();
        pair.peerFlow->confirm();
        // The verification between the devices is complete in all three rows; what differs is what
        // the notifier makes of it.
        QCOMPARE(pair.peerFlow->state(), FlowState::Done);
        // The event loop has not turned yet, so the signature is still being waited for. With a
        // peer that cannot sign, there is no such wait to observe.
        if (peerCanSign)
            QCOMPARE(notifier.status(), Status::WaitingSas);
        QTRY_COMPARE(notifier.status(), status);
        // Only the beginning of the message is fixed, so the advice that follows the reason can be
        // reworded without breaking the test.
        QVERIFY2(notifier.errorMessage().startsWith(reason), qPrintable(notifier.errorMessage()));
    }

    // A cancelled verification says why, and shows until it is closed.
    void aCancelShowsWhy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("the other device gives up") << "peer cancels" << "Cancelled on the other device";
        QTest::newRow("the other device saw other emoji") << "peer mismatch" << "They didn't match";
        QTest::newRow("no answer in time") << "timeout" << "Timed out";
        QTest::newRow("another reason") << "peer key mismatch" << "Verification failed";
    }
    void aCancelShowsWhy()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        DevicePair pair;
        const auto notifier = pair.notifier();
        // Set before the request is started, so that the new request runs with the short limit.
        // The peer then does nothing, and the time runs out by itself.
        if (how == QLatin1String("timeout"))
            pair.ours->setTimeout(1);
        notifier->startOutgoingVerification();
        // Holds for the timeout row as well: a timer can fire only in the event loop, which has
        // not run yet.
        QVERIFY(pair.peerFlow);
        if (how == QLatin1String("peer cancels")) {
            pair.peerFlow->cancel();
        } else if (how == QLatin1String("peer mismatch")) {
            // Emoji can differ only once they are shown, so the peer has to accept before it can
            // report a mismatch.
            pair.peerFlow->accept();
            QCOMPARE(notifier->status(), Status::AskSas);
            pair.peerFlow->mismatch();
        } else if (how == QLatin1String("peer key mismatch")) {
            // A cancel code without a text of its own falls back to the general message.
            pair.peerFlow->cancel(cancel_code::keyMismatch);
        }
        // The timeout needs the event loop to run. The other rows have already reached Error when
        // the peer's call returns.
        QTRY_COMPARE(notifier->status(), Status::Error);
        QCOMPARE(notifier->errorMessage(), message);
        notifier->dismiss();
        QCOMPARE(notifier->status(), Status::Idle);
    }

    // "Cancel" while waiting ends the request on both sides, so that its
    // later steps never bring the dialog back.
    void dismissingARunningRequestCancelsIt()
    {
        DevicePair pair;
        const auto notifier = pair.notifier();
        notifier->startOutgoingVerification();
        // Attached after the request has started, so the count below covers only what happens from
        // the dismissal on.
        QSignalSpy changes(notifier.get(), &VerificationNotifier::stateChanged);
        notifier->dismiss();
        QCOMPARE(notifier->status(), Status::Idle);
        QCOMPARE(pair.peerFlow->state(), FlowState::Cancelled);
        // The peer's end is already cancelled, so a late accept must have no effect on either
        // side.
        pair.peerFlow->accept();
        // The single change is the dismissal itself. Neither the cancellation it causes nor the
        // late accept may report another one.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(notifier->status(), Status::Idle);
    }

    // A new request replaces the one shown, which is cancelled; the old
    // one's steps are not mixed into the new one's dialog.
    void aNewRequestReplacesTheShownOne()
    {
        DevicePair pair;
        const auto notifier = pair.notifier();
        notifier->startOutgoingVerification();
        // The peer's end of our own request; `second` is a request the peer makes itself. Our
        // notifier has to let go of the one and follow the other.
        const QPointer<VerificationFlow> first = pair.peerFlow;
        const QPointer<VerificationFlow> second = pair.peer->requestOwnDevices({ourDevice});
        QCOMPARE(notifier->status(), Status::AskAccept);
        // The cancellation has reached the peer too, so neither device is left with a request
        // nobody answers.
        QCOMPARE(first->state(), FlowState::Cancelled);
        first->accept();
        QCOMPARE(notifier->status(), Status::AskAccept);
        notifier->acceptIncoming();
        QCOMPARE(notifier->status(), Status::AskSas);
        // Equal emoji show that the accept went to the new request and not to the one it replaced.
        QCOMPARE(namesOf(notifier->emojis()), namesOf(second->emoji()));
    }

    // Secret storage is asked for when signing the verified device needs
    // the cross-signing keys, and at once when no other own device could
    // verify this one: a blank entry does nothing, a wrong one says so and
    // keeps asking, the right one (trimmed) finishes.
    void theRecoveryKeyIsAskedForWhenNeeded_data()
    {
        QTest::addColumn<bool>("otherDevice");
        QTest::newRow("to sign the verified device") << true;
        QTest::newRow("no other session") << false;
    }
    void theRecoveryKeyIsAskedForWhenNeeded()
    {
        QFETCH(bool, otherDevice);
        DevicePair pair;
        // With an empty list there is nobody to ask, so the notifier goes to the recovery key
        // without sending a request.
        VerifyingDevice device = pair.device(otherDevice ? QList<OwnDevice>{{peerDevice, false}} : QList<OwnDevice>{});
        QStringList tried;
        device.needsSecretStorage = [](const QString &, const QString &) { return true; };
        // Notes the arguments before opening, so a failed attempt is recorded as well. The text is
        // moved on only after it has been copied into the note.
        device.unlockAndSign = [&tried](QString text, QString peerUser, QString peerDevice) {
            tried.append(QStringList{text, peerUser, peerDevice}.join(QLatin1Char('|')));
            return openWith(std::move(text));
        };
        VerificationNotifier notifier(device);
        notifier.startOutgoingVerification();
        if (otherDevice) {
            pair.peerFlow->accept();
            notifier.confirmEmojis();
            pair.peerFlow->confirm();
            // After a completed verification the key is asked for as an ordinary step, so no
            // reason is shown; without another session the message explains why.
            QCOMPARE(notifier.errorMessage(), QString());
        } else {
            QVERIFY(!pair.peerFlow);
            QVERIFY(notifier.errorMessage().startsWith(QStringLiteral("No other session of yours is signed in.")));
        }
        QCOMPARE(notifier.status(), Status::AskSSSS);

        // White space alone must not reach the unlock callback, as an empty list of attempts
        // proves.
        notifier.submitSSSS(QStringLiteral(" \n "));
        QVERIFY(tried.isEmpty());
        notifier.submitSSSS(QStringLiteral("EsTc 9Xk2 wrong key"));
        // The user sees a fixed text and not that of the exception. The wait is there because the
        // callback is a coroutine whose failure is met when it is awaited.
        QTRY_COMPARE(notifier.errorMessage(), QStringLiteral("Invalid recovery key. Please try again."));
        QCOMPARE(notifier.status(), Status::AskSSSS);
        notifier.submitSSSS(QStringLiteral("\n ") + rightKey + QStringLiteral(" "));
        QTRY_COMPARE(notifier.status(), Status::Done);
        // With a verified device the note ends in "@me:example.org|PEER"; without one both parts
        // are empty and just the separator is left.
        const QString peer = otherDevice ? userId + QLatin1Char('|') + peerDevice : QStringLiteral("|");
        // Compares the exact text handed over: the line break and the spaces around the key are
        // gone, while those inside it remain.
        QCOMPARE(tried.last(), rightKey + QLatin1Char('|') + peer);
        // The wrong key and the right one; the blank entry did not count as an attempt.
        QCOMPARE(tried.size(), 2);
    }

    // An outgoing request asks every other device, signed or not: a signed
    // one can sign this session, so none is left out.
    void whomAnOutgoingRequestAsks_data()
    {
        QTest::addColumn<QList<OwnDevice>>("others");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("the one unsigned device") << QList<OwnDevice>{{peerDevice, false}} << QStringList{peerDevice};
        // SIGNED and LATER have no device behind them in the pair. They are only recorded as
        // addressees, which is all this test looks at.
        QTest::newRow("signed and unsigned ones")
            << QList<OwnDevice>{{"SIGNED", true}, {peerDevice, false}, {"LATER", false}} << QStringList{peerDevice, "SIGNED", "LATER"};
        QTest::newRow("all signed: every one") << QList<OwnDevice>{{"SIGNED", true}, {peerDevice, true}}
                                               << QStringList{peerDevice, "SIGNED"};
    }
    void whomAnOutgoingRequestAsks()
    {
        QFETCH(QList<OwnDevice>, others);
        QFETCH(QStringList, asked);
        DevicePair pair;
        // The notifier is a temporary and is gone after this statement. The checks can still
        // follow, as the request was sent within the call and they look only at the pair.
        pair.notifier(others)->startOutgoingVerification();
        // One message names all the devices; a separate message for each would show up as several
        // entries.
        QCOMPARE(pair.askedDevices.size(), 1);
        QStringList devices = pair.askedDevices.first();
        // The ids come from the keys of a QHash, which have no fixed order, so both lists are
        // sorted before they are compared.
        devices.sort();
        asked.sort();
        QCOMPARE(devices, asked);
        QVERIFY(pair.peerFlow);
    }

    // Verifying oneself asks one's other devices; another user's request
    // that cannot start shows why.
    void startingAUserVerification_data()
    {
        // A row carries a function that changes the device, because the device is tied to a pair
        // that exists only once the test itself runs.
        QTest::addColumn<std::function<VerifyingDevice(VerifyingDevice)>>("adjust");
        QTest::addColumn<QString>("user");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("error");
        const auto unchanged = [](VerifyingDevice device) { return device; };
        // Gets the request past the check for known keys, so that the failure to make a room is
        // the next thing it meets.
        const auto knowsEveryone = [](VerifyingDevice device) {
            device.knowsDevicesOf = [](const QString &) { return true; };
            return device;
        };
        // A row has to be given the very type of its column, and a lambda has a type of its own,
        // so it is wrapped in std::function first.
        QTest::newRow("oneself") << std::function(unchanged) << userId << Status::WaitingAccept << QString();
        QTest::newRow("their keys unknown") << std::function(unchanged) << QStringLiteral("@other:example.org") << Status::Error
                                            << QStringLiteral("No device keys found for @other:example.org");
        QTest::newRow("no direct room") << std::function(knowsEveryone) << QStringLiteral("@other:example.org") << Status::Error
                                        << QStringLiteral("the room cannot be made");
    }
    void startingAUserVerification()
    {
        QFETCH(std::function<VerifyingDevice(VerifyingDevice)>, adjust);
        QFETCH(QString, user);
        QFETCH(Status, status);
        QFETCH(QString, error);
        DevicePair pair;
        VerificationNotifier notifier(adjust(pair.device()));
        notifier.startUserVerification(user);
        // Making the room is asynchronous, so its failure may show only after
        // startUserVerification() has returned.
        QTRY_COMPARE(notifier.status(), status);
        // For the missing room this is the text of the exception that the room callback throws,
        // passed on unchanged.
        QCOMPARE(notifier.errorMessage(), error);
        // Only verifying oneself sends anything to the peer; both failures happen before a request
        // goes out.
        QCOMPARE(bool(pair.peerFlow), user == userId);
    }

    // Without a Matrix client (demo mode, or no Matrix account) nothing is
    // shown and the session counts as verified.
    void withoutAClientNothingIsAsked_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::newRow("no Matrix account") << false;
        QTest::newRow("demo mode") << true;
    }
    void withoutAClientNothingIsAsked()
    {
        QFETCH(bool, demo);
        // A fresh container for each row, so that demo mode or the override is in place before the
        // client is first read from it.
        ProviderContainer container;
        if (demo)
            container.read(isDemoModeProvider)->enable();
        else
            container.overrideWith(activeMatrixClientProvider, [](Ref &) { return AccountManager::ClientPtr(); });
        // Confirms the premise for both rows: whichever way it was arranged, there is no client.
        QVERIFY(!container.read(activeMatrixClientProvider));
        const auto notifier = container.read(verificationProvider);
        notifier->startOutgoingVerification();
        // Starting without a client has to be harmless: no error and no dialog.
        QCOMPARE(notifier->status(), Status::Idle);
        QVERIFY(*container.read(isSessionVerifiedProvider));
        // Counting as verified keeps the user from being asked to verify, but it does not claim
        // that cross-signing has been set up.
        QVERIFY(!*container.read(crossSigningBootstrappedProvider));
    }
};

// No window is needed, but the timers and the QTRY waits need an event loop, which the core
// application object provides.
QTEST_GUILESS_MAIN(VerificationNotifierTest)
#include "tst_verification_notifier.moc"
