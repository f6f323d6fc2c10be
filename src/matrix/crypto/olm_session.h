#pragma once

#include "matrix/crypto/vodozemac_call.h"

#include <QByteArray>
#include <QString>

namespace ostrel::matrix::crypto {

// An encrypted Olm message: its type and its base64 body.
struct OlmMessage
{
    static constexpr quint32 PreKey = 0;
    static constexpr quint32 Normal = 1;

    quint32 type = PreKey;
    QString ciphertext;
};

// A one-to-one Olm session with another device. Made by OlmAccount or restored
// from a pickle; move-only. Failures throw CryptoError.
class OlmSession
{
public:
    // Restores a session; throws CryptoError (Kind::Pickle) for a wrong key.
    static OlmSession fromPickle(const QString &pickle, const QByteArray &key);

    QString sessionId() const;
    // Pre-key messages until the other side has answered, then normal ones.
    OlmMessage encrypt(const QByteArray &plaintext);
    QByteArray decrypt(const OlmMessage &message);
    // Whether a pre-key message (its base64 body) was sent over this session.
    bool matchesPreKeyMessage(const QString &ciphertext) const;
    // The session encrypted with a 32-byte key.
    QString pickle(const QByteArray &key) const;

private:
    friend class OlmAccount;
    explicit OlmSession(detail::Handle<vzb_session> handle);

    detail::Handle<vzb_session> m_handle;
};

} // namespace ostrel::matrix::crypto
