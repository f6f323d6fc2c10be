#include "core/utils/authenticated_image_provider.h"

#include "core/providers/provider_container.h"
#include "core/utils/picture_decoding.h"

#include <QQuickTextureFactory>

namespace ostrel {
namespace {

// One request of a QML image. Lives on Qt's image reader thread, which
// connects to `finished`; the loader's answer arrives there queued, and is
// dropped with the connection when Qt discards the response first.
class MediaImageResponse : public QQuickImageResponse
{
public:
    MediaImageResponse(AuthenticatedMediaLoader *loader, QUrl url, QSize requestedSize)
        : m_url(std::move(url))
        , m_requestedSize(requestedSize)
    {
        // Connected before the cache is read: a download that completes in
        // between has either written the cache already or is still to be
        // announced.
        connect(loader, &AuthenticatedMediaLoader::finished, this, &MediaImageResponse::onLoaded, Qt::QueuedConnection);
        if (const auto cached = loader->cache().read(m_url)) {
            // Queued: Qt connects to `finished` only after this returns.
            QMetaObject::invokeMethod(this, [this, data = *cached] { complete(data, {}); }, Qt::QueuedConnection);
            return;
        }
        QMetaObject::invokeMethod(loader, "request", Qt::QueuedConnection, Q_ARG(QUrl, m_url));
    }

    QQuickTextureFactory *textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }
    QString errorString() const override { return m_error; }

private:
    void onLoaded(const QUrl &url, const QByteArray &data, const QString &error)
    {
        if (url == m_url)
            complete(data, error);
    }

    void complete(const QByteArray &data, const QString &error)
    {
        if (m_done)
            return;
        m_done = true;
        m_error = error;
        if (m_error.isEmpty())
            decode(data);
        Q_EMIT finished();
    }

    void decode(const QByteArray &data)
    {
        DecodedPicture picture = decodePicture(data, m_requestedSize);
        m_image = std::move(picture.image);
        m_error = std::move(picture.error);
    }

    QUrl m_url;
    QSize m_requestedSize;
    QImage m_image;
    QString m_error;
    bool m_done = false;
};

} // namespace

AuthenticatedImageProvider::AuthenticatedImageProvider(ProviderContainer &container)
    : AuthenticatedImageProvider([&container] { return *container.read(mediaCredentialsProvider); }, MediaDiskCache::defaultDirectory())
{
}

AuthenticatedImageProvider::AuthenticatedImageProvider(AuthenticatedMediaLoader::CredentialsSource credentials, const QString &cacheDirectory)
    : m_loader(std::make_unique<AuthenticatedMediaLoader>(std::move(credentials), MediaDiskCache(cacheDirectory)))
{
}

AuthenticatedImageProvider::~AuthenticatedImageProvider() = default;

QQuickImageResponse *AuthenticatedImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    return new MediaImageResponse(m_loader.get(), QUrl(QUrl::fromPercentEncoding(id.toUtf8())), requestedSize);
}

} // namespace ostrel
