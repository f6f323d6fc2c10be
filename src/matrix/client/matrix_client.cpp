/*
 * Carries one account's session from login or stored state through its sync answers to logout. A
 * session enters through init() and start(), which install encryption, restore the rooms and start
 * the sync loop. Each answer is then parsed in the background, applied room by room and queued for
 * the store, and its write is checked when the next answer arrives. So m_syncToken runs ahead of
 * m_storedSyncToken, and a failed write moves it back. A coroutine may resume after the client is
 * destroyed or logged out, which the `self` pointer and the m_session number reveal.
 */
#include "matrix/client/matrix_client.h"

#include "matrix/api/room_requests.h"
#include "matrix/e2ee/keys_requests.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/rooms/room_id.h"
#include "matrix/sending/room_sender.h"
#include "matrix/store/store_worker.h"
#include "matrix/sync/sync_loop.h"
#include "matrix/sync/sync_parser.h"
#include "matrix/sync/time_slice.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTimer>

namespace ostrel::matrix {

namespace {

// The longest stretch of sync processing between two turns of the event loop.
constexpr std::chrono::milliseconds syncSlice{6};
// A sync answer at least this large leaves a peak of freed memory behind
// (its parse), which the allocator would keep.
constexpr qsizetype largeSyncBytes = 8 * 1024 * 1024;

// The write, then the closed rooms' details let go of (the store holds them
// now) and that memory given back with the answer's: by then the answer and
// the written batch are queued for freeing ahead of it.
QCoro::Task<void> returningFreedMemory(QCoro::Task<void> write, QPointer<MatrixClient> client)
{
    co_await std::move(write);
    // The client may be gone by the time the write ends; the memory is given back all the same. A
    // failed write throws before this point, so the rooms keep details that the store does not
    // have.
    if (client) {
        for (Room *room : client->rooms())
            room->dropDetailsIfClosed();
    }
    returnFreedMemoryInBackground();
}

} // namespace

// The sync loop is given the transport inside m_context, so the context has to be constructed
// before it. The loop hands each answer's body to processSyncBody() and gets the next sync token
// from it.
MatrixClient::MatrixClient(QString name, std::shared_ptr<ClientStore> store, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_context(std::move(store))
    , m_sync(new SyncLoop(m_context.transport, [this](QByteArray body) { return processSyncBody(std::move(body)); }, this))
    , m_storeRetry(new QTimer(this))
{
    connect(m_sync, &SyncLoop::failed, this, &MatrixClient::syncFailed);
    connect(m_sync, &SyncLoop::sessionInvalid, this, [this](const MatrixError &error) {
        m_endedSession = error;
        Q_EMIT sessionInvalid(error);
    });
    connect(m_sync, &SyncLoop::storeFailed, this, &MatrixClient::retryAfterStoreFailure);
    m_storeRetry->setSingleShot(true);
    connect(m_storeRetry, &QTimer::timeout, this, &MatrixClient::startSync);
}

// Waits for the current delay and doubles it for the next failure, so a delay w is followed by 2w
// and 4w up to the longest wait. The timer then calls startSync(), which resumes from the token
// that confirmLastWrite() moved back. The delay returns to its first value once a write succeeds.
void MatrixClient::retryAfterStoreFailure(const MatrixError &error)
{
    m_storeFailing = true;
    const std::chrono::milliseconds wait = m_storeRetryWait;
    m_storeRetryWait = std::min(m_storeRetryWait * 2, storeRetryLongestWait);
    m_storeRetry->start(wait);
    Q_EMIT storeFailed(error, wait.count());
}

// Requests end (cancelled) while the rooms and the context still exist.
MatrixClient::~MatrixClient()
{
    m_sync->stop();
    m_context.transport.defaultScope().cancelAll();
    // The rooms hold a reference to m_context, so they are deleted here, before the members of
    // this object are destroyed.
    qDeleteAll(m_roomOrder);
}

QCoro::Task<HomeserverCheck> MatrixClient::checkHomeserver(QString address)
{
    // This function is not a coroutine, so the error is thrown by the call itself and not when the
    // task is awaited.
    if (isLoggedIn())
        throw MatrixError::protocol(QStringLiteral("a logged-in client keeps its homeserver"));
    return ostrel::matrix::checkHomeserver(m_context.transport, std::move(address), m_loginTypes);
}

QCoro::Task<QList<LoginFlow>> MatrixClient::loginFlows()
{
    return fetchLoginFlows(m_context.transport);
}

QCoro::Task<void> MatrixClient::loginWithPassword(QString user, QString password, QString deviceName)
{
    LoginResult result = co_await ostrel::matrix::loginWithPassword(m_context.transport, user, password, deviceName);
    co_await completeLogin(std::move(result));
}

QCoro::Task<void> MatrixClient::loginWithToken(QString token, QString deviceName)
{
    LoginResult result = co_await ostrel::matrix::loginWithToken(m_context.transport, token, deviceName);
    co_await completeLogin(std::move(result));
}

// A homeserver named in the login answer wins over the address the login was sent to. Going
// through init() gives a fresh login the same device check as credentials that were kept
// elsewhere.
QCoro::Task<void> MatrixClient::completeLogin(LoginResult result)
{
    Credentials credentials;
    credentials.homeserver = result.homeserver.value_or(m_context.transport.homeserver());
    credentials.userId = result.userId;
    credentials.accessToken = result.accessToken;
    credentials.deviceId = result.deviceId;
    co_await init(std::move(credentials));
}

// Without a stored session this returns quietly and the client stays logged out. The login check
// is repeated after the reads because another login may have finished in the meantime; its session
// must not be replaced. The local store pointer keeps the store alive if the client is destroyed.
QCoro::Task<void> MatrixClient::init()
{
    if (isLoggedIn())
        co_return;
    QPointer<MatrixClient> self(this);
    const std::shared_ptr<ClientStore> store = m_context.store;
    const std::optional<StoredSession> session = co_await store->loadSession();
    if (!self || !session)
        co_return;
    StoredState state = co_await store->loadState();
    if (!self || isLoggedIn())
        co_return;
    co_await start(*session, std::move(state));
}

QCoro::Task<void> MatrixClient::init(Credentials credentials)
{
    if (isLoggedIn())
        co_return;
    QPointer<MatrixClient> self(this);
    const std::shared_ptr<ClientStore> store = m_context.store;
    const std::optional<StoredSession> saved = co_await store->loadSession();
    // The crypto tables belong to one device: a new one starts afresh.
    const bool sameDevice = saved && saved->userId == credentials.userId && saved->deviceId == credentials.deviceId;
    // The same user with a new device id also counts as different. The old session has to be read
    // before this, and the clearing has to come before saveSession(), or the new session would be
    // wiped with the old data. For the same device the store is kept, and sync goes on from its
    // token.
    if (!sameDevice)
        co_await store->clear();
    StoredSession session{credentials.homeserver, credentials.userId, credentials.accessToken, credentials.deviceId};
    co_await store->saveSession(session);
    StoredState state = co_await store->loadState();
    if (!self || isLoggedIn())
        co_return;
    co_await start(std::move(session), std::move(state));
}

QCoro::Task<void> MatrixClient::start(StoredSession session, StoredState state)
{
    // The session is adopted before the installer runs, so that the installer can make requests
    // with the access token and read the user and device ids from the context.
    adoptSession(session);
    if (m_cryptoInstaller) {
        QPointer<MatrixClient> self(this);
        // A copy, so that the function being run survives if the client is destroyed or given
        // another installer while it is suspended.
        const CryptoInstaller installer = m_cryptoInstaller;
        std::optional<MatrixError> failure;
        try {
            co_await installer(*this);
        } catch (const MatrixError &error) {
            failure = error;
        }
        // The failure is held back until this check, because forgetSession() needs a living
        // client. It resets what is in memory and leaves the store alone, so a later init() can
        // try the stored session again.
        if (!self)
            throw MatrixError::cancelled();
        if (failure) {
            forgetSession();
            throw *failure;
        }
    }
    restoreState(state);
    // Sent after the rooms are restored, so that listeners find them in place, and before the
    // first sync answer can change them.
    Q_EMIT loginStateChanged();
    startSync();
    // Not awaited: the names arrive while sync is already running, and start() does not wait for
    // them.
    nameRestoredPeople();
}

void MatrixClient::adoptSession(const StoredSession &session)
{
    m_context.transport.setHomeserver(session.homeserver);
    m_context.transport.setAccessToken(session.accessToken);
    m_context.userId = session.userId;
    m_context.deviceId = session.deviceId;
    m_endedSession.reset();
}

void MatrixClient::restoreState(const StoredState &state)
{
    // The state was just read from the store, so both tokens start out equal.
    m_syncToken = state.nextBatch;
    m_storedSyncToken = state.nextBatch;
    for (const AccountDataEvent &data : state.accountData)
        m_accountData.insert(data.type, data.content);
    // Done before the rooms are made, since they share the direct chat partners through the
    // context.
    rebuildDirectChats();
    // A file written before room ids were checked may hold another form.
    for (const StoredRoom &stored : state.rooms) {
        if (isValidRoomId(stored.roomId))
            roomFor(stored.roomId)->restore(stored);
    }
}

// Collects the people that the restored rooms want named and reads them from the store in one go.
// When no room wants any, the store is not asked.
QCoro::Task<void> MatrixClient::nameRestoredPeople()
{
    QHash<QString, QStringList> wanted;
    for (const Room *room : std::as_const(m_roomOrder)) {
        QStringList people = room->peopleToName();
        if (!people.isEmpty())
            wanted.insert(room->id(), std::move(people));
    }
    if (wanted.isEmpty())
        co_return;
    QPointer<MatrixClient> self(this);
    // A logout and new login during the read would leave the client alive but with other rooms.
    // The number differs then, and the result is dropped.
    const quint64 session = m_session;
    const std::shared_ptr<ClientStore> store = m_context.store;
    QHash<QString, QList<RoomEvent>> members;
    try {
        QCoro::Task<QHash<QString, QList<RoomEvent>>> reading = store->loadMembers(std::move(wanted));
        members = co_await std::move(reading);
    } catch (const MatrixError &error) {
        // The names come with each room's details then.
        qWarning("cannot read the stored members of the rooms: %s", qPrintable(error.message()));
        co_return;
    }
    if (!self || m_session != session)
        co_return;
    for (auto room = members.cbegin(); room != members.cend(); ++room) {
        // Looks the room up without creating it, so a room that is no longer known is passed over.
        if (Room *target = m_rooms.value(room.key()))
            target->fillInMembers(room.value());
    }
}

QCoro::Task<void> MatrixClient::logout()
{
    if (!isLoggedIn())
        co_return;
    // Stopped first, so that no further sync is started while the session is being ended.
    stopSync();
    QPointer<MatrixClient> self(this);
    const std::shared_ptr<ClientStore> store = m_context.store;
    std::optional<MatrixError> failure;
    try {
        co_await ostrel::matrix::logout(m_context.transport);
    } catch (const MatrixError &error) {
        // A cancelled logout leaves the session and the store as they are. An error that calls for
        // a new login counts as success, since the session is over anyway. Other errors are kept
        // until the local data is gone and thrown last.
        if (error.isCancelled())
            throw;
        if (decideRecovery(error) != Recovery::Relogin)
            failure = error;
    }
    // The logout request needs the access token, so the session is forgotten only after it. The
    // store is cleared even when the client is gone, through the local pointer.
    if (self)
        forgetSession();
    co_await store->clear();
    if (failure)
        throw *failure;
}

void MatrixClient::forgetSession()
{
    // Comes first, so that requests end while the rooms and the session data still exist.
    m_context.transport.defaultScope().cancelAll();
    m_context.transport.setAccessToken(QString());
    m_context.userId.clear();
    m_context.deviceId.clear();
    m_context.crypto.reset();
    m_context.directChatPartners.clear();
    // Coroutines that are still suspended compare this number when they resume and give up instead
    // of touching the next session.
    ++m_session;
    m_syncToken.clear();
    m_storedSyncToken.clear();
    m_lastWrite.reset();
    m_accountData.clear();
    m_presence.clear();
    m_rooms.clear();
    // The list is emptied before the rooms are let go, so a lookup finds none of them. Deletion
    // waits for the event loop because a room's own code may still be on the call stack.
    for (Room *room : std::exchange(m_roomOrder, {}))
        room->deleteLater();
    Q_EMIT loginStateChanged();
}

// Ends the activity but keeps the login: unlike logout(), it leaves the session and the stored
// data in place for a later init().
QCoro::Task<void> MatrixClient::dispose()
{
    stopSync();
    m_context.transport.defaultScope().cancelAll();
    const std::shared_ptr<ClientStore> store = m_context.store;
    co_await store->flush();
}

void MatrixClient::startSync()
{
    if (isLoggedIn() && !m_sync->isRunning())
        m_sync->start(m_syncToken);
}

void MatrixClient::stopSync()
{
    // A pending retry would otherwise start the sync loop again after it was stopped.
    m_storeRetry->stop();
    m_sync->stop();
}

bool MatrixClient::isSyncing() const
{
    return m_sync->isRunning();
}

Room *MatrixClient::roomFor(const QString &roomId)
{
    // A reference into the hash: an unknown id inserts a null entry that is filled in below.
    // Nothing in between may add to m_rooms, as a rehash would leave the reference dangling. New
    // rooms go to the end of m_roomOrder, which applyRoomUpdate() relies on.
    Room *&room = m_rooms[roomId];
    if (!room) {
        room = new Room(roomId, m_context, this);
        m_roomOrder.append(room);
    }
    return room;
}

qsizetype MatrixClient::SyncWork::roomCount() const
{
    return response.joined.size() + response.invited.size() + response.left.size();
}

// Moves just the room changes on. The sync token stays in `batch` and goes out with finish(),
// after the last room, and the emptied list collects the rooms that follow.
void MatrixClient::SyncWork::handOverAppliedRooms()
{
    if (batch.rooms.isEmpty())
        return;
    StoreBatch part;
    part.rooms = std::exchange(batch.rooms, {});
    write->append(std::move(part));
}

// Applies an answer in one go, without time slices and without checking the previous write. If a
// roomAdded listener deletes the client, the token comes from the local `work`, and no member is
// touched any more.
QString MatrixClient::processSync(const QJsonObject &answer)
{
    SyncWork work{parseSyncResponse(answer), {}};
    beginSync(work);
    for (qsizetype i = 0; i < work.roomCount(); ++i) {
        if (!applyRoomUpdate(work, i))
            return work.response.nextBatch;
    }
    return finishSync(work);
}

QCoro::Task<QString> MatrixClient::processSyncBody(QByteArray body)
{
    QPointer<MatrixClient> self(this);
    const quint64 session = m_session;
    // Checked before the new answer is parsed: when the previous write failed, this throws and the
    // new answer is not applied on top of changes that were lost.
    co_await confirmLastWrite();
    SyncWork work;
    // Has to be read before the body is moved into the parser.
    work.large = body.size() >= largeSyncBytes;
    QCoro::Task<SyncResponse> parsing = parseSyncInBackground(std::move(body));
    work.response = co_await std::move(parsing);
    if (!self || m_session != session)
        throw MatrixError::cancelled();
    beginSync(work);
    TimeSlice slice(syncSlice);
    for (qsizetype i = 0; i < work.roomCount(); ++i) {
        // The pause falls between two rooms, so the rest of the application never sees a
        // half-applied room update. With many small rooms, several of them fit into one slice.
        if (slice.isSpent()) {
            // Written by the store worker while the next rooms are applied.
            work.handOverAppliedRooms();
            co_await slice.yield();
            if (!self || m_session != session)
                throw MatrixError::cancelled();
        }
        if (!applyRoomUpdate(work, i))
            throw MatrixError::cancelled();
    }
    co_return finishSync(work);
}

QCoro::Task<void> MatrixClient::confirmLastWrite()
{
    if (!m_lastWrite)
        co_return;
    QPointer<MatrixClient> self(this);
    // Taken out of the member first, so that the write is confirmed once, and so that the task
    // stays alive in this coroutine if the client is destroyed.
    QCoro::Task<void> write = std::move(*m_lastWrite);
    m_lastWrite.reset();
    const QString token = m_lastWriteToken;
    std::optional<MatrixError> failure;
    try {
        co_await std::move(write);
    } catch (const MatrixError &error) {
        failure = error;
    }
    if (!self)
        throw MatrixError::cancelled();
    if (failure) {
        // Sync will ask again for what was not stored. If the write for token B fails and A was
        // the last one stored, m_syncToken goes from B back to A.
        m_syncToken = m_storedSyncToken;
        throw *failure;
    }
    m_storedSyncToken = token;
    // The exchange makes storeRecovered go out once for a run of failures, not after each later
    // write.
    if (std::exchange(m_storeFailing, false)) {
        m_storeRetryWait = storeRetryFirstWait;
        Q_EMIT storeRecovered();
    }
}

// Encryption sees the answer first, because its to-device messages may carry the keys for events
// in the same answer. Account data also comes before the rooms, so that direct chats are known
// when they are applied.
void MatrixClient::beginSync(SyncWork &work)
{
    if (m_context.crypto)
        m_context.crypto->processSync(work.response);
    work.batch.nextBatch = work.response.nextBatch;
    work.write.emplace(m_context.store->beginSyncWrite());
    applyAccountData(work.response.accountData, work.batch);
}

// Treats the joined, invited and left lists as one range. With 3 joined and 1 invited room, index
// 3 is the invited one and index 4 is left.at(4 - 3 - 1), the first left room. Returns false when
// the client was deleted by a listener.
bool MatrixClient::applyRoomUpdate(SyncWork &work, qsizetype index)
{
    const SyncResponse &response = work.response;
    const qsizetype known = m_roomOrder.size();
    StoredRoomDelta delta;
    const auto apply = [&](const auto &update, auto method) {
        delta.roomId = update.roomId;
        (roomFor(update.roomId)->*method)(update, delta);
    };
    if (index < response.joined.size())
        apply(response.joined.at(index), &Room::applyJoined);
    else if (index - response.joined.size() < response.invited.size())
        apply(response.invited.at(index - response.joined.size()), &Room::applyInvited);
    else
        apply(response.left.at(index - response.joined.size() - response.invited.size()), &Room::applyLeft);
    work.batch.rooms.append(std::move(delta));
    // One update adds at most one room, at the end of the order, so a grown list means that the
    // last room is new. It is announced after its update was applied.
    if (m_roomOrder.size() == known)
        return true;
    QPointer<MatrixClient> self(this);
    Q_EMIT roomAdded(m_roomOrder.last());
    return !self.isNull();
}

QString MatrixClient::finishSync(SyncWork &work)
{
    applyPresence(work.response.presence);
    const QString next = work.response.nextBatch;
    m_syncToken = next;
    // Taken after the last room, since decrypting the rooms' events can change the encryption
    // state too. It is stored in the same write as the sync token.
    if (m_context.crypto)
        work.batch.crypto = m_context.crypto->takeSyncChanges();
    QCoro::Task<void> write = work.write->finish(std::move(work.batch));
    // Kept without being awaited, so the next sync need not wait for the disk. confirmLastWrite()
    // collects the outcome later and needs the token beside it.
    m_lastWrite = work.large ? returningFreedMemory(std::move(write), this) : std::move(write);
    m_lastWriteToken = next;
    sendUnsentReadMarks();
    Q_EMIT syncProcessed(work.response);
    // The response is given away only after the listeners have read it, which is why the token was
    // copied earlier.
    releaseInBackground(std::move(work.response));
    return next;
}

void MatrixClient::sendUnsentReadMarks()
{
    // The server answered again: what it missed while unreachable goes now.
    for (Room *room : std::as_const(m_roomOrder)) {
        if (room->sender().hasUnsentReadMark())
            room->sender().sendUnsentReadMark(); // runs on by itself and never throws
    }
}

void MatrixClient::applyAccountData(const QList<AccountDataEvent> &events, StoreBatch &batch)
{
    for (const AccountDataEvent &event : events) {
        // The separate contains() matters for empty content: an unknown type also reads as an
        // empty object and would pass for unchanged. Skipping equal content avoids a needless
        // store entry and signal.
        if (m_accountData.contains(event.type) && m_accountData.value(event.type) == event.content)
            continue;
        m_accountData.insert(event.type, event.content);
        batch.accountData.append(event);
        // Rebuilt before the signal, so that a listener already finds the new partners.
        if (event.type == QLatin1String("m.direct"))
            rebuildDirectChats();
        Q_EMIT accountDataChanged(event.type);
    }
}

void MatrixClient::applyPresence(const QList<PresenceEvent> &events)
{
    for (const PresenceEvent &event : events) {
        m_presence.insert(event.userId, event);
        Q_EMIT presenceChanged(event.userId);
    }
}

std::optional<PresenceEvent> MatrixClient::presence(const QString &userId) const
{
    const auto found = m_presence.constFind(userId);
    return found == m_presence.cend() ? std::nullopt : std::optional<PresenceEvent>(*found);
}

QHash<QString, QStringList> MatrixClient::directChats() const
{
    QHash<QString, QStringList> chats;
    const QJsonObject content = m_accountData.value(QStringLiteral("m.direct"));
    for (auto user = content.begin(); user != content.end(); ++user) {
        for (const QJsonValue &roomId : user.value().toArray())
            chats[user.key()].append(roomId.toString());
    }
    return chats;
}

// Turns the user-to-rooms map round: user A with rooms R1 and R2 gives R1 -> A and R2 -> A.
// Clearing first drops rooms that are no longer listed. A room listed under two users keeps one of
// them, in no fixed order.
void MatrixClient::rebuildDirectChats()
{
    m_context.directChatPartners.clear();
    const QHash<QString, QStringList> chats = directChats();
    for (auto user = chats.begin(); user != chats.end(); ++user) {
        for (const QString &roomId : user.value())
            m_context.directChatPartners.insert(roomId, user.key());
    }
}

QCoro::Task<void> MatrixClient::setAccountData(QString type, QJsonObject content)
{
    QPointer<MatrixClient> self(this);
    // The empty room id selects the account's own data instead of a room's.
    co_await room_requests::setAccountData(m_context.transport, m_context.userId, QString(), type, content);
    if (!self)
        co_return;
    StoreBatch batch;
    // Applied at once, without waiting for sync. When sync brings the same content back, it
    // compares equal and is skipped.
    applyAccountData({{type, content}}, batch);
    m_context.store->write(std::move(batch));
}

QCoro::Task<QString> MatrixClient::createRoom(directory_requests::CreateRoomOptions options)
{
    return directory_requests::createRoom(m_context.transport, std::move(options));
}

QCoro::Task<QString> MatrixClient::joinRoom(QString roomIdOrAlias, QStringList viaServers)
{
    return directory_requests::join(m_context.transport, std::move(roomIdOrAlias), std::move(viaServers));
}

// Rooms in "m.direct" can be ones the user has left or that are unknown here. These are passed
// over, and the first joined one wins.
QString MatrixClient::joinedDirectChat(const QString &userId) const
{
    for (const QString &roomId : directChats().value(userId)) {
        const Room *known = room(roomId);
        if (known && known->membership() == Membership::Join)
            return roomId;
    }
    return QString();
}

QString MatrixClient::invitedDirectChat(const QString &userId) const
{
    for (const Room *candidate : m_roomOrder) {
        if (candidate->membership() != Membership::Invite)
            continue;
        // The invite is the user's own member event. Its sender must be the wanted person and it
        // must be marked direct, so an invite from that person to a group room does not count.
        const std::optional<RoomEvent> invite = candidate->state().event(QStringLiteral("m.room.member"), m_context.userId);
        if (invite && invite->sender == userId && invite->content.value(QLatin1String("is_direct")).toBool())
            return candidate->id();
    }
    return QString();
}

// Tries an existing joined chat first, then a pending direct invite from that person, and creates
// a room last, which avoids a second chat with the same person.
QCoro::Task<QString> MatrixClient::startDirectChat(QString userId, bool encrypted)
{
    const QString joined = joinedDirectChat(userId);
    if (!joined.isEmpty())
        co_return joined;
    QPointer<MatrixClient> self(this);
    QString roomId = invitedDirectChat(userId);
    if (!roomId.isEmpty()) {
        co_await joinRoom(roomId);
    } else {
        directory_requests::CreateRoomOptions options;
        options.preset = QStringLiteral("trusted_private_chat");
        options.invite = QStringList{userId};
        options.isDirect = true;
        options.encrypted = encrypted;
        roomId = co_await createRoom(std::move(options));
    }
    if (!self)
        throw MatrixError::cancelled();
    // The server's answer arrives before the room does. Waiting for sync lets the caller use the
    // room as soon as it has the id.
    co_await waitForRoom(roomId, Membership::Join);
    if (encrypted)
        co_await waitForEncryption(roomId);
    co_await recordDirectChat(userId, roomId);
    co_return roomId;
}

// The server replaces "m.direct" as a whole, so the current content is extended and sent back
// complete. A room that is already listed causes no request.
QCoro::Task<void> MatrixClient::recordDirectChat(QString userId, QString roomId)
{
    QJsonObject content = accountData(QStringLiteral("m.direct"));
    QJsonArray rooms = content.value(userId).toArray();
    if (rooms.contains(roomId))
        co_return;
    rooms.append(roomId);
    content.insert(userId, rooms);
    co_await setAccountData(QStringLiteral("m.direct"), content);
}

// Room membership changes here through sync, so this needs a running sync to succeed. When the
// time runs out, it throws a protocol error that names the room.
QCoro::Task<Room *> MatrixClient::waitForRoom(QString roomId, Membership membership, int timeoutMs)
{
    const std::function<bool()> arrived = [this, roomId, membership] {
        const Room *found = room(roomId);
        return found && found->membership() == membership;
    };
    const QString what = roomId + QStringLiteral(" did not arrive through sync");
    co_await waitUntil(arrived, what, timeoutMs);
    co_return room(roomId);
}

QCoro::Task<void> MatrixClient::waitForEncryption(QString roomId, int timeoutMs)
{
    const std::function<bool()> encrypted = [this, roomId] {
        const Room *found = room(roomId);
        return found && found->isEncrypted();
    };
    const QString what = QStringLiteral("The encryption of ") + roomId + QStringLiteral(" did not arrive through sync");
    co_await waitUntil(encrypted, what, timeoutMs);
}

QCoro::Task<void> MatrixClient::waitUntil(std::function<bool()> condition, QString what, int timeoutMs)
{
    QPointer<MatrixClient> self(this);
    const QDeadlineTimer deadline(timeoutMs);
    // Fires at the deadline, and at once after each sync.
    QTimer wake;
    wake.setSingleShot(true);
    // The timer is the connection's context, so the connection ends with this coroutine. Starting
    // it with 0 cuts the current wait short and resumes in a later turn of the event loop, once
    // the signal's other listeners have run.
    connect(this, &MatrixClient::syncProcessed, &wake, [&wake] { wake.start(0); });
    for (;;) {
        // Must come before the condition, whose lambda uses the client. The condition in turn
        // comes before the deadline, so an arrival at the last moment still counts.
        if (!self)
            throw MatrixError::cancelled();
        if (condition())
            co_return;
        if (deadline.hasExpired())
            throw MatrixError::protocol(what);
        wake.start(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
        // Awaited as a timer: a signal wait on its private timeout signal
        // hands the slot a null reference.
        co_await wake;
    }
}

QCoro::Task<bool> MatrixClient::hasDeviceKeys(QString userId)
{
    QJsonObject users;
    // An empty device list asks for the keys of all the user's devices. A user who is missing from
    // the answer, or has no devices in it, gives false.
    users.insert(userId, QJsonArray());
    QJsonObject body;
    body.insert(QStringLiteral("device_keys"), users);
    const QJsonObject answer = co_await e2ee::keys_requests::query(m_context.transport, body);
    co_return !answer.value(QLatin1String("device_keys")).toObject().value(userId).toObject().isEmpty();
}

QCoro::Task<directory_requests::PublicRoomsPage> MatrixClient::publicRooms(directory_requests::PublicRoomsQuery query)
{
    return directory_requests::publicRooms(m_context.transport, std::move(query));
}

QCoro::Task<void> MatrixClient::setRoomPublished(QString roomId, bool published)
{
    return directory_requests::setDirectoryVisibility(m_context.transport, std::move(roomId), published);
}

QCoro::Task<directory_requests::HierarchyPage> MatrixClient::spaceHierarchy(QString spaceId, directory_requests::HierarchyQuery query)
{
    return directory_requests::hierarchy(m_context.transport, std::move(spaceId), std::move(query));
}

QCoro::Task<directory_requests::SearchResults> MatrixClient::searchMessages(QString term, QStringList roomIds, QString nextBatch)
{
    return directory_requests::searchMessages(m_context.transport, std::move(term), std::move(roomIds), std::move(nextBatch));
}

QCoro::Task<void> MatrixClient::createAlias(QString alias, QString roomId)
{
    return directory_requests::createAlias(m_context.transport, std::move(alias), std::move(roomId));
}

QCoro::Task<void> MatrixClient::deleteAlias(QString alias)
{
    return directory_requests::deleteAlias(m_context.transport, std::move(alias));
}

QCoro::Task<PresenceEvent> MatrixClient::currentPresence(QString userId)
{
    // A presence already seen is returned without a request, as sync keeps it up to date.
    if (const std::optional<PresenceEvent> seen = presence(userId))
        co_return *seen;
    QPointer<MatrixClient> self(this);
    const PresenceEvent fetched = co_await directory_requests::presence(m_context.transport, userId);
    // A sync may have brought a newer one meanwhile.
    if (self && !m_presence.contains(userId))
        applyPresence({fetched});
    // The caller gets the fetched presence even if sync brought another one meanwhile; in that
    // case the stored one stays as sync left it.
    co_return fetched;
}

// Leaves the stored presence of the own user alone; that changes when sync reports it.
QCoro::Task<void> MatrixClient::setPresence(QString presence, QString statusMessage)
{
    co_await directory_requests::setPresence(m_context.transport, m_context.userId, std::move(presence), std::move(statusMessage));
}

QCoro::Task<directory_requests::Profile> MatrixClient::profile(QString userId)
{
    return directory_requests::profile(m_context.transport, std::move(userId));
}

} // namespace ostrel::matrix
