#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace ostrel {

// The "setTdlibParameters" request that answers a client's wait for its
// parameters: the application's API id and hash (build settings), the
// database directory and its encryption key, the message database on,
// secret chats off, and the platform's language, device and versions.
QJsonObject tdlibParametersRequest(const QString &databaseDirectory, const QByteArray &encryptionKey, const QString &applicationVersion);

} // namespace ostrel
