#pragma once

#include "matrix/crypto/vodozemac_call.h"

#include <QByteArray>
#include <QString>

namespace ostrel::matrix::crypto {

// A decrypted Megolm message and the ratchet index it was encrypted at; the
// caller checks the index against replays.
struct MegolmPlaintext
{
    QByteArray plaintext;
    quint32 messageIndex = 0;
};

// The receiving side of a room's Megolm session. Move-only; failures throw
// CryptoError.
class MegolmInboundSession
{
public:
    // From a session key as its sender shares it (the key is signed).
    static MegolmInboundSession fromSessionKey(const QString &sessionKey);
    // From an exported key, as forwarded keys and key backups carry it.
    static MegolmInboundSession fromExportedKey(const QString &exportedKey);
    // Restores a session; throws CryptoError (Kind::Pickle) for a wrong key.
    static MegolmInboundSession fromPickle(const QString &pickle, const QByteArray &key);

    QString sessionId() const;
    // The first index this session can decrypt.
    quint32 firstKnownIndex() const;
    // An exported key that decrypts from `index` on; throws CryptoError
    // (Kind::Crypto) when `index` is before firstKnownIndex().
    QString exportAt(quint32 index);
    MegolmPlaintext decrypt(const QString &ciphertext);
    // The session encrypted with a 32-byte key.
    QString pickle(const QByteArray &key) const;

private:
    explicit MegolmInboundSession(detail::Handle<vzb_inbound_group_session> handle);

    detail::Handle<vzb_inbound_group_session> m_handle;
};

} // namespace ostrel::matrix::crypto
