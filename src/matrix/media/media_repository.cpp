/*
 * Uploads and downloads Matrix media through the transport, in memory or by way of files. Both
 * upload overloads meet in send, which checks the size against the server's limit from config
 * before posting. In-memory downloads and thumbnails turn the mxc address into an HTTP one and go
 * through fetch. Downloads to files are written beside the target under a temporary name and
 * renamed only when complete, so a failed transfer leaves no partial file at the target path.
 */
#include "matrix/media/media_repository.h"

#include "matrix/e2ee/attachment_crypto.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/media/mxc.h"

#include <QFile>

namespace ostrel::matrix {

QCoro::Task<MediaConfig> MediaRepository::config()
{
    // Asked once and then answered from m_config. That is set only after the request succeeds, so
    // a failure is not remembered and the next call asks again.
    if (m_config)
        co_return *m_config;
    HttpRequest request = HttpRequest::get(ApiPath::clientV1().lit(u"media/config"));
    const QJsonObject answer = co_await m_transport.sendJson(std::move(request));
    MediaConfig config;
    const QJsonValue limit = answer.value(QLatin1String("m.upload.size"));
    if (limit.isDouble())
        config.uploadSizeLimit = limit.toInteger();
    m_config = config;
    co_return config;
}

QCoro::Task<QString> MediaRepository::upload(QByteArray data, QString fileName, QString contentType)
{
    HttpRequest request;
    // Read before the move, which leaves `data` without its bytes.
    const qint64 size = data.size();
    request.body = std::move(data);
    co_return co_await send(std::move(request), size, std::move(fileName), std::move(contentType));
}

QCoro::Task<QString> MediaRepository::upload(QIODevice *source, QString fileName, QString contentType)
{
    HttpRequest request;
    // The request only points to the device, so the caller keeps it open and alive until the task
    // ends.
    request.bodyDevice = source;
    co_return co_await send(std::move(request), source->size(), std::move(fileName), std::move(contentType));
}

QCoro::Task<QString> MediaRepository::send(HttpRequest request, qint64 size, QString fileName, QString contentType)
{
    const MediaConfig limits = co_await config();
    // Without a limit nothing is checked. A file exactly at the limit passes: with a limit of 100,
    // 100 bytes go through and 101 throw.
    if (limits.uploadSizeLimit && size > *limits.uploadSizeLimit)
        throw MatrixError::protocol(QStringLiteral("%1 is %2 bytes, more than the server's upload limit of %3 bytes")
                                        .arg(fileName.isEmpty() ? QStringLiteral("The file") : fileName)
                                        .arg(size).arg(*limits.uploadSizeLimit));
    QUrlQuery query;
    if (!fileName.isEmpty())
        addQueryValue(query, QStringLiteral("filename"), fileName);
    request.method = "POST";
    request.path = ApiPath::mediaV3().lit(u"upload");
    request.query = query;
    request.contentType = contentType.isEmpty() ? QByteArray("application/octet-stream") : contentType.toUtf8();
    const QJsonObject answer = co_await m_transport.sendJson(std::move(request));
    const QString uri = answer.value(QLatin1String("content_uri")).toString();
    if (!MxcUri::parse(uri))
        throw MatrixError::parse(QStringLiteral("the upload answer has no usable \"content_uri\""));
    co_return uri;
}

QCoro::Task<DownloadedMedia> MediaRepository::download(QString mxc)
{
    // Worked out before `mxc` is moved; fetch needs the text for its error when there is no URL.
    const std::optional<QString> url = mxcToHttpUrl(mxc, m_transport.homeserver());
    co_return co_await fetch(url, std::move(mxc));
}

QCoro::Task<QByteArray> MediaRepository::downloadEncrypted(QJsonObject file)
{
    const DownloadedMedia downloaded = co_await download(file.value(QLatin1String("url")).toString());
    co_return e2ee::decryptAttachment(downloaded.data, file);
}

namespace {

// Opening creates the file, and the permissions then narrow it to its owner before the callers
// write to it.
bool openPrivate(QFile &file, QIODevice::OpenMode mode)
{
    return file.open(mode) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QUrl downloadAddress(const QString &mxc, const QUrl &homeserver)
{
    const std::optional<QString> url = mxcToHttpUrl(mxc, homeserver);
    if (!url)
        throw MatrixError::protocol(QStringLiteral("not a content address: %1").arg(mxc));
    return QUrl(*url, QUrl::StrictMode);
}

// Puts the finished `part` in the place of `path`, or removes it.
void replaceWith(QFile &part, const QString &path)
{
    part.close();
    // QFile::rename does not overwrite, so an existing file has to go first.
    QFile::remove(path);
    if (!part.rename(path)) {
        part.remove();
        throw MatrixError::storage(QStringLiteral("cannot write %1").arg(path));
    }
}

} // namespace

QCoro::Task<void> MediaRepository::downloadToFile(QString mxc, QString path)
{
    const QUrl url = downloadAddress(mxc, m_transport.homeserver());
    QFile part(path + QStringLiteral(".part"));
    if (!openPrivate(part, QIODevice::WriteOnly | QIODevice::Truncate))
        throw MatrixError::storage(QStringLiteral("cannot write %1: %2").arg(part.fileName(), part.errorString()));
    try {
        const HttpResponse response = co_await m_transport.fetchInto(url, &part);
        // The body has been streamed into the part file by now, so for another status the handler
        // below throws that error page away.
        if (response.status != 200)
            throw httpErrorOf(response);
        // Brings out write errors still hidden in the buffer, while the target is untouched.
        if (!part.flush())
            throw MatrixError::storage(QStringLiteral("cannot write %1: %2").arg(part.fileName(), part.errorString()));
    } catch (...) {
        part.remove();
        throw;
    }
    replaceWith(part, path);
}

QCoro::Task<void> MediaRepository::downloadEncryptedToFile(QJsonObject file, QString path)
{
    const QUrl url = downloadAddress(file.value(QLatin1String("url")).toString(), m_transport.homeserver());
    QFile ciphertext(path + QStringLiteral(".download"));
    QFile plaintext(path + QStringLiteral(".part"));
    // Opened for reading too, because the decryption reads the same file back.
    if (!openPrivate(ciphertext, QIODevice::ReadWrite | QIODevice::Truncate))
        throw MatrixError::storage(QStringLiteral("cannot write %1: %2").arg(ciphertext.fileName(), ciphertext.errorString()));
    HttpResponse response;
    try {
        response = co_await m_transport.fetchInto(url, &ciphertext);
        if (response.status != 200)
            throw httpErrorOf(response);
        // Writing left the position at the end, so without the seek the decryption would find
        // nothing to read.
        if (!ciphertext.seek(0) || !openPrivate(plaintext, QIODevice::WriteOnly | QIODevice::Truncate))
            throw MatrixError::storage(QStringLiteral("cannot write %1: %2").arg(plaintext.fileName(), plaintext.errorString()));
        e2ee::decryptAttachment(ciphertext, plaintext, file);
        if (!plaintext.flush())
            throw MatrixError::storage(QStringLiteral("cannot write %1: %2").arg(plaintext.fileName(), plaintext.errorString()));
    } catch (...) {
        ciphertext.remove();
        // May run before the plaintext was opened; with no such file, remove just returns false.
        plaintext.remove();
        throw;
    }
    // Removed before the rename, so that a rename that throws leaves no ciphertext behind.
    ciphertext.remove();
    replaceWith(plaintext, path);
}

QCoro::Task<DownloadedMedia> MediaRepository::thumbnail(QString mxc, int width, int height, QString method)
{
    std::optional<QString> url = mxcToThumbnailUrl(mxc, m_transport.homeserver(), width, height);
    // mxcToThumbnailUrl is given no method, so the one in its URL is swapped here: "crop" turns
    // "method=scale" into "method=crop". The text has to match what that function writes, or the
    // method asked for is silently ignored.
    if (url)
        url->replace(QLatin1String("method=scale"), QStringLiteral("method=") + QString::fromLatin1(QUrl::toPercentEncoding(method)));
    co_return co_await fetch(url, std::move(mxc));
}

QCoro::Task<DownloadedMedia> MediaRepository::fetch(std::optional<QString> url, QString mxc)
{
    if (!url)
        throw MatrixError::protocol(QStringLiteral("not a content address: %1").arg(mxc));
    const HttpResponse response = co_await m_transport.fetch(QUrl(*url, QUrl::StrictMode));
    if (response.status != 200)
        throw httpErrorOf(response);
    co_return DownloadedMedia{response.body, QString::fromUtf8(response.contentType)};
}

} // namespace ostrel::matrix
