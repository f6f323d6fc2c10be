#pragma once

#include "core/providers/provider_container.h"
#include "core/utils/app_version_provider.h"
#include "features/telegram/data/telegram_client_manager.h"
#include "features/telegram/data/tdlib/td_lib_ffi_provider.h"

#include <QTimer>

#include <optional>

namespace ostrel {

// Rebuilds, soon, what watched the started manager before there was one.
inline void wakeStartedManagerWatchers(ProviderContainer &container);

// The Telegram client manager, kept for the run; null when TDLib cannot be
// loaded ("Telegram unavailable"). Its clients are destroyed with it. Its
// first build wakes those that watched it before it was started.
inline const Provider<TelegramClientManager> telegramClientManagerProvider{
    "telegramClientManagerProvider", [](Ref &ref) -> std::shared_ptr<TelegramClientManager> {
        wakeStartedManagerWatchers(ref.container());
        const std::shared_ptr<TdLibFfi> binding = ref.watch(tdLibFfiProvider);
        if (!binding)
            return nullptr;
        return std::make_shared<TelegramClientManager>(binding, ref.read(packageInfoProvider)->version);
    }};

// The Telegram client manager once something has started it (a stored
// Telegram account restored, a Telegram sign-in begun); null before, and
// when TDLib cannot be loaded. Reading it never loads TDLib: what only asks
// whether Telegram clients exist watches this one, so that an account with
// no Telegram sign-in never maps the library.
inline const Provider<TelegramClientManager> startedTelegramClientManagerProvider{
    "startedTelegramClientManagerProvider", [](Ref &ref) -> std::shared_ptr<TelegramClientManager> {
        if (!ref.container().contains(telegramClientManagerProvider))
            return nullptr;
        return ref.watch(telegramClientManagerProvider);
    }};

// The first Telegram account (its account user id and client) while a
// started manager holds one, followed: an account that signs in later, or
// the first one signing out, rebuilds what read it. Never loads TDLib.
inline std::optional<TelegramClientManager::ClientList::value_type> watchFirstTelegramClient(Ref &ref)
{
    const std::shared_ptr<TelegramClientManager> manager = ref.watch(startedTelegramClientManagerProvider);
    if (!manager)
        return std::nullopt;
    ref.rebuildWhen(manager.get(), &TelegramClientManager::clientsChanged);
    const TelegramClientManager::ClientList clients = manager->clients();
    if (clients.empty())
        return std::nullopt;
    return clients.front();
}

inline void wakeStartedManagerWatchers(ProviderContainer &container)
{
    QTimer::singleShot(0, &container, [&container] { container.invalidate(startedTelegramClientManagerProvider); });
}

} // namespace ostrel
