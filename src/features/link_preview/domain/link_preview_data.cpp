/*
 * Tells whether a page gave enough for a card; a site name alone does not count.
 */
#include "features/link_preview/domain/link_preview_data.h"

namespace ostrel {

namespace {

bool usable(const std::optional<QString> &text)
{
    return text && !text->isEmpty() && *text != QLatin1String("null");
}

} // namespace

bool LinkPreviewData::hasData() const
{
    return usable(title) || usable(description) || usable(imageUrl);
}

} // namespace ostrel
