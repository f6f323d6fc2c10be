#include "core/utils/media_disk_cache.h"

#include "core/utils/private_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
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
    return makePrivateFolder(m_directory) && writePrivateFile(pathFor(url), data);
}

void MediaDiskCache::clear() const
{
    QDir(m_directory).removeRecursively();
}

} // namespace ostrel
