#include "matrix/e2ee/attachment_crypto.h"

#include "matrix/e2ee/aes_ctr.h"
#include "matrix/e2ee/base64.h"
#include "matrix/errors/matrix_error.h"

#include <QCryptographicHash>
#include <QJsonArray>

#include <openssl/evp.h>
#include <sodium.h>

#include <memory>

namespace ostrel::matrix::e2ee {

namespace {

constexpr qsizetype keySize = 32;
constexpr qsizetype ivSize = 16;

[[noreturn]] void refuse(const QString &why)
{
    throw MatrixError::protocol(QStringLiteral("encrypted attachment refused: ") + why);
}

QByteArray randomBytes(qsizetype size)
{
    if (sodium_init() < 0)
        throw MatrixError::protocol(QStringLiteral("libsodium cannot start"));
    QByteArray bytes(size, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(size));
    return bytes;
}

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QJsonObject jsonWebKey(const QByteArray &key)
{
    return QJsonObject{
        {QStringLiteral("kty"), QStringLiteral("oct")},
        {QStringLiteral("alg"), QStringLiteral("A256CTR")},
        {QStringLiteral("ext"), true},
        {QStringLiteral("key_ops"), QJsonArray{QStringLiteral("encrypt"), QStringLiteral("decrypt")}},
        {QStringLiteral("k"), unpaddedBase64Url(key)},
    };
}

// The decoded base64 text at `value`, refused unless it has `size` bytes.
QByteArray sizedBytes(const QJsonValue &value, qsizetype size, const char *what)
{
    const std::optional<QByteArray> bytes = decodeBase64(value.toString());
    if (!value.isString() || !bytes || bytes->size() != size)
        refuse(QStringLiteral("%1 must be %2 bytes").arg(QLatin1String(what)).arg(size));
    return *bytes;
}

QByteArray checkedKey(const QJsonObject &key)
{
    if (key.value(QStringLiteral("kty")).toString() != QStringLiteral("oct")
        || key.value(QStringLiteral("alg")).toString() != QStringLiteral("A256CTR"))
        refuse(QStringLiteral("not an A256CTR key"));
    return sizedBytes(key.value(QStringLiteral("k")), keySize, "key");
}

void checkHash(const QByteArray &ciphertext, const QJsonObject &file)
{
    const QJsonValue expected = file.value(QStringLiteral("hashes")).toObject().value(QStringLiteral("sha256"));
    if (sizedBytes(expected, 32, "sha256 hash") != sha256(ciphertext))
        refuse(QStringLiteral("the ciphertext does not match its hash"));
}

} // namespace

EncryptedAttachment encryptAttachment(const QByteArray &plaintext)
{
    const QByteArray key = randomBytes(keySize);
    const QByteArray iv = randomBytes(ivSize / 2) + QByteArray(ivSize / 2, '\0');
    QByteArray ciphertext = aes256Ctr(plaintext, key, iv);
    QJsonObject file{
        {QStringLiteral("v"), QStringLiteral("v2")},
        {QStringLiteral("key"), jsonWebKey(key)},
        {QStringLiteral("iv"), unpaddedBase64(iv)},
        {QStringLiteral("hashes"), QJsonObject{{QStringLiteral("sha256"), unpaddedBase64(sha256(ciphertext))}}},
    };
    return EncryptedAttachment{std::move(ciphertext), std::move(file)};
}

QByteArray decryptAttachment(const QByteArray &ciphertext, const QJsonObject &file)
{
    if (file.value(QStringLiteral("v")).toString() != QStringLiteral("v2"))
        refuse(QStringLiteral("unsupported version"));
    const QByteArray key = checkedKey(file.value(QStringLiteral("key")).toObject());
    const QByteArray iv = sizedBytes(file.value(QStringLiteral("iv")), ivSize, "iv");
    checkHash(ciphertext, file);
    return aes256Ctr(ciphertext, key, iv);
}

} // namespace ostrel::matrix::e2ee
