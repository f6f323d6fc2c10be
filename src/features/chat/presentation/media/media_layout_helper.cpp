/*
 * Gives QML views the sizes, labels and sources for media by turning loosely typed message values
 * into typed ones and handing them to the layout, Matrix and media functions. No state is kept
 * between calls, so they can come in any order. A value that cannot be used becomes "unknown" or
 * an empty string on the way, not an error.
 */
#include "features/chat/presentation/media/media_layout_helper.h"

#include "features/chat/domain/media_content_layout.h"
#include "features/chat/domain/message_media.h"
#include "matrix/media/mxc.h"

#include <QUrl>

namespace ostrel {
namespace {

// An undefined QML value arrives as an invalid QVariant and text such as "abc" fails toInt, so
// both give nullopt, while "640" gives 640. Zero and negative numbers pass through unchanged to
// the layout functions.
std::optional<int> dimension(const QVariant &value)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok && value.isValid() ? std::optional<int>(number) : std::nullopt;
}

} // namespace

qreal MediaLayoutHelper::stickerPlaceholderSide() const { return media_layout::stickerPlaceholderSide; }

QSizeF MediaLayoutHelper::imageSize(const QVariant &width, const QVariant &height, qreal windowWidth) const
{
    return media_layout::imageDisplaySize(dimension(width), dimension(height), media_layout::isWide(windowWidth));
}

QSizeF MediaLayoutHelper::stickerSize(const QVariant &width, const QVariant &height) const
{
    return media_layout::stickerDisplaySize(dimension(width), dimension(height));
}

QString MediaLayoutHelper::caption(const QString &body) const
{
    return body.isEmpty() || media_layout::isFileName(body) ? QString() : body;
}

QString MediaLayoutHelper::fileIcon(const QString &fileName) const { return media_layout::fileIconName(fileName); }

QString MediaLayoutHelper::fileSize(const QVariant &bytes) const
{
    bool ok = false;
    const qint64 size = bytes.toLongLong(&ok);
    return ok && bytes.isValid() && size > 0 ? media_layout::formatFileSize(size) : QString();
}

bool MediaLayoutHelper::isLocalFile(bool mediaIsLocalFile, const QString &mediaUrl) const
{
    return isLocalMediaFile(mediaIsLocalFile, mediaUrl);
}

QString MediaLayoutHelper::downloadSource(const QString &contentAddress, const QString &homeserver) const
{
    if (!contentAddress.startsWith(QLatin1String("mxc://")) || contentAddress.contains(QLatin1Char('\\')) || homeserver.isEmpty())
        return {};
    const std::optional<QString> address = matrix::mxcToHttpUrl(contentAddress, QUrl(homeserver));
    return mediaImageSource(address);
}

bool MediaLayoutHelper::isLottie(const QString &mediaUrl, const QString &mimetype) const
{
    return mediaUrl.endsWith(QLatin1String(".tgs"), Qt::CaseInsensitive) || mimetype == QLatin1String("application/x-tgsticker");
}

} // namespace ostrel
