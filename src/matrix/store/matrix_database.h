#pragma once

#include "matrix/store/client_store.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel::matrix {

// "matrix_" + name + ".sqlite", with every "/" and backslash of the name
// written as "_" so that the file lies directly in its folder.
QString matrixDatabaseFileName(const QString &clientName);

// The store file of a client in the application support directory.
QString matrixDatabasePath(const QString &clientName);

// Opens (creating it when missing) the store of the client named `name` in
// the application support directory, on the Matrix store worker. Throws a
// storage error when the directory or the file cannot be used.
QCoro::Task<std::shared_ptr<ClientStore>> createMatrixDatabase(QString name);

} // namespace ostrel::matrix
