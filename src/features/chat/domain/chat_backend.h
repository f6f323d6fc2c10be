#pragma once

#include "features/chat/domain/chat_capability.h"
#include "database/tables/emoji_packs_table.h"
#include "features/emoji/domain/custom_emoji.h"

#include <QString>

#include <functional>

#include <QCoro/QCoroTask>

namespace ostrel {


// The conversation operations of one protocol. One backend serves every room
// of its protocol and takes the conversation's key (ConversationKey: a
// Matrix room's id, or the network, owning account and room id of any
// other) first. Every asynchronous operation
// completes when the protocol has taken the request; those a backend does not
// offer keep the defaults here, which complete at once and do nothing, so
// that calling them is harmless. Callers that must choose between two
// operations ask `supports` first.
class ChatBackend
{
public:
    explicit ChatBackend(ChatCapabilities capabilities) : m_capabilities(capabilities) {}
    virtual ~ChatBackend() = default;
    ChatBackend(const ChatBackend &) = delete;
    ChatBackend &operator=(const ChatBackend &) = delete;

    bool supports(ChatCapability capability) const { return m_capabilities.testFlag(capability); }

    // Whether the custom emoji, or any emoji of the pack, can be a reaction
    // here: the reaction picker offers no other.
    virtual bool reactsWith(const CustomEmoji &) const { return supports(ChatCapability::SendCustomEmojiReaction); }
    virtual bool reactsWithPack(const EmojiPackRow &) const { return supports(ChatCapability::SendCustomEmojiReaction); }

    // Told how much of a file being sent has reached the server (0 to 1) by
    // the backends that learn it; the others never call it.
    using UploadProgress = std::function<void(const QString &roomId, const QString &filePath, double fraction)>;
    void setUploadProgress(UploadProgress progress) { m_uploadProgress = std::move(progress); }

    // Makes the protocol's timeline state load and follow the room; at most
    // once per room.
    virtual void ensureTimeline(const QString &roomId) = 0;
    virtual QCoro::Task<> requestHistory(const QString &roomId) = 0;
    virtual QCoro::Task<> sendText(const QString &roomId, const QString &text) = 0;

    virtual QCoro::Task<> sendReply(const QString &roomId, const QString &text, const QString &replyToEventId);
    virtual QCoro::Task<> editMessage(const QString &roomId, const QString &eventId, const QString &newText);
    virtual QCoro::Task<> deleteMessage(const QString &roomId, const QString &eventId);
    // `key` is an emoji.
    virtual QCoro::Task<> sendReaction(const QString &roomId, const QString &eventId, const QString &key);
    virtual QCoro::Task<> sendCustomEmojiReaction(const QString &roomId, const QString &eventId, const CustomEmoji &emoji);
    // `reactionEventId` is the id of the account's own reaction event.
    virtual QCoro::Task<> removeReaction(const QString &roomId, const QString &reactionEventId);
    virtual QCoro::Task<> sendSticker(const QString &roomId, const CustomEmoji &emoji);
    virtual QCoro::Task<> sendImage(const QString &roomId, const QString &filePath);
    // Files of any kind, voice recordings included.
    virtual QCoro::Task<> sendFile(const QString &roomId, const QString &filePath);
    // A voice recording of `durationMs`; a file like any other unless the
    // protocol marks recordings.
    virtual QCoro::Task<> sendVoice(const QString &roomId, const QString &filePath, qint64 durationMs);
    virtual QCoro::Task<> sendAnimation(const QString &roomId, const QString &filePath, int height, int width);
    virtual QCoro::Task<> setTyping(const QString &roomId, bool typing);

    // Sends again a message whose send failed after it was shown (a send that
    // fails that way throws ChatError of kind SendFailed).
    virtual QCoro::Task<> retrySend(const QString &roomId, const QString &messageId);
    // Drops such a failed message from the room's timeline; nothing was sent.
    virtual void discardFailedSend(const QString &roomId, const QString &messageId);
    // The room's messages are on screen, or no longer. A protocol that tells
    // its server what the user has seen marks read what arrives meanwhile.
    virtual void setRoomOnScreen(const QString &roomId, bool onScreen);

protected:
    void reportUploadProgress(const QString &roomId, const QString &filePath, double fraction) const
    {
        if (m_uploadProgress)
            m_uploadProgress(roomId, filePath, fraction);
    }

private:
    ChatCapabilities m_capabilities;
    UploadProgress m_uploadProgress;
};

} // namespace ostrel
