/*
 * Maps a client name to its store file and opens that file. A file under the former name wins over
 * the hashed one, so an existing store goes on being used instead of a new, empty one being
 * started.
 */
#include "matrix/store/matrix_database.h"

#include "matrix/errors/matrix_error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ostrel::matrix {

namespace {

// How stores were named before: too long for a file name with a long user id.
QString formerFileName(const QString &clientName)
{
    QString safe = clientName;
    safe.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QStringLiteral("matrix_") + safe + QStringLiteral(".sqlite");
}

} // namespace

QString matrixDatabaseFileName(const QString &clientName)
{
    // The name has 78 ASCII characters: 7 for "matrix_", 64 hexadecimal digits for the 32 bytes of
    // the digest, and 7 for ".sqlite".
    const QByteArray digest = QCryptographicHash::hash(clientName.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("matrix_") + QString::fromLatin1(digest.toHex()) + QStringLiteral(".sqlite");
}

QString matrixDatabasePath(const QString &clientName)
{
    const QDir directory(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // The choice is made anew on each call by looking at the disk; nothing is renamed or created
    // here.
    const QString former = directory.filePath(formerFileName(clientName));
    return QFileInfo::exists(former) ? former : directory.filePath(matrixDatabaseFileName(clientName));
}

QCoro::Task<std::shared_ptr<ClientStore>> createMatrixDatabase(QString name)
{
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // SQLite creates a missing file but not a missing folder; mkpath also succeeds when the folder
    // is already there.
    if (directory.isEmpty() || !QDir().mkpath(directory))
        throw MatrixError::storage(QStringLiteral("no application support directory"));
    co_return co_await ClientStore::open(matrixDatabasePath(name), std::move(name));
}

} // namespace ostrel::matrix
