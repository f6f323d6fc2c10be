#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace ostrel::testing {

// The image as the bytes of a PNG file.
inline QByteArray pngOf(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// A PNG of one colour.
inline QByteArray pngOf(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    return pngOf(image);
}

} // namespace ostrel::testing
