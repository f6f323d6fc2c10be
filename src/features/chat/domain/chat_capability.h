#pragma once

#include <QFlags>
#include <QObject>

namespace ostrel {

// What a chat backend can do. Each backend has one fixed set, which never
// changes at run time; callers ask ChatBackend::supports before offering or
// choosing an operation.
namespace ChatCapabilityNs {
Q_NAMESPACE
enum class ChatCapability {
    SendText = 1 << 0,
    SendReply = 1 << 1,
    EditMessage = 1 << 2,
    DeleteMessage = 1 << 3,
    SendReaction = 1 << 4,
    SendCustomEmojiReaction = 1 << 5,
    ToggleReaction = 1 << 6,
    SendSticker = 1 << 7,
    SendImage = 1 << 8,
    SendFile = 1 << 9,
    SendAnimation = 1 << 10,
    SetTyping = 1 << 11,
    MarkAsRead = 1 << 12,
    ForwardMessage = 1 << 13,
    RequestHistory = 1 << 14,
    // The backend's encrypted rooms take part in device verification.
    Encryption = 1 << 15,
};
Q_ENUM_NS(ChatCapability)
Q_DECLARE_FLAGS(ChatCapabilities, ChatCapability)
} // namespace ChatCapabilityNs

using ChatCapabilityNs::ChatCapabilities;
using ChatCapabilityNs::ChatCapability;

} // namespace ostrel

Q_DECLARE_OPERATORS_FOR_FLAGS(ostrel::ChatCapabilities)

namespace ostrel {

// The fixed set of each backend.
inline constexpr ChatCapabilities matrixCapabilities = ChatCapabilities::fromInt(0xFFFF) & ~ChatCapabilities(ChatCapability::SendAnimation);
inline constexpr ChatCapabilities telegramCapabilities =
    ChatCapability::SendText | ChatCapability::SendReply | ChatCapability::EditMessage | ChatCapability::DeleteMessage
    | ChatCapability::SendReaction | ChatCapability::SendCustomEmojiReaction | ChatCapability::RequestHistory | ChatCapability::SendSticker
    | ChatCapability::SendImage | ChatCapability::SendFile | ChatCapability::SendAnimation | ChatCapability::SetTyping
    | ChatCapability::MarkAsRead;
inline constexpr ChatCapabilities sessionCapabilities = ChatCapability::SendText | ChatCapability::MarkAsRead;

} // namespace ostrel
