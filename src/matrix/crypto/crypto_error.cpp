/*
 * Carries a failure's kind beside its message, so callers can branch without parsing text.
 */
#include "matrix/crypto/crypto_error.h"

namespace ostrel::matrix::crypto {

CryptoError::CryptoError(Kind kind, const std::string &message)
    : std::runtime_error(message)
    , m_kind(kind)
{
}

} // namespace ostrel::matrix::crypto
