/*
 * Finds service nodes and the swarm of a Session ID over HTTP. getServiceNodes() walks the
 * configured seeds and caches the first non-empty list; getSwarm() draws random nodes from that
 * list and asks them in turn. An ordinary SessionError moves either loop on to its next node,
 * whereas a cancellation leaves at once. When the tries are used up, getServiceNodes() throws, but
 * getSwarm() computes a fallback swarm from the same list.
 */
#include "features/session/data/snode_api.h"

#include "core/utils/logger.h"
#include "features/session/data/ordered_json.h"
#include "features/session/data/session_error.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace ostrel::session {

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("SnodeApi"));
    return logger;
}

QByteArray nodeListRequest()
{
    OrderedJson fields;
    for (const char *field : {"public_ip", "storage_port", "pubkey_x25519", "pubkey_ed25519"})
        fields.add(QLatin1StringView(field), true);
    OrderedJson params;
    params.add(QLatin1StringView("active_only"), true).add(QLatin1StringView("fields"), fields);
    OrderedJson request;
    request.add(QLatin1StringView("method"), QStringLiteral("get_n_service_nodes")).add(QLatin1StringView("params"), params);
    return request.toJson();
}

QByteArray swarmRequest(const QString &sessionId)
{
    OrderedJson params;
    params.add(QLatin1StringView("pubkey"), sessionId);
    OrderedJson request;
    request.add(QLatin1StringView("method"), QStringLiteral("get_swarm")).add(QLatin1StringView("params"), params);
    return request.toJson();
}

void logSkipped(const QStringList &skipped, const QString &source)
{
    for (const QString &why : skipped)
        log().warning(QStringLiteral("Skipped an unusable node from ") + source + QStringLiteral(": ") + why);
}

// Uniform in [0, count), from a secure random source.
qsizetype randomIndex(std::size_t count)
{
    // sodium_init() returns 1 when the library is already set up, so calling it each time is fine
    // and only a negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    return qsizetype(randombytes_uniform(quint32(count)));
}

// The catch blocks below call this first, so that a cancelled request ends the loop instead of
// counting as one node's failure.
void rethrowIfCancelled(const SessionError &error)
{
    if (error.kind() == SessionError::Kind::Cancelled)
        throw error;
}

} // namespace

// m_http is built from the member m_config, which is declared first and so already filled; the
// parameter has been moved from by then.
SnodeApi::SnodeApi(SessionNetworkConfig config) : m_config(std::move(config)), m_http(m_config)
{
}

QCoro::Task<std::vector<ServiceNode>> SnodeApi::getServiceNodes()
{
    if (!m_cachedNodes.empty())
        co_return m_cachedNodes;
    const QByteArray body = nodeListRequest();
    const QStringList seeds = m_config.seedHosts;
    for (const QString &host : seeds) {
        const QString seed = QStringLiteral("https://%1:%2").arg(host).arg(SessionNetworkConfig::seedPort);
        const QUrl url(seed + QStringLiteral("/json_rpc"));
        try {
            const SessionHttpResponse response = co_await m_http.postJson(url, body, m_config.lookupTimeout);
            if (response.status != 200)
                continue;
            const answers::Nodes nodes = answers::nodeList(answers::objectOf(response.body));
            logSkipped(nodes.skipped, seed);
            // An empty list must not end the search: an empty m_cachedNodes means that nothing has
            // been discovered yet.
            if (nodes.nodes.empty())
                continue;
            m_cachedNodes = nodes.nodes;
            log().info(QStringLiteral("Discovered %1 service nodes from %2").arg(nodes.nodes.size()).arg(seed));
            co_return nodes.nodes;
        } catch (const SessionError &error) {
            rethrowIfCancelled(error);
            log().warning(QStringLiteral("Failed to fetch nodes from ") + seed + QStringLiteral(": ") + error.message());
        }
    }
    throw SessionError(SessionError::Kind::Network, QStringLiteral("Failed to discover any service nodes from all seed nodes"));
}

QCoro::Task<SwarmLookup> SnodeApi::getSwarm(QString sessionId)
{
    const std::vector<ServiceNode> all = co_await getServiceNodes();
    if (all.empty())
        throw SessionError(SessionError::Kind::Network, QStringLiteral("No service nodes available"));
    const QByteArray body = swarmRequest(sessionId);
    std::vector<ServiceNode> candidates = all;
    for (int attempt = 0; attempt < swarmLookupAttempts && !candidates.empty(); ++attempt) {
        const auto picked = candidates.begin() + randomIndex(candidates.size());
        // Copied before erase() invalidates the iterator. Taking the entry out keeps a later
        // attempt from drawing it again.
        const ServiceNode node = *picked;
        candidates.erase(picked);
        const QUrl url(node.url() + QStringLiteral("/storage_rpc/v1"));
        try {
            const SessionHttpResponse response = co_await m_http.postJson(url, body, m_config.lookupTimeout);
            // Thrown to reach the catch below, so a bad status is treated like a failed
            // connection: logged, then the next attempt.
            if (response.status != 200)
                throw SessionError(SessionError::Kind::Protocol, QStringLiteral("Swarm query failed: %1").arg(response.status));
            const answers::Nodes swarm = answers::swarm(answers::objectOf(response.body));
            logSkipped(swarm.skipped, node.toString());
            log().info(QStringLiteral("Swarm for %1: %2 nodes").arg(sessionId).arg(swarm.nodes.size()));
            SwarmLookup found{swarm.nodes, false};
            co_return found;
        } catch (const SessionError &error) {
            rethrowIfCancelled(error);
            log().warning(QStringLiteral("Failed to get swarm from ") + node.toString() + QStringLiteral(": ")
                          + error.message());
        }
    }
    log().warning(QStringLiteral("No node answered the swarm lookup for %1: its swarm is only guessed").arg(sessionId));
    SwarmLookup guessed{deterministicSwarm(all, sessionId), true};
    co_return guessed;
}

ServiceNode SnodeApi::pickRandomNode(const std::vector<ServiceNode> &nodes)
{
    // For an empty vector the index is 0 and at() throws std::out_of_range.
    return nodes.at(std::size_t(randomIndex(nodes.size())));
}

std::vector<ServiceNode> SnodeApi::deterministicSwarm(std::vector<ServiceNode> nodes, const QString &sessionId)
{
    const quint32 idHash = swarmHash(sessionId);
    // XOR serves as the distance: with an ID hash of 12, nodes hashing to 10 and 4 lie at 6 and 8,
    // so the first is nearer. Equal distances keep the list's order, because the sort is stable.
    std::stable_sort(nodes.begin(), nodes.end(), [idHash](const ServiceNode &a, const ServiceNode &b) {
        return (swarmHash(a.ip) ^ idHash) < (swarmHash(b.ip) ^ idHash);
    });
    // A shorter list is returned whole; without this check resize() would pad it with
    // default-constructed nodes.
    if (qsizetype(nodes.size()) > fallbackSwarmSize)
        nodes.resize(fallbackSwarmSize);
    return nodes;
}

quint32 SnodeApi::swarmHash(QStringView text)
{
    quint32 x = 0;
    for (const QChar c : text) {
        x += c.unicode();
        x += x << 10;
        x ^= x >> 6;
    }
    x += x << 3;
    x ^= x >> 11;
    x += x << 15;
    // The steps above rely on unsigned 32-bit wrap-around. The text "a" arrives here as 0xCA2E9442
    // and leaves as 0x0A2E9442.
    x &= (1u << 30) - 1;
    // Empty text skips the loop and stays 0, so it hashes to 1.
    return x == 0 ? 1 : x;
}

} // namespace ostrel::session
