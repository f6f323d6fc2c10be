/*
 * Presents the rooms of a RoomListNotifier to QML as a flat list. Setting a source connects its
 * change signal to reload, which copies the whole room list into the model within a reset. Row
 * counts and role values are then answered from that copy, so they agree with each other until the
 * next reload.
 */
#include "features/rooms/presentation/models/room_list_model.h"

#include "features/rooms/domain/conversation_key.h"

namespace ostrel {
namespace {

template<typename T>
QVariant optionalVariant(const std::optional<T> &value)
{
    // An absent value becomes an invalid QVariant, which QML sees as undefined; a present but
    // empty string stays a string.
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace

RoomListModel::RoomListModel(QObject *parent) : QAbstractListModel(parent) {}

void RoomListModel::setSource(RoomListNotifier *source)
{
    if (m_source == source)
        return;
    // Without this the former source would still trigger reloads after the switch.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (m_source)
        connect(m_source, &RoomListNotifier::roomsChanged, this, &RoomListModel::reload);
    // Loads at once, since the signal tells only of later changes; a null source empties the list.
    reload();
    Q_EMIT sourceChanged();
}

void RoomListModel::reload()
{
    beginResetModel();
    m_rooms = m_source ? m_source->rooms() : QList<OstrelRoomSummary>{};
    endResetModel();
}

int RoomListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rooms.size());
}

QVariant RoomListModel::data(const QModelIndex &index, int role) const
{
    // Turns away indexes of another model and rows out of range, so at() below stays within the
    // list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const OstrelRoomSummary &room = m_rooms.at(index.row());
    switch (role) {
    case RoomIdRole: return room.roomId;
    case DisplayNameRole: return room.displayName;
    case AvatarUrlRole: return optionalVariant(room.avatarUrl);
    case TopicRole: return optionalVariant(room.topic);
    case LastMessagePreviewRole: return optionalVariant(room.lastMessagePreview);
    case LastMessageSenderRole: return optionalVariant(room.lastMessageSender);
    case LastMessageTimestampRole: return optionalVariant(room.lastMessageTimestamp);
    case UnreadCountRole: return room.unreadCount;
    case HighlightCountRole: return room.highlightCount;
    case IsDirectRole: return room.isDirect;
    case IsEncryptedRole: return room.isEncrypted;
    case ProtocolRole: return room.protocol;
    case ConversationKeyRole: return ConversationKey::of(room);
    }
    // Reached by roles without a case, Qt::DisplayRole among them.
    return {};
}

QHash<int, QByteArray> RoomListModel::roleNames() const
{
    return {{RoomIdRole, "roomId"},
            {ConversationKeyRole, "conversationKey"},
            {DisplayNameRole, "displayName"},
            {AvatarUrlRole, "avatarUrl"},
            {TopicRole, "topic"},
            {LastMessagePreviewRole, "lastMessagePreview"},
            {LastMessageSenderRole, "lastMessageSender"},
            {LastMessageTimestampRole, "lastMessageTimestamp"},
            {UnreadCountRole, "unreadCount"},
            {HighlightCountRole, "highlightCount"},
            {IsDirectRole, "isDirect"},
            {IsEncryptedRole, "isEncrypted"},
            {ProtocolRole, "protocol"}};
}

} // namespace ostrel
