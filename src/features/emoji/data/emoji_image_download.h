#pragma once

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel::matrix {
class MatrixClient;
}

namespace ostrel {

// The image of an "mxc://" address, fetched through the client's
// authenticated media path. None when the address does not resolve (not an
// "mxc://" address with a media id, or no homeserver); throws the message
// "Download failed (" status ")" for any status but 200 and a protocol
// error for a body above maxEmojiImageBytes, which is cut off as soon as its
// announced length or what has arrived passes the cap.
QCoro::Task<std::optional<QByteArray>> downloadEmojiImage(matrix::MatrixClient &client, QString mxcUrl);

// The failure of a download that the server answered with `status`.
class EmojiDownloadError : public std::runtime_error
{
public:
    explicit EmojiDownloadError(int status);
    int status() const { return m_status; }

private:
    int m_status;
};

} // namespace ostrel
