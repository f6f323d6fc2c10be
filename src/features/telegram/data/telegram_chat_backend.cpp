/*
 * Turns chat actions on a Telegram room into TDLib requests. Most are built without a chat id and
 * go through send(), which finds chat and client with openChat(), adds the id and logs a failure
 * before throwing it on. Media takes its own way through sendMedia(), which also follows the
 * upload and waits for the final outcome. The shared timeline notifier keeps the state around
 * this: unsent texts, failed messages and reactions shown ahead of TDLib's answer. A text that
 * could not be sent stays there until retrySend() or discardFailedSend() deals with it.
 */
#include "features/telegram/data/telegram_chat_backend.h"

#include "core/providers/async_value.h"
#include "core/utils/background_task.h"
#include "features/chat/domain/chat_error.h"
#include "features/rooms/domain/conversation_key.h"
#include "features/telegram/data/telegram_room_repository.h"
#include "features/telegram/data/telegram_send_outcome.h"
#include "features/telegram/data/telegram_timeline_repository.h"
#include "features/telegram/presentation/providers/telegram_timeline_notifier.h"

#include <QJsonArray>

namespace ostrel {

namespace {

const QString typeKey = QStringLiteral("@type");

// No formatting entities are given, so markup characters in the text are sent as they stand.
QJsonObject textContent(const QString &text)
{
    const QJsonObject formatted{{typeKey, QStringLiteral("formattedText")}, {QStringLiteral("text"), text}};
    return {{typeKey, QStringLiteral("inputMessageText")}, {QStringLiteral("text"), formatted}};
}

QJsonObject localFile(const QString &path)
{
    return {{typeKey, QStringLiteral("inputFileLocal")}, {QStringLiteral("path"), path}};
}

// TDLib's input media object (inputPhoto, inputDocument, inputAnimation)
// that carries the local file under the member of the same name.
QJsonObject inputMedia(const QString &type, const QString &fileMember, const QString &path, QJsonObject members = {})
{
    // For "inputPhoto", "photo" and "/a.jpg" the result is {"@type": "inputPhoto", "photo":
    // {"@type": "inputFileLocal", "path": "/a.jpg"}}. Both entries replace members of the same
    // name passed in.
    members.insert(typeKey, type);
    members.insert(fileMember, localFile(path));
    return members;
}

// The path of the content's local file, at its top or inside its input
// media object.
QString localPathOf(const QJsonObject &object)
{
    if (object.value(typeKey).toString() == QLatin1String("inputFileLocal"))
        return object.value(QStringLiteral("path")).toString();
    // A sticker's file lies one level down and a photo's two, as content.photo.photo, so the
    // search goes into each nested object until a path turns up. It ends empty when there is none.
    for (const QJsonValue member : object) {
        if (member.isObject())
            if (const QString path = localPathOf(member.toObject()); !path.isEmpty())
                return path;
    }
    return {};
}

// Callers use this while building a request, so an id that is no message id throws before anything
// is sent.
qint64 messageIdOrThrow(const QString &eventId)
{
    const std::optional<qint64> id = TelegramTimelineRepository::messageIdOf(eventId);
    if (!id)
        throw ChatError(ChatError::Kind::NotFound, QStringLiteral("Unknown message ") + eventId);
    return *id;
}

// Lacks the chat id, which send() adds; sendText() and retrySend() share it so that a retry sends
// the same request.
QJsonObject textRequest(const QString &text)
{
    return {{typeKey, QStringLiteral("sendMessage")}, {QStringLiteral("input_message_content"), textContent(text)}};
}

// Wraps a failure as SendFailed with its description, so callers see a ChatError whatever was
// thrown.
ChatError notSent(const std::exception_ptr &error)
{
    return ChatError(ChatError::Kind::SendFailed, QStringLiteral("Message not sent: ") + describeException(error));
}

} // namespace

TelegramChatBackend::TelegramChatBackend(std::shared_ptr<TelegramTimelineNotifier> timelines)
    : ChatBackend(telegramCapabilities)
    , m_timelines(std::move(timelines))
{
}

void TelegramChatBackend::ensureTimeline(const QString &roomId)
{
    m_timelines->ensureTimeline(roomId);
}

// Not a coroutine itself: it hands on the notifier's task.
QCoro::Task<> TelegramChatBackend::requestHistory(const QString &roomId)
{
    return m_timelines->requestHistory(roomId);
}

QCoro::Task<> TelegramChatBackend::sendText(const QString &roomId, const QString &text)
{
    // The parameters are references and may be gone once the coroutine has waited, so what the
    // failure path needs is copied first, the notifier included.
    const std::shared_ptr<TelegramTimelineNotifier> timelines = m_timelines;
    const QString room = roomId;
    const QString body = text;
    try {
        co_await send(room, textRequest(body), QStringLiteral("Failed to send Telegram message: "));
    } catch (const ChatError &) {
        // A ChatError, such as the one openChat() throws for an unknown room, is passed on with
        // its kind and leaves no unsent entry.
        throw;
    } catch (...) {
        // Keeps the text in the timeline, where retrySend() finds it again.
        timelines->addUnsent(room, body);
        throw notSent(std::current_exception());
    }
}

// Handles two kinds of failed message: a text the notifier holds, which is sent as a new message,
// and one that TDLib itself keeps as failed, which goes to resend().
QCoro::Task<> TelegramChatBackend::retrySend(const QString &roomId, const QString &messageId)
{
    const std::shared_ptr<TelegramTimelineNotifier> timelines = m_timelines;
    const QString room = roomId;
    const QString unsent = messageId;
    const std::optional<QString> text = timelines->unsentText(room, unsent);
    if (!text) {
        co_await resend(room, unsent);
        co_return;
    }
    // Set before the wait, so the entry shows as being sent while the request runs.
    timelines->setUnsentStatus(room, unsent, MessageStatus::Sending);
    try {
        co_await send(room, textRequest(*text), QStringLiteral("Failed to send Telegram message: "));
    } catch (...) {
        // Back to failed, so the entry can be retried again. Unlike in sendText(), a ChatError is
        // wrapped here too.
        timelines->setUnsentStatus(room, unsent, MessageStatus::Failed);
        throw notSent(std::current_exception());
    }
    // Reached only after a successful send; until then the text is kept.
    timelines->removeUnsent(room, unsent);
}

// A message TDLib keeps as failed is sent again by TDLib itself.
QCoro::Task<> TelegramChatBackend::resend(QString roomId, QString eventId)
{
    // A message that is not marked as failed is left alone, so a repeated retry does nothing.
    if (!m_timelines->isFailed(roomId, eventId))
        co_return;
    // Built outside the try block, so an unknown message stays NotFound and does not become
    // SendFailed.
    const QJsonObject request{{typeKey, QStringLiteral("resendMessages")}, {QStringLiteral("message_ids"), QJsonArray{messageIdOrThrow(eventId)}}};
    try {
        co_await send(roomId, request, QStringLiteral("Failed to send Telegram message again: "));
    } catch (...) {
        throw notSent(std::current_exception());
    }
}

void TelegramChatBackend::discardFailedSend(const QString &roomId, const QString &messageId)
{
    // An unsent text exists only in the notifier and is dropped there. A message TDLib keeps must
    // be deleted by request, in the background because this method cannot wait. For any other
    // message nothing happens, so a delivered one is not deleted by this way.
    if (TelegramTimelineNotifier::isUnsent(messageId))
        m_timelines->removeUnsent(roomId, messageId);
    else if (m_timelines->isFailed(roomId, messageId))
        runInBackground(deleteMessage(roomId, messageId), m_log, QStringLiteral("Failed to drop a failed Telegram message"));
}

void TelegramChatBackend::setRoomOnScreen(const QString &roomId, bool onScreen)
{
    m_timelines->setOnScreen(roomId, onScreen);
}

QCoro::Task<> TelegramChatBackend::setTyping(const QString &roomId, bool typing)
{
    // Leaving the typing state is sent explicitly as a cancel action.
    const QJsonObject action{{typeKey, typing ? QStringLiteral("chatActionTyping") : QStringLiteral("chatActionCancel")}};
    const QJsonObject request{{typeKey, QStringLiteral("sendChatAction")}, {QStringLiteral("action"), action}};
    co_await send(roomId, request, QStringLiteral("Failed to send Telegram typing indicator: "));
}

QCoro::Task<> TelegramChatBackend::sendReply(const QString &roomId, const QString &text, const QString &replyToEventId)
{
    // The reference parameters are read only before the first wait, and send() takes its own
    // copies. A failed reply leaves no unsent entry, and its error passes on as send() threw it.
    const QJsonObject replyTo{{typeKey, QStringLiteral("inputMessageReplyToMessage")}, {QStringLiteral("message_id"), messageIdOrThrow(replyToEventId)}};
    const QJsonObject request{{typeKey, QStringLiteral("sendMessage")}, {QStringLiteral("reply_to"), replyTo},
                              {QStringLiteral("input_message_content"), textContent(text)}};
    co_await send(roomId, request, QStringLiteral("Failed to send Telegram reply: "));
}

QCoro::Task<> TelegramChatBackend::editMessage(const QString &roomId, const QString &eventId, const QString &newText)
{
    const QJsonObject request{{typeKey, QStringLiteral("editMessageText")}, {QStringLiteral("message_id"), messageIdOrThrow(eventId)},
                              {QStringLiteral("input_message_content"), textContent(newText)}};
    co_await send(roomId, request, QStringLiteral("Failed to edit Telegram message: "));
}

QCoro::Task<> TelegramChatBackend::deleteMessage(const QString &roomId, const QString &eventId)
{
    // With "revoke" the message is deleted for the other members of the chat too, not just for
    // this account.
    const QJsonObject request{{typeKey, QStringLiteral("deleteMessages")}, {QStringLiteral("message_ids"), QJsonArray{messageIdOrThrow(eventId)}},
                              {QStringLiteral("revoke"), true}};
    co_await send(roomId, request, QStringLiteral("Failed to delete Telegram message: "));
}

bool TelegramChatBackend::reactsWithPack(const EmojiPackRow &pack) const
{
    return pack.source == QLatin1String("telegram_emoji");
}

QCoro::Task<> TelegramChatBackend::sendReaction(const QString &roomId, const QString &eventId, const QString &key)
{
    // For a plain emoji the key shown in the timeline and the emoji sent to TDLib are the same
    // text.
    return react(roomId, eventId, key, {{typeKey, QStringLiteral("reactionTypeEmoji")}, {QStringLiteral("emoji"), key}});
}

QCoro::Task<> TelegramChatBackend::sendCustomEmojiReaction(const QString &roomId, const QString &eventId, const CustomEmoji &emoji)
{
    if (!emoji.telegramCustomEmojiId)
        throw ChatError(ChatError::Kind::Unsupported, QStringLiteral("Only Telegram's own custom emoji can be reactions in Telegram"));
    // The id is a 64-bit integer, which TDLib's JSON carries as a string, since a JSON number may
    // lose digits above 2^53.
    const QJsonObject type{{typeKey, QStringLiteral("reactionTypeCustomEmoji")}, {QStringLiteral("custom_emoji_id"), QString::number(*emoji.telegramCustomEmojiId)}};
    // TDLib gets the id; the key, such as ":wave:" for the shortcode "wave", serves the local
    // reaction.
    co_await react(roomId, eventId, QLatin1Char(':') + emoji.shortcode + QLatin1Char(':'), type);
}

QCoro::Task<> TelegramChatBackend::react(QString roomId, QString eventId, QString key, QJsonObject reactionType)
{
    // Built before the local reaction is added, so an unknown message throws without leaving one
    // behind.
    const QJsonObject request{{typeKey, QStringLiteral("addMessageReaction")}, {QStringLiteral("message_id"), messageIdOrThrow(eventId)},
                              {QStringLiteral("reaction_type"), reactionType}, {QStringLiteral("is_big"), false},
                              {QStringLiteral("update_recent_reactions"), true}};
    const std::shared_ptr<TelegramTimelineNotifier> timelines = m_timelines;
    // Shown at once, without waiting for TDLib; a failure below takes it back with the same room,
    // message and key.
    timelines->addLocalReaction(roomId, eventId, key);
    try {
        co_await send(roomId, request, QStringLiteral("Failed to send Telegram reaction: "));
    } catch (...) {
        timelines->removeLocalReaction(roomId, eventId, key);
        throw;
    }
}

std::pair<qint64, std::shared_ptr<TdLibClient>> TelegramChatBackend::openChat(const QString &roomId) const
{
    // The chat id is read from the room part of the conversation key, while the client is looked
    // up with the full id. If either is missing, the room counts as unknown.
    const QString chat = ConversationKey::parse(roomId).roomId;
    const std::optional<qint64> chatId = TelegramRoomRepository::chatIdOf(chat);
    std::shared_ptr<TdLibClient> client = m_timelines->clientOf(roomId);
    if (!chatId || !client)
        throw ChatError::unknownRoom(chat);
    return {*chatId, std::move(client)};
}

// Takes its parameters by value so that they outlive the wait; the warning is the beginning of the
// log line.
QCoro::Task<> TelegramChatBackend::send(QString roomId, QJsonObject request, QString warning)
{
    // Outside the try block, so an unknown room throws without being logged here.
    const std::pair<qint64, std::shared_ptr<TdLibClient>> chat = openChat(roomId);
    const qint64 chatId = chat.first;
    // Keeps the client alive until its answer is there.
    const std::shared_ptr<TdLibClient> client = chat.second;
    request.insert(QStringLiteral("chat_id"), chatId);
    try {
        co_await client->send(std::move(request));
    } catch (...) {
        m_log.warning(warning + describeException(std::current_exception()));
        throw;
    }
}

QCoro::Task<> TelegramChatBackend::sendImage(const QString &roomId, const QString &filePath)
{
    const QJsonObject content{{typeKey, QStringLiteral("inputMessagePhoto")},
                              {QStringLiteral("photo"), inputMedia(QStringLiteral("inputPhoto"), QStringLiteral("photo"), filePath)}};
    return sendMedia(roomId, content, QStringLiteral("Failed to send Telegram photo: "));
}

QCoro::Task<> TelegramChatBackend::sendFile(const QString &roomId, const QString &filePath)
{
    const QJsonObject content{{typeKey, QStringLiteral("inputMessageDocument")},
                              {QStringLiteral("document"), inputMedia(QStringLiteral("inputDocument"), QStringLiteral("document"), filePath)}};
    return sendMedia(roomId, content, QStringLiteral("Failed to send Telegram document: "));
}

QCoro::Task<> TelegramChatBackend::sendAnimation(const QString &roomId, const QString &filePath, int height, int width)
{
    // The parameters come as height, then width; the members are named, so their order here does
    // not matter.
    const QJsonObject animation = inputMedia(QStringLiteral("inputAnimation"), QStringLiteral("animation"), filePath,
                                             {{QStringLiteral("width"), width}, {QStringLiteral("height"), height}});
    const QJsonObject content{{typeKey, QStringLiteral("inputMessageAnimation")}, {QStringLiteral("animation"), animation}};
    return sendMedia(roomId, content, QStringLiteral("Failed to send Telegram animation: "));
}

QCoro::Task<> TelegramChatBackend::sendSticker(const QString &roomId, const CustomEmoji &emoji)
{
    // Stands in for each missing side on its own: a sticker with only a height of 300 is sent as
    // 512 by 300.
    const int defaultSide = 512;
    // Refused before a request is built, as there would be no file to send.
    if (emoji.localPath.isEmpty())
        throw ChatError(ChatError::Kind::NotFound, QStringLiteral("The sticker has no image file"));
    const QJsonObject content{{typeKey, QStringLiteral("inputMessageSticker")}, {QStringLiteral("sticker"), localFile(emoji.localPath)},
                              {QStringLiteral("width"), emoji.width.value_or(defaultSide)}, {QStringLiteral("height"), emoji.height.value_or(defaultSide)}};
    co_await sendMedia(roomId, content, QStringLiteral("Failed to send Telegram sticker: "));
}

void TelegramChatBackend::followUpload(TelegramSendOutcome &outcome, const QString &roomId, const QJsonObject &content) const
{
    const QString path = localPathOf(content);
    // The outcome is also the receiver, so the connection ends with it. Room and path are copied
    // and tell which upload the share belongs to.
    QObject::connect(&outcome, &TelegramSendOutcome::uploadProgress, &outcome, [this, roomId, path](qint64 uploaded, qint64 total) {
        // Guards the division while the total is unknown; 25 of 100 bytes are reported as 0.25.
        if (total > 0)
            reportUploadProgress(roomId, path, double(uploaded) / double(total));
    });
}

// Does not use send(), because it needs TDLib's answer: that answer holds a message still being
// sent, and the outcome then waits for its confirmation or failure.
QCoro::Task<> TelegramChatBackend::sendMedia(QString roomId, QJsonObject content, QString warning)
{
    const std::pair<qint64, std::shared_ptr<TdLibClient>> chat = openChat(roomId);
    const qint64 chatId = chat.first;
    const std::shared_ptr<TdLibClient> client = chat.second;
    // Lives in the coroutine's frame across both waits. The lambda below may hold a reference to
    // it because the connection is cut when it is destroyed.
    TelegramSendOutcome outcome(client);
    // Connected before the request goes out, so a result that arrives ahead of the answer is not
    // missed.
    QObject::connect(m_timelines.get(), &TelegramTimelineNotifier::sendSettled, &outcome,
                     [&outcome, roomId](const QString &room, qint64 temporaryId, const QJsonObject &message, const QString &failure) {
                         // The notifier's signal also carries other rooms' messages, which must
                         // not settle this one.
                         if (room == roomId)
                             outcome.settle(temporaryId, message, failure);
                     });
    followUpload(outcome, roomId, content);
    // Also done ahead of the request: the file lies outside TDLib's directory and would otherwise
    // be refused when the timeline wants to show it.
    m_timelines->acceptSentFile(roomId, localPathOf(content));
    const QJsonObject request{{typeKey, QStringLiteral("sendMessage")}, {QStringLiteral("chat_id"), chatId},
                              {QStringLiteral("input_message_content"), content}};
    try {
        const QJsonObject answer = co_await client->send(request);
        co_await outcome.confirmed(answer);
    } catch (const ChatError &) {
        // A ChatError keeps its kind; other failures become SendFailed below. Both are logged
        // first.
        m_log.warning(warning + describeException(std::current_exception()));
        throw;
    } catch (...) {
        const QString reason = describeException(std::current_exception());
        m_log.warning(warning + reason);
        throw ChatError(ChatError::Kind::SendFailed, reason);
    }
}

} // namespace ostrel
