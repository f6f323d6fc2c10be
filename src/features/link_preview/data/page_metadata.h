#pragma once

#include "features/link_preview/domain/link_preview_data.h"

#include <QByteArray>
#include <QUrl>

namespace ostrel {

// The preview a page gives in its head: Open Graph (and Twitter card) tags
// first, then the title element and the description meta tag. The image
// address is made absolute against `pageUrl` and kept only when http or
// https. Only the head is parsed, and at most `maxStartTags` of it: the
// parser's time grows with the square of the nesting depth, and the page is
// anybody's.
LinkPreviewData readPageMetadata(const QByteArray &html, const QUrl &pageUrl);

inline constexpr int maxStartTags = 2000;

} // namespace ostrel
