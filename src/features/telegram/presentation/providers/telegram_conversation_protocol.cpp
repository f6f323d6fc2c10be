/*
 * Gives the conversation view its Telegram backend and message lists, both from the one timeline
 * notifier. That notifier is watched, so a new one also rebuilds what asked here; while it is
 * null, both methods return null.
 */
#include "features/telegram/presentation/providers/telegram_conversation_protocol.h"

#include "features/telegram/data/telegram_chat_backend.h"
#include "features/telegram/presentation/providers/telegram_timeline_providers.h"

namespace ostrel {

std::shared_ptr<ChatBackend> TelegramConversationProtocol::backend(Ref &ref, const QString &)
{
    std::shared_ptr<TelegramTimelineNotifier> timelines = ref.watch(telegramTimelineNotifierProvider);
    if (!timelines)
        return nullptr;
    return std::make_shared<TelegramChatBackend>(std::move(timelines));
}

std::shared_ptr<RoomMessages> TelegramConversationProtocol::messages(Ref &ref, const QString &roomId)
{
    const std::shared_ptr<TelegramTimelineNotifier> timelines = ref.watch(telegramTimelineNotifierProvider);
    return timelines ? timelines->messages(roomId) : nullptr;
}

} // namespace ostrel
