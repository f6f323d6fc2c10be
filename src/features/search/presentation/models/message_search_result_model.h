#pragma once

#include "features/search/domain/message_search_result.h"

#include <QAbstractListModel>

namespace ostrel {

// Message hits for QML, one role per field.
class MessageSearchResultModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { EventIdRole = Qt::UserRole + 1, RoomIdRole, SenderNameRole, BodyRole, TimestampRole, IsServerResultRole };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    const std::vector<MessageSearchResult> &results() const { return m_results; }
    void setResults(std::vector<MessageSearchResult> results);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<MessageSearchResult> m_results;
};

} // namespace ostrel
