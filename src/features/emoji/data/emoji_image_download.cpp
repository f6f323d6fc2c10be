/*
 * Resolves a media address against the client's homeserver and fetches it with the size cap handed
 * to the transport. Callers can tell an address that does not resolve (no value) from a refusal by
 * the server (EmojiDownloadError).
 */
#include "features/emoji/data/emoji_image_download.h"

#include "features/emoji/data/emoji_files.h"
#include "matrix/client/matrix_client.h"
#include "matrix/media/mxc.h"

namespace ostrel {

EmojiDownloadError::EmojiDownloadError(int status)
    : std::runtime_error(QStringLiteral("Download failed (%1)").arg(status).toStdString())
    , m_status(status)
{
}

// The client is held by reference across the fetch and must outlive the task.
QCoro::Task<std::optional<QByteArray>> downloadEmojiImage(matrix::MatrixClient &client, QString mxcUrl)
{
    const std::optional<QString> address = matrix::mxcToHttpUrl(mxcUrl, client.homeserver());
    if (!address)
        co_return std::nullopt;
    const matrix::HttpResponse response = co_await client.transport().fetch(QUrl(*address), nullptr, maxEmojiImageBytes);
    if (response.status != 200)
        throw EmojiDownloadError(response.status);
    co_return response.body;
}

} // namespace ostrel
