#pragma once

#include "matrix/transport/http_transport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel::matrix {

struct MediaConfig
{
    std::optional<qint64> uploadSizeLimit; // bytes; none when the server names none
};

struct DownloadedMedia
{
    QByteArray data;
    QString contentType;
};

// The homeserver's content repository: uploads, and downloads and thumbnails
// through the authenticated "/_matrix/client/v1/media/..." paths.
class MediaRepository
{
public:
    explicit MediaRepository(HttpTransport &transport) : m_transport(transport) {}

    // The server's media configuration, asked once and then kept.
    QCoro::Task<MediaConfig> config();
    // Uploads the bytes and gives their "mxc://" address; an empty name is
    // left out. A file above the server's upload limit is refused before
    // anything is sent.
    QCoro::Task<QString> upload(QByteArray data, QString fileName, QString contentType);
    // As upload(), reading the bytes from `source` as they are sent (a
    // seekable device, such as a file, that outlives the upload).
    QCoro::Task<QString> upload(QIODevice *source, QString fileName, QString contentType);
    QCoro::Task<DownloadedMedia> download(QString mxc);
    // Streams the media of `mxc` into `path` (readable by its owner only)
    // without holding it in memory; the transport's cap on streamed
    // answers bounds its size. On any failure no file is left behind.
    QCoro::Task<void> downloadToFile(QString mxc, QString path);
    // Downloads the attachment of an encrypted room that `file` (an
    // EncryptedFile with its "url") describes, checks its hash and gives the
    // plaintext; throws a protocol MatrixError when the check fails.
    QCoro::Task<QByteArray> downloadEncrypted(QJsonObject file);
    // As downloadEncrypted, streamed: the ciphertext goes to a file beside
    // `path` as it arrives and is decrypted piece by piece into `path`
    // (files readable by their owner only). On any failure, a hash mismatch
    // included, no file is left behind.
    QCoro::Task<void> downloadEncryptedToFile(QJsonObject file, QString path);
    QCoro::Task<DownloadedMedia> thumbnail(QString mxc, int width, int height, QString method = QStringLiteral("scale"));

private:
    QCoro::Task<QString> send(HttpRequest request, qint64 size, QString fileName, QString contentType);
    QCoro::Task<DownloadedMedia> fetch(std::optional<QString> url, QString mxc);

    HttpTransport &m_transport;
    std::optional<MediaConfig> m_config;
};

} // namespace ostrel::matrix
