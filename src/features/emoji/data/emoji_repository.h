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
    // Every local emoji whose shortcode contains `text`, of any pack and
    // usage; at most 100.
    QCoro::Task<QList<CustomEmoji>> searchAllByShortcode(QString text);
    virtual QCoro::Task<> updateEmojiMxcUrl(qint64 emojiId, QString mxcUrl);

    // Every pack by sort order, again after each change of the packs.
    std::unique_ptr<sql::Watch<std::vector<EmojiPackRow>>> watchAllPacks() { return m_dao.watchAllPacks(); }
    // The pack's emoji in row order, again after each change of the emoji.
    std::unique_ptr<sql::Watch<std::vector<CustomEmojiRow>>> watchEmojisForPack(qint64 packId) { return m_dao.watchEmojisForPack(packId); }
    // The image file of one emoji of the pack; none for an empty pack.
    QCoro::Task<std::optional<QString>> getFirstEmojiPath(qint64 packId) { return m_dao.getFirstEmojiPath(packId); }

private:
    EmojiDao &m_dao;
};

} // namespace ostrel
