#pragma once

#include "matrix/e2ee/crypto_records.h"

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

namespace ostrel::matrix::e2ee {

// Megolm replay protection: each message index of a session belongs to the
// first event seen with it. Decrypting that event again is fine; another
// event (another id or time) at the same index is a replay.
class ReplayGuard
{
public:
    void restore(const CryptoRecords &records);

    // Whether the event may use the index; records it when first seen.
    bool admit(const QString &sessionId, quint32 messageIndex, const QString &eventId, qint64 originServerTs);

    // Moves the records made since the last call into `out`.
    void collectChanges(CryptoRecords &out);

private:
    struct Seen
    {
        QString eventId;
        qint64 originServerTs = 0;
    };
    using Key = std::pair<QString, quint32>;

    QHash<Key, Seen> m_seen;
    QList<ReplayRecord> m_new;
};

} // namespace ostrel::matrix::e2ee
