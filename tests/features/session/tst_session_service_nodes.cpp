/*
 * Checks the Session data layer without a network: the hash and choice of the fallback swarm, the
 * parsing of node lists, swarms and retrieved items, and the building of node URLs. Rows of raw
 * JSON pass through answers::objectOf into one of the answer readers, and the result is compared
 * with the expected nodes or hashes. Node lists and swarms share one comparison helper, which also
 * accepts a refusal of the whole answer when the row asks for it. The rows pin down the difference
 * between an entry left out silently, an entry counted as skipped and an answer that is refused.
 */
#include "features/session/data/service_node.h"
#include "features/session/data/session_error.h"
#include "features/session/data/snode_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ostrel::session;

namespace {

// Flattens nodes to "ip:port" text so that a row can state them as plain strings. IPv6 addresses
// get no brackets here, so "2001:db8::5:2" means address 2001:db8::5 with port 2.
QStringList addressesOf(const std::vector<ServiceNode> &nodes)
{
    QStringList addresses;
    for (const ServiceNode &node : nodes)
        addresses << QStringLiteral("%1:%2").arg(node.ip).arg(node.port);
    return addresses;
}

// Shared by the hash row and the swarm choice. A different value invalidates the expected hash
// 888098953 as well as the expected swarm orders.
const char *const sessionId = "058f40c5adb68f25624ae5b214ea767a6ec94d829d3d7b5e1ad1ba6f3e2138285f";

} // namespace

// Qt Test runs the private slots as tests, and a slot named like another plus "_data" supplies its
// rows. The other slot then runs once per row.
class SessionServiceNodesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Values from an independent implementation of the hash.
    void hashesForTheFallbackSwarm_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("hash");
        // Qt Test checks the type of a value against its column, so the numbers need the u suffix
        // to match quint32.
        QTest::newRow("empty text hashes to 1, not 0") << "" << 1u;
        QTest::newRow("one letter") << "a" << 170824770u;
        QTest::newRow("address") << "10.0.0.1" << 545922562u;
        QTest::newRow("Session ID") << sessionId << 888098953u;
    }

    void hashesForTheFallbackSwarm()
    {
        QFETCH(QString, text);
        QFETCH(quint32, hash);
        QCOMPARE(SnodeApi::swarmHash(text), hash);
    }

    void choosesTheFallbackSwarm_data()
    {
        QTest::addColumn<int>("nodeCount");
        QTest::addColumn<QStringList>("expected");
        // Nodes 8, 9 and 10 fall outside the seven. The order matters as well as the choice, and
        // it agrees with the next row: 1, 3, 2 stand in the same relative order here.
        QTest::newRow("seven nearest of ten") << 10
                                              << QStringList{"10.0.0.7", "10.0.0.4", "10.0.0.1", "10.0.0.3",
                                                             "10.0.0.2", "10.0.0.5", "10.0.0.6"};
        QTest::newRow("all of three, ordered") << 3 << QStringList{"10.0.0.1", "10.0.0.3", "10.0.0.2"};
        QTest::newRow("none of none") << 0 << QStringList{};
    }

    void choosesTheFallbackSwarm()
    {
        QFETCH(int, nodeCount);
        QFETCH(QStringList, expected);
        std::vector<ServiceNode> nodes;
        // Counts down, so three nodes go in as 3, 2, 1 while 1, 3, 2 is expected. A function that
        // merely returned its input would fail.
        for (int i = nodeCount; i >= 1; --i)
            nodes.push_back(ServiceNode{QStringLiteral("10.0.0.%1").arg(i), 4443});
        const std::vector<ServiceNode> swarm = SnodeApi::deterministicSwarm(nodes, sessionId);
        QStringList ips;
        for (const ServiceNode &node : swarm)
            ips << node.ip;
        QCOMPARE(ips, expected);
        // The same nodes in the opposite order must give the same swarm, so the result may not
        // depend on the order in which nodes were listed.
        std::reverse(nodes.begin(), nodes.end());
        QCOMPARE(SnodeApi::deterministicSwarm(nodes, sessionId), swarm);
    }

    void readsNodeLists_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("nodes");
        // An entry that is left out does not raise this count; only an entry reported as skipped
        // does.
        QTest::addColumn<int>("skipped"); // -1: the answer is refused as a whole

        // The port is inserted without quotes, so the caller chooses its JSON type: 4443 is a
        // number, "\"abc\"" a string and null a null. Both values go in through a single arg call,
        // so a percent sign in an address is not taken for a place marker.
        const auto entry = [](const char *ip, const char *port) {
            // No raw strings here: moc misreads one that ends in a quote.
            return QStringLiteral("{\"public_ip\":\"%1\",\"storage_port\":%2,\"pubkey_x25519\":\"x\",\"pubkey_ed25519\":\"e\"}")
                .arg(QLatin1StringView(ip), QLatin1StringView(port))
                .toUtf8();
        };
        const auto states = [](const QByteArray &entries) {
            return QByteArray(R"({"result":{"service_node_states":[)") + entries + "]}}";
        };
        QTest::newRow("usable nodes in order") << states(entry("1.2.3.4", "4443") + "," + entry("5.6.7.8", "22021"))
                                               << QStringList{"1.2.3.4:4443", "5.6.7.8:22021"} << 0;
        QTest::newRow("unset address left out") << states(entry("0.0.0.0", "1") + "," + entry("", "1") + ","
                                                         + entry("1.2.3.4", "1"))
                                                  << QStringList{"1.2.3.4:1"} << 0;
        // The first entry lacks pubkey_ed25519 and the second is the bare number 7. Neither counts
        // as skipped.
        QTest::newRow("entry without a key left out")
            << states(R"({"public_ip":"1.2.3.4","storage_port":1,"pubkey_x25519":"x"},7,)" + entry("9.9.9.9", "2"))
            << QStringList{"9.9.9.9:2"} << 0;
        QTest::newRow("entry without a port left out")
            << states(R"({"public_ip":"1.2.3.4","pubkey_x25519":"x","pubkey_ed25519":"e"})") << QStringList{} << 0;
        // Text, a fraction, a number above the 16-bit limit of 65535 and null each count as
        // skipped, which makes 4. A port that is present but null therefore differs from a missing
        // one, which the row above leaves out uncounted.
        QTest::newRow("non-numeric ports skipped")
            << states(entry("1.1.1.1", "\"abc\"") + "," + entry("2.2.2.2", "4.5") + "," + entry("3.3.3.3", "70000")
                      + "," + entry("4.4.4.4", "null") + "," + entry("5.5.5.5", "5"))
            << QStringList{"5.5.5.5:5"} << 4;
        // The four refused are those with a slash, an embedded port, a zone suffix and a space.
        QTest::newRow("host names and IPv6 addresses kept, paths and ports refused")
            << states(entry("node-1.example", "1") + "," + entry("2001:db8::5", "2") + "," + entry("1.2.3.4/x?", "1") + ","
                      + entry("evil.example:80", "1") + "," + entry("fe80::1%eth0", "1") + "," + entry("a b", "1"))
            << QStringList{"node-1.example:1", "2001:db8::5:2"} << 4;
        QTest::newRow("no list") << QByteArray(R"({"result":{}})") << QStringList{} << 0;
        QTest::newRow("no result") << QByteArray("{}") << QStringList{} << 0;
        // A missing part reads as an empty answer, but a part of the wrong JSON type refuses the
        // whole answer.
        QTest::newRow("list of another type") << QByteArray(R"({"result":{"service_node_states":{}}})")
                                              << QStringList{} << -1;
        QTest::newRow("result of another type") << QByteArray(R"({"result":[]})") << QStringList{} << -1;
    }

    void readsNodeLists() { compareNodesRead(answers::nodeList); }

    void readsSwarms_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("nodes");
        QTest::addColumn<int>("skipped");

        QTest::newRow("ports as decimal text")
            << QByteArray(R"({"snodes":[{"ip":"1.2.3.4","port":"4443","pubkey_x25519":"x","pubkey_ed25519":"e"}]})")
            << QStringList{"1.2.3.4:4443"} << 0;
        // The caller then works the swarm out itself.
        QTest::newRow("a port of \"abc\" refuses the answer")
            << QByteArray(R"({"snodes":[{"ip":"1.2.3.4","port":"abc","pubkey_x25519":"x","pubkey_ed25519":"e"},)"
                          R"({"ip":"1.2.3.6","port":"7","pubkey_x25519":"x","pubkey_ed25519":"e"}]})")
            << QStringList{} << -1;
        QTest::newRow("an empty port refuses the answer")
            << QByteArray(R"({"snodes":[{"ip":"1.2.3.5","port":"","pubkey_x25519":"x","pubkey_ed25519":"e"}]})")
            << QStringList{} << -1;
        // A bad address, unlike a bad port, costs only its own entry: the one with a slash is
        // counted and the other two stay.
        QTest::newRow("IPv6 addresses and host names kept")
            << QByteArray(R"({"snodes":[{"ip":"2001:db8::7","port":"4443","pubkey_x25519":"x","pubkey_ed25519":"e"},)"
                          R"({"ip":"snode.example","port":"22100","pubkey_x25519":"x","pubkey_ed25519":"e"},)"
                          R"({"ip":"1.2.3.4/x","port":"1","pubkey_x25519":"x","pubkey_ed25519":"e"}]})")
            << QStringList{"2001:db8::7:4443", "snode.example:22100"} << 1;
        QTest::newRow("entry without a port left out")
            << QByteArray(R"({"snodes":[{"ip":"1.2.3.4","pubkey_x25519":"x","pubkey_ed25519":"e"}]})") << QStringList{}
            << 0;
        QTest::newRow("empty swarm") << QByteArray(R"({"snodes":[]})") << QStringList{} << 0;
        QTest::newRow("no swarm") << QByteArray("{}") << QStringList{} << 0;
        QTest::newRow("swarm of another type") << QByteArray(R"({"snodes":"1.2.3.4"})") << QStringList{} << -1;
        QTest::newRow("not JSON") << QByteArray("<html>") << QStringList{} << -1;
    }

    void readsSwarms() { compareNodesRead(answers::swarm); }

    void addressesNodesOfEachKind()
    {
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // macro arguments at the comma inside the braces.
        QCOMPARE((ServiceNode{"1.2.3.4", 4443}.url()), QStringLiteral("https://1.2.3.4:4443"));
        // The brackets keep the colons of the address apart from the one before the port.
        QCOMPARE((ServiceNode{"2001:db8::7", 4443}.url()), QStringLiteral("https://[2001:db8::7]:4443"));
        QCOMPARE((ServiceNode{"snode.example", 1}.url()), QStringLiteral("https://snode.example:1"));
    }

    // One malformed item does not cost the good ones, and the last hash moves
    // past it, so that it is not fetched again.
    void readsRetrievedItems_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("hashes");
        QTest::addColumn<QString>("lastHash"); // null: none
        QTest::addColumn<int>("skipped");

        QTest::newRow("good items") << QByteArray(R"({"messages":[{"hash":"a","timestamp":1,"data":"AAE="},)"
                                                  R"({"hash":"b","timestamp":2,"data":""}]})")
                                    << QStringList{"a", "b"} << "b" << 0;
        // Of seven items, a and c are kept and five are skipped: bad1, bad2, the number 42, the
        // item whose hash is a number, and bad3 with its fractional timestamp. The last hash comes
        // from bad3 although that item is skipped.
        QTest::newRow("malformed items among good ones")
            << QByteArray(R"({"messages":[{"hash":"a","timestamp":1,"data":"AAE="},)"
                          R"({"hash":"bad1","timestamp":"yesterday","data":"AAE="},)"
                          R"({"hash":"bad2","timestamp":2,"data":"!!not base64"},)"
                          R"({"hash":"c","timestamp":3,"data":"AAE="},)"
                          R"(42,{"hash":7,"timestamp":3,"data":"AAE="},)"
                          R"({"hash":"bad3","timestamp":3.5,"data":"AAE="}]})")
            << QStringList{"a", "c"} << "bad3" << 5;
        // A missing hash and missing data read as empty and the item is kept, whereas a missing
        // timestamp makes it malformed in the next row.
        QTest::newRow("missing hash and data") << QByteArray(R"({"messages":[{"timestamp":1}]})") << QStringList{""}
                                               << QString() << 0;
        QTest::newRow("missing timestamp") << QByteArray(R"({"messages":[{"hash":"a","data":""}]})") << QStringList{}
                                           << "a" << 1;
        QTest::newRow("no items") << QByteArray("{}") << QStringList{} << QString() << 0;
    }

    void readsRetrievedItems()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, hashes);
        QFETCH(QString, lastHash);
        QFETCH(int, skipped);
        const answers::Retrieved read = answers::retrieved(answers::objectOf(answer));
        QStringList readHashes;
        for (const StoredMessage &message : read.messages)
            readHashes << message.hash;
        QCOMPARE(readHashes, hashes);
        // A null QString in the row stands for no last hash, which is not the same as an empty
        // one.
        QCOMPARE(read.lastHash, lastHash.isNull() ? std::nullopt : std::optional(lastHash));
        QCOMPARE(read.skipped.size(), skipped);
        // In the rows that keep "a" first, its data is "AAE=", which decodes to the bytes 0 and 1.
        // The explicit length is needed because the text would otherwise end at the zero byte.
        if (!read.messages.empty() && read.messages.front().hash == "a")
            QCOMPARE(read.messages.front().data, QByteArray("\x00\x01", 2));
    }

    // A node cannot make one answer cost more than the cap: the items past
    // it are left, and the next retrieve starts after the last item read.
    void readsAtMostTheCappedNumberOfItems()
    {
        QJsonArray items;
        // Odd items are good and even ones have undecodable data, so kept and skipped items both
        // count towards the cap. With a cap of 10, hashes 0 to 14 would be offered, 0 to 9 read, 5
        // left, and "9" would be the last hash.
        for (qsizetype i = 0; i < answers::maxRetrievedItems + 5; ++i)
            items.append(QJsonObject{{"hash", QString::number(i)}, {"timestamp", 1}, {"data", i % 2 ? "AAE=" : "!!"}});
        const answers::Retrieved read = answers::retrieved(QJsonObject{{"messages", items}});
        QCOMPARE(qsizetype(read.messages.size() + read.skipped.size()), answers::maxRetrievedItems);
        QCOMPARE(read.left, 5);
        QCOMPARE(read.lastHash, QString::number(answers::maxRetrievedItems - 1));
    }

private:
    // The current row's "answer" read by `read` gives its "nodes" and
    // "skipped" (-1: the answer is refused as a whole).
    static void compareNodesRead(answers::Nodes (*read)(const QJsonObject &))
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, nodes);
        QFETCH(int, skipped);
        try {
            // Both the JSON parsing and the reader run inside the try, so a refusal by either is
            // judged in the same way.
            const answers::Nodes result = read(answers::objectOf(answer));
            QCOMPARE(addressesOf(result.nodes), nodes);
            // A size is never -1, so a row that expects a refusal fails here if the answer is
            // accepted.
            QCOMPARE(result.skipped.size(), skipped);
        } catch (const SessionError &error) {
            QCOMPARE(skipped, -1);
            QCOMPARE(error.kind(), SessionError::Kind::Protocol);
        }
    }
};

// Runs with a QCoreApplication and no GUI. The .moc include is needed because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(SessionServiceNodesTest)
#include "tst_session_service_nodes.moc"
