#include "matrix/e2ee/inbound_group_sessions.h"

#include "matrix/e2ee/e2ee_log.h"

namespace ostrel::matrix::e2ee {

void InboundGroupSessions::restore(const CryptoRecords &records, const QByteArray &pickleKey)
{
    for (const StoredInboundGroupSession &stored : records.inboundGroupSessions) {
        GroupSessionOrigin origin{stored.roomId, stored.senderKey, stored.claimedEd25519Key, stored.forwarded,
                                  stored.forwardingChain};
        m_sessions.insert_or_assign(
            Key{stored.roomId, stored.sessionId},
            InboundGroupSession{std::move(origin), crypto::MegolmInboundSession::fromPickle(stored.pickle, pickleKey)});
    }
}

bool InboundGroupSessions::add(GroupSessionOrigin origin, crypto::MegolmInboundSession session)
{
    const Key key{origin.roomId, session.sessionId()};
    const auto held = m_sessions.find(key);
    if (held != m_sessions.end() && !isBetter(held->second, origin, session))
        return false;
    m_sessions.insert_or_assign(key, InboundGroupSession{std::move(origin), std::move(session)});
    m_changed.insert(key);
    return true;
}

bool InboundGroupSessions::isBetter(const InboundGroupSession &held, const GroupSessionOrigin &origin,
                                    const crypto::MegolmInboundSession &candidate) const
{
    if (held.origin.senderKey != origin.senderKey) {
        qCWarning(lcE2ee) << "refusing a room key whose sender differs from the held one's:" << origin.roomId;
        return false;
    }
    if (held.origin.forwarded != origin.forwarded)
        return !origin.forwarded;
    return candidate.firstKnownIndex() < held.session.firstKnownIndex();
}

InboundGroupSession *InboundGroupSessions::find(const QString &roomId, const QString &sessionId)
{
    const auto found = m_sessions.find(Key{roomId, sessionId});
    return found == m_sessions.end() ? nullptr : &found->second;
}

void InboundGroupSessions::collectChanges(CryptoRecords &out, const QByteArray &pickleKey)
{
    for (const Key &key : m_changed) {
        const InboundGroupSession *held = find(key.first, key.second);
        if (!held)
            continue;
        const GroupSessionOrigin &origin = held->origin;
        out.inboundGroupSessions.append(StoredInboundGroupSession{
            origin.roomId, key.second, origin.senderKey, origin.claimedEd25519Key, origin.forwarded,
            origin.forwardingChain, held->session.pickle(pickleKey)});
    }
    m_changed.clear();
}

QList<std::pair<QString, QString>> InboundGroupSessions::ids() const
{
    QList<std::pair<QString, QString>> ids;
    for (const auto &entry : m_sessions)
        ids.append(entry.first);
    return ids;
}

} // namespace ostrel::matrix::e2ee
