/*
 * Produces random byte arrays, starting libsodium first where needed.
 */
#include "features/session/data/crypto_bytes.h"

#include <sodium.h>

#include <stdexcept>

namespace ostrel::session::crypto_bytes {

QByteArray secureRandom(qsizetype size)
{
    // A repeated call returns 1 when the library is already running, so only a negative value is a
    // failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    // Left unfilled because the next call overwrites every byte.
    QByteArray result(size, Qt::Uninitialized);
    randombytes_buf(out(result), size_t(size));
    return result;
}

} // namespace ostrel::session::crypto_bytes
