#pragma once

#include "matrix/crypto/olm_session.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace ostrel::matrix::crypto {

// What receiving a pre-key message from a new session gives.
struct InboundOlmSession
{
    OlmSession session;
    QByteArray plaintext;
};

// A device's Olm account: its identity keys, one-time and fallback keys, and
// the maker of Olm sessions. Move-only; failures throw CryptoError.
class OlmAccount
{
public:
    // A new account with fresh identity keys.
    OlmAccount();
    // Restores an account; throws CryptoError (Kind::Pickle) for a wrong key.
    static OlmAccount fromPickle(const QString &pickle, const QByteArray &key);

    QString curve25519Key() const;
    QString ed25519Key() const;
    // The base64 Ed25519 signature of `message` by the identity key.
    QString sign(const QByteArray &message) const;

    // How many one-time keys the server should hold.
    size_t maxNumberOfOneTimeKeys() const;
    void generateOneTimeKeys(size_t count);
    // Unpublished one-time keys: key id -> Curve25519 key, both base64.
    QMap<QString, QString> oneTimeKeys() const;
    void generateFallbackKey();
    // The unpublished fallback key, as oneTimeKeys(): empty or one entry.
    QMap<QString, QString> fallbackKey() const;
    void markKeysAsPublished();

    // A session to the device with `identityKey`, using one of its one-time
    // (or fallback) keys.
    OlmSession createOutboundSession(const QString &identityKey, const QString &oneTimeKey) const;
    // A session from a pre-key message sent by the device with
    // `theirIdentityKey`; uses up the one-time key it names.
    InboundOlmSession createInboundSession(const QString &theirIdentityKey, const QString &preKeyMessage);

    // The account encrypted with a 32-byte key.
    QString pickle(const QByteArray &key) const;

private:
    explicit OlmAccount(detail::Handle<vzb_account> handle);

    detail::Handle<vzb_account> m_handle;
};

} // namespace ostrel::matrix::crypto
