/*
 * Builds the addresses message media is loaded from and tells local files from remote references.
 */
#include "features/chat/domain/message_media.h"

#include "matrix/media/mxc.h"

namespace ostrel {

std::optional<QString> messageMediaAddress(const QString &contentAddress, const QUrl &homeserver, int width, int height)
{
    // An address that fails any of these tests gives no result, so nothing is built from it.
    if (!contentAddress.startsWith(QLatin1String("mxc://")) || contentAddress.contains(QLatin1Char('\\')) || !homeserver.isValid()
        || homeserver.isEmpty())
        return std::nullopt;
    return matrix::mxcToThumbnailUrl(contentAddress, homeserver, width, height);
}

QString mediaImageSource(const std::optional<QString> &address)
{
    // Encoding the whole address keeps its own "/", "?" and "&" from being read as parts of the
    // image URL.
    return address ? QStringLiteral("image://media/") + QString::fromUtf8(QUrl::toPercentEncoding(*address)) : QString();
}

bool isLocalMediaFile(bool markedLocal, const QString &mediaUrl)
{
    const bool path = mediaUrl.startsWith(QLatin1Char('/')) || mediaUrl.startsWith(QLatin1String("C:")) || mediaUrl.contains(QLatin1Char('\\'));
    return markedLocal && path;
}

} // namespace ostrel
