#pragma once

#include "core/providers/provider_container.h"
#include "features/chat/data/remote_lottie_cache.h"

#include <QStandardPaths>

namespace ostrel {

// Remote animated stickers, decoded once for the whole run.
inline const Provider<RemoteLottieCache> remoteLottieCacheProvider{"remoteLottieCacheProvider",
                                                                   [](Ref &) { return makeValue<RemoteLottieCache>(); }};

// Where saved media go: the user's downloads folder, or the documents folder
// on a platform without one.
inline const Provider<QString> downloadsDirectoryProvider{"downloadsDirectoryProvider", [](Ref &) {
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return std::make_shared<QString>(downloads.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) : downloads);
}};

} // namespace ostrel
