#pragma once

#include <QByteArray>

namespace ostrel::matrix::e2ee {

// AES-256-CTR of `input` (its own inverse) with a 32-byte key and a 16-byte
// counter block; throws a protocol MatrixError when OpenSSL fails.
QByteArray aes256Ctr(const QByteArray &input, const QByteArray &key, const QByteArray &iv);

} // namespace ostrel::matrix::e2ee
