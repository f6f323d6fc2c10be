#pragma once

#include "core/providers/provider_container.h"
#include "core/utils/app_version_provider.h"
#include "features/telegram/data/telegram_client_manager.h"
#include "features/telegram/data/tdlib/td_lib_ffi_provider.h"

namespace ostrel {

// The Telegram client manager, kept for the run; null when TDLib cannot be
// loaded ("Telegram unavailable"). Its clients are destroyed with it.
inline const Provider<TelegramClientManager> telegramClientManagerProvider{
    "telegramClientManagerProvider", [](Ref &ref) -> std::shared_ptr<TelegramClientManager> {
        const std::shared_ptr<TdLibFfi> binding = ref.watch(tdLibFfiProvider);
        if (!binding)
            return nullptr;
        return std::make_shared<TelegramClientManager>(binding, ref.read(packageInfoProvider)->version);
    }};

} // namespace ostrel
