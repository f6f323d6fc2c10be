#include "features/emoji/data/emoji_repository.h"

namespace ostrel {

QCoro::Task<QList<CustomEmoji>> EmojiRepository::findByShortcode(QString shortcode)
{
    const std::vector<CustomEmojiRow> rows = co_await m_dao.findByShortcode(std::move(shortcode));
    co_return CustomEmoji::fromRows(rows);
}

QCoro::Task<QList<CustomEmoji>> EmojiRepository::searchAllByShortcode(QString text)
{
    const std::vector<CustomEmojiRow> rows = co_await m_dao.searchAllByShortcode(std::move(text));
    co_return CustomEmoji::fromRows(rows);
}

QCoro::Task<> EmojiRepository::updateEmojiMxcUrl(qint64 emojiId, QString mxcUrl)
{
    co_await m_dao.updateEmojiMxcUrl(emojiId, std::move(mxcUrl));
}

} // namespace ostrel
