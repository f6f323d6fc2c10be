/*
 * Runs device verification between two managers in one process, with no network or server. A Side
 * wraps one manager and hands each message it sends straight to its peer, so a single accept() or
 * confirm() can play out a whole exchange before it returns. Pair joins two Sides of the same user
 * and keeps the flow each of them sees. Tests bring about faults by changing known keys, or
 * messages on their way, before the flow starts, then compare states, cancel codes and recorded
 * messages on both ends. The room test drives one manager by hand instead, because its events
 * carry a relation rather than a transaction id.
 */
#include "matrix/verification/verification_events.h"
#include "matrix/verification/verifications.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace ostrel::matrix;
using namespace ostrel::matrix::verification;

namespace {

using Messages = QHash<QString, QHash<QString, QJsonObject>>;

// Puts the names on one line, so that a data row can state all seven emoji as plain text.
QString emojiNames(const QList<SasEmoji> &emoji)
{
    QStringList names;
    for (const SasEmoji &one : emoji)
        names.append(one.name);
    return names.join(QLatin1Char(' '));
}

// A message one side sent, as its peer will get it.
struct Sent
{
    QString type;
    QJsonObject content;
    QStringList devices; // to-device: the devices it went to
};

// One device: its Verifications, what it sent, and the devices it has
// verified. `peer` delivers what it sends; `tamper` may change it on the way.
struct Side
{
    QString userId;
    QString deviceId;
    QString ed25519;
    // Read at the time of the lookup, so a test may change an entry after the manager is built. A
    // missing entry is reported as an unknown key.
    QHash<QString, QString> knownKeys; // "user|device" -> ed25519
    QHash<QString, QString> masterKeys; // user -> master key
    QStringList verified;
    QStringList mastersVerified; // "user|master key"
    QList<Sent> sent;
    // Not owned. While it is null, messages are recorded but go nowhere.
    Side *peer = nullptr;
    std::function<void(Sent &)> tamper;
    // Its callbacks capture this Side's address, so a Side must stay where it was built. Being
    // declared last, the manager is destroyed first, while the fields its callbacks use still
    // exist.
    std::unique_ptr<Verifications> manager;

    // The key text is built from the member deviceId, not from the parameter, which has been moved
    // from by then. That works because deviceId is declared before ed25519.
    Side(QString user, QString device)
        : userId(std::move(user))
        , deviceId(std::move(device))
        , ed25519(QStringLiteral("ed25519 key of ") + deviceId)
    {
        // The callbacks come in pairs, first for devices and then for master keys: one looks up a
        // known key, the other records what was proved. The lookups turn an empty string into
        // nullopt, so "unknown" and "known but different" stay apart.
        VerificationContext context{userId, deviceId, ed25519,
                                    [this](const QString &u, const QString &d) -> std::optional<QString> {
                                        const QString key = knownKeys.value(u + QLatin1Char('|') + d);
                                        return key.isEmpty() ? std::nullopt : std::optional<QString>(key);
                                    },
                                    [this](const QString &u, const QString &d) { verified.append(u + QLatin1Char('|') + d); },
                                    [this](const QString &u) -> std::optional<QString> {
                                        const QString key = masterKeys.value(u);
                                        return key.isEmpty() ? std::nullopt : std::optional<QString>(key);
                                    },
                                    [this](const QString &u, const QString &k) { mastersVerified.append(u + QLatin1Char('|') + k); }};
        // To-device messages go through deliver(). The room sender finishes at once with an empty
        // event id, as the tests that use a Side as a sender stay with to-device messages.
        VerificationSender sender{[this](const QString &type, const Messages &messages) { deliver(type, messages); },
                                  [](QString, QString, QJsonObject) -> QCoro::Task<QString> { co_return QString(); }};
        manager = std::make_unique<Verifications>(context, sender);
    }

    // Works in one direction only: this Side learns the other's key and sends to it. Both sides
    // have to meet each other before answers can come back.
    void meet(Side &other)
    {
        peer = &other;
        knownKeys.insert(other.userId + QLatin1Char('|') + other.deviceId, other.ed25519);
    }

    // Splits a batch into one Sent per device and passes on those addressed to the peer. A device
    // without a Side, such as CCCC, gets its message recorded and nothing more.
    void deliver(const QString &type, const Messages &messages)
    {
        for (auto user = messages.begin(); user != messages.end(); ++user) {
            for (auto device = user->begin(); device != user->end(); ++device) {
                Sent message{type, device.value(), {device.key()}};
                // Changes a copy before it is recorded, so `sent` shows what the peer received,
                // not what the manager handed over.
                if (tamper)
                    tamper(message);
                // Has to come before the delivery. The peer may answer inside receiveToDevice and
                // make this side send again, and recording afterwards would list the later message
                // first.
                sent.append(message);
                if (peer && user.key() == peer->userId && device.key() == peer->deviceId)
                    peer->manager->receiveToDevice(userId, message.type, message.content);
            }
        }
    }

    QStringList sentTypes() const
    {
        QStringList types;
        for (const Sent &message : sent)
            types.append(message.type);
        return types;
    }
};

// Two devices of one user that know each other's keys; `alice` asks.
struct Pair
{
    Side alice{QStringLiteral("@alice:hs"), QStringLiteral("AAAA")};
    Side bob{QStringLiteral("@alice:hs"), QStringLiteral("BBBB")};
    // Both point to flows the managers handed out and are null until a request is made. `asked` is
    // filled by Bob's signal, `asking` by whoever starts the request.
    VerificationFlow *asking = nullptr;
    VerificationFlow *asked = nullptr;

    Pair()
    {
        alice.meet(bob);
        bob.meet(alice);
        // Connected before any request is made, because the signal arrives while Alice's request
        // call is still running.
        QObject::connect(bob.manager.get(), &Verifications::requestReceived, [this](VerificationFlow *flow) { asked = flow; });
    }

    // Runs the flow up to the emoji on both sides.
    void startComparing()
    {
        // The request reaches Bob inside this call, so `asked` is already set on the next line.
        asking = alice.manager->requestOwnDevices({bob.deviceId});
        QVERIFY(asked);
        QCOMPARE(asked->state(), VerificationFlow::State::Requested);
        // Sets off the rest in one go: Bob's ready, Alice's start, Bob's accept, then both keys.
        // When nothing was tampered with, both flows are in Comparing on return.
        asked->accept();
    }
};

} // namespace

// Each test builds its own sides, so no flow or recorded message carries over to the next test or
// data row.
class VerificationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Known answers worked out by hand from the rules: 6 bits per emoji
    // index, 13 bits plus 1000 per number.
    void shortAuthenticationStrings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<QList<int>>("decimals");
        QTest::newRow("zeros") << QByteArray(6, '\0') << "Dog Dog Dog Dog Dog Dog Dog" << QList<int>{1000, 1000, 1000};
        // Six set bits are index 63, the Pin, and thirteen set bits are 8191, which becomes 9191
        // with the 1000 added.
        QTest::newRow("ones") << QByteArray(6, '\xff') << "Pin Pin Pin Pin Pin Pin Pin" << QList<int>{9191, 9191, 9191};
        // Read six bits at a time, these bytes give 1, 2, 3, 4, 5, 6 and 7. Read thirteen at a
        // time, they give 132, 784 and 2608, each shown with 1000 added.
        QTest::newRow("counting") << QByteArray::fromHex("0420c41461c0")
                                  << "Cat Lion Horse Unicorn Pig Elephant Rabbit" << QList<int>{1132, 1784, 3608};
        // The indexes are 4, 35, 17, 22, 30, 9 and 42. The first thirteen bits, 0001001000110, are
        // 582 and so give 1582.
        QTest::newRow("mixed") << QByteArray::fromHex("123456789abc")
                               << "Unicorn Santa Cactus Fire Smiley Rooster Book" << QList<int>{1582, 5441, 8245};
    }
    void shortAuthenticationStrings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, emoji);
        QFETCH(QList<int>, decimals);
        std::array<quint8, 6> input{};
        // The array holds six bytes and the copy does not check for more, so a row must not be
        // longer than that.
        std::copy(bytes.begin(), bytes.end(), input.begin());
        QCOMPARE(emojiNames(sasEmoji(input)), emoji);
        const std::array<int, 3> numbers = sasDecimals(input);
        QCOMPARE(QList<int>(numbers.begin(), numbers.end()), decimals);
    }

    void emojiCarryTheirCharacters()
    {
        const QList<SasEmoji> emoji = sasEmoji({0x04, 0x20, 0xc4, 0x14, 0x61, 0xc0});
        // The parentheses keep the comma inside the braces from splitting the macro's arguments.
        QCOMPARE(emoji.first(), (SasEmoji{QStringLiteral("\U0001F431"), QStringLiteral("Cat")}));
        const QList<SasEmoji> cloud = sasEmoji({0x55, 0x55, 0x55, 0x55, 0x55, 0x55}); // 010101 = 21
        // This emoji is two code points, the cloud and the variation selector that asks for its
        // coloured form. Both must be kept.
        QCOMPARE(cloud.first(), (SasEmoji{QStringLiteral("\u2601\uFE0F"), QStringLiteral("Cloud")}));
    }

    void bothSidesVerifyEachOther()
    {
        Pair pair;
        pair.startComparing();
        QCOMPARE(pair.asking->state(), VerificationFlow::State::Comparing);
        QCOMPARE(pair.asked->state(), VerificationFlow::State::Comparing);
        QCOMPARE(pair.asking->emoji(), pair.asked->emoji());
        QCOMPARE(pair.asking->emoji().size(), 7);
        QCOMPARE(pair.asking->decimals(), pair.asked->decimals());

        // Sends Alice's MAC. Bob's side has it now but waits for his own confirmation, which is
        // what the check on bob.verified shows.
        pair.asking->confirm();
        QCOMPARE(pair.asking->state(), VerificationFlow::State::Confirmed);
        QVERIFY(pair.bob.verified.isEmpty()); // not before Bob's side confirms too
        // Bob's MAC goes out and both done messages follow within this call, so both flows have
        // ended when it returns.
        pair.asked->confirm();
        QCOMPARE(pair.asking->state(), VerificationFlow::State::Done);
        QCOMPARE(pair.asked->state(), VerificationFlow::State::Done);
        QCOMPARE(pair.alice.verified, QStringList{QStringLiteral("@alice:hs|BBBB")});
        QCOMPARE(pair.bob.verified, QStringList{QStringLiteral("@alice:hs|AAAA")});
        // The two lists interlock: request, ready, start, accept, then a key, a MAC and a done
        // from each side.
        QCOMPARE(pair.alice.sentTypes(), (QStringList{requestEventType, startEventType, keyEventType, macEventType, doneEventType}));
        QCOMPARE(pair.bob.sentTypes(), (QStringList{readyEventType, acceptEventType, keyEventType, macEventType, doneEventType}));
        for (const Sent &message : pair.alice.sent)
            QCOMPARE(message.content.value(QStringLiteral("transaction_id")).toString(), pair.asking->flowId());
    }

    // How each fault ends: the side that finds it cancels with its code,
    // and the other side hears that code.
    void faultsCancelBothSides_data()
    {
        // The number picks the fault that the test sets up below. Faults 1 to 4 have to be in
        // place before the flow starts, while 0 and 5 are user actions taken once the emoji are
        // showing.
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("code");
        QTest::newRow("emoji differ") << 0 << cancel_code::mismatchedSas;
        QTest::newRow("device key differs from the known one") << 1 << cancel_code::keyMismatch;
        QTest::newRow("key does not match the commitment") << 2 << cancel_code::mismatchedCommitment;
        QTest::newRow("no method in common") << 3 << cancel_code::unknownMethod;
        QTest::newRow("MAC tampered with") << 4 << cancel_code::keyMismatch;
        QTest::newRow("dialog dismissed") << 5 << cancel_code::user;
    }
    void faultsCancelBothSides()
    {
        QFETCH(int, fault);
        QFETCH(QString, code);
        Pair pair;
        if (fault == 1)
            pair.alice.knownKeys[QStringLiteral("@alice:hs|BBBB")] = QStringLiteral("another key");
        // Alice gets the commitment before Bob's key and can compare them only when the key
        // arrives. This flow is therefore cancelled inside startComparing() and never shows emoji.
        if (fault == 2)
            pair.bob.tamper = [](Sent &message) {
                if (message.type == acceptEventType)
                    message.content[QStringLiteral("commitment")] = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
            };
        // Leaves a single MAC method in Alice's start that Bob's side does not take, so it is Bob
        // who cancels.
        if (fault == 3)
            pair.alice.tamper = [](Sent &message) {
                if (message.type == startEventType)
                    message.content[QStringLiteral("message_authentication_codes")] = QJsonArray{QStringLiteral("hkdf-hmac-sha256")};
            };
        if (fault == 4)
            pair.bob.tamper = [](Sent &message) {
                if (message.type == macEventType)
                    message.content[QStringLiteral("keys")] = QStringLiteral("bm90IGEgbWFj");
            };
        pair.startComparing();
        if (fault == 0)
            pair.asked->mismatch();
        // MACs are sent on confirming and checked once the receiving side has confirmed as well,
        // so these two faults stay hidden until both have done so.
        if (fault == 1 || fault == 4) {
            pair.asked->confirm();
            pair.asking->confirm();
        }
        if (fault == 5)
            pair.asking->cancel();
        QCOMPARE(pair.asking->state(), VerificationFlow::State::Cancelled);
        QCOMPARE(pair.asked->state(), VerificationFlow::State::Cancelled);
        QCOMPARE(pair.asking->cancelCode(), code);
        QCOMPARE(pair.asked->cancelCode(), code);
        // Exactly one side may claim the cancellation; the other has only heard of it.
        QVERIFY(pair.asking->cancelledByUs() != pair.asked->cancelledByUs());
        // In faults 1 and 4 Alice holds the wrong key or receives the wrong MAC, so she must not
        // have recorded Bob's device.
        QVERIFY(pair.alice.verified.isEmpty());
    }

    // The user's master key goes along with the device key when known: the
    // side that knows the same key records it as proved, a tampered MAC of it
    // cancels, and a key the other side does not know is left aside.
    void masterKeysAreProvedAlongTheDeviceKey_data()
    {
        QTest::addColumn<QString>("bobKnows");
        QTest::addColumn<bool>("tampered");
        QTest::addColumn<QString>("code");
        QTest::newRow("the same master key") << "master of alice" << false << "";
        QTest::newRow("a tampered MAC of it") << "master of alice" << true << cancel_code::keyMismatch;
        QTest::newRow("another master key") << "another master" << false << "";
        QTest::newRow("no master key") << "" << false << "";
    }
    void masterKeysAreProvedAlongTheDeviceKey()
    {
        QFETCH(QString, bobKnows);
        QFETCH(bool, tampered);
        QFETCH(QString, code);
        Pair pair;
        const QString master = QStringLiteral("master of alice");
        // Both devices belong to one user, so Alice's entry and the one given to Bob below are
        // stored under the same user id.
        pair.alice.masterKeys.insert(pair.alice.userId, master);
        // The last row adds no entry at all, so Bob's lookup reports the master key as unknown.
        if (!bobKnows.isEmpty())
            pair.bob.masterKeys.insert(pair.alice.userId, bobKnows);
        if (tampered)
            pair.alice.tamper = [master](Sent &message) {
                // toObject() returns a copy, so the changed object has to be written back into the
                // content. Both steps look at the type first, which leaves the other messages as
                // they were.
                QJsonObject macs = message.content.value(QStringLiteral("mac")).toObject();
                if (message.type == macEventType)
                    macs[QStringLiteral("ed25519:") + master] = QStringLiteral("bm90IGEgbWFj");
                if (message.type == macEventType)
                    message.content[QStringLiteral("mac")] = macs;
            };
        pair.startComparing();
        pair.asking->confirm();
        pair.asked->confirm();
        QCOMPARE(pair.asked->cancelCode(), code);
        // Two conditions must hold: the flow was not cancelled, and Bob knows the very key that
        // Alice sent a MAC for.
        const bool proved = code.isEmpty() && bobKnows == master;
        QCOMPARE(pair.bob.mastersVerified, proved ? QStringList{pair.alice.userId + QLatin1Char('|') + master} : QStringList());
        // The device is recorded whenever the flow was not cancelled, even if the master key was
        // left aside. A tampered master key MAC prevents both.
        QCOMPARE(pair.bob.verified.isEmpty(), !code.isEmpty());
    }

    void rejectingARequestTellsTheRequester()
    {
        Pair pair;
        // The request is made directly, because startComparing() would accept it at once.
        pair.asking = pair.alice.manager->requestOwnDevices({pair.bob.deviceId});
        pair.asked->cancel();
        QCOMPARE(pair.asking->state(), VerificationFlow::State::Cancelled);
        QCOMPARE(pair.asking->cancelCode(), cancel_code::user);
        QVERIFY(!pair.asking->cancelledByUs());
    }

    void aFlowWithoutProgressTimesOut()
    {
        Pair pair;
        // Set before the request, and on Alice's side only, so the timeout is hers and Bob learns
        // of it from her cancel message.
        pair.alice.manager->setTimeout(50);
        pair.startComparing();
        // Keeps the event loop running until the state changes; a plain comparison would give the
        // timer no chance to fire.
        QTRY_COMPARE(pair.asking->state(), VerificationFlow::State::Cancelled);
        QCOMPARE(pair.asked->state(), VerificationFlow::State::Cancelled);
        QCOMPARE(pair.asking->cancelCode(), cancel_code::timeout);
        QCOMPARE(pair.asked->cancelCode(), cancel_code::timeout);
        QVERIFY(pair.alice.sentTypes().contains(cancelEventType));
    }

    void aStepOutOfOrderIsRefused()
    {
        Pair pair;
        pair.startComparing();
        // Handed straight to Alice's manager, past Bob's, so Bob's flow knows nothing of it. He
        // gets the same code through the cancel that Alice sends.
        pair.alice.manager->receiveToDevice(pair.bob.userId, acceptEventType,
                                            {{QStringLiteral("transaction_id"), pair.asking->flowId()}});
        QCOMPARE(pair.asking->state(), VerificationFlow::State::Cancelled);
        QCOMPARE(pair.asking->cancelCode(), cancel_code::unexpectedMessage);
        QCOMPARE(pair.asked->cancelCode(), cancel_code::unexpectedMessage);
    }

    // A request to several devices goes on with the first that answers;
    // the others are told it was accepted elsewhere.
    void theFirstAnsweringDeviceWins()
    {
        Pair pair;
        // CCCC has no Side and never answers. It is listed first, so the choice has to follow the
        // answer and not the order of the list.
        pair.asking = pair.alice.manager->requestOwnDevices({QStringLiteral("CCCC"), pair.bob.deviceId});
        QVERIFY(pair.asking->peerDeviceId().isEmpty());
        pair.asked->accept();
        QCOMPARE(pair.asking->peerDeviceId(), pair.bob.deviceId);
        QCOMPARE(pair.asking->state(), VerificationFlow::State::Comparing);
        // deliver() records one entry per device, so the cancel meant for CCCC has that device
        // alone in its list.
        const auto toOther = std::find_if(pair.alice.sent.begin(), pair.alice.sent.end(), [](const Sent &message) {
            return message.type == cancelEventType && message.devices == QStringList{QStringLiteral("CCCC")};
        });
        QVERIFY(toOther != pair.alice.sent.end());
        QCOMPARE(toOther->content.value(QStringLiteral("code")).toString(), cancel_code::accepted);
    }

    // A second device that accepts too is told again, and what it sends
    // later leaves the flow with the first one alone.
    void aLaterAnsweringDeviceIsToldAndIgnored()
    {
        Pair pair;
        pair.asking = pair.alice.manager->requestOwnDevices({QStringLiteral("CCCC"), pair.bob.deviceId});
        pair.asked->accept();
        const QString flowId = pair.asking->flowId();
        // Serves as both ready and start. It carries the right transaction id, so only from_device
        // shows that it comes from the wrong device.
        const QJsonObject fromOther{{QStringLiteral("from_device"), QStringLiteral("CCCC")},
                                    {QStringLiteral("methods"), QJsonArray{sasMethod}},
                                    {QStringLiteral("transaction_id"), flowId}};
        // Drops the cancel CCCC was already sent when Bob accepted, so that the count below covers
        // just the two late messages.
        pair.alice.sent.clear();
        pair.alice.manager->receiveToDevice(pair.alice.userId, readyEventType, fromOther);
        pair.alice.manager->receiveToDevice(pair.alice.userId, startEventType, fromOther);
        QCOMPARE(pair.asking->state(), VerificationFlow::State::Comparing);
        QCOMPARE(pair.asking->peerDeviceId(), pair.bob.deviceId);
        // The late ready is answered with a cancel, while the start after it gets no answer.
        QCOMPARE(pair.alice.sent.size(), 1);
        QCOMPARE(pair.alice.sent.first().type, cancelEventType);
        QCOMPARE(pair.alice.sent.first().devices, QStringList{QStringLiteral("CCCC")});
        QCOMPARE(pair.alice.sent.first().content.value(QStringLiteral("code")).toString(), cancel_code::accepted);

        // The flow with Bob must still be able to finish after the intrusion.
        pair.asking->confirm();
        pair.asked->confirm();
        QCOMPARE(pair.asking->state(), VerificationFlow::State::Done);
    }

    void requestsOutOfTimeOrFromThisDeviceAreIgnored_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("fromDevice");
        QTest::addColumn<qint64>("ageMs");
        // The age is subtracted from the current time, so eleven minutes, 660000 ms, puts the
        // request in the past, and the negative age in the next row puts it in the future.
        QTest::newRow("eleven minutes old") << "@alice:hs" << "AAAA" << qint64(11 * 60 * 1000);
        QTest::newRow("six minutes ahead") << "@alice:hs" << "AAAA" << qint64(-6 * 60 * 1000);
        // The time is right here, but BBBB is the receiving device's own id.
        QTest::newRow("this device itself") << "@alice:hs" << "BBBB" << qint64(0);
    }
    void requestsOutOfTimeOrFromThisDeviceAreIgnored()
    {
        QFETCH(QString, sender);
        QFETCH(QString, fromDevice);
        QFETCH(qint64, ageMs);
        Pair pair;
        QSignalSpy requests(pair.bob.manager.get(), &Verifications::requestReceived);
        const QJsonObject request{{QStringLiteral("from_device"), fromDevice},
                                  {QStringLiteral("methods"), QJsonArray{sasMethod}},
                                  {QStringLiteral("timestamp"), QDateTime::currentMSecsSinceEpoch() - ageMs},
                                  {QStringLiteral("transaction_id"), QStringLiteral("t1")}};
        pair.bob.manager->receiveToDevice(sender, requestEventType, request);
        QCOMPARE(requests.size(), 0);
    }

    // In a room every event after the request refers to it, and the SAS and
    // MACs are bound to the request's event id.
    void inRoomEventsReferToTheRequest()
    {
        Side alice(QStringLiteral("@alice:hs"), QStringLiteral("AAAA"));
        VerificationContext context{QStringLiteral("@bob:hs"), QStringLiteral("BBBB"), QStringLiteral("k"),
                                    [](const QString &, const QString &) { return std::optional<QString>(); },
                                    [](const QString &, const QString &) {}};
        QList<Sent> roomEvents;
        // Records each room event and returns an event id for it without suspending. The
        // parameters are taken by value, so the coroutine's frame holds its own copies.
        VerificationSender sender{[](const QString &, const Messages &) {},
                                  [&roomEvents](QString, QString type, QJsonObject content) -> QCoro::Task<QString> {
                                      roomEvents.append({type, content, {}});
                                      co_return QStringLiteral("$request");
                                  }};
        Verifications bob(context, sender);
        QSignalSpy requests(&bob, &Verifications::requestReceived);
        // In a room the request is an ordinary message, known by its msgtype, and `to` names the
        // user it is meant for.
        const QJsonObject request{{QStringLiteral("msgtype"), requestEventType},
                                  {QStringLiteral("to"), QStringLiteral("@bob:hs")},
                                  {QStringLiteral("from_device"), QStringLiteral("AAAA")},
                                  {QStringLiteral("methods"), QJsonArray{sasMethod}}};
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        bob.receiveRoomEvent(QStringLiteral("!r:hs"), QStringLiteral("$own"), QStringLiteral("@bob:hs"),
                             QStringLiteral("m.room.message"), request, now);
        QCOMPARE(requests.size(), 0); // its own request, sent back
        // The content is the same as before, so only the sender decides that this one counts.
        bob.receiveRoomEvent(QStringLiteral("!r:hs"), QStringLiteral("$req"), QStringLiteral("@alice:hs"),
                             QStringLiteral("m.room.message"), request, now);
        QCOMPARE(requests.size(), 1);
        // The flow is found under the request's event id, which does the work of a transaction id
        // here.
        bob.flow(QStringLiteral("$req"))->accept();
        QCOMPARE(roomEvents.size(), 1);
        QCOMPARE(roomEvents.first().type, readyEventType);
        const QJsonObject relation = roomEvents.first().content.value(QStringLiteral("m.relates_to")).toObject();
        QCOMPARE(relation.value(QStringLiteral("rel_type")).toString(), QStringLiteral("m.reference"));
        QCOMPARE(relation.value(QStringLiteral("event_id")).toString(), QStringLiteral("$req"));
        // The relation replaces the transaction id; a room event does not carry both.
        QVERIFY(!roomEvents.first().content.contains(QStringLiteral("transaction_id")));
    }
};

QTEST_GUILESS_MAIN(VerificationTest)
#include "tst_verification.moc"
