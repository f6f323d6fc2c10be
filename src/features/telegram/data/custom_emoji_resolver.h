#pragma once

#include "core/utils/logger.h"
#include "features/telegram/data/tdlib_file_helper.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>

namespace ostrel {

// A custom emoji's image as a local file.
struct ResolvedCustomEmoji
{
    // "application/x-tgsticker" (animated, TGS) or "image/webp".
    QString mimeType;
    QString path;

    bool operator==(const ResolvedCustomEmoji &) const = default;
};

// Turns Telegram custom emoji ids into downloaded image files through one
// client, keeping the last `cacheLimit` resolved (the earliest added goes
// first), so that showing an emoji again asks TDLib nothing.
class CustomEmojiResolver
{
public:
    static constexpr int cacheLimit = 500;

    // The custom emoji id of a sticker object; none when it has no usable one.
    static std::optional<qint64> emojiIdOf(const QJsonObject &sticker);

    // `filesDirectory`: where the client's TDLib keeps its files.
    CustomEmojiResolver(std::shared_ptr<TdLibClient> client, const QString &filesDirectory);

    // The ids that could be resolved; an id that names nothing, or whose
    // file cannot be had, is absent (and asked again next time). Never
    // throws.
    QCoro::Task<QHash<qint64, ResolvedCustomEmoji>> resolve(QList<qint64> ids);
    std::optional<ResolvedCustomEmoji> cached(qint64 id) const;

private:
    void addToCache(qint64 id, const ResolvedCustomEmoji &emoji);
    // One entry of the answer; a malformed one is logged and skipped.
    QCoro::Task<> resolveOne(QJsonValue sticker, QHash<qint64, ResolvedCustomEmoji> *result);
    // Resolves one sticker object of TDLib's into the result.
    QCoro::Task<> resolveSticker(QJsonObject sticker, QHash<qint64, ResolvedCustomEmoji> *result);

    std::weak_ptr<TdLibClient> m_client;
    std::shared_ptr<TdLibFileHelper> m_files;
    QHash<qint64, ResolvedCustomEmoji> m_cache;
    std::deque<qint64> m_order;
    Logger m_log{QStringLiteral("CustomEmojiResolver")};
};

} // namespace ostrel
