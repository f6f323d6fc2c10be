#include "matrix/store/matrix_database.h"

#include "matrix/errors/matrix_error.h"

#include <QDir>
#include <QStandardPaths>

namespace ostrel::matrix {

QString matrixDatabaseFileName(const QString &clientName)
{
    QString safe = clientName;
    safe.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return QStringLiteral("matrix_") + safe + QStringLiteral(".sqlite");
}

QString matrixDatabasePath(const QString &clientName)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/')
         + matrixDatabaseFileName(clientName);
}

QCoro::Task<std::shared_ptr<ClientStore>> createMatrixDatabase(QString name)
{
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (directory.isEmpty() || !QDir().mkpath(directory))
        throw MatrixError::storage(QStringLiteral("no application support directory"));
    co_return co_await ClientStore::open(matrixDatabasePath(name), std::move(name));
}

} // namespace ostrel::matrix
