/*
 * Stands between the emoji features and the database: most methods hand their arguments to m_dao
 * and turn the rows that come back into CustomEmoji. Prefix search tries the in-memory index
 * m_shortcodes first and falls back to the database when the index gives no answer. Deleting a
 * pack also touches the disk, because the rows hold the paths of the image files. Apart from those
 * file removals no error is caught here, so a failing query reaches the caller.
 */
#include "features/emoji/data/emoji_repository.h"

#include "core/utils/logger.h"
#include "core/utils/owned_paths.h"
#include "features/emoji/data/emoji_files.h"

namespace ostrel {

QCoro::Task<std::optional<EmojiPackRow>> EmojiRepository::getPackBySourceId(QString source, QString sourceId,
                                                                            std::optional<QString> accountId)
{
    return m_dao.getPackBySourceId(std::move(source), std::move(sourceId), std::move(accountId));
}

namespace {

// Leaves out emoji.id, so whatever id the caller's emoji carries has no effect on the insert. An
// absent width or height stays absent instead of becoming 0.
CustomEmojisCompanion rowOf(qint64 packId, const CustomEmoji &emoji)
{
    return {.packId = packId,
            .shortcode = emoji.shortcode,
            .localPath = emoji.localPath,
            .mxcUrl = emoji.mxcUrl,
            .mimeType = emoji.mimeType,
            .width = emoji.width ? std::optional<qint64>(*emoji.width) : std::nullopt,
            .height = emoji.height ? std::optional<qint64>(*emoji.height) : std::nullopt,
            .usage = emoji.usage,
            .telegramCustomEmojiId = emoji.telegramCustomEmojiId};
}

} // namespace

QCoro::Task<qint64> EmojiRepository::insertEmoji(qint64 packId, CustomEmoji emoji)
{
    const qint64 id = co_await m_dao.insertEmoji(rowOf(packId, emoji));
    co_return id;
}

QCoro::Task<> EmojiRepository::insertEmojis(qint64 packId, QList<CustomEmoji> emojis)
{
    std::vector<CustomEmojisCompanion> rows;
    rows.reserve(size_t(emojis.size()));
    for (const CustomEmoji &emoji : emojis)
        rows.push_back(rowOf(packId, emoji));
    co_await m_dao.insertEmojis(std::move(rows));
}

QCoro::Task<> EmojiRepository::deletePack(qint64 packId)
{
    // The rows must be read before the pack is deleted, since they are the only source here for
    // the paths of its files.
    const std::vector<CustomEmojiRow> rows = co_await m_dao.getEmojisForPack(packId);
    const Logger log(QStringLiteral("EmojiRepository"));
    const QString root = emojiDirectory();
    for (const CustomEmojiRow &row : rows) {
        // Caught per file, so one failure neither stops the loop nor keeps the rows from being
        // deleted below.
        try {
            removeFileInside(root, row.localPath);
        } catch (const std::exception &error) {
            log.warning(QStringLiteral("Failed to delete local emoji files for pack ") + QString::number(packId) + QStringLiteral(": ")
                        + QString::fromUtf8(error.what()));
        }
    }
    co_await m_dao.deletePack(packId);
}

QCoro::Task<QList<CustomEmoji>> EmojiRepository::getEmojisForPack(qint64 packId)
{
    const std::vector<CustomEmojiRow> rows = co_await m_dao.getEmojisForPack(packId);
    co_return CustomEmoji::fromRows(rows);
}

QCoro::Task<QList<CustomEmoji>> EmojiRepository::searchByShortcode(QString prefix)
{
    // An empty list is an answer too and ends the search here; only std::nullopt sends it on to
    // the database. The index takes the prefix by reference, so it is still whole when it is moved
    // below.
    if (std::optional<QList<CustomEmoji>> found = m_shortcodes.search(prefix))
        co_return std::move(*found);
    const std::vector<CustomEmojiRow> rows = co_await m_dao.searchByShortcode(std::move(prefix));
    co_return CustomEmoji::fromRows(rows);
}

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
