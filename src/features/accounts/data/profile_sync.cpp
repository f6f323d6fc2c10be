#include "features/accounts/data/profile_sync.h"

#include "core/providers/async_value.h"
#include "matrix/media/mxc.h"

namespace ostrel {

namespace {

std::optional<QString> presentText(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

QCoro::Task<> syncProfile(std::shared_ptr<AccountManager> manager, std::shared_ptr<AccountRepository> repository,
                          AccountModel account, Logger log)
{
    try {
        const AccountManager::ClientPtr client = manager->client(account.userId);
        if (!client || !client->isLoggedIn() || client->userId().isEmpty())
            co_return;
        const QString ownUserId = client->userId();
        const matrix::directory_requests::Profile profile = co_await client->profile(ownUserId);
        const std::optional<QString> displayName = presentText(profile.displayName);
        const std::optional<QString> avatarUrl = matrix::mxcToHttpUrl(presentText(profile.avatarUrl), client->homeserver());
        if (displayName == account.displayName && avatarUrl == account.avatarUrl)
            co_return;
        co_await repository->updateAccountProfile(account.userId, displayName, avatarUrl);
    } catch (...) {
        log.warning(QStringLiteral("Failed to sync profile for ") + account.userId + QStringLiteral(": ")
                    + describeException(std::current_exception()));
    }
}

} // namespace ostrel
