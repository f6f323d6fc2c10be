/*
 * Joins network, account and room id into one text and splits it again, passing Matrix rooms
 * through as the bare id both ways.
 */
#include "features/rooms/domain/conversation_key.h"

namespace ostrel {

namespace {
constexpr QChar separator = u'\n';
}

QString ConversationKey::of(const QString &protocol, const QString &accountId, const QString &roomId)
{
    if (protocol == QLatin1String("matrix"))
        return roomId;
    return protocol + separator + accountId + separator + roomId;
}

QString ConversationKey::of(const OstrelRoomSummary &row)
{
    return of(row.protocol, row.userId.value_or(QString()), row.roomId);
}

ConversationKey ConversationKey::parse(const QString &key)
{
    const qsizetype first = key.indexOf(separator);
    const qsizetype second = first < 0 ? -1 : key.indexOf(separator, first + 1);
    // An empty first line names no network, so such a text is taken whole too.
    if (second < 0 || first == 0)
        return {QStringLiteral("matrix"), QString(), key};
    // Breaks after the second stay in the room id.
    return {key.left(first), key.mid(first + 1, second - first - 1), key.mid(second + 1)};
}

} // namespace ostrel
