#pragma once

#include "features/session/data/service_node.h"
#include "features/session/data/session_http_client.h"
#include "features/session/data/session_keypair.h"
#include "features/session/data/session_network_config.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <vector>

namespace ostrel::session {

// What one retrieve gave.
struct RetrieveResult
{
    // False when the node gave no usable answer (no connection, time limit,
    // a status other than 200, a body that is not the expected JSON).
    bool answered = false;
    std::vector<StoredMessage> messages;
    // The hash to retrieve after next time (see answers::Retrieved::lastHash).
    std::optional<QString> lastHash;
};

// Stores envelopes on a node of the recipient's swarm and fetches the own
// identity's envelopes from a node of its own swarm. Failures are logged and
// answered with nothing; only a cancellation (dispose() or destruction while
// a request runs) throws SessionError (Cancelled).
class StorageApi
{
public:
    static constexpr qint64 timeToLiveMs = 1209600000; // 14 days

    explicit StorageApi(SessionNetworkConfig config);

    // The storage hash, or nothing when the node did not store the envelope.
    QCoro::Task<std::optional<QString>> storeMessage(QByteArray envelope, ServiceNode node, QString recipientSessionId);
    // The items after `lastHash` (all items without one), signed with the
    // own Ed25519 key. Malformed items are skipped with a log line.
    QCoro::Task<RetrieveResult> retrieveMessages(SessionKeypair own, std::optional<QString> lastHash, ServiceNode node);

    void dispose() { m_http.close(); }

private:
    SessionNetworkConfig m_config;
    SessionHttpClient m_http; // last: destroyed first, cancelling its requests
};

} // namespace ostrel::session
