/*
 * Decodes image bytes in two steps: the reader first reports the size, which is checked against
 * the limit and turned into a target size, and then the pixels are read at that size.
 */
#include "core/utils/picture_decoding.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace ostrel {
namespace {

QSize coveringSize(const QSize &image, const QSize &requested)
{
    if (!image.isValid() || (requested.width() <= 0 && requested.height() <= 0))
        return image;
    const qreal widthScale = requested.width() > 0 ? qreal(requested.width()) / image.width() : 0;
    const qreal heightScale = requested.height() > 0 ? qreal(requested.height()) / image.height() : 0;
    // The larger scale makes both sides cover the request: 4000 x 3000 for 200 x 200 gives 0.05
    // and 0.067, hence 267 x 200. A side not requested has scale 0 and never decides.
    const qreal scale = std::max(widthScale, heightScale);
    if (scale >= 1)
        return image;
    return QSize(std::max(1, qRound(image.width() * scale)), std::max(1, qRound(image.height() * scale)));
}

} // namespace

DecodedPicture decodePicture(const QByteArray &data, const QSize &requested)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Widened before multiplying, since the product of two int sides can overflow.
    if (size.isValid() && qint64(size.width()) * size.height() > maxPicturePixels)
        return {QImage(), QStringLiteral("Picture too large: %1 x %2").arg(size.width()).arg(size.height())};
    reader.setScaledSize(coveringSize(size, requested));
    DecodedPicture result{reader.read(), QString()};
    if (result.image.isNull())
        result.error = QStringLiteral("Not an image: ") + reader.errorString();
    return result;
}

} // namespace ostrel
