/*
 * Looks a user's profile up through the active Matrix client and publishes it as one async value
 * per user id. Without a client the value is set at once; otherwise the coroutine's result
 * completes it later, through a QPointer that does not keep the value alive.
 */
#include "features/profile/presentation/providers/user_profile_provider.h"

#include "core/utils/logger.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "matrix/client/matrix_client.h"
#include "matrix/media/mxc.h"

#include <QPointer>

namespace ostrel {

namespace {

const Logger logger(QStringLiteral("UserProfile"));

} // namespace

// Both parameters are taken by value, because the coroutine's frame must own them while it is
// suspended.
QCoro::Task<UserProfileState> loadUserProfile(std::shared_ptr<matrix::MatrixClient> client, QString userId)
{
    UserProfileState state{.userId = userId};
    matrix::directory_requests::Profile profile;
    try {
        profile = co_await client->profile(userId);
    } catch (...) {
        logger.info(QStringLiteral("Could not fetch the profile of ") + userId + QStringLiteral(": ") + describeException(std::current_exception()));
        co_return state;
    }
    if (!profile.displayName.isEmpty())
        state.displayName = profile.displayName;
    // Any other address, an empty one included, leaves both picture fields unset.
    if (profile.avatarUrl.startsWith(QLatin1String("mxc://"))) {
        state.avatarUrl = matrix::mxcToHttpUrl(profile.avatarUrl, client->homeserver());
        state.thumbnailUrl = matrix::mxcToThumbnailUrl(profile.avatarUrl, client->homeserver(), 256, 256);
    }
    state.isVerified = client->isUserVerified(userId);
    co_return state;
}

const FamilyProvider<UserProfileValue> userProfileProvider{"userProfileProvider", [](Ref &ref, const QString &userId) {
    auto state = makeValue<UserProfileValue>();
    const AccountManager::ClientPtr client = ref.watch(activeMatrixClientProvider);
    if (!client) {
        state->setValue(UserProfileState{.userId = userId});
        return state;
    }
    completeAsync(QPointer<UserProfileValue>(state.get()), loadUserProfile(client, userId));
    return state;
}};

} // namespace ostrel
