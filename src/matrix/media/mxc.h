#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace ostrel::matrix {

// A Matrix content address "mxc://" server-name "/" media-id. The server
// name is the authority (host, and ":" port when given); the media id is the
// first path segment, anything after it is ignored.
struct MxcUri
{
    QString serverName;
    QString mediaId;

    // Nothing unless the text begins with "mxc://" exactly and has a server
    // name and a non-empty media id, neither of them "." or "..".
    static std::optional<MxcUri> parse(const QString &text);
};

// The authenticated download address of a content address on `homeserver`:
// its scheme, host and port with the path
// "/_matrix/client/v1/media/download/" server "/" media id, and no query.
// Nothing when either input is missing or the content address is unusable.
// The address carries no token: whoever fetches it sends the token of the
// homeserver's account in the Authorization header, to that origin only.
std::optional<QString> mxcToHttpUrl(const std::optional<QString> &mxc, const std::optional<QUrl> &homeserver);

// As mxcToHttpUrl with ".../media/thumbnail/..." and the query
// "width", "height" and "method=scale", in that order.
std::optional<QString> mxcToThumbnailUrl(const std::optional<QString> &mxc, const std::optional<QUrl> &homeserver,
                                         int width = 96, int height = 96);

} // namespace ostrel::matrix
