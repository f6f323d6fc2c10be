#pragma once

#include "features/rooms/domain/ostrel_room_summary.h"
#include "features/rooms/domain/room_prefs.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace ostrel {

// One line of the room list screen: a section header, an invitation, a
// room, the toggle of the hidden rooms, or the empty state.
struct RoomListEntry
{
    enum class Kind { Header, Invite, Room, HiddenToggle, Empty };
    // What the empty state offers: adding rooms to the selected manual
    // space, or nothing.
    enum class EmptyKind { NoConversations, EmptySpace };

    Kind kind = Kind::Room;
    QString title;           // Header
    OstrelRoomSummary room;  // Invite, Room
    bool dimmed = false;     // Room: a hidden room, drawn faded
    bool muted = false;      // Room: its notification mode is Mute
    int hiddenCount = 0;     // HiddenToggle
    EmptyKind emptyKind = EmptyKind::NoConversations;

    // Stays the same while the entry stands for the same thing, so that a
    // changed room is updated in place rather than replaced.
    QString key() const;
    bool operator==(const RoomListEntry &) const = default;
};

// What the screen's list is made of.
struct RoomListLayout
{
    QList<OstrelRoomSummary> invites;
    // The rooms that the selected space and the search text let through.
    QList<OstrelRoomSummary> rooms;
    RoomPrefsState prefs;
    bool manualSpaceSelected = false;
    // The chats mode: sections Pinned, Unread, Other; else one flat list.
    bool chatsMode = false;
    bool showHidden = false;
    // The spaces mode offers "Add rooms" only in the side panel.
    bool panel = false;
};

// The invitations section: the header "Invites" and one entry per
// invitation; nothing without invitations.
QList<RoomListEntry> buildInviteEntries(const QList<OstrelRoomSummary> &invites);

// Invitations first, then the rooms (in sections in the chats mode), then
// the toggle of the hidden rooms and, while it is on, the hidden rooms
// faded; the empty state when no room is listed or hidden.
QList<RoomListEntry> buildRoomListEntries(const RoomListLayout &layout);

// The badge's text: "" for 0 and for an unknown count (drawn as a dot), the
// number up to 999, "999+" beyond.
QString unreadBadgeText(qint64 count);

// The row's second line: "" without a last message; "sender: preview" in a
// group whose last message has a sender; else the preview alone.
QString roomSubtitle(const OstrelRoomSummary &room);

// The room id of a location "/rooms/<encoded id>[/...]", percent-decoded;
// none for any other location.
std::optional<QString> selectedRoomIdFromLocation(const QString &location);

} // namespace ostrel
