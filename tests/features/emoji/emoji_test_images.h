#pragma once

// Image files as a room pack may hold them, good and hostile.

#include "support/png.h"

#include <QByteArray>
#include <QtEndian>

#include <zlib.h>

namespace ostrel::testing {

inline QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    const QByteArray chunk = type + data;
    const quint32 crc = qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(chunk.constData()), uInt(chunk.size()))));
    const quint32 length = qToBigEndian(quint32(data.size()));
    return QByteArray(reinterpret_cast<const char *>(&length), 4) + chunk + QByteArray(reinterpret_cast<const char *>(&crc), 4);
}

// A small PNG file whose header announces `width` x `height` pixels: its
// few bytes of image data would inflate to gigabytes.
inline QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    quint32 big[2] = {qToBigEndian(width), qToBigEndian(height)};
    const QByteArray header = QByteArray(reinterpret_cast<const char *>(big), 8) + QByteArray("\x08\x06\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8))
        + pngChunk("IEND", {});
}

// A 1 x 1 GIF of `frames` frames.
inline QByteArray gifOfFrames(int frames)
{
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    for (int i = 0; i < frames; ++i) {
        gif.append("\x21\xf9\x04\x00\x01\x00\x00\x00", 8);               // graphic control: 1/100 s
        gif.append("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);      // image descriptor
        gif.append("\x02\x02\x44\x01\x00", 5);                           // one pixel, LZW
    }
    gif.append('\x3b');
    return gif;
}

} // namespace ostrel::testing
