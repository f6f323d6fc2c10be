#pragma once

#include <QString>

namespace ostrel {

// The public web hosts of the Telegram and Session networks. An account of
// either network carries "https://" + its host as its homeserver address,
// and typing either host into the homeserver picker leads to that network's
// sign-in.
inline const QString kTelegramWebHost = QStringLiteral("telegram.org");
inline const QString kSessionWebHost = QStringLiteral("getsession.org");

enum class SignInRoad { Matrix, Telegram, Session };

// The network named by what the user typed: the bare host or the host after
// "https://", compared trimmed and in lower case; any other text is a
// Matrix homeserver.
inline SignInRoad signInRoadFor(const QString &typed)
{
    const QString text = typed.trimmed().toLower();
    const auto names = [&text](const QString &host) { return text == host || text == QStringLiteral("https://") + host; };
    if (names(kSessionWebHost))
        return SignInRoad::Session;
    if (names(kTelegramWebHost))
        return SignInRoad::Telegram;
    return SignInRoad::Matrix;
}

} // namespace ostrel
