/*
 * Supplies a room's gallery model to QML and works out which viewer opens for a row. `reload` is
 * the one place where the model changes: it runs on completion, on a new room and when a provider
 * is invalidated, and does nothing until `componentComplete` has found the container. `target`
 * turns a model row back into a message and leaves the decision to `mediaViewerTarget`.
 */
#include "features/media/presentation/media_gallery.h"

#include "core/widgets/shared_view_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/chat/domain/message_media.h"
#include "features/chat/presentation/providers/chat_providers.h"


namespace ostrel {

std::optional<MediaViewerTarget> mediaViewerTarget(const MessageDisplay &message)
{
    const QString mediaUrl = message.mediaUrl.value_or(QString());
    const bool ownFile = isLocalMediaFile(message.mediaIsLocalFile, mediaUrl);
    if (mediaUrl.isEmpty() || (!ownFile && !mediaUrl.startsWith(QLatin1String("mxc://"))))
        return std::nullopt;
    MediaViewerTarget target;
    target.extra.insert(QStringLiteral("mediaUrl"), mediaUrl);
    // The path goes in beside "mediaUrl", under a key of its own, so the viewer can tell a local
    // file from a content address.
    if (ownFile)
        target.extra.insert(QStringLiteral("localFilePath"), mediaUrl);
    if (message.isVideoMessage()) {
        target.routeName = QStringLiteral("videoViewer");
        if (message.mimetype)
            target.extra.insert(QStringLiteral("mimetype"), *message.mimetype);
    } else {
        target.routeName = QStringLiteral("imageViewer");
    }
    if (message.encryptedFile)
        target.extra.insert(QStringLiteral("encryptedFileInfo"), message.encryptedFile->toVariantMap());
    return target;
}

void MediaGallery::componentComplete()
{
    m_container = providerContainerOf(this);
    if (!m_container)
        return;
    // An empty key passes for whatever room is shown, as the account's client is read without a
    // key; a key naming another room is ignored.
    connect(m_container, &ProviderContainer::invalidated, this, [this](const ProviderBase *provider, const QString &key) {
        if ((key.isEmpty() || key == m_roomId) && (provider == &mediaGalleryProvider || provider == &activeMatrixClientProvider))
            reload();
    });
    reload();
}

void MediaGallery::setRoomId(const QString &roomId)
{
    if (roomId == m_roomId)
        return;
    m_roomId = roomId;
    Q_EMIT roomIdChanged();
    reload();
}

void MediaGallery::reload()
{
    if (!m_container)
        return;
    std::shared_ptr<MediaGalleryModel> model = m_roomId.isEmpty() ? nullptr : m_container->read(mediaGalleryProvider, m_roomId);
    // An invalidation that leads to the same model stops here, so views keep their state and no
    // signal is sent.
    if (model == m_model)
        return;
    // Replacing this object destroys the old one, which was the context of the previous model's
    // connections and so ends them. The model is shared and may outlive its use here; without this
    // it would go on reporting count changes.
    m_connections = std::make_unique<QObject>();
    m_model = std::move(model);
    if (m_model) {
        for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(m_model.get(), signal, m_connections.get(), [this] { Q_EMIT countChanged(); });
        connect(m_model.get(), &QAbstractItemModel::modelReset, m_connections.get(), [this] { Q_EMIT countChanged(); });
    }
    // Both are sent even when the row counts are equal, since `count` is read from the new model.
    Q_EMIT modelChanged();
    Q_EMIT countChanged();
}

QString MediaGallery::thumbnailSource(const QString &contentAddress) const
{
    const auto client = m_container ? m_container->read(activeMatrixClientProvider) : nullptr;
    const std::optional<QString> address = client ? messageMediaAddress(contentAddress, client->homeserver(), 256, 256) : std::nullopt;
    return mediaImageSource(address);
}

QVariantMap MediaGallery::target(int row) const
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return {};
    const QModelIndex index = m_model->index(row, 0);
    // Keeps a missing value apart from an empty string: a null role becomes no value at all.
    const auto text = [&](MessageListModel::Role role) {
        const QVariant value = index.data(role);
        return value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
    };
    MessageDisplay message;
    message.eventId = index.data(MessageListModel::EventIdRole).toString();
    message.messageType = text(MessageListModel::MessageTypeRole);
    message.mediaUrl = text(MessageListModel::MediaUrlRole);
    message.mediaIsLocalFile = index.data(MessageListModel::MediaIsLocalFileRole).toBool();
    message.mimetype = text(MessageListModel::MimetypeRole);
    const QVariant encrypted = index.data(MessageListModel::EncryptedFileRole);
    // Left unset for a plain item, so that the target carries no "encryptedFileInfo".
    if (!encrypted.isNull())
        message.encryptedFile = QJsonObject::fromVariantMap(encrypted.toMap());
    const std::optional<MediaViewerTarget> found = mediaViewerTarget(message);
    if (!found)
        return {};
    return {{QStringLiteral("routeName"), found->routeName}, {QStringLiteral("extra"), found->extra}};
}

} // namespace ostrel
