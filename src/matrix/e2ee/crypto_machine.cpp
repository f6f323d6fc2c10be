/*
 * Keeps one device's Olm and Megolm state in a set of cooperating parts and turns the changes they
 * report into records for the store. open() loads the records, restoredAccount() settles the
 * account and restore() hands the rest to the parts. A sync enters through receiveSync(), which
 * takes key counts and device lists before the to-device events; a room key found there releases
 * the events that waited for it. To send, shareRoomKey() must run before encryptRoomEvent(), and
 * it reaches only devices with an Olm session, which keysClaimBody() and
 * receiveKeysClaimResponse() set up. Between receiveSync() and takeSyncChanges() the flag
 * m_syncing keeps room decryption from writing, while commit() still writes whatever has gathered.
 */
#include "matrix/e2ee/crypto_machine.h"

#include "matrix/crypto/crypto_error.h"
#include "matrix/e2ee/algorithms.h"
#include "matrix/e2ee/crypto_store.h"
#include "matrix/e2ee/e2ee_log.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/trust/secret_storage.h"
#include "matrix/trust/signing_key.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace ostrel::matrix::e2ee {

namespace {

const QString relatesTo = QStringLiteral("m.relates_to");

// The clock that open() falls back to when the caller passes an empty one.
qint64 currentTimeMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A value that is missing or no array gives an empty list. An item that is no string stays in the
// list as an empty string.
QStringList stringsOf(const QJsonValue &value)
{
    QStringList strings;
    for (const QJsonValue &item : value.toArray())
        strings.append(item.toString());
    return strings;
}

// The ids are compared before the pickle is opened, so a store of another device is reported as
// such and not as a wrong key. Errors from the pickle itself are left to open(), which turns them
// into storage errors.
OwnAccount restoredAccount(const CryptoRecords &records, const QByteArray &pickleKey, const QString &userId,
                           const QString &deviceId)
{
    if (!records.account)
        return OwnAccount(userId, deviceId);
    const StoredAccount &stored = *records.account;
    if (stored.userId != userId || stored.deviceId != deviceId)
        throw MatrixError::storage(QStringLiteral("the crypto store belongs to another device"));
    return OwnAccount(userId, deviceId, crypto::OlmAccount::fromPickle(stored.pickle, pickleKey),
                      stored.deviceKeysPublished);
}

// Looks for a user who holds the session but is not in `members`. Shared with A and B, members A:
// true, B could read on. Shared with A, members A and B: false, since B can still be given the
// same session.
bool sharedOutside(const OutboundGroupSession &session, const QStringList &members)
{
    for (auto it = session.sharedWith.begin(); it != session.sharedWith.end(); ++it) {
        if (!members.contains(it.key()))
            return true;
    }
    return false;
}

} // namespace

QCoro::Task<std::unique_ptr<CryptoMachine>> CryptoMachine::open(std::shared_ptr<CryptoStore> store,
                                                                 QByteArray pickleKey, QString userId,
                                                                 QString deviceId, Clock clock)
{
    if (pickleKey.size() != pickleKeySize)
        throw MatrixError::protocol(QStringLiteral("a pickle key has 32 bytes"));
    if (!clock)
        clock = &currentTimeMs;
    // Loading stays outside the try block, so an error of the store reaches the caller unchanged.
    CryptoRecords records = co_await store->load();
    std::unique_ptr<CryptoMachine> machine;
    try {
        OwnAccount account = restoredAccount(records, pickleKey, userId, deviceId);
        // Plain new, because the constructor is private and std::make_unique could not call it.
        // The pickle key may be moved only now, after restoredAccount() has used it.
        machine.reset(new CryptoMachine(std::move(store), std::move(pickleKey), std::move(account), std::move(clock)));
        machine->restore(records);
    } catch (const crypto::CryptoError &error) {
        throw MatrixError::storage(QStringLiteral("cannot open the crypto store: %1").arg(QString::fromUtf8(error.what())));
    }
    co_return machine;
}

// Members are initialised in the order the header declares them, not in the order of this list.
// m_devices reads m_account, and m_channel, m_decryptor and m_keyRequests are built from members
// declared above them, so moving a field in the header can hand a part something not yet
// constructed.
CryptoMachine::CryptoMachine(std::shared_ptr<CryptoStore> store, QByteArray pickleKey, OwnAccount account,
                             Clock clock)
    : m_store(std::move(store))
    , m_pickleKey(std::move(pickleKey))
    , m_clock(std::move(clock))
    , m_account(std::move(account))
    , m_devices(m_account.userId(), m_account.deviceId())
    , m_olmSessions(m_clock)
    , m_channel(m_account, m_devices, m_olmSessions)
    , m_outbound(m_clock)
    , m_decryptor(m_inbound, m_replays, m_devices, m_account)
    , m_keyRequests(m_account.userId(), m_account.deviceId(), m_devices, m_inbound, m_channel, m_olmSessions)
    , m_ownKeyRequests(m_account.userId(), m_account.deviceId())
    , m_identities(m_account.userId(), m_account.ed25519Key())
{
    // Lets m_devices ask m_identities about cross-signing without knowing it. Capturing `this`
    // holds because the machine can be neither copied nor moved and stays where open() allocated
    // it.
    m_devices.setCrossSigningCheck([this](const DeviceKeys &device) {
        return m_identities.isDeviceCrossSigned(device, m_devices.directlyVerifiedKeys(userId()));
    });
}

CryptoMachine::~CryptoMachine() = default;

void CryptoMachine::restore(const CryptoRecords &records)
{
    m_devices.restore(records);
    // This user is followed even without an encrypted room: key requests and forwarded keys are
    // judged by what is known of this user's own devices.
    m_devices.track({userId()});
    m_olmSessions.restore(records, m_pickleKey);
    m_inbound.restore(records, m_pickleKey);
    m_outbound.restore(records, m_pickleKey);
    m_replays.restore(records);
    m_identities.restore(records);
    m_privateKeys.restore(records, m_pickleKey);
    // Needs the private keys and the identities restored, since it reads the one and sets the
    // other.
    noteHeldMasterKey();
    // Fills only m_backedUp. Adding these to m_newlyBackedUp as well would write stored records
    // again.
    for (const BackedUpSession &session : records.backedUpSessions)
        m_backedUp.insert({session.version, session.sessionId});
    // A new account goes to the store with the commit below, before open() returns the machine.
    // Otherwise the next start could find no account and make up a different one for the same
    // device.
    m_accountChanged = !records.account;
    // An unpublished device wants a fallback key with its first upload. A published one waits for
    // a sync to say whether the server has one left.
    m_needsFallbackKey = !m_account.deviceKeysPublished();
    commit();
}

std::optional<QJsonObject> CryptoMachine::keysUploadBody()
{
    // A device that never uploaded starts from an empty server.
    const std::optional<int> serverCount =
        m_account.deviceKeysPublished() ? m_serverOneTimeKeys : std::optional<int>(m_serverOneTimeKeys.value_or(0));
    std::optional<QJsonObject> body = m_account.uploadBody(serverCount, m_needsFallbackKey);
    // Set whatever uploadBody() returned, so the account is pickled on each call, also on one that
    // yields no body.
    m_accountChanged = true;
    commit();
    return body;
}

void CryptoMachine::receiveKeysUploadResponse(const QJsonObject &response)
{
    const QJsonObject counts = response.value(QStringLiteral("one_time_key_counts")).toObject();
    // A missing count is read as zero, which is what the next keysUploadBody() then starts from.
    m_serverOneTimeKeys = counts.value(signedCurve25519).toInt(0);
    // Publishing counts only once the server has answered. An upload that fails never gets here,
    // so the account stays unpublished and a wanted fallback key stays wanted.
    m_account.markUploaded();
    m_needsFallbackKey = false;
    m_accountChanged = true;
    commit();
}

// A user named in both device lists is marked as changed first and forgotten second. The counts
// and lists are in place before the first to-device event is read.
SyncCryptoResult CryptoMachine::receiveSync(const SyncCryptoInput &input)
{
    receiveKeyCounts(input);
    m_devices.markChanged(stringsOf(input.deviceLists.value(QStringLiteral("changed"))));
    m_devices.forget(stringsOf(input.deviceLists.value(QStringLiteral("left"))));
    SyncCryptoResult result;
    for (const QJsonObject &event : input.toDevice)
        receiveToDevice(event, result);
    // Nothing above commits, so the flag matters only from here on: decryptRoomEvent(),
    // markBackedUp() and importBackedUpKey() then leave their changes for takeSyncChanges().
    m_syncing = true;
    return result;
}

// Collecting resets the account flag and the list of new backups, so the caller must write the
// records it gets; those two are not offered again by themselves.
CryptoRecords CryptoMachine::takeSyncChanges()
{
    m_syncing = false;
    return collectChanges();
}

// Takes three cases apart. An object with signedCurve25519 at 20 sets 20, one with only other
// algorithms sets 0, and an empty one leaves the last count alone.
void CryptoMachine::receiveKeyCounts(const SyncCryptoInput &input)
{
    // An empty count object is the server saying nothing; a count that is
    // left out is zero.
    if (!input.oneTimeKeysCounts.isEmpty())
        m_serverOneTimeKeys = input.oneTimeKeysCounts.value(signedCurve25519).toInt(0);
    // A list that is present but lacks the algorithm, an empty one included, asks for a new
    // fallback key. An absent list keeps the earlier answer.
    if (input.unusedFallbackKeyTypes)
        m_needsFallbackKey = !input.unusedFallbackKeyTypes->contains(signedCurve25519);
}

// Room keys are imported only on the encrypted path. One that arrives in the clear falls through
// to plainToDevice like any type not handled here.
void CryptoMachine::receiveToDevice(const QJsonObject &event, SyncCryptoResult &result)
{
    const QString type = event.value(QStringLiteral("type")).toString();
    if (type == encryptedEventType)
        receiveEncrypted(event, result);
    else if (type == roomKeyRequestEventType)
        m_keyRequests.receive(event);
    else if (type == roomKeyWithheldEventType)
        receiveWithheld(event);
    else
        result.plainToDevice.append(event);
}

// Protocol and crypto errors both end here as a log line, so one bad message does not stop the
// rest of the sync.
void CryptoMachine::receiveEncrypted(const QJsonObject &event, SyncCryptoResult &result)
{
    // A pre-key message uses up a one-time key, even one that is refused.
    m_accountChanged = true;
    try {
        DecryptedToDevice decrypted = m_channel.decrypt(event);
        if (decrypted.type != roomKeyEventType && decrypted.type != forwardedRoomKeyEventType) {
            result.toDevice.append(std::move(decrypted));
            return;
        }
        const bool forwarded = decrypted.type == forwardedRoomKeyEventType;
        // Checked before the import, because importRoomKey() would otherwise already have put the
        // key into m_inbound.
        if (forwarded && !acceptsForwardedKey(decrypted)) {
            qCWarning(lcE2ee) << "refusing a forwarded room key from" << decrypted.sender << decrypted.senderDeviceId
                              << ": not the answer of a verified own device to our request";
            return;
        }
        std::optional<GroupSessionRef> imported = importRoomKey(m_inbound, decrypted, userId());
        if (!imported)
            return;
        // Reached only after a successful import: a key that was turned down leaves the request
        // awaited and the events pending.
        if (forwarded)
            m_ownKeyRequests.fulfil(imported->roomId, imported->sessionId);
        // Appended even when no event was waiting; the id list is then empty.
        result.unlocked.append(SessionUnlock{*imported, m_pending.take(imported->roomId, imported->sessionId)});
    } catch (const MatrixError &error) {
        qCWarning(lcE2ee) << "dropping a to-device message from" << event.value(QStringLiteral("sender")).toString()
                          << ":" << error.message();
    } catch (const crypto::CryptoError &error) {
        qCWarning(lcE2ee) << "cannot decrypt a to-device message from"
                          << event.value(QStringLiteral("sender")).toString() << ":" << error.what();
    }
}

// Someone able to make us decrypt as another user must not be able to hand
// us keys: only a verified device of ours may, and only what we asked for.
bool CryptoMachine::acceptsForwardedKey(const DecryptedToDevice &event) const
{
    const QString roomId = event.content.value(QStringLiteral("room_id")).toString();
    const QString sessionId = event.content.value(QStringLiteral("session_id")).toString();
    // A key from a verified own device is still refused when its session was not asked for, and a
    // requested one is refused when the device is not verified.
    return event.sender == userId() && !event.senderDeviceId.isEmpty()
        && m_devices.isVerified(userId(), event.senderDeviceId) && m_ownKeyRequests.isAwaited(roomId, sessionId);
}

// Only notes the code, which decryptRoomEvent() reads when it next lacks this session's key. A
// notice without a room, session or code is ignored.
void CryptoMachine::receiveWithheld(const QJsonObject &event)
{
    const QJsonObject content = event.value(QStringLiteral("content")).toObject();
    const QString roomId = content.value(QStringLiteral("room_id")).toString();
    const QString sessionId = content.value(QStringLiteral("session_id")).toString();
    const QString code = content.value(QStringLiteral("code")).toString();
    if (!roomId.isEmpty() && !sessionId.isEmpty() && !code.isEmpty())
        m_pending.setWithheld(roomId, sessionId, code);
}

void CryptoMachine::trackUsers(const QStringList &userIds)
{
    m_devices.track(userIds);
    commit();
}

std::optional<QJsonObject> CryptoMachine::keysQueryBody() const
{
    return m_devices.queryBody();
}

void CryptoMachine::receiveKeysQueryResponse(const QJsonObject &response)
{
    m_devices.applyQueryResponse(response);
    m_identities.applyQueryResponse(response);
    const QJsonObject ownKeys = response.value(QStringLiteral("device_keys")).toObject().value(userId()).toObject();
    // An answer that does not mention this device, such as one about other users, leaves the
    // earlier copy in place. The copy is not stored, so it is empty after each open() until a
    // query brings it.
    if (ownKeys.contains(deviceId()))
        m_ownPublishedKeys = ownKeys.value(deviceId()).toObject();
    commit();
}

// A well-signed entry under this device id is not enough: its Ed25519 key must also be the one
// this account holds.
bool CryptoMachine::isOwnDeviceCrossSigned() const
{
    const std::optional<DeviceKeys> own = DeviceKeys::verified(m_ownPublishedKeys, userId(), deviceId());
    return own && own->ed25519Key == ed25519Key()
        && m_identities.isDeviceCrossSigned(*own, m_devices.directlyVerifiedKeys(userId()));
}

// The parameter hides the method of the same name. The master key asked about is that of `userId`,
// while the directly verified keys are those of this machine's own user, hence this->userId().
bool CryptoMachine::isMasterKeyTrusted(const QString &userId) const
{
    return m_identities.isMasterTrusted(userId, m_devices.directlyVerifiedKeys(this->userId()));
}

void CryptoMachine::keepPrivateKey(const QString &name, const QByteArray &key)
{
    m_privateKeys.set(name, key);
    // Called for any name, so a new master key takes effect at once; for other keys it just sets
    // the same public key again.
    noteHeldMasterKey();
    commit();
}

// Calling this does not mark anything. The same keys come back until markBackedUp() names them, so
// a caller working in batches must mark each batch before it asks for the next.
QList<BackupRoomKey> CryptoMachine::roomKeysToBackUp(const QString &version, qsizetype limit)
{
    QList<BackupRoomKey> keys;
    for (const auto &[roomId, sessionId] : m_inbound.ids()) {
        if (keys.size() >= limit)
            break;
        if (m_backedUp.contains({version, sessionId}))
            continue;
        InboundGroupSession *held = m_inbound.find(roomId, sessionId);
        // Exports from the earliest index held, which keeps as much as possible readable. A
        // session known from index 5 is exported at 5; messages 0 to 4 cannot be recovered from
        // it.
        const quint32 first = held->session.firstKnownIndex();
        QJsonArray chain;
        for (const QString &key : held->origin.forwardingChain)
            chain.append(key);
        const QJsonObject data{{QStringLiteral("algorithm"), megolmAlgorithm},
                               {QStringLiteral("sender_key"), held->origin.senderKey},
                               {QStringLiteral("session_key"), held->session.exportAt(first)},
                               {QStringLiteral("sender_claimed_keys"),
                                QJsonObject{{QStringLiteral("ed25519"), held->origin.claimedEd25519Key}}},
                               {QStringLiteral("forwarding_curve25519_key_chain"), chain}};
        // Only the keys this device made are known to come from a verified device
        // without the sender's user id at hand.
        const bool verified = !held->origin.forwarded && held->origin.senderKey == curve25519Key();
        keys.append(BackupRoomKey{{roomId, sessionId}, first, int(chain.size()), verified, data});
    }
    return keys;
}

void CryptoMachine::markBackedUp(const QString &version, const QList<GroupSessionRef> &sessions)
{
    for (const GroupSessionRef &session : sessions) {
        // Marking the same pair twice records it once. A session marked for one version is still
        // offered for another, since the version is part of the pair.
        if (!m_backedUp.contains({version, session.sessionId})) {
            m_backedUp.insert({version, session.sessionId});
            m_newlyBackedUp.append(BackedUpSession{version, session.sessionId});
        }
    }
    commitUnlessSyncing();
}

std::optional<SessionUnlock> CryptoMachine::importBackedUpKey(const GroupSessionRef &session, const QJsonObject &data)
{
    if (data.value(QStringLiteral("algorithm")).toString() != megolmAlgorithm)
        return std::nullopt;
    QStringList chain;
    for (const QJsonValue &key : data.value(QStringLiteral("forwarding_curve25519_key_chain")).toArray())
        chain.append(key.toString());
    GroupSessionOrigin origin{session.roomId, data.value(QStringLiteral("sender_key")).toString(),
                              data.value(QStringLiteral("sender_claimed_keys")).toObject()
                                  .value(QStringLiteral("ed25519")).toString(),
                              true, chain};
    // Both sender keys are required, as the origin would otherwise name no sender for the session.
    if (origin.senderKey.isEmpty() || origin.claimedEd25519Key.isEmpty())
        return std::nullopt;
    try {
        crypto::MegolmInboundSession inbound =
            crypto::MegolmInboundSession::fromExportedKey(data.value(QStringLiteral("session_key")).toString());
        // The id is taken from the key itself and must match the one it was filed under, so data
        // stored under the wrong session is refused. The comparison comes first, so nothing is
        // moved into m_inbound on a mismatch.
        if (inbound.sessionId() != session.sessionId || !m_inbound.add(std::move(origin), std::move(inbound)))
            return std::nullopt;
    } catch (const crypto::CryptoError &error) {
        qCWarning(lcE2ee) << "refusing a malformed key from the backup:" << error.what();
        return std::nullopt;
    }
    commitUnlessSyncing();
    // The session is not marked as backed up here; roomKeysToBackUp() offers it until
    // markBackedUp() names it.
    return SessionUnlock{session, m_pending.take(session.roomId, session.sessionId)};
}

// Derives the public key from the stored seed, which lets m_identities recognise the master key as
// one this device holds. Without a seed nothing changes.
void CryptoMachine::noteHeldMasterKey()
{
    if (const std::optional<QByteArray> seed = m_privateKeys.get(trust::secret_storage::masterKeyName))
        m_identities.setHeldMasterKey(trust::SigningKey::fromSeed(*seed).publicKey());
}

void CryptoMachine::setDeviceVerified(const QString &userId, const QString &deviceId, bool verified)
{
    m_devices.setVerified(userId, deviceId, verified);
    commit();
}

std::optional<QJsonObject> CryptoMachine::keysClaimBody(const QStringList &userIds) const
{
    // A device can appear twice, once for its waiting key request and once as a device of a listed
    // user. Devices that already have a session are also in the list; claimBody() sorts them out.
    QList<DeviceKeys> devices = m_keyRequests.devicesWithoutSession();
    for (const QString &userId : userIds)
        devices.append(m_devices.devices(userId));
    return m_channel.claimBody(devices);
}

void CryptoMachine::receiveKeysClaimResponse(const QJsonObject &response)
{
    m_channel.receiveClaimResponse(response);
    commit();
}

ToDeviceMessages CryptoMachine::encryptToDevice(const QString &userId, const QString &deviceId, const QString &type,
                                                const QJsonObject &content)
{
    const DeviceKeys *device = m_devices.device(userId, deviceId);
    if (!device)
        throw MatrixError::protocol(QStringLiteral("no keys of the device %1 of %2").arg(deviceId, userId));
    ToDeviceMessages messages{encryptedEventType, {}};
    messages.add(userId, deviceId, m_channel.encrypt(*device, type, content));
    // Encrypting moves the Olm session forward. The new state goes to the store before the message
    // is handed out, so that a restart does not fall back to a state already used.
    commit();
    return messages;
}

ToDeviceMessages CryptoMachine::answerKeyRequests()
{
    ToDeviceMessages answers = m_keyRequests.answer();
    commit();
    return answers;
}

QList<ToDeviceMessages> CryptoMachine::keyRequestMessages()
{
    QStringList verified;
    for (const DeviceKeys &device : m_devices.devices(userId())) {
        if (m_devices.isVerified(userId(), device.deviceId))
            verified.append(device.deviceId);
    }
    // No commit follows: collectChanges() does not ask m_ownKeyRequests, so these requests last
    // only as long as the machine.
    return m_ownKeyRequests.takeMessages(verified);
}

// Kept in memory only. After each open() the settings must be set again, or settingsOf() falls
// back to Megolm with the default limits.
void CryptoMachine::setRoomEncryption(const QString &roomId, const RoomEncryptionSettings &settings)
{
    m_roomSettings.insert(roomId, settings);
}

RoomEncryptionSettings CryptoMachine::settingsOf(const QString &roomId) const
{
    return m_roomSettings.value(roomId, RoomEncryptionSettings{megolmAlgorithm});
}

// A session that never reached the user stays in use. Shared with A and B, it survives C leaving
// but not B leaving.
void CryptoMachine::memberLeft(const QString &roomId, const QString &userId)
{
    const OutboundGroupSession *session = m_outbound.find(roomId);
    if (session && session->sharedWith.contains(userId))
        discardRoomKey(roomId);
}

void CryptoMachine::discardRoomKey(const QString &roomId)
{
    // Drops only the sending half. The inbound half stays in m_inbound, so messages already sent
    // remain readable.
    m_outbound.discard(roomId);
    commit();
}

ToDeviceMessages CryptoMachine::shareRoomKey(const QString &roomId, const QStringList &members)
{
    OutboundGroupSession &outbound = currentOutboundSession(roomId, members);
    // The session key is given out at the current message index. A device added at index 7 can
    // read message 7 and later ones but not 0 to 6.
    const quint32 index = outbound.session.messageIndex();
    const QJsonObject roomKey{
        {QStringLiteral("algorithm"), megolmAlgorithm},
        {QStringLiteral("room_id"), roomId},
        {QStringLiteral("session_id"), outbound.session.sessionId()},
        {QStringLiteral("session_key"), outbound.session.sessionKey()},
    };
    ToDeviceMessages messages{encryptedEventType, {}};
    for (const QString &member : members) {
        for (const DeviceKeys &device : m_devices.devices(member)) {
            if (outbound.isSharedWith(member, device.deviceId))
                continue;
            // The device is not marked as shared, so the next call tries it again once it has a
            // session.
            if (!m_olmSessions.hasSession(device.curve25519Key)) {
                noteNoOlm(device, roomKey);
                continue;
            }
            messages.add(member, device.deviceId, m_channel.encrypt(device, roomKeyEventType, roomKey));
            // Marked when encrypted, not when delivered. If sending fails, the caller has to call
            // discardRoomKey(), or later shares skip a device that has no key.
            m_outbound.markShared(roomId, member, device.deviceId, index);
        }
    }
    commit();
    return messages;
}

void CryptoMachine::noteNoOlm(const DeviceKeys &device, const QJsonObject &roomKey)
{
    // Remembered by device key and not by room, so a device left out of several rooms gets a
    // single notice.
    if (m_noOlmNotified.contains(device.curve25519Key))
        return;
    m_noOlmNotified.insert(device.curve25519Key);
    QJsonObject notice = roomKey;
    // The notice goes out unencrypted, so the copied content must lose the secret session key
    // first.
    notice.remove(QStringLiteral("session_key"));
    notice.insert(QStringLiteral("sender_key"), curve25519Key());
    notice.insert(QStringLiteral("from_device"), deviceId());
    notice.insert(QStringLiteral("code"), QStringLiteral("m.no_olm"));
    notice.insert(QStringLiteral("reason"), QStringLiteral("Unable to establish a secure channel."));
    m_noOlmNotices.add(device.userId, device.deviceId, notice);
}

ToDeviceMessages CryptoMachine::takeNoOlmNotices()
{
    // Leaves a fresh batch with the right event type behind, so each notice is handed out once.
    return std::exchange(m_noOlmNotices, ToDeviceMessages{roomKeyWithheldEventType, {}});
}

// The current session is kept only if it exists, has not expired and is held by nobody outside
// `members`. A newcomer alone does not force a new one.
OutboundGroupSession &CryptoMachine::currentOutboundSession(const QString &roomId, const QStringList &members)
{
    OutboundGroupSession *current = m_outbound.find(roomId);
    if (current && !m_outbound.isExpired(*current, settingsOf(roomId)) && !sharedOutside(*current, members))
        return *current;
    return startOutboundSession(roomId);
}

// A new session replaces the room's old one; this device keeps its inbound
// half so that it can read its own messages.
OutboundGroupSession &CryptoMachine::startOutboundSession(const QString &roomId)
{
    OutboundGroupSession &session = m_outbound.create(roomId);
    // Not forwarded and with this device's own Curve25519 key: the two marks by which
    // roomKeysToBackUp() later calls a key verified.
    GroupSessionOrigin own{roomId, curve25519Key(), ed25519Key(), false, {}};
    // Done right after creation, while the session is still at its first index, so that the
    // inbound half covers all its messages.
    m_inbound.add(std::move(own), crypto::MegolmInboundSession::fromSessionKey(session.session.sessionKey()));
    return session;
}

QJsonObject CryptoMachine::encryptRoomEvent(const QString &roomId, const QString &type, const QJsonObject &content)
{
    OutboundGroupSession *outbound = m_outbound.find(roomId);
    // Checks expiry but not the members; that is left to shareRoomKey(), which should run before
    // each message.
    if (!outbound || m_outbound.isExpired(*outbound, settingsOf(roomId)))
        throw MatrixError::protocol(QStringLiteral("the room has no current room key; share one first"));
    // The room id travels inside the ciphertext, where it cannot be changed without breaking the
    // encryption.
    const QJsonObject plaintext{
        {QStringLiteral("type"), type}, {QStringLiteral("content"), content}, {QStringLiteral("room_id"), roomId}};
    QJsonObject encrypted{
        {QStringLiteral("algorithm"), megolmAlgorithm},
        {QStringLiteral("sender_key"), curve25519Key()},
        {QStringLiteral("ciphertext"), outbound->session.encrypt(QJsonDocument(plaintext).toJson(QJsonDocument::Compact))},
        {QStringLiteral("session_id"), outbound->session.sessionId()},
        {QStringLiteral("device_id"), deviceId()},
    };
    // Relations stay readable to the server, which aggregates them.
    if (content.contains(relatesTo))
        encrypted.insert(relatesTo, content.value(relatesTo));
    m_outbound.markUsed(roomId);
    // The advanced ratchet is handed to the store before the event is returned. After a restart
    // from an older state, two messages would share an index, which receivers take for a replay.
    commit();
    return encrypted;
}

// A curable failure is remembered first, then checked against withheld notices, and only then
// turned into a key request.
RoomDecryption CryptoMachine::decryptRoomEvent(const RoomEvent &event)
{
    RoomDecryption result = m_decryptor.decrypt(event);
    if (result.mayDecryptLater()) {
        const QString sessionId = event.content.value(QStringLiteral("session_id")).toString();
        m_pending.add(event.roomId, sessionId, event.eventId);
        const QString withheld = m_pending.withheldCode(event.roomId, sessionId);
        // Changing the failure also skips the request below: with a code noted for the session,
        // the caller sees Withheld and no key is asked for. The event stays pending, so a key that
        // arrives after all still unlocks it.
        if (result.failure == DecryptionFailure::MissingKey && !withheld.isEmpty()) {
            result.failure = DecryptionFailure::Withheld;
            result.withheldCode = withheld;
        }
        if (result.failure == DecryptionFailure::MissingKey)
            m_ownKeyRequests.add(event.roomId, sessionId, event.content.value(QStringLiteral("sender_key")).toString());
    }
    commitUnlessSyncing();
    return result;
}

QCoro::Task<void> CryptoMachine::flush()
{
    return m_store->flush();
}

// Writes the changes of all parts, not just those of the calling method. During a sync this
// includes what the sync has held back so far.
void CryptoMachine::commit()
{
    CryptoRecords records = collectChanges();
    if (!records.isEmpty())
        m_store->write(std::move(records));
}

void CryptoMachine::commitUnlessSyncing()
{
    if (!m_syncing)
        commit();
}

// Gathers and clears in one go: what is returned is no longer pending in the machine, so both
// callers must pass the records on.
CryptoRecords CryptoMachine::collectChanges()
{
    CryptoRecords records;
    if (m_accountChanged)
        records.account = StoredAccount{userId(), deviceId(), m_account.olm().pickle(m_pickleKey),
                                        m_account.deviceKeysPublished()};
    m_accountChanged = false;
    m_devices.collectChanges(records);
    m_olmSessions.collectChanges(records, m_pickleKey);
    m_inbound.collectChanges(records, m_pickleKey);
    m_outbound.collectChanges(records, m_pickleKey);
    m_replays.collectChanges(records);
    m_identities.collectChanges(records);
    m_privateKeys.collectChanges(records, m_pickleKey);
    records.backedUpSessions.append(m_newlyBackedUp);
    // Only the list of unwritten marks is emptied; m_backedUp keeps the full set that
    // roomKeysToBackUp() checks.
    m_newlyBackedUp.clear();
    return records;
}

} // namespace ostrel::matrix::e2ee
