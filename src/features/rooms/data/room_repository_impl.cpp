/*
 * Builds the room list's rows from the rooms a Matrix client holds. The two list methods filter
 * the rooms by membership and convert each through toSummary. There the preview comes from the
 * newest shown message, with a membership change in words as fallback, while the time and the
 * unread mark come from the room's last event. These can be two different events, so a row's time
 * may be later than the message it previews. The free functions hold the rules for content,
 * preview text and order.
 */
#include "features/rooms/data/room_repository_impl.h"

#include "core/utils/display_text.h"
#include "matrix/client/matrix_client.h"
#include "matrix/media/mxc.h"
#include "matrix/rooms/room.h"
#include "matrix/sending/message_content.h"
#include "matrix/timeline/timeline.h"

#include <algorithm>

namespace ostrel {

namespace {

// The event's text as the list shows it: "Redacted" for a redacted event,
// else its body, else a note of its unknown format.
QString bodyText(const matrix::RoomEvent &event)
{
    if (event.isRedacted())
        return QStringLiteral("Redacted");
    const QString body = event.body();
    if (!body.isEmpty())
        return body;
    return QStringLiteral("Unknown message format of type \"%1\"").arg(event.type);
}

// The newest loaded event that the conversation shows as a message of its
// own, a verification request included (edits, reactions and state changes
// act on others or are not shown), as last edited.
std::optional<matrix::RoomEvent> newestShownMessage(const matrix::Room &room)
{
    const matrix::Timeline &timeline = room.timeline();
    // The walk goes from the newest event to older ones, so the first match is the answer.
    for (int index = 0; index < timeline.count(); ++index) {
        const matrix::RoomEvent &event = timeline.at(index);
        const bool message = event.type == QLatin1String("m.room.message") || event.type == QLatin1String("m.room.encrypted")
                             || event.type == QLatin1String("m.sticker");
        // An event not yet marked as sent is passed over too, so the preview stays on the newest
        // sent message until then.
        if (event.sendState != matrix::SendState::Sent || event.isState() || !message)
            continue;
        const std::optional<matrix::Relation> relation = event.relation();
        // The edit itself is skipped; its text appears when the walk reaches the original, which
        // displayEvent returns as last edited.
        if (relation && relation->type == matrix::RelationType::Replace)
            continue;
        return timeline.displayEvent(event);
    }
    return std::nullopt;
}

// A member's name; without their member event (not stored, or not loaded
// yet) the user id's local part rather than the whole id.
QString senderName(const matrix::Room &room, const QString &userId)
{
    const QString name = room.memberDisplayName(userId);
    // Getting the id itself back means that no name is known: "@anna:host" then becomes "anna". An
    // id without the leading "@" is returned as it is.
    if (name != userId || !userId.startsWith(u'@'))
        return name;
    return userId.mid(1).section(u':', 0, 0);
}

// A change of membership in words, for a room with no message to preview.
std::optional<QString> membershipPreview(const matrix::Room &room, const matrix::RoomEvent &event)
{
    // The state key names the member whose membership changes, the sender the one who changed it;
    // without a state key there is nobody to name.
    if (event.type != QLatin1String("m.room.member") || !event.stateKey)
        return std::nullopt;
    const QString membership = event.content.value(QLatin1String("membership")).toString();
    const QString actor = senderName(room, event.sender);
    if (membership == QLatin1String("join"))
        return actor + QStringLiteral(" joined");
    if (membership == QLatin1String("invite"))
        return actor + QStringLiteral(" invited ") + senderName(room, *event.stateKey);
    // Sender and state key are equal when members leave by themselves. A leave set by someone
    // else, such as a kick, gets no text and falls through to the end.
    if (membership == QLatin1String("leave") && event.sender == *event.stateKey) {
        // The leave names nobody; who left goes by the name they had.
        const QString before = matrix::memberFromEvent(event).displayName;
        return (before.isEmpty() ? actor : before) + QStringLiteral(" left");
    }
    return std::nullopt;
}

} // namespace

// Only a reference is kept, so the client must outlive this object.
RoomRepositoryImpl::RoomRepositoryImpl(const matrix::MatrixClient &client) : m_client(client) {}

QList<OstrelRoomSummary> RoomRepositoryImpl::getRoomSummaries(const std::optional<QString> &userId) const
{
    const QString account = userId.value_or(m_client.userId());
    const std::optional<QUrl> homeserver = m_client.homeserver();
    QList<OstrelRoomSummary> rows;
    for (const matrix::Room *room : m_client.rooms()) {
        if (isListedRoom(*room, false))
            rows.append(toSummary(*room, account, homeserver));
    }
    sortByTimestamp(rows);
    return rows;
}

QList<OstrelRoomSummary> RoomRepositoryImpl::getInvites() const
{
    const std::optional<QUrl> homeserver = m_client.homeserver();
    QList<OstrelRoomSummary> rows;
    for (const matrix::Room *room : m_client.rooms()) {
        if (isListedRoom(*room, true))
            rows.append(toSummary(*room, m_client.userId(), homeserver));
    }
    return rows;
}

OstrelRoomSummary RoomRepositoryImpl::toSummary(const matrix::Room &room, const QString &accountUserId,
                                                const std::optional<QUrl> &homeserver)
{
    OstrelRoomSummary row;
    row.roomId = room.id();
    row.displayName = listedName(room.displayName());
    const QString avatar = room.shownAvatarUrl();
    row.avatarUrl = matrix::mxcToHttpUrl(avatar.isEmpty() ? std::nullopt : std::optional<QString>(avatar), homeserver);
    const QString topic = room.topic();
    if (!topic.isEmpty())
        row.topic = displayText(topic, maxShownPreviewLength);
    const matrix::UnreadCounts counts = room.unreadCounts();
    // Clamped before the narrowing cast: a negative count becomes 0, and one beyond the range of
    // int becomes its maximum instead of wrapping.
    row.unreadCount = static_cast<int>(std::clamp<qint64>(counts.notificationCount, 0, std::numeric_limits<int>::max()));
    row.highlightCount = static_cast<int>(std::clamp<qint64>(counts.highlightCount, 0, std::numeric_limits<int>::max()));
    // The sender is filled in only along with a message; a membership line already has the name in
    // its text and leaves the field unset.
    if (const std::optional<matrix::RoomEvent> shown = newestShownMessage(room)) {
        row.lastMessagePreview = messagePreview(*shown);
        row.lastMessageSender = listedName(senderName(room, shown->sender));
    }
    if (const std::optional<matrix::RoomEvent> last = room.lastEvent()) {
        // Words about membership are used only when no message was found. If a message came at
        // 10:00 and the last event is a join at 10:05, the row previews the message but carries
        // the time 10:05.
        const std::optional<QString> membership = row.lastMessagePreview ? std::nullopt : membershipPreview(room, *last);
        if (membership)
            row.lastMessagePreview = previewLine(*membership);
        // In UTC: rows are compared by time often, and local times compare slowly.
        row.lastMessageTimestamp = QDateTime::fromMSecsSinceEpoch(last->originServerTs, Qt::UTC);
        // A count of 0 becomes -1 when the last event is content from someone else and the fully
        // read marker is not on it. With a count of 3 the 3 stays, and an own message or a join as
        // last event leaves the 0.
        if (row.unreadCount == 0 && isContentEvent(*last) && last->sender != accountUserId
            && room.fullyReadEventId() != last->eventId)
            row.unreadCount = -1;
    }
    row.isDirect = !room.directChatPartner().isEmpty();
    row.isEncrypted = room.isEncrypted();
    row.userId = accountUserId;
    row.protocol = QStringLiteral("matrix");
    return row;
}

bool isListedRoom(const matrix::Room &room, bool invited)
{
    const matrix::Membership wanted = invited ? matrix::Membership::Invite : matrix::Membership::Join;
    return room.membership() == wanted && !room.isSpace();
}

bool isContentEvent(const matrix::RoomEvent &event)
{
    // The request is previewed like a message, since newestShownMessage accepts it, but being no
    // content it cannot turn a count of 0 into -1.
    if (event.type == QLatin1String("m.room.message"))
        return event.msgtype() != QLatin1String("m.key.verification.request");
    return event.type == QLatin1String("m.room.encrypted") || event.type == QLatin1String("m.sticker");
}

QString messagePreview(const matrix::RoomEvent &event)
{
    if (event.type == QLatin1String("m.room.message")) {
        static const QHash<QString, QString> byMsgtype{
            {QStringLiteral("m.key.verification.request"), QStringLiteral("Verification request")},
            {QStringLiteral("m.image"), QStringLiteral("Photo")},
            {QStringLiteral("m.video"), QStringLiteral("Video")},
            {QStringLiteral("m.audio"), QStringLiteral("Audio")},
            {QStringLiteral("m.file"), QStringLiteral("File")},
        };
        // Looked up before the body is read, so a picture shows as "Photo" and not by its file
        // name or caption. A type outside the table, such as "m.text", goes on to its body.
        const auto fixed = byMsgtype.constFind(event.msgtype());
        if (fixed != byMsgtype.constEnd())
            return *fixed;
        const std::optional<matrix::Relation> relation = event.relation();
        // A reply's body may begin with a quote of the message it answers; with that stripped, the
        // one line shows the answer itself.
        const bool reply = relation && !relation->inReplyTo.isEmpty();
        return previewLine(reply ? matrix::content::stripReplyFallback(bodyText(event)) : bodyText(event));
    }
    if (event.type == QLatin1String("m.room.encrypted"))
        return QStringLiteral("Encrypted message");
    if (event.type == QLatin1String("m.sticker"))
        return QStringLiteral("Sticker");
    return previewLine(bodyText(event));
}

bool isNewer(const OstrelRoomSummary &a, const OstrelRoomSummary &b)
{
    // With a time missing, a comes first only if it alone has one. Two rows without a time compare
    // false both ways, as do equal times below, which the sort needs to treat them as equivalent.
    if (!a.lastMessageTimestamp || !b.lastMessageTimestamp)
        return a.lastMessageTimestamp.has_value() && !b.lastMessageTimestamp.has_value();
    return *a.lastMessageTimestamp > *b.lastMessageTimestamp;
}

void sortByTimestamp(QList<OstrelRoomSummary> &rows)
{
    std::stable_sort(rows.begin(), rows.end(), isNewer);
}

QString listedName(const QString &name)
{
    return displayText(name);
}

} // namespace ostrel
