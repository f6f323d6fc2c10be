#pragma once

#include "matrix/events/room_event.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The contents of the events this client composes, as pure functions.
namespace ostrel::matrix::content {

// The content of typed text: slash commands ("/me", "/notice", "/plain",
// "/html", "/shrug"; "//" sends a leading "/"), Markdown converted to HTML
// when it formats anything, and "m.mentions" with the user ids named in the
// text and "room" for "@room".
QJsonObject text(const QString &typed);

// An "m.text" message with the given HTML.
QJsonObject html(const QString &body, const QString &html);

// `reply` made a rich reply to `target` (in room `roomId`): "m.in_reply_to",
// the quoted fallback in "body" and "formatted_body", and the target's sender
// among the mentions.
QJsonObject reply(QJsonObject reply, const RoomEvent &target);

// `replacement` (a message content) sent as an edit of `targetEventId`.
QJsonObject edit(const QJsonObject &replacement, const QString &targetEventId);

QJsonObject reaction(const QString &eventId, const QString &key);

// Media "info": each member only when known.
struct MediaInfo
{
    QString mimetype;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<qint64> size;
    std::optional<qint64> durationMs;
    QString thumbnailUrl;

    QJsonObject toJson() const;
};

QJsonObject sticker(const QString &body, const QString &url, const MediaInfo &info);

// "m.image", "m.video", "m.audio" or "m.file" by the MIME type.
QString msgtypeForMime(const QString &mimetype);

// The text without its leading "> " quote lines and the blank line after them.
QString stripReplyFallback(const QString &body);
// The HTML without its "<mx-reply>" block.
QString stripReplyFallbackHtml(const QString &html);

} // namespace ostrel::matrix::content
