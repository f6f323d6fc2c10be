#pragma once

#include "features/chat/domain/message_display.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel {

// What a message view shows of one TDLib message content: its kind, its
// text, its media and its custom-emoji spans. TDLib's JSON is outside
// input: a missing or mistyped field reads as absent, never as a fault.
namespace TelegramMessageContent {

// The media of a content as far as TDLib already holds its files; a file
// not yet downloaded leaves its path out.
struct Media
{
    std::optional<QString> path;
    std::optional<QString> thumbnailPath;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<QString> mimetype;
    std::optional<qint64> fileSize;
    // Milliseconds.
    std::optional<qint64> duration;
    // TDLib's ids of the files still to download for `path` and
    // `thumbnailPath`; none once TDLib holds them.
    std::optional<qint64> fileId;
    std::optional<qint64> thumbnailFileId;
    bool present = false;
};

QString typeOf(const QJsonObject &content);
// "m.text", "m.image", "m.video", "m.audio", "m.file", "m.sticker" or
// "m.animation".
QString messageTypeOf(const QJsonObject &content);
// The line a view shows; not yet made well-formed.
QString bodyOf(const QJsonObject &content);
Media mediaOf(const QJsonObject &content);
// Emoji reactions with a count; every other kind is left out.
QMap<QString, int> reactionsOf(const QJsonObject &interactionInfo);
// The custom-emoji spans of a text content that lie within its text.
QList<CustomEmojiEntity> customEmojiOf(const QJsonObject &content);
// The users a change of membership names: those added, or the one
// removed; none for any other content.
QList<qint64> membersOf(const QJsonObject &content);
// What a service message tells of the chat's members and the group, in
// words that name who did it (`actor`, the user `actorId`) and to whom
// (`members`, the names of `memberIds`): "Ada Lovelace joined"; none for
// any other content.
std::optional<QString> serviceTextOf(const QJsonObject &content, const QString &actor, std::optional<qint64> actorId,
                                     const QList<qint64> &memberIds, const QStringList &members);
// The local path of a TDLib file object whose download has completed.
std::optional<QString> completedPathOf(const QJsonObject &file);

} // namespace TelegramMessageContent

} // namespace ostrel
