#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace ostrel::session {

// One decoded Session chat message, or an own message not stored on the
// network yet.
struct SessionMessage
{
    // Sending while a send of an own unsent message runs; Failed when none
    // does (the send failed, or the program ended during it).
    enum class Delivery { Stored, Sending, Failed };

    QString source; // the sender's Session ID; empty when the message named none
    QString body;
    QDateTime timestamp; // local time
    bool isOutgoing = false;
    // The storage hash of the envelope: the message's identity in its conversation.
    std::optional<QString> hash;
    // The sender's profile name carried in the message; not part of equality.
    std::optional<QString> displayName;
    Delivery delivery = Delivery::Stored;
    // An unsent message's identity in its conversation, in place of a hash.
    std::optional<QString> unsentId;

    friend bool operator==(const SessionMessage &a, const SessionMessage &b)
    {
        return a.source == b.source && a.body == b.body && a.timestamp == b.timestamp && a.isOutgoing == b.isOutgoing
            && a.hash == b.hash && a.delivery == b.delivery && a.unsentId == b.unsentId;
    }
};

} // namespace ostrel::session
