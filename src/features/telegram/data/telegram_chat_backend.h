#pragma once

#include "core/utils/logger.h"
#include "features/chat/domain/chat_backend.h"

#include <QJsonObject>

#include <memory>

namespace ostrel {

class TdLibClient;
class TelegramSendOutcome;
class TelegramTimelineNotifier;

// The conversation operations of Telegram chats, by their conversation key
// (ConversationKey). Each request goes through the client of the account the
// key names, never through another account's. A sent, edited or deleted message shows when
// TDLib's updates bring it; a failed operation throws, with TDLib's reason,
// so that its caller can offer it again.
class TelegramChatBackend : public ChatBackend
{
public:
    explicit TelegramChatBackend(std::shared_ptr<TelegramTimelineNotifier> timelines);

    // Only Telegram's own custom emoji, from its custom-emoji sets.
    bool reactsWith(const CustomEmoji &emoji) const override { return emoji.telegramCustomEmojiId.has_value(); }
    bool reactsWithPack(const EmojiPackRow &pack) const override;
    void ensureTimeline(const QString &roomId) override;
    QCoro::Task<> requestHistory(const QString &roomId) override;
    QCoro::Task<> sendText(const QString &roomId, const QString &text) override;
    QCoro::Task<> sendReply(const QString &roomId, const QString &text, const QString &replyToEventId) override;
    QCoro::Task<> editMessage(const QString &roomId, const QString &eventId, const QString &newText) override;
    QCoro::Task<> deleteMessage(const QString &roomId, const QString &eventId) override;
    // Counted at once; taken back when TDLib refuses it.
    QCoro::Task<> sendReaction(const QString &roomId, const QString &eventId, const QString &key) override;
    // Counted under ":" + shortcode + ":"; only Telegram's own custom emoji
    // can be sent, by their id.
    QCoro::Task<> sendCustomEmojiReaction(const QString &roomId, const QString &eventId, const CustomEmoji &emoji) override;
    QCoro::Task<> setTyping(const QString &roomId, bool typing) override;
    // A text TDLib refused stays in the conversation, failed (ChatError
    // SendFailed), to be sent again or dropped.
    QCoro::Task<> retrySend(const QString &roomId, const QString &messageId) override;
    void discardFailedSend(const QString &roomId, const QString &messageId) override;
    void setRoomOnScreen(const QString &roomId, bool onScreen) override;
    // Media sends end when the server has the message: a failed upload or
    // send throws ChatError (SendFailed) with TDLib's reason.
    QCoro::Task<> sendImage(const QString &roomId, const QString &filePath) override;
    QCoro::Task<> sendFile(const QString &roomId, const QString &filePath) override;
    QCoro::Task<> sendAnimation(const QString &roomId, const QString &filePath, int height, int width) override;
    // The emoji's own image file, 512 x 512 unless it has a size.
    QCoro::Task<> sendSticker(const QString &roomId, const CustomEmoji &emoji) override;

private:
    // Sends one media content through the room's client and waits for the
    // server's verdict on it.
    QCoro::Task<> sendMedia(QString roomId, QJsonObject content, QString warning);
    // Reports the upload of the content's file as the outcome follows it.
    void followUpload(TelegramSendOutcome &outcome, const QString &roomId, const QJsonObject &content) const;
    // The room's chat id and the client of the account its key names; throws
    // ChatError when the room is not open there.
    std::pair<qint64, std::shared_ptr<TdLibClient>> openChat(const QString &roomId) const;
    // Sends through the room's client; throws ChatError when the room is not
    // open, and TDLib's error when TDLib refuses. `warning` is logged first.
    QCoro::Task<> send(QString roomId, QJsonObject request, QString warning);
    QCoro::Task<> resend(QString roomId, QString eventId);
    // Counts `key` at once and takes it back when the request fails.
    QCoro::Task<> react(QString roomId, QString eventId, QString key, QJsonObject reactionType);

    const std::shared_ptr<TelegramTimelineNotifier> m_timelines;
    Logger m_log{QStringLiteral("TelegramChatBackend")};
};

} // namespace ostrel
