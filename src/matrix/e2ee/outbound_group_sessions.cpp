/*
 * Holds at most one Megolm session per room, along with who received it and at which index.
 * Creating, sharing and using a session mark its room as changed, while discarding moves the room
 * to a separate set of removals. collectChanges turns both sets into records to store or delete
 * and then empties them. Expiry is only reported by isExpired; the caller has to call create to
 * replace the session.
 */
#include "matrix/e2ee/outbound_group_sessions.h"

namespace ostrel::matrix::e2ee {

namespace {

QJsonObject sharedWithJson(const QHash<QString, QHash<QString, quint32>> &sharedWith)
{
    QJsonObject users;
    for (auto user = sharedWith.begin(); user != sharedWith.end(); ++user) {
        QJsonObject devices;
        // QJsonValue takes no quint32 directly, and qint64 holds its whole range.
        for (auto device = user->begin(); device != user->end(); ++device)
            devices.insert(device.key(), qint64(device.value()));
        users.insert(user.key(), devices);
    }
    return users;
}

QHash<QString, QHash<QString, quint32>> sharedWithOf(const QJsonObject &json)
{
    QHash<QString, QHash<QString, quint32>> sharedWith;
    for (auto user = json.begin(); user != json.end(); ++user) {
        const QJsonObject devices = user.value().toObject();
        // A user whose device object is empty gets no entry, since the outer key is only created
        // here.
        for (auto device = devices.begin(); device != devices.end(); ++device)
            sharedWith[user.key()].insert(device.key(), quint32(device.value().toInteger()));
    }
    return sharedWith;
}

} // namespace

OutboundGroupSessions::OutboundGroupSessions(Clock clock)
    : m_clock(std::move(clock))
{
}

void OutboundGroupSessions::restore(const CryptoRecords &records, const QByteArray &pickleKey)
{
    for (const StoredOutboundGroupSession &stored : records.outboundGroupSessions) {
        m_sessions.insert_or_assign(stored.roomId,
                                    OutboundGroupSession{crypto::MegolmOutboundSession::fromPickle(stored.pickle, pickleKey),
                                                         stored.createdMs, sharedWithOf(stored.sharedWith)});
    }
}

OutboundGroupSession *OutboundGroupSessions::find(const QString &roomId)
{
    const auto found = m_sessions.find(roomId);
    return found == m_sessions.end() ? nullptr : &found->second;
}

bool OutboundGroupSessions::isExpired(const OutboundGroupSession &session, const RoomEncryptionSettings &settings) const
{
    // Reaching a limit counts as expired: with a creation time of 1000 and a period of 500, the
    // session expires at 1500, and with a limit of 100 messages at index 100.
    return m_clock() - session.createdMs >= settings.rotationPeriodMs
        || qint64(session.session.messageIndex()) >= settings.rotationPeriodMsgs;
}

OutboundGroupSession &OutboundGroupSessions::create(const QString &roomId)
{
    // A room discarded and created again before the next collectChanges must not be reported as
    // removed, or the new session's record would clash with a removal.
    m_discarded.remove(roomId);
    m_changed.insert(roomId);
    // The empty sharedWith makes the new session count as shared with nobody, so it has to be sent
    // to the devices again.
    auto placed = m_sessions.insert_or_assign(roomId, OutboundGroupSession{crypto::MegolmOutboundSession(), m_clock(), {}});
    return placed.first->second;
}

void OutboundGroupSessions::discard(const QString &roomId)
{
    if (m_sessions.erase(roomId) == 0)
        return;
    // Keeps the two sets disjoint: a room is either saved or removed in one collection.
    m_changed.remove(roomId);
    m_discarded.insert(roomId);
}

void OutboundGroupSessions::markShared(const QString &roomId, const QString &userId, const QString &deviceId,
                                       quint32 index)
{
    if (OutboundGroupSession *session = find(roomId)) {
        session->sharedWith[userId].insert(deviceId, index);
        m_changed.insert(roomId);
    }
}

void OutboundGroupSessions::markUsed(const QString &roomId)
{
    m_changed.insert(roomId);
}

void OutboundGroupSessions::collectChanges(CryptoRecords &out, const QByteArray &pickleKey)
{
    for (const QString &roomId : std::as_const(m_changed)) {
        // markUsed does not check that the room has a session, so a marked room may have none
        // here.
        if (const OutboundGroupSession *session = find(roomId))
            out.outboundGroupSessions.append(StoredOutboundGroupSession{
                roomId, session->session.pickle(pickleKey), session->createdMs, sharedWithJson(session->sharedWith)});
    }
    out.removedOutboundGroupSessions.append(m_discarded.values());
    m_changed.clear();
    m_discarded.clear();
}

} // namespace ostrel::matrix::e2ee
