/*
 * Drives one verification at a time through its steps, with m_state as the single record of what
 * the dialogs show. A request enters by a start method or by the incoming signal, is connected in
 * follow and becomes the active one in show; from then on its state changes arrive in
 * onRequestUpdate. When a comparison ends, that method decides between finishing, waiting for the
 * other device's signature and asking for the recovery key, which submitSSSS then tries. The slow
 * steps are coroutines, and each checks after its wait that the notifier still exists and that its
 * result still fits the state.
 */
#include "features/verification/presentation/providers/verification_notifier.h"

#include "core/providers/async_value.h"

#include <QMetaEnum>
#include <QVariantMap>

namespace ostrel {

using matrix::verification::VerificationFlow;

namespace {

QString noOtherSessionMessage()
{
    return QStringLiteral("No other session of yours is signed in. Enter your recovery key or passphrase to verify "
                          "this session.");
}

QString cannotVouchMessage()
{
    return QStringLiteral("That session is not verified itself and cannot verify this one. Enter your recovery key or "
                          "passphrase to verify this session.");
}

QString notSignedMessage()
{
    return QStringLiteral("The other session has not signed this one. Enter your recovery key or passphrase to verify "
                          "this session.");
}

// How long the other own device has to sign this session after a verification.
constexpr std::chrono::seconds signatureWait(30);

QString stateName(VerificationFlow::State state)
{
    // valueToKey gives null for a number the enum does not name, which becomes an empty string
    // here. The result is used in log lines only.
    return QString::fromLatin1(QMetaEnum::fromType<VerificationFlow::State>().valueToKey(int(state)));
}

} // namespace

VerificationNotifier::VerificationNotifier(VerifyingDevice device, QObject *parent)
    : QObject(parent)
    , m_device(std::move(device))
{
    // Without a verifications object no incoming request is ever heard, and both start methods
    // return at once, so the notifier stays idle.
    if (m_device.verifications)
        connect(m_device.verifications, &matrix::verification::Verifications::requestReceived, this,
                &VerificationNotifier::onIncomingRequest);
}

QVariantList VerificationNotifier::emojis() const
{
    QVariantList list;
    for (const matrix::verification::SasEmoji &emoji : m_state.emojis)
        list.append(QVariantMap{{QStringLiteral("emoji"), emoji.emoji}, {QStringLiteral("name"), emoji.name}});
    return list;
}

void VerificationNotifier::startOutgoingVerification()
{
    if (!m_device.verifications || m_device.userId.isEmpty())
        return;
    const QList<OwnDevice> others = m_device.otherDevices();
    if (others.isEmpty()) {
        m_log.info(QStringLiteral("No other session to verify with: asking for the recovery key"));
        // There is no request in this state, so activeRequest is null. unlock later reads that as
        // "no peer" and passes empty ids.
        setState({VerificationFlowStatus::AskSSSS, nullptr, {}, noOtherSessionMessage(), m_device.userId});
        return;
    }
    // Every other device: the one that answers first takes the request and
    // the others are told so. Asking only an unsigned one would leave out
    // the devices that can sign this session.
    QStringList asked;
    for (const OwnDevice &device : others)
        asked.append(device.deviceId);
    m_log.info(QStringLiteral("Starting verification with %1 other sessions").arg(asked.size()));
    VerificationFlow *request = m_device.verifications->requestOwnDevices(asked);
    // Connecting first loses no signal, but onRequestUpdate ignores the request until show has
    // made it the active one.
    follow(request);
    m_log.info(QStringLiteral("Outgoing verification started, SDK state: ") + stateName(request->state()));
    show(request, VerificationFlowStatus::WaitingAccept);
}

void VerificationNotifier::startUserVerification(const QString &userId)
{
    if (!m_device.verifications || m_device.userId.isEmpty())
        return;
    if (userId == m_device.userId) {
        startOutgoingVerification();
        return;
    }
    if (!m_device.knowsDevicesOf(userId)) {
        m_log.warning(QStringLiteral("No device keys for ") + userId);
        fail(QStringLiteral("No device keys found for ") + userId);
        return;
    }
    m_log.info(QStringLiteral("Starting cross-user verification with ") + userId);
    requestUser(userId);
}

QCoro::Task<void> VerificationNotifier::requestUser(QString userId)
{
    // Each co_await can outlast this object, the verifications object or both. The guarded
    // pointers turn null then, and userId is taken by value because the caller's reference may be
    // gone by the time the coroutine resumes.
    const QPointer<VerificationNotifier> self(this);
    const QPointer<matrix::verification::Verifications> verifications = m_device.verifications;
    VerificationFlow *request = nullptr;
    try {
        const QString roomId = co_await m_device.directRoomWith(userId);
        if (!self || !verifications)
            co_return;
        request = co_await verifications->requestUser(roomId, userId);
    } catch (...) {
        // Nothing awaits this task, so a failure is shown from here. With the notifier gone there
        // is nobody to tell, and even the log is its member.
        if (self) {
            const QString error = describeException(std::current_exception());
            m_log.warning(QStringLiteral("Error starting cross-user verification: ") + error);
            fail(error);
        }
        co_return;
    }
    if (!self || !request)
        co_return;
    follow(request);
    m_log.info(QStringLiteral("Cross-user verification started, SDK state: ") + stateName(request->state()));
    show(request, VerificationFlowStatus::WaitingAccept);
}

void VerificationNotifier::fail(const QString &message)
{
    // Starts from a copy, so the sender, the emoji and any active request stay as they were and
    // only the status and message change.
    VerificationFlowState failed = m_state;
    failed.status = VerificationFlowStatus::Error;
    failed.errorMessage = message;
    setState(std::move(failed));
}

void VerificationNotifier::onIncomingRequest(VerificationFlow *request)
{
    m_log.info(QStringLiteral("Incoming verification request from ") + request->peerUserId());
    // The request it replaces would wait on the other device with nobody here.
    if (VerificationFlow *replaced = m_state.activeRequest; replaced && !replaced->isFinished())
        replaced->cancel();
    follow(request);
    show(request, VerificationFlowStatus::AskAccept);
}

void VerificationNotifier::follow(VerificationFlow *request)
{
    // Passing this as the context ends the connection when the notifier goes, and Qt drops it as
    // well when the request is destroyed. Replaced requests stay connected, which is why each
    // update is checked against the active one.
    connect(request, &VerificationFlow::stateChanged, this, [this, request] { onRequestUpdate(request); });
}

// Only the request on screen moves the dialog.
void VerificationNotifier::onRequestUpdate(VerificationFlow *request)
{
    // An empty result means the protocol moved to a state that has no step of its own in the
    // dialog, so the current one stays.
    const std::optional<VerificationFlowStatus> status = statusOf(request->state());
    if (request != m_state.activeRequest || !status)
        return;
    VerificationFlowState next = m_state;
    next.status = *status;
    if (*status == VerificationFlowStatus::AskSas)
        next.emojis = request->emoji();
    if (*status == VerificationFlowStatus::Error)
        next.errorMessage = cancelMessage(*request);
    if (*status == VerificationFlowStatus::Done) {
        // Verified with another own device: this session counts as verified
        // once it is cross-signed, by that device or by the keys in secret
        // storage.
        const bool ownDevice = request->peerUserId() == m_device.userId;
        // Verifying another user does not depend on this session's signature, so it counts as
        // signed then. A missing sessionSigned callback also counts as signed.
        const bool sessionSigned = !ownDevice || !m_device.sessionSigned || m_device.sessionSigned();
        const bool needsKey = m_device.needsSecretStorage
            && m_device.needsSecretStorage(request->peerUserId(), request->peerDeviceId());
        // Tested before the wait for a signature: when the key is needed anyway, waiting would
        // only delay the question. The reason is left empty if this session is already signed,
        // since the key then serves the peer alone.
        if (needsKey) {
            askForRecoveryKey(sessionSigned ? QString() : cannotVouchMessage());
            return;
        }
        if (!sessionSigned) {
            // The waiting status has to be stored before awaitSignature starts, because that
            // coroutine goes on only if it still finds WaitingSas when it resumes.
            next.status = VerificationFlowStatus::WaitingSas;
            setState(std::move(next));
            awaitSignature(request);
            return;
        }
    }
    setState(std::move(next));
}

QCoro::Task<void> VerificationNotifier::awaitSignature(QPointer<VerificationFlow> request)
{
    const QPointer<VerificationNotifier> self(this);
    const bool signedInTime = co_await m_device.sessionSignedWithin(signatureWait);
    // Up to 30 seconds may have passed. A dismissed, replaced or failed request no longer matches
    // one of these tests, so a late answer cannot overwrite what is shown now.
    if (!self || !request || request != m_state.activeRequest || m_state.status != VerificationFlowStatus::WaitingSas)
        co_return;
    if (signedInTime) {
        VerificationFlowState done = m_state;
        done.status = VerificationFlowStatus::Done;
        setState(std::move(done));
        co_return;
    }
    m_log.warning(QStringLiteral("The other session did not sign this one"));
    askForRecoveryKey(notSignedMessage());
}

void VerificationNotifier::askForRecoveryKey(const QString &reason)
{
    VerificationFlowState asking = m_state;
    asking.status = VerificationFlowStatus::AskSSSS;
    asking.errorMessage = reason;
    setState(std::move(asking));
}

void VerificationNotifier::show(VerificationFlow *request, VerificationFlowStatus status)
{
    // Builds a fresh state instead of copying, so emoji and errors of an earlier request do not
    // carry over.
    setState(VerificationFlowState{status, request, {}, {}, request->peerUserId()});
}

void VerificationNotifier::acceptIncoming()
{
    VerificationFlow *request = m_state.activeRequest;
    if (!request)
        return;
    // Set before accept, so that any step accept causes at once is applied on top of this status
    // and not overwritten by it.
    VerificationFlowState waiting = m_state;
    waiting.status = VerificationFlowStatus::WaitingAccept;
    setState(std::move(waiting));
    request->accept();
    // A request cancelled meanwhile does not move on by itself.
    onRequestUpdate(request);
}

void VerificationNotifier::rejectIncoming()
{
    if (VerificationFlow *request = m_state.activeRequest) {
        request->cancel();
        dismiss();
    }
}

void VerificationNotifier::confirmEmojis()
{
    if (VerificationFlow *request = m_state.activeRequest)
        request->confirm();
}

void VerificationNotifier::rejectEmojis()
{
    // The mismatch is reported before dismiss, which clears the active request and would send a
    // plain cancel for one that still runs.
    if (VerificationFlow *request = m_state.activeRequest) {
        request->mismatch();
        dismiss();
    }
}

void VerificationNotifier::submitSSSS(const QString &text)
{
    // m_unlocking keeps a second submit from starting while the first is being tried. Blank text
    // is dropped without an error.
    if (m_state.status != VerificationFlowStatus::AskSSSS || m_unlocking || !m_device.unlockAndSign
        || text.trimmed().isEmpty())
        return;
    unlock(text.trimmed());
}

QCoro::Task<void> VerificationNotifier::unlock(QString text)
{
    const QPointer<VerificationNotifier> self(this);
    // The peer's ids are copied before the wait, since the request may be destroyed during it. The
    // raw pointer is not used after that.
    const VerificationFlow *request = m_state.activeRequest;
    const QString peerUser = request ? request->peerUserId() : QString();
    const QString peerDevice = request ? request->peerDeviceId() : QString();
    setUnlocking(true);
    // Keeping the exception lets success and failure share the path below, so the unlocking flag
    // is cleared after either one.
    std::exception_ptr failure;
    try {
        co_await m_device.unlockAndSign(std::move(text), peerUser, peerDevice);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setUnlocking(false);
    if (m_state.status != VerificationFlowStatus::AskSSSS)
        co_return; // dismissed meanwhile
    VerificationFlowState next = m_state;
    if (failure) {
        // The dialog gets one fixed message whatever went wrong; the actual cause goes to the log.
        // The status stays AskSSSS, so another text can be submitted.
        m_log.warning(QStringLiteral("Error submitting SSSS key: ") + describeException(failure));
        next.errorMessage = QStringLiteral("Invalid recovery key. Please try again.");
    } else {
        next.status = VerificationFlowStatus::Done;
        next.errorMessage.clear();
    }
    setState(std::move(next));
}

void VerificationNotifier::setUnlocking(bool unlocking)
{
    if (m_unlocking == unlocking)
        return;
    m_unlocking = unlocking;
    Q_EMIT unlockingChanged();
}

// A request left running would be answered by the other device with nobody
// here to see it: it is cancelled.
void VerificationNotifier::dismiss()
{
    // The state is emptied before the cancel, so the update that follows no longer belongs to the
    // active request and cannot bring the dialog back as an error. The pointer is guarded because
    // listeners of stateChanged run in between.
    const QPointer<VerificationFlow> request = m_state.activeRequest;
    setState({});
    if (request && !request->isFinished())
        request->cancel();
}

void VerificationNotifier::setState(VerificationFlowState state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

} // namespace ostrel
