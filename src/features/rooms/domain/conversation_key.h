#pragma once

#include "features/rooms/domain/ostrel_room_summary.h"

#include <QString>

namespace ostrel {

// The key a conversation goes by in the program: in its route, on its
// screen, for its message list, its composer and its backend. A Matrix room
// goes by its id alone: it is served by the client of the account that
// holds it, made the current one when the room opens. Any other goes by its
// network, the account that owns its row and its room id, one to a line: a
// room id alone names no network and no account (two Telegram accounts may
// share a chat id). Account ids and the ids of Matrix rooms have no line
// breaks.
struct ConversationKey
{
    QString protocol = QStringLiteral("matrix");
    QString accountId;
    QString roomId;

    static QString of(const QString &protocol, const QString &accountId, const QString &roomId);
    static QString of(const OstrelRoomSummary &row);
    // A key that is no network's key is a Matrix room's id.
    static ConversationKey parse(const QString &key);

    bool isMatrix() const { return protocol == QLatin1String("matrix"); }
    QString key() const { return of(protocol, accountId, roomId); }
};

} // namespace ostrel
