#pragma once

#include "database/tables/saved_messages_table.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace ostrel {

// A saved message as the saved-messages screen lists it. Two values are
// the same saved message when event id and saving time agree.
struct BookmarkedMessage
{
    QString eventId;
    QString roomId;
    std::optional<QString> roomName;
    QString senderUserId;
    std::optional<QString> senderDisplayName;
    std::optional<QString> body;
    std::optional<QString> messageType;
    QDateTime originServerTs;
    QDateTime savedAt;

    static BookmarkedMessage fromRow(const SavedMessage &row);

    bool isImageMessage() const { return messageType == QLatin1String("m.image"); }
    bool isVideoMessage() const { return messageType == QLatin1String("m.video"); }
    bool isAudioMessage() const { return messageType == QLatin1String("m.audio"); }
    bool isFileMessage() const { return messageType == QLatin1String("m.file"); }
    // The body, else a word for the kind of media, else "".
    QString displayBody() const;

    bool operator==(const BookmarkedMessage &other) const { return eventId == other.eventId && savedAt == other.savedAt; }
};

inline size_t qHash(const BookmarkedMessage &message, size_t seed = 0)
{
    return qHashMulti(seed, message.eventId, message.savedAt);
}

} // namespace ostrel
