/*
 * Holds the clients as a list of user id and client pairs beside the id of the current one, and
 * takes each account from creation through login to its end. restoreClient() and initClient() both
 * obtain the client from getOrCreateClient() and then initialise it. The ending methods take the
 * entry out of the list before they wait for anything, and choose a new current client last. Each
 * change to the list or to the current id is followed by clientsChanged(), so listeners see the
 * new state.
 */
#include "features/accounts/data/account_manager.h"

#include "core/providers/async_value.h"
#include "core/utils/owned_paths.h"
#include "matrix/e2ee/client_crypto.h"
#include "matrix/store/matrix_database.h"

#include <algorithm>

namespace ostrel {

namespace {

// Every account's client reads and writes encrypted rooms: encryption is
// installed when its session is adopted, before the first sync.
AccountManager::ClientPtr makeClient(const QString &name, std::shared_ptr<matrix::ClientStore> store)
{
    // The deleter hands the object to the event loop instead of deleting it at once, so the last
    // reference may be dropped from within one of the client's own signal handlers.
    AccountManager::ClientPtr client(new matrix::MatrixClient(name, std::move(store)),
                                     [](matrix::MatrixClient *client) { client->deleteLater(); });
    client->setCryptoInstaller(&matrix::e2ee::ClientCrypto::install);
    return client;
}

matrix::Credentials credentialsOf(const AccountModel &account)
{
    return matrix::Credentials{QUrl(account.homeserverUrl), account.userId, account.accessToken, account.deviceId.value_or(QString())};
}

} // namespace

AccountManager::ClientPtr AccountManager::client(const QString &userId) const
{
    const auto found = std::find_if(m_clients.begin(), m_clients.end(), [&](const auto &entry) { return entry.first == userId; });
    return found != m_clients.end() ? found->second : nullptr;
}

// Null without a current id, and also while the current id names a client that endClient() has
// already taken out but dropActiveIf() has not yet replaced.
AccountManager::ClientPtr AccountManager::activeClient() const
{
    return m_activeUserId ? client(*m_activeUserId) : nullptr;
}

bool AccountManager::isLoggedIn() const
{
    const ClientPtr active = activeClient();
    return active && active->isLoggedIn();
}

QCoro::Task<AccountManager::ClientPtr> AccountManager::getOrCreateClient(AccountModel account)
{
    if (ClientPtr held = client(account.userId))
        co_return held;
    const QString name = clientNameFor(account.userId);
    std::shared_ptr<matrix::ClientStore> store = co_await matrix::createMatrixDatabase(name);
    ClientPtr created = makeClient(name, std::move(store));
    // Stored before the signal, so that a slot calling client() finds it. Appending keeps the list
    // in order of creation, which dropActiveIf() and otherAccountHolding() rely on.
    m_clients.emplace_back(account.userId, created);
    Q_EMIT clientsChanged();
    co_return created;
}

// The credential comes from the secret store; only an account without one
// falls back to the login its client store may hold.
QCoro::Task<> AccountManager::restoreClient(AccountModel account)
{
    const ClientPtr restored = co_await getOrCreateClient(account);
    if (restored->isLoggedIn())
        co_return;
    m_log.info(QStringLiteral("Restoring session for ") + account.userId);
    if (account.accessToken.isEmpty()) {
        co_await restored->init();
        co_return;
    }
    matrix::Credentials credentials = credentialsOf(account);
    co_await restored->init(std::move(credentials));
}

// Differs from restoreClient() in that the account's credentials are passed on in every case, with
// no fallback to the login in the client's store.
QCoro::Task<> AccountManager::initClient(AccountModel account)
{
    const ClientPtr fresh = co_await getOrCreateClient(account);
    if (fresh->isLoggedIn())
        co_return;
    m_log.info(QStringLiteral("Initializing new session for ") + account.userId);
    matrix::Credentials credentials = credentialsOf(account);
    co_await fresh->init(std::move(credentials));
}

void AccountManager::setActiveUserId(const QString &userId)
{
    // An empty m_activeUserId equals no user id, so the first choice of a current account passes
    // this test.
    if (!client(userId) || m_activeUserId == userId)
        return;
    m_activeUserId = userId;
    Q_EMIT clientsChanged();
}

std::optional<QString> AccountManager::otherAccountHolding(const QString &roomId) const
{
    // The current client is asked first: a room held by both the current account A and by B gives
    // an empty result, a room held only by B gives B.
    const ClientPtr current = activeClient();
    if (current && current->room(roomId))
        return std::nullopt;
    for (const auto &[userId, held] : m_clients) {
        if (held->isLoggedIn() && held->room(roomId))
            return userId;
    }
    return std::nullopt;
}

QCoro::Task<> AccountManager::removeClient(QString userId)
{
    // The order matters: dropActiveIf() picks from the clients that are left, so the ended one
    // must be out of the list by then.
    co_await endClient(userId);
    dropActiveIf(userId);
}

QCoro::Task<> AccountManager::removeClientAndPurge(QString userId)
{
    // The file is deleted only once the client's disposal has been waited for. A failed logout
    // does not prevent the deletion.
    co_await endClient(userId);
    deleteStoreFile(userId);
    dropActiveIf(userId);
}

QCoro::Task<> AccountManager::dropClient(QString userId, bool deleteStore)
{
    // Without a held client only this block is skipped; the store file can still be deleted and
    // the current id is still checked.
    if (const ClientPtr dropped = client(userId)) {
        std::erase_if(m_clients, [&](const auto &entry) { return entry.first == userId; });
        Q_EMIT clientsChanged();
        co_await dropped->dispose();
    }
    if (deleteStore)
        deleteStoreFile(userId);
    dropActiveIf(userId);
}

QCoro::Task<> AccountManager::disposeAll()
{
    // Taken out before the first wait, so that the manager may be gone
    // while the clients are disposed.
    const Clients clients = std::exchange(m_clients, {});
    m_activeUserId.reset();
    Q_EMIT clientsChanged();
    for (const auto &entry : clients)
        co_await entry.second->dispose();
}

QCoro::Task<> AccountManager::endClient(QString userId)
{
    // This reference keeps the client alive once its entry is erased, through the logout and the
    // disposal. An unknown id ends here quietly.
    const ClientPtr ended = client(userId);
    if (!ended)
        co_return;
    std::erase_if(m_clients, [&](const auto &entry) { return entry.first == userId; });
    Q_EMIT clientsChanged();
    // A co_await is not allowed inside a catch block, so the disposal stands after it and runs
    // whether or not the logout failed.
    try {
        co_await ended->logout();
    } catch (...) {
        m_log.warning(QStringLiteral("Error logging out ") + userId + QStringLiteral(": ") + describeException(std::current_exception()));
    }
    co_await ended->dispose();
}

// The store file and SQLite's journal files beside it.
void AccountManager::deleteStoreFile(const QString &userId)
{
    const QString path = matrix::matrixDatabasePath(clientNameFor(userId));
    // For a path P this visits P, P-wal and P-shm. The try is inside the loop, so a file that
    // cannot be removed does not keep the others from being tried.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        try {
            removeFileInside(appSupportDirectory(), path + suffix);
        } catch (...) {
            m_log.warning(QStringLiteral("Error deleting Matrix DB for ") + userId + QStringLiteral(": ")
                          + describeException(std::current_exception()));
        }
    }
}

void AccountManager::dropActiveIf(const QString &userId)
{
    if (m_activeUserId != userId)
        return;
    // With clients A, B and C and A current, ending A makes B current; ending the last client
    // leaves no current id.
    if (m_clients.empty())
        m_activeUserId.reset();
    else
        m_activeUserId = m_clients.front().first;
    Q_EMIT clientsChanged();
}

} // namespace ostrel
