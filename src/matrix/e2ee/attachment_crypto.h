#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QJsonObject>

namespace ostrel::matrix::e2ee {

// An attachment encrypted for an encrypted room: the bytes to upload and the
// EncryptedFile object ("v", "key", "iv", "hashes") that the event carries
// once "url" is added with the upload's content address.
struct EncryptedAttachment
{
    QByteArray ciphertext;
    QJsonObject file;
};

// Encrypts with AES-256-CTR under a fresh random key; the counter block's
// high 8 bytes are random, its low 8 bytes (the counter) start at zero.
EncryptedAttachment encryptAttachment(const QByteArray &plaintext);

// As above from device to device, piece by piece, in constant memory; gives
// the EncryptedFile (without "url").
QJsonObject encryptAttachment(QIODevice &plaintext, QIODevice &ciphertext);

// Decrypts a downloaded attachment described by `file`. The SHA-256 of the
// ciphertext is checked before anything is decrypted. Throws a protocol
// MatrixError when the file is not version "v2", its key is not a 32-byte
// A256CTR JSON Web Key, its IV is not 16 bytes, or the hash is missing or
// does not match.
QByteArray decryptAttachment(const QByteArray &ciphertext, const QJsonObject &file);

// The size of the pieces a stream is decrypted in.
inline constexpr qsizetype streamPieceSize = 128 * 1024;

// As above from device to device, piece by piece, in constant memory. The
// hash is checked as the pieces go by, so on a refusal part of the
// plaintext has been written already: the caller must then discard it.
void decryptAttachment(QIODevice &ciphertext, QIODevice &plaintext, const QJsonObject &file);

} // namespace ostrel::matrix::e2ee
