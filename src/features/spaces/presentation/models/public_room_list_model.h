#pragma once

#include "matrix/api/directory_requests.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QUrl>

namespace ostrel {

// The rows of the public room directory, in the server's order.
class PublicRoomListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        RoomIdRole = Qt::UserRole + 1,
        NameRole,
        TopicRole,
        AvatarUrlRole,
        MemberCountRole,
        IsSpaceRole,
        IsJoinedRole,
    };
    Q_ENUM(Role)

    explicit PublicRoomListModel(QObject *parent = nullptr);

    // `joined`: the rooms the current client knows, taken as the list is
    // built; avatars are fetched from `homeserver`.
    void reset(QSet<QString> joined, QUrl homeserver);
    // A room the client has come to know since: its row turns to joined.
    void markJoined(const QString &roomId);
    // Adds the rooms not listed yet (a server may repeat one across pages).
    void append(const QList<matrix::directory_requests::PublicRoom> &rooms);
    bool isEmpty() const { return m_rooms.isEmpty(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<matrix::directory_requests::PublicRoom> m_rooms;
    QSet<QString> m_listed;
    QSet<QString> m_joined;
    QUrl m_homeserver;
};

} // namespace ostrel
