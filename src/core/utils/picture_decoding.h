#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace ostrel {

// A picture decoded for display, scaled down (never up) to the largest size
// that still covers `requested` (nothing requested: its own size). Pictures
// that claim more than `maxPicturePixels` are refused before any pixel is
// decoded, so that a hostile header cannot make the program allocate
// gigabytes. `error` is empty when `image` is valid.
struct DecodedPicture
{
    QImage image;
    QString error;
};

inline constexpr qint64 maxPicturePixels = 64LL * 1024 * 1024;

DecodedPicture decodePicture(const QByteArray &data, const QSize &requested = {});

} // namespace ostrel
