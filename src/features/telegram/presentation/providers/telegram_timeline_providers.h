#pragma once

#include "features/telegram/presentation/providers/telegram_providers.h"
#include "features/telegram/presentation/providers/telegram_timeline_notifier.h"

namespace ostrel {

// The Telegram chats' message lists, kept for the run; null without the
// client manager (TDLib could not be loaded).
inline const Provider<TelegramTimelineNotifier> telegramTimelineNotifierProvider{
    "telegramTimelineNotifierProvider", [](Ref &ref) -> std::shared_ptr<TelegramTimelineNotifier> {
        const std::shared_ptr<TelegramClientManager> manager = ref.watch(telegramClientManagerProvider);
        if (!manager)
            return nullptr;
        return makeValue<TelegramTimelineNotifier>(manager);
    }};

} // namespace ostrel
