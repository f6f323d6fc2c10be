/*
 * Runs one interactive verification as a state machine, driven by the peer's events through
 * receive and by the user's choices through accept, confirm, mismatch and cancel. Ready leads to
 * start, accept and an exchange of public keys, from which the emoji and numbers are computed.
 * Once the user confirms, MACs over the identity keys and then done events are exchanged. Who
 * started decides which side commits to its key first and the order of names in the derivation.
 * Outgoing events pass through send, and errors through fail into cancel.
 */
#include "matrix/verification/verification_flow.h"

#include "matrix/crypto/crypto_error.h"
#include "matrix/e2ee/base64.h"
#include "matrix/e2ee/canonical_json.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/verification/verification_events.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QLoggingCategory>

namespace ostrel::matrix::verification {

namespace {

Q_LOGGING_CATEGORY(lcVerification, "ostrel.matrix.verification")

const QString sasInfoPrefix = QStringLiteral("MATRIX_KEY_VERIFICATION_SAS|");
// Ends without a separator, unlike the prefix above, because macInfo joins its parts directly.
const QString macInfoPrefix = QStringLiteral("MATRIX_KEY_VERIFICATION_MAC");
const QString keyIdsInfo = QStringLiteral("KEY_IDS");
// Serves both as the offer in our start and as the filter on the kinds in theirs.
const QStringList ourSasKinds{decimalSas, emojiSas};

// A missing member, or one that is not a string, reads as empty, so the handlers need no separate
// test for it.
QString text(const QJsonObject &content, const char *member)
{
    return content.value(QLatin1String(member)).toString();
}

QStringList strings(const QJsonObject &content, const char *member)
{
    QStringList values;
    for (const QJsonValue &value : content.value(QLatin1String(member)).toArray())
        values.append(value.toString());
    return values;
}

QString deviceKeyId(const QString &deviceId)
{
    return QStringLiteral("ed25519:") + deviceId;
}

// The commitment an accepting side makes to its key before seeing the
// starter's: the hash of its public key and the start event's content.
QString commitmentOf(const QString &publicKey, const QJsonObject &start)
{
    // Hashes the key's text as it is sent, not its decoded bytes. Canonical JSON makes both sides
    // hash the same bytes whatever the order of members.
    const QByteArray hashed = publicKey.toUtf8() + e2ee::canonicalJson(start);
    return e2ee::unpaddedBase64(QCryptographicHash::hash(hashed, QCryptographicHash::Sha256));
}

// The start event lists what its sender supports, so our single choice only has to be among the
// values.
bool offersOurSas(const QJsonObject &start)
{
    return strings(start, "key_agreement_protocols").contains(keyAgreementProtocol)
        && strings(start, "hashes").contains(sasHash)
        && strings(start, "message_authentication_codes").contains(sasMacMethod)
        && (strings(start, "short_authentication_string").contains(emojiSas)
            || strings(start, "short_authentication_string").contains(decimalSas));
}

// Here each member holds the one value chosen, which must equal the only one sendStart offers.
bool agreesOnOurSas(const QJsonObject &accept)
{
    return text(accept, "key_agreement_protocol") == keyAgreementProtocol && text(accept, "hash") == sasHash
        && text(accept, "message_authentication_code") == sasMacMethod;
}

} // namespace

VerificationFlow::VerificationFlow(VerificationContext context, Transport transport, QString flowId,
                                   QString peerUserId, QString peerDeviceId, bool incoming, int timeoutMs,
                                   QObject *parent)
    : QObject(parent)
    , m_context(std::move(context))
    , m_transport(transport)
    , m_flowId(std::move(flowId))
    , m_peerUserId(std::move(peerUserId))
    , m_peerDeviceId(std::move(peerDeviceId))
    , m_incoming(incoming)
    , m_state(incoming ? State::Requested : State::Waiting)
{
    // One shot, but touch() starts it again on each event, so it measures silence and not the
    // length of the whole flow.
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(timeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, [this] { fail(cancel_code::timeout, QStringLiteral("timed out")); });
    m_timeout.start();
}

void VerificationFlow::accept()
{
    // Makes a second call, or one on a flow we started, do nothing.
    if (m_state != State::Requested)
        return;
    // Set before sending, because receiveStart refuses a start while the flow is not ready.
    m_ready = true;
    setState(State::Waiting);
    send(readyEventType, {{QStringLiteral("from_device"), m_context.deviceId},
                          {QStringLiteral("methods"), QJsonArray{sasMethod}}});
}

void VerificationFlow::confirm()
{
    if (m_state != State::Comparing)
        return;
    m_confirmed = true;
    setState(State::Confirmed);
    sendMac();
    // The other side may have confirmed first; receiveMac then only kept its MAC. The flow is
    // tested again because listeners to the signals emitted above could have cancelled it.
    if (m_theirMac && !isFinished())
        checkMac();
}

void VerificationFlow::mismatch()
{
    if (m_state == State::Comparing)
        cancel(cancel_code::mismatchedSas, QStringLiteral("the short authentication strings differ"));
}

void VerificationFlow::cancel(const QString &code, const QString &reason)
{
    if (isFinished())
        return;
    // Before any device answered, every asked device hears of it.
    const QStringList devices = m_peerDeviceId.isEmpty() ? m_requestedDevices : QStringList();
    // The code, reason and origin are set before setState, whose signal may make listeners read
    // them.
    m_cancelCode = code;
    m_cancelReason = reason;
    m_cancelledByUs = true;
    m_timeout.stop();
    // The state changes before the event is sent: send() calls touch(), which would otherwise
    // restart the timer just stopped.
    setState(State::Cancelled);
    send(cancelEventType, {{QStringLiteral("code"), code},
                           {QStringLiteral("reason"), reason.isEmpty() ? QStringLiteral("cancelled") : reason}},
         devices);
}

void VerificationFlow::fail(const QString &code, const QString &reason)
{
    qCWarning(lcVerification) << "cancelling verification" << m_flowId << "with" << m_peerUserId << ":" << code
                              << reason;
    cancel(code, reason);
}

void VerificationFlow::receive(const QString &type, const QJsonObject &content, const QString &senderUserId)
{
    // Events from another user are dropped without a cancel and without extending the timeout.
    if (isFinished() || senderUserId != m_peerUserId)
        return;
    // A device that answers late is told that another one was first, and its other events are
    // ignored. This comes before touch(), so such events do not keep the flow alive.
    if (isFromAnotherAskedDevice(content)) {
        if (type == readyEventType)
            tellAcceptedElsewhere({text(content, "from_device")});
        return;
    }
    touch();
    // The handlers parse keys and JSON from the peer. An error thrown there becomes a cancel
    // instead of leaving receive. An unknown event type matches no branch and only restarts the
    // timer.
    try {
        if (type == readyEventType)
            receiveReady(content);
        else if (type == startEventType)
            receiveStart(content);
        else if (type == acceptEventType)
            receiveAccept(content);
        else if (type == keyEventType)
            receiveKey(content);
        else if (type == macEventType)
            receiveMac(content);
        else if (type == doneEventType)
            receiveDone();
        else if (type == cancelEventType)
            receiveCancel(content);
    } catch (const crypto::CryptoError &error) {
        fail(cancel_code::invalidMessage, QString::fromUtf8(error.what()));
    } catch (const MatrixError &error) {
        fail(cancel_code::invalidMessage, error.message());
    }
}

void VerificationFlow::receiveReady(const QJsonObject &content)
{
    // Only the asking side expects a ready event, and only once.
    if (m_incoming || m_ready)
        return fail(cancel_code::unexpectedMessage, QStringLiteral("unexpected ready"));
    if (!strings(content, "methods").contains(sasMethod))
        return fail(cancel_code::unknownMethod, QStringLiteral("no method in common"));
    m_ready = true;
    const QString answering = text(content, "from_device");
    // The peer's device may be unknown until one answers. From here on it is fixed: the SAS and
    // MAC derivations include it, and isFromAnotherAskedDevice compares with it.
    if (m_peerDeviceId.isEmpty())
        m_peerDeviceId = answering;
    QStringList others = m_requestedDevices;
    others.removeAll(answering);
    if (m_transport == Transport::ToDevice && !others.isEmpty())
        tellAcceptedElsewhere(others);
    sendStart();
}

// Once one of several asked devices answered, the others' events name
// another device than the peer.
bool VerificationFlow::isFromAnotherAskedDevice(const QJsonObject &content) const
{
    const QString fromDevice = text(content, "from_device");
    return m_transport == Transport::ToDevice && !m_incoming && !m_peerDeviceId.isEmpty() && !fromDevice.isEmpty()
        && fromDevice != m_peerDeviceId;
}

void VerificationFlow::tellAcceptedElsewhere(const QStringList &devices)
{
    send(cancelEventType, {{QStringLiteral("code"), cancel_code::accepted},
                           {QStringLiteral("reason"), QStringLiteral("answered by another device")}},
         devices);
}

void VerificationFlow::sendStart()
{
    // Makes new key material for this start. Its public key is held back until the other side's
    // commitment has arrived.
    m_sas.emplace();
    m_weStarted = true;
    QJsonObject start{
        {QStringLiteral("from_device"), m_context.deviceId},
        {QStringLiteral("method"), sasMethod},
        {QStringLiteral("key_agreement_protocols"), QJsonArray{keyAgreementProtocol}},
        {QStringLiteral("hashes"), QJsonArray{sasHash}},
        {QStringLiteral("message_authentication_codes"), QJsonArray{sasMacMethod}},
        {QStringLiteral("short_authentication_string"), QJsonArray::fromStringList(ourSasKinds)},
    };
    send(startEventType, start);
}

void VerificationFlow::receiveStart(const QJsonObject &content)
{
    // Refuses a start before ready, after the keys were exchanged, or when theirs was already
    // taken. One that crosses ours is no error and is settled below.
    if (!m_ready || m_established || (!m_weStarted && !m_start.isEmpty()))
        return fail(cancel_code::unexpectedMessage, QStringLiteral("unexpected start"));
    if (m_weStarted) {
        // Both sides started: the start of the lower user id, then device id, wins.
        const QString theirDevice = text(content, "from_device");
        // Both sides must reach the same answer. With users "@a:hs" and "@b:hs" the start of
        // "@a:hs" stands; between two devices of one user, "AAA" goes before "BBB".
        const bool oursWins = m_context.userId != m_peerUserId ? m_context.userId < m_peerUserId
                                                                : m_context.deviceId < theirDevice;
        // Ours stands, so theirs is ignored and the flow goes on waiting for their accept.
        if (oursWins)
            return;
        // We become the accepting side: the start kept from send() and our key material are both
        // replaced below.
        m_weStarted = false;
    }
    if (text(content, "method") != sasMethod || !offersOurSas(content))
        return fail(cancel_code::unknownMethod, QStringLiteral("no method in common"));
    if (m_peerDeviceId.isEmpty())
        m_peerDeviceId = text(content, "from_device");
    // Kept whole as received, since the commitment hashes all of its content and the other side
    // checks it against what it sent.
    m_start = content;
    m_sas.emplace();
    QStringList kinds;
    // Keeps the kinds both sides know, in the starter's order. offersOurSas has made sure that at
    // least one remains.
    for (const QString &kind : strings(content, "short_authentication_string")) {
        if (ourSasKinds.contains(kind))
            kinds.append(kind);
    }
    // Sends only the commitment; the key itself follows in receiveKey, once the starter has shown
    // its own.
    send(acceptEventType, {{QStringLiteral("method"), sasMethod},
                           {QStringLiteral("key_agreement_protocol"), keyAgreementProtocol},
                           {QStringLiteral("hash"), sasHash},
                           {QStringLiteral("message_authentication_code"), sasMacMethod},
                           {QStringLiteral("short_authentication_string"), QJsonArray::fromStringList(kinds)},
                           {QStringLiteral("commitment"), commitmentOf(m_sas->publicKey(), m_start)}});
}

void VerificationFlow::receiveAccept(const QJsonObject &content)
{
    // A commitment already held means that an accept was taken before.
    if (!m_weStarted || !m_commitment.isEmpty())
        return fail(cancel_code::unexpectedMessage, QStringLiteral("unexpected accept"));
    if (!agreesOnOurSas(content))
        return fail(cancel_code::unknownMethod, QStringLiteral("the accepted method is not the one offered"));
    m_commitment = text(content, "commitment");
    // The starter shows its key only now, when the other side is bound to its own by the
    // commitment.
    send(keyEventType, {{QStringLiteral("key"), m_sas->publicKey()}});
}

void VerificationFlow::receiveKey(const QJsonObject &content)
{
    // The starter needs a commitment to check the key against, and the accepting side needs the
    // start it answered. A second key after the agreement is refused.
    const bool expected = m_sas && !m_established && (m_weStarted ? !m_commitment.isEmpty() : !m_start.isEmpty());
    if (!expected)
        return fail(cancel_code::unexpectedMessage, QStringLiteral("unexpected key"));
    const QString theirKey = text(content, "key");
    // Checked before the key is used, so one chosen after seeing ours does not get through.
    if (m_weStarted && commitmentOf(theirKey, m_start) != m_commitment)
        return fail(cancel_code::mismatchedCommitment, QStringLiteral("the key does not match the commitment"));
    // Read before the agreement runs on m_sas, so the answer below does not depend on its state
    // afterwards.
    const QString ourKey = m_sas->publicKey();
    // The accepting side answers after the agreement: if that throws, receive cancels and our key
    // is not sent.
    keysExchanged(theirKey);
    if (!m_weStarted)
        send(keyEventType, {{QStringLiteral("key"), ourKey}});
}

void VerificationFlow::keysExchanged(const QString &theirKey)
{
    // Built before diffieHellman, since it reads our public key from m_sas.
    const QString info = sasInfo(theirKey);
    m_established = m_sas->diffieHellman(theirKey);
    const std::array<quint8, 6> bytes = m_established->bytes(info);
    m_emoji = sasEmoji(bytes);
    m_decimals = sasDecimals(bytes);
    setState(State::Comparing);
}

QString VerificationFlow::sasInfo(const QString &theirKey) const
{
    const QString ours = m_context.userId + QLatin1Char('|') + m_context.deviceId + QLatin1Char('|') + m_sas->publicKey();
    const QString theirs = m_peerUserId + QLatin1Char('|') + m_peerDeviceId + QLatin1Char('|') + theirKey;
    // The starter goes first on both sides. If A started, A joins ours then theirs and B joins
    // theirs then ours, so both derive from the same text "A...|B...|flow id".
    const QString &starter = m_weStarted ? ours : theirs;
    const QString &accepter = m_weStarted ? theirs : ours;
    return sasInfoPrefix + starter + QLatin1Char('|') + accepter + QLatin1Char('|') + m_flowId;
}

// The sender of the MAC comes first: sendMac passes our ids first and checkMac the peer's. The two
// directions therefore use different texts, and a MAC of ours does not pass as one of theirs.
QString VerificationFlow::macInfo(const QString &fromUser, const QString &fromDevice, const QString &toUser,
                                  const QString &toDevice) const
{
    return macInfoPrefix + fromUser + fromDevice + toUser + toDevice + m_flowId;
}

void VerificationFlow::sendMac()
{
    const QString info = macInfo(m_context.userId, m_context.deviceId, m_peerUserId, m_peerDeviceId);
    const QString keyId = deviceKeyId(m_context.deviceId);
    // The key id is part of the info, so a MAC made for one key does not pass under another id.
    QJsonObject macs{{keyId, m_established->calculateMac(m_context.ed25519Key, info + keyId)}};
    // The callback may be unset, in which case only the device key is covered.
    const std::optional<QString> master = m_context.masterKey ? m_context.masterKey(m_context.userId) : std::nullopt;
    if (master) {
        const QString masterId = QStringLiteral("ed25519:") + *master;
        macs.insert(masterId, m_established->calculateMac(*master, info + masterId));
    }
    // The sorted order lets the receiver rebuild the same text from the object alone, such as
    // "ed25519:ABC,ed25519:XYZ".
    const QString keyIds = macs.keys().join(QLatin1Char(',')); // sorted
    send(macEventType, {{QStringLiteral("mac"), macs},
                        {QStringLiteral("keys"), m_established->calculateMac(keyIds, info + keyIdsInfo)}});
}

void VerificationFlow::receiveMac(const QJsonObject &content)
{
    if (!m_established || m_theirMac)
        return fail(cancel_code::unexpectedMessage, QStringLiteral("unexpected MAC"));
    m_theirMac = content;
    // Before the user has confirmed, the MAC is only kept; confirm() checks it later, so nothing
    // is marked verified ahead of the comparison.
    if (m_confirmed)
        checkMac();
}

// The other side's MAC covers the list of its key ids and each key; its
// device key must be among them and match what the device list holds.
void VerificationFlow::checkMac()
{
    const QString info = macInfo(m_peerUserId, m_peerDeviceId, m_context.userId, m_context.deviceId);
    const QJsonObject macs = m_theirMac->value(QStringLiteral("mac")).toObject();
    const QStringList keyIds = macs.keys(); // sorted
    // The list is checked first, so an entry added to or taken out of the MACs is noticed before
    // single keys are looked at.
    if (!m_established->verifyMac(keyIds.join(QLatin1Char(',')), info + keyIdsInfo, text(*m_theirMac, "keys")))
        return fail(cancel_code::keyMismatch, QStringLiteral("the MAC of the key list does not match"));
    const QString deviceId = deviceKeyId(m_peerDeviceId);
    if (!macs.contains(deviceId))
        return fail(cancel_code::keyMismatch, QStringLiteral("the device key has no MAC"));
    // The event carries MACs, not keys. The key comes from our own knowledge of the device, and
    // the MAC shows that the other side holds the same one.
    const std::optional<QString> key = m_context.deviceKey(m_peerUserId, m_peerDeviceId);
    if (!key)
        return fail(cancel_code::keyMismatch, QStringLiteral("the device's keys are unknown"));
    if (!m_established->verifyMac(*key, info + deviceId, macs.value(deviceId).toString()))
        return fail(cancel_code::keyMismatch, QStringLiteral("the device key does not match"));
    // The other side's master key, when it sent one that we know for its user.
    const std::optional<QString> master = m_context.masterKey ? m_context.masterKey(m_peerUserId) : std::nullopt;
    const QString masterId = master ? QStringLiteral("ed25519:") + *master : QString();
    // A master key that is unknown here or was not sent is no failure; the device alone is then
    // marked.
    const bool masterSent = master && macs.contains(masterId);
    if (masterSent && !m_established->verifyMac(*master, info + masterId, macs.value(masterId).toString()))
        return fail(cancel_code::keyMismatch, QStringLiteral("the master key does not match"));
    // Reached only when every check has passed, so a failed master key leaves the device unmarked
    // as well.
    m_macVerified = true;
    m_context.markVerified(m_peerUserId, m_peerDeviceId);
    if (masterSent && m_context.markMasterVerified)
        m_context.markMasterVerified(m_peerUserId, *master);
    send(doneEventType, {});
    // Their done event may have come before our check ended.
    maybeFinish();
}

void VerificationFlow::receiveDone()
{
    if (!m_established)
        return fail(cancel_code::unexpectedMessage, QStringLiteral("unexpected done"));
    // Only noted here: it can arrive while our user is still comparing, and maybeFinish waits for
    // our own check as well.
    m_doneReceived = true;
    maybeFinish();
}

void VerificationFlow::maybeFinish()
{
    if (!m_macVerified || !m_doneReceived)
        return;
    m_timeout.stop();
    setState(State::Done);
}

// Takes over the peer's code and reason and sends nothing back. The state is set last, so
// listeners find both in place.
void VerificationFlow::receiveCancel(const QJsonObject &content)
{
    m_cancelCode = text(content, "code");
    m_cancelReason = text(content, "reason");
    m_cancelledByUs = false;
    m_timeout.stop();
    setState(State::Cancelled);
}

void VerificationFlow::send(const QString &type, QJsonObject content, const QStringList &devices)
{
    // The flow id travels as a transaction id in to-device messages, and otherwise as a reference
    // to the event the flow belongs to.
    if (m_transport == Transport::ToDevice) {
        content.insert(QStringLiteral("transaction_id"), m_flowId);
    } else {
        content.insert(QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.reference")},
                                                                  {QStringLiteral("event_id"), m_flowId}});
    }
    // Stored after the flow id was added, because the other side's commitment covers the start
    // event with that member in it.
    if (type == startEventType)
        m_start = content;
    touch();
    Q_EMIT outgoing(type, content, devices);
}

void VerificationFlow::touch()
{
    // A finished flow must not get a running timer again, and cancel() sends its event after
    // finishing.
    if (!isFinished())
        m_timeout.start();
}

void VerificationFlow::setState(State state)
{
    // Listeners hear only of real changes, so setting the same state twice emits nothing.
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

} // namespace ostrel::matrix::verification
