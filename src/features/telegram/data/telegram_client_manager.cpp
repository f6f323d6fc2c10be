/*
 * Keeps the list of running TDLib clients by account and carries each from registration to
 * destruction. restoreClient registers a client, fetches the database key, starts TDLib and waits
 * while follow answers the authorization states. A client leaves the list through take, dropClosed
 * and removeClient included, or by swapping the whole list out, and its directory, claimed in add,
 * is released only after that. Coroutines here can outlive the manager or see the account
 * registered anew, so they check again after a wait before they use either.
 */
#include "features/telegram/data/telegram_client_manager.h"

#include "core/providers/async_value.h"
#include "core/utils/logger.h"
#include "features/telegram/data/tdlib_database_key.h"
#include "features/telegram/data/tdlib_directories.h"
#include "features/telegram/data/tdlib_parameters.h"

#include <QPointer>

namespace ostrel {

namespace {

const Logger &managerLog()
{
    static const Logger logger(QStringLiteral("TelegramClientManager"));
    return logger;
}

QString failureText()
{
    // std::current_exception is only set while an exception is being handled, so this has to be
    // called from inside a catch block.
    return describeException(std::current_exception());
}

// Sends the parameters; a refusal or time-out ends the wait of the restore.
QCoro::Task<> sendParameters(std::shared_ptr<TdLibClient> client, QString accountUserId, QJsonObject parameters,
                             QPointer<CompletionSignal> done)
{
    // follow does not await this task, so an exception leaving it would reach nobody: it is logged
    // here, and the wait in restoreClient is ended. `done` is a QPointer because the wait may be
    // over, and the signal deleted, before TDLib answers.
    try {
        co_await client->send(parameters);
    } catch (...) {
        managerLog().warning(QStringLiteral("Failed to set TDLib params for ") + accountUserId + QStringLiteral(": ") + failureText());
        if (done)
            done->complete();
    }
}

// Destroys a client that left the manager and frees its directory.
QCoro::Task<> retire(QString accountUserId, std::shared_ptr<TdLibClient> client)
{
    // The directory stays claimed until destroy() has finished, so that it is not given up while
    // TDLib may still write to it. The arguments are taken by value, as callers may let this run
    // on without awaiting it.
    co_await client->destroy();
    TdLibDirectories::release(TdLibDirectories::account(accountUserId));
}

} // namespace

TelegramClientManager::TelegramClientManager(std::shared_ptr<TdLibFfi> binding, QString applicationVersion)
    : m_binding(std::move(binding)), m_applicationVersion(std::move(applicationVersion))
{
}

TelegramClientManager::~TelegramClientManager()
{
    // The destructor cannot await retire, so it drops the manager's reference and then releases
    // the directory, in that order for each client. No clientsChanged is sent.
    ClientList clients;
    clients.swap(m_clients);
    for (auto &[accountUserId, client] : clients) {
        client.reset();
        TdLibDirectories::release(TdLibDirectories::account(accountUserId));
    }
}

QCoro::Task<> TelegramClientManager::restoreClient(AccountModel account)
{
    const QString accountUserId = account.userId;
    if (getClient(accountUserId))
        co_return;
    // The manager may be destroyed during a co_await, after which `this` must not be touched.
    // `self` then turns null.
    const QPointer<TelegramClientManager> self(this);
    const QString directory = TdLibDirectories::account(accountUserId);
    // Registered at once, so that the start-up, which does not wait for the
    // restore, counts the account as signed in.
    ClientPtr client = std::make_shared<TdLibClient>(m_binding);
    add(accountUserId, client);
    QByteArray key;
    try {
        key = co_await TdLibDatabaseKey::forAccount(accountUserId, directory);
        TdLibDirectories::create(directory);
    } catch (...) {
        // C++ allows no co_await in a catch handler, so retire runs on by itself while the
        // exception goes to the caller. The comparison leaves alone a client that was registered
        // for the account in the meantime.
        if (self && getClient(accountUserId) == client)
            retire(accountUserId, take(accountUserId));
        throw;
    }
    // While the key was fetched, the account may have been removed or registered anew; its present
    // client is then not ours to start. `self` is tested first because getClient needs a living
    // manager.
    if (!self || getClient(accountUserId) != client)
        co_return;
    const auto done = std::make_shared<CompletionSignal>();
    const QJsonObject parameters = tdlibParametersRequest(directory, key, m_applicationVersion);
    const std::weak_ptr<TdLibClient> weakClient = client;
    // Connected before create(), so that no state change is missed. With `done` as the context the
    // connection ends with it, which makes the raw pointer in the lambda valid; a strong client
    // pointer there would keep the client alive through its own connection.
    connect(client.get(), &TdLibClient::authStateChanged, done.get(),
            [self, accountUserId, weakClient, parameters, done = done.get()](TdAuthState state) {
                if (self)
                    self->follow(accountUserId, state, weakClient, parameters, done);
            });
    client->create();
    // Only the manager keeps the client alive while the restore waits: a
    // client that outlived its manager would run on over a folder that may
    // be deleted.
    client.reset();

    const bool finished = co_await done->wait(m_restoreWait);
    // This must come before any further use of the manager: a client that is gone may have gone
    // together with it.
    const ClientPtr restored = weakClient.lock();
    if (!restored)
        co_return;
    // From here on only a close is followed: a session TDLib ends later (a
    // sign-out elsewhere, say) takes its client out, so that nothing goes on
    // over a dead client.
    disconnect(restored.get(), nullptr, done.get(), nullptr);
    connect(restored.get(), &TdLibClient::authStateChanged, this, [this, accountUserId, weakClient](TdAuthState closed) {
        if (closed == TdAuthState::closed)
            dropClosed(accountUserId, weakClient);
    });
    const QString state = tdAuthStateText(restored->authState());
    // A time-out is no error for the caller: it is logged, and the client stays registered in
    // whatever state it has reached.
    if (!finished)
        managerLog().warning(QStringLiteral("TDLib restore timed out for ") + accountUserId + QStringLiteral(" (state: ") + state + QStringLiteral(")"));
    managerLog().info(QStringLiteral("Restored TDLib client for ") + accountUserId + QStringLiteral(" (state: ") + state + QStringLiteral(")"));
}

void TelegramClientManager::follow(const QString &accountUserId, TdAuthState state, const std::weak_ptr<TdLibClient> &client,
                                   const QJsonObject &parameters, CompletionSignal *done)
{
    managerLog().info(QStringLiteral("TDLib auth state for ") + accountUserId + QStringLiteral(": ") + tdAuthStateText(state));
    switch (state) {
    case TdAuthState::waitTdlibParameters:
        if (const ClientPtr running = client.lock())
            sendParameters(running, accountUserId, parameters, done);
        return;
    case TdAuthState::ready:
        managerLog().info(QStringLiteral("TDLib ready for ") + accountUserId);
        done->complete();
        return;
    case TdAuthState::closed:
        managerLog().warning(QStringLiteral("TDLib session closed for ") + accountUserId);
        // Taken out before the wait ends, so that code continuing after restoreClient no longer
        // finds the dead client through getClient.
        dropClosed(accountUserId, client);
        done->complete();
        return;
    // States that wait for something else, such as a login step, leave the wait running until its
    // time is up.
    default:
        return;
    }
}

void TelegramClientManager::dropClosed(const QString &accountUserId, const std::weak_ptr<TdLibClient> &client)
{
    const ClientPtr closed = client.lock();
    // Compared by pointer, so that a late close of an old client does not take out its successor,
    // and one that removeClient has already taken is not retired twice.
    if (!closed || getClient(accountUserId) != closed)
        return;
    retire(accountUserId, take(accountUserId));
}

TelegramClientManager::ClientPtr TelegramClientManager::getClient(const QString &accountUserId) const
{
    for (const auto &[userId, client] : m_clients) {
        if (userId == accountUserId)
            return client;
    }
    return nullptr;
}

QCoro::Task<> TelegramClientManager::removeClient(QString accountUserId)
{
    // Taken out before logging out: the close that a log-out brings then finds nothing in
    // dropClosed, and retire runs once, from here.
    const ClientPtr client = take(accountUserId);
    if (!client)
        co_return;
    QJsonObject logOut;
    logOut.insert(QStringLiteral("@type"), QStringLiteral("logOut"));
    try {
        co_await client->send(logOut);
    } catch (...) {
        managerLog().warning(QStringLiteral("Error logging out Telegram ") + accountUserId + QStringLiteral(": ") + failureText());
    }
    co_await retire(accountUserId, client);
}

QCoro::Task<> TelegramClientManager::deleteSessionDirectory(QString accountUserId)
{
    // The key goes last: if removing the directory throws, the key that opens its database is
    // still there.
    if (TdLibDirectories::remove(TdLibDirectories::account(accountUserId)))
        managerLog().info(QStringLiteral("Deleted TDLib session directory for ") + accountUserId);
    co_await TdLibDatabaseKey::remove(accountUserId);
}

QCoro::Task<> TelegramClientManager::disposeAll()
{
    // The list is empty for everyone before the first wait, and listeners hear of it once instead
    // of once per client. After that only local data is used.
    ClientList clients;
    clients.swap(m_clients);
    if (!clients.empty())
        Q_EMIT clientsChanged();
    for (const auto &[accountUserId, client] : clients)
        co_await retire(accountUserId, client);
}

void TelegramClientManager::add(const QString &accountUserId, const ClientPtr &client)
{
    // Pairs with the release in retire or in the destructor. Duplicates are not checked here;
    // restoreClient has done so.
    TdLibDirectories::claim(TdLibDirectories::account(accountUserId));
    m_clients.emplace_back(accountUserId, client);
    Q_EMIT clientsChanged();
}

TelegramClientManager::ClientPtr TelegramClientManager::take(const QString &accountUserId)
{
    for (auto entry = m_clients.begin(); entry != m_clients.end(); ++entry) {
        if (entry->first == accountUserId) {
            // Copied before erase, which invalidates `entry`. Listeners then see the list without
            // the client, while this pointer still keeps it alive.
            ClientPtr client = entry->second;
            m_clients.erase(entry);
            Q_EMIT clientsChanged();
            return client;
        }
    }
    return nullptr;
}

} // namespace ostrel
