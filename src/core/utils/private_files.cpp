/*
 * Creates and writes files that only their owner may open. Both whole-file writers hand a fill
 * function to replacePrivately, which opens, restricts, fills and commits in that order, so the
 * target changes only after the earlier steps succeeded. Files for passing on go into one folder
 * per run, made on first request.
 */
#include "core/utils/private_files.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <functional>

namespace ostrel {
namespace {

constexpr auto kOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// On a folder, execute is the right to enter it; without it the owner could not open the files
// inside.
constexpr auto kOwnerOnlyFolder = kOwnerOnlyFile | QFileDevice::ExeOwner;

// Fills a temporary file beside `path` through `fill`, restricts it, then
// renames it over `path`.
bool replacePrivately(const QString &path, const std::function<bool(QSaveFile &)> &fill)
{
    QSaveFile file(path);
    // The temporary file is restricted before a byte is written to it.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnlyFile) || !fill(file)) {
        file.cancelWriting();
        return false;
    }
    // Also false when an earlier write failed, so errors noticed late still reach the caller.
    return file.commit();
}

} // namespace

QString privateTemporaryFolder()
{
    // Made 0700 under a random name; removed at exit.
    static const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/ostrel-XXXXXX"));
    return folder.isValid() ? folder.path() : QString();
}

QString newPrivateTemporaryFile(const QString &name)
{
    const QString folder = privateTemporaryFolder();
    // A slash could lead out of the folder, as in "../x".
    if (folder.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    // The permissions are given at creation, so the file never exists with wider ones.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnlyFile))
        return {};
    return path;
}

bool makePrivateFolder(const QString &path)
{
    // mkpath also succeeds for an existing folder, which is then restricted too; parents it
    // creates keep default permissions.
    return QDir().mkpath(path) && QFile::setPermissions(path, kOwnerOnlyFolder);
}

bool makePrivateFile(const QString &path)
{
    return !QFile::exists(path) || QFile::setPermissions(path, kOwnerOnlyFile);
}

bool writePrivateFile(const QString &path, const QByteArray &data)
{
    return replacePrivately(path, [&data](QSaveFile &file) { return file.write(data) == data.size(); });
}

bool copyToPrivateFile(const QString &source, const QString &target)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    return replacePrivately(target, [&input](QSaveFile &file) {
        constexpr qint64 kChunk = 1 << 16;
        while (!input.atEnd()) {
            const QByteArray chunk = input.read(kChunk);
            // An empty chunk before the end means the read failed; going on could loop forever.
            if (chunk.isEmpty() || file.write(chunk) != chunk.size())
                return false;
        }
        return input.error() == QFileDevice::NoError;
    });
}

} // namespace ostrel
