#pragma once

#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/settings/presentation/providers/settings_provider.h"

#include <QTemporaryDir>

namespace ostrel::testing {

// A container over a new database file in `directory`, its settings loaded:
// the timelines follow them, and a load still running when the container
// ends would outlive it.
inline std::unique_ptr<ProviderContainer> loadedContainerIn(const QTemporaryDir &directory)
{
    static int run = 0;
    auto container = containerOver(directory.filePath(QStringLiteral("app%1.sqlite").arg(++run)));
    await(container->read(settingsProvider)->whenLoaded());
    return container;
}

} // namespace ostrel::testing
