#pragma once

#include "core/utils/logger.h"
#include "core/utils/media_disk_cache.h"
#include "features/media/data/decrypted_media_cache.h"
#include "matrix/client/matrix_client.h"

#include <QJsonObject>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel {

// The plaintext of encrypted attachments, downloaded through the client's
// authenticated media path. `file` is the event's EncryptedFile ("url",
// "key", "iv", "hashes"). The ciphertext's SHA-256 is checked before
// anything is decrypted; a mismatch gives nothing and keeps nothing. Every
// failure gives none and is logged; only successes are cached, so a failed
// attachment is fetched again next time.
class DecryptedMediaRepository
{
public:
    DecryptedMediaRepository(std::shared_ptr<matrix::MatrixClient> client, std::shared_ptr<DecryptedMediaCache> cache,
                             std::shared_ptr<MediaDiskCache> folder)
        : m_client(std::move(client)), m_cache(std::move(cache)), m_folder(std::move(folder))
    {
    }

    // The plaintext in memory, for attachments up to
    // matrix::maxMediaAnswerSize (pictures, thumbnails, voice).
    QCoro::Task<std::optional<QByteArray>> downloadAndDecrypt(QJsonObject file);
    // The path of the plaintext in the private folder, streamed there from
    // the server without holding the attachment in memory; for attachments
    // of any size. The folder is bounded like a cache.
    QCoro::Task<std::optional<QString>> downloadAndDecryptToFile(QJsonObject file);

private:
    // False, with the warning, when a parameter is missing.
    bool hasParameters(const QJsonObject &file) const;

    std::shared_ptr<matrix::MatrixClient> m_client;
    std::shared_ptr<DecryptedMediaCache> m_cache;
    std::shared_ptr<MediaDiskCache> m_folder;
    Logger m_log{QStringLiteral("MediaProviders")};
};

} // namespace ostrel
