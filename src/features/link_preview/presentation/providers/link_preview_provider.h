#pragma once

#include "core/providers/provider_container.h"
#include "features/link_preview/data/link_preview_repository.h"

namespace ostrel {

// The link previews of the run, one fetch per address.
inline const Provider<LinkPreviewRepository> linkPreviewRepositoryProvider{"linkPreviewRepositoryProvider",
                                                                           [](Ref &) { return std::make_shared<LinkPreviewRepository>(); }};

} // namespace ostrel
