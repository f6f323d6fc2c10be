#pragma once

#include "matrix/crypto/olm_account.h"
#include "matrix/crypto/olm_session.h"
#include "matrix/e2ee/crypto_records.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace ostrel::matrix::e2ee {

// This device's Olm sessions, by the other device's Curve25519 key. Sending
// uses the session that last carried a message; receiving tries every
// session with the sender, and a pre-key message that none of them knows
// starts a new one.
class OlmSessions
{
public:
    using Clock = std::function<qint64()>;

    explicit OlmSessions(Clock clock);

    // Takes the Olm sessions of a load, unpickled with `pickleKey`.
    void restore(const CryptoRecords &records, const QByteArray &pickleKey);

    bool hasSession(const QString &curve25519Key) const;
    void add(const QString &curve25519Key, crypto::OlmSession session);

    // Encrypts over the newest session with the device; throws a protocol
    // MatrixError when there is none.
    crypto::OlmMessage encrypt(const QString &curve25519Key, const QByteArray &plaintext);
    // Decrypts a message from the device with `curve25519Key`; a pre-key
    // message that no session matches makes a new inbound one from
    // `account` (using up a one-time key). Throws a protocol MatrixError
    // when the message decrypts with no session.
    QByteArray decrypt(const QString &curve25519Key, const crypto::OlmMessage &message, crypto::OlmAccount &account);

    // Pickles what changed since the last call into `out`.
    void collectChanges(CryptoRecords &out, const QByteArray &pickleKey);

private:
    struct Entry
    {
        crypto::OlmSession session;
        qint64 lastUsedMs = 0;
    };

    Entry *newest(const QString &curve25519Key);
    std::optional<QByteArray> decryptKnown(const QString &curve25519Key, const crypto::OlmMessage &message);
    void used(const QString &curve25519Key, Entry &entry);

    Clock m_clock;
    std::map<QString, std::vector<Entry>> m_sessions; // move-only values
    QHash<QString, QSet<QString>> m_changed; // curve key -> session ids
};

} // namespace ostrel::matrix::e2ee
