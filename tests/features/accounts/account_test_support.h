#pragma once

// Helpers of the account and sign-in tests: a container over a database file
// of the test's own, accounts to store, and the warnings logged.

#include "core/utils/logger.h"
#include "database/database_provider.h"
#include "features/accounts/domain/account_model.h"

#include <QStandardPaths>
#include <QStringList>

#include <memory>

namespace ostrel::testing {

inline std::unique_ptr<ProviderContainer> containerOver(const QString &databasePath)
{
    auto container = std::make_unique<ProviderContainer>();
    container->overrideWith(ostrelDatabaseProvider, [databasePath](Ref &ref) {
        auto database = makeValue<OstrelDatabase>(databasePath);
        ref.onDispose([database = database.get()] { database->close(); });
        return database;
    });
    return container;
}

inline AccountModel storedMatrixAccount(const QString &userId, const QString &homeserver, const QString &token)
{
    return AccountModel{userId, homeserver, token, QStringLiteral("DEVICE"), std::nullopt, std::nullopt,
                        QStringLiteral("matrix"), false, QDateTime::currentDateTime()};
}

// Every warning logged from now on, as printed.
class WarningLog
{
public:
    WarningLog()
    {
        setupLogging([this](const QString &text) {
            if (text.startsWith(QLatin1String("WARNING")))
                m_lines.append(text);
        });
    }
    // A test that ends early leaves no sink behind that writes into it.
    ~WarningLog() { setupLogging(); }
    WarningLog(const WarningLog &) = delete;
    WarningLog &operator=(const WarningLog &) = delete;

    const QStringList &lines() const { return m_lines; }
    bool contains(const QString &part) const
    {
        return std::any_of(m_lines.begin(), m_lines.end(), [&](const QString &line) { return line.contains(part); });
    }
    void clear() { m_lines.clear(); }

private:
    QStringList m_lines;
};

// The application's support directory, private to the test run.
inline QString supportDirectory()
{
    QStandardPaths::setTestModeEnabled(true);
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace ostrel::testing
