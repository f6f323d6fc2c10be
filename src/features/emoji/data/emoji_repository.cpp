#include "features/emoji/data/emoji_repository.h"

namespace ostrel {

QCoro::Task<QList<CustomEmoji>> EmojiRepository::findByShortcode(QString shortcode)
{
    const std::vector<CustomEmojiRow> rows = co_await m_dao.findByShortcode(std::move(shortcode));
    QList<CustomEmoji> emoji;
    for (const CustomEmojiRow &row : rows)
        emoji.append(CustomEmoji::fromRow(row));
    co_return emoji;
}

QCoro::Task<> EmojiRepository::updateEmojiMxcUrl(qint64 emojiId, QString mxcUrl)
{
    co_await m_dao.updateEmojiMxcUrl(emojiId, std::move(mxcUrl));
}

} // namespace ostrel
