#pragma once

#include "matrix/client/matrix_client.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel {

// Sends local files into the Matrix rooms of one client, streamed from disk.
// Before anything is
// shown or uploaded the file is checked: it must still exist, be a regular
// file, hold at least one byte and fit the server's upload limit. The name
// sent is the path's last segment ("/" and "\" both separate), the MIME type
// comes from the name and the content. An image carries its width, height
// and a JPEG thumbnail when that is smaller than the image; a picture that
// does not decode goes out without them. Failures throw ChatError; the
// returned task ends once the event was sent.
class MediaRepositoryImpl
{
public:
    explicit MediaRepositoryImpl(std::shared_ptr<matrix::MatrixClient> client) : m_client(std::move(client)) {}

    // The longer side of a thumbnail, in pixels.
    static constexpr int thumbnailSize = 800;

    QCoro::Task<> sendImage(QString roomId, QString path);
    QCoro::Task<> sendFile(QString roomId, QString path);
    // An audio recording, with its length.
    QCoro::Task<> sendVoice(QString roomId, QString path, qint64 durationMs);

    // The part of `path` after its last "/" or "\".
    static QString fileNameOf(const QString &path);

private:
    // Static: a repository may be a temporary that is gone while its send
    // waits.
    static QCoro::Task<> send(std::shared_ptr<matrix::MatrixClient> client, QString roomId, QString path, bool isImage,
                              std::optional<qint64> durationMs);

    std::shared_ptr<matrix::MatrixClient> m_client;
};

} // namespace ostrel
