#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace ostrel {

// Downloaded media on disk, one file per address, named by the SHA-256 of the
// address so that no address or token shows in a file name. Safe to use from
// several threads: a file appears whole or not at all. Bounded: after each
// write the least recently used files go until the rest fit `maxBytes`.
class MediaDiskCache
{
public:
    static constexpr qint64 defaultMaxBytes = 512LL * 1024 * 1024;

    explicit MediaDiskCache(QString directory, qint64 maxBytes = defaultMaxBytes);

    // The user's cache folder + "/images".
    static QString defaultDirectory();

    QString pathFor(const QUrl &url) const;
    std::optional<QByteArray> read(const QUrl &url) const;
    // False when the file could not be written; the cache is only an aid.
    bool write(const QUrl &url, const QByteArray &data) const;
    // Deletes every cached file (the cache does not know whose they are).
    void clear() const;
    // Creates the folder, open to its owner only; false when that fails.
    bool prepare() const;
    // Deletes the least recently used files until the rest fit the bound
    // (for files written by other means than write()).
    void prune() const;

private:
    QString m_directory;
    qint64 m_maxBytes;
};

} // namespace ostrel
