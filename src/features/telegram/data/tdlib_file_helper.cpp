/*
 * Fetches files through TDLib and checks each one before its path is handed out. A request goes
 * from downloadFile(), which joins callers asking for the same file, to fetch(), which waits for a
 * slot and asks TDLib, and then to accepted(), whose checks run on a pool thread. m_inFlight and
 * m_waiting share out the slots, and release() either frees one or passes it on. downloadFile()
 * and fetch() hold a QPointer to the helper and look at it after waiting, because the helper may
 * be destroyed meanwhile.
 */
#include "features/telegram/data/tdlib_file_helper.h"

#include "core/providers/async_value.h"
#include "features/telegram/data/telegram_message_content.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace ostrel {

namespace {

// RIFF is a container for sound and video too, so the format name at bytes 8 to 11 must also say
// WEBP.
bool isPicture(const QByteArray &head)
{
    return head.startsWith("\xFF\xD8\xFF") || head.startsWith("\x89PNG\r\n\x1A\n") || head.startsWith("GIF8")
           || (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP");
}

// The first four bytes hold the size of the box, which varies, so the signature is looked for at
// offset 4.
bool isIsoMedia(const QByteArray &head)
{
    return head.mid(4, 4) == "ftyp";
}

// GIF is accepted here as well as in isPicture(), so an animation passes under either an image or
// a video MIME type.
bool isMovingPicture(const QByteArray &head)
{
    return isIsoMedia(head) || head.startsWith("\x1A\x45\xDF\xA3") || head.startsWith("GIF8");
}

bool isSound(const QString &mimetype, const QByteArray &head)
{
    if (mimetype == QLatin1String("audio/ogg"))
        return head.startsWith("OggS");
    // An MP3 file starts with an ID3 tag or directly with a frame, whose first eleven bits are
    // set. 0xFF 0xFB passes, as 0xFB & 0xE0 is 0xE0; 0xFF 0xD8, the start of a JPEG, fails with
    // 0xC0.
    if (mimetype == QLatin1String("audio/mpeg"))
        return head.startsWith("ID3") || (head.size() > 1 && quint8(head.at(0)) == 0xFF && (quint8(head.at(1)) & 0xE0) == 0xE0);
    if (mimetype == QLatin1String("audio/mp4") || mimetype == QLatin1String("audio/x-m4a"))
        return isIsoMedia(head);
    // Other audio types have no signature here and are taken as they are.
    return true;
}

std::optional<qint64> numberAt(const QJsonObject &object, const QString &key)
{
    return tdLibInteger(object.value(key));
}

// What the checks of one file found.
struct FileCheck
{
    enum class Verdict { Accepted, Outside, NotRegular, WrongContent };
    Verdict verdict = Verdict::Outside;
    QString realPath;
};

// Tests run from the cheapest to the one that needs the content: place, kind of file, then
// signature. The verdict names the first test that failed.
FileCheck checkFile(const QString &path, const QString &mimetype, const QString &filesDirectory, const QSet<QString> &sent)
{
    // Both paths are resolved through links and "..", so a link inside the directory that points
    // elsewhere counts as outside. A path that does not exist resolves to an empty string and is
    // refused.
    const QString root = QFileInfo(filesDirectory).canonicalFilePath();
    const QString real = QFileInfo(path).canonicalFilePath();
    // The added slash keeps "/data/files2/a" from passing as inside "/data/files".
    const bool inside = !root.isEmpty() && !real.isEmpty() && real.startsWith(root + QLatin1Char('/'));
    // A sent file is excused from the place test alone; the two tests below still apply to it.
    if (!inside && (real.isEmpty() || !sent.contains(real)))
        return {FileCheck::Verdict::Outside, real};
    if (!TdLibFileHelper::headOfRegularFile(real))
        return {FileCheck::Verdict::NotRegular, real};
    if (!TdLibFileHelper::contentMatches(real, mimetype))
        return {FileCheck::Verdict::WrongContent, real};
    return {FileCheck::Verdict::Accepted, real};
}

// Takes its arguments by value so that the worker uses copies and nothing of the helper, which may
// be gone before the check ends.
QFuture<FileCheck> checkFileOffThread(QString path, QString mimetype, QString filesDirectory, QSet<QString> sent)
{
    // Shared because the pool's function object must be copyable, while QPromise can only be
    // moved.
    auto promise = std::make_shared<QPromise<FileCheck>>();
    QFuture<FileCheck> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, path = std::move(path), mimetype = std::move(mimetype),
                                          filesDirectory = std::move(filesDirectory), sent = std::move(sent)] {
        promise->addResult(checkFile(path, mimetype, filesDirectory, sent));
        promise->finish();
    });
    return future;
}

} // namespace

// The client is held weakly, so the helper does not keep it alive. Without a client there is no
// progress, and fetch() ends with none.
TdLibFileHelper::TdLibFileHelper(std::shared_ptr<TdLibClient> client, QString filesDirectory, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_filesDirectory(std::move(filesDirectory))
{
    if (client)
        connect(client.get(), &TdLibClient::update, this, &TdLibFileHelper::followProgress);
}

TdLibFileHelper::~TdLibFileHelper()
{
    // Wakes the fetches still queued for a slot, which would otherwise stay suspended. The queue
    // is emptied first, so it is not changed while being walked.
    for (const std::shared_ptr<CompletionSignal> &waiting : std::exchange(m_waiting, {}))
        waiting->complete();
}

// With four downloads running and a fifth waiting, the end of one starts the fifth and the count
// stays 4; with none waiting it falls to 3.
void TdLibFileHelper::release()
{
    if (m_waiting.empty()) {
        --m_inFlight;
        return;
    }
    const std::shared_ptr<CompletionSignal> next = m_waiting.front();
    m_waiting.pop_front();
    next->complete();
}

std::optional<QByteArray> TdLibFileHelper::headOfRegularFile(const QString &path)
{
    // Opened without waiting: a FIFO's open would wait for a writer.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status{};
    std::optional<QByteArray> head;
    // Asked of the open descriptor, so the kind checked is that of the very file read below.
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        QByteArray bytes(16, '\0');
        const ssize_t read = ::read(descriptor, bytes.data(), bytes.size());
        // An empty file gives an empty head, which differs from none: it is still a regular file.
        if (read >= 0)
            head = bytes.left(read);
    }
    ::close(descriptor);
    return head;
}

bool TdLibFileHelper::contentMatches(const QString &path, const QString &mimetype)
{
    // Read before the MIME type is looked at, so even an empty type demands a readable regular
    // file.
    const std::optional<QByteArray> read = headOfRegularFile(path);
    if (!read)
        return false;
    if (mimetype.isEmpty())
        return true;
    const QByteArray &head = *read;
    // An animated sticker is gzip data, hence the gzip signature.
    if (mimetype == QLatin1String("application/x-tgsticker"))
        return head.startsWith("\x1F\x8B");
    if (mimetype.startsWith(QLatin1String("image/")))
        return isPicture(head);
    if (mimetype.startsWith(QLatin1String("video/")))
        return isMovingPicture(head);
    if (mimetype.startsWith(QLatin1String("audio/")))
        return isSound(mimetype, head);
    return true;
}

QCoro::Task<std::optional<QString>> TdLibFileHelper::accepted(QString path, QString mimetype) const
{
    // The logger and the arguments are copies, and no member is used after the wait below, so the
    // helper may be destroyed during the check.
    const Logger log = m_log;
    QFuture<FileCheck> checking = checkFileOffThread(path, mimetype, m_filesDirectory, m_sent);
    const FileCheck check = co_await checking;
    switch (check.verdict) {
    case FileCheck::Verdict::Accepted:
        // The resolved path is returned, not the one passed in, so the caller opens what was
        // checked.
        co_return check.realPath;
    case FileCheck::Verdict::Outside:
        log.warning(QStringLiteral("Refused a file outside TDLib's files directory: ") + path);
        break;
    case FileCheck::Verdict::NotRegular:
        log.warning(QStringLiteral("Refused a file that is no regular file: ") + path);
        break;
    case FileCheck::Verdict::WrongContent:
        log.warning(QStringLiteral("Refused a file that is not ") + mimetype + QStringLiteral(": ") + path);
        break;
    }
    co_return std::nullopt;
}

void TdLibFileHelper::acceptSent(const QString &path)
{
    // Stored resolved, because checkFile() compares resolved paths. A file that does not exist
    // adds nothing.
    if (const QString real = QFileInfo(path).canonicalFilePath(); !real.isEmpty())
        m_sent.insert(real);
}

QCoro::Task<std::optional<QString>> TdLibFileHelper::downloadFile(qint64 fileId, QString mimetype)
{
    const QPointer<TdLibFileHelper> self(this);
    std::shared_ptr<SharedDownload> download = m_running.value(fileId);
    if (download) {
        // The caller that started the download fills in the path before it completes this signal.
        co_await download->done.wait();
    } else {
        download = std::make_shared<SharedDownload>();
        m_running.insert(fileId, download);
        download->path = co_await fetch(fileId);
        // Taken out before the waiters are woken, so a request made from then on starts a new
        // download.
        if (self)
            m_running.remove(fileId);
        download->done.complete();
    }
    if (!self || !download->path)
        co_return std::nullopt;
    // Callers share the download but not the check: each one's own MIME type is applied.
    const std::optional<QString> path = co_await accepted(*download->path, mimetype);
    co_return path;
}

QCoro::Task<std::optional<QString>> TdLibFileHelper::fetch(qint64 fileId)
{
    const QPointer<TdLibFileHelper> self(this);
    // Each way out below, except when the helper is gone, must call release() once, or the slot is
    // lost.
    if (m_inFlight >= maxInFlight) {
        // The finishing download hands its slot over: the count stays.
        const auto turn = std::make_shared<CompletionSignal>();
        m_waiting.push_back(turn);
        co_await turn->wait();
        if (!self)
            co_return std::nullopt;
    } else {
        ++m_inFlight;
    }
    const std::shared_ptr<TdLibClient> client = m_client.lock();
    if (!client) {
        release();
        co_return std::nullopt;
    }
    // Lets followProgress() pass on updates for this file until the download ends.
    m_downloading.insert(fileId);
    std::optional<QString> path;
    try {
        const QJsonObject request{{QStringLiteral("@type"), QStringLiteral("downloadFile")}, {QStringLiteral("file_id"), fileId},
                                  {QStringLiteral("priority"), 16},                        {QStringLiteral("synchronous"), true}};
        const QJsonObject file = co_await client->send(request, downloadTimeout);
        // A missing "local" is left to the call below; one of another type is an error, caught and
        // logged here as a failed download.
        if (!file.value(QStringLiteral("local")).isUndefined() && !file.value(QStringLiteral("local")).isObject())
            throw std::invalid_argument("the file's \"local\" is no object");
        path = TelegramMessageContent::completedPathOf(file);
    } catch (...) {
        const QString error = describeException(std::current_exception());
        if (self)
            m_log.warning(QStringLiteral("Failed to download file ") + QString::number(fileId) + QStringLiteral(": ") + error);
    }
    if (!self)
        co_return std::nullopt;
    m_downloading.remove(fileId);
    release();
    co_return path;
}

void TdLibFileHelper::followProgress(const QJsonObject &update)
{
    if (update.value(QStringLiteral("@type")).toString() != QLatin1String("updateFile"))
        return;
    const QJsonObject file = update.value(QStringLiteral("file")).toObject();
    const std::optional<qint64> id = numberAt(file, QStringLiteral("id"));
    // The client reports on files of all origins; those this helper is not downloading are
    // dropped.
    if (!id || !m_downloading.contains(*id))
        return;
    const qint64 done = numberAt(file.value(QStringLiteral("local")).toObject(), QStringLiteral("downloaded_size")).value_or(0);
    // The plain size stands in only when no expected size can be read; an expected size of 0 stays
    // 0.
    const qint64 total = numberAt(file, QStringLiteral("expected_size")).value_or(numberAt(file, QStringLiteral("size")).value_or(0));
    Q_EMIT progress(*id, done, total);
}

} // namespace ostrel
