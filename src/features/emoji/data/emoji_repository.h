#pragma once

#include "database/daos/emoji_dao.h"
#include "features/emoji/domain/custom_emoji.h"

#include <QList>

#include <QCoro/QCoroTask>

namespace ostrel {

// The local emoji collection over the emoji tables.
class EmojiRepository
{
public:
    explicit EmojiRepository(EmojiDao &dao) : m_dao(dao) {}
    virtual ~EmojiRepository() = default;

    // Every local emoji whose shortcode equals `shortcode` exactly, from any
    // pack; callers take the first.
    virtual QCoro::Task<QList<CustomEmoji>> findByShortcode(QString shortcode);
    virtual QCoro::Task<> updateEmojiMxcUrl(qint64 emojiId, QString mxcUrl);

private:
    EmojiDao &m_dao;
};

} // namespace ostrel
