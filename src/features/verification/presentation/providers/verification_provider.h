#pragma once

#include "core/providers/provider_container.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/verification/data/session_trust.h"
#include "features/verification/presentation/providers/device_trust.h"
#include "features/verification/presentation/providers/verification_notifier.h"

namespace ostrel {

// The verification of the current Matrix account's device; a change of the
// account drops whatever was shown. The root view overlays the verification
// dialogs while its status is not idle.
inline const Provider<VerificationNotifier> verificationProvider{"verificationProvider", [](Ref &ref) {
    return makeValue<VerificationNotifier>(VerifyingDevice::of(ref.watch(activeMatrixClientProvider)));
}};

// The trust of the current Matrix account's session.
inline const Provider<SessionTrust> sessionTrustProvider{"sessionTrustProvider", [](Ref &ref) {
    return makeValue<SessionTrust>(ref.watch(activeMatrixClientProvider));
}};

// True unless this session is a device of its account that lacks a valid
// cross-signing chain; true without a current Matrix client (demo mode).
inline const Provider<bool> isSessionVerifiedProvider{"isSessionVerifiedProvider", [](Ref &ref) {
    auto trust = ref.watch(sessionTrustProvider);
    ref.rebuildWhen(trust.get(), &SessionTrust::changed);
    return std::make_shared<bool>(trust->isVerified());
}};

// Whether the current account has published a cross-signing master key.
inline const Provider<bool> crossSigningBootstrappedProvider{"crossSigningBootstrappedProvider", [](Ref &ref) {
    auto trust = ref.watch(sessionTrustProvider);
    ref.rebuildWhen(trust.get(), &SessionTrust::changed);
    return std::make_shared<bool>(trust->isCrossSigningBootstrapped());
}};

// The device-trust actions and own device list of the current Matrix account.
inline const Provider<DeviceTrust> deviceTrustProvider{"deviceTrustProvider", [](Ref &ref) {
    return makeValue<DeviceTrust>(ref.watch(activeMatrixClientProvider));
}};

} // namespace ostrel
