#pragma once

#include "core/utils/authenticated_media_loader.h"

#include <QQuickAsyncImageProvider>

#include <memory>

namespace ostrel {

class ProviderContainer;

// The QML image provider "media": `image://media/` followed by an http(s)
// address, percent-encoded as one URI component (encodeURIComponent). The
// picture comes from the disk cache when it holds the address, else from
// AuthenticatedMediaLoader, which sends the access token only to the
// homeserver it belongs to. Decoding happens on Qt's image reader thread,
// scaled down to cover the requested size.
class AuthenticatedImageProvider : public QQuickAsyncImageProvider
{
public:
    static constexpr auto providerId = "media";

    // Credentials from `mediaCredentialsProvider`, cache in the user's cache
    // folder.
    explicit AuthenticatedImageProvider(ProviderContainer &container);
    AuthenticatedImageProvider(AuthenticatedMediaLoader::CredentialsSource credentials, const QString &cacheDirectory);
    ~AuthenticatedImageProvider() override;

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

private:
    std::unique_ptr<AuthenticatedMediaLoader> m_loader;
};

} // namespace ostrel
