/*
 * Connects a MatrixClient to its CryptoMachine, and so to device verification, secret sharing and
 * key backup. processSync feeds a sync response to the machine and hands out what it decrypted;
 * afterSync runs on the client's syncProcessed signal and starts key maintenance in the
 * background. Sending goes through encrypt, which shares the room key before it uses it, and
 * decrypt turns a received event into a readable or marked one. The coroutines can outlive this
 * object or its client, so many of them hold a weak or shared pointer across a co_await and stop
 * with a cancelled error or a plain return.
 */
#include "matrix/e2ee/client_crypto.h"

#include "matrix/api/room_requests.h"
#include "matrix/client/matrix_client.h"
#include "matrix/e2ee/e2ee_log.h"
#include "matrix/e2ee/keys_requests.h"
#include "matrix/e2ee/pickle_key_store.h"
#include "matrix/e2ee/sqlite_crypto_store.h"
#include "matrix/rooms/room.h"
#include "matrix/sending/room_sender.h"
#include "matrix/crypto/crypto_error.h"
#include "matrix/trust/cross_signing.h"
#include "matrix/trust/secret_storage.h"
#include "matrix/verification/verification_events.h"

#include <QDateTime>

namespace ostrel::matrix::e2ee {

namespace {

const QString memberEventType = QStringLiteral("m.room.member");
// Ten minutes, 600000 ms: the wait that takeBackupLookup sets between two lookups.
constexpr qint64 backupLookupIntervalMs = 10 * 60 * 1000;

// The state key names the member concerned, who need not be the sender: in a kick or ban they
// differ. A true result also guarantees that stateKey is set, which noteLeaves relies on when it
// dereferences it.
bool isDeparture(const RoomEvent &event)
{
    const QString membership = event.content.value(QStringLiteral("membership")).toString();
    return event.type == memberEventType && event.stateKey
        && (membership == QStringLiteral("leave") || membership == QStringLiteral("ban"));
}

} // namespace

QCoro::Task<std::shared_ptr<ClientCrypto>> ClientCrypto::enable(MatrixClient &client)
{
    if (!client.isLoggedIn())
        throw MatrixError::protocol(QStringLiteral("encryption needs a logged-in client"));
    // The client can be destroyed while this coroutine is suspended. The QPointer then turns null,
    // and the checks below end in a cancelled error.
    QPointer<MatrixClient> guard(&client);
    const QByteArray pickleKey = co_await PickleKeyStore::loadOrCreate(client.name());
    std::shared_ptr<SqliteCryptoStore> store = co_await SqliteCryptoStore::open(client.store().path());
    if (!guard)
        throw MatrixError::cancelled();
    std::unique_ptr<CryptoMachine> machine =
        co_await CryptoMachine::open(std::move(store), pickleKey, client.userId(), client.deviceId());
    // Nothing is awaited after this check, so the client cannot vanish between here and the end of
    // the setup.
    if (!guard)
        throw MatrixError::cancelled();
    // The object must be owned by a shared_ptr, because its coroutines call shared_from_this and
    // weak_from_this.
    std::shared_ptr<ClientCrypto> crypto(new ClientCrypto(client, std::move(machine)));
    // The signal handlers hold only a weak pointer, so the connections do not keep the object
    // alive. With the client as context, they end when it is destroyed.
    std::weak_ptr<ClientCrypto> weak = crypto;
    QObject::connect(&client, &MatrixClient::syncProcessed, &client, [weak](const SyncResponse &response) {
        if (std::shared_ptr<ClientCrypto> self = weak.lock())
            self->afterSync(response);
    });
    // Once another own device proved itself, it is asked for the secrets
    // this one lacks (it answers only once it verified this one too).
    QObject::connect(&crypto->verifications(), &verification::Verifications::verified, &client,
                     [weak](const QString &userId, const QString &) {
                         std::shared_ptr<ClientCrypto> self = weak.lock();
                         // Only the user's own devices are asked for secrets; verifying somebody
                         // else's device changes nothing here.
                         if (!self || userId != self->machine().userId())
                             return;
                         self->lookUpBackupSoon();
                         self->requestSecrets();
                     });
    client.setEventCrypto(crypto);
    co_return crypto;
}

// Drops the pointer that enable gives; callers get at the object later through `of`.
QCoro::Task<void> ClientCrypto::install(MatrixClient &client)
{
    co_await enable(client);
}

std::shared_ptr<ClientCrypto> ClientCrypto::of(const MatrixClient &client)
{
    // Null when the client has no event crypto or has one of another type.
    return std::dynamic_pointer_cast<ClientCrypto>(client.eventCrypto());
}

// Members are initialised in the order of their declaration, so m_machine must be declared before
// m_verifications and m_secretSharing: verificationContext reads the machine's ids and key, and
// SecretSharing is given a reference to it.
ClientCrypto::ClientCrypto(MatrixClient &client, std::unique_ptr<CryptoMachine> machine)
    : m_client(&client)
    , m_machine(std::move(machine))
    , m_verifications(std::make_unique<verification::Verifications>(verificationContext(), verificationSender()))
    , m_secretSharing(std::make_unique<trust::SecretSharing>(*m_machine))
{
}

void ClientCrypto::setActiveBackup(std::optional<trust::key_backup::BackupVersion> version)
{
    m_activeBackup = std::move(version);
    // Losing the active backup asks for a new lookup at once; setting one does not.
    if (!m_activeBackup)
        lookUpBackupSoon();
}

// Says whether a backup lookup is due, and a true answer uses up the turn. If it gives true at
// time 0, the next turn is at 600000 ms, unless m_nextBackupLookupMs is changed in between. While
// a backup is active the answer is false and the time is left alone.
bool ClientCrypto::takeBackupLookup()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_activeBackup || now < m_nextBackupLookupMs)
        return false;
    m_nextBackupLookupMs = now + backupLookupIntervalMs;
    return true;
}

QCoro::Task<void> ClientCrypto::requestSecrets()
{
    co_await sendAll(m_secretSharing->requestMissing());
}

QCoro::Task<void> ClientCrypto::sendAll(QList<ToDeviceMessages> batches)
{
    // Batches go out one after the other. sendInBackground catches a MatrixError, so one failed
    // batch does not hold back the rest.
    for (ToDeviceMessages &batch : batches)
        co_await sendInBackground(std::move(batch));
}

verification::VerificationContext ClientCrypto::verificationContext()
{
    // The lambdas below keep this raw pointer, so the machine must live as long as the
    // Verifications that use them.
    CryptoMachine *machine = m_machine.get();
    const auto deviceKey = [machine](const QString &userId, const QString &deviceId) -> std::optional<QString> {
        for (const DeviceKeys &device : machine->devices(userId)) {
            if (device.deviceId == deviceId)
                return device.ed25519Key;
        }
        return std::nullopt;
    };
    const auto markVerified = [this, machine](const QString &userId, const QString &deviceId) {
        machine->setDeviceVerified(userId, deviceId, true);
        // Another user's device is only marked in the machine; a device of this user is also
        // signed through cross-signing.
        if (userId == machine->userId())
            signInBackground(trust::cross_signing::signOwnDevice, deviceId);
    };
    const auto masterKey = [machine](const QString &userId) -> std::optional<QString> {
        const std::optional<trust::CrossSigningKey> master = machine->identities().key(userId, trust::masterUsage);
        return master ? std::optional<QString>(master->publicKey) : std::nullopt;
    };
    // The own master key is signed by this device and needs no subject. For another user, the user
    // id goes along to signUser.
    const auto markMasterVerified = [this, machine](const QString &userId, const QString &) {
        if (userId == machine->userId())
            signInBackground(trust::cross_signing::signMasterWithDevice, QString());
        else
            signInBackground(trust::cross_signing::signUser, userId);
    };
    return {machine->userId(), machine->deviceId(), machine->ed25519Key(), deviceKey, markVerified, masterKey,
            markMasterVerified};
}

QCoro::Task<void> ClientCrypto::signInBackground(SigningStep step, QString subject)
{
    // The callers do not wait for this task, so a strong reference is handed to the step to keep
    // the object alive while it signs.
    std::shared_ptr<ClientCrypto> self = shared_from_this();
    try {
        co_await step(std::move(self), std::move(subject));
    } catch (const MatrixError &error) {
        qCWarning(lcE2ee) << "cannot sign after a verification:" << error.message();
    }
}

// The flows outlive no ClientCrypto: they belong to its Verifications.
verification::VerificationSender ClientCrypto::verificationSender()
{
    const auto toDevice = [this](const QString &type, const QHash<QString, QHash<QString, QJsonObject>> &messages) {
        sendInBackground(ToDeviceMessages{type, messages});
    };
    // This lambda is not a coroutine but returns the sender's task. An unknown room therefore
    // throws in the call itself, not when the task is awaited.
    const auto roomEvent = [this](QString roomId, QString type, QJsonObject content) -> QCoro::Task<QString> {
        Room *room = m_client ? m_client->room(roomId) : nullptr;
        if (!room)
            throw MatrixError::protocol(QStringLiteral("unknown room %1").arg(roomId));
        return room->sender().sendEvent(std::move(type), std::move(content));
    };
    return {toDevice, roomEvent};
}

QCoro::Task<void> ClientCrypto::sendInBackground(ToDeviceMessages messages)
{
    // Copied first, because `messages` is moved away before the warning below can need its type.
    const QString type = messages.eventType;
    try {
        // transport() is called inside the try, so a client that is gone ends in the log as well
        // and does not throw at the caller.
        co_await keys_requests::sendToDevice(transport(), std::move(messages));
    } catch (const MatrixError &error) {
        qCWarning(lcE2ee) << "cannot send" << type << ":" << error.message();
    }
}

// Throws a cancelled error once the client is gone, which ends a coroutine that asks for the
// transport after a suspension.
HttpTransport &ClientCrypto::transport() const
{
    if (!m_client)
        throw MatrixError::cancelled();
    return m_client->transport();
}

void ClientCrypto::processSync(const SyncResponse &response)
{
    const SyncCryptoInput input{response.toDevice, response.deviceLists, response.oneTimeKeysCounts,
                                response.unusedFallbackKeyTypes};
    // This comes first because the steps below work on its result: the unlocked sessions and the
    // to-device events, both plain and decrypted.
    const SyncCryptoResult result = m_machine->receiveSync(input);
    retryDecryption(result.unlocked);
    noteLeaves(response);
    routeVerificationToDevice(result);
    routeSecrets(result);
}

void ClientCrypto::routeSecrets(const SyncCryptoResult &result)
{
    // Requests are taken from plain and from encrypted events, but a secret itself is accepted
    // only from the decrypted list below.
    for (const QJsonObject &event : result.plainToDevice) {
        if (event.value(QStringLiteral("type")).toString() == trust::secretRequestEventType)
            m_secretSharing->receiveRequest(event.value(QStringLiteral("sender")).toString(),
                                            event.value(QStringLiteral("content")).toObject());
    }
    for (const DecryptedToDevice &event : result.toDevice) {
        if (event.type == trust::secretRequestEventType) {
            m_secretSharing->receiveRequest(event.sender, event.content);
        } else if (event.type == trust::secretSendEventType) {
            if (std::optional<trust::SharedSecret> shared = m_secretSharing->receiveSecret(event))
                keepSharedSecret(std::move(*shared));
            // Withdrawals are sent after each secret event, whether or not receiveSecret accepted
            // it. The task is not awaited, so the sync goes on meanwhile.
            sendAll(m_secretSharing->takeWithdrawals());
        }
    }
}

// A shared cross-signing key is kept when it is the published one; a
// shared backup key restores the backup it belongs to (and is kept then).
QCoro::Task<void> ClientCrypto::keepSharedSecret(trust::SharedSecret shared)
{
    // Nobody awaits this task, so it holds the object itself until the secret is kept or refused.
    std::shared_ptr<ClientCrypto> self = shared_from_this();
    try {
        if (shared.name == trust::secret_storage::backupKeyName) {
            crypto::PkDecryption key = crypto::PkDecryption::fromSecretKey(shared.secret);
            co_await trust::key_backup::restore(self, std::move(key));
        } else {
            // The published keys are fetched first, since keepSharedKey can only judge the shared
            // key against them.
            co_await trust::cross_signing::fetchOwnKeys(self);
            if (!trust::cross_signing::keepSharedKey(m_machine.get(), shared.name, shared.secret))
                qCWarning(lcE2ee) << "refusing the shared secret" << shared.name << ": not the published key";
        }
        lookUpBackupSoon();
    } catch (const MatrixError &error) {
        qCWarning(lcE2ee) << "cannot take the shared secret" << shared.name << ":" << error.message();
    } catch (const crypto::CryptoError &error) {
        qCWarning(lcE2ee) << "cannot take the shared secret" << shared.name << ":" << error.what();
    }
}

// Requests wait for an Olm session with the asking device: one is opened.
QCoro::Task<void> ClientCrypto::answerSecretRequests()
{
    // Without waiting requests the device queries and key claims are spared.
    if (!m_secretSharing->hasWaitingRequests())
        co_return;
    std::weak_ptr<ClientCrypto> weak = weak_from_this();
    const QStringList ownUser{m_machine->userId()};
    // Only the user's own devices are named here, and this has to finish before answer(), which
    // needs the Olm sessions it opens.
    co_await refreshDevices(ownUser);
    if (weak.expired())
        co_return;
    QList<ToDeviceMessages> answers = m_secretSharing->answer();
    for (ToDeviceMessages &answer : answers)
        co_await keys_requests::sendToDevice(transport(), std::move(answer));
}

void ClientCrypto::retryDecryption(const QList<SessionUnlock> &unlocked)
{
    for (const SessionUnlock &unlock : unlocked) {
        // A room the client no longer knows is skipped, and its events stay as they are.
        if (Room *room = m_client ? m_client->room(unlock.session.roomId) : nullptr)
            room->retryDecryption(unlock.eventIds);
    }
}

// Verification events may arrive plain or Olm-encrypted. Both kinds go to the same flows, chosen
// by the prefix of their type.
void ClientCrypto::routeVerificationToDevice(const SyncCryptoResult &result)
{
    for (const QJsonObject &event : result.plainToDevice) {
        const QString type = event.value(QStringLiteral("type")).toString();
        if (type.startsWith(verification::verificationPrefix))
            m_verifications->receiveToDevice(event.value(QStringLiteral("sender")).toString(), type,
                                             event.value(QStringLiteral("content")).toObject());
    }
    for (const DecryptedToDevice &event : result.toDevice) {
        if (event.type.startsWith(verification::verificationPrefix))
            m_verifications->receiveToDevice(event.sender, event.type, event.content);
    }
}

// In-room verification events, as the timeline holds them (decrypted).
void ClientCrypto::routeVerificationRoomEvents(const SyncResponse &response)
{
    for (const JoinedRoomUpdate &update : response.joined) {
        const Room *room = m_client ? m_client->room(update.roomId) : nullptr;
        if (!room)
            continue;
        for (const RoomEvent &raw : update.timeline) {
            // The raw event from the sync may still be encrypted, so the timeline's copy is
            // preferred; the raw one serves when the timeline does not hold the event. This is why
            // the method must run after the rooms are updated.
            const RoomEvent event = room->timeline().find(raw.eventId).value_or(raw);
            // In a room the opening request is an ordinary message told by its msgtype, while the
            // later steps have event types with the verification prefix.
            const bool request = event.type == QLatin1String("m.room.message")
                && event.content.value(QStringLiteral("msgtype")).toString() == verification::requestEventType;
            if (request || event.type.startsWith(verification::verificationPrefix))
                m_verifications->receiveRoomEvent(update.roomId, event.eventId, event.sender, event.type,
                                                  event.content, event.originServerTs);
        }
    }
}

// A session that reached someone who left is not used again; nor is the
// session of a room this user left.
void ClientCrypto::noteLeaves(const SyncResponse &response)
{
    for (const JoinedRoomUpdate &update : response.joined) {
        // A departure can show up in either list, so both are searched.
        for (const QList<RoomEvent> *events : {&update.state, &update.timeline}) {
            for (const RoomEvent &event : *events) {
                if (isDeparture(event))
                    m_machine->memberLeft(update.roomId, *event.stateKey);
            }
        }
    }
    for (const LeftRoomUpdate &update : response.left)
        m_machine->discardRoomKey(update.roomId);
}

// The rooms are up to date now: follow the members of encrypted rooms.
void ClientCrypto::afterSync(const SyncResponse &response)
{
    routeVerificationRoomEvents(response);
    QStringList members;
    for (const JoinedRoomUpdate &update : response.joined) {
        const Room *room = m_client ? m_client->room(update.roomId) : nullptr;
        if (room && room->isEncrypted())
            members.append(currentMembers(*room));
    }
    // Someone who shares several encrypted rooms with this user is listed once per room until
    // here.
    members.removeDuplicates();
    m_machine->trackUsers(members);
    // Only one maintenance loop runs at a time. Syncs that arrive during a round just set the
    // flag, so three of them cause one further round, not three.
    if (m_maintaining)
        m_maintainAgain = true;
    else
        maintainInBackground();
}

QCoro::Task<void> ClientCrypto::maintainInBackground()
{
    std::weak_ptr<ClientCrypto> weak = weak_from_this();
    m_maintaining = true;
    do {
        // Cleared before the round, not after it, so a sync that arrives while maintain is
        // suspended still gets its own round.
        m_maintainAgain = false;
        try {
            co_await maintain();
        } catch (const MatrixError &error) {
            if (error.isCancelled())
                co_return;
            qCWarning(lcE2ee) << "key maintenance failed:" << error.message();
        } catch (const std::exception &error) {
            qCWarning(lcE2ee) << "key maintenance failed:" << error.what();
        }
        // Must come before the loop condition, which reads a member of an object that may be gone.
        if (weak.expired())
            co_return;
    } while (m_maintainAgain);
    m_maintaining = false;
}

// Runs one round in a fixed order: own keys, device lists and Olm sessions, then answers and
// requests for room keys, secrets, and last the backup. The sessions come before the answers
// because these are sent through them. An exception in one step skips the later ones until the
// next round.
QCoro::Task<void> ClientCrypto::maintain()
{
    std::weak_ptr<ClientCrypto> weak = weak_from_this();
    co_await publishKeys();
    if (weak.expired())
        co_return;
    // No users are named, but sessions are still claimed for devices with waiting key requests.
    const QStringList noMoreUsers;
    co_await refreshDevices(noMoreUsers);
    if (weak.expired())
        co_return;
    ToDeviceMessages answers = m_machine->answerKeyRequests();
    co_await keys_requests::sendToDevice(transport(), std::move(answers));
    if (weak.expired())
        co_return;
    QList<ToDeviceMessages> requests = m_machine->keyRequestMessages();
    for (ToDeviceMessages &batch : requests)
        co_await keys_requests::sendToDevice(transport(), std::move(batch));
    if (weak.expired())
        co_return;
    co_await answerSecretRequests();
    // The upload gets a strong pointer, so the object lives until it ends.
    if (std::shared_ptr<ClientCrypto> self = weak.lock())
        co_await trust::key_backup::uploadNewKeys(std::move(self));
}

QCoro::Task<void> ClientCrypto::publishKeys()
{
    std::weak_ptr<ClientCrypto> weak = weak_from_this();
    // Empty when the machine has nothing to upload.
    std::optional<QJsonObject> body = m_machine->keysUploadBody();
    if (!body)
        co_return;
    // The keys must be in the store before the server hands them out.
    co_await m_machine->flush();
    if (weak.expired())
        co_return;
    const QJsonObject answer = co_await keys_requests::upload(transport(), *body);
    // The machine sees the answer only after a successful upload; if flush or upload throws, this
    // line is not reached.
    if (!weak.expired())
        m_machine->receiveKeysUploadResponse(answer);
}

// Queries the outdated device lists, then claims keys for the devices of
// `users` (and of waiting key requests) that have no Olm session.
QCoro::Task<void> ClientCrypto::refreshDevices(QStringList users)
{
    std::weak_ptr<ClientCrypto> weak = weak_from_this();
    if (std::optional<QJsonObject> query = m_machine->keysQueryBody()) {
        const QJsonObject answer = co_await keys_requests::query(transport(), *query);
        if (weak.expired())
            co_return;
        m_machine->receiveKeysQueryResponse(answer);
    }
    // The claim is built after the query's answer is taken in, so devices just learned about are
    // included.
    if (std::optional<QJsonObject> claim = m_machine->keysClaimBody(users)) {
        const QJsonObject answer = co_await keys_requests::claim(transport(), *claim);
        if (weak.expired())
            co_return;
        m_machine->receiveKeysClaimResponse(answer);
    }
}

QStringList ClientCrypto::currentMembers(const Room &room) const
{
    QStringList members;
    for (const RoomMember &member : room.state().members()) {
        // Invited users count too, so the room key also reaches them before they join.
        if (member.membership == Membership::Join || member.membership == Membership::Invite)
            members.append(member.userId);
    }
    return members;
}

// The room's joined and invited members; the full list is fetched once,
// since sync sends only the members it needs.
QCoro::Task<QStringList> ClientCrypto::roomMembers(QString roomId)
{
    std::weak_ptr<ClientCrypto> weak = weak_from_this();
    // Without the full list, members that sync left out would not be given the room key.
    if (!m_membersLoaded.contains(roomId)) {
        const QList<RoomEvent> events = co_await room_requests::members(transport(), roomId);
        if (weak.expired() || !m_client)
            throw MatrixError::cancelled();
        if (Room *room = m_client->room(roomId))
            room->applyMemberEvents(events);
        // Marked only after the fetch succeeded, so a failed one is tried again at the next call.
        m_membersLoaded.insert(roomId);
    }
    // Looked up again instead of kept across the co_await, where the room may have gone.
    const Room *room = m_client ? m_client->room(roomId) : nullptr;
    if (!room)
        throw MatrixError::protocol(QStringLiteral("unknown room %1").arg(roomId));
    co_return currentMembers(*room);
}

bool ClientCrypto::isUserVerified(const QString &userId) const
{
    // A trusted master key alone is not enough: at least one device of the user must be known.
    return !m_machine->devices(userId).isEmpty() && m_machine->isMasterKeyTrusted(userId);
}

// Gets the members, shares the room key with their devices and only then encrypts. If one of these
// steps throws, no event content is given back.
QCoro::Task<QJsonObject> ClientCrypto::encrypt(QString roomId, QString type, QJsonObject content)
{
    std::weak_ptr<ClientCrypto> weak = weak_from_this();
    const QStringList members = co_await roomMembers(roomId);
    co_await shareRoomKey(roomId, members);
    if (weak.expired())
        throw MatrixError::cancelled();
    co_return m_machine->encryptRoomEvent(roomId, type, content);
}

QCoro::Task<void> ClientCrypto::shareRoomKey(QString roomId, QStringList members)
{
    std::weak_ptr<ClientCrypto> weak = weak_from_this();
    // Tracking comes before refreshDevices, so that the device lists of new members can be part of
    // its query.
    m_machine->trackUsers(members);
    co_await refreshDevices(members);
    if (weak.expired() || !m_client)
        throw MatrixError::cancelled();
    const Room *room = m_client->room(roomId);
    const QJsonObject encryption = room ? room->state().content(QStringLiteral("m.room.encryption")) : QJsonObject();
    // The settings must be in place before shareRoomKey below, which works with the room's
    // session. An unknown room gives an empty content object.
    m_machine->setRoomEncryption(roomId, RoomEncryptionSettings::fromContent(encryption));
    ToDeviceMessages keys = m_machine->shareRoomKey(roomId, members);
    ToDeviceMessages noOlm = m_machine->takeNoOlmNotices();
    std::optional<MatrixError> failure;
    // Both sends share one try: if the keys fail, the notices are not sent, and a failure of
    // either one discards the room key.
    try {
        co_await keys_requests::sendToDevice(transport(), std::move(keys));
        co_await keys_requests::sendToDevice(transport(), std::move(noOlm));
    } catch (const MatrixError &error) {
        failure = error;
    }
    if (!failure)
        co_return;
    // Devices marked as having the key may not have it: start afresh.
    if (std::shared_ptr<ClientCrypto> self = weak.lock())
        m_machine->discardRoomKey(roomId);
    // Passed on after the clean-up, so encrypt stops before it uses the discarded key.
    throw *failure;
}

// Both outcomes give an event. One that cannot be decrypted comes back as the encrypted original
// with the reason in `unreadable`, so the caller can still show that it exists.
std::optional<RoomEvent> ClientCrypto::decrypt(const RoomEvent &encrypted)
{
    const RoomDecryption result = m_machine->decryptRoomEvent(encrypted);
    if (!result.isDecrypted()) {
        qCDebug(lcE2ee) << encrypted.eventId << result.failureText();
        RoomEvent unread = encrypted;
        unread.unreadable = result.unreadableReason();
        return unread;
    }
    const DecryptedRoomEvent &decrypted = *result.decrypted;
    RoomEvent event = decrypted.event;
    // Records which key and device sent the event and whether the sender is verified, as judged at
    // the time of decryption.
    event.encryption = EncryptionInfo{decrypted.senderKey, decrypted.sender.deviceId, decrypted.sender.senderVerified()};
    return event;
}

} // namespace ostrel::matrix::e2ee
