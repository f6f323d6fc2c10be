#pragma once

#include "core/providers/protocol_registry.h"
#include "core/providers/provider_container.h"
#include "features/emoji/domain/gif_result.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel {

// Where GIFs come from: one signed-in account of a network that has them.
// None of its operations fails: a failure is logged and answers an empty
// list or none.
class GifSource
{
public:
    // The most GIFs one list holds.
    static constexpr int maxResults = 50;

    virtual ~GifSource() = default;

    virtual QCoro::Task<GifResults> getSavedAnimations() = 0;
    // `query` as typed, untrimmed.
    virtual QCoro::Task<GifResults> searchAnimations(QString query) = 0;
    // The local path of the downloaded file, none when it could not be had.
    virtual QCoro::Task<std::optional<QString>> downloadThumbnail(qint64 fileId) = 0;
    virtual QCoro::Task<std::optional<QString>> downloadAnimation(qint64 fileId, QString mimeType) = 0;
};

// A network as the GIF search sees it. Registered where the program is put
// together; the emoji feature knows no network of its own.
class GifSourceProtocol
{
public:
    virtual ~GifSourceProtocol() = default;

    virtual QString protocol() const = 0;
    // The source over the account GIFs are taken from; null while none is
    // signed in. What it watches through `ref` (accounts signing in or out)
    // rebuilds the asker.
    virtual std::shared_ptr<GifSource> source(Ref &ref) = 0;
};

using GifSourceProtocols = ProtocolRegistry<GifSourceProtocol>;

// Kept for the run; empty until the program registers its protocols.
inline const Provider<GifSourceProtocols> gifSourceProtocolsProvider{"gifSourceProtocolsProvider", [](Ref &) {
    return std::make_shared<GifSourceProtocols>();
}};

// The GIFs of the first registered network that has a signed-in account;
// null while none has.
inline const Provider<GifSource> gifSourceProvider{"gifSourceProvider", [](Ref &ref) -> std::shared_ptr<GifSource> {
    for (const std::shared_ptr<GifSourceProtocol> &protocol : ref.watch(gifSourceProtocolsProvider)->all()) {
        if (std::shared_ptr<GifSource> source = protocol->source(ref))
            return source;
    }
    return nullptr;
}};

} // namespace ostrel
