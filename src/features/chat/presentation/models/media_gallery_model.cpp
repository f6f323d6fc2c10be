/*
 * Narrows a room's message rows to images and videos by filtering an inner MessageListModel.
 */
#include "features/chat/presentation/models/media_gallery_model.h"

namespace ostrel {

MediaGalleryModel::MediaGalleryModel(std::shared_ptr<RoomMessages> messages, QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_messages(std::move(messages))
{
    setSourceModel(&m_messages);
}

bool MediaGalleryModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    // A message without a type gives an invalid variant, which matches neither string.
    const QVariant type = m_messages.index(sourceRow, 0, sourceParent).data(MessageListModel::MessageTypeRole);
    return type == QLatin1String("m.image") || type == QLatin1String("m.video");
}

} // namespace ostrel
