#pragma once

#include "core/providers/provider_container.h"

#include <QString>

namespace ostrel {

// What the platform knows of the installed program, read once per run.
struct PackageInfo
{
    QString appName;
    QString packageName;
    QString version;
    QString buildNumber;
};

// The running program's; its build number is the build setting
// OSTREL_BUILD_NUMBER.
PackageInfo installedPackageInfo();

inline const Provider<PackageInfo> packageInfoProvider{"packageInfoProvider", [](Ref &) {
    return std::make_shared<PackageInfo>(installedPackageInfo());
}};

// The application's version text (not the build number), as the settings
// screen shows it.
inline const Provider<QString> appVersionProvider{"appVersionProvider", [](Ref &ref) {
    return std::make_shared<QString>(ref.watch(packageInfoProvider)->version);
}};

} // namespace ostrel
