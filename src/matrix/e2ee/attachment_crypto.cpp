/*
 * Encrypts and decrypts attachments with AES-256-CTR, either as one QByteArray or from device to
 * device, and ties the ciphertext to a SHA-256 hash. Encryption draws a new key and counter block
 * and packs both, with the hash of the ciphertext, into a JSON object. Decryption starts from that
 * object: keysOf checks its fields before the attachment itself is touched, and the hash decides
 * whether the result is accepted. The device versions share streamCipher, which encrypts or
 * decrypts and hashes in a single pass.
 */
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
    // sodium_init gives 1 when the library is already running, so only a negative result is a
    // failure and calling it each time is fine.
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
    // A value that is not a string reads as empty text, which isString tells apart from real text.
    // refuse does not return, so the dereference below has a value.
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

struct AttachmentKeys
{
    QByteArray key;
    QByteArray iv;
    QByteArray sha256;
};

AttachmentKeys keysOf(const QJsonObject &file)
{
    // A missing "v" reads as an empty string and is refused like a wrong one.
    if (file.value(QStringLiteral("v")).toString() != QStringLiteral("v2"))
        refuse(QStringLiteral("unsupported version"));
    // Braces evaluate from left to right, so a bad key is reported before a bad IV, and that
    // before a bad hash.
    return AttachmentKeys{checkedKey(file.value(QStringLiteral("key")).toObject()), sizedBytes(file.value(QStringLiteral("iv")), ivSize, "iv"),
                          sizedBytes(file.value(QStringLiteral("hashes")).toObject().value(QStringLiteral("sha256")), 32, "sha256 hash")};
}

enum class StreamDirection { Encrypt, Decrypt };

// AES-256-CTR from `input` to `output` piece by piece; gives the SHA-256 of
// the ciphertext side.
QByteArray streamCipher(QIODevice &input, QIODevice &output, const QByteArray &key, const QByteArray &iv, StreamDirection direction)
{
    AesCtrStream cipher(key, iv);
    // OpenSSL's SHA-256 uses the processor's SHA instructions; Qt's does not.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hash(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!hash || EVP_DigestInit_ex(hash.get(), EVP_sha256(), nullptr) != 1)
        refuse(QStringLiteral("SHA-256 is not available"));
    QByteArray piece(streamPieceSize, Qt::Uninitialized);
    // With full reads, 300000 bytes pass as pieces of 131072, 131072 and 37856; only the bytes
    // really read are hashed and written.
    for (;;) {
        const qint64 read = input.read(piece.data(), piece.size());
        if (read < 0)
            refuse(QStringLiteral("the input cannot be read: ") + input.errorString());
        if (read == 0)
            break;
        // The cipher works in place, so the ciphertext is gone from `piece` after apply.
        // Decryption must therefore hash before it, and encryption after it.
        if (direction == StreamDirection::Decrypt)
            EVP_DigestUpdate(hash.get(), piece.constData(), size_t(read));
        cipher.apply(piece.constData(), piece.data(), read);
        if (direction == StreamDirection::Encrypt)
            EVP_DigestUpdate(hash.get(), piece.constData(), size_t(read));
        // A short write counts as a failure, since carrying on would leave a gap in the output.
        if (output.write(piece.constData(), read) != read)
            refuse(QStringLiteral("the output cannot be written: ") + output.errorString());
    }
    QByteArray digest(32, Qt::Uninitialized);
    if (EVP_DigestFinal_ex(hash.get(), reinterpret_cast<unsigned char *>(digest.data()), nullptr) != 1)
        refuse(QStringLiteral("SHA-256 failed"));
    return digest;
}

} // namespace

EncryptedAttachment encryptAttachment(const QByteArray &plaintext)
{
    const QByteArray key = randomBytes(keySize);
    // Eight random bytes and eight zero bytes fill the 16-byte block. Starting the low half at
    // zero leaves 2^64 blocks before a carry could reach the random half.
    const QByteArray iv = randomBytes(ivSize / 2) + QByteArray(ivSize / 2, '\0');
    QByteArray ciphertext = aes256Ctr(plaintext, key, iv);
    QJsonObject file{
        {QStringLiteral("v"), QStringLiteral("v2")},
        {QStringLiteral("key"), jsonWebKey(key)},
        {QStringLiteral("iv"), unpaddedBase64(iv)},
        {QStringLiteral("hashes"), QJsonObject{{QStringLiteral("sha256"), unpaddedBase64(sha256(ciphertext))}}},
    };
    // The hash in `file` was taken above, before the ciphertext is moved away.
    return EncryptedAttachment{std::move(ciphertext), std::move(file)};
}

QByteArray decryptAttachment(const QByteArray &ciphertext, const QJsonObject &file)
{
    const AttachmentKeys keys = keysOf(file);
    if (sha256(ciphertext) != keys.sha256)
        refuse(QStringLiteral("the ciphertext does not match its hash"));
    return aes256Ctr(ciphertext, keys.key, keys.iv);
}

QJsonObject encryptAttachment(QIODevice &plaintext, QIODevice &ciphertext)
{
    const QByteArray key = randomBytes(keySize);
    const QByteArray iv = randomBytes(ivSize / 2) + QByteArray(ivSize / 2, '\0');
    const QByteArray hash = streamCipher(plaintext, ciphertext, key, iv, StreamDirection::Encrypt);
    return QJsonObject{
        {QStringLiteral("v"), QStringLiteral("v2")},
        {QStringLiteral("key"), jsonWebKey(key)},
        {QStringLiteral("iv"), unpaddedBase64(iv)},
        {QStringLiteral("hashes"), QJsonObject{{QStringLiteral("sha256"), unpaddedBase64(hash)}}},
    };
}

void decryptAttachment(QIODevice &ciphertext, QIODevice &plaintext, const QJsonObject &file)
{
    const AttachmentKeys keys = keysOf(file);
    // The digest is complete only after the last piece, so the comparison cannot come before the
    // writes.
    if (streamCipher(ciphertext, plaintext, keys.key, keys.iv, StreamDirection::Decrypt) != keys.sha256)
        refuse(QStringLiteral("the ciphertext does not match its hash"));
}

} // namespace ostrel::matrix::e2ee
