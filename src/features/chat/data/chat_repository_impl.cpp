/*
 * Carries out message operations on a room of the Matrix client and rewords their failures for the
 * user. A send looks up the room, packs its arguments into a start function and hands that to
 * sendShowingEcho, which notes whether a local echo appeared and chooses the error accordingly.
 * Redacting, typing, retrying, discarding and marking as read call the room's sender directly,
 * since they do not wait for a new echo.
 */
#include "features/chat/data/chat_repository_impl.h"

#include "core/providers/async_value.h"
#include "features/chat/domain/chat_error.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/rooms/room.h"
#include "matrix/sending/message_content.h"
#include "matrix/sending/room_sender.h"

#include <QJsonObject>

namespace ostrel {

namespace {

bool isMediaType(const std::optional<QString> &messageType)
{
    static const QStringList media{QStringLiteral("m.image"), QStringLiteral("m.video"), QStringLiteral("m.audio"), QStringLiteral("m.file")};
    return messageType && media.contains(*messageType);
}

std::optional<qint64> wide(const std::optional<int> &value)
{
    // A missing dimension stays missing instead of becoming 0.
    return value ? std::optional<qint64>(*value) : std::nullopt;
}

matrix::content::MediaInfo imageInfo(const QString &mimeType, std::optional<int> width, std::optional<int> height)
{
    matrix::content::MediaInfo info;
    info.mimetype = mimeType;
    info.width = wide(width);
    info.height = wide(height);
    return info;
}

matrix::content::MediaInfo mediaInfoOf(const MessageDisplay &message)
{
    matrix::content::MediaInfo info = imageInfo(message.mimetype.value_or(QString()), message.width, message.height);
    info.size = message.fileSize;
    return info;
}

// The content a forwarded message is sent with.
QJsonObject forwardedContent(const MessageDisplay &message)
{
    // The order matters: a sticker is tried first, then media, and both need a URL. Without one
    // the message falls through to HTML or plain text, so an image lacking its URL is forwarded as
    // its body text.
    if (message.isStickerMessage() && message.mediaUrl)
        return matrix::content::sticker(message.body, *message.mediaUrl, mediaInfoOf(message));
    if (isMediaType(message.messageType) && message.mediaUrl) {
        matrix::content::MediaInfo info = mediaInfoOf(message);
        info.durationMs = message.duration;
        info.thumbnailUrl = message.thumbnailUrl.value_or(QString());
        return {{QStringLiteral("msgtype"), *message.messageType},
                {QStringLiteral("body"), message.body},
                {QStringLiteral("url"), *message.mediaUrl},
                {QStringLiteral("info"), info.toJson()}};
    }
    // A missing and an empty formatted body are treated alike, which also makes the dereference
    // below valid.
    if (!message.formattedBody.value_or(QString()).isEmpty())
        return matrix::content::html(message.body, *message.formattedBody);
    return matrix::content::text(message.body);
}

// The size refusal in words for the user: caught here before sending, or the
// server's own (413 "M_TOO_LARGE").
ChatError tooLarge(bool echoed)
{
    // The limit is shown in whole KB by integer division: 65536 bytes would read as 64.
    const QString text = QStringLiteral("This message is too long to send: the server takes at most %1 KB a message. "
                                  "Shorten it, or send the text as a file.")
                       .arg(matrix::RoomSender::maxEventBytes / 1024);
    // With an echo in the timeline the failure is SendFailed, the kind that goes with retrySend;
    // without one there is nothing to retry, and TooLarge says so.
    return ChatError(echoed ? ChatError::Kind::SendFailed : ChatError::Kind::TooLarge, text);
}

// Why a send failed, in the server's words where it gave some.
QString notSent(const matrix::MatrixError &error)
{
    // Only an HTTP error loses its prefix, up to the first ": ". "M_FORBIDDEN: Room: closed"
    // becomes "Room: closed", because section() keeps later separators. A transport error's own
    // text is replaced altogether.
    QString reason = error.message();
    if (error.layer() == matrix::ErrorLayer::Transport)
        reason = QStringLiteral("the server could not be reached.");
    else if (error.layer() == matrix::ErrorLayer::Http && reason.contains(QStringLiteral(": ")))
        reason = reason.section(QStringLiteral(": "), 1);
    return QStringLiteral("Not sent: ") + reason;
}

} // namespace

matrix::Room &ChatRepositoryImpl::room(const QString &roomId) const
{
    // A missing client counts as an unknown room. The reference returned is not owned here, so the
    // room must outlive the operation that uses it.
    matrix::Room *room = m_client ? m_client->room(roomId) : nullptr;
    if (!room)
        throw ChatError::unknownRoom(roomId);
    return *room;
}

QCoro::Task<> ChatRepositoryImpl::sendShowingEcho(matrix::Room &room, const SendStart &start)
{
    // The sender shows the echo before its first wait, so it appears (or not)
    // while `start` runs.
    bool echoed = false;
    // An insertion at index 0 is taken for the echo; rows added at other positions are not. Once
    // true the flag stays true, so insertions at 0 and then 5 still count as echoed.
    const QMetaObject::Connection connection =
        QObject::connect(&room.timeline(), &matrix::Timeline::inserted, [&echoed](int first, int) { echoed = echoed || first == 0; });
    // The optional lets the task be created in one try block and awaited in another, so an
    // exception thrown by `start` itself passes on unchanged.
    std::optional<QCoro::Task<QString>> send;
    try {
        send.emplace(start());
    } catch (...) {
        QObject::disconnect(connection);
        throw;
    }
    // Must come before the await: a message arriving during the wait could also land at index 0
    // and would be mistaken for the echo.
    QObject::disconnect(connection);
    try {
        co_await std::move(*send);
    } catch (const matrix::MatrixError &error) {
        // Checked before the echo test, so a size refusal gets the readable text whether or not an
        // echo appeared.
        if (error.errcode() == QLatin1String("M_TOO_LARGE"))
            throw tooLarge(echoed);
        // Without an echo there is no failed row to explain, and a cancelled send is no failure to
        // report, so both keep the original MatrixError.
        if (!echoed || error.isCancelled())
            throw;
        throw ChatError(ChatError::Kind::SendFailed, notSent(error));
    }
}

QCoro::Task<> ChatRepositoryImpl::sendTextMessage(QString roomId, QString text)
{
    matrix::Room &target = room(roomId);
    // The lambda copies the text but refers to the room. It stays in this coroutine's frame until
    // the await ends, which matters because sendShowingEcho takes it by reference.
    const SendStart start = [&target, text] { return target.sender().sendText(text); };
    co_await sendShowingEcho(target, start);
}

QCoro::Task<> ChatRepositoryImpl::sendHtmlMessage(QString roomId, QString text, QString html)
{
    matrix::Room &target = room(roomId);
    const SendStart start = [&target, text, html] { return target.sender().sendHtml(text, html); };
    co_await sendShowingEcho(target, start);
}

QCoro::Task<> ChatRepositoryImpl::sendReply(QString roomId, QString text, QString replyToEventId)
{
    matrix::Room &target = room(roomId);
    const SendStart start = [&target, text, replyToEventId] { return target.sender().sendReply(text, replyToEventId); };
    co_await sendShowingEcho(target, start);
}

QCoro::Task<> ChatRepositoryImpl::sendHtmlReply(QString roomId, QString text, QString html, QString replyToEventId)
{
    matrix::Room &target = room(roomId);
    // Looks only among the events the timeline can find, and fails before anything is sent, so no
    // echo is left behind.
    const std::optional<matrix::RoomEvent> replied = target.timeline().find(replyToEventId);
    if (!replied)
        throw ChatError(ChatError::Kind::NotFound, QStringLiteral("Reply target event not found"));
    // The reply is built on what displayEvent gives for the target, not on the event as found.
    const QJsonObject content = matrix::content::reply(matrix::content::html(text, html), target.timeline().displayEvent(*replied));
    const SendStart start = [&target, content] { return target.sender().sendEvent(QStringLiteral("m.room.message"), content); };
    co_await sendShowingEcho(target, start);
}

QCoro::Task<> ChatRepositoryImpl::editMessage(QString roomId, QString eventId, QString newText)
{
    matrix::Room &target = room(roomId);
    const SendStart start = [&target, newText, eventId] { return target.sender().sendEdit(newText, eventId); };
    co_await sendShowingEcho(target, start);
}

QCoro::Task<> ChatRepositoryImpl::redactMessage(QString roomId, QString eventId)
{
    // No echo is watched for, so the client's errors reach the caller as they are.
    co_await room(roomId).sender().redact(std::move(eventId));
}

QCoro::Task<> ChatRepositoryImpl::sendReaction(QString roomId, QString eventId, QString key)
{
    matrix::Room &target = room(roomId);
    const SendStart start = [&target, eventId, key] { return target.sender().sendReaction(eventId, key); };
    co_await sendShowingEcho(target, start);
}

QCoro::Task<> ChatRepositoryImpl::sendCustomReaction(QString roomId, QString eventId, QString shortcode, QString mxcUrl, QString mimeType,
                                                     std::optional<int> width, std::optional<int> height)
{
    matrix::Room &target = room(roomId);
    // The shortcode comes without colons: "wave" gives the key ":wave:", while the image entry
    // below keeps plain "wave".
    QJsonObject content = matrix::content::reaction(eventId, QLatin1Char(':') + shortcode + QLatin1Char(':'));
    content.insert(QStringLiteral("im.ponies.reaction"), QJsonObject{{QStringLiteral("shortcode"), shortcode},
                                                                     {QStringLiteral("url"), mxcUrl},
                                                                     {QStringLiteral("info"), imageInfo(mimeType, width, height).toJson()}});
    const SendStart start = [&target, content] { return target.sender().sendEvent(QStringLiteral("m.reaction"), content); };
    co_await sendShowingEcho(target, start);
}

QCoro::Task<> ChatRepositoryImpl::sendSticker(QString roomId, QString body, QString mxcUrl, QString mimeType, std::optional<int> width,
                                              std::optional<int> height)
{
    matrix::Room &target = room(roomId);
    const matrix::content::MediaInfo info = imageInfo(mimeType, width, height);
    const SendStart start = [&target, body, mxcUrl, info] { return target.sender().sendSticker(body, mxcUrl, info); };
    co_await sendShowingEcho(target, start);
}

QCoro::Task<> ChatRepositoryImpl::setTyping(QString roomId, bool typing)
{
    co_await room(roomId).sender().setTyping(typing);
}

QCoro::Task<> ChatRepositoryImpl::retrySend(QString roomId, QString transactionId)
{
    try {
        // The echo already exists from the first attempt, so any MatrixError except a cancellation
        // becomes SendFailed, without testing for an insertion.
        co_await room(roomId).sender().retry(std::move(transactionId));
    } catch (const matrix::MatrixError &error) {
        if (error.isCancelled())
            throw;
        throw ChatError(ChatError::Kind::SendFailed, notSent(error));
    }
}

void ChatRepositoryImpl::discardFailedSend(const QString &roomId, const QString &transactionId)
{
    room(roomId).sender().discard(transactionId);
}

QCoro::Task<> ChatRepositoryImpl::markAsRead(QString roomId)
{
    // Looked up directly because room() throws for an unknown room, while this operation just
    // ends.
    matrix::Room *target = m_client ? m_client->room(roomId) : nullptr;
    if (!target)
        co_return;
    // A copy in the coroutine frame, so the handler below needs nothing of the repository after
    // the wait.
    const Logger log = m_log;
    try {
        co_await target->sender().markAsRead();
    } catch (...) {
        // The room reads as read already; the server hears of it after its next answer.
        log.warning(QStringLiteral("Failed to mark ") + roomId + QStringLiteral(" read, kept until the server answers: ")
                    + describeException(std::current_exception()));
    }
}

QCoro::Task<> ChatRepositoryImpl::forwardMessage(QString targetRoomId, MessageDisplay message)
{
    matrix::Room &target = room(targetRoomId);
    // Encrypted media is refused even when a media URL is present. Stickers are exempt and go on
    // to forwardedContent. The room was looked up first, so an unknown room is reported before
    // this.
    if (isMediaType(message.messageType) && message.encryptedFile && !message.isStickerMessage()) {
        m_log.warning(QStringLiteral("Cannot forward encrypted media without plain MXC URL"));
        throw ChatError(ChatError::Kind::Unsupported, QStringLiteral("Forwarding encrypted media is not yet supported"));
    }
    const QJsonObject content = forwardedContent(message);
    // Must repeat the sticker condition of forwardedContent, or type and content would disagree. A
    // sticker without a URL has become text there and so goes out as "m.room.message".
    const QString type = message.isStickerMessage() && message.mediaUrl ? QStringLiteral("m.sticker") : QStringLiteral("m.room.message");
    const SendStart start = [&target, type, content] { return target.sender().sendEvent(type, content); };
    co_await sendShowingEcho(target, start);
}

} // namespace ostrel
