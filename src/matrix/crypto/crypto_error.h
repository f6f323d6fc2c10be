#pragma once

#include <stdexcept>
#include <string>

namespace ostrel::matrix::crypto {

// The native vodozemac library cannot be used: its file is missing or fails
// to load, it lacks a symbol, or it implements another interface version.
class CryptoLibraryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A cryptographic operation failed. `kind()` says how, what() says why.
class CryptoError : public std::runtime_error
{
public:
    enum class Kind {
        InvalidArgument, // misuse: a moved-from object, a key of the wrong size
        Decode,          // malformed base64, key, message or signature
        Crypto,          // authentication, decryption or verification failed
        Pickle,          // a pickle is corrupt or was made with another key
        Internal,        // a bug inside the native library
    };

    CryptoError(Kind kind, const std::string &message);

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace ostrel::matrix::crypto
