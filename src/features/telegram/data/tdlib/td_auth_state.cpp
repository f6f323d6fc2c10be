/*
 * Translates between TDLib's authorisation type names and TdAuthState, with one table read in both
 * directions: by type when parsing, by state when making log text.
 */
#include "features/telegram/data/tdlib/td_auth_state.h"

#include <array>
#include <utility>

namespace ostrel {

namespace {

struct NamedState
{
    TdAuthState state;
    const char *type;
    const char *name;
};

// `other` has no row: both searches fall through to it, so a state added here works for parsing
// and for logging at once.
constexpr std::array<NamedState, 6> namedStates{{
    {TdAuthState::waitTdlibParameters, "authorizationStateWaitTdlibParameters", "waitTdlibParameters"},
    {TdAuthState::waitPhoneNumber, "authorizationStateWaitPhoneNumber", "waitPhoneNumber"},
    {TdAuthState::waitCode, "authorizationStateWaitCode", "waitCode"},
    {TdAuthState::waitPassword, "authorizationStateWaitPassword", "waitPassword"},
    {TdAuthState::ready, "authorizationStateReady", "ready"},
    {TdAuthState::closed, "authorizationStateClosed", "closed"},
}};

} // namespace

TdAuthState parseTdAuthState(const QJsonObject &authorizationState)
{
    // A missing or non-string "@type" reads as an empty string, which matches no row and so gives
    // `other`.
    const QString type = authorizationState.value(QLatin1String("@type")).toString();
    for (const NamedState &named : namedStates) {
        if (type == QLatin1String(named.type))
            return named.state;
    }
    return TdAuthState::other;
}

QString tdAuthStateText(TdAuthState state)
{
    for (const NamedState &named : namedStates) {
        if (named.state == state)
            return QStringLiteral("TdAuthState.") + QLatin1String(named.name);
    }
    return QStringLiteral("TdAuthState.other");
}

} // namespace ostrel
