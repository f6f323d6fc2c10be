/*
 * Builds a GIF search from the first Telegram client and its account's directory; the watch inside
 * the helper has the caller rebuilt when the clients change.
 */
#include "features/telegram/presentation/providers/telegram_gif_protocol.h"

#include "features/telegram/data/gif_search_service.h"
#include "features/telegram/data/tdlib_directories.h"
#include "features/telegram/presentation/providers/telegram_providers.h"

namespace ostrel {

std::shared_ptr<GifSource> TelegramGifProtocol::source(Ref &ref)
{
    const auto first = watchFirstTelegramClient(ref);
    if (!first)
        return nullptr;
    return std::make_shared<GifSearchService>(first->second, TdLibDirectories::account(first->first));
}

} // namespace ostrel
