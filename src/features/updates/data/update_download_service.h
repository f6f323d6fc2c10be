#pragma once

#include "core/utils/logger.h"
#include "features/updates/data/update_http_client.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace ostrel {

// A package on disk with the detached signature it was checked against.
struct DownloadedUpdate
{
    QString path;
    QByteArray signature;
};

// Downloads an update package from the update server into a folder of its
// own (0700, made once per run in the temporary directory; the file 0600)
// and keeps it only when it carries the publisher's Ed25519 signature,
// fetched first from the package's address + ".sig". A download that fails
// leaves nothing behind; a new one replaces the earlier file of its name.
class UpdateDownloadService
{
public:
    static constexpr qint64 maxSignatureBytes = 4096;

    // The bytes received so far and the expected total (negative when the
    // server gives none).
    using Progress = std::function<void(qint64 received, qint64 total)>;

    explicit UpdateDownloadService(UpdateConfig config);
    ~UpdateDownloadService();

    // The saved, verified package. Throws UpdateError: no publisher key in
    // this build, an address off the update server, a failed transfer, a
    // signature of the wrong size or one that does not match.
    QCoro::Task<DownloadedUpdate> downloadUpdate(QString address, Progress progress);

    // Whether the file still matches its signature under the publisher's key.
    bool verifies(const DownloadedUpdate &update) const;

    // The folder downloads go to; empty until the first download.
    const QString &folder() const { return m_folder; }

private:
    QString prepareFolder();

    UpdateHttpClient m_http;
    QString m_folder;
    // The folder, open and locked while it is in use, so that the start of
    // another run leaves it alone; -1 when not open.
    int m_folderLock = -1;
    Logger m_log{QStringLiteral("UpdateDownloadService")};
};

// Removes the download folders in `temporaryFolder` that an earlier run of
// this user left behind when it was killed: only real folders (never a link)
// that this user owns and that are named as the program names them, and
// none that a run still holds.
void removeAbandonedUpdateFolders(const QString &temporaryFolder);

// The plain file name a package at `url` is saved as: the last segment of its
// path with no directory part of either separator, or "ostrel-update" when
// nothing usable remains.
QString updatePackageFileName(const QUrl &url);

} // namespace ostrel
