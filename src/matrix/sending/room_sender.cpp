/*
 * Sends a room's events and read marks and keeps the timeline's local echoes in step. Composed
 * events take one path: sendEvent checks them and adds a pending echo, deliver runs sendOnce under
 * retrying, and sendOnce reads the echo back and hands it to the server. The transaction id ties
 * these steps together: it names the echo, the request and a later retry or discard. sendFile
 * completes its echo after the uploads and then joins at deliver. Coroutines that touch the room
 * after a wait hold a QPointer to it, because it can be destroyed meanwhile.
 */
#include "matrix/sending/room_sender.h"

#include "matrix/api/room_requests.h"
#include "matrix/client/client_context.h"
#include "matrix/e2ee/attachment_crypto.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/rooms/room.h"
#include "matrix/sending/retry.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryFile>
#include <QPointer>

#include <atomic>

namespace ostrel::matrix {

namespace {

// Unique per access token: the time and a counter of this process.
QString newTransactionId()
{
    // The counter separates ids made in the same millisecond, the time those of different runs. It
    // is atomic, so threads cannot draw the same number.
    static std::atomic<quint64> counter{0};
    return QStringLiteral("ostrel.%1.%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(++counter);
}

QString lastSegment(const QString &fileName)
{
    // Keeps local directories out of the message: "/home/a/b.png" gives "b.png". Without a slash
    // lastIndexOf returns -1, and mid(0) is the whole name.
    return fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
}

QJsonObject fileMessage(const FileToSend &file)
{
    const QString name = lastSegment(file.fileName);
    content::MediaInfo info;
    info.mimetype = file.mimeType;
    // A file given by path is not loaded into memory, so its size comes from the file system.
    info.size = file.sourcePath.isEmpty() ? file.data.size() : QFileInfo(file.sourcePath).size();
    if (file.width)
        info.width = *file.width;
    if (file.height)
        info.height = *file.height;
    info.durationMs = file.durationMs;
    return QJsonObject{{QStringLiteral("msgtype"), file.isImage ? QStringLiteral("m.image") : content::msgtypeForMime(file.mimeType)},
                       {QStringLiteral("body"), name},
                       {QStringLiteral("filename"), name},
                       {QStringLiteral("info"), info.toJson()}};
}

QJsonObject thumbnailInfo(const ThumbnailToSend &thumbnail)
{
    content::MediaInfo info;
    info.mimetype = thumbnail.mimeType;
    info.size = thumbnail.data.size();
    info.width = thumbnail.width;
    info.height = thumbnail.height;
    return info.toJson();
}

// An uploaded attachment as its event names it: `member` is "url" (the
// content address) in a clear room and "file" (the EncryptedFile) in an
// encrypted one.
struct UploadedAttachment
{
    QString member;
    QJsonValue value;
};

// In an encrypted room the server gets ciphertext without name or type.
QCoro::Task<UploadedAttachment> uploadAttachment(MediaRepository &media, bool encrypted, QByteArray data,
                                                 QString fileName, QString mimeType)
{
    UploadedAttachment uploaded;
    if (!encrypted) {
        uploaded.member = QStringLiteral("url");
        uploaded.value = co_await media.upload(std::move(data), fileName, mimeType);
        co_return uploaded;
    }
    e2ee::EncryptedAttachment sealed = e2ee::encryptAttachment(data);
    const QString url = co_await media.upload(std::move(sealed.ciphertext), QString(), QStringLiteral("application/octet-stream"));
    // The address exists only after the upload, so it is added to the encryption details last.
    sealed.file.insert(QStringLiteral("url"), url);
    uploaded.member = QStringLiteral("file");
    uploaded.value = sealed.file;
    co_return uploaded;
}

// As uploadAttachment, streaming the file at `path` from disk.
QCoro::Task<UploadedAttachment> uploadFileAttachment(MediaRepository &media, bool encrypted, QString path, QString fileName,
                                                     QString mimeType)
{
    // Lives in the coroutine frame and so stays open until the awaited upload has ended.
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        throw MatrixError::storage(QStringLiteral("cannot read %1: %2").arg(path, source.errorString()));
    UploadedAttachment uploaded;
    if (!encrypted) {
        uploaded.member = QStringLiteral("url");
        uploaded.value = co_await media.upload(&source, fileName, mimeType);
        co_return uploaded;
    }
    // Holds the ciphertext on disk, so a large file need not fit in memory. It is deleted when the
    // coroutine ends, also after a failure.
    QTemporaryFile sealed;
    if (!sealed.open())
        throw MatrixError::storage(QStringLiteral("cannot write a temporary file: ") + sealed.errorString());
    QJsonObject file = e2ee::encryptAttachment(source, sealed);
    const QString url = co_await media.upload(&sealed, QString(), QStringLiteral("application/octet-stream"));
    file.insert(QStringLiteral("url"), url);
    uploaded.member = QStringLiteral("file");
    uploaded.value = file;
    co_return uploaded;
}

} // namespace

RoomSender::RoomSender(Room &room, ClientContext &context)
    : m_room(room)
    , m_context(context)
{
}

void RoomSender::ensureCanSend() const
{
    // Refuses rather than letting a message for an encrypted room go out in the clear.
    if (m_room.isEncrypted() && !m_context.crypto)
        throw MatrixError::protocol(QStringLiteral("%1 is end-to-end encrypted, and encryption is not available")
                                        .arg(m_room.id()));
}

void RoomSender::ensureFits(const QString &type, const QJsonObject &content) const
{
    // What the server adds around the content: ids, time, hashes, signatures.
    constexpr qsizetype envelope = 1024;
    qsizetype bytes = QJsonDocument(content).toJson(QJsonDocument::Compact).size() + type.size() + envelope;
    // Encrypted, the plaintext (type, content, room id) travels as base64
    // with the session's ids beside it.
    if (m_room.isEncrypted())
        bytes = (bytes + m_room.id().size()) * 4 / 3 + 512;
    if (bytes > maxEventBytes)
        throw MatrixError::tooLarge(bytes, maxEventBytes);
}

QString RoomSender::addEcho(const QString &type, const QJsonObject &content)
{
    RoomEvent echo;
    // Until the server assigns an event id, the transaction id stands in for it. It is also the
    // key for pending, updatePending and removePending.
    echo.eventId = newTransactionId();
    echo.roomId = m_room.id();
    echo.type = type;
    echo.sender = m_context.userId;
    echo.originServerTs = QDateTime::currentMSecsSinceEpoch();
    echo.content = content;
    echo.unsignedData = QJsonObject{{QStringLiteral("transaction_id"), echo.eventId}};
    echo.sendState = SendState::Sending;
    m_room.timeline().addPending(echo);
    return echo.eventId;
}

QCoro::Task<QString> RoomSender::sendEvent(QString type, QJsonObject content)
{
    // Both checks come before the echo, so a refused event leaves nothing in the timeline.
    ensureCanSend();
    ensureFits(type, content);
    const QString txnId = addEcho(type, content);
    co_return co_await deliver(txnId);
}

QCoro::Task<QString> RoomSender::deliver(QString txnId)
{
    // Tracks the room across the waits: retrying stops when it is gone, and the failure path below
    // touches the timeline only while it exists.
    QPointer<QObject> room(&m_room);
    std::function<QCoro::Task<QString>()> attempt = [this, txnId] { return sendOnce(txnId); };
    std::optional<MatrixError> failure;
    try {
        co_return co_await retrying(attempt, room);
    } catch (const MatrixError &error) {
        failure = error;
    }
    // A cancelled send keeps its state; other failures mark the echo as failed. The error reaches
    // the caller in both cases.
    if (!failure->isCancelled() && room)
        m_room.timeline().updatePending(txnId, SendState::Failed);
    throw *failure;
}

QCoro::Task<QString> RoomSender::sendOnce(QString txnId)
{
    // The echo is read anew on each try, so content set by setPendingContent is used, and an echo
    // removed by discard ends the send here.
    const std::optional<RoomEvent> echo = m_room.timeline().pending(txnId);
    if (!echo)
        throw MatrixError::protocol(QStringLiteral("the send was discarded"));
    QPointer<Room> room(&m_room);
    QString type = echo->type;
    QJsonObject content = echo->content;
    if (m_room.isEncrypted()) {
        // Checked again because retry comes here without passing sendEvent; the next line
        // dereferences the crypto object.
        ensureCanSend();
        content = co_await m_context.crypto->encrypt(m_room.id(), type, content);
        type = QStringLiteral("m.room.encrypted");
        // The room may have gone during encryption, and the request below reads its id.
        if (!room)
            throw MatrixError::cancelled();
    }
    // Every try carries the same transaction id, by which the server recognises a repeat whose
    // first answer was lost. In an encrypted room each try encrypts afresh, but under that same
    // id.
    const QString eventId = co_await room_requests::sendEvent(m_context.transport, m_room.id(), type, txnId, content);
    if (room)
        m_room.timeline().updatePending(txnId, SendState::Sent, eventId);
    // The event was accepted, so its id is returned even if the room has gone.
    co_return eventId;
}

QCoro::Task<QString> RoomSender::sendText(QString text)
{
    return sendEvent(QStringLiteral("m.room.message"), content::text(text));
}

QCoro::Task<QString> RoomSender::sendHtml(QString body, QString html)
{
    return sendEvent(QStringLiteral("m.room.message"), content::html(body, html));
}

QCoro::Task<QString> RoomSender::sendReply(QString text, QString targetEventId)
{
    // This is an ordinary function, not a coroutine: a missing target throws from the call itself,
    // before a task or an echo exists.
    const std::optional<RoomEvent> target = m_room.timeline().find(targetEventId);
    if (!target)
        throw MatrixError::protocol(QStringLiteral("Reply target event not found"));
    return sendEvent(QStringLiteral("m.room.message"),
                     content::reply(content::text(text), m_room.timeline().displayEvent(*target)));
}

QCoro::Task<QString> RoomSender::sendEdit(QString text, QString targetEventId)
{
    return sendEvent(QStringLiteral("m.room.message"), content::edit(content::text(text), targetEventId));
}

QCoro::Task<QString> RoomSender::sendReaction(QString eventId, QString key)
{
    return sendEvent(QStringLiteral("m.reaction"), content::reaction(eventId, key));
}

QCoro::Task<QString> RoomSender::sendSticker(QString body, QString url, content::MediaInfo info)
{
    return sendEvent(QStringLiteral("m.sticker"), content::sticker(body, url, info));
}

QCoro::Task<QString> RoomSender::sendFile(FileToSend file)
{
    ensureCanSend();
    const QJsonObject echoed = fileMessage(file);
    // The echo is added before the uploads and has no content address yet; withUploads works on a
    // copy.
    const QString txnId = addEcho(QStringLiteral("m.room.message"), echoed);
    QPointer<Room> room(&m_room);
    std::optional<QJsonObject> message;
    try {
        message = co_await withUploads(echoed, std::move(file));
    } catch (const MatrixError &error) {
        // deliver has not started yet, so a failed upload must be marked here.
        if (!error.isCancelled() && room)
            m_room.timeline().updatePending(txnId, SendState::Failed);
        throw;
    }
    if (!room)
        throw MatrixError::cancelled();
    // Must precede deliver, because sendOnce takes the content from the pending echo, not from
    // `message`.
    m_room.timeline().setPendingContent(txnId, *message);
    co_return co_await deliver(txnId);
}

QCoro::Task<QJsonObject> RoomSender::withUploads(QJsonObject message, FileToSend file)
{
    // What the uploads need is read up front, so neither the room nor `this` is touched after a
    // wait. The single `encrypted` value also gives file and thumbnail the same form.
    MediaRepository &media = m_context.media;
    const bool encrypted = m_room.isEncrypted();
    const QString name = message.value(QStringLiteral("filename")).toString();
    UploadedAttachment uploaded;
    if (file.sourcePath.isEmpty())
        uploaded = co_await uploadAttachment(media, encrypted, std::move(file.data), name, file.mimeType);
    else
        uploaded = co_await uploadFileAttachment(media, encrypted, file.sourcePath, name, file.mimeType);
    message.insert(uploaded.member, uploaded.value);
    if (!file.thumbnail)
        co_return message;
    QJsonObject info = message.value(QStringLiteral("info")).toObject();
    // Taken before the thumbnail's data is moved into the upload, since it records the data's
    // size.
    info.insert(QStringLiteral("thumbnail_info"), thumbnailInfo(*file.thumbnail));
    const UploadedAttachment thumbnail =
        co_await uploadAttachment(media, encrypted, std::move(file.thumbnail->data), name, file.thumbnail->mimeType);
    // Gives "thumbnail_url" in a clear room and "thumbnail_file" in an encrypted one.
    info.insert(QStringLiteral("thumbnail_") + thumbnail.member, thumbnail.value);
    message.insert(QStringLiteral("info"), info);
    co_return message;
}

QCoro::Task<QString> RoomSender::redact(QString eventId, QString reason)
{
    // Made once, outside the lambda, so that all tries share it. A redaction has no echo and does
    // not pass through sendOnce.
    const QString txnId = newTransactionId();
    // The lambda captures the context and copies of the ids instead of `this`, so it does not
    // depend on the sender.
    ClientContext &context = m_context;
    const QString roomId = m_room.id();
    std::function<QCoro::Task<QString>()> attempt = [&context, roomId, eventId, txnId, reason] {
        return room_requests::redact(context.transport, roomId, eventId, txnId, reason);
    };
    QPointer<QObject> room(&m_room);
    co_return co_await retrying(attempt, room);
}

QCoro::Task<QString> RoomSender::retry(QString txnId)
{
    // Reuses the old transaction id: if the earlier request did reach the server, this one does
    // not create a second event.
    m_room.timeline().updatePending(txnId, SendState::Sending);
    return deliver(txnId);
}

void RoomSender::discard(const QString &txnId)
{
    // A waiting send notices this at its next try, when sendOnce finds no echo. A request already
    // on its way is not stopped.
    m_room.timeline().removePending(txnId);
}

QCoro::Task<void> RoomSender::setTyping(bool typing, int timeoutMs)
{
    return room_requests::typing(m_context.transport, m_room.id(), m_context.userId, typing, timeoutMs);
}

QCoro::Task<void> RoomSender::setReadMarkers(QString fullyRead, QString read, QString readPrivate)
{
    return room_requests::readMarkers(m_context.transport, m_room.id(), fullyRead, read, readPrivate);
}

QCoro::Task<void> RoomSender::markAsRead()
{
    const std::optional<RoomEvent> last = m_room.lastEvent();
    if (!last)
        co_return;
    // The local state changes before the request, so the room shows as read at once, even when the
    // server cannot be reached.
    m_room.setLocalUnreadCounts({});
    m_room.setLocalAccountData(QStringLiteral("m.fully_read"), QJsonObject{{QStringLiteral("event_id"), last->eventId}});
    // Stored before sending, so that after a failure, which is thrown to the caller,
    // sendUnsentReadMark can repeat it.
    m_unsentReadMark = last->eventId;
    co_await sendReadMark(last->eventId);
}

QCoro::Task<void> RoomSender::sendUnsentReadMark()
{
    if (!hasUnsentReadMark())
        co_return;
    try {
        co_await sendReadMark(m_unsentReadMark);
    } catch (const MatrixError &) {
        // Still unsent: the next call tries again.
    }
}

// Takes the id by value: markAsRead may replace m_unsentReadMark while the request is under way.
QCoro::Task<void> RoomSender::sendReadMark(QString eventId)
{
    QPointer<Room> room(&m_room);
    m_readMarkSending = true;
    try {
        co_await setReadMarkers(eventId, eventId, eventId);
    } catch (const MatrixError &) {
        // Only the sending flag is reset; the mark itself stays unsent.
        if (room)
            m_readMarkSending = false;
        throw;
    }
    if (!room)
        co_return;
    m_readMarkSending = false;
    // Clears only the mark that was sent. If "$b" was marked while "$a" was on its way, "$b" stays
    // recorded.
    if (m_unsentReadMark == eventId)
        m_unsentReadMark.clear();
}

} // namespace ostrel::matrix
