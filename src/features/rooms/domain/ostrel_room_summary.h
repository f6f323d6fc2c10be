#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace ostrel {

// One conversation as every room list shows it, whatever its protocol.
// Matrix rooms, Telegram chats and Session conversations all become this row.
struct OstrelRoomSummary
{
    // A Matrix room id, "tg_" + Telegram chat id, "sess_" + Session ID; demo
    // rows begin with "demo_". The row opens by its ConversationKey (its
    // protocol and account with this id), never by the id's shape.
    QString roomId;
    QString displayName;
    // Http address of the picture; Matrix rows only.
    std::optional<QString> avatarUrl;
    std::optional<QString> topic;
    std::optional<QString> lastMessagePreview;
    std::optional<QString> lastMessageSender;
    // The sort key of every room list: newest first, rows without a time last.
    std::optional<QDateTime> lastMessageTimestamp;
    // 0: nothing unread; above 0: the number of unread messages; -1: unread
    // without a known count (Matrix only).
    int unreadCount = 0;
    // Unread mentions; Matrix rows only.
    int highlightCount = 0;
    bool isDirect = false;
    bool isEncrypted = false;
    // The signed-in account the row belongs to; absent on demo rows.
    std::optional<QString> userId;
    // "matrix", "telegram" or "session".
    QString protocol;
    // The owning account cannot reach its network for now (its rows are
    // what it had).
    bool accountOffline = false;
    // Pinned or muted on the network itself (Telegram's pinned chats and
    // notification settings), besides the user's own choices in this
    // program.
    bool pinnedByNetwork = false;
    bool mutedByNetwork = false;

    bool isMatrix() const { return protocol == QLatin1String("matrix"); }

    bool operator==(const OstrelRoomSummary &) const = default;
};

} // namespace ostrel

// Its members move as bytes, so lists of rows shift them with memmove.
Q_DECLARE_TYPEINFO(ostrel::OstrelRoomSummary, Q_RELOCATABLE_TYPE);
