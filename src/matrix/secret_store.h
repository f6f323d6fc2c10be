#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel::matrix {

// Texts in the operating system's secret store (the Secret Service on Linux),
// each under its own key name and the program's service name. Failures of the
// secret store throw a storage MatrixError; a missing entry is not a failure.
class SecretStore
{
public:
    SecretStore() = delete;

    static QCoro::Task<void> write(QString key, QString text);
    // The stored text, or nothing when the key holds none.
    static QCoro::Task<std::optional<QString>> read(QString key);
    // Forgets the key; a missing entry is fine.
    static QCoro::Task<void> remove(QString key);
};

} // namespace ostrel::matrix
