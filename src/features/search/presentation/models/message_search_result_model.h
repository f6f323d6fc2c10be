#pragma once

#include "features/search/domain/message_search_result.h"

#include <QAbstractListModel>

#include <functional>

namespace ostrel {

// Message hits for QML, one role per field, and the name and picture of
// each hit's room as `RoomLookup` answers them at the time of reading.
class MessageSearchResultModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        EventIdRole = Qt::UserRole + 1,
        RoomIdRole,
        SenderNameRole,
        BodyRole,
        TimestampRole,
        IsServerResultRole,
        RoomNameRole,
        RoomAvatarUrlRole
    };
    Q_ENUM(Role)

    using RoomLookup = std::function<SearchHitRoom(const QString &roomId)>;

    explicit MessageSearchResultModel(QObject *parent = nullptr);

    const std::vector<MessageSearchResult> &results() const { return m_results; }
    void setResults(std::vector<MessageSearchResult> results);
    // Replaces the lookup and reads every row's room again.
    void setRoomLookup(RoomLookup lookup);
    // Reads every row's room again (the lookup's answers changed).
    void refreshRooms();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<MessageSearchResult> m_results;
    RoomLookup m_roomLookup;
};

} // namespace ostrel
