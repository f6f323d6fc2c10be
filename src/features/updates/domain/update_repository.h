#pragma once

#include "features/updates/domain/update_state.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel {

// The answer of one update check. A check that failed says why, so that it
// is never mistaken for "up to date".
struct UpdateCheckResult
{
    UpdateCheckOutcome outcome = UpdateCheckOutcome::UpToDate;
    std::optional<UpdateInfo> info; // when Available
    QString error;                  // when Failed, in words a user reads

    bool operator==(const UpdateCheckResult &) const = default;
};

// Asks the update server whether a newer build than the installed one exists.
class UpdateRepository
{
public:
    virtual ~UpdateRepository() = default;

    // Never throws.
    virtual QCoro::Task<UpdateCheckResult> checkForUpdate() = 0;
};

} // namespace ostrel
