/*
 * Connects restoring, signing out and data removal of accounts to the Telegram client manager.
 * Restoring and ending read the provider that builds the manager, while the question whether
 * clients exist only watches the started one. A null manager makes the first two do nothing and
 * the last answer false.
 */
#include "features/telegram/presentation/providers/telegram_account_protocol.h"

#include "core/providers/async_value.h"
#include "core/utils/logger.h"
#include "features/telegram/data/tdlib_directories.h"
#include "features/telegram/presentation/providers/telegram_providers.h"

namespace ostrel {

namespace {

// Both parameters are taken by value, since the coroutine can outlive the reference restore() was
// given.
QCoro::Task<> restoreClient(std::shared_ptr<TelegramClientManager> manager, AccountModel account)
{
    // restore() drops the returned task, so an exception would reach nobody; it is logged here
    // instead.
    try {
        co_await manager->restoreClient(account);
    } catch (...) {
        Logger(QStringLiteral("AccountProviders"))
            .warning(QStringLiteral("Failed to restore Telegram session for ") + account.userId + QStringLiteral(": ")
                     + describeException(std::current_exception()));
    }
}

} // namespace

bool TelegramAccountProtocol::hasClients(Ref &ref)
{
    const std::shared_ptr<TelegramClientManager> manager = ref.watch(startedTelegramClientManagerProvider);
    return manager && manager->hasClients();
}

void TelegramAccountProtocol::restore(ProviderContainer &container, const AccountModel &account)
{
    if (const std::shared_ptr<TelegramClientManager> manager = container.read(telegramClientManagerProvider))
        restoreClient(manager, account);
}

QCoro::Task<> TelegramAccountProtocol::endClient(ProviderContainer &container, QString userId)
{
    if (const std::shared_ptr<TelegramClientManager> manager = container.read(telegramClientManagerProvider))
        co_await manager->removeClient(userId);
}

QCoro::Task<> TelegramAccountProtocol::deleteLocalData(QString userId)
{
    if (TdLibDirectories::isAccountId(userId))
        co_await TelegramClientManager::deleteSessionDirectory(userId);
}

} // namespace ostrel
