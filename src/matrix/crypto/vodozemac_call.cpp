/*
 * Translates library status codes into C++ results, either an exception or, for verifications, a
 * bool.
 */
#include "matrix/crypto/vodozemac_call.h"

#include "matrix/crypto/crypto_error.h"

namespace ostrel::matrix::crypto::detail {

namespace {

CryptoError::Kind kindOf(vzb_status status)
{
    switch (status) {
    case VZB_ERROR_INVALID_ARGUMENT:
        return CryptoError::Kind::InvalidArgument;
    case VZB_ERROR_DECODE:
        return CryptoError::Kind::Decode;
    case VZB_ERROR_CRYPTO:
        return CryptoError::Kind::Crypto;
    case VZB_ERROR_PICKLE:
        return CryptoError::Kind::Pickle;
    // Any status without a case of its own, including one unknown to this switch, is reported as
    // Internal.
    default:
        return CryptoError::Kind::Internal;
    }
}

} // namespace

void check(vzb_status status)
{
    // The message is fetched before the throw unwinds the caller, whose destructors may call the
    // library again.
    if (status != VZB_OK)
        throw CryptoError(kindOf(status), api().last_error());
}

bool verified(vzb_status status)
{
    if (status == VZB_ERROR_CRYPTO || status == VZB_ERROR_DECODE)
        return false;
    check(status);
    return true;
}

} // namespace ostrel::matrix::crypto::detail
