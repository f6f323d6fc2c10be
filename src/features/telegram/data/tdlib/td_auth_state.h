#pragma once

#include <QJsonObject>
#include <QString>

namespace ostrel {

// The authorisation states of a TDLib client that the program tells apart;
// every other state is `other`.
enum class TdAuthState { waitTdlibParameters, waitPhoneNumber, waitCode, waitPassword, ready, closed, other };

// The state an "authorization_state" object stands for, by its "@type".
TdAuthState parseTdAuthState(const QJsonObject &authorizationState);

// "TdAuthState." and the member's name, as log lines print it.
QString tdAuthStateText(TdAuthState state);

} // namespace ostrel
