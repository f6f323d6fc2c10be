#pragma once

#include "core/utils/logger.h"
#include "core/utils/media_disk_cache.h"
#include "features/media/data/decrypted_media_repository.h"
#include "matrix/client/matrix_client.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel {

// The media of one message, as a player needs it.
struct MediaReference
{
    // The backend marked the reference as a file of its own.
    bool mediaIsLocalFile = false;
    QString mediaUrl;
    std::optional<QJsonObject> encryptedFile;
};

// A local file to play, or why there is none.
struct PlayableFile
{
    enum class Failure { None, InvalidAddress, HttpStatus, Other };

    std::optional<QString> path;
    Failure failure = Failure::None;
    int httpStatus = 0;
    QString message;
};

// Turns a message's media into a local file a player can open, without
// holding the media in memory: a Telegram message's own downloaded file as
// it is; an encrypted Matrix attachment decrypted piece by piece, and a
// plain one streamed, into the private folder (0700, files 0600, named by
// the SHA-256 of the address, bounded like a cache). A Matrix message's
// media is fetched only from its content address: a reference that looks
// like a path is never read.
class PlayableMediaRepository
{
public:
    PlayableMediaRepository(std::shared_ptr<matrix::MatrixClient> client, std::shared_ptr<DecryptedMediaRepository> decrypted,
                            std::shared_ptr<MediaDiskCache> folder)
        : m_client(std::move(client)), m_decrypted(std::move(decrypted)), m_folder(std::move(folder))
    {
    }

    QCoro::Task<PlayableFile> localFile(MediaReference media);

private:
    QCoro::Task<PlayableFile> download(QString mxc);

    std::shared_ptr<matrix::MatrixClient> m_client;
    std::shared_ptr<DecryptedMediaRepository> m_decrypted;
    std::shared_ptr<MediaDiskCache> m_folder;
    Logger m_log{QStringLiteral("MediaProviders")};
};

} // namespace ostrel
