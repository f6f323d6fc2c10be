#pragma once

#include "features/session/data/service_node.h"
#include "features/session/data/session_http_client.h"
#include "features/session/data/session_network_config.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <vector>

namespace ostrel::session {

// The swarm of a Session ID. `isFallback` marks a swarm guessed from the
// node list because no node answered the lookup: messages stored there may
// never be fetched by the owner, who looks where the network says.
struct SwarmLookup
{
    std::vector<ServiceNode> nodes;
    bool isFallback = false;
};

// Finds the service nodes through the seed nodes and asks them for swarms.
// The node list of the first successful discovery is kept for the object's
// life. Requests are cancelled when the object is disposed of or destroyed.
class SnodeApi
{
public:
    static constexpr int swarmLookupAttempts = 3;
    static constexpr qsizetype fallbackSwarmSize = 7;

    explicit SnodeApi(SessionNetworkConfig config);

    // The usable nodes from the first seed that gives any, seeds tried in
    // order. Throws SessionError (Network) when no seed gives any.
    QCoro::Task<std::vector<ServiceNode>> getServiceNodes();
    // Asks up to three random nodes in turn; when none answers, the fallback
    // swarm. Throws as getServiceNodes() does.
    QCoro::Task<SwarmLookup> getSwarm(QString sessionId);

    // One node, chosen uniformly by a secure random source; `nodes` not empty.
    static ServiceNode pickRandomNode(const std::vector<ServiceNode> &nodes);
    // The 7 nodes whose address hash is nearest the ID's hash by XOR: the
    // same answer for the same ID and node list wherever it is computed.
    static std::vector<ServiceNode> deterministicSwarm(std::vector<ServiceNode> nodes, const QString &sessionId);
    // The 30-bit one-at-a-time hash of the fallback swarm (never 0).
    static quint32 swarmHash(QStringView text);

    void dispose() { m_http.close(); }

private:
    SessionNetworkConfig m_config;
    std::vector<ServiceNode> m_cachedNodes;
    SessionHttpClient m_http; // last: destroyed first, cancelling its requests
};

} // namespace ostrel::session
