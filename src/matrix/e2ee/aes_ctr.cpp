/*
 * Applies AES-256 in counter mode through an OpenSSL context that lives as long as the stream.
 * Encryption and decryption are the same operation, so one apply() serves both, and successive
 * calls continue the key stream: 10 bytes then 6 give the same output as 16 at once.
 */
#include "matrix/e2ee/aes_ctr.h"

#include "matrix/errors/matrix_error.h"

#include <openssl/evp.h>

namespace ostrel::matrix::e2ee {

AesCtrStream::AesCtrStream(const QByteArray &key, const QByteArray &iv)
    : m_context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free)
{
    // OpenSSL sees only pointers here and reads 32 key bytes and 16 IV bytes, so callers must
    // supply those lengths.
    if (!m_context
        || EVP_EncryptInit_ex(m_context.get(), EVP_aes_256_ctr(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                              reinterpret_cast<const unsigned char *>(iv.constData())) != 1)
        throw MatrixError::protocol(QStringLiteral("AES-CTR failed"));
}

void AesCtrStream::apply(const char *input, char *output, qsizetype size)
{
    int written = 0;
    if (EVP_EncryptUpdate(m_context.get(), reinterpret_cast<unsigned char *>(output), &written,
                          reinterpret_cast<const unsigned char *>(input), int(size)) != 1
        || written != size)
        throw MatrixError::protocol(QStringLiteral("AES-CTR failed"));
}

QByteArray aes256Ctr(const QByteArray &input, const QByteArray &key, const QByteArray &iv)
{
    AesCtrStream stream(key, iv);
    QByteArray output(input.size(), Qt::Uninitialized);
    stream.apply(input.constData(), output.data(), input.size());
    return output;
}

} // namespace ostrel::matrix::e2ee
