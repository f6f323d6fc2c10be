#pragma once

// Helpers of the account and sign-in tests: a container over a database file
// of the test's own, accounts to store, and the warnings logged.

#include "core/utils/logger.h"
#include "database/database_provider.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/accounts/domain/account_model.h"

#include <QStandardPaths>
#include <QTest>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <utility>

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

// Ends a container once the account restore that reading it may have started
// is over: the restore goes on by itself and must not outlive its container.
inline void endContainer(std::unique_ptr<ProviderContainer> &container)
{
    if (container && container->contains(appInitializationProvider)) {
        const auto initialization = container->read(appInitializationProvider);
        QTRY_VERIFY_WITH_TIMEOUT(!initialization->isLoading(), 30000);
    }
    container.reset();
}

inline AccountModel storedMatrixAccount(const QString &userId, const QString &homeserver, const QString &token)
{
    return AccountModel{userId, homeserver, token, QStringLiteral("DEVICE"), std::nullopt, std::nullopt,
                        QStringLiteral("matrix"), false, QDateTime::currentDateTime()};
}

// Every line logged from now on that begins with `prefix` (every line
// without one), as printed.
class LogLines
{
public:
    explicit LogLines(QString prefix = {})
        : m_prefix(std::move(prefix))
    {
        setupLogging([this](const QString &text) {
            if (text.startsWith(m_prefix))
                m_lines.append(text);
        });
    }
    // A test that ends early leaves no sink behind that writes into it.
    ~LogLines() { setupLogging(); }
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;

    const QStringList &lines() const { return m_lines; }
    bool contains(const QString &part) const { return count(part) > 0; }
    int count(const QString &part) const
    {
        return int(std::count_if(m_lines.begin(), m_lines.end(), [&](const QString &line) { return line.contains(part); }));
    }
    QString all() const { return m_lines.join(QLatin1Char('\n')); }
    void clear() { m_lines.clear(); }

private:
    QString m_prefix;
    QStringList m_lines;
};

// Every warning logged from now on, as printed.
class WarningLog : public LogLines
{
public:
    WarningLog()
        : LogLines(QStringLiteral("WARNING"))
    {
    }
};

// The application's support directory, private to the test run.
inline QString supportDirectory()
{
    QStandardPaths::setTestModeEnabled(true);
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace ostrel::testing
