#include "matrix/media/mxc.h"

namespace ostrel::matrix {

namespace {

const QLatin1String scheme("mxc://");

// A path segment from outside text: everything but the unreserved characters
// and ":" (which a server name's port needs, and which a segment may hold)
// is percent-encoded.
QString encodeSegment(const QString &segment)
{
    // "example.org:8448" stays as it is, while a "?" in a media id becomes "%3F" and so cannot end
    // the path.
    return QString::fromLatin1(QUrl::toPercentEncoding(segment, ":"));
}

std::optional<QString> mediaUrl(const std::optional<QString> &mxc, const std::optional<QUrl> &homeserver,
                                QLatin1String kind, const QString &query)
{
    if (!mxc || !homeserver || !homeserver->isValid() || homeserver->host().isEmpty())
        return std::nullopt;
    const std::optional<MxcUri> uri = MxcUri::parse(*mxc);
    if (!uri)
        return std::nullopt;
    QUrl url = *homeserver;
    // A name or password in the homeserver's address must not end up in the media address.
    url.setUserInfo(QString());
    // The segments are already encoded. The default mode of setPath() would take them as plain
    // text and turn "%3F" into "%253F".
    url.setPath(QStringLiteral("/_matrix/client/v1/media/") + kind + QLatin1Char('/') + encodeSegment(uri->serverName)
                    + QLatin1Char('/') + encodeSegment(uri->mediaId),
                QUrl::StrictMode);
    // A null string removes the query with its "?", where an empty one would leave the "?" behind.
    url.setQuery(query.isEmpty() ? QString() : query);
    url.setFragment(QString());
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

std::optional<MxcUri> MxcUri::parse(const QString &text)
{
    if (!text.startsWith(scheme))
        return std::nullopt;
    const QStringView rest = QStringView(text).mid(scheme.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    // Covers both a missing slash (-1) and an empty server name (0).
    if (slash <= 0)
        return std::nullopt;
    const QStringView afterServer = rest.mid(slash + 1);
    // "a.org/xyz/more" gives "xyz". Without a second slash indexOf() gives -1, and left(-1) keeps
    // the whole rest.
    const QStringView mediaId = afterServer.left(afterServer.indexOf(QLatin1Char('/')));
    const QStringView serverName = rest.left(slash);
    // Dot segments would climb out of the media path once resolved.
    const auto isDots = [](QStringView part) { return part == u"." || part == u".."; };
    if (mediaId.isEmpty() || isDots(mediaId) || isDots(serverName))
        return std::nullopt;
    return MxcUri{serverName.toString(), mediaId.toString()};
}

std::optional<QString> mxcToHttpUrl(const std::optional<QString> &mxc, const std::optional<QUrl> &homeserver)
{
    return mediaUrl(mxc, homeserver, QLatin1String("download"), QString());
}

std::optional<QString> mxcToThumbnailUrl(const std::optional<QString> &mxc, const std::optional<QUrl> &homeserver,
                                         int width, int height)
{
    return mediaUrl(mxc, homeserver, QLatin1String("thumbnail"),
                    QStringLiteral("width=%1&height=%2&method=scale").arg(width).arg(height));
}

} // namespace ostrel::matrix
