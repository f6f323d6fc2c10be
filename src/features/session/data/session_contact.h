#pragma once

#include "features/session/data/session_message.h"

#include <QString>

#include <optional>

namespace ostrel::session {

// One conversation partner of a Session identity.
struct SessionContact
{
    QString sessionId;
    // The profile name carried by the contact's newest message that had one.
    std::optional<QString> displayName;
    int unreadCount = 0;
    SessionMessage lastMessage;

    friend bool operator==(const SessionContact &, const SessionContact &) = default;
};

} // namespace ostrel::session
