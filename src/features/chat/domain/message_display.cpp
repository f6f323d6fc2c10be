/*
 * Decides whether two messages count as equal by comparing the fields listed in one helper, so
 * both sides are read in the same order.
 */
#include "features/chat/domain/message_display.h"

#include <tuple>

namespace ostrel {

namespace {

auto comparedFields(const MessageDisplay &m)
{
    // The tuple holds references, so it must not outlive the message.
    return std::tie(m.eventId, m.senderId, m.body, m.eventType, m.timestamp, m.status, m.reactions, m.isEdited, m.isRedacted, m.receiptStatus,
                    m.fileSize, m.duration, m.senderVerified, m.verificationState, m.myReactionKeys, m.myReactionEventIds);
}

} // namespace

bool MessageDisplay::operator==(const MessageDisplay &other) const
{
    return comparedFields(*this) == comparedFields(other);
}

} // namespace ostrel
