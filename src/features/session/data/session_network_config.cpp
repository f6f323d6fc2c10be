#include "features/session/data/session_network_config.h"

#ifndef OSTREL_SESSION_SEED_HOSTS
// Placeholders that resolve nowhere: a build for the real network names its seeds.
#define OSTREL_SESSION_SEED_HOSTS "seed1.session.invalid,seed2.session.invalid,seed3.session.invalid"
#endif
#ifndef OSTREL_SESSION_CA_BUNDLE
#define OSTREL_SESSION_CA_BUNDLE ""
#endif

namespace ostrel::session {

SessionNetworkConfig SessionNetworkConfig::fromBuild()
{
    SessionNetworkConfig config;
    config.seedHosts = QString::fromUtf8(OSTREL_SESSION_SEED_HOSTS).split(QLatin1Char(','), Qt::SkipEmptyParts);
    config.caBundlePath = QString::fromUtf8(OSTREL_SESSION_CA_BUNDLE);
    return config;
}

} // namespace ostrel::session
