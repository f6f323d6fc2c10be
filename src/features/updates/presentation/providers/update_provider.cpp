#include "features/updates/presentation/providers/update_provider.h"

#include "features/settings/presentation/providers/settings_provider.h"
#include "features/updates/domain/update_error.h"

#include <QDesktopServices>
#include <QFile>
#include <QPointer>
#include <QUrl>

namespace ostrel {

UpdateNotifier::UpdateNotifier(ChecksEnabled checksEnabled, std::shared_ptr<UpdateRepository> repository,
                               std::shared_ptr<UpdateDownloadService> downloads, FileOpener open, QObject *parent)
    : QObject(parent)
    , m_checksEnabled(std::move(checksEnabled))
    , m_repository(std::move(repository))
    , m_downloads(std::move(downloads))
    , m_open(std::move(open))
{
}

QString UpdateNotifier::version() const
{
    return m_state.info ? m_state.info->version : QString();
}

QString UpdateNotifier::changelog() const
{
    return m_state.info ? m_state.info->changelog.value_or(QString()) : QString();
}

QCoro::Task<> UpdateNotifier::checkForUpdate()
{
    QPointer<UpdateNotifier> self(this);
    const bool enabled = co_await m_checksEnabled();
    if (!self)
        co_return;
    if (!enabled) {
        m_log.info(QStringLiteral("Update check disabled in settings"));
        co_return;
    }
    co_await check(false);
}

void UpdateNotifier::forceCheck()
{
    check(true);
}

QCoro::Task<> UpdateNotifier::check(bool forced)
{
    if (m_downloading) {
        // The update being downloaded is the answer; a second download of
        // it into the same file is never started.
        finishCheck(UpdateCheckResult{UpdateCheckOutcome::Available, m_state.info, {}});
        co_return;
    }
    UpdateState checking = m_state;
    checking.status = UpdateStatus::Checking;
    checking.dismissed = checking.dismissed && !forced;
    setState(checking);
    if (m_checking)
        co_return; // the check under way answers both
    m_checking = true;
    QPointer<UpdateNotifier> self(this);
    const std::shared_ptr<UpdateRepository> repository = m_repository;
    const UpdateCheckResult result = co_await repository->checkForUpdate();
    if (!self)
        co_return;
    m_checking = false;
    UpdateState next;
    if (result.info) {
        m_log.info(QStringLiteral("Update available: v%1 (build %2)").arg(result.info->version).arg(result.info->buildNumber));
        next.status = UpdateStatus::Available;
        next.info = result.info;
    }
    m_downloaded.reset();
    setState(next);
    finishCheck(result);
}

void UpdateNotifier::finishCheck(const UpdateCheckResult &result)
{
    m_lastCheck = result.outcome;
    m_lastCheckError = result.error;
    Q_EMIT checkFinished();
}

void UpdateNotifier::downloadAndInstall()
{
    if (!m_state.info || m_downloading || m_checking)
        return;
    const QString address = m_state.info->linuxUrl.value_or(QString());
    if (address.isEmpty()) {
        fail(QStringLiteral("No download URL for this platform"));
        return;
    }
    download(address);
}

QCoro::Task<> UpdateNotifier::download(QString address)
{
    m_downloading = true;
    UpdateState downloading = m_state;
    downloading.status = UpdateStatus::Downloading;
    downloading.downloadProgress = 0.0;
    downloading.downloadedFilePath.reset();
    downloading.error.reset();
    setState(downloading);

    QPointer<UpdateNotifier> self(this);
    const std::shared_ptr<UpdateDownloadService> downloads = m_downloads;
    const UpdateDownloadService::Progress progress = [self](qint64 received, qint64 total) {
        if (!self || total <= 0)
            return;
        UpdateState next = self->m_state;
        next.downloadProgress = double(received) / double(total);
        self->setState(next);
    };
    std::optional<DownloadedUpdate> downloaded;
    QString failure;
    try {
        downloaded = co_await downloads->downloadUpdate(address, progress);
    } catch (const UpdateError &error) {
        failure = error.message();
    }
    if (!self)
        co_return;
    m_downloading = false;
    if (!downloaded) {
        m_log.warning(QStringLiteral("Download failed: ") + failure);
        fail(QStringLiteral("Download failed: ") + failure);
        co_return;
    }
    m_downloaded = downloaded;
    UpdateState done = m_state;
    done.status = UpdateStatus::Downloaded;
    done.downloadProgress = 1.0;
    done.downloadedFilePath = downloaded->path;
    setState(done);
}

void UpdateNotifier::openDownloadedFile()
{
    if (!m_downloaded || m_downloading)
        return;
    const QString path = m_downloaded->path;
    // The file is checked again right before it is opened: nothing but the
    // publisher's package is ever handed to the system.
    if (!m_downloads->verifies(*m_downloaded)) {
        QFile::remove(path);
        m_downloaded.reset();
        m_log.warning(QStringLiteral("Update failed verification: ") + path);
        fail(QStringLiteral("The downloaded update failed verification, so it was deleted and not opened"));
        return;
    }
    const bool opened = m_open(path);
    m_log.info(QStringLiteral("Opened update %1: %2").arg(path, opened ? QStringLiteral("done") : QStringLiteral("failed")));
    if (!opened)
        fail(QStringLiteral("The system could not open the downloaded update"));
}

void UpdateNotifier::dismiss()
{
    UpdateState next = m_state;
    next.dismissed = true;
    setState(next);
}

void UpdateNotifier::fail(const QString &error)
{
    UpdateState next = m_state;
    next.status = UpdateStatus::Error;
    next.error = error;
    setState(next);
}

void UpdateNotifier::setState(const UpdateState &state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT changed();
}

QCoro::Task<bool> updateChecksEnabled(ProviderContainer &container)
{
    // The user's choice is known only once the stored settings are read.
    const auto settings = container.read(settingsProvider);
    co_await settings->whenLoaded();
    co_return settings->value().checkForUpdates;
}

bool openWithSystem(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace ostrel
