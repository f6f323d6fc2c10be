#pragma once

#include "features/session/data/session_keypair.h"
#include "features/session/data/snode_api.h"
#include "features/session/data/storage_api.h"

#include <QCoro/QCoroTask>

#include <QSet>

#include <deque>
#include <optional>
#include <vector>

namespace ostrel::session {

// The own identity's items on its swarm: where the swarm is, and which items
// were already taken (the hash of the last one). Each fetch asks the swarm's
// nodes in random order until one answers; when none does, the swarm is
// looked up again, since it may have moved. A swarm that is only guessed is
// never polled: the lookup is repeated on the next fetch instead. The APIs
// are borrowed and must outlive the mailbox.
class SwarmMailbox
{
public:
    SwarmMailbox(SnodeApi &snodes, StorageApi &storage, SessionKeypair own)
        : m_snodes(snodes), m_storage(storage), m_own(std::move(own))
    {
    }

    // Looks up the own swarm; true when the network named it. Throws as
    // SnodeApi::getSwarm does.
    QCoro::Task<bool> locate();
    // The items stored since the last fetch, in the order of the swarm's
    // answer; nothing when the swarm is unknown or no node of it answered.
    // Throws as locate() does. The
    // envelope authenticates no sender and guards against no replay (that is
    // what the network speaks): an item whose data was taken before, under
    // any hash, is left out, as far as the last `rememberedItems` go.
    QCoro::Task<std::optional<std::vector<StoredMessage>>> fetchNew();

    static constexpr qsizetype rememberedItems = 10'000;

    const std::vector<ServiceNode> &swarm() const { return m_swarm; }
    const std::optional<QString> &lastHash() const { return m_lastHash; }
    // Continues after the item a previous run took last.
    void resumeAfter(std::optional<QString> lastHash) { m_lastHash = std::move(lastHash); }

private:
    // Nothing when no node of the swarm answered.
    QCoro::Task<std::optional<std::vector<StoredMessage>>> fetchFromSwarm();
    std::vector<StoredMessage> withoutReplays(std::vector<StoredMessage> items);

    SnodeApi &m_snodes;
    StorageApi &m_storage;
    SessionKeypair m_own;
    std::vector<ServiceNode> m_swarm;
    std::optional<QString> m_lastHash;
    // Digests of the data of the items taken, oldest first.
    QSet<QByteArray> m_taken;
    std::deque<QByteArray> m_takenOrder;
};

} // namespace ostrel::session
