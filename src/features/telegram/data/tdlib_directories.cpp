#include "features/telegram/data/tdlib_directories.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

namespace ostrel {

namespace {

QMutex claimsLock;
QSet<QString> claims;

QString supportDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString cleaned(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The directory with links resolved must be a direct child of the support
// directory, so that a link planted there never leads a deletion elsewhere.
void checkInside(const QString &path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    const QString parent = QFileInfo(supportDirectory()).canonicalFilePath();
    if (real.isEmpty() || parent.isEmpty() || QFileInfo(real).path() != parent || QFileInfo(path).isSymLink())
        throw TdLibDirectoryRefused(QStringLiteral("%1 is not a TDLib directory of this program").arg(path).toStdString());
}

void checkUnclaimed(const QString &path)
{
    if (TdLibDirectories::isClaimed(path))
        throw TdLibDirectoryRefused(QStringLiteral("%1 is in use by a running Telegram client").arg(path).toStdString());
}

} // namespace

QString TdLibDirectories::account(const QString &accountUserId)
{
    static const QRegularExpression telegramUserId(QStringLiteral("^tg_[0-9]+$"));
    if (!telegramUserId.match(accountUserId).hasMatch())
        throw TdLibDirectoryRefused(QStringLiteral("%1 is not a Telegram account").arg(accountUserId).toStdString());
    return supportDirectory() + QStringLiteral("/tdlib_") + accountUserId;
}

QString TdLibDirectories::login()
{
    return supportDirectory() + QStringLiteral("/tdlib_login_temp");
}

void TdLibDirectories::create(const QString &path)
{
    if (!QDir().mkpath(path))
        throw std::runtime_error(QStringLiteral("Could not create %1").arg(path).toStdString());
}

bool TdLibDirectories::holdsData(const QString &path)
{
    return !QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

bool TdLibDirectories::remove(const QString &path)
{
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return false;
    checkInside(path);
    checkUnclaimed(path);
    if (!QDir(path).removeRecursively())
        throw std::runtime_error(QStringLiteral("Could not delete %1").arg(path).toStdString());
    return true;
}

void TdLibDirectories::replace(const QString &source, const QString &target)
{
    checkInside(source);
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
