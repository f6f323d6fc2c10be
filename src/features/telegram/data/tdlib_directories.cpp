/*
 * Names, creates, deletes and swaps TDLib's directories, and keeps a process-wide set of those in
 * use. A client's directory is put into the set with claim() and taken out with release();
 * remove() and replace() ask the set first and throw for a claimed path.
 */
#include "features/telegram/data/tdlib_directories.h"

#include "core/utils/owned_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

namespace ostrel {

namespace {

// Guards the set below, which is shared by the whole process.
QMutex claimsLock;
QSet<QString> claims;

// Gives different spellings of a path one entry in the set: "/a/b/../c/" and "/a/c" both become
// "/a/c". Symbolic links are not resolved.
QString cleaned(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void checkUnclaimed(const QString &path)
{
    if (TdLibDirectories::isClaimed(path))
        throw TdLibDirectoryRefused(QStringLiteral("%1 is in use by a running Telegram client").arg(path).toStdString());
}

} // namespace

bool TdLibDirectories::isAccountId(const QString &accountUserId)
{
    static const QRegularExpression telegramUserId(QStringLiteral("^tg_[0-9]+$"));
    return telegramUserId.match(accountUserId).hasMatch();
}

QString TdLibDirectories::account(const QString &accountUserId)
{
    if (!isAccountId(accountUserId))
        throw TdLibDirectoryRefused(QStringLiteral("%1 is not a Telegram account").arg(accountUserId).toStdString());
    return appSupportDirectory() + QStringLiteral("/tdlib_") + accountUserId;
}

QString TdLibDirectories::login()
{
    return appSupportDirectory() + QStringLiteral("/tdlib_login_temp");
}

void TdLibDirectories::create(const QString &path)
{
    if (!QDir().mkpath(path))
        throw std::runtime_error(QStringLiteral("Could not create %1").arg(path).toStdString());
}

// Hidden and system entries count too, so a single dot file is enough.
bool TdLibDirectories::holdsData(const QString &path)
{
    return !QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

bool TdLibDirectories::remove(const QString &path)
{
    // exists() follows links and is false for a dangling one, so the link itself is asked about as
    // well.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return false;
    checkUnclaimed(path);
    removeDirectoryInside(appSupportDirectory(), path);
    return true;
}

void TdLibDirectories::replace(const QString &source, const QString &target)
{
    // Checked before the target is deleted, so a claimed source leaves the target as it was.
    checkUnclaimed(source);
    remove(target);
    if (!QDir().rename(source, target))
        throw std::runtime_error(QStringLiteral("Could not move %1 to %2").arg(source, target).toStdString());
}

void TdLibDirectories::claim(const QString &path)
{
    const QMutexLocker locker(&claimsLock);
    claims.insert(cleaned(path));
}

// The set does not count claims: one release ends the claim, however often the path was claimed.
void TdLibDirectories::release(const QString &path)
{
    const QMutexLocker locker(&claimsLock);
    claims.remove(cleaned(path));
}

bool TdLibDirectories::isClaimed(const QString &path)
{
    const QMutexLocker locker(&claimsLock);
    return claims.contains(cleaned(path));
}

} // namespace ostrel
