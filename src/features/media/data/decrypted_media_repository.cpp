/*
 * Gives the plaintext of an attachment either as bytes, through the memory cache, or as a path in
 * the private folder. Both ways look for an earlier result before downloading, and store or
 * announce a new one only after the client call has succeeded. Exceptions from that call become a
 * logged warning and an empty result.
 */
#include "features/media/data/decrypted_media_repository.h"

#include <QFileInfo>

namespace ostrel {

namespace {

bool hasText(const QJsonValue &value)
{
    return value.isString() && !value.toString().isEmpty();
}

} // namespace

bool DecryptedMediaRepository::hasParameters(const QJsonObject &file) const
{
    const QJsonValue iv = file.value(QLatin1String("iv"));
    // A missing or mistyped "key" turns into an empty object, so the nested lookup fails quietly
    // and counts as absent.
    const bool hasKey = hasText(file.value(QLatin1String("key")).toObject().value(QLatin1String("k")));
    const bool hasHash = hasText(file.value(QLatin1String("hashes")).toObject().value(QLatin1String("sha256")));
    if (hasText(iv) && hasKey && hasHash)
        return true;
    m_log.warning(QStringLiteral("Missing encryption params: iv=%1, k=%2, sha256=%3")
                      .arg(hasText(iv) ? iv.toString() : QStringLiteral("null"), hasKey ? QStringLiteral("true") : QStringLiteral("false"),
                           hasHash ? QStringLiteral("true") : QStringLiteral("false")));
    return false;
}

QCoro::Task<std::optional<QByteArray>> DecryptedMediaRepository::downloadAndDecrypt(QJsonObject file)
{
    const QString url = file.value(QLatin1String("url")).toString();
    if (url.isEmpty() || !m_client)
        co_return std::nullopt;
    // The cache, the log and the client are copied into the coroutine's frame before the wait, so
    // this object may be gone when the download ends.
    std::shared_ptr<DecryptedMediaCache> cache = m_cache;
    // A hit is returned before the parameters are looked at, since nothing has to be decrypted.
    if (std::optional<QByteArray> cached = cache->find(url))
        co_return cached;
    const Logger log = m_log;
    if (!hasParameters(file))
        co_return std::nullopt;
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

QCoro::Task<std::optional<QString>> DecryptedMediaRepository::downloadAndDecryptToFile(QJsonObject file)
{
    const QString url = file.value(QLatin1String("url")).toString();
    // Unlike in downloadAndDecrypt, the parameters are checked first, so an incomplete event gives
    // none even when its file is already there.
    if (url.isEmpty() || !m_client || !hasParameters(file))
        co_return std::nullopt;
    std::shared_ptr<MediaDiskCache> folder = m_folder;
    const QString path = folder->pathFor(QUrl(url));
    // A file already at this path is returned as it is, with no request to the server.
    if (QFileInfo::exists(path))
        co_return path;
    std::shared_ptr<matrix::MatrixClient> client = m_client;
    const Logger log = m_log;
    // The folder has to exist before the download can stream into it.
    if (!folder->prepare()) {
        log.warning(QStringLiteral("Failed to download/decrypt media: the private folder cannot be made"));
        co_return std::nullopt;
    }
    try {
        co_await client->media().downloadEncryptedToFile(file, path);
    } catch (const std::exception &error) {
        log.warning(QStringLiteral("Failed to download/decrypt media: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
    // Pruned only after a new file was written; a failed download or a found file leaves the
    // folder's contents alone.
    folder->prune();
    co_return path;
}

} // namespace ostrel
