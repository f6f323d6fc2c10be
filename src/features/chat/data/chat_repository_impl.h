#pragma once

#include "core/utils/logger.h"
#include "features/chat/domain/message_display.h"
#include "matrix/client/matrix_client.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

// The message operations of one Matrix client. Every operation takes the
// room id first and fails with ChatError::unknownRoom when the client does
// not know the room. A send that fails after its local echo appeared fails
// with ChatError of kind SendFailed (the echo stays, failed, for retrySend);
// other failures of the client reach the caller unchanged.
class ChatRepositoryImpl
{
public:
    explicit ChatRepositoryImpl(std::shared_ptr<matrix::MatrixClient> client) : m_client(std::move(client)) {}

    // Typed text: slash commands, Markdown and mentions.
    QCoro::Task<> sendTextMessage(QString roomId, QString text);
    // Text and its HTML exactly as given.
    QCoro::Task<> sendHtmlMessage(QString roomId, QString text, QString html);
    // A rich reply to a loaded event; fails when the target is not loaded.
    QCoro::Task<> sendReply(QString roomId, QString text, QString replyToEventId);
    QCoro::Task<> sendHtmlReply(QString roomId, QString text, QString html, QString replyToEventId);
    QCoro::Task<> editMessage(QString roomId, QString eventId, QString newText);
    QCoro::Task<> redactMessage(QString roomId, QString eventId);
    QCoro::Task<> sendReaction(QString roomId, QString eventId, QString key);
    // A custom-emoji reaction: the key is the shortcode between colons, the
    // image travels under "im.ponies.reaction".
    QCoro::Task<> sendCustomReaction(QString roomId, QString eventId, QString shortcode, QString mxcUrl, QString mimeType,
                                     std::optional<int> width, std::optional<int> height);
    QCoro::Task<> sendSticker(QString roomId, QString body, QString mxcUrl, QString mimeType, std::optional<int> width,
                              std::optional<int> height);
    QCoro::Task<> setTyping(QString roomId, bool typing);
    // Sends a failed local echo again; fails with ChatError SendFailed.
    QCoro::Task<> retrySend(QString roomId, QString transactionId);
    void discardFailedSend(const QString &roomId, const QString &transactionId);
    // Zeroes the room's unread counts and moves its fully-read marker to the
    // last event at once, then tells the server; nothing without a last event
    // or for an unknown room. Never fails: a mark the server missed is logged
    // and sent again after the server's next sync answer.
    QCoro::Task<> markAsRead(QString roomId);
    // Re-sends a message's content into another room. Encrypted media cannot
    // be forwarded (ChatError::Unsupported).
    QCoro::Task<> forwardMessage(QString targetRoomId, MessageDisplay message);

private:
    using SendStart = std::function<QCoro::Task<QString>()>;

    matrix::Room &room(const QString &roomId) const;
    // Runs `start` and waits for the send it begins, telling a failure after
    // the echo appeared from one before.
    static QCoro::Task<> sendShowingEcho(matrix::Room &room, const SendStart &start);

    std::shared_ptr<matrix::MatrixClient> m_client;
    Logger m_log{QStringLiteral("ChatRepositoryImpl")};
};

} // namespace ostrel
