/*
 * Polls one identity's own swarm for new items. fetchNew() makes sure a swarm is known, asks its
 * nodes in random order through fetchFromSwarm(), and looks the swarm up again when none answers.
 * m_lastHash marks where the next retrieve starts, and withoutReplays() drops items whose digest
 * is still remembered.
 */
#include "features/session/data/swarm_mailbox.h"

#include <QCryptographicHash>

namespace ostrel::session {

QCoro::Task<bool> SwarmMailbox::locate()
{
    const SwarmLookup lookup = co_await m_snodes.getSwarm(m_own.sessionId());
    // A guessed swarm may not hold this identity's messages, so it counts as not located and the
    // next fetchNew() looks again.
    m_swarm = lookup.isFallback ? std::vector<ServiceNode>() : lookup.nodes;
    co_return !m_swarm.empty();
}

QCoro::Task<std::optional<std::vector<StoredMessage>>> SwarmMailbox::fetchNew()
{
    if (m_swarm.empty()) {
        const bool located = co_await locate();
        if (!located)
            co_return std::nullopt;
    }
    std::optional<std::vector<StoredMessage>> items = co_await fetchFromSwarm();
    if (!items) {
        const std::vector<ServiceNode> before = m_swarm;
        const bool located = co_await locate();
        // The same swarm has just failed, so only a different one gets a second round.
        if (located && m_swarm != before)
            items = co_await fetchFromSwarm();
    }
    if (!items)
        co_return std::nullopt;
    co_return withoutReplays(std::move(*items));
}

std::vector<StoredMessage> SwarmMailbox::withoutReplays(std::vector<StoredMessage> items)
{
    // m_taken and m_takenOrder must change together: the oldest digest leaves both once more than
    // rememberedItems are held.
    std::erase_if(items, [this](const StoredMessage &item) {
        const QByteArray digest = QCryptographicHash::hash(item.data, QCryptographicHash::Sha256);
        if (m_taken.contains(digest))
            return true;
        m_taken.insert(digest);
        m_takenOrder.push_back(digest);
        if (qsizetype(m_takenOrder.size()) > rememberedItems) {
            m_taken.remove(m_takenOrder.front());
            m_takenOrder.pop_front();
        }
        return false;
    });
    return items;
}

QCoro::Task<std::optional<std::vector<StoredMessage>>> SwarmMailbox::fetchFromSwarm()
{
    std::vector<ServiceNode> untried = m_swarm;
    while (!untried.empty()) {
        const ServiceNode node = SnodeApi::pickRandomNode(untried);
        std::erase(untried, node);
        RetrieveResult result = co_await m_storage.retrieveMessages(m_own, m_lastHash, node);
        if (!result.answered)
            continue;
        if (result.lastHash)
            m_lastHash = result.lastHash;
        co_return std::move(result.messages);
    }
    co_return std::nullopt;
}

} // namespace ostrel::session
