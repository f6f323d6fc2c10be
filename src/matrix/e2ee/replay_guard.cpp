/*
 * Decides whether a decrypted event may use its Megolm message index. The session id and index
 * become one 64-bit slot, and the event's id and time become a digest that must match the one
 * first stored there. New uses also queue as full records until they are collected, while restored
 * ones do not, so they are not written twice.
 */
#include "matrix/e2ee/replay_guard.h"

#include <QRandomGenerator>

namespace ostrel::matrix::e2ee {

ReplayGuard::ReplayGuard()
    : m_key(size_t(QRandomGenerator::system()->generate64()))
{
}

void ReplayGuard::restore(const CryptoRecords &records)
{
    for (const ReplayRecord &record : records.replayRecords)
        m_seen.insert(slot(record.sessionId, record.messageIndex), digest(record.eventId, record.originServerTs));
}

bool ReplayGuard::admit(const QString &sessionId, quint32 messageIndex, const QString &eventId,
                        qint64 originServerTs)
{
    const quint64 key = slot(sessionId, messageIndex);
    const quint64 event = digest(eventId, originServerTs);
    // The same event gives the same digest and passes again.
    const auto seen = m_seen.constFind(key);
    if (seen != m_seen.constEnd())
        return *seen == event;
    m_seen.insert(key, event);
    m_new.append(ReplayRecord{sessionId, messageIndex, eventId, originServerTs});
    return true;
}

void ReplayGuard::collectChanges(CryptoRecords &out)
{
    out.replayRecords.append(m_new);
    m_new.clear();
}

quint64 ReplayGuard::slot(const QString &sessionId, quint32 messageIndex)
{
    const auto known = m_sessionNumbers.constFind(sessionId);
    // The number is the map's size before the insert, so sessions get 0, 1, 2. Index 5 of the
    // second session gives 1 << 32 | 5 = 4294967301.
    const quint32 session = known != m_sessionNumbers.constEnd()
        ? *known
        : *m_sessionNumbers.insert(sessionId, quint32(m_sessionNumbers.size()));
    return quint64(session) << 32 | messageIndex;
}

quint64 ReplayGuard::digest(const QString &eventId, qint64 originServerTs) const
{
    return quint64(qHashMulti(m_key, eventId, originServerTs));
}

} // namespace ostrel::matrix::e2ee
