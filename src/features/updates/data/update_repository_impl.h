#pragma once

#include "core/utils/logger.h"
#include "features/updates/data/update_http_client.h"
#include "features/updates/domain/update_repository.h"

namespace ostrel {

// Fetches the manifest from the update server and compares its build
// number with the installed one.
class UpdateRepositoryImpl : public UpdateRepository
{
public:
    // The largest manifest read; a larger one fails the check.
    static constexpr qint64 maxManifestBytes = 256 * 1024;

    // `installedBuild` as the package information gives it: a decimal
    // number, read as 0 when it is not one.
    UpdateRepositoryImpl(UpdateConfig config, const QString &installedBuild);

    QCoro::Task<UpdateCheckResult> checkForUpdate() override;

private:
    QCoro::Task<UpdateCheckResult> check();

    UpdateHttpClient m_http;
    qint64 m_installedBuild = 0;
    Logger m_log{QStringLiteral("UpdateRepository")};
};

} // namespace ostrel
