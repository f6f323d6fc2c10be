/*
 * Turns database rows into the CustomEmoji values used elsewhere, keeping their order and
 * replacing an unknown usage with "both".
 */
#include "features/emoji/domain/custom_emoji.h"

namespace ostrel {

namespace {

std::optional<int> pixels(const std::optional<qint64> &value)
{
    return value ? std::optional<int>(int(*value)) : std::nullopt;
}

// The stored usage when it names one exactly, else "both".
QString usageOf(const QString &stored)
{
    const bool known = stored == QLatin1String("emoticon") || stored == QLatin1String("sticker");
    return known ? stored : QStringLiteral("both");
}

} // namespace

CustomEmoji CustomEmoji::fromRow(const CustomEmojiRow &row)
{
    // The values are matched by position, so their order must follow the members of CustomEmoji;
    // swapping two of the same type would still compile.
    return {row.id, row.shortcode, row.localPath, row.mxcUrl, row.mimeType, pixels(row.width), pixels(row.height), usageOf(row.usage), row.telegramCustomEmojiId};
}

QList<CustomEmoji> CustomEmoji::fromRows(const std::vector<CustomEmojiRow> &rows)
{
    QList<CustomEmoji> emoji;
    emoji.reserve(qsizetype(rows.size()));
    for (const CustomEmojiRow &row : rows)
        emoji.append(fromRow(row));
    return emoji;
}

} // namespace ostrel
