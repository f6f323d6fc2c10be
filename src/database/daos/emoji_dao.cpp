/*
 * Stores emoji packs and their emojis, two tables joined by the pack id. Each operation packs its
 * arguments into a closure that the database runs with a session, and writes of several statements
 * use a transaction so that they succeed or fail together. Most emoji searches only build select
 * options and pass them to selectEmojis. A pack is identified by its source, source id and account
 * together, which both the lookup and the upsert express through sourceConditions.
 */
#include "database/daos/emoji_dao.h"

#include <QRegularExpression>

namespace ostrel {

namespace {

// A missing id is itself part of a pack's identity, so it has to match rows where the column is
// null. SQL's "= NULL" is true for no row, hence the separate isNull condition.
std::vector<sql::Condition> sourceConditions(const QString &source, const std::optional<QString> &sourceId,
                                             const std::optional<QString> &accountId)
{
    return {EmojiPacks::source.eq(source), sourceId ? EmojiPacks::sourceId.eq(sourceId) : EmojiPacks::sourceId.isNull(),
            accountId ? EmojiPacks::accountId.eq(accountId) : EmojiPacks::accountId.isNull()};
}

std::vector<EmojiPackRow> allPacks(sql::SqlSession &session)
{
    return session.selectRows<EmojiPacks>({.orderBy = EmojiPacks::sortOrder.asc()});
}

// The closure holds the pack id by value, so a watch can keep it and run the query again long
// after this call.
auto emojisOfPack(qint64 packId)
{
    return [packId](sql::SqlSession &session) { return session.selectRows<CustomEmojis>({.where = {CustomEmojis::packId.eq(packId)}}); };
}

} // namespace

QCoro::Task<std::vector<EmojiPackRow>> EmojiDao::getAllPacks()
{
    return m_database.run(allPacks);
}

std::unique_ptr<sql::Watch<std::vector<EmojiPackRow>>> EmojiDao::watchAllPacks()
{
    return sql::watch<std::vector<EmojiPackRow>>(m_database, {EmojiPacks::tableName}, allPacks);
}

QCoro::Task<std::vector<EmojiPackRow>> EmojiDao::getPacksForAccount(QString accountId)
{
    return m_database.run([accountId = std::move(accountId)](sql::SqlSession &session) {
        // Packs whose account is null belong to no account and are not returned here.
        return session.selectRows<EmojiPacks>(
            {.where = {EmojiPacks::accountId.eq(accountId)}, .orderBy = EmojiPacks::sortOrder.asc()});
    });
}

QCoro::Task<std::optional<EmojiPackRow>> EmojiDao::getPackBySourceId(QString source, QString sourceId, std::optional<QString> accountId)
{
    std::vector<sql::Condition> where = sourceConditions(source, sourceId, accountId);
    return m_database.run([where = std::move(where)](sql::SqlSession &session) {
        return session.selectSingle<EmojiPacks>({.where = where});
    });
}

QCoro::Task<qint64> EmojiDao::insertPack(EmojiPacksCompanion pack)
{
    return m_database.run([pack = std::move(pack)](sql::SqlSession &session) { return session.insert<EmojiPacks>(pack); });
}

// Finds or inserts: a pack that exists already is left as it is, and the other values in `pack`
// are not written to it. The flag in the result is true only when a row was inserted.
QCoro::Task<EmojiDao::PackUpsert> EmojiDao::upsertPack(EmojiPacksCompanion pack)
{
    return m_database.transaction([pack = std::move(pack)](sql::SqlSession &session) {
        // These fallbacks serve the lookup alone: a pack without a source is looked for as
        // "matrix", one without a source id or account among the rows where that column is null.
        // The insert below gets `pack` unchanged.
        const QString source = pack.source.isPresent() ? pack.source.value() : QStringLiteral("matrix");
        const std::optional<QString> sourceId = pack.sourceId.isPresent() ? pack.sourceId.value() : std::nullopt;
        const std::optional<QString> accountId = pack.accountId.isPresent() ? pack.accountId.value() : std::nullopt;
        const std::vector<sql::Condition> where = sourceConditions(source, sourceId, accountId);
        if (const std::optional<EmojiPackRow> existing = session.selectSingle<EmojiPacks>({.where = where}))
            return PackUpsert{existing->id, false};
        return PackUpsert{session.insert<EmojiPacks>(pack), true};
    });
}

QCoro::Task<> EmojiDao::deletePack(qint64 packId)
{
    return m_database.transaction([packId](sql::SqlSession &session) {
        // Emojis go before their pack, so no step leaves emojis that point to a missing pack.
        session.remove<CustomEmojis>({CustomEmojis::packId.eq(packId)});
        session.remove<EmojiPacks>({EmojiPacks::id.eq(packId)});
    });
}

QCoro::Task<std::vector<CustomEmojiRow>> EmojiDao::getEmojisForPack(qint64 packId)
{
    return m_database.run(emojisOfPack(packId));
}

std::unique_ptr<sql::Watch<std::vector<CustomEmojiRow>>> EmojiDao::watchEmojisForPack(qint64 packId)
{
    // The watch depends on the table, not on one pack.
    return sql::watch<std::vector<CustomEmojiRow>>(m_database, {CustomEmojis::tableName}, emojisOfPack(packId));
}

QCoro::Task<std::optional<QString>> EmojiDao::getFirstEmojiPath(qint64 packId)
{
    return m_database.run([packId](sql::SqlSession &session) -> std::optional<QString> {
        // No order is asked for, so with several emojis the row is whichever SQLite yields first.
        const auto rows = session.selectRows<CustomEmojis>({.where = {CustomEmojis::packId.eq(packId)}, .limit = 1});
        return rows.empty() ? std::nullopt : std::optional(rows.front().localPath);
    });
}

QCoro::Task<std::vector<CustomEmojiRow>> EmojiDao::findByShortcode(QString shortcode)
{
    return selectEmojis({.where = {CustomEmojis::shortcode.eq(shortcode)}});
}

QCoro::Task<std::vector<CustomEmojiRow>> EmojiDao::searchByShortcode(QString prefix)
{
    // Wildcards in the prefix stay active: "a_b" becomes the pattern "a_b%", in which the
    // underscore matches any one character.
    std::vector<sql::Condition> where{CustomEmojis::shortcode.like(prefix + QLatin1Char('%')),
                                      CustomEmojis::usage.in({QStringLiteral("emoticon"), QStringLiteral("both")})};
    // The text before any wildcard, ASCII letters folded as LIKE and NOCASE
    // fold them, bounds a range that the shortcode index answers.
    QString literal = prefix.left(prefix.indexOf(QRegularExpression(QStringLiteral("[_%]"))));
    // Without this folding the upper bound could fall below the matches. "PAZ" would give "PA[",
    // which NOCASE compares as "pa[", and that sorts before "paz", leaving the range empty.
    // Folded, the bound is "pa{", just above "paz". A prefix without wildcards arrives here whole,
    // since left(-1) returns the entire string.
    for (QChar &character : literal) {
        if (character >= u'A' && character <= u'Z')
            character = QChar(character.unicode() + 32);
    }
    // A prefix that is empty or starts with a wildcard has no literal part to bound, so LIKE
    // filters alone.
    if (!literal.isEmpty()) {
        QString above = literal;
        // Raising the last character gives the first text past the prefix: "par" is searched from
        // "par" up to but not including "pas". The range only narrows the rows; for "pa_t" it
        // spans "pa" to "pb", and LIKE decides among those.
        above.back() = QChar(above.back().unicode() + 1);
        where.push_back({QStringLiteral("\"shortcode\" COLLATE NOCASE >= ? AND \"shortcode\" COLLATE NOCASE < ?"), {literal, above}});
    }
    // The order by id makes the ten rows kept the same from one search to the next while the data
    // is unchanged.
    return selectEmojis({.where = std::move(where), .orderBy = CustomEmojis::id.asc(), .limit = 10});
}

QCoro::Task<std::vector<CustomEmojiRow>> EmojiDao::getEmoticons()
{
    return selectEmojis({.where = {CustomEmojis::usage.in({QStringLiteral("emoticon"), QStringLiteral("both")})}});
}

QMetaObject::Connection EmojiDao::onEmojiWritten(QObject *context, std::function<void()> written)
{
    // The connection ends with `context` or the database, whichever goes first, and the callback
    // runs in the thread of `context`.
    return QObject::connect(&m_database, &sql::SqlDatabase::tablesUpdated, context,
                            [written = std::move(written)](const QSet<QString> &tables) {
                                // The signal carries table names only, so the callback learns that
                                // some emoji changed but not which.
                                if (tables.contains(QLatin1String(CustomEmojis::tableName)))
                                    written();
                            });
}

QCoro::Task<std::vector<CustomEmojiRow>> EmojiDao::searchAllByShortcode(QString text)
{
    // Matches anywhere in the shortcode and whatever the usage, unlike searchByShortcode. The
    // leading wildcard rules out an index range, and without an order it is open which 100 rows a
    // larger result keeps.
    return selectEmojis({.where = {CustomEmojis::shortcode.like(QLatin1Char('%') + text + QLatin1Char('%'))}, .limit = 100});
}

QCoro::Task<qint64> EmojiDao::insertEmoji(CustomEmojisCompanion emoji)
{
    return m_database.run([emoji = std::move(emoji)](sql::SqlSession &session) { return session.insert<CustomEmojis>(emoji); });
}

QCoro::Task<> EmojiDao::insertEmojis(std::vector<CustomEmojisCompanion> emojis)
{
    // One failing insert undoes the earlier ones, so a batch is stored whole or not at all.
    return m_database.transaction([emojis = std::move(emojis)](sql::SqlSession &session) {
        for (const CustomEmojisCompanion &emoji : emojis)
            session.insert<CustomEmojis>(emoji);
    });
}

QCoro::Task<qint64> EmojiDao::updateEmojiMxcUrl(qint64 emojiId, std::optional<QString> mxcUrl)
{
    return m_database.run([emojiId, mxcUrl = std::move(mxcUrl)](sql::SqlSession &session) {
        return session.update<CustomEmojis>({.mxcUrl = mxcUrl}, {CustomEmojis::id.eq(emojiId)});
    });
}

QCoro::Task<std::vector<CustomEmojiRow>> EmojiDao::selectEmojis(sql::SelectOptions options)
{
    // The options move into the closure, so the query does not depend on the caller's locals when
    // it runs.
    return m_database.run([options = std::move(options)](sql::SqlSession &session) { return session.selectRows<CustomEmojis>(options); });
}

} // namespace ostrel
