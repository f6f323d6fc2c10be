#pragma once

#include "features/rooms/presentation/models/room_list_model.h"

#include <QSortFilterProxyModel>

namespace ostrel {

// The rooms a message can be forwarded to: the Matrix rows of the merged
// room list, in its order and following it, whose name holds the query
// (ignoring case; the query is taken as typed, spaces included).
class ForwardRoomListModel : public QSortFilterProxyModel
{
    Q_OBJECT
    // The merged room list; views bind it to the current one.
    Q_PROPERTY(ostrel::RoomListNotifier *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)

public:
    explicit ForwardRoomListModel(QObject *parent = nullptr);

    RoomListNotifier *source() const { return m_rooms.source(); }
    void setSource(RoomListNotifier *source) { m_rooms.setSource(source); }
    const QString &query() const { return m_query; }
    void setQuery(const QString &query);

Q_SIGNALS:
    void sourceChanged();
    void queryChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    RoomListModel m_rooms;
    QString m_query;
};

} // namespace ostrel
