/*
 * Translates the protocol's view of a verification flow into what the user is shown: statusOf()
 * maps its state to a screen status, and cancelMessage() words the reason for a cancelled one.
 * Both only read what they are given.
 */
#include "features/verification/domain/verification_flow_state.h"

#include "matrix/verification/verification_events.h"

namespace ostrel {

std::optional<VerificationFlowStatus> statusOf(matrix::verification::VerificationFlow::State state)
{
    using State = matrix::verification::VerificationFlow::State;
    switch (state) {
    case State::Requested:
        // A request not yet answered has no status of its own, so callers must handle the empty
        // value.
        return std::nullopt;
    case State::Waiting:
        return VerificationFlowStatus::WaitingAccept;
    case State::Comparing:
        return VerificationFlowStatus::AskSas;
    case State::Confirmed:
        return VerificationFlowStatus::WaitingSas;
    case State::Done:
        return VerificationFlowStatus::Done;
    case State::Cancelled:
        return VerificationFlowStatus::Error;
    }
    return std::nullopt;
}

QString cancelMessage(const matrix::verification::VerificationFlow &flow)
{
    namespace code = matrix::verification::cancel_code;
    if (flow.cancelCode() == code::mismatchedSas)
        return QStringLiteral("They didn't match");
    if (flow.cancelCode() == code::timeout)
        return QStringLiteral("Timed out");
    // The code alone does not tell which side cancelled, hence the second test; a cancel from this
    // side gets the general text below.
    if (flow.cancelCode() == code::user && !flow.cancelledByUs())
        return QStringLiteral("Cancelled on the other device");
    return QStringLiteral("Verification failed");
}

} // namespace ostrel
