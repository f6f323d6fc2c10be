/*
 * Keeps several Olm sessions under one Curve25519 key and chooses among them by last-used time.
 * Encrypting takes the entry with the highest time; decrypting tries the stored sessions first and
 * falls back to an inbound session made from the account. Adding, encrypting and successful
 * decrypting all end in used, which stamps the entry and notes its session id as changed.
 * collectChanges then pickles just the noted sessions, so restored sessions that stay idle are not
 * written again.
 */
#include "matrix/e2ee/olm_sessions.h"

#include "matrix/crypto/crypto_error.h"
#include "matrix/errors/matrix_error.h"

namespace ostrel::matrix::e2ee {

OlmSessions::OlmSessions(Clock clock)
    : m_clock(std::move(clock))
{
}

void OlmSessions::restore(const CryptoRecords &records, const QByteArray &pickleKey)
{
    for (const StoredOlmSession &stored : records.olmSessions) {
        // The stored time is kept and nothing is marked as changed, so the order of use survives a
        // restart.
        m_sessions[stored.curve25519Key].push_back(
            Entry{crypto::OlmSession::fromPickle(stored.pickle, pickleKey), stored.lastUsedMs});
    }
}

bool OlmSessions::hasSession(const QString &curve25519Key) const
{
    const auto found = m_sessions.find(curve25519Key);
    return found != m_sessions.end() && !found->second.empty();
}

void OlmSessions::add(const QString &curve25519Key, crypto::OlmSession session)
{
    std::vector<Entry> &entries = m_sessions[curve25519Key];
    // The 0 is a placeholder: used raises it above every other entry, so a session just added is
    // the next one to encrypt.
    entries.push_back(Entry{std::move(session), 0});
    used(curve25519Key, entries.back());
}

OlmSessions::Entry *OlmSessions::newest(const QString &curve25519Key)
{
    if (!hasSession(curve25519Key))
        return nullptr;
    std::vector<Entry> &entries = m_sessions[curve25519Key];
    Entry *best = &entries.front();
    for (Entry &entry : entries) {
        // On equal times the later entry wins. The returned pointer holds only until the vector
        // next grows.
        if (entry.lastUsedMs >= best->lastUsedMs)
            best = &entry;
    }
    return best;
}

crypto::OlmMessage OlmSessions::encrypt(const QString &curve25519Key, const QByteArray &plaintext)
{
    Entry *entry = newest(curve25519Key);
    if (!entry)
        throw MatrixError::protocol(QStringLiteral("no Olm session with the device"));
    crypto::OlmMessage message = entry->session.encrypt(plaintext);
    // Runs after encrypting, so a throw above leaves the time and the change set as they were.
    used(curve25519Key, *entry);
    return message;
}

QByteArray OlmSessions::decrypt(const QString &curve25519Key, const crypto::OlmMessage &message,
                                crypto::OlmAccount &account)
{
    // Known sessions come first, so that another pre-key message of an existing session does not
    // create a second one.
    if (std::optional<QByteArray> plaintext = decryptKnown(curve25519Key, message))
        return *plaintext;
    if (message.type != crypto::OlmMessage::PreKey)
        throw MatrixError::protocol(QStringLiteral("no Olm session decrypts the message"));
    crypto::InboundOlmSession inbound = account.createInboundSession(curve25519Key, message.ciphertext);
    add(curve25519Key, std::move(inbound.session));
    return inbound.plaintext;
}

// A pre-key message belongs to the one session it started; a normal message
// may belong to any session with the device.
std::optional<QByteArray> OlmSessions::decryptKnown(const QString &curve25519Key, const crypto::OlmMessage &message)
{
    auto found = m_sessions.find(curve25519Key);
    if (found == m_sessions.end())
        return std::nullopt;
    for (Entry &entry : found->second) {
        const bool preKey = message.type == crypto::OlmMessage::PreKey;
        if (preKey && !entry.session.matchesPreKeyMessage(message.ciphertext))
            continue;
        try {
            QByteArray plaintext = entry.session.decrypt(message);
            used(curve25519Key, entry);
            return plaintext;
        } catch (const crypto::CryptoError &) {
            // Throwing instead of returning nothing keeps decrypt from starting a new session with
            // this message. A normal message that fails just moves on to the next session.
            if (preKey)
                throw MatrixError::protocol(QStringLiteral("a pre-key message fails in its own session"));
        }
    }
    return std::nullopt;
}

void OlmSessions::used(const QString &curve25519Key, Entry &entry)
{
    // Strictly increasing, so that the session used last wins even within
    // one millisecond.
    qint64 latest = 0;
    for (const Entry &other : m_sessions[curve25519Key])
        latest = std::max(latest, other.lastUsedMs);
    // With the clock at 1000 and the latest time also 1000, the entry gets 1001; if the clock was
    // set back to 900, it still gets 1001.
    entry.lastUsedMs = std::max(m_clock(), latest + 1);
    m_changed[curve25519Key].insert(entry.session.sessionId());
}

void OlmSessions::collectChanges(CryptoRecords &out, const QByteArray &pickleKey)
{
    for (auto it = m_changed.begin(); it != m_changed.end(); ++it) {
        for (const Entry &entry : m_sessions[it.key()]) {
            const QString sessionId = entry.session.sessionId();
            if (it.value().contains(sessionId))
                out.olmSessions.append(
                    StoredOlmSession{it.key(), sessionId, entry.session.pickle(pickleKey), entry.lastUsedMs});
        }
    }
    m_changed.clear();
}

} // namespace ostrel::matrix::e2ee
