#pragma once

#include "features/rooms/presentation/models/room_list_model.h"
#include "features/spaces/data/spaces_repository_impl.h"

#include <QSortFilterProxyModel>

#include <memory>

namespace ostrel {

// The rooms a manual space may list, for the picker that chooses them: the
// merged room list (following it while open) with its roles, narrowed by the
// search text, each room "ticked" when its id is in the selection. The
// selection starts as the space's rooms and keeps the order of ticking;
// nothing is written before done().
class RoomPickerModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QString spaceName READ spaceName CONSTANT)
    // The merged room list; views bind it to the current one.
    Q_PROPERTY(ostrel::RoomListNotifier *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QStringList selection READ selection NOTIFY selectionChanged)

public:
    static constexpr int TickedRole = RoomListModel::ProtocolRole + 1;

    RoomPickerModel(SpaceModel space, std::shared_ptr<SpacesRepositoryImpl> repository, QObject *parent = nullptr);
    ~RoomPickerModel() override;

    const QString &spaceName() const { return m_space.name; }
    RoomListNotifier *source() const { return m_rooms.source(); }
    void setSource(RoomListNotifier *source) { m_rooms.setSource(source); }
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    const QStringList &selection() const { return m_selection; }

    // Unticks a ticked room; ticks any other, last in the selection.
    Q_INVOKABLE void toggle(const QString &roomId);
    // Writes the selection, in its order, as the space's rooms, on the space
    // as stored when the write runs (a rename made meanwhile stays); rooms
    // hidden by the search or gone from the list are written too.
    Q_INVOKABLE void done();

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void sourceChanged();
    void searchTextChanged();
    void selectionChanged();

private:
    SpaceModel m_space;
    std::shared_ptr<SpacesRepositoryImpl> m_repository;
    RoomListModel m_rooms;
    QStringList m_selection;
    QString m_searchText;
};

} // namespace ostrel
