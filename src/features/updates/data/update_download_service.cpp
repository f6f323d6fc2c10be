/*
 * Fetches a package and its detached signature, writes the package into a locked private folder
 * and returns it only after the signature verifies. The order matters: the key and the address are
 * checked before any request, and the signature is fetched before a folder or file is made. The
 * open folder descriptor carries a lock for as long as the service uses the folder. The cleanup of
 * abandoned folders asks for the same lock, so it passes over a folder still in use.
 */
#include "features/updates/data/update_download_service.h"

#include "features/updates/domain/update_error.h"

#include <QDir>
#include <QFile>

#include <sodium.h>

#include <QRegularExpression>

#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

constexpr int maxFileNameLength = 200;
const QString kFolderPrefix = QStringLiteral("ostrel-update-");

// `path` opened and locked when it is a private folder of this user (never a
// link) that no live run holds: a lock dies with its run. -1 otherwise.
int lockPrivateFolder(const QString &path)
{
    // O_NOFOLLOW makes a link fail to open. The checks below then use this descriptor rather than
    // the path, so they concern the very folder that gets locked.
    const int folder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return -1;
    struct stat status {};
    // The mask 077 keeps the group's and others' bits: 0700 gives 0 and passes, 0750 gives 050 and
    // is refused. LOCK_NB makes a folder held elsewhere fail at once instead of blocking the
    // caller.
    if (::fstat(folder, &status) == 0 && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0
        && ::flock(folder, LOCK_EX | LOCK_NB) == 0)
        return folder;
    ::close(folder);
    return -1;
}

// Works on the encoded path so that existing escapes survive: "/a%20b.pkg" becomes
// "/a%20b.pkg.sig". Only the path changes, so a query stays after it.
QUrl signatureUrl(QUrl package)
{
    const QString path = package.path(QUrl::FullyEncoded);
    package.setPath((path.isEmpty() ? QStringLiteral("/") : path) + QStringLiteral(".sig"), QUrl::StrictMode);
    return package;
}

bool signatureMatches(const QString &path, const QByteArray &signature, const QByteArray &key)
{
    QFile file(path);
    // libsodium takes bare pointers and reads fixed lengths from them, so both sizes must be right
    // before the call.
    if (signature.size() != crypto_sign_BYTES || key.size() != crypto_sign_PUBLICKEYBYTES || !file.open(QIODevice::ReadOnly))
        return false;
    // Mapped, not read: a package may be large.
    static const unsigned char nothing = 0;
    const qint64 size = file.size();
    // An empty file has nothing to map, so it is verified as zero bytes at a valid address.
    const uchar *data = size > 0 ? file.map(0, size) : &nothing;
    if (!data)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()), data,
                                       quint64(size), reinterpret_cast<const unsigned char *>(key.constData()))
        == 0;
}

} // namespace

QString updatePackageFileName(const QUrl &url)
{
    QString name = url.path(QUrl::FullyDecoded);
    // The path is already decoded, so an escaped separator is cut at as well: "/x/a%5Cb.deb" gives
    // "a\b.deb" here and "b.deb" after the next line.
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    for (QChar &c : name) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    name.truncate(maxFileNameLength);
    // "." and ".." would name a folder instead of a file in it.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("ostrel-update");
    return name;
}

void removeAbandonedUpdateFolders(const QString &temporaryFolder)
{
    // Stricter than the wildcard below: exactly the six characters that mkdtemp fills in must
    // follow the prefix.
    static const QRegularExpression madeName(QStringLiteral("^ostrel-update-[A-Za-z0-9]{6}$"));
    const QDir folder(temporaryFolder);
    for (const QString &name : folder.entryList({kFolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks)) {
        if (!madeName.match(name).hasMatch())
            continue;
        const QString path = folder.filePath(name);
        // Held until the removal is over, so no other run can lock the folder meanwhile.
        const int lock = lockPrivateFolder(path);
        if (lock < 0)
            continue;
        // Links inside are removed, never followed.
        QDir(path).removeRecursively();
        ::close(lock);
    }
}

UpdateDownloadService::UpdateDownloadService(UpdateConfig config) : m_http(std::move(config))
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

UpdateDownloadService::~UpdateDownloadService()
{
    // Kept while it holds a verified package, which the system may still be
    // opening; the next run clears it.
    if (m_folderLock >= 0)
        ::close(m_folderLock);
    // rmdir removes only an empty folder, so one with a package in it stays.
    if (!m_folder.isEmpty())
        QDir().rmdir(m_folder);
}

QCoro::Task<DownloadedUpdate> UpdateDownloadService::downloadUpdate(QString address, Progress progress)
{
    const UpdateConfig &config = m_http.config();
    if (config.publisherKey.size() != crypto_sign_PUBLICKEYBYTES)
        throw UpdateError(QStringLiteral("this build has no publisher key to check updates with"));
    const QUrl url(address, QUrl::StrictMode);
    if (!config.isOnServer(url))
        throw UpdateError(address + QStringLiteral(" is not an https address on the update server"));

    DownloadedUpdate update;
    update.signature = co_await m_http.getAll(signatureUrl(url), maxSignatureBytes, config.downloadTimeout);
    if (update.signature.size() != crypto_sign_BYTES)
        throw UpdateError(QStringLiteral("the signature file holds %1 bytes, not the %2 of an Ed25519 signature")
                              .arg(update.signature.size())
                              .arg(crypto_sign_BYTES));

    update.path = prepareFolder() + QLatin1Char('/') + updatePackageFileName(url);
    // NewOnly below refuses an existing file, so an earlier download of the same name has to go
    // first.
    QFile::remove(update.path);
    QFile file(update.path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw UpdateError(QStringLiteral("could not create ") + update.path + QStringLiteral(": ") + file.errorString());
    UpdateTransfer transfer;
    transfer.limit = config.maxPackageBytes;
    transfer.stallTimeout = config.downloadTimeout;
    // A short write counts as a failure, which makes get() throw. `file` is captured by reference
    // and lives in the coroutine's frame until the transfer has ended.
    transfer.write = [&file](const QByteArray &piece) { return file.write(piece) == piece.size(); };
    transfer.progress = std::move(progress);
    qint64 received = 0;
    try {
        received = co_await m_http.get(url, std::move(transfer));
    } catch (const UpdateError &) {
        file.remove();
        throw;
    }
    // QFile buffers its writes, so a full disk may show only here, after every piece was accepted.
    if (!file.flush()) {
        file.remove();
        throw UpdateError(QStringLiteral("could not write ") + update.path + QStringLiteral(": ") + file.errorString());
    }
    file.close();
    // Reads the file back from disk by its path, so it must come after the flush and the close.
    if (!verifies(update)) {
        QFile::remove(update.path);
        throw UpdateError(QStringLiteral("the package does not carry the publisher's signature, so it was deleted"));
    }
    m_log.info(QStringLiteral("Downloaded update to %1 (%2 bytes)").arg(update.path).arg(received));
    co_return update;
}

// Maps and checks the file anew on each call, and gives false when it can no longer be opened.
bool UpdateDownloadService::verifies(const DownloadedUpdate &update) const
{
    return signatureMatches(update.path, update.signature, m_http.config().publisherKey);
}

QString UpdateDownloadService::prepareFolder()
{
    // The folder may have been deleted during the run; then a new one is made and the old lock is
    // released below.
    if (!m_folder.isEmpty() && QDir(m_folder).exists())
        return m_folder;
    // mkdtemp(3) makes the folder 0700 under a name nobody could take first.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + kFolderPrefix + QStringLiteral("XXXXXX"));
    // mkdtemp overwrites the six X's in place, so `pattern` holds the real name afterwards.
    if (!::mkdtemp(pattern.data()))
        throw UpdateError(QStringLiteral("could not make a private folder in ") + QDir::tempPath());
    m_folder = QFile::decodeName(pattern);
    if (m_folderLock >= 0)
        ::close(m_folderLock);
    m_folderLock = lockPrivateFolder(m_folder);
    return m_folder;
}

} // namespace ostrel
