#pragma once

#include "features/updates/domain/update_info.h"

#include <QObject>

#include <optional>

namespace ostrel {

namespace UpdateStatusNs {
Q_NAMESPACE
// Where the self-update stands; the banner shows all but Idle and Checking.
enum class UpdateStatus { Idle, Checking, Available, Downloading, Downloaded, Error };
Q_ENUM_NS(UpdateStatus)
} // namespace UpdateStatusNs
using UpdateStatusNs::UpdateStatus;

namespace UpdateCheckOutcomeNs {
Q_NAMESPACE
// The answer of the last update check; None before the first.
enum class UpdateCheckOutcome { None, UpToDate, Available, Failed };
Q_ENUM_NS(UpdateCheckOutcome)
} // namespace UpdateCheckOutcomeNs
using UpdateCheckOutcomeNs::UpdateCheckOutcome;

struct UpdateState
{
    UpdateStatus status = UpdateStatus::Idle;
    std::optional<UpdateInfo> info;
    double downloadProgress = 0.0; // 0.0 to 1.0
    std::optional<QString> downloadedFilePath;
    std::optional<QString> error;
    bool dismissed = false; // the user hid the banner

    bool operator==(const UpdateState &) const = default;
};

} // namespace ostrel
