#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace ostrel {

namespace MessageStatusNs {
Q_NAMESPACE
// Delivery status of a message as a timeline shows it: an own message this
// device is still sending, or whose send failed (it can be sent again), or
// one the server holds.
enum class MessageStatus { Sent, Sending, Failed };
Q_ENUM_NS(MessageStatus)
} // namespace MessageStatusNs
using MessageStatusNs::MessageStatus;

namespace MessageReceiptStatusNs {
Q_NAMESPACE
// Read state of an own message: None for others' messages or when nothing is
// known, Sent while no other member has read it, Read once another member's
// latest read receipt is at or after it.
enum class MessageReceiptStatus { None, Sent, Read };
Q_ENUM_NS(MessageReceiptStatus)
} // namespace MessageReceiptStatusNs
using MessageReceiptStatusNs::MessageReceiptStatus;

namespace VerificationEventStateNs {
Q_NAMESPACE
// State of an in-room verification request; Expired is a cancellation for
// time-out.
enum class VerificationEventState { Pending, Accepted, Completed, Cancelled, Expired };
Q_ENUM_NS(VerificationEventState)
} // namespace VerificationEventStateNs
using VerificationEventStateNs::VerificationEventState;

// One custom-emoji span of a Telegram message text, in UTF-16 code units as
// the Telegram library gives them.
struct CustomEmojiEntity
{
    int offset = 0;
    int length = 0;
    qint64 customEmojiId = 0;

    bool operator==(const CustomEmojiEntity &) const = default;
};

// The protocol-neutral view of one message, as every timeline produces it and
// the conversation view renders it. Builders fill the fields their protocol
// has and leave the rest at their defaults.
//
// Two values are equal when every field is equal, so that any change a view
// draws (formatted body, media, reaction images, reply preview) is a change.
struct MessageDisplay
{
    // A Matrix event id, "tg_msg_" + Telegram message id, "sess_msg_" +
    // Session storage hash ("sess_unsent_" + the local id of an own Session
    // message not stored yet), or "demo_sent_" + epoch milliseconds.
    QString eventId;
    QString senderId;
    QString senderDisplayName;
    std::optional<QString> senderAvatarUrl;
    // Without a Matrix reply's quoted fallback.
    QString body;
    std::optional<QString> formattedBody;
    // "m.room.message", "m.sticker", "m.room.encrypted" or
    // "m.key.verification.request".
    QString eventType;
    // "m.text", "m.image"...; absent for a verification request.
    std::optional<QString> messageType;
    QDateTime timestamp;
    bool isOwn = false;
    bool isEncrypted = false;
    // Present only in an encrypted Matrix room whose sender's keys are known.
    std::optional<bool> senderVerified;
    MessageStatus status = MessageStatus::Sent;
    // A Matrix content address (plain or of the encrypted file), or a local
    // path for Telegram.
    std::optional<QString> thumbnailUrl;
    std::optional<QString> mediaUrl;
    // Set only by a backend whose media references are files it downloaded
    // itself (Telegram's); never from anything a server or sender chose,
    // such as the event id.
    bool mediaIsLocalFile = false;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<QString> mimetype;
    std::optional<qint64> fileSize;
    // Milliseconds.
    std::optional<qint64> duration;
    // Matrix encrypted-attachment objects, needed to download and decrypt.
    std::optional<QJsonObject> encryptedFile;
    std::optional<QJsonObject> thumbnailFile;
    // Absent while the message replied to is not loaded.
    std::optional<QString> replyToSenderName;
    std::optional<QString> replyToBody;
    // Reaction key to count; custom-emoji keys also map to their image's
    // content address and MIME type.
    QMap<QString, int> reactions;
    QMap<QString, QString> reactionUrls;
    QMap<QString, QString> reactionMimetypes;
    bool isEdited = false;
    bool isRedacted = false;
    // Someone else's message that names the account's user (its id, its
    // display name, or the event's own mention list).
    bool mentionsMe = false;
    MessageReceiptStatus receiptStatus = MessageReceiptStatus::None;
    std::optional<VerificationEventState> verificationState;
    // The account's own reactions, and their event ids to withdraw them.
    QSet<QString> myReactionKeys;
    QMap<QString, QString> myReactionEventIds;
    QList<CustomEmojiEntity> customEmojiEntities;
    // Why an encrypted message cannot be read (yet), in words for the user;
    // absent for every message that could be read.
    std::optional<QString> unreadableReason;

    bool isTextMessage() const { return messageType == QLatin1String("m.text"); }
    bool isImageMessage() const { return messageType == QLatin1String("m.image"); }
    bool isVideoMessage() const { return messageType == QLatin1String("m.video"); }
    bool isAudioMessage() const { return messageType == QLatin1String("m.audio"); }
    bool isFileMessage() const { return messageType == QLatin1String("m.file"); }
    bool isAnimationMessage() const { return messageType == QLatin1String("m.animation"); }
    bool isStickerMessage() const { return eventType == QLatin1String("m.sticker"); }
    bool isAnimated() const { return mimetype == QLatin1String("image/gif") || mimetype == QLatin1String("image/webp"); }

    bool operator==(const MessageDisplay &) const = default;
};

} // namespace ostrel
