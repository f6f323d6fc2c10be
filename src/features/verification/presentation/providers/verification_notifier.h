#pragma once

#include "core/utils/logger.h"
#include "features/verification/data/verifying_device.h"
#include "features/verification/domain/verification_flow_state.h"

#include <QObject>
#include <QVariantList>

namespace ostrel {

// The interactive device verification (emoji comparison) of the current
// account's device, one at a time, for the root view's dialogs: incoming
// requests, the request that verifies this session, and each step's answer.
// Requests to other users are made in the direct room with them.
// A request that another one replaced, or that was dismissed, no longer
// changes what is shown; dismissing one that still runs cancels it.
class VerificationNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ostrel::VerificationFlowStatus status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString senderId READ senderId NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    // The emoji to compare, each a map of "emoji" and "name".
    Q_PROPERTY(QVariantList emojis READ emojis NOTIFY stateChanged)
    // The request on screen came from the other side: once accepted here,
    // the wait is for the other device to go on.
    Q_PROPERTY(bool incoming READ isIncoming NOTIFY stateChanged)
    // A recovery key or passphrase given to submitSSSS is being tried.
    Q_PROPERTY(bool unlocking READ isUnlocking NOTIFY unlockingChanged)

public:
    explicit VerificationNotifier(VerifyingDevice device = {}, QObject *parent = nullptr);

    VerificationFlowStatus status() const { return m_state.status; }
    const QString &senderId() const { return m_state.senderId; }
    const QString &errorMessage() const { return m_state.errorMessage; }
    QVariantList emojis() const;
    bool isUnlocking() const { return m_unlocking; }
    bool isIncoming() const { return m_state.activeRequest && m_state.activeRequest->isIncoming(); }

    // Verifies this session with whichever other own device answers first
    // (all are asked). Without any other own device it asks for the
    // recovery key instead (AskSSSS). It is done once this session is
    // cross-signed: by the other device when that one is, else (or when
    // that device never signs it) with the recovery key.
    Q_INVOKABLE void startOutgoingVerification();
    // Verifies another user through a request in the direct room with them
    // (this session when `userId` is the own user).
    Q_INVOKABLE void startUserVerification(const QString &userId);
    Q_INVOKABLE void acceptIncoming();
    Q_INVOKABLE void rejectIncoming();
    Q_INVOKABLE void confirmEmojis();
    Q_INVOKABLE void rejectEmojis();
    // Opens secret storage with a recovery key or passphrase, when AskSSSS
    // asks for it: the cross-signing keys it holds verify this session and
    // sign the device or user just verified. A text that opens nothing
    // leaves AskSSSS with the reason.
    Q_INVOKABLE void submitSSSS(const QString &text);
    // Back to idle at once.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void stateChanged();
    void unlockingChanged();

private:
    QCoro::Task<void> requestUser(QString userId);
    QCoro::Task<void> awaitSignature(QPointer<matrix::verification::VerificationFlow> request);
    QCoro::Task<void> unlock(QString text);
    void setUnlocking(bool unlocking);
    void fail(const QString &message);
    void onIncomingRequest(matrix::verification::VerificationFlow *request);
    void follow(matrix::verification::VerificationFlow *request);
    void onRequestUpdate(matrix::verification::VerificationFlow *request);
    void show(matrix::verification::VerificationFlow *request, VerificationFlowStatus status);
    void askForRecoveryKey(const QString &reason);
    void setState(VerificationFlowState state);

    VerifyingDevice m_device;
    VerificationFlowState m_state;
    bool m_unlocking = false;
    Logger m_log{QStringLiteral("VerificationProviders")};
};

} // namespace ostrel
