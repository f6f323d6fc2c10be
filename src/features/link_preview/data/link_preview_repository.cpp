/*
 * Fetches pages and pictures for link previews and turns failures into an absent result plus a log
 * line. fetchPreview answers from a cache and otherwise goes through load; fetchPicture keeps
 * nothing. The coroutines copy the members they need before waiting, so they do not depend on the
 * repository outliving the fetch.
 */
#include "features/link_preview/data/link_preview_repository.h"

#include "features/link_preview/data/page_metadata.h"

#include <stdexcept>

namespace ostrel {

QCoro::Task<std::optional<LinkPreviewData>> LinkPreviewRepository::fetchPreview(QString address)
{
    auto cache = m_cache;
    // A stored empty preview counts as found too, so addresses that gave none are not loaded
    // again.
    if (const auto found = cache->constFind(address); found != cache->cend())
        co_return *found;
    std::optional<LinkPreviewData> preview = co_await load(address);
    cache->insert(address, preview);
    co_return preview;
}

QCoro::Task<std::optional<LinkPreviewData>> LinkPreviewRepository::load(QString address)
{
    const SafePageFetcher fetcher = m_fetcher;
    const Logger log = m_log;
    try {
        const QUrl url(address, QUrl::StrictMode);
        // Thrown so that a malformed link takes the same logging path as a failed fetch.
        if (!url.isValid())
            throw std::runtime_error("not a valid link");
        const FetchedPage page = co_await fetcher.fetch(url);
        // Matches "text/html; charset=utf-8" as well as "application/xhtml+xml".
        if (!page.contentType.toLower().contains("html"))
            co_return std::nullopt;
        LinkPreviewData preview = readPageMetadata(page.body, page.url);
        if (!preview.hasData())
            co_return std::nullopt;
        co_return preview;
    } catch (const std::exception &error) {
        log.warning(QStringLiteral("Failed to fetch link preview for ") + address + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> LinkPreviewRepository::fetchPicture(QString address)
{
    const SafePageFetcher fetcher = m_fetcher;
    const Logger log = m_log;
    try {
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid())
            throw std::runtime_error("not a valid link");
        const FetchedPage picture = co_await fetcher.fetch(url);
        // Parameters and case are dropped before comparing: "image/PNG; q=1" becomes "image/png".
        const QByteArray type = picture.contentType.split(';').value(0).trimmed().toLower();
        static const QList<QByteArray> drawn{"image/png", "image/jpeg", "image/gif", "image/webp"};
        if (!drawn.contains(type) || picture.body.isEmpty())
            co_return std::nullopt;
        co_return QStringLiteral("data:%1;base64,%2").arg(QString::fromLatin1(type), QString::fromLatin1(picture.body.toBase64()));
    } catch (const std::exception &error) {
        log.warning(QStringLiteral("Failed to fetch link preview picture ") + address + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

} // namespace ostrel
