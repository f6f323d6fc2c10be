#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace ostrel::session {

// One decoded Session chat message.
struct SessionMessage
{
    QString source; // the sender's Session ID; empty when the message named none
    QString body;
    QDateTime timestamp; // local time
    bool isOutgoing = false;
    // The storage hash of the envelope: the message's identity in its conversation.
    std::optional<QString> hash;
    // The sender's profile name carried in the message; not part of equality.
    std::optional<QString> displayName;

    friend bool operator==(const SessionMessage &a, const SessionMessage &b)
    {
        return a.source == b.source && a.body == b.body && a.timestamp == b.timestamp && a.isOutgoing == b.isOutgoing
            && a.hash == b.hash;
    }
};

} // namespace ostrel::session
