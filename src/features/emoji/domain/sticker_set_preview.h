#pragma once

#include <QString>

#include <optional>

namespace ostrel {

// One sticker set that a search on a network found, as the explore sheet
// lists it.
struct StickerSetPreview
{
    qint64 id = 0;
    QString name;  // the set's short name
    QString title; // shown to the user
    bool isInstalled = false;
    // The cover's local file once downloaded, and the network's id of it.
    std::optional<QString> thumbnailPath;
    std::optional<qint64> thumbnailFileId;
    int size = 0; // number of stickers

    // A copy with the given fields replaced.
    StickerSetPreview copyWith(std::optional<bool> installed, std::optional<QString> thumbnail = std::nullopt) const
    {
        StickerSetPreview copy = *this;
        if (installed)
            copy.isInstalled = *installed;
        if (thumbnail)
            copy.thumbnailPath = std::move(thumbnail);
        return copy;
    }

    bool operator==(const StickerSetPreview &) const = default;
};

} // namespace ostrel
