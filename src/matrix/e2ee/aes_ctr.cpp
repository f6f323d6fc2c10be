#include "matrix/e2ee/aes_ctr.h"

#include "matrix/errors/matrix_error.h"

#include <openssl/evp.h>

#include <memory>

namespace ostrel::matrix::e2ee {

QByteArray aes256Ctr(const QByteArray &input, const QByteArray &key, const QByteArray &iv)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.constData());
    QByteArray output(input.size(), Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    const bool ok = context
        && EVP_EncryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, keyBytes, ivBytes) == 1
        && EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char *>(output.data()), &written,
                             reinterpret_cast<const unsigned char *>(input.constData()), int(input.size())) == 1
        && EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(output.data()) + written,
                               &finalWritten) == 1;
    if (!ok)
        throw MatrixError::protocol(QStringLiteral("AES-CTR failed"));
    return output;
}

} // namespace ostrel::matrix::e2ee
