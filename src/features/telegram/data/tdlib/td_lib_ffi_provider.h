#pragma once

#include "core/providers/provider_container.h"
#include "features/telegram/data/tdlib/td_lib_ffi.h"

#include <optional>

namespace ostrel {

// Opens TDLib from `path` and turns its own logging down through a
// throw-away client. On failure it logs and records "TDLib load failed: "
// and the reason (tdLibLoadError) and gives null.
std::shared_ptr<TdLibFfi> loadTdLibBinding(const QString &path);

// Why the last load of TDLib failed; nothing before the first load and after
// a successful one.
std::optional<QString> tdLibLoadError();

// The TDLib binding, loaded once per run on first read; null when TDLib
// cannot be opened, and then every Telegram feature is absent.
inline const Provider<TdLibFfi> tdLibFfiProvider{"tdLibFfiProvider", [](Ref &) {
    return loadTdLibBinding(TdLibFfi::locate());
}};

} // namespace ostrel
