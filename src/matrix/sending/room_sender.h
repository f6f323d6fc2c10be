#pragma once

#include "matrix/sending/message_content.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel::matrix {

class Room;
struct ClientContext;

// A smaller image shown in place of a file to send.
struct ThumbnailToSend
{
    QByteArray data;
    QString mimeType;
    int width = 0;
    int height = 0;
};

// A file to send into a room: its bytes, or when `sourcePath` is set the
// file there, read as it is sent (and encrypted piece by piece into a
// temporary file first in an encrypted room), never whole in memory.
struct FileToSend
{
    QByteArray data;
    QString fileName;   // only the part after the last "/" is sent
    QString mimeType;
    bool isImage = false; // "m.image" whatever the MIME type
    std::optional<int> width;
    std::optional<int> height;
    std::optional<ThumbnailToSend> thumbnail;
    std::optional<qint64> durationMs; // of a recording
    QString sourcePath;
};

// What goes out into one room. Every event appears at once in the room's
// timeline as a local echo (SendState::Sending), is tried again after
// passing faults for up to a minute, and is then marked Sent (with its event
// id) or Failed; the sync later replaces the echo with the server's event.
// In an encrypted room events go through the client's EventCrypto; without
// one nothing is sent (never plain text into an encrypted room).
class RoomSender
{
public:
    // The largest event a homeserver accepts, in bytes of its JSON with the
    // envelope (ids, hashes, signatures) that the server adds.
    static constexpr qsizetype maxEventBytes = 65536;

    RoomSender(Room &room, ClientContext &context);

    // Each gives the event id the server assigned.
    QCoro::Task<QString> sendEvent(QString type, QJsonObject content);
    // Typed text: commands, Markdown and mentions (content::text).
    QCoro::Task<QString> sendText(QString text);
    QCoro::Task<QString> sendHtml(QString body, QString html);
    // A rich reply to a loaded event; fails when the target is not loaded.
    QCoro::Task<QString> sendReply(QString text, QString targetEventId);
    QCoro::Task<QString> sendEdit(QString text, QString targetEventId);
    QCoro::Task<QString> sendReaction(QString eventId, QString key);
    QCoro::Task<QString> sendSticker(QString body, QString url, content::MediaInfo info);
    // Uploads the file and its thumbnail (the echo shows meanwhile), then
    // sends its message. In an encrypted room both are encrypted before the
    // upload and named by "file" and "thumbnail_file" (their EncryptedFile)
    // in place of "url" and "thumbnail_url".
    QCoro::Task<QString> sendFile(FileToSend file);
    QCoro::Task<QString> redact(QString eventId, QString reason = QString());
    // Sends a failed echo again, or drops it.
    QCoro::Task<QString> retry(QString txnId);
    void discard(const QString &txnId);

    QCoro::Task<void> setTyping(bool typing, int timeoutMs = 30000);
    // One read-markers request; an empty id leaves that marker alone.
    QCoro::Task<void> setReadMarkers(QString fullyRead, QString read, QString readPrivate = QString());
    // Marks the room read up to its last event: the unread counts are zero
    // and the fully-read marker moves at once, then the server is told
    // (fully read, public and private receipt). Nothing without a last event.
    // When the server cannot be told, the local mark stays, the failure is
    // thrown and sendUnsentReadMark() tells it later.
    QCoro::Task<void> markAsRead();
    bool hasUnsentReadMark() const { return !m_unsentReadMark.isEmpty() && !m_readMarkSending; }
    // Tells the server the read mark it missed; on a failure the mark stays
    // unsent for the next call. Never throws.
    QCoro::Task<void> sendUnsentReadMark();

private:
    QString addEcho(const QString &type, const QJsonObject &content);
    QCoro::Task<QString> deliver(QString txnId);
    QCoro::Task<QString> sendOnce(QString txnId);
    // The file message naming the uploaded file and thumbnail.
    QCoro::Task<QJsonObject> withUploads(QJsonObject message, FileToSend file);
    void ensureCanSend() const;
    // Refuses content that would make an event over the server's size limit
    // (before any echo shows it).
    void ensureFits(const QString &type, const QJsonObject &content) const;

    QCoro::Task<void> sendReadMark(QString eventId);

    Room &m_room;
    ClientContext &m_context;
    QString m_unsentReadMark;
    bool m_readMarkSending = false;
};

} // namespace ostrel::matrix
