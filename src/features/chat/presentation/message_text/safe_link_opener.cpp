/*
 * Parses an address in strict mode, where malformed text gives an invalid URL instead of a
 * repaired one, and hands it to the desktop only if isOpenableLink accepts it.
 */
#include "features/chat/presentation/message_text/safe_link_opener.h"

#include "core/utils/logger.h"
#include "features/chat/domain/message_text/message_links.h"

#include <QDesktopServices>
#include <QUrl>

namespace ostrel {

bool SafeLinkOpener::open(const QString &address)
{
    static const Logger logger(QStringLiteral("LinkOpener"));
    const QUrl url(address, QUrl::StrictMode);
    if (!isOpenableLink(url)) {
        logger.warning(QStringLiteral("Refused to open a link that is not http, https or mailto"));
        return false;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace ostrel
