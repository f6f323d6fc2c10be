/*
 * Builds the account record, starts the client, stores the record and hands the client over, in
 * one coroutine. Until adoptClient() runs, the started client is held here by a local pointer, and
 * the catch block is what ends it on a failure. A throw from startClient() itself passes on before
 * there is a client to end.
 */
#include "features/session/presentation/providers/session_sign_in.h"

#include "core/utils/logger.h"
#include "features/accounts/domain/network_addresses.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/session/presentation/providers/session_providers.h"

namespace ostrel {

namespace {

AccountModel accountOf(const session::SessionKeypair &identity, const std::optional<QString> &displayName)
{
    AccountModel account;
    account.userId = session::SessionClientManager::accountUserIdOf(identity.sessionId());
    account.homeserverUrl = QStringLiteral("https://") + kSessionWebHost;
    // The recovery phrase sits in the token field, so this model must not be written to a log
    // whole; the sign-in logs just the user id.
    account.accessToken = identity.mnemonic();
    account.displayName = displayName;
    account.protocol = QStringLiteral("session");
    account.isActive = true;
    account.createdAt = QDateTime::currentDateTime();
    return account;
}

} // namespace

QCoro::Task<> signInSessionIdentity(ProviderContainer &container, session::SessionKeypair identity,
                                    std::optional<QString> displayName)
{
    const std::shared_ptr<session::SessionClientManager> manager = container.read(sessionClientManagerProvider);
    const std::shared_ptr<AccountRepository> repository = container.read(accountRepositoryProvider);
    // Built before the move below, since accountOf() still needs the identity.
    const AccountModel account = accountOf(identity, displayName);
    const std::shared_ptr<session::SessionClient> client = co_await manager->startClient(std::move(identity));
    try {
        co_await repository->saveAccount(account);
        co_await repository->setActiveAccount(account.userId);
    } catch (...) {
        client->destroy();
        throw;
    }
    manager->adoptClient(account.userId, client);
    Logger(QStringLiteral("SessionLoginScreen")).info(QStringLiteral("Session account created: ") + account.userId);
    // Last, so that the signed-in test runs again once account and client are both in place.
    container.invalidate(isLoggedInProvider);
}

} // namespace ostrel
