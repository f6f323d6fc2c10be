#pragma once

// The roads of a running program (support/program_window.h) through its
// sign-in pages to a Session identity, as a user takes them.

#include "support/program_window.h"

namespace ostrel::session::test {

// From the sign-in page to the Session screen's first choice.
inline bool openSessionLogin(testing::ProgramWindow &program)
{
    return program.waitFor(QStringLiteral("homeserverField")) && program.type(QStringLiteral("homeserverField"), QStringLiteral("getsession.org"))
        && program.click(QStringLiteral("connectButton")) && program.waitFor(QStringLiteral("choiceView"));
}

// The last step: the display name, then the room list.
inline bool finishSessionLogin(testing::ProgramWindow &program, const QString &displayName)
{
    return program.waitFor(QStringLiteral("displayNameField")) && program.type(QStringLiteral("displayNameField"), displayName)
        && program.click(QStringLiteral("continueButton")) && program.waitFor(QStringLiteral("roomList"), 60000);
}

inline bool restoreSessionIdentity(testing::ProgramWindow &program, const QString &phrase, const QString &displayName)
{
    return openSessionLogin(program) && program.click(QStringLiteral("chooseRestoreButton"))
        && program.waitFor(QStringLiteral("phraseField")) && program.type(QStringLiteral("phraseField"), phrase)
        && program.click(QStringLiteral("restoreButton")) && finishSessionLogin(program, displayName);
}

} // namespace ostrel::session::test
