#pragma once

#include <QByteArray>

#include <memory>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace ostrel::matrix::e2ee {

// AES-256-CTR over a stream given piece by piece (pieces of any size), with
// a 32-byte key and a 16-byte counter block; throws a protocol MatrixError
// when OpenSSL fails. Encryption and decryption are the same operation.
class AesCtrStream
{
public:
    AesCtrStream(const QByteArray &key, const QByteArray &iv);

    // `output` may be `input`.
    void apply(const char *input, char *output, qsizetype size);

private:
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX *)> m_context;
};

// AES-256-CTR of `input` (its own inverse).
QByteArray aes256Ctr(const QByteArray &input, const QByteArray &key, const QByteArray &iv);

} // namespace ostrel::matrix::e2ee
