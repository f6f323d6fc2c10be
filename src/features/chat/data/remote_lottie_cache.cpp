/*
 * Downloads and decodes animated stickers, with m_loading marking the addresses under way so that
 * a second request for one joins the first, and `finished` telling all who wait.
 */
#include "features/chat/data/remote_lottie_cache.h"

#include "matrix/client/matrix_client.h"
#include "matrix/media/media_repository.h"

#include <QPointer>

namespace ostrel {

void RemoteLottieCache::load(const QString &contentAddress, std::shared_ptr<matrix::MatrixClient> client)
{
    if (m_loading.contains(contentAddress))
        return;
    m_loading.insert(contentAddress);
    fetch(contentAddress, std::move(client));
}

QCoro::Task<> RemoteLottieCache::fetch(QString contentAddress, std::shared_ptr<matrix::MatrixClient> client)
{
    // The cache may be destroyed during the download, so members are reached only through this
    // pointer afterwards.
    QPointer<RemoteLottieCache> self(this);
    std::shared_ptr<LottieAnimation> animation;
    try {
        // Without a client or a content address nothing is awaited, and `finished` is emitted
        // before load returns.
        if (client && contentAddress.startsWith(QLatin1String("mxc://"))) {
            const matrix::DownloadedMedia media = co_await client->media().download(contentAddress);
            animation = LottieAnimation::loadCompressed(media.data);
        }
    } catch (const std::exception &error) {
        if (self)
            self->m_log.warning(QStringLiteral("Failed to load animated sticker: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    // Cleared before the signal, so that a slot may call load again for a failed address.
    self->m_loading.remove(contentAddress);
    if (animation)
        self->m_loaded.insert(contentAddress, animation);
    Q_EMIT self->finished(contentAddress);
}

} // namespace ostrel
