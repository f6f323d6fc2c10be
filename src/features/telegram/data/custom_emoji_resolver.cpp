#include "features/telegram/data/custom_emoji_resolver.h"

#include "core/providers/async_value.h"
#include "features/telegram/data/telegram_room_repository.h"

#include <QJsonArray>
#include <QJsonObject>

#include <stdexcept>

namespace ostrel {

namespace {

const QString typeKey = QStringLiteral("@type");

QJsonObject objectAt(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isUndefined() && !value.isNull() && !value.isObject())
        throw std::invalid_argument(("\"" + key + "\" is no object").toStdString());
    return value.toObject();
}

} // namespace

// TDLib gives it in the sticker's full type; older versions on the sticker.
std::optional<qint64> CustomEmojiResolver::emojiIdOf(const QJsonObject &sticker)
{
    const QJsonValue inFullType = sticker.value(QStringLiteral("full_type")).toObject().value(QStringLiteral("custom_emoji_id"));
    return TelegramRoomRepository::idOf(inFullType.isUndefined() ? sticker.value(QStringLiteral("custom_emoji_id")) : inFullType);
}

CustomEmojiResolver::CustomEmojiResolver(std::shared_ptr<TdLibClient> client, const QString &filesDirectory)
    : m_client(client)
    , m_files(std::make_shared<TdLibFileHelper>(client, filesDirectory))
{
}

std::optional<ResolvedCustomEmoji> CustomEmojiResolver::cached(qint64 id) const
{
    const auto found = m_cache.constFind(id);
    return found == m_cache.constEnd() ? std::nullopt : std::optional<ResolvedCustomEmoji>(*found);
}

void CustomEmojiResolver::addToCache(qint64 id, const ResolvedCustomEmoji &emoji)
{
    if (!m_cache.contains(id)) {
        while (int(m_order.size()) >= cacheLimit) {
            m_cache.remove(m_order.front());
            m_order.pop_front();
        }
        m_order.push_back(id);
    }
    m_cache.insert(id, emoji);
}

QCoro::Task<QHash<qint64, ResolvedCustomEmoji>> CustomEmojiResolver::resolve(QList<qint64> ids)
{
    QHash<qint64, ResolvedCustomEmoji> result;
    QJsonArray missing;
    for (const qint64 id : ids) {
        if (const std::optional<ResolvedCustomEmoji> hit = cached(id))
            result.insert(id, *hit);
        else if (!missing.contains(QString::number(id)))
            missing.append(QString::number(id));
    }
    if (missing.isEmpty())
        co_return result;
    try {
        const std::shared_ptr<TdLibClient> client = m_client.lock();
        if (!client)
            throw TdLibStateError("the client has gone");
        const QJsonObject request{{typeKey, QStringLiteral("getCustomEmojiStickers")}, {QStringLiteral("custom_emoji_ids"), missing}};
        const QJsonObject answer = co_await client->send(request);
        const QJsonValue stickers = answer.value(QStringLiteral("stickers"));
        if (!stickers.isUndefined() && !stickers.isArray())
            throw std::invalid_argument("\"stickers\" is no list");
        for (const QJsonValue sticker : stickers.toArray())
            co_await resolveOne(sticker, &result);
    } catch (...) {
        m_log.warning(QStringLiteral("Failed to fetch custom emoji stickers: ") + describeException(std::current_exception()));
    }
    co_return result;
}

// A malformed sticker costs only itself: the answer's others still resolve.
QCoro::Task<> CustomEmojiResolver::resolveOne(QJsonValue sticker, QHash<qint64, ResolvedCustomEmoji> *result)
{
    const Logger log = m_log;
    try {
        if (!sticker.isObject())
            throw std::invalid_argument("a sticker is no object");
        co_await resolveSticker(sticker.toObject(), result);
    } catch (...) {
        log.warning(QStringLiteral("Skipping malformed custom emoji sticker: ") + describeException(std::current_exception()));
    }
}

// A video sticker is drawn from its thumbnail, a WebP picture.
QCoro::Task<> CustomEmojiResolver::resolveSticker(QJsonObject sticker, QHash<qint64, ResolvedCustomEmoji> *result)
{
    const std::optional<qint64> emojiId = emojiIdOf(sticker);
    if (!emojiId)
        co_return;
    const QString format = objectAt(sticker, QStringLiteral("format")).value(typeKey).toString();
    const QJsonObject own = objectAt(sticker, QStringLiteral("sticker"));
    const bool animated = format == QLatin1String("stickerFormatTgs");
    QJsonObject file = own;
    if (!animated && format != QLatin1String("stickerFormatWebp")) {
        const QJsonObject thumbnail = objectAt(objectAt(sticker, QStringLiteral("thumbnail")), QStringLiteral("file"));
        if (!thumbnail.isEmpty())
            file = thumbnail;
    }
    const std::optional<qint64> fileId = TelegramRoomRepository::idOf(file.value(QStringLiteral("id")));
    if (!fileId)
        co_return;
    const QString mimeType = animated ? QStringLiteral("application/x-tgsticker") : QStringLiteral("image/webp");
    const std::shared_ptr<TdLibFileHelper> files = m_files;
    const std::optional<QString> path = co_await files->downloadFile(*fileId, mimeType);
    if (!path)
        co_return;
    const ResolvedCustomEmoji emoji{mimeType, *path};
    addToCache(*emojiId, emoji);
    result->insert(*emojiId, emoji);
}

} // namespace ostrel
