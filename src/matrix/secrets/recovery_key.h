#pragma once

#include <QByteArray>
#include <QString>

namespace ostrel::matrix::secrets {

// The recovery key: a 32-byte secret storage key as the user writes it
// down. Its bytes are the prefix 0x8B 0x01, the key and a parity byte (the
// XOR of all before it), in base58 (the Bitcoin alphabet), shown in groups of
// four characters.
class RecoveryKey
{
public:
    static constexpr int keySize = 32;

    // Throws a protocol MatrixError unless `key` has 32 bytes.
    static QString encode(const QByteArray &key);
    // The key of a recovery key as typed (spaces and line breaks anywhere).
    // Throws a protocol MatrixError saying what is wrong: a character
    // outside the alphabet, the wrong length, prefix or parity.
    static QByteArray decode(const QString &text);
};

} // namespace ostrel::matrix::secrets
