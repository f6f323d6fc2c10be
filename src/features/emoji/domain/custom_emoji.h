#pragma once

#include "database/tables/custom_emojis_table.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>
#include <vector>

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
    QString usage; // "emoticon", "sticker" or "both"
    // Telegram's id of the emoji when it is one of Telegram's custom emoji:
    // only those can be Telegram reactions.
    std::optional<qint64> telegramCustomEmojiId;

    bool isSticker() const { return usage == QLatin1String("sticker"); }
    bool isAnimated() const { return mimeType == QLatin1String("application/x-tgsticker"); }

    static CustomEmoji fromRow(const CustomEmojiRow &row);
    static QList<CustomEmoji> fromRows(const std::vector<CustomEmojiRow> &rows);

    bool operator==(const CustomEmoji &) const = default;
};

} // namespace ostrel

Q_DECLARE_METATYPE(ostrel::CustomEmoji)
