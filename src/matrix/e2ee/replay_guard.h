#pragma once

#include "matrix/e2ee/crypto_records.h"

#include <QHash>
#include <QList>
#include <QString>

namespace ostrel::matrix::e2ee {

// Megolm replay protection: each message index of a session belongs to the
// first event seen with it. Decrypting that event again is fine; another
// event (another id or time) at the same index is a replay.
//
// Held compactly, since it grows with every message ever decrypted: per
// index, a 64-bit digest of the first event under a key drawn at random for
// each run (so that no one can choose an event that matches another's), the
// full records staying in the store.
class ReplayGuard
{
public:
    ReplayGuard();

    void restore(const CryptoRecords &records);

    // Whether the event may use the index; records it when first seen.
    bool admit(const QString &sessionId, quint32 messageIndex, const QString &eventId, qint64 originServerTs);

    // Moves the records made since the last call into `out`.
    void collectChanges(CryptoRecords &out);

private:
    quint64 slot(const QString &sessionId, quint32 messageIndex);
    quint64 digest(const QString &eventId, qint64 originServerTs) const;

    size_t m_key;
    QHash<QString, quint32> m_sessionNumbers;
    QHash<quint64, quint64> m_seen; // session number << 32 | message index -> digest
    QList<ReplayRecord> m_new;
};

} // namespace ostrel::matrix::e2ee
