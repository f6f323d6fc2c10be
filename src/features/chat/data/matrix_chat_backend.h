#pragma once

#include "core/utils/logger.h"
#include "features/chat/data/chat_repository_impl.h"
#include "features/chat/domain/chat_backend.h"
#include "features/emoji/data/emoji_repository.h"

#include <QPointer>

#include <memory>
#include <optional>

namespace ostrel {

class TimelineNotifier;

// The Matrix backend over the current account's client. Texts and replies
// with ":shortcode:" of local custom emoji go out as HTML with the emoji as
// inline images; a custom emoji without a content address is uploaded once
// before it is used as a sticker or reaction.
class MatrixChatBackend : public ChatBackend
{
public:
    MatrixChatBackend(std::shared_ptr<matrix::MatrixClient> client, std::shared_ptr<EmojiRepository> emoji, TimelineNotifier *timelines);

    ChatRepositoryImpl &repository() { return m_repository; }

    void ensureTimeline(const QString &roomId) override;
    QCoro::Task<> requestHistory(const QString &roomId) override;
    QCoro::Task<> sendText(const QString &roomId, const QString &text) override;
    QCoro::Task<> sendReply(const QString &roomId, const QString &text, const QString &replyToEventId) override;
    QCoro::Task<> editMessage(const QString &roomId, const QString &eventId, const QString &newText) override;
    QCoro::Task<> deleteMessage(const QString &roomId, const QString &eventId) override;
    QCoro::Task<> sendReaction(const QString &roomId, const QString &eventId, const QString &key) override;
    QCoro::Task<> sendCustomEmojiReaction(const QString &roomId, const QString &eventId, const CustomEmoji &emoji) override;
    QCoro::Task<> removeReaction(const QString &roomId, const QString &reactionEventId) override;
    QCoro::Task<> sendSticker(const QString &roomId, const CustomEmoji &emoji) override;
    QCoro::Task<> sendImage(const QString &roomId, const QString &filePath) override;
    QCoro::Task<> sendFile(const QString &roomId, const QString &filePath) override;
    QCoro::Task<> sendVoice(const QString &roomId, const QString &filePath, qint64 durationMs) override;
    QCoro::Task<> setTyping(const QString &roomId, bool typing) override;
    QCoro::Task<> retrySend(const QString &roomId, const QString &messageId) override;
    void discardFailedSend(const QString &roomId, const QString &messageId) override;

    // The HTML of a text whose shortcodes name local emoji with a content
    // address, each replaced by an inline image; none when no shortcode
    // names a local emoji. The rest of the text is escaped.
    QCoro::Task<std::optional<QString>> buildEmojiMessage(QString text);

private:
    QCoro::Task<> sendWithEmoji(QString roomId, QString text, QString replyToEventId);
    QCoro::Task<> sendCustomReaction(QString roomId, QString eventId, CustomEmoji emoji);
    QCoro::Task<> sendStickerOf(QString roomId, CustomEmoji emoji);
    // The emoji's content address, uploading its image first when it has
    // none; none when the file is missing or the upload failed.
    QCoro::Task<std::optional<QString>> ensureMxcUrl(CustomEmoji emoji, QString failureMessage);

    std::shared_ptr<matrix::MatrixClient> m_client;
    ChatRepositoryImpl m_repository;
    std::shared_ptr<EmojiRepository> m_emoji;
    QPointer<TimelineNotifier> m_timelines;
    Logger m_log{QStringLiteral("MatrixChatBackend")};
};

} // namespace ostrel
