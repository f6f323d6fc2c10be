/*
 * Resolves a media reference in a fixed order: a file that is already local, then an encrypted
 * attachment, then a plain content address handed to `download`. Both coroutines copy the members
 * they need into locals before they first suspend, since the repository may be destroyed during an
 * await; code added after an await must do the same.
 */
#include "features/media/data/playable_media_repository.h"

#include "features/chat/domain/message_media.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/media/mxc.h"

#include <QFileInfo>

namespace ostrel {

QCoro::Task<PlayableFile> PlayableMediaRepository::localFile(MediaReference media)
{
    if (isLocalMediaFile(media.mediaIsLocalFile, media.mediaUrl))
        co_return PlayableFile{.path = media.mediaUrl};
    if (media.encryptedFile) {
        std::shared_ptr<DecryptedMediaRepository> decrypted = m_decrypted;
        const std::optional<QString> path = co_await decrypted->downloadAndDecryptToFile(*media.encryptedFile);
        if (path)
            co_return PlayableFile{.path = path};
        co_return PlayableFile{.failure = PlayableFile::Failure::Other, .message = QStringLiteral("the attachment could not be decrypted")};
    }
    co_return co_await download(media.mediaUrl);
}

QCoro::Task<PlayableFile> PlayableMediaRepository::download(QString mxc)
{
    std::shared_ptr<matrix::MatrixClient> client = m_client;
    // The converted URL is dropped: the conversion serves only to check the address before a file
    // is named after it.
    if (!client || !matrix::mxcToHttpUrl(mxc, client->homeserver()))
        co_return PlayableFile{.failure = PlayableFile::Failure::InvalidAddress};
    std::shared_ptr<MediaDiskCache> folder = m_folder;
    const QString path = folder->pathFor(QUrl(mxc));
    // A file already stored for this address ends the call without a request to the homeserver.
    if (QFileInfo::exists(path))
        co_return PlayableFile{.path = path};
    if (!folder->prepare())
        co_return PlayableFile{.failure = PlayableFile::Failure::Other, .message = QStringLiteral("the private folder cannot be made")};
    const Logger log = m_log;
    PlayableFile failed{.failure = PlayableFile::Failure::Other};
    try {
        co_await client->media().downloadToFile(mxc, path);
        folder->prune();
        co_return PlayableFile{.path = path};
    } catch (const matrix::MatrixError &error) {
        failed.httpStatus = error.httpStatus();
        // A 404 becomes HttpStatus with 404 kept in `httpStatus`; a status of 0 becomes Other,
        // which is explained by the message alone.
        failed.failure = error.httpStatus() != 0 ? PlayableFile::Failure::HttpStatus : PlayableFile::Failure::Other;
        failed.message = QString::fromUtf8(error.what());
    } catch (const std::exception &error) {
        failed.message = QString::fromUtf8(error.what());
    }
    log.warning(QStringLiteral("Failed to download media: ") + failed.message);
    co_return failed;
}

} // namespace ostrel
