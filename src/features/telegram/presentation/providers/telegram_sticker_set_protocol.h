#pragma once

#include "features/emoji/domain/sticker_set_protocol.h"

#include <memory>
#include <vector>

namespace ostrel {

class TdLibClient;

// Telegram's sticker sets for the emoji feature, through the Telegram
// client manager: nothing while no Telegram client runs, and reading it
// never loads TDLib for a user without Telegram.
class TelegramStickerSetProtocol : public StickerSetProtocol
{
public:
    QString protocol() const override { return QStringLiteral("telegram"); }
    bool hasAccount(Ref &ref) override;
    std::shared_ptr<StickerSetService> firstAccountService(ProviderContainer &container) override;
    // Each client once: a later call covers the clients started since.
    void importInstalledSetsWhenReady(ProviderContainer &container) override;

private:
    std::vector<std::weak_ptr<TdLibClient>> m_covered;
};

} // namespace ostrel
