#pragma once

#include "core/providers/protocol_registry.h"
#include "core/providers/provider_container.h"
#include "features/emoji/domain/sticker_set_preview.h"

#include <QList>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

// The sticker sets of one account on a network: search, covers, and
// installing a set there and into the local packs.
class StickerSetService
{
public:
    virtual ~StickerSetService() = default;

    // At most 30 sets; an empty list on any failure (logged).
    virtual QCoro::Task<QList<StickerSetPreview>> searchStickerSets(QString query) = 0;
    // The cover's local path; none on any failure.
    virtual QCoro::Task<std::optional<QString>> downloadStickerSetThumbnail(qint64 fileId) = 0;
    // Installs the set on the account; a failure is logged and reaches the
    // caller.
    virtual QCoro::Task<> installStickerSet(qint64 setId) = 0;
    // Imports the set into the local packs as a sticker pack; a pack that
    // is already there and whole stays as it is. Failures reach the caller.
    virtual QCoro::Task<> importStickerSetById(qint64 setId) = 0;
};

// A network with sticker sets (Telegram) as the emoji feature sees it.
// Registered where the program is put together.
class StickerSetProtocol
{
public:
    virtual ~StickerSetProtocol() = default;

    virtual QString protocol() const = 0;
    // Whether an account of the network is signed in; what it watches
    // through `ref` rebuilds the caller.
    virtual bool hasAccount(Ref &ref) = 0;
    // A service over the account registered first; null without one.
    virtual std::shared_ptr<StickerSetService> firstAccountService(ProviderContainer &container) = 0;
    // At start-up: for every client running now, the import of its
    // installed sticker and custom-emoji sets, 5 seconds after the client is
    // ready, never once it has closed. Returns at once.
    virtual void importInstalledSetsWhenReady(ProviderContainer &container) = 0;
};

using StickerSetProtocols = ProtocolRegistry<StickerSetProtocol>;

// Kept for the run; empty until the program registers its protocols.
inline const Provider<StickerSetProtocols> stickerSetProtocolsProvider{"stickerSetProtocolsProvider", [](Ref &) {
    return std::make_shared<StickerSetProtocols>();
}};

} // namespace ostrel
