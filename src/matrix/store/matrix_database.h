#pragma once

#include "matrix/store/client_store.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel::matrix {

// "matrix_" + the SHA-256 of the name in hexadecimal + ".sqlite": a name of
// fixed length that lies directly in its folder, however long the user id.
QString matrixDatabaseFileName(const QString &clientName);

// The store file of a client in the application support directory: the one
// named after the client itself ("matrix_" + name + ".sqlite", "/" and
// backslash written as "_") where an earlier version made it, else the
// file of `matrixDatabaseFileName`.
QString matrixDatabasePath(const QString &clientName);

// Opens (creating it when missing) the store of the client named `name` in
// the application support directory, on the Matrix store worker. Throws a
// storage error when the directory or the file cannot be used.
QCoro::Task<std::shared_ptr<ClientStore>> createMatrixDatabase(QString name);

} // namespace ostrel::matrix
