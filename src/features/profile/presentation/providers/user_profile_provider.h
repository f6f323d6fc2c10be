#pragma once

#include "core/providers/async_value.h"
#include "core/providers/provider_container.h"

#include <QString>

#include <memory>
#include <optional>

namespace ostrel::matrix {
class MatrixClient;
}

namespace ostrel {

// Another Matrix user as the profile shows them.
struct UserProfileState
{
    QString userId;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;    // the full picture's download address
    std::optional<QString> thumbnailUrl; // a 256 by 256 thumbnail's address
    bool isVerified = false;             // trusted through cross-signing

    bool operator==(const UserProfileState &) const = default;
};

using UserProfileValue = AsyncValue<UserProfileState>;

// The user's profile through `client`; the bare profile (the id alone) when
// the lookup fails, so that it never ends in an error.
QCoro::Task<UserProfileState> loadUserProfile(std::shared_ptr<matrix::MatrixClient> client, QString userId);

// Per Matrix user id: the profile through the current Matrix client,
// computed once and kept until that client changes; the bare profile
// without a client.
extern const FamilyProvider<UserProfileValue> userProfileProvider;

} // namespace ostrel
