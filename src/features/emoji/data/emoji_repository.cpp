#include "features/emoji/data/emoji_repository.h"

namespace ostrel {

namespace {

QList<CustomEmoji> emojiOf(const std::vector<CustomEmojiRow> &rows)
{
    QList<CustomEmoji> emoji;
    for (const CustomEmojiRow &row : rows)
        emoji.append(CustomEmoji::fromRow(row));
    return emoji;
}

} // namespace

QCoro::Task<QList<CustomEmoji>> EmojiRepository::findByShortcode(QString shortcode)
{
    const std::vector<CustomEmojiRow> rows = co_await m_dao.findByShortcode(std::move(shortcode));
    co_return emojiOf(rows);
}

QCoro::Task<QList<CustomEmoji>> EmojiRepository::searchAllByShortcode(QString text)
{
    const std::vector<CustomEmojiRow> rows = co_await m_dao.searchAllByShortcode(std::move(text));
    co_return emojiOf(rows);
}

QCoro::Task<> EmojiRepository::updateEmojiMxcUrl(qint64 emojiId, QString mxcUrl)
{
    co_await m_dao.updateEmojiMxcUrl(emojiId, std::move(mxcUrl));
}

} // namespace ostrel
