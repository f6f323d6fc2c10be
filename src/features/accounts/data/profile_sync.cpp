/*
 * Carries the profile from the homeserver, through a logged-in client, into the account's row.
 * Both entry points share one fetch, which turns empty texts into absent values and the avatar's
 * mxc address into a download address, so comparing and storing work on the same form. One
 * compares first and logs its failures; the other writes without comparing and lets exceptions
 * pass.
 */
#include "features/accounts/data/profile_sync.h"

#include "core/providers/async_value.h"
#include "matrix/media/mxc.h"

namespace ostrel {

namespace {

// The row marks a missing value as absent, and an empty string would compare as different from
// that.
std::optional<QString> presentText(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The display name and the avatar's download address of the client's own
// profile; each absent when the profile has none.
struct OwnProfile
{
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;
};

QCoro::Task<OwnProfile> fetchOwnProfile(AccountManager::ClientPtr client)
{
    const QString ownUserId = client->userId();
    const matrix::directory_requests::Profile profile = co_await client->profile(ownUserId);
    co_return OwnProfile{presentText(profile.displayName), matrix::mxcToHttpUrl(presentText(profile.avatarUrl), client->homeserver())};
}

} // namespace

QCoro::Task<> syncProfile(std::shared_ptr<AccountManager> manager, std::shared_ptr<AccountRepository> repository,
                          AccountModel account, Logger log)
{
    try {
        const AccountManager::ClientPtr client = manager->client(account.userId);
        if (!client || !client->isLoggedIn() || client->userId().isEmpty())
            co_return;
        const OwnProfile profile = co_await fetchOwnProfile(client);
        // Compared with the copy passed in, not a fresh read of the row. Skipping an equal write
        // also spares the accounts watches a needless change.
        if (profile.displayName == account.displayName && profile.avatarUrl == account.avatarUrl)
            co_return;
        co_await repository->updateAccountProfile(account.userId, profile.displayName, profile.avatarUrl);
    } catch (...) {
        log.warning(QStringLiteral("Failed to sync profile for ") + account.userId + QStringLiteral(": ")
                    + describeException(std::current_exception()));
    }
}

QCoro::Task<> storeOwnProfile(AccountManager::ClientPtr client, std::shared_ptr<AccountRepository> repository)
{
    const OwnProfile profile = co_await fetchOwnProfile(client);
    // A name or avatar removed on the server arrives as absent and so clears its column.
    co_await repository->updateAccountProfile(client->userId(), profile.displayName, profile.avatarUrl);
}

} // namespace ostrel
