#pragma once

#include "database/daos/emoji_dao.h"
#include "features/emoji/data/emoji_shortcode_index.h"
#include "features/emoji/domain/custom_emoji.h"

#include <QList>

#include <QCoro/QCoroTask>

namespace ostrel {

// The local emoji collection over the emoji tables.
class EmojiRepository
{
public:
    explicit EmojiRepository(EmojiDao &dao) : m_dao(dao), m_shortcodes(dao) {}
    virtual ~EmojiRepository() = default;

    // Packs by sort order.
    QCoro::Task<std::vector<EmojiPackRow>> getAllPacks() { return m_dao.getAllPacks(); }
    // The pack of that source, key and account (none: no account).
    QCoro::Task<std::optional<EmojiPackRow>> getPackBySourceId(QString source, QString sourceId, std::optional<QString> accountId);
    // The pack of the companion's source, key and account, made when absent.
    QCoro::Task<EmojiDao::PackUpsert> upsertPack(EmojiPacksCompanion pack) { return m_dao.upsertPack(std::move(pack)); }
    // Stores the emoji in the pack; returns the new row id.
    QCoro::Task<qint64> insertEmoji(qint64 packId, CustomEmoji emoji);
    // Stores the emoji in the pack in one step.
    QCoro::Task<> insertEmojis(qint64 packId, QList<CustomEmoji> emojis);
    // Removes the pack's image files (every one it can, each failure logged
    // and the rest still tried), then its emoji and the pack itself.
    QCoro::Task<> deletePack(qint64 packId);
    // The pack's emoji in row order.
    QCoro::Task<QList<CustomEmoji>> getEmojisForPack(qint64 packId);
    // Emoji (not stickers) whose shortcode begins with `prefix`, in any
    // ASCII case; at most 10, the first stored first. Answered from memory
    // while the shortcode index is current.
    virtual QCoro::Task<QList<CustomEmoji>> searchByShortcode(QString prefix);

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
    EmojiShortcodeIndex m_shortcodes;
};

} // namespace ostrel
