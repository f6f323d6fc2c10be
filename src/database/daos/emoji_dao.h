#pragma once

#include "database/sql/watch.h"
#include "database/tables/custom_emojis_table.h"
#include "database/tables/emoji_packs_table.h"

namespace ostrel {

// Queries over "emoji_packs" and "custom_emojis". "Natural order" below means
// no ORDER BY: SQLite then returns rows by ascending id (insertion order).
class EmojiDao
{
public:
    explicit EmojiDao(sql::SqlDatabase &database) : m_database(database) {}

    // Packs by sort_order ascending.
    QCoro::Task<std::vector<EmojiPackRow>> getAllPacks();
    std::unique_ptr<sql::Watch<std::vector<EmojiPackRow>>> watchAllPacks();
    QCoro::Task<std::vector<EmojiPackRow>> getPacksForAccount(QString accountId);

    // The pack of that source and source id whose account_id equals
    // `accountId`, or IS NULL when `accountId` is null. Fails when several match.
    QCoro::Task<std::optional<EmojiPackRow>> getPackBySourceId(QString source, QString sourceId, std::optional<QString> accountId);

    // A plain insert; returns the new id.
    QCoro::Task<qint64> insertPack(EmojiPacksCompanion pack);

    // The pack of the companion's (source, source id, account id), inserted
    // from the companion when there is none, in one job, so that imports
    // that overlap never make two packs of one source.
    struct PackUpsert
    {
        qint64 id = 0;
        bool created = false;
    };
    QCoro::Task<PackUpsert> upsertPack(EmojiPacksCompanion pack);

    // In one transaction: the pack's emoji, then the pack.
    QCoro::Task<> deletePack(qint64 packId);

    // The pack's emoji in natural order.
    QCoro::Task<std::vector<CustomEmojiRow>> getEmojisForPack(qint64 packId);
    std::unique_ptr<sql::Watch<std::vector<CustomEmojiRow>>> watchEmojisForPack(qint64 packId);

    // local_path of the pack's first emoji in natural order.
    QCoro::Task<std::optional<QString>> getFirstEmojiPath(qint64 packId);

    // Exact, case-sensitive shortcode match; natural order, no limit.
    QCoro::Task<std::vector<CustomEmojiRow>> findByShortcode(QString shortcode);

    // shortcode LIKE prefix + "%" among "emoticon" and "both" usages; at most
    // 10. "%" and "_" in the text act as wildcards.
    QCoro::Task<std::vector<CustomEmojiRow>> searchByShortcode(QString prefix);

    // Every emoji of the "emoticon" and "both" usages, in natural order.
    QCoro::Task<std::vector<CustomEmojiRow>> getEmoticons();

    // Calls `written` on `context`'s thread after each write to the emoji
    // rows through the typed operations, before the writer resumes.
    QMetaObject::Connection onEmojiWritten(QObject *context, std::function<void()> written);

    // shortcode LIKE "%" + text + "%", any usage; at most 100.
    QCoro::Task<std::vector<CustomEmojiRow>> searchAllByShortcode(QString text);

    // A plain insert; returns the new id. The pack is not checked.
    QCoro::Task<qint64> insertEmoji(CustomEmojisCompanion emoji);
    // Plain inserts in one transaction, in order.
    QCoro::Task<> insertEmojis(std::vector<CustomEmojisCompanion> emojis);

    // Sets mxc_url (null clears it); returns the number of rows changed.
    QCoro::Task<qint64> updateEmojiMxcUrl(qint64 emojiId, std::optional<QString> mxcUrl);

private:
    QCoro::Task<std::vector<CustomEmojiRow>> selectEmojis(sql::SelectOptions options);

    sql::SqlDatabase &m_database;
};

} // namespace ostrel
