/*
 * Presents the room list as a Qt list model and updates it by small row changes rather than
 * resets, so that views can keep the rows that stay. The setters that shape the list store their
 * value, rebuild the entries and then signal. A rebuild takes the layout from the source, turns it
 * into entries and hands them to setEntries, which compares them with the old rows and tells the
 * views. That step also decides whether rooms of several accounts are listed, on which the account
 * marks depend. The location and the marks themselves change no entries.
 */
#include "features/rooms/presentation/models/room_list_entries_model.h"

#include "core/extensions/datetime_extensions.h"
#include "features/accounts/domain/account_protocol.h"
#include "features/rooms/domain/conversation_key.h"

namespace ostrel {
namespace {

// Only room lines count, not invitations. Rows without an account share the empty id, so a demo
// row beside a signed-in account's row makes several.
bool ofSeveralAccounts(const QList<RoomListEntry> &entries)
{
    std::optional<QString> first;
    for (const RoomListEntry &entry : entries) {
        if (entry.kind != RoomListEntry::Kind::Room)
            continue;
        if (!first)
            first = entry.room.userId.value_or(QString());
        else if (entry.room.userId.value_or(QString()) != *first)
            return true;
    }
    return false;
}

QString kindName(RoomListEntry::Kind kind)
{
    switch (kind) {
    case RoomListEntry::Kind::Header: return QStringLiteral("header");
    case RoomListEntry::Kind::Invite: return QStringLiteral("invite");
    case RoomListEntry::Kind::Room: return QStringLiteral("room");
    case RoomListEntry::Kind::HiddenToggle: return QStringLiteral("hiddenToggle");
    case RoomListEntry::Kind::Empty: return QStringLiteral("empty");
    }
    return {};
}

} // namespace

RoomListEntriesModel::RoomListEntriesModel(QObject *parent) : QAbstractListModel(parent) {}

void RoomListEntriesModel::setSource(RoomListScreenState *source)
{
    if (m_source == source)
        return;
    m_source = source;
    // The rows are rebuilt before the signal, so a listener that reads the model finds the new
    // list. The setters below keep the same order.
    rebuild();
    Q_EMIT sourceChanged();
}

void RoomListEntriesModel::setShowHidden(bool showHidden)
{
    if (m_showHidden == showHidden)
        return;
    m_showHidden = showHidden;
    rebuild();
    Q_EMIT showHiddenChanged();
}

void RoomListEntriesModel::setPanel(bool panel)
{
    if (m_panel == panel)
        return;
    m_panel = panel;
    rebuild();
    Q_EMIT panelChanged();
}

void RoomListEntriesModel::setInvitesOnly(bool invitesOnly)
{
    if (m_invitesOnly == invitesOnly)
        return;
    m_invitesOnly = invitesOnly;
    rebuild();
    Q_EMIT invitesOnlyChanged();
}

void RoomListEntriesModel::setLocation(const QString &location)
{
    if (m_location == location)
        return;
    m_location = location;
    // A location that names no room leaves the selected id empty. The rows do not depend on it, so
    // there is no rebuild.
    m_selectedRoomId = selectedRoomIdFromLocation(location).value_or(QString());
    Q_EMIT locationChanged();
}

int RoomListEntriesModel::roomCount() const
{
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(),
                                          [](const RoomListEntry &entry) { return entry.kind == RoomListEntry::Kind::Room; }));
}

void RoomListEntriesModel::rebuild()
{
    // Without a source the list is emptied by the same path, so views are told of the removed
    // rows.
    if (!m_source) {
        setEntries({});
        return;
    }
    // This mode has no toggle and no empty state: without invitations the model has no rows at
    // all.
    if (m_invitesOnly) {
        setEntries(buildInviteEntries(m_source->layout().invites));
        return;
    }
    // These two settings belong to the model and replace what the source's layout holds, in a
    // local object.
    RoomListLayout layout = m_source->layout();
    layout.showHidden = m_showHidden;
    layout.panel = m_panel;
    setEntries(buildRoomListEntries(layout));
}

void RoomListEntriesModel::setEntries(QList<RoomListEntry> entries)
{
    // Taken before the rows change, to signal below only when the number of rooms differs.
    const int before = roomCount();
    // The rows that keep their key at the start and at the end stay (and
    // are updated where they changed); the ones between are replaced.
    const qsizetype oldSize = m_entries.size();
    const qsizetype newSize = entries.size();
    // With old keys A B C D and new keys A X C D, head becomes 1 and tail 2: row 1 (B) is removed,
    // then X is inserted at row 1, and A, C and D stay.
    qsizetype head = 0;
    while (head < oldSize && head < newSize && m_entries[head].key() == entries[head].key())
        ++head;
    qsizetype tail = 0;
    // Both bounds leave out the head, so no row is counted twice. Growing from A to A A gives head
    // 1 and tail 0, hence one inserted row.
    while (tail < oldSize - head && tail < newSize - head && m_entries[oldSize - 1 - tail].key() == entries[newSize - 1 - tail].key())
        ++tail;

    // Qt takes the last row inclusively, hence the - 1; the guard keeps an empty range, which
    // would end before it begins, from being announced.
    if (oldSize - head - tail > 0) {
        beginRemoveRows({}, int(head), int(oldSize - tail - 1));
        m_entries.remove(head, oldSize - head - tail);
        endRemoveRows();
    }
    if (newSize - head - tail > 0) {
        beginInsertRows({}, int(head), int(newSize - tail - 1));
        // Blank entries open the gap and are overwritten before endInsertRows, so the views find
        // finished rows.
        m_entries.insert(head, newSize - head - tail, RoomListEntry{});
        std::copy(entries.begin() + head, entries.begin() + (newSize - tail), m_entries.begin() + head);
        endInsertRows();
    }
    // Both lists now have the same length and matching keys row by row. The inserted rows already
    // equal their entries, so only kept rows with new content are announced.
    for (qsizetype row = 0; row < newSize; ++row) {
        if (m_entries[row] == entries[row])
            continue;
        m_entries[row] = entries[row];
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
    }
    if (roomCount() != before)
        Q_EMIT roomCountChanged();
    // Counted from the new rows, so it must follow the update. When a second account's first room
    // arrives, the rows that stayed gain a mark although their entries are unchanged; that is why
    // the role is announced for the whole list. An empty list has no index to announce.
    const bool several = ofSeveralAccounts(m_entries);
    if (several != m_severalAccounts) {
        m_severalAccounts = several;
        if (!m_entries.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1), {AccountMarkRole});
    }
}

QString RoomListEntriesModel::markOf(const QString &userId) const
{
    // A mark that was set for the account wins; otherwise one is derived from an account filled in
    // with its id alone.
    const auto found = m_accountMarks.constFind(userId);
    if (found != m_accountMarks.cend())
        return found->toString();
    AccountModel account;
    account.userId = userId;
    return accountMarkOf(nullptr, account);
}

void RoomListEntriesModel::setAccountMarks(const QVariantMap &marks)
{
    if (marks == m_accountMarks)
        return;
    m_accountMarks = marks;
    // While the rooms are of one account no mark is shown, so no row changes. The new marks are
    // then read once a second account turns the flag on.
    if (m_severalAccounts && !m_entries.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1), {AccountMarkRole});
    Q_EMIT accountMarksChanged();
}

int RoomListEntriesModel::rowOfRoom(const QString &roomId) const
{
    for (qsizetype row = 0; row < m_entries.size(); ++row) {
        // Invitations carry a room id too, so the kind is checked as well; the first match from
        // the top wins.
        if (m_entries[row].kind == RoomListEntry::Kind::Room && m_entries[row].room.roomId == roomId)
            return int(row);
    }
    return -1;
}

int RoomListEntriesModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is one of its rows, and rows have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant RoomListEntriesModel::data(const QModelIndex &index, int role) const
{
    // Refuses an index that is invalid, of another model or past the last row; the at() below
    // relies on this.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RoomListEntry &entry = m_entries.at(index.row());
    const OstrelRoomSummary &room = entry.room;
    // A role can be asked of a line it does not concern: a header holds a default room, so its
    // room id is empty and its unread count 0.
    switch (role) {
    case KindRole: return kindName(entry.kind);
    case TitleRole: return entry.title;
    case RoomIdRole: return room.roomId;
    case ConversationKeyRole: return ConversationKey::of(room);
    case DisplayNameRole: return room.displayName;
    case AvatarUrlRole: return room.avatarUrl.value_or(QString());
    case SubtitleRole: return roomSubtitle(room);
    case TimeLabelRole: return room.lastMessageTimestamp ? DateTimeX::chatTimestamp(*room.lastMessageTimestamp) : QString();
    // Passes -1 on as it is. The badge text is empty both for -1 and for 0, so only this role
    // tells the two apart.
    case UnreadCountRole: return room.unreadCount;
    case HighlightRole: return room.highlightCount > 0;
    case BadgeTextRole: return unreadBadgeText(room.unreadCount);
    case IsDirectRole: return room.isDirect;
    case IsEncryptedRole: return room.isEncrypted;
    case ProtocolRole: return room.protocol;
    case AccountUserIdRole: return room.userId.value_or(QString());
    case MutedRole: return entry.muted;
    case DimmedRole: return entry.dimmed;
    case HiddenCountRole: return entry.hiddenCount;
    case EmptySpaceRole: return entry.emptyKind == RoomListEntry::EmptyKind::EmptySpace;
    case AccountOfflineRole: return room.accountOffline;
    // Empty on lines other than rooms, and on rooms too while one account owns them all.
    case AccountMarkRole: return m_severalAccounts && entry.kind == RoomListEntry::Kind::Room ? markOf(room.userId.value_or(QString())) : QString();
    }
    return {};
}

QHash<int, QByteArray> RoomListEntriesModel::roleNames() const
{
    // QML delegates reach a role by its name here, so a new role needs an entry in this table as
    // well as a case in data().
    return {{KindRole, "kind"},
            {TitleRole, "title"},
            {RoomIdRole, "roomId"},
            {ConversationKeyRole, "conversationKey"},
            {DisplayNameRole, "displayName"},
            {AvatarUrlRole, "avatarUrl"},
            {SubtitleRole, "subtitle"},
            {TimeLabelRole, "timeLabel"},
            {UnreadCountRole, "unreadCount"},
            {HighlightRole, "highlight"},
            {BadgeTextRole, "badgeText"},
            {IsDirectRole, "isDirect"},
            {IsEncryptedRole, "isEncrypted"},
            {ProtocolRole, "protocol"},
            {AccountUserIdRole, "accountUserId"},
            {MutedRole, "muted"},
            {DimmedRole, "dimmed"},
            {HiddenCountRole, "hiddenCount"},
            {EmptySpaceRole, "emptySpace"},
            {AccountMarkRole, "accountMark"},
            {AccountOfflineRole, "accountOffline"}};
}

} // namespace ostrel
