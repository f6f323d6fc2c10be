#include "core/utils/media_disk_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace ostrel {

MediaDiskCache::MediaDiskCache(QString directory) : m_directory(std::move(directory)) {}

QString MediaDiskCache::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
}

QString MediaDiskCache::pathFor(const QUrl &url) const
{
    const QByteArray hash = QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex();
    return m_directory + QLatin1Char('/') + QString::fromLatin1(hash);
}

std::optional<QByteArray> MediaDiskCache::read(const QUrl &url) const
{
    QFile file(pathFor(url));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool MediaDiskCache::write(const QUrl &url, const QByteArray &data) const
{
    if (!QDir().mkpath(m_directory))
        return false;
    QSaveFile file(pathFor(url));
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
}

void MediaDiskCache::clear() const
{
    QDir(m_directory).removeRecursively();
}

} // namespace ostrel
