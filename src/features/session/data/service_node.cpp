/*
 * Turns JSON answers of service nodes into node lists and stored messages. objectOf parses the
 * body, and nodeList, swarm or retrieved then reads the resulting object. Faults come in two
 * grades: a wrong overall shape throws a Protocol error, while a single bad entry is left out,
 * mostly with a reason in `skipped`. Both node readers pass through portOf and addNode, so they
 * share the same address and port rules.
 */
#include "features/session/data/service_node.h"

#include "features/session/data/session_error.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace ostrel::session::answers {

namespace {

QJsonArray arrayAt(const QJsonObject &object, QLatin1StringView key)
{
    // A missing or null list counts as empty; a value of any other type throws.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw SessionError(SessionError::Kind::Protocol, QStringLiteral("\"%1\" is not a list").arg(key));
    return value.toArray();
}

bool hasAll(const QJsonObject &entry, std::initializer_list<QLatin1StringView> keys)
{
    // Only the presence of the keys is tested: a key with a null value still counts.
    for (const QLatin1StringView key : keys) {
        if (!entry.contains(key))
            return false;
    }
    return true;
}

// The address goes into request URLs: an IPv4 or IPv6 address or a host
// name may, nothing that could point a request at another path or port.
bool isHost(const QString &ip)
{
    // The lookahead limits the whole name to 253 characters; each label has 1 to 63 characters and
    // neither starts nor ends with a hyphen.
    static const QRegularExpression hostName(QStringLiteral(
        "^(?=.{1,253}$)[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    QHostAddress address;
    // A colon is accepted only within an IPv6 address, so "host:80" is refused. The percent sign
    // is excluded because it introduces a scope id.
    if (ip.contains(QLatin1Char(':')))
        return !ip.contains(QLatin1Char('%')) && address.setAddress(ip) && address.protocol() == QAbstractSocket::IPv6Protocol;
    // Text that Qt reads as IPv4 must equal the address printed back. Another spelling of an
    // address is refused here and does not go on to the host name test.
    if (address.setAddress(ip))
        return address.protocol() == QAbstractSocket::IPv4Protocol && address.toString() == ip;
    return hostName.match(ip).hasMatch();
}

// Decimal text, as swarm answers give it, or a JSON integer, as node lists
// do; nothing for anything else.
std::optional<qint64> portOf(const QJsonValue &value)
{
    bool ok = false;
    // A number that is not an integer returns the given default, so two different defaults expose
    // it: 22.5 gives -1 here and -2 below, which differ, while 443 gives 443 twice. A real -1
    // passes as a number and is left to the range check in addNode.
    const qint64 port = value.isString() ? value.toString().toLongLong(&ok) : value.toInteger(-1);
    if (value.isString() ? !ok : !value.isDouble() || value.toInteger(-2) != port)
        return std::nullopt;
    return port;
}

// Adds the node of an entry, or names why it was skipped.
void addNode(Nodes &nodes, int index, const QString &ip, qint64 port)
{
    // The port is still 64 bits wide when its range is checked: 4294967376 is refused, whereas a
    // conversion to int beforehand would have made it 80.
    if (!isHost(ip))
        nodes.skipped << QStringLiteral("entry %1: \"%2\" is not an address").arg(index).arg(ip);
    else if (port < 1 || port > 65535)
        nodes.skipped << QStringLiteral("entry %1: the port is not from 1 to 65535").arg(index);
    else
        nodes.nodes.push_back(ServiceNode{ip, int(port)});
}

// Why an item cannot be used, or nothing.
std::optional<QString> problemOf(const QJsonObject &item, const QByteArray::FromBase64Result &data)
{
    const QJsonValue hash = item.value(QLatin1StringView("hash"));
    const QJsonValue timestamp = item.value(QLatin1StringView("timestamp"));
    const QJsonValue dataText = item.value(QLatin1StringView("data"));
    // A missing hash is accepted and later becomes an empty string; a hash of another type, null
    // included, is a problem.
    if (!hash.isUndefined() && !hash.isString())
        return QStringLiteral("its hash is not text");
    // The same two-default test as for ports: 1.5 gives 0 and 1, which differ, while an integer
    // gives itself both times.
    if (!timestamp.isDouble() || timestamp.toInteger(0) != timestamp.toInteger(1))
        return QStringLiteral("its timestamp is not an integer");
    // Missing data is no problem and leads to a message with an empty payload. The type is tested
    // separately, because a non-text value reads as empty text, which decodes without error.
    if (!dataText.isUndefined() && (!dataText.isString() || !data))
        return QStringLiteral("its data is not base64");
    return std::nullopt;
}

} // namespace

QJsonObject objectOf(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Valid JSON of another shape, such as a bare array, is refused like broken JSON.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw SessionError(SessionError::Kind::Protocol, QStringLiteral("The answer is not a JSON object"));
    return document.object();
}

Nodes nodeList(const QJsonObject &answer)
{
    // Without a "result" the object below is empty, and so is the node list; a "result" of another
    // type, null included, throws.
    const QJsonValue result = answer.value(QLatin1StringView("result"));
    if (!result.isUndefined() && !result.isObject())
        throw SessionError(SessionError::Kind::Protocol, QStringLiteral("\"result\" is not an object"));
    Nodes nodes;
    const QJsonArray states = arrayAt(result.toObject(), QLatin1StringView("service_node_states"));
    for (int i = 0; i < states.size(); ++i) {
        // An entry that is not an object becomes an empty one and drops out at the address test
        // below.
        const QJsonObject entry = states[i].toObject();
        const QString ip = entry.value(QLatin1StringView("public_ip")).toString();
        // Nodes without a usable address or with missing fields are passed over without a note in
        // `skipped`. The two public keys must be present, but their values are not read.
        if (ip.isEmpty() || ip == QLatin1StringView("0.0.0.0")
            || !hasAll(entry, {QLatin1StringView("storage_port"), QLatin1StringView("pubkey_x25519"),
                               QLatin1StringView("pubkey_ed25519")}))
            continue;
        const std::optional<qint64> port = portOf(entry.value(QLatin1StringView("storage_port")));
        // Here a port that is not a number costs only its own entry, unlike in swarm.
        if (!port)
            nodes.skipped << QStringLiteral("entry %1: the port is not a number").arg(i);
        else
            addNode(nodes, i, ip, *port);
    }
    return nodes;
}

Nodes swarm(const QJsonObject &answer)
{
    Nodes nodes;
    const QJsonArray snodes = arrayAt(answer, QLatin1StringView("snodes"));
    for (int i = 0; i < snodes.size(); ++i) {
        const QJsonObject entry = snodes[i].toObject();
        if (!hasAll(entry, {QLatin1StringView("ip"), QLatin1StringView("port"), QLatin1StringView("pubkey_x25519"),
                            QLatin1StringView("pubkey_ed25519")}))
            continue;
        // A port that is not a number spoils the whole answer: the caller
        // falls back to the swarm it works out itself.
        const std::optional<qint64> port = portOf(entry.value(QLatin1StringView("port")));
        // A number out of range does not throw: "abc" ends the reading, while "70000" goes on to
        // addNode, which skips just that entry.
        if (!port)
            throw SessionError(SessionError::Kind::Protocol, QStringLiteral("the port of entry %1 is not a number").arg(i));
        addNode(nodes, i, entry.value(QLatin1StringView("ip")).toString(), *port);
    }
    return nodes;
}

Retrieved retrieved(const QJsonObject &answer)
{
    Retrieved result;
    const QJsonArray items = arrayAt(answer, QLatin1StringView("messages"));
    // Items past the limit are not looked at, only counted: with 5 more than maxRetrievedItems,
    // `left` is 5.
    const qsizetype read = std::min(items.size(), maxRetrievedItems);
    result.left = items.size() - read;
    for (int i = 0; i < read; ++i) {
        if (!items[i].isObject()) {
            result.skipped << QStringLiteral("item %1 is not an object").arg(i);
            continue;
        }
        const QJsonObject item = items[i].toObject();
        const QJsonValue hash = item.value(QLatin1StringView("hash"));
        // Recorded before the item is judged, so lastHash moves past unusable items as well; a
        // caller that continues from it does not get stuck on them. Items with an empty or missing
        // hash leave it unchanged.
        if (hash.isString() && !hash.toString().isEmpty())
            result.lastHash = hash.toString();
        // Aborting on errors makes a bad character show up as a failed result; the default mode
        // would skip it and return altered bytes.
        const auto data = QByteArray::fromBase64Encoding(item.value(QLatin1StringView("data")).toString().toLatin1(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
        if (const std::optional<QString> problem = problemOf(item, data)) {
            // Hash and reason are filled in by one call, so a "%3" inside the hash is not taken
            // for a placeholder.
            result.skipped << QStringLiteral("item %1 (hash \"%2\"): %3").arg(i).arg(hash.toString(), *problem);
            continue;
        }
        // The decoded bytes are taken only after problemOf has found no fault with them.
        result.messages.push_back(StoredMessage{hash.toString(), *data});
    }
    return result;
}

} // namespace ostrel::session::answers
