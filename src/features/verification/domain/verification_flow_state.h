#pragma once

#include "matrix/verification/verification_flow.h"

#include <QObject>
#include <QPointer>

#include <optional>

namespace ostrel {

namespace VerificationFlowStatusNs {
Q_NAMESPACE
// The step of the interactive verification on screen; the dialogs switch on it.
enum class VerificationFlowStatus {
    Idle,          // nothing runs, nothing is shown
    AskAccept,     // an incoming request waits for Accept or Reject
    WaitingAccept, // waiting for the other device to accept (or to begin)
    AskSas,        // the user compares the emoji
    WaitingSas,    // waiting for the other device to confirm the emoji
    AskSSSS,       // the recovery key or passphrase is needed to go on
    Done,          // verified
    Error,         // failed; the state's errorMessage says why
};
Q_ENUM_NS(VerificationFlowStatus)
} // namespace VerificationFlowStatusNs
using VerificationFlowStatusNs::VerificationFlowStatus;

// The one interactive device verification shown at a time. Idle (the
// default) holds nothing else.
struct VerificationFlowState
{
    VerificationFlowStatus status = VerificationFlowStatus::Idle;
    QPointer<matrix::verification::VerificationFlow> activeRequest;
    QList<matrix::verification::SasEmoji> emojis; // set from AskSas on
    QString errorMessage;
    // The other side's user id; the own one when verifying this session.
    QString senderId;
};

// Where a flow's state moves the dialog: nothing while an incoming request
// waits to be answered (the dialog already asks), Error for a cancel by
// either side or a failed check.
std::optional<VerificationFlowStatus> statusOf(matrix::verification::VerificationFlow::State state);

// Why a cancelled flow ended, as the failure dialog says it: the emoji
// differed, the other device gave up, or it timed out; "Verification
// failed" for anything else.
QString cancelMessage(const matrix::verification::VerificationFlow &flow);

} // namespace ostrel
