#pragma once

#include "matrix/api/directory_requests.h"
#include "matrix/client/client_context.h"
#include "matrix/login/auth_api.h"
#include "matrix/rooms/room.h"
#include "matrix/store/sync_write.h"
#include "matrix/sync/sync_response.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace ostrel::matrix {

class MatrixClient;
class SyncLoop;

// Installs end-to-end encryption on a client whose session is adopted (it
// calls setEventCrypto); e2ee::ClientCrypto::install is the one in use.
using CryptoInstaller = std::function<QCoro::Task<void>(MatrixClient &)>;

// A login made elsewhere, handed to init().
struct Credentials
{
    QUrl homeserver;
    QString userId;
    QString accessToken;
    QString deviceId;
};

// One account's Matrix client, named by its caller, over its own store. It
// lives on the thread that creates it: network answers and store results
// come back there, and all its state changes there.
//
// Life: created logged out; init() restores the login and rooms from the
// store (no new login) or takes fresh credentials, then syncs until
// dispose() or logout(). The login calls (loginWithPassword,
// loginWithToken) log in and init in one.
class MatrixClient : public QObject
{
    Q_OBJECT

public:
    MatrixClient(QString name, std::shared_ptr<ClientStore> store, QObject *parent = nullptr);
    ~MatrixClient() override;

    const QString &name() const { return m_name; }
    ClientStore &store() { return *m_context.store; }

    // Login types a homeserver must offer for checkHomeserver() to pass.
    void setSupportedLoginTypes(QStringList types) { m_loginTypes = std::move(types); }
    // The end-to-end encryption hook (see EventCrypto).
    void setEventCrypto(std::shared_ptr<EventCrypto> crypto) { m_context.crypto = std::move(crypto); }
    // Run by init() (and so by the logins) once the session is adopted and
    // before the stored rooms are restored and the first sync starts, so
    // that no to-device message is lost. A failing installer leaves the
    // client logged out and its error is thrown.
    void setCryptoInstaller(CryptoInstaller installer) { m_cryptoInstaller = std::move(installer); }

    // The homeserver to log in to (checkHomeserver() sets it too).
    void setHomeserver(const QUrl &homeserver) { m_context.transport.setHomeserver(homeserver); }
    // Discovery, /versions and the login flows; the client then uses the
    // discovered homeserver.
    QCoro::Task<HomeserverCheck> checkHomeserver(QString address);
    QCoro::Task<QList<LoginFlow>> loginFlows();
    QCoro::Task<void> loginWithPassword(QString user, QString password, QString deviceName = QStringLiteral("Ostrel"));
    QCoro::Task<void> loginWithToken(QString token, QString deviceName = QStringLiteral("Ostrel"));
    // Restores the saved login and rooms and starts syncing; stays logged
    // out when the store holds no login.
    QCoro::Task<void> init();
    // Starts with a login made elsewhere. The store keeps what it holds for
    // the same device of the same user and forgets everything else.
    QCoro::Task<void> init(Credentials credentials);
    // Ends the session at the server and forgets it here. The local session
    // is gone even when the server cannot be reached (that failure is then
    // thrown); a token the server no longer knows counts as logged out.
    QCoro::Task<void> logout();
    // Stops syncing and every request, and waits for the store's writes.
    QCoro::Task<void> dispose();

    bool isLoggedIn() const { return !m_context.transport.accessToken().isEmpty(); }
    const QString &userId() const { return m_context.userId; }
    const QString &deviceId() const { return m_context.deviceId; }
    QUrl homeserver() const { return m_context.transport.homeserver(); }
    QString accessToken() const { return m_context.transport.accessToken(); }
    // The client's requests to its homeserver, with its current token.
    HttpTransport &transport() { return m_context.transport; }

    static constexpr std::chrono::milliseconds storeRetryFirstWait{2000};
    static constexpr std::chrono::milliseconds storeRetryLongestWait{300000};

    void startSync();
    // Stops syncing, and its retry after a store failure.
    void stopSync();
    bool isSyncing() const;
    // Why the server ended this session (it refused the access token), once
    // it has; syncing stays stopped until a new login replaces the client.
    const std::optional<MatrixError> &endedSession() const { return m_endedSession; }
    // The since-token of the last processed sync; empty before the first.
    QString syncToken() const { return m_syncToken; }
    // Applies one /sync answer at once (so that a recorded answer can be
    // replayed); gives its next since-token. The sync loop itself parses off
    // this thread and applies the rooms in slices of at most a few
    // milliseconds, with the event loop running in between.
    QString processSync(const QJsonObject &answer);
    // Applies one /sync body as the sync loop does: parsed off this thread,
    // its rooms applied in slices, its write to the store queued (a failed
    // write of the sync before throws its storage error here).
    QCoro::Task<QString> processSyncBody(QByteArray body);

    Room *room(const QString &roomId) const { return m_rooms.value(roomId); }
    QList<Room *> rooms() const { return m_roomOrder; }
    QJsonObject accountData(const QString &type) const { return m_accountData.value(type); }
    QCoro::Task<void> setAccountData(QString type, QJsonObject content);
    // "m.direct": user id -> the ids of the direct chats with that user.
    QHash<QString, QStringList> directChats() const;
    std::optional<PresenceEvent> presence(const QString &userId) const;
    // The user's presence as last seen, else fetched from the homeserver
    // (and then kept as seen); a failed fetch is thrown.
    QCoro::Task<PresenceEvent> currentPresence(QString userId);
    // Publishes the own presence; the homeserver reports it back through sync.
    QCoro::Task<void> setPresence(QString presence, QString statusMessage);

    MediaRepository &media() { return m_context.media; }
    QCoro::Task<QString> createRoom(directory_requests::CreateRoomOptions options);
    QCoro::Task<QString> joinRoom(QString roomIdOrAlias, QStringList viaServers = {});
    // An existing direct chat with the user (joining an invite to one), else
    // a new one: created, awaited through sync, and recorded in "m.direct".
    QCoro::Task<QString> startDirectChat(QString userId, bool encrypted = false);
    QCoro::Task<directory_requests::PublicRoomsPage> publicRooms(directory_requests::PublicRoomsQuery query);
    QCoro::Task<void> setRoomPublished(QString roomId, bool published);
    QCoro::Task<directory_requests::HierarchyPage> spaceHierarchy(QString spaceId, directory_requests::HierarchyQuery query = {});
    QCoro::Task<directory_requests::SearchResults> searchMessages(QString term, QStringList roomIds = {}, QString nextBatch = {});
    QCoro::Task<void> createAlias(QString alias, QString roomId);
    QCoro::Task<void> deleteAlias(QString alias);
    QCoro::Task<directory_requests::Profile> profile(QString userId);
    // Waits (through sync) until the room is known with the membership.
    QCoro::Task<Room *> waitForRoom(QString roomId, Membership membership, int timeoutMs = 30000);
    // Waits (through sync) until the room's encryption state is known: a
    // message sent before that would go out in plain text.
    QCoro::Task<void> waitForEncryption(QString roomId, int timeoutMs = 30000);
    // Checks `condition` now and after each sync until it holds; throws a
    // protocol error naming `what` once `timeoutMs` has passed, and a
    // cancelled one when the client is gone meanwhile.
    QCoro::Task<void> waitUntil(std::function<bool()> condition, QString what, int timeoutMs);
    bool hasEncryption() const { return m_context.crypto != nullptr; }
    const std::shared_ptr<EventCrypto> &eventCrypto() const { return m_context.crypto; }
    // Whether the user's device keys are followed and the user is trusted
    // through cross-signing; false without encryption.
    bool isUserVerified(const QString &userId) const { return m_context.crypto && m_context.crypto->isUserVerified(userId); }
    // Whether the user has published the keys of at least one device.
    QCoro::Task<bool> hasDeviceKeys(QString userId);

Q_SIGNALS:
    void loginStateChanged();
    void roomAdded(ostrel::matrix::Room *room);
    void accountDataChanged(const QString &type);
    void presenceChanged(const QString &userId);
    // After each sync answer has been applied.
    void syncProcessed(const ostrel::matrix::SyncResponse &response);
    // A sync request failed; syncing goes on.
    void syncFailed(const ostrel::matrix::MatrixError &error);
    // The server no longer accepts the access token: sign in again.
    void sessionInvalid(const ostrel::matrix::MatrixError &error);
    // What a sync brought could not be stored (a full disk): syncing has
    // stopped, the since-token is back at the last sync that was stored, and
    // syncing starts again by itself after `retryInMs`, waiting twice as long
    // after each further failure (from storeRetryFirstWait up to
    // storeRetryLongestWait), so that nothing is skipped once space is free.
    void storeFailed(const ostrel::matrix::MatrixError &error, qint64 retryInMs);
    // A sync was stored again after storeFailed.
    void storeRecovered();

private:
    // One sync answer on its way through the client.
    struct SyncWork
    {
        SyncResponse response;
        // What is still to be handed to `write`.
        StoreBatch batch;
        std::optional<SyncWrite> write;
        // A large answer's memory is given back once it is written.
        bool large = false;
        qsizetype roomCount() const;
        // Hands the rooms applied so far to the store worker.
        void handOverAppliedRooms();
    };

    QCoro::Task<void> completeLogin(LoginResult result);
    // Adopts the session, installs encryption, restores the rooms and syncs.
    QCoro::Task<void> start(StoredSession session, StoredState state);
    void adoptSession(const StoredSession &session);
    void forgetSession();
    void restoreState(const StoredState &state);
    // Gives the restored rooms the member events of the people they name
    // beyond their heroes (see Room::peopleToName), read after the summaries
    // so that the rooms are there first; runs on without being awaited.
    QCoro::Task<void> nameRestoredPeople();
    Room *roomFor(const QString &roomId);
    // Throws the storage error of the last sync's write, if it failed.
    QCoro::Task<void> confirmLastWrite();
    void beginSync(SyncWork &work);
    void sendUnsentReadMarks();
    // Applies the `index`th room of the answer; false when a listener of
    // roomAdded deleted this client.
    bool applyRoomUpdate(SyncWork &work, qsizetype index);
    QString finishSync(SyncWork &work);
    void retryAfterStoreFailure(const MatrixError &error);
    void applyAccountData(const QList<AccountDataEvent> &events, StoreBatch &batch);
    void applyPresence(const QList<PresenceEvent> &events);
    void rebuildDirectChats();
    QString joinedDirectChat(const QString &userId) const;
    QString invitedDirectChat(const QString &userId) const;
    QCoro::Task<void> recordDirectChat(QString userId, QString roomId);

    QString m_name;
    ClientContext m_context;
    CryptoInstaller m_cryptoInstaller;
    QStringList m_loginTypes{QStringLiteral("m.login.password"), QStringLiteral("m.login.sso"), QStringLiteral("m.login.token")};
    SyncLoop *m_sync;
    QString m_syncToken;
    // The token of the last sync known to be in the store, and the write of
    // the sync after it, if any.
    QString m_storedSyncToken;
    std::optional<QCoro::Task<void>> m_lastWrite;
    QString m_lastWriteToken;
    // After a store failure: when syncing starts again, and the wait after
    // the next failure.
    QTimer *m_storeRetry;
    std::chrono::milliseconds m_storeRetryWait = storeRetryFirstWait;
    bool m_storeFailing = false;
    std::optional<MatrixError> m_endedSession;
    // Changes with every forgotten session: a sync that spans one stops.
    quint64 m_session = 0;
    QHash<QString, Room *> m_rooms;
    QList<Room *> m_roomOrder;
    QHash<QString, QJsonObject> m_accountData;
    QHash<QString, PresenceEvent> m_presence;
};

} // namespace ostrel::matrix
