#pragma once

#include "features/chat/presentation/models/message_list_model.h"

#include <QSortFilterProxyModel>

namespace ostrel {

// The images and videos of a room's messages, in the timeline's order
// (newest first); empty while the timeline is not loaded.
class MediaGalleryModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit MediaGalleryModel(std::shared_ptr<RoomMessages> messages, QObject *parent = nullptr);
    ~MediaGalleryModel() override { setSourceModel(nullptr); }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    MessageListModel m_messages;
};

} // namespace ostrel
