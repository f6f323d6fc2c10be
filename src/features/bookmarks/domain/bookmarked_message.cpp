/*
 * Copies a saved-message row into the value the bookmark list works with, and picks the text shown
 * for it.
 */
#include "features/bookmarks/domain/bookmarked_message.h"

namespace ostrel {

BookmarkedMessage BookmarkedMessage::fromRow(const SavedMessage &row)
{
    // The values are positional and must follow the struct's field order; two swapped strings
    // would still compile.
    return {row.eventId,  row.roomId,      row.roomName,       row.senderUserId, row.senderDisplayName,
            row.body,     row.messageType, row.originServerTs, row.savedAt};
}

QString BookmarkedMessage::displayBody() const
{
    if (body && !body->isEmpty())
        return *body;
    if (isImageMessage())
        return QStringLiteral("Photo");
    if (isVideoMessage())
        return QStringLiteral("Video");
    if (isAudioMessage())
        return QStringLiteral("Voice message");
    if (isFileMessage())
        return QStringLiteral("File");
    return {};
}

} // namespace ostrel
