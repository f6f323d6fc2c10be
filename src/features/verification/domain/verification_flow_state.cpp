#include "features/verification/domain/verification_flow_state.h"

namespace ostrel {

std::optional<VerificationFlowStatus> statusOf(matrix::verification::VerificationFlow::State state)
{
    using State = matrix::verification::VerificationFlow::State;
    switch (state) {
    case State::Requested:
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

} // namespace ostrel
