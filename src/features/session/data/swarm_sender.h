#pragma once

#include "features/session/data/snode_api.h"
#include "features/session/data/storage_api.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

namespace ostrel::session {

// Stores envelopes on the swarm of their recipient. A send succeeds only
// where the recipient will look: never on a swarm guessed because the lookup
// failed. When none of the first three nodes stores the envelope, the swarm
// is looked up once more (it may have moved) and its new nodes are offered
// the envelope. The APIs are borrowed and must outlive the sender.
class SwarmSender
{
public:
    static constexpr int nodesOffered = 3;

    SwarmSender(SnodeApi &snodes, StorageApi &storage) : m_snodes(snodes), m_storage(storage) {}

    // The storage hash. Throws SessionError: InvalidArgument for a recipient
    // that is not a Session ID, Network when the swarm is unknown or no node
    // stored the envelope (and as the APIs do).
    QCoro::Task<QString> send(QByteArray envelope, QString recipientSessionId);

private:
    QCoro::Task<std::vector<ServiceNode>> knownSwarm(QString recipientSessionId);
    QCoro::Task<std::optional<QString>> offer(QByteArray envelope, std::vector<ServiceNode> swarm, QString recipientSessionId);

    SnodeApi &m_snodes;
    StorageApi &m_storage;
};

} // namespace ostrel::session
