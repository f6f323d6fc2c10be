#pragma once

#include "features/rooms/domain/ostrel_room_summary.h"
#include "features/rooms/presentation/providers/room_list_provider.h"

#include <QAbstractListModel>
#include <QPointer>

namespace ostrel {

// The room list's rows for QML, one role per field of the summary.
class RoomListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(ostrel::RoomListNotifier *source READ source WRITE setSource NOTIFY sourceChanged)

public:
    enum Role {
        RoomIdRole = Qt::UserRole + 1,
        DisplayNameRole,
        AvatarUrlRole,
        TopicRole,
        LastMessagePreviewRole,
        LastMessageSenderRole,
        LastMessageTimestampRole,
        UnreadCountRole,
        HighlightCountRole,
        IsDirectRole,
        IsEncryptedRole,
        ProtocolRole,
        // The room's ConversationKey: what opening it routes by.
        ConversationKeyRole,
    };
    Q_ENUM(Role)

    explicit RoomListModel(QObject *parent = nullptr);

    // Follows `source`'s rows; none while it is null.
    RoomListNotifier *source() const { return m_source; }
    void setSource(RoomListNotifier *source);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void sourceChanged();

private:
    void reload();

    QPointer<RoomListNotifier> m_source;
    QList<OstrelRoomSummary> m_rooms;
};

} // namespace ostrel
