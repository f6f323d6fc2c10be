#pragma once

#include "core/utils/logger.h"
#include "features/link_preview/data/safe_page_fetcher.h"
#include "features/link_preview/domain/link_preview_data.h"

#include <QHash>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel {

// Link previews for the run: every address, exactly as given, is fetched at
// most once, and its answer (a preview or none) is kept. A page without a
// usable title, description or image, and a failed fetch, give none; a
// failure is logged once and not tried again.
class LinkPreviewRepository
{
public:
    explicit LinkPreviewRepository(SafePageFetcher fetcher = SafePageFetcher()) : m_fetcher(std::move(fetcher)) {}

    QCoro::Task<std::optional<LinkPreviewData>> fetchPreview(QString address);
    // A preview's picture, through the same checks as its page, as a
    // "data:" address that an image view draws; none when it is no picture
    // or cannot be fetched.
    QCoro::Task<std::optional<QString>> fetchPicture(QString address);

private:
    QCoro::Task<std::optional<LinkPreviewData>> load(QString address);

    SafePageFetcher m_fetcher;
    std::shared_ptr<QHash<QString, std::optional<LinkPreviewData>>> m_cache =
        std::make_shared<QHash<QString, std::optional<LinkPreviewData>>>();
    Logger m_log{QStringLiteral("LinkPreviewRepository")};
};

} // namespace ostrel
