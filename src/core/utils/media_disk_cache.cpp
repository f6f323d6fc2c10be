/*
 * Keeps one file per address in a single folder and uses the files' modification times as its
 * index: reading renews the time, writing adds a file and then prunes. Nothing about the entries
 * is held in memory.
 */
#include "core/utils/media_disk_cache.h"

#include "core/utils/private_files.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace ostrel {

MediaDiskCache::MediaDiskCache(QString directory, qint64 maxBytes) : m_directory(std::move(directory)), m_maxBytes(maxBytes) {}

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
    // Setting the file's time needs write access; ExistingOnly keeps a miss from creating an empty
    // file.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return std::nullopt;
    // Its time of last use, which decides what goes first.
    file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return file.readAll();
}

bool MediaDiskCache::write(const QUrl &url, const QByteArray &data) const
{
    if (!prepare() || !writePrivateFile(pathFor(url), data))
        return false;
    prune();
    return true;
}

void MediaDiskCache::prune() const
{
    const QFileInfoList files = QDir(m_directory).entryInfoList(QDir::Files, QDir::Time); // most recently used first
    qint64 kept = 0;
    for (const QFileInfo &file : files) {
        // The sum never falls back, so once it passes the bound the remaining files go too: with a
        // bound of 100, files of 60, 50 and 10 leave only the first.
        kept += file.size();
        if (kept > m_maxBytes)
            QFile::remove(file.filePath());
    }
}

bool MediaDiskCache::prepare() const
{
    return makePrivateFolder(m_directory);
}

void MediaDiskCache::clear() const
{
    QDir(m_directory).removeRecursively();
}

} // namespace ostrel
