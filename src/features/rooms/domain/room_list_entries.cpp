/*
 * Flattens invitations, rooms and preferences into the one ordered list of lines that the room
 * screen shows. Each room falls into exactly one group, and the groups are appended in a fixed
 * order. Nothing is sorted here: within a group the rooms keep the order in which the layout gives
 * them. The short texts of a row and the room id in a location are worked out here as well, all
 * from the arguments alone.
 */
#include "features/rooms/domain/room_list_entries.h"

#include <QUrl>

namespace ostrel {
namespace {

RoomListEntry header(const QString &title)
{
    RoomListEntry entry;
    entry.kind = RoomListEntry::Kind::Header;
    entry.title = title;
    return entry;
}

RoomListEntry inviteEntry(const OstrelRoomSummary &room)
{
    RoomListEntry entry;
    entry.kind = RoomListEntry::Kind::Invite;
    entry.room = room;
    return entry;
}

RoomListEntry roomEntry(const OstrelRoomSummary &room, const RoomListLayout &layout, bool dimmed = false)
{
    RoomListEntry entry;
    entry.room = room;
    entry.dimmed = dimmed;
    entry.muted = layout.prefs.mutes(room);
    return entry;
}

void appendSection(QList<RoomListEntry> &entries, const QString &title, const QList<OstrelRoomSummary> &rooms, const RoomListLayout &layout)
{
    // An empty section leaves no lone header behind.
    if (rooms.isEmpty())
        return;
    entries.append(header(title));
    for (const OstrelRoomSummary &room : rooms)
        entries.append(roomEntry(room, layout));
}

void appendHidden(QList<RoomListEntry> &entries, const QList<OstrelRoomSummary> &hidden, const RoomListLayout &layout, bool showHidden)
{
    if (hidden.isEmpty())
        return;
    RoomListEntry toggle;
    toggle.kind = RoomListEntry::Kind::HiddenToggle;
    toggle.hiddenCount = static_cast<int>(hidden.size());
    entries.append(toggle);
    // The toggle and its count stay in the list while the hidden rooms are folded away.
    if (!showHidden)
        return;
    entries.append(header(QStringLiteral("Hidden")));
    for (const OstrelRoomSummary &room : hidden)
        entries.append(roomEntry(room, layout, true));
}

RoomListEntry emptyState(bool offerRooms)
{
    RoomListEntry entry;
    entry.kind = RoomListEntry::Kind::Empty;
    entry.emptyKind = offerRooms ? RoomListEntry::EmptyKind::EmptySpace : RoomListEntry::EmptyKind::NoConversations;
    return entry;
}

} // namespace

QString RoomListEntry::key() const
{
    // The prefix keeps an invitation and a room with the same id apart. The toggle and the empty
    // state need no id, as a list holds at most one of each.
    switch (kind) {
    case Kind::Header: return QStringLiteral("header:") + title;
    case Kind::Invite: return QStringLiteral("invite:") + room.roomId;
    case Kind::Room: return QStringLiteral("room:") + room.roomId;
    case Kind::HiddenToggle: return QStringLiteral("hiddenToggle");
    case Kind::Empty: return QStringLiteral("empty");
    }
    return {};
}

QList<RoomListEntry> buildInviteEntries(const QList<OstrelRoomSummary> &invites)
{
    QList<RoomListEntry> entries;
    for (const OstrelRoomSummary &invite : invites)
        entries.append(inviteEntry(invite));
    if (!entries.isEmpty())
        entries.prepend(header(QStringLiteral("Invites")));
    return entries;
}

QList<RoomListEntry> buildRoomListEntries(const RoomListLayout &layout)
{
    QList<RoomListEntry> entries = buildInviteEntries(layout.invites);

    QList<OstrelRoomSummary> hidden;
    QList<OstrelRoomSummary> pinned;
    QList<OstrelRoomSummary> unread;
    QList<OstrelRoomSummary> other;
    for (const OstrelRoomSummary &room : layout.rooms) {
        // The order of the tests decides: hidden wins over pinned, and pinned over unread. The
        // unread test is "not 0" rather than "above 0", so that a room with -1, unread without a
        // known count, counts as unread. Outside the chats mode each room that is not hidden goes
        // to `other`.
        if (layout.prefs.hiddenRoomIds.contains(room.roomId))
            hidden.append(room);
        else if (layout.chatsMode && layout.prefs.pins(room))
            pinned.append(room);
        else if (layout.chatsMode && room.unreadCount != 0)
            unread.append(room);
        else
            other.append(room);
    }
    if (layout.chatsMode) {
        appendSection(entries, QStringLiteral("Pinned"), pinned, layout);
        appendSection(entries, QStringLiteral("Unread"), unread, layout);
        appendSection(entries, QStringLiteral("Other"), other, layout);
    } else {
        for (const OstrelRoomSummary &room : other)
            entries.append(roomEntry(room, layout));
    }
    appendHidden(entries, hidden, layout, layout.showHidden);
    // The test is on the layout's rooms, not on the lines built so far: invitations do not prevent
    // the empty state, while a list whose rooms are all hidden shows the toggle instead of it.
    if (layout.rooms.isEmpty())
        entries.append(emptyState(layout.manualSpaceSelected && (layout.chatsMode || layout.panel)));
    return entries;
}

QString unreadBadgeText(qint64 count)
{
    if (count <= 0)
        return {};
    return count >= 1000 ? QStringLiteral("999+") : QString::number(count);
}

QString roomSubtitle(const OstrelRoomSummary &room)
{
    if (!room.lastMessagePreview)
        return {};
    if (!room.isDirect && room.lastMessageSender)
        return *room.lastMessageSender + QStringLiteral(": ") + *room.lastMessagePreview;
    return *room.lastMessagePreview;
}

std::optional<QString> selectedRoomIdFromLocation(const QString &location)
{
    static const QString prefix = QStringLiteral("/rooms/");
    if (!location.startsWith(prefix))
        return std::nullopt;
    QString encoded = location.mid(prefix.size());
    // Without a further slash indexOf gives -1, and left(-1) keeps the whole text. The cut comes
    // before the decoding, so an encoded slash inside an id does not end it:
    // "/rooms/%21a%2Fb%3Ahost/info" gives "!a/b:host". The bare "/rooms/" gives an empty id, not
    // none.
    encoded = encoded.left(encoded.indexOf(QLatin1Char('/')));
    // A malformed escape stays as it is and matches no room id.
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}

} // namespace ostrel
