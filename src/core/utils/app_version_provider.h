#pragma once

#include "core/providers/provider_container.h"

#include <QCoreApplication>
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

inline const Provider<PackageInfo> packageInfoProvider{"packageInfoProvider", [](Ref &) {
    return std::make_shared<PackageInfo>(PackageInfo{QCoreApplication::applicationName(), QStringLiteral("ostrel"),
                                                     QCoreApplication::applicationVersion(), QString()});
}};

// The application's version text (not the build number), as the settings
// screen shows it.
inline const Provider<QString> appVersionProvider{"appVersionProvider", [](Ref &ref) {
    return std::make_shared<QString>(ref.watch(packageInfoProvider)->version);
}};

} // namespace ostrel
