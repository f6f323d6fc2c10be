#include "core/utils/app_version_provider.h"

#include <QCoreApplication>

#ifndef OSTREL_BUILD_NUMBER
#define OSTREL_BUILD_NUMBER "0"
#endif

namespace ostrel {

PackageInfo installedPackageInfo()
{
    return PackageInfo{QCoreApplication::applicationName(), QStringLiteral("ostrel"),
                       QCoreApplication::applicationVersion(), QStringLiteral(OSTREL_BUILD_NUMBER)};
}

} // namespace ostrel
