#include "features/media/data/decrypted_media_repository.h"

namespace ostrel {

namespace {

bool hasText(const QJsonValue &value)
{
    return value.isString() && !value.toString().isEmpty();
}

} // namespace

QCoro::Task<std::optional<QByteArray>> DecryptedMediaRepository::downloadAndDecrypt(QJsonObject file)
{
    const QString url = file.value(QLatin1String("url")).toString();
    if (url.isEmpty() || !m_client)
        co_return std::nullopt;
    std::shared_ptr<DecryptedMediaCache> cache = m_cache;
    if (std::optional<QByteArray> cached = cache->find(url))
        co_return cached;
    const Logger log = m_log;
    const QJsonValue iv = file.value(QLatin1String("iv"));
    const bool hasKey = hasText(file.value(QLatin1String("key")).toObject().value(QLatin1String("k")));
    const bool hasHash = hasText(file.value(QLatin1String("hashes")).toObject().value(QLatin1String("sha256")));
    if (!hasText(iv) || !hasKey || !hasHash) {
        log.warning(QStringLiteral("Missing encryption params: iv=%1, k=%2, sha256=%3")
                        .arg(hasText(iv) ? iv.toString() : QStringLiteral("null"), hasKey ? QStringLiteral("true") : QStringLiteral("false"),
                             hasHash ? QStringLiteral("true") : QStringLiteral("false")));
        co_return std::nullopt;
    }
    std::shared_ptr<matrix::MatrixClient> client = m_client;
    QByteArray plaintext;
    try {
        plaintext = co_await client->media().downloadEncrypted(file);
    } catch (const std::exception &error) {
        log.warning(QStringLiteral("Failed to download/decrypt media: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
    cache->insert(url, plaintext);
    co_return plaintext;
}

} // namespace ostrel
