/*
 * Carries one envelope from recipient ID to swarm lookup to storage, trying nodes one after
 * another until one returns a hash. knownSwarm() turns an unusable lookup into an exception, while
 * offer() reports a refused round as nullopt, so send() alone decides whether a second round is
 * due. The coroutines take their arguments by value, because a reference could dangle once they
 * are suspended.
 */
#include "features/session/data/swarm_sender.h"

#include "features/session/data/session_error.h"
#include "features/session/data/session_id.h"

namespace ostrel::session {

QCoro::Task<QString> SwarmSender::send(QByteArray envelope, QString recipientSessionId)
{
    SessionId::x25519PublicKey(recipientSessionId); // throws for a malformed ID
    const std::vector<ServiceNode> swarm = co_await knownSwarm(recipientSessionId);
    std::optional<QString> hash = co_await offer(envelope, swarm, recipientSessionId);
    if (!hash) {
        const std::vector<ServiceNode> current = co_await knownSwarm(recipientSessionId);
        // The comparison includes the order of the nodes: a reshuffled list counts as new, and
        // nodes that refused may then be asked again.
        if (current != swarm)
            hash = co_await offer(envelope, current, recipientSessionId);
    }
    if (!hash)
        throw SessionError(SessionError::Kind::Network, QStringLiteral("Failed to store message on any swarm node"));
    co_return *hash;
}

QCoro::Task<std::vector<ServiceNode>> SwarmSender::knownSwarm(QString recipientSessionId)
{
    const SwarmLookup lookup = co_await m_snodes.getSwarm(recipientSessionId);
    if (lookup.isFallback)
        throw SessionError(SessionError::Kind::Network,
                           QStringLiteral("The swarm of %1 could not be looked up; the message was not sent")
                               .arg(SessionId::shortened(recipientSessionId)));
    if (lookup.nodes.empty())
        throw SessionError(SessionError::Kind::Network, QStringLiteral("No swarm found for ") + recipientSessionId);
    co_return lookup.nodes;
}

QCoro::Task<std::optional<QString>> SwarmSender::offer(QByteArray envelope, std::vector<ServiceNode> swarm,
                                                       QString recipientSessionId)
{
    // A swarm of 2 gives 2 tries, one of 7 gives 3.
    const qsizetype count = std::min<qsizetype>(nodesOffered, qsizetype(swarm.size()));
    for (qsizetype i = 0; i < count; ++i) {
        std::optional<QString> hash = co_await m_storage.storeMessage(envelope, swarm[std::size_t(i)], recipientSessionId);
        // An empty hash counts as a refusal, so the next node is tried.
        if (hash && !hash->isEmpty())
            co_return hash;
    }
    co_return std::nullopt;
}

} // namespace ostrel::session
