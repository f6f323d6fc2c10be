#include "matrix/e2ee/replay_guard.h"

namespace ostrel::matrix::e2ee {

void ReplayGuard::restore(const CryptoRecords &records)
{
    for (const ReplayRecord &record : records.replayRecords)
        m_seen.insert(Key{record.sessionId, record.messageIndex}, Seen{record.eventId, record.originServerTs});
}

bool ReplayGuard::admit(const QString &sessionId, quint32 messageIndex, const QString &eventId,
                        qint64 originServerTs)
{
    const Key key{sessionId, messageIndex};
    const auto seen = m_seen.constFind(key);
    if (seen != m_seen.constEnd())
        return seen->eventId == eventId && seen->originServerTs == originServerTs;
    m_seen.insert(key, Seen{eventId, originServerTs});
    m_new.append(ReplayRecord{sessionId, messageIndex, eventId, originServerTs});
    return true;
}

void ReplayGuard::collectChanges(CryptoRecords &out)
{
    out.replayRecords.append(m_new);
    m_new.clear();
}

} // namespace ostrel::matrix::e2ee
