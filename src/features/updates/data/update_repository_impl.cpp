/*
 * Decides whether the update server announces a newer build than the installed one. check()
 * fetches the manifest, parses it and compares build numbers, letting any UpdateError escape;
 * checkForUpdate() awaits it and turns that error into a Failed result with its message.
 */
#include "features/updates/data/update_repository_impl.h"

#include "features/updates/data/update_manifest.h"
#include "features/updates/domain/update_error.h"

namespace ostrel {

UpdateRepositoryImpl::UpdateRepositoryImpl(UpdateConfig config, const QString &installedBuild)
    : m_http(std::move(config))
{
    bool isNumber = false;
    const qint64 build = installedBuild.toLongLong(&isNumber, 10);
    // With 0 installed, a manifest announcing build 1 or later counts as an update.
    m_installedBuild = isNumber ? build : 0;
}

QCoro::Task<UpdateCheckResult> UpdateRepositoryImpl::checkForUpdate()
{
    UpdateCheckResult result;
    try {
        result = co_await check();
    } catch (const UpdateError &error) {
        result.outcome = UpdateCheckOutcome::Failed;
        result.error = error.message();
        m_log.warning(QStringLiteral("Update check failed: ") + result.error);
    }
    co_return result;
}

QCoro::Task<UpdateCheckResult> UpdateRepositoryImpl::check()
{
    if (m_http.config().server.isEmpty())
        throw UpdateError(QStringLiteral("no update server is set in this build"));
    const QByteArray manifest
        = co_await m_http.getAll(m_http.config().manifestUrl(), maxManifestBytes, m_http.config().manifestTimeout);
    const UpdateInfo info = parseUpdateManifest(manifest);
    UpdateCheckResult result;
    // Equal builds are up to date: 42 against 42 ends here with the default outcome, 42 against 43
    // goes on to Available.
    if (m_installedBuild >= info.buildNumber) {
        m_log.info(QStringLiteral("App is up to date (local=%1, remote=%2)").arg(m_installedBuild).arg(info.buildNumber));
        co_return result;
    }
    result.outcome = UpdateCheckOutcome::Available;
    result.info = info;
    co_return result;
}

} // namespace ostrel
