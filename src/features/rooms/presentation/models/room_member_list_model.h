#pragma once

#include "matrix/rooms/room_state.h"

#include <QAbstractListModel>
#include <QList>

namespace ostrel {

// One room's members of one membership for the room information sheet,
// highest power level first, then by name (plain character order).
class RoomMemberListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        UserIdRole = Qt::UserRole + 1,
        NameRole,
        AvatarUrlRole,
        PowerLevelRole,
        BadgeLabelRole,
        BadgeColorRole,
        // Whether the account may act on the member: not the account itself,
        // and below the account's own level.
        HasActionsRole,
    };
    Q_ENUM(Role)

    struct Row
    {
        matrix::RoomMember member;
        qint64 powerLevel = 0;
    };

    explicit RoomMemberListModel(QObject *parent = nullptr);

    void setRows(QList<Row> rows, const QString &ownUserId, qint64 ownLevel);
    // Orders rows as the sheet lists them.
    static void sort(QList<Row> &rows);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<Row> m_rows;
    QString m_ownUserId;
    qint64 m_ownLevel = 0;
};

} // namespace ostrel
