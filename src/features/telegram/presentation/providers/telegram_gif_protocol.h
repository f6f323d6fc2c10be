#pragma once

#include "features/emoji/domain/gif_source.h"

namespace ostrel {

// GIFs through the Telegram account registered first: a new
// GifSearchService whenever the accounts change; none without one. TDLib
// stays unloaded for a user who never used Telegram.
class TelegramGifProtocol : public GifSourceProtocol
{
public:
    QString protocol() const override { return QStringLiteral("telegram"); }
    std::shared_ptr<GifSource> source(Ref &ref) override;
};

} // namespace ostrel
