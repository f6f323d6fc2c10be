#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace ostrel::session {

// One service node: its public address (IPv4, IPv6 or a host name) and
// storage port.
struct ServiceNode
{
    QString ip;
    int port = 0;

    QString url() const
    {
        const QString host = ip.contains(QLatin1Char(':')) ? QLatin1Char('[') + ip + QLatin1Char(']') : ip;
        return QStringLiteral("https://%1:%2").arg(host).arg(port);
    }
    // "ServiceNode(ip:port)", for log lines.
    QString toString() const { return QStringLiteral("ServiceNode(%1:%2)").arg(ip).arg(port); }

    friend bool operator==(const ServiceNode &, const ServiceNode &) = default;
};

// One fetched item: its storage hash (empty when the node gave none) and the
// envelope (empty when the node gave none).
struct StoredMessage
{
    QString hash;
    QByteArray data;

    friend bool operator==(const StoredMessage &, const StoredMessage &) = default;
};

// The parts of service-node answers the program reads. Entries that cannot be
// used are left out; those that break the format are named in `skipped` so
// that the caller can log them. A value of the wrong type around the entries
// throws SessionError (Protocol).
namespace answers {

struct Nodes
{
    std::vector<ServiceNode> nodes;
    QStringList skipped;
};

struct Retrieved
{
    std::vector<StoredMessage> messages;
    // The hash of the answer's last item that carried one, malformed items
    // included: the next retrieve starts after it, so that a bad item is
    // not fetched again and again.
    std::optional<QString> lastHash;
    QStringList skipped;
    // Items past `maxRetrievedItems`, left for the next retrieve, which
    // starts after the last item read.
    qsizetype left = 0;
};

// The most items one retrieve answer is read for: each is opened on the
// window's thread.
inline constexpr qsizetype maxRetrievedItems = 1000;

// The body of an answer as a JSON object; throws SessionError (Protocol)
// for anything else.
QJsonObject objectOf(const QByteArray &body);

// "result"."service_node_states" of get_n_service_nodes: entries with an
// address other than "0.0.0.0", a storage port and both keys.
Nodes nodeList(const QJsonObject &answer);
// "snodes" of get_swarm: entries with all of "ip", "port" (decimal text),
// "pubkey_x25519" and "pubkey_ed25519". A port that is not a number throws
// SessionError (Protocol).
Nodes swarm(const QJsonObject &answer);
// "messages" of retrieve: objects with a text "hash", an integer "timestamp"
// and a base64 "data"; the first `maxRetrievedItems` of them.
Retrieved retrieved(const QJsonObject &answer);

} // namespace answers

} // namespace ostrel::session
