#pragma once

#include "core/utils/logger.h"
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
    DecryptedMediaRepository(std::shared_ptr<matrix::MatrixClient> client, std::shared_ptr<DecryptedMediaCache> cache)
        : m_client(std::move(client)), m_cache(std::move(cache))
    {
    }

    QCoro::Task<std::optional<QByteArray>> downloadAndDecrypt(QJsonObject file);

private:
    std::shared_ptr<matrix::MatrixClient> m_client;
    std::shared_ptr<DecryptedMediaCache> m_cache;
    Logger m_log{QStringLiteral("MediaProviders")};
};

} // namespace ostrel
