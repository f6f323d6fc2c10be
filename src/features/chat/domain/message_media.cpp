#include "features/chat/domain/message_media.h"

#include "matrix/media/mxc.h"

namespace ostrel {

std::optional<QString> messageMediaAddress(const QString &contentAddress, const QUrl &homeserver, int width, int height)
{
    if (!contentAddress.startsWith(QLatin1String("mxc://")) || contentAddress.contains(QLatin1Char('\\')) || !homeserver.isValid()
        || homeserver.isEmpty())
        return std::nullopt;
    return matrix::mxcToThumbnailUrl(contentAddress, homeserver, width, height);
}

} // namespace ostrel
