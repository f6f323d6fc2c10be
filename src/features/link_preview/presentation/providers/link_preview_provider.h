#pragma once

#include "core/providers/provider_container.h"
#include "features/link_preview/data/link_preview_repository.h"
#include "features/link_preview/presentation/providers/link_previews.h"

namespace ostrel {

// The link previews of the run, one fetch per address.
inline const Provider<LinkPreviewRepository> linkPreviewRepositoryProvider{"linkPreviewRepositoryProvider",
                                                                           [](Ref &) { return std::make_shared<LinkPreviewRepository>(); }};

// The preview cards that views bind to.
inline const Provider<LinkPreviews> linkPreviewsProvider{"linkPreviewsProvider", [](Ref &ref) {
    return makeValue<LinkPreviews>(ref.watch(linkPreviewRepositoryProvider));
}};

} // namespace ostrel
