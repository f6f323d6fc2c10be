#pragma once

#include "matrix/crypto/vodozemac_call.h"

#include <QByteArray>
#include <QString>

namespace ostrel::matrix::crypto {

// The sending side of a room's Megolm session (version 1). Move-only;
// failures throw CryptoError.
class MegolmOutboundSession
{
public:
    // A new session with a fresh ratchet.
    MegolmOutboundSession();
    // Restores a session; throws CryptoError (Kind::Pickle) for a wrong key.
    static MegolmOutboundSession fromPickle(const QString &pickle, const QByteArray &key);

    QString sessionId() const;
    // The key to share with room members; it decrypts from messageIndex() on.
    QString sessionKey() const;
    // The index the next encrypted message will carry.
    quint32 messageIndex() const;
    // The base64 ciphertext of `plaintext`; advances the ratchet.
    QString encrypt(const QByteArray &plaintext);
    // The session encrypted with a 32-byte key.
    QString pickle(const QByteArray &key) const;

private:
    explicit MegolmOutboundSession(detail::Handle<vzb_group_session> handle);

    detail::Handle<vzb_group_session> m_handle;
};

} // namespace ostrel::matrix::crypto
