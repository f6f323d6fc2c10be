#pragma once

#include "database/tables/custom_emojis_table.h"

#include <QString>

#include <optional>

namespace ostrel {

// One local custom emoji or sticker image, as the conversation uses it.
struct CustomEmoji
{
    qint64 id = 0;
    QString shortcode; // without colons
    QString localPath; // the image file
    // The Matrix content address; absent until imported or uploaded.
    std::optional<QString> mxcUrl;
    QString mimeType;
    std::optional<int> width;
    std::optional<int> height;

    static CustomEmoji fromRow(const CustomEmojiRow &row);

    bool operator==(const CustomEmoji &) const = default;
};

} // namespace ostrel
