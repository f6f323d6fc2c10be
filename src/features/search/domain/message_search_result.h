#pragma once

#include "database/daos/messages_dao.h"
#include "matrix/api/directory_requests.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace ostrel {

// One message hit as the search views show it: from the local index or from
// the homeserver's search.
struct MessageSearchResult
{
    QString eventId;
    QString roomId;
    // Local: the sender's display name as indexed; server: the user id.
    QString senderName;
    QString body;
    // Local hits without a cached send time carry the time of the conversion.
    QDateTime timestamp;
    bool isServerResult = false;

    bool operator==(const MessageSearchResult &) const = default;
};

// The room of a hit as a search result shows it: the client's name for it
// and its picture's download address, else the room id and no picture.
struct SearchHitRoom
{
    QString name;
    QString avatarUrl;

    bool operator==(const SearchHitRoom &) const = default;
};

MessageSearchResult localSearchResult(const MessageSearchRow &row, const QDateTime &now = QDateTime::currentDateTime());
std::vector<MessageSearchResult> localSearchResults(const std::vector<MessageSearchRow> &rows);

// A server hit with a text body, else none.
std::optional<MessageSearchResult> serverSearchResult(const matrix::RoomEvent &event);

// The in-room search bar's local hits: the room's messages of the account
// (of every account without one), newest first, at most 100.
QCoro::Task<std::vector<MessageSearchResult>> searchRoomLocally(MessagesDao &dao, QString text, QString roomId,
                                                                std::optional<QString> accountUserId);

// The in-room search's hits: the local ones, then the server's in its
// order, each taken only when it is an event with a text body that the
// local hits lack. A server event without a room id is of `roomId`.
std::vector<MessageSearchResult> mergeRoomHits(std::vector<MessageSearchResult> local, const QList<matrix::RoomEvent> &server,
                                               const QString &roomId);

} // namespace ostrel
