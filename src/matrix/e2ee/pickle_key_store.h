#pragma once

#include "matrix/e2ee/crypto_store.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

namespace ostrel::matrix::e2ee {

// Each client's pickle key (32 random bytes that encrypt every pickle of its
// crypto store) in the operating system's secret store, under
// "ostrel_pickle_key_" + the client's name and the service of the access
// tokens. Failures of the secret store throw a storage MatrixError.
class PickleKeyStore
{
public:
    PickleKeyStore() = delete;

    // The client's key; a new random one is made and saved when none exists.
    // Throws a storage MatrixError when the saved entry is not a key.
    static QCoro::Task<QByteArray> loadOrCreate(QString clientName);
    // Forgets the client's key (after a logout); a missing key is fine.
    static QCoro::Task<void> remove(QString clientName);

    static QString keyFor(const QString &clientName);
};

} // namespace ostrel::matrix::e2ee
