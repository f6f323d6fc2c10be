#pragma once

#include "core/utils/logger.h"
#include "features/accounts/data/account_manager.h"
#include "features/accounts/domain/account_repository.h"

#include <memory>

namespace ostrel {

// Copies the display name and avatar of the account's own Matrix profile
// into its row, when they differ from what the row holds. The avatar is
// stored as its download address, which carries no token. Skips an account
// whose client is missing or not logged in. Never fails: a failure is logged
// as "Failed to sync profile for " + user id.
QCoro::Task<> syncProfile(std::shared_ptr<AccountManager> manager, std::shared_ptr<AccountRepository> repository,
                          AccountModel account, Logger log);

// Fetches the client's own profile and writes it into its account's row
// (after the user changed it). Failures reach the caller.
QCoro::Task<> storeOwnProfile(AccountManager::ClientPtr client, std::shared_ptr<AccountRepository> repository);

} // namespace ostrel
