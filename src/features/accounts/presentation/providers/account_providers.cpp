#include "features/accounts/presentation/providers/account_providers.h"

#include "features/spaces/presentation/providers/spaces_providers.h"

#include "features/accounts/data/profile_sync.h"
#include "features/emoji/data/emoji_import_service.h"
#include "features/emoji/domain/sticker_set_protocol.h"
#include "features/emoji/presentation/providers/emoji_providers.h"

#include <algorithm>

namespace ostrel {

namespace {

const QString loggerName = QStringLiteral("AccountProviders");

// Restores one Matrix account; false (with the failure logged) when its
// client could not be brought up.
QCoro::Task<bool> restoreMatrixAccount(AccountManager &manager, AccountModel account)
{
    bool restored = true;
    try {
        co_await manager.restoreClient(account);
    } catch (...) {
        Logger(loggerName).warning(QStringLiteral("Failed to restore session for ") + account.userId + QStringLiteral(": ")
                                   + describeException(std::current_exception()));
        restored = false;
    }
    co_return restored;
}

// The profile refresh of every restored Matrix account, one after another.
QCoro::Task<> syncProfiles(std::vector<AccountModel> accounts, std::shared_ptr<AccountManager> manager,
                           std::shared_ptr<AccountRepository> repository)
{
    const Logger log(loggerName);
    for (const AccountModel &account : accounts)
        co_await syncProfile(manager, repository, account, log);
}

// The room emoji packs of the current Matrix client, once per start; the
// service lives as long as its run.
QCoro::Task<> importRoomEmoji(std::shared_ptr<EmojiImportService> service)
{
    co_await service->importAllRoomPacks();
}

} // namespace

void publishMediaCredentials(ProviderContainer &container)
{
    QList<MediaCredential> accounts;
    for (const auto &[userId, client] : container.read(accountManagerProvider)->clients()) {
        if (client->isLoggedIn())
            accounts.append(MediaCredential{client->homeserver(), client->accessToken()});
    }
    container.read(mediaCredentialsProvider)->accounts = accounts;
}

QCoro::Task<> initializeApp(ProviderContainer &container)
{
    const std::shared_ptr<AccountRepository> repository = container.read(accountRepositoryProvider);
    const std::shared_ptr<AccountManager> manager = container.read(accountManagerProvider);
    const std::vector<AccountModel> accounts = co_await repository->getAllAccounts();

    std::vector<AccountModel> restored;
    for (const AccountModel &account : accounts) {
        // Other protocols' accounts are brought up without waiting; those of
        // a protocol not registered are skipped.
        if (!account.isMatrix()) {
            if (const std::shared_ptr<AccountProtocol> protocol = container.read(accountProtocolsProvider)->find(account.protocol))
                protocol->restore(container, account);
            continue;
        }
        if (co_await restoreMatrixAccount(*manager, account))
            restored.push_back(account);
    }

    std::optional<AccountModel> active = co_await repository->getActiveAccount();
    const auto restoredAs = [&](const AccountModel &account) {
        return std::any_of(restored.begin(), restored.end(), [&](const AccountModel &done) { return done.userId == account.userId; });
    };
    // An active Matrix account that does not restore gives way to one that
    // does, so that a start never shows the sign-in page while one works.
    if (active && active->isMatrix() && !restoredAs(*active) && !restored.empty()) {
        active = restored.front();
        co_await repository->setActiveAccount(active->userId);
    }
    if (active && active->isMatrix())
        manager->setActiveUserId(active->userId);
    publishMediaCredentials(container);

    syncProfiles(std::move(restored), manager, repository);

    if (const std::shared_ptr<matrix::MatrixClient> client = manager->activeClient(); client && client->isLoggedIn()) {
        importRoomEmoji(std::make_shared<EmojiImportService>(client, container.read(emojiRepositoryProvider)));
    }

    // The sticker sets of each network client running now, once it is
    // ready; a client whose restore has not registered it yet is not
    // covered.
    for (const std::shared_ptr<StickerSetProtocol> &protocol : container.read(stickerSetProtocolsProvider)->all())
        protocol->importInstalledSetsWhenReady(container);

    const std::shared_ptr<SpacesRepositoryImpl> spaces = container.read(spacesRepositoryProvider);
    co_await spaces->seedDefaultSpaces();
}

} // namespace ostrel
