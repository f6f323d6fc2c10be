/*
 * Fetches a message's media and writes it to a new file in the target folder. save picks the path:
 * an encrypted attachment is decrypted to a file by the repository and copied from there, a plain
 * one is downloaded into memory. Both end in writeNew, which reads from any QIODevice and gets its
 * target from createNewFile. Failures that are detected along the way become a MediaSaveError with
 * text for the user.
 */
#include "features/chat/data/media_saver.h"

#include "features/chat/domain/saved_file_name.h"
#include "features/media/data/decrypted_media_repository.h"
#include "matrix/client/matrix_client.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/media/media_repository.h"

#include <QBuffer>
#include <QDir>

namespace ostrel {
namespace {

constexpr int maxNumberedNames = 10000;
constexpr qint64 copyChunkBytes = 1024 * 1024;

QString saveFailed(const QString &error) { return QStringLiteral("Save failed: ") + error; }

} // namespace

std::unique_ptr<QFile> createNewFile(const QString &directory, const QString &fileName)
{
    if (!QDir().mkpath(directory))
        return nullptr;
    const QDir folder(directory);
    for (int n = 0; n <= maxNumberedNames; ++n) {
        auto file = std::make_unique<QFile>(folder.filePath(n == 0 ? fileName : numberedFileName(fileName, n)));
        // NewOnly fails when the name exists, in the same step that creates it.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file;
        // Opening failed although the name is free, so the cause is another one, such as a folder
        // that cannot be written to, and further numbers would not help.
        if (!file->exists())
            return nullptr;
    }
    return nullptr;
}

MediaSaver::MediaSaver(std::shared_ptr<matrix::MatrixClient> client, std::shared_ptr<DecryptedMediaRepository> decrypted, QString directory)
    : m_client(std::move(client))
    , m_decrypted(std::move(decrypted))
    , m_directory(std::move(directory))
{
}

// The message is taken by value so that it lives in the coroutine's own frame while the download
// is awaited.
QCoro::Task<QString> MediaSaver::save(MessageDisplay message)
{
    if (!m_client || !message.mediaUrl || !message.mediaUrl->startsWith(QLatin1String("mxc://")))
        throw MediaSaveError(QStringLiteral("Cannot resolve media URL"), true);
    if (message.encryptedFile)
        co_return co_await saveEncrypted(std::move(message));
    co_return co_await savePlain(std::move(message));
}

QCoro::Task<QString> MediaSaver::saveEncrypted(MessageDisplay message)
{
    const std::optional<QString> plaintext = co_await m_decrypted->downloadAndDecryptToFile(*message.encryptedFile);
    if (!plaintext)
        throw MediaSaveError(saveFailed(QStringLiteral("the attachment could not be downloaded or decrypted")));
    QFile source(*plaintext);
    if (!source.open(QIODevice::ReadOnly))
        throw MediaSaveError(saveFailed(source.errorString()));
    co_return writeNew(savedFileName(message.body), source);
}

QCoro::Task<QString> MediaSaver::savePlain(MessageDisplay message)
{
    matrix::DownloadedMedia media;
    try {
        media = co_await m_client->media().download(*message.mediaUrl);
    } catch (const matrix::MatrixError &error) {
        if (error.httpStatus() > 0)
            throw MediaSaveError(QStringLiteral("Download failed (%1)").arg(error.httpStatus()));
        throw MediaSaveError(saveFailed(error.message()));
    }
    // The buffer reads media.data in place without a copy, so `media` has to outlive it.
    QBuffer source(&media.data);
    source.open(QIODevice::ReadOnly);
    co_return writeNew(savedFileName(message.body), source);
}

QString MediaSaver::writeNew(const QString &fileName, QIODevice &source)
{
    std::unique_ptr<QFile> target = createNewFile(m_directory, fileName);
    if (!target)
        throw MediaSaveError(saveFailed(QStringLiteral("cannot create a file in %1").arg(m_directory)));
    // Copies in pieces of at most 1 MiB, so a large decrypted file is never held in memory whole:
    // 2.5 MiB takes three reads.
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(copyChunkBytes);
        // An empty chunk before the end is a failed read, and a short write counts as a failure
        // too; either way the partial file is removed.
        if (chunk.isEmpty() || target->write(chunk) != chunk.size()) {
            const QString error = target->errorString();
            target->remove();
            throw MediaSaveError(saveFailed(error));
        }
    }
    // QFile buffers its writes, so an error such as a full disk may show only here.
    if (!target->flush()) {
        target->remove();
        throw MediaSaveError(saveFailed(target->errorString()));
    }
    target->close();
    return target->fileName();
}

} // namespace ostrel
