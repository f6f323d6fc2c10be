#pragma once

// The self-update's notifier over the real repository and download service
// of a configuration (the stand-in server's), with a file opener that only
// records what it was handed.

#include "features/updates/presentation/providers/update_provider.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

namespace ostrel::testing {

struct UpdateRig
{
    std::shared_ptr<UpdateDownloadService> downloads;
    std::shared_ptr<UpdateNotifier> notifier;
    QStringList opened; // every path handed to the system, in order
};

inline std::unique_ptr<UpdateRig> updateRigOver(const UpdateConfig &config, const QString &installedBuild = QStringLiteral("5"),
                                               UpdateNotifier::ChecksEnabled checksEnabled = {})
{
    if (!checksEnabled)
        checksEnabled = []() -> QCoro::Task<bool> { co_return true; };
    auto rig = std::make_unique<UpdateRig>();
    rig->downloads = std::make_shared<UpdateDownloadService>(config);
    QStringList *opened = &rig->opened;
    rig->notifier = makeValue<UpdateNotifier>(std::move(checksEnabled), std::make_shared<UpdateRepositoryImpl>(config, installedBuild),
                                              rig->downloads, [opened](const QString &path) {
                                                  opened->append(path);
                                                  return true;
                                              });
    return rig;
}

// Runs a forced check to its end.
inline bool forceCheck(UpdateNotifier &notifier)
{
    QSignalSpy finished(&notifier, &UpdateNotifier::checkFinished);
    notifier.forceCheck();
    return !finished.isEmpty() || finished.wait(15000);
}

inline bool waitForStatus(UpdateNotifier &notifier, UpdateStatus status, int timeoutMs = 15000)
{
    return QTest::qWaitFor([&] { return notifier.status() == status; }, timeoutMs);
}

// The names of the files in `folder` (none when it does not exist).
inline QStringList filesIn(const QString &folder)
{
    return folder.isEmpty() ? QStringList() : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace ostrel::testing
