/*
 * Keeps the running Session clients, one per account user ID, in m_clients. restoreClient()
 * rebuilds a client from a stored account and registers it itself, whereas startClient() only
 * returns a running one, to be registered with adoptClient(). Entries leave through take() or, all
 * together, disposeAll(); a client that is dropped has to be destroyed explicitly, because a poll
 * or send in flight holds its own shared pointer to it.
 */
#include "features/session/data/session_client_manager.h"

#include "core/utils/logger.h"
#include "features/session/data/session_error.h"

#include <QPointer>

namespace ostrel::session {

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("SessionClientManager"));
    return logger;
}

} // namespace

SessionClientManager::~SessionClientManager()
{
    // Releasing the pointers alone would not stop a client whose poll is still running.
    for (auto &[accountUserId, held] : m_clients)
        held->destroy();
}

QCoro::Task<> SessionClientManager::restoreClient(AccountModel account)
{
    if (client(account.userId))
        co_return;
    std::optional<SessionKeypair> keypair;
    try {
        keypair = SessionKeypair::fromMnemonic(account.accessToken);
    } catch (const SessionError &error) {
        log().warning(QStringLiteral("Failed to restore Session client for ") + account.userId + QStringLiteral(": ")
                      + error.message());
        co_return;
    }
    // Checked before registering, so that one account's conversations never appear under another.
    if (accountUserIdOf(keypair->sessionId()) != account.userId) {
        log().warning(QStringLiteral("Failed to restore Session client for ") + account.userId
                      + QStringLiteral(": the stored phrase belongs to another identity"));
        co_return;
    }
    // Registered at once, so that the start-up counts the account as signed
    // in while the swarm is looked up; a client removed meanwhile stays down.
    const QPointer<SessionClientManager> self(this);
    ClientPtr restored = makeClient(*keypair);
    adoptClient(account.userId, restored);
    co_await restored->initialize();
    restored->startPolling();
    // The manager may be gone, or the client removed or replaced, after the wait, so success is
    // logged only if this client is still the registered one.
    if (self && client(account.userId) == restored)
        log().info(QStringLiteral("Restored Session client for ") + account.userId);
}

QCoro::Task<SessionClientManager::ClientPtr> SessionClientManager::startClient(SessionKeypair keypair)
{
    ClientPtr started = makeClient(std::move(keypair));
    // A failed lookup does not throw: the client is returned offline and its polls go on trying.
    co_await started->initialize();
    started->startPolling();
    co_return started;
}

void SessionClientManager::adoptClient(const QString &accountUserId, ClientPtr client)
{
    // The old entry is taken out first, which keeps one entry per account. Adopting the same
    // client again must not destroy it.
    if (ClientPtr replaced = take(accountUserId); replaced && replaced != client)
        replaced->destroy();
    m_clients.emplace_back(accountUserId, std::move(client));
    Q_EMIT clientsChanged();
}

void SessionClientManager::removeClient(const QString &accountUserId)
{
    // Stored conversations stay in the database; deleteStored() removes those.
    ClientPtr removed = take(accountUserId);
    if (!removed)
        return;
    removed->destroy();
    log().info(QStringLiteral("Removed Session client for ") + accountUserId);
    Q_EMIT clientsChanged();
}

QCoro::Task<> SessionClientManager::deleteStored(QString accountUserId)
{
    if (m_database)
        co_await m_database->sessionDao().purge(accountUserId);
}

void SessionClientManager::disposeAll()
{
    ClientList clients;
    // The list is emptied before the clients are destroyed, so anything that runs meanwhile finds
    // no client that is half shut down.
    clients.swap(m_clients);
    for (auto &[accountUserId, held] : clients)
        held->destroy();
    if (!clients.empty())
        Q_EMIT clientsChanged();
}

SessionClientManager::ClientPtr SessionClientManager::client(const QString &accountUserId) const
{
    for (const auto &[id, held] : m_clients) {
        if (id == accountUserId)
            return held;
    }
    return nullptr;
}

SessionClientManager::ClientPtr SessionClientManager::makeClient(SessionKeypair keypair) const
{
    std::shared_ptr<SessionStore> store;
    // The account ID is read here, before the key pair is moved away below. Without a database the
    // store stays null and conversations live in memory only.
    if (m_database)
        store = std::make_shared<SessionStore>(m_database, accountUserIdOf(keypair.sessionId()));
    return SessionClient::create(std::move(keypair), m_config, std::move(store));
}

// Unregisters without destroying or signalling, which is left to the caller. Null when the account
// has no client.
SessionClientManager::ClientPtr SessionClientManager::take(const QString &accountUserId)
{
    const auto found = std::find_if(m_clients.begin(), m_clients.end(), [&](const auto &entry) { return entry.first == accountUserId; });
    if (found == m_clients.end())
        return nullptr;
    ClientPtr taken = std::move(found->second);
    m_clients.erase(found);
    return taken;
}

} // namespace ostrel::session
