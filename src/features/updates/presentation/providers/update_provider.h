#pragma once

#include "core/providers/provider_container.h"
#include "core/utils/app_version_provider.h"
#include "core/utils/logger.h"
#include "features/updates/data/update_download_service.h"
#include "features/updates/data/update_repository_impl.h"
#include "features/updates/domain/update_repository.h"
#include "features/updates/domain/update_state.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace ostrel {

// The self-update's state for the banner and the settings screen: the
// launch check (only while the user allows update checks), the forced
// check ("Check now"), the download of the announced package and handing it
// to the system once it proves to be the publisher's.
//
// One download runs at a time: Download while one runs, or a forced check
// during one, leaves it alone. A check's answer stays in `lastCheck` and
// `lastCheckError` (why it failed), announced by `checkFinished`, so that a
// failed check is never taken for "up to date".
class UpdateNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ostrel::UpdateStatus status READ status NOTIFY changed)
    // Of the announced update: its version text and changelog ("" for none).
    Q_PROPERTY(QString version READ version NOTIFY changed)
    Q_PROPERTY(QString changelog READ changelog NOTIFY changed)
    Q_PROPERTY(double downloadProgress READ downloadProgress NOTIFY changed)
    Q_PROPERTY(QString downloadedFilePath READ downloadedFilePath NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool dismissed READ dismissed NOTIFY changed)
    Q_PROPERTY(ostrel::UpdateCheckOutcome lastCheck READ lastCheck NOTIFY checkFinished)
    Q_PROPERTY(QString lastCheckError READ lastCheckError NOTIFY checkFinished)

public:
    // Answers, once the stored settings are loaded, whether the user allows
    // update checks.
    using ChecksEnabled = std::function<QCoro::Task<bool>()>;
    // Hands a file to the system to open; false when the system could not.
    using FileOpener = std::function<bool(const QString &path)>;

    UpdateNotifier(ChecksEnabled checksEnabled, std::shared_ptr<UpdateRepository> repository,
                   std::shared_ptr<UpdateDownloadService> downloads, FileOpener open, QObject *parent = nullptr);

    const UpdateState &state() const { return m_state; }
    UpdateStatus status() const { return m_state.status; }
    QString version() const;
    QString changelog() const;
    double downloadProgress() const { return m_state.downloadProgress; }
    QString downloadedFilePath() const { return m_state.downloadedFilePath.value_or(QString()); }
    QString error() const { return m_state.error.value_or(QString()); }
    bool dismissed() const { return m_state.dismissed; }
    UpdateCheckOutcome lastCheck() const { return m_lastCheck; }
    const QString &lastCheckError() const { return m_lastCheckError; }

    // The launch check. Never throws; logs "Update check disabled in
    // settings" and changes nothing when checks are off.
    QCoro::Task<> checkForUpdate();
    // Checks now, whatever the setting, and shows the banner again.
    Q_INVOKABLE void forceCheck();
    // Downloads the announced package; Retry after a failure.
    Q_INVOKABLE void downloadAndInstall();
    // Hands the downloaded package to the system, after checking again that
    // it is the publisher's.
    Q_INVOKABLE void openDownloadedFile();
    // Hides the banner until the next forced check.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();
    void checkFinished();

private:
    QCoro::Task<> check(bool forced);
    QCoro::Task<> download(QString address);
    void finishCheck(const UpdateCheckResult &result);
    void fail(const QString &error);
    void setState(const UpdateState &state);

    ChecksEnabled m_checksEnabled;
    std::shared_ptr<UpdateRepository> m_repository;
    std::shared_ptr<UpdateDownloadService> m_downloads;
    FileOpener m_open;
    UpdateState m_state;
    std::optional<DownloadedUpdate> m_downloaded;
    bool m_checking = false;
    bool m_downloading = false;
    UpdateCheckOutcome m_lastCheck = UpdateCheckOutcome::None;
    QString m_lastCheckError;
    Logger m_log{QStringLiteral("UpdateProvider")};
};

QCoro::Task<bool> updateChecksEnabled(ProviderContainer &container);

// Opens `path` with the desktop's handler for its type.
bool openWithSystem(const QString &path);

inline const Provider<UpdateConfig> updateConfigProvider{"updateConfigProvider", [](Ref &) {
    return std::make_shared<UpdateConfig>(UpdateConfig::fromBuild());
}};

inline const Provider<UpdateRepository> updateRepositoryProvider{"updateRepositoryProvider", [](Ref &ref) {
    return std::make_shared<UpdateRepositoryImpl>(*ref.watch(updateConfigProvider), ref.watch(packageInfoProvider)->buildNumber);
}};

inline const Provider<UpdateDownloadService> updateDownloadServiceProvider{"updateDownloadServiceProvider", [](Ref &ref) {
    return std::make_shared<UpdateDownloadService>(*ref.watch(updateConfigProvider));
}};

inline const Provider<UpdateNotifier> updateProvider{"updateProvider", [](Ref &ref) {
    auto *container = &ref.container();
    return makeValue<UpdateNotifier>([container] { return updateChecksEnabled(*container); },
                                     ref.read(updateRepositoryProvider), ref.read(updateDownloadServiceProvider),
                                     openWithSystem);
}};

} // namespace ostrel
