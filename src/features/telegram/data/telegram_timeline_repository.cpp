/*
 * Turns TDLib's JSON messages into the message views a timeline shows. The three page getters
 * share one paging loop, which sends each request through the account's client and converts the
 * answers one by one. A conversion first builds what the JSON alone gives, then awaits the rest:
 * accepted file paths, user names and the preview of a replied-to message. Along the way it
 * records which files a message could download and keeps resolved reply previews for later
 * messages. A failed first request reaches the caller, while later failures cost only the rest of
 * the page, one message or one preview.
 */
#include "features/telegram/data/telegram_timeline_repository.h"

#include "core/providers/async_value.h"
#include "core/utils/display_text.h"
#include "features/telegram/data/telegram_message_content.h"
#include "features/telegram/data/telegram_room_repository.h"

#include <QJsonArray>

#include <stdexcept>

namespace ostrel {

namespace {

const QString typeKey = QStringLiteral("@type");

QString clean(const QString &text)
{
    return TelegramRoomRepository::sanitize(text);
}

// An id that can't be read becomes "0", so callers always get a number as text.
QString idText(const QJsonValue &value)
{
    return QString::number(TelegramRoomRepository::idOf(value).value_or(0));
}

// A message this device is still sending, or whose send failed.
MessageStatus statusOf(const QJsonObject &message)
{
    // A message without a sending state gives an empty object and so an empty type, which falls
    // through to Sent, as does a state not named here.
    const QString state = message.value(QStringLiteral("sending_state")).toObject().value(QStringLiteral("@type")).toString();
    if (state == QLatin1String("messageSendingStatePending"))
        return MessageStatus::Sending;
    if (state == QLatin1String("messageSendingStateFailed"))
        return MessageStatus::Failed;
    return MessageStatus::Sent;
}

} // namespace

// The client is held weakly, so this repository doesn't keep it alive and each request has to
// check that it still exists. The file helper is shared and may be null.
TelegramTimelineRepository::TelegramTimelineRepository(std::shared_ptr<TdLibClient> client, std::shared_ptr<TdLibFileHelper> files)
    : m_client(std::move(client))
    , m_files(std::move(files))
{
}

QCoro::Task<std::optional<QString>> TelegramTimelineRepository::shown(std::optional<QString> path, QString mimetype) const
{
    // The local copy keeps the helper alive while the coroutine is suspended, even if the
    // repository goes meanwhile.
    const std::shared_ptr<TdLibFileHelper> files = m_files;
    if (!path || !files)
        co_return std::nullopt;
    const std::optional<QString> accepted = co_await files->accepted(*path, mimetype);
    co_return accepted;
}

// The part of a conversion that needs no waiting. Media paths, sender, service text and reply are
// left empty here and filled in by convertMessage. It also has a side effect: the files the
// message could download are recorded under its event id.
MessageDisplay TelegramTimelineRepository::viewOf(qint64 id, const QJsonObject &message, const QJsonObject &content)
{
    using namespace TelegramMessageContent;
    MessageDisplay view;
    view.eventId = TelegramTimelineRepository::eventIdOf(id);
    view.body = clean(bodyOf(content));
    view.eventType = typeOf(content) == QLatin1String("messageSticker") ? QStringLiteral("m.sticker") : QStringLiteral("m.room.message");
    view.messageType = messageTypeOf(content);
    // A file's body is its name, shown as such.
    if (view.messageType == QLatin1String("m.file"))
        view.body = displayText(view.body);
    // A missing or unreadable date counts as 0 and shows as the start of 1970.
    view.timestamp = QDateTime::fromSecsSinceEpoch(TelegramRoomRepository::idOf(message.value(QStringLiteral("date"))).value_or(0));
    view.isOwn = message.value(QStringLiteral("is_outgoing")).toBool();
    // An absent edit date and one of 0 both mean the message was never edited.
    view.isEdited = TelegramRoomRepository::idOf(message.value(QStringLiteral("edit_date"))).value_or(0) > 0;
    view.status = statusOf(message);
    if (const Media media = mediaOf(content); media.present) {
        view.mediaIsLocalFile = true;
        view.width = media.width;
        view.height = media.height;
        view.mimetype = media.mimetype;
        view.fileSize = media.fileSize;
        view.duration = media.duration;
        // The media file comes before its thumbnail, and the last field tells them apart: true
        // marks the thumbnail. Either may be missing.
        QList<MediaDownload> downloads;
        if (media.fileId)
            downloads.append({*media.fileId, media.mimetype.value_or(QString()), false});
        if (media.thumbnailFileId)
            downloads.append({*media.thumbnailFileId, QStringLiteral("image/jpeg"), true});
        // Without a file helper nothing is recorded. Converting the same message again replaces
        // its earlier entry.
        if (m_files && !downloads.isEmpty())
            m_downloads.insert(view.eventId, downloads);
    }
    view.reactions = reactionsOf(message.value(QStringLiteral("interaction_info")).toObject());
    view.customEmojiEntities = customEmojiOf(content);
    return view;
}

std::optional<qint64> TelegramTimelineRepository::messageIdOf(const QString &eventId)
{
    // The prefix is seven characters long, so "tg_msg_42" passes "42" on to be read as an id. An
    // event id with another prefix gives no value.
    if (!eventId.startsWith(QLatin1String("tg_msg_")))
        return std::nullopt;
    return TelegramRoomRepository::idOf(QJsonValue(eventId.mid(7)));
}

QCoro::Task<QList<MessageDisplay>> TelegramTimelineRepository::getLocalMessages(qint64 chatId)
{
    // Starting from message 0 asks for the newest messages. With only local ones wanted, the loop
    // sends a single request, however few come back.
    return history(chatId, 0, true);
}

QCoro::Task<QList<MessageDisplay>> TelegramTimelineRepository::getServerMessages(qint64 chatId)
{
    return history(chatId, 0, false);
}

QCoro::Task<QList<MessageDisplay>> TelegramTimelineRepository::getOlderMessages(qint64 chatId, qint64 messageId)
{
    return history(chatId, messageId, false);
}

// TDLib may answer fewer messages than asked, those its database holds
// coming first and alone: a page that may come from the server is asked on
// from its oldest message until it is full or TDLib has no more.
QCoro::Task<QList<MessageDisplay>> TelegramTimelineRepository::history(qint64 chatId, qint64 fromMessageId, bool onlyLocal)
{
    QList<MessageDisplay> page;
    qint64 from = fromMessageId;
    int received = 0;
    do {
        // The limit shrinks by what has already come: after 20 messages the next request asks for
        // pageSize - 20, so the page doesn't outgrow its size.
        const QJsonObject getChatHistory{{typeKey, QStringLiteral("getChatHistory")}, {QStringLiteral("chat_id"), chatId},
                                         {QStringLiteral("from_message_id"), from}, {QStringLiteral("offset"), 0},
                                         {QStringLiteral("limit"), pageSize - received}, {QStringLiteral("only_local"), onlyLocal}};
        QJsonObject answer;
        try {
            answer = co_await request(getChatHistory);
        } catch (...) {
            const QString error = describeException(std::current_exception());
            m_log.warning(QStringLiteral("Failed to get chat history for ") + QString::number(chatId) + QStringLiteral(": ") + error);
            // Only a failure before any message arrived is thrown on. After that the answer stays
            // empty, which ends the loop below and returns the messages gathered so far.
            if (received == 0)
                throw;
        }
        const QJsonArray messages = answer.value(QStringLiteral("messages")).toArray();
        // TDLib answers newest first, so the last entry is the oldest and the next request starts
        // from it. With no such id there is nowhere to go on from.
        const std::optional<qint64> oldest = messages.isEmpty() ? std::nullopt : TelegramRoomRepository::idOf(messages.last().toObject().value(QStringLiteral("id")));
        if (!oldest)
            break;
        // Counts messages received, not converted. One skipped below therefore isn't made up for
        // by another request, and the page may be shorter than pageSize.
        received += int(messages.size());
        from = *oldest;
        for (const QJsonValue value : std::as_const(messages)) {
            // Caught per message, so one that can't be converted is logged and left out while its
            // neighbours stay.
            try {
                MessageDisplay view = co_await convertMessage(value.toObject());
                page.append(std::move(view));
            } catch (...) {
                const QString error = describeException(std::current_exception());
                m_log.warning(QStringLiteral("Failed to convert message: ") + error);
            }
        }
    } while (!onlyLocal && received < pageSize);
    co_return page;
}

// Completes the view with everything that has to be awaited. Throws when the message has no
// readable id, since its event id is built from it; history then skips that message.
QCoro::Task<MessageDisplay> TelegramTimelineRepository::convertMessage(QJsonObject message)
{
    const std::optional<qint64> id = TelegramRoomRepository::idOf(message.value(QStringLiteral("id")));
    if (!id)
        throw std::invalid_argument("the message has no integer id");
    const QJsonObject content = message.value(QStringLiteral("content")).toObject();
    MessageDisplay view = viewOf(*id, message, content);
    if (const TelegramMessageContent::Media media = TelegramMessageContent::mediaOf(content); media.present) {
        // Stays empty when TDLib names no path or the helper doesn't accept the file, and the view
        // is still returned.
        view.mediaUrl = co_await shown(media.path, media.mimetype.value_or(QString()));
        // Thumbnails are pictures whatever their media is.
        const QString thumbnailType = QStringLiteral("image/jpeg");
        view.thumbnailUrl = co_await shown(media.thumbnailPath, thumbnailType);
    }
    const Sender sender = co_await senderOf(message.value(QStringLiteral("sender_id")).toObject());
    view.senderId = sender.id;
    view.senderDisplayName = displayText(sender.name);
    // A service message in words that name who did it and to whom.
    const QList<qint64> memberIds = TelegramMessageContent::membersOf(content);
    // Names are awaited one after the other, so each stands at the same position as its id in
    // memberIds. Both lists are passed on together below.
    QStringList members;
    for (const qint64 memberId : memberIds) {
        const QString name = co_await m_userNames.nameOf(memberId);
        members.append(name);
    }
    // Empty when a chat sent the message, as its sender carries no user id.
    const std::optional<qint64> senderUserId = TelegramRoomRepository::idOf(message.value(QStringLiteral("sender_id")).toObject().value(QStringLiteral("user_id")));
    // A service text replaces the body viewOf set. It is built from the sender's name as looked
    // up, and the whole sentence is cleaned afterwards.
    if (const std::optional<QString> service = TelegramMessageContent::serviceTextOf(content, sender.name, senderUserId, memberIds, members))
        view.body = clean(*service);
    const std::optional<ReplyPreview> reply = co_await replyPreviewOf(message);
    if (reply) {
        view.replyToSenderName = reply->senderName;
        view.replyToBody = reply->body;
    }
    co_return view;
}

// User names are looked up, while a chat is named by its number: chat -1001 gives the id
// "tg_-1001" and the name "Chat -1001". Any other sender type, or a user without a readable id,
// gives an empty sender.
QCoro::Task<TelegramTimelineRepository::Sender> TelegramTimelineRepository::senderOf(QJsonObject senderId)
{
    const QString type = senderId.value(typeKey).toString();
    if (type == QLatin1String("messageSenderUser")) {
        const std::optional<qint64> userId = TelegramRoomRepository::idOf(senderId.value(QStringLiteral("user_id")));
        if (!userId)
            co_return Sender{};
        const QString name = co_await m_userNames.nameOf(*userId);
        co_return Sender{QStringLiteral("tg_") + QString::number(*userId), name};
    }
    if (type == QLatin1String("messageSenderChat")) {
        const QString chatId = idText(senderId.value(QStringLiteral("chat_id")));
        co_return Sender{QStringLiteral("tg_") + chatId, QStringLiteral("Chat ") + chatId};
    }
    co_return Sender{};
}

// Looked up in the message's own chat, whatever chat the reply names.
QCoro::Task<std::optional<TelegramTimelineRepository::ReplyPreview>> TelegramTimelineRepository::replyPreviewOf(QJsonObject message)
{
    const QJsonObject replyTo = message.value(QStringLiteral("reply_to")).toObject();
    const std::optional<qint64> repliedId = TelegramRoomRepository::idOf(replyTo.value(QStringLiteral("message_id")));
    const std::optional<qint64> chatId = TelegramRoomRepository::idOf(message.value(QStringLiteral("chat_id")));
    // Replies of other types, such as one to a story, get no preview, nor does a message lacking
    // either id.
    if (replyTo.value(typeKey).toString() != QLatin1String("messageReplyToMessage") || !repliedId || !chatId)
        co_return std::nullopt;
    if (const auto cached = m_replies.constFind(*repliedId); cached != m_replies.constEnd())
        co_return *cached;
    const QJsonObject getMessage{{typeKey, QStringLiteral("getMessage")}, {QStringLiteral("chat_id"), *chatId}, {QStringLiteral("message_id"), *repliedId}};
    QJsonObject replied;
    try {
        replied = co_await request(getMessage);
    } catch (...) {
        const QString error = describeException(std::current_exception());
        // A failed lookup isn't kept in m_replies, so the next message with the same reply asks
        // TDLib again. The message itself is still shown, without a preview.
        m_log.warning(QStringLiteral("Failed to resolve reply for msg ") + QString::number(*repliedId) + QStringLiteral(": ") + error);
        co_return std::nullopt;
    }
    const QJsonObject sender = replied.value(QStringLiteral("sender_id")).toObject();
    const std::optional<qint64> userId = TelegramRoomRepository::idOf(sender.value(QStringLiteral("user_id")));
    // Stands for senders that aren't users and for a user whose id can't be read.
    QString senderName = QStringLiteral("Chat");
    if (sender.value(typeKey).toString() == QLatin1String("messageSenderUser") && userId)
        senderName = co_await m_userNames.nameOf(*userId);
    ReplyPreview preview{displayText(senderName), clean(TelegramMessageContent::bodyOf(replied.value(QStringLiteral("content")).toObject()))};
    m_replies.insert(*repliedId, preview);
    co_return preview;
}

QCoro::Task<QJsonObject> TelegramTimelineRepository::request(QJsonObject request)
{
    // Holding the client here keeps it alive until the answer arrives. When it has already gone,
    // the exception goes the same way as a failed request: history and replyPreviewOf both catch
    // it.
    const std::shared_ptr<TdLibClient> client = m_client.lock();
    if (!client)
        throw TdLibStateError("the account's client has gone");
    QJsonObject answer = co_await client->send(std::move(request));
    co_return answer;
}

} // namespace ostrel
