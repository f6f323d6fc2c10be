#pragma once

#include <QByteArray>

// Byte views of QByteArray for the C crypto libraries, and secure randomness.
namespace ostrel::session::crypto_bytes {

inline const unsigned char *in(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

inline unsigned char *out(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

// `size` bytes from libsodium's secure random source.
QByteArray secureRandom(qsizetype size);

} // namespace ostrel::session::crypto_bytes
