#pragma once

#include <QByteArray>

namespace ostrel::session {

class SessionKeypair;

// The envelope of a Session message: one-shot hybrid encryption to the
// recipient's X25519 key. A fresh ephemeral X25519 key agrees a secret with
// the recipient's key; HKDF-SHA-256 (salt "harbor-lanternmist-v7", no info)
// makes the AES-256-GCM key of it. Layout: ephemeral public key (32 bytes),
// nonce (12), ciphertext (as long as the plaintext), tag (16); no version,
// no recipient, no associated data.
class SessionCrypto
{
public:
    static constexpr qsizetype ephemeralKeySize = 32;
    static constexpr qsizetype nonceSize = 12;
    static constexpr qsizetype tagSize = 16;
    static constexpr qsizetype overhead = ephemeralKeySize + nonceSize + tagSize;

    // Throws SessionError (InvalidArgument) for a key that is not 32 bytes
    // or one of low order, with which no secret can be agreed.
    static QByteArray encryptForRecipient(const QByteArray &plaintext, const QByteArray &recipientX25519PublicKey);
    // Throws SessionError: InvalidArgument "Ciphertext too short" below 60
    // bytes or for an unusable ephemeral key, Authentication when the tag
    // does not verify.
    static QByteArray decryptIncoming(const QByteArray &envelope, const SessionKeypair &own);
};

} // namespace ostrel::session
