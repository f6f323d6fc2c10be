#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace ostrel::session {

// Where the service-node network is and whom to trust there. TLS is always
// verified: the only choice is which certificate authorities are trusted.
struct SessionNetworkConfig
{
    static constexpr int seedPort = 4443;

    // The three seed nodes, tried in this order, each at https://HOST:4443.
    QStringList seedHosts;
    // A PEM file of the certificate authorities to trust; empty: the system's.
    QString caBundlePath;
    // Time limits of the node-list and swarm requests, and of store and retrieve.
    std::chrono::milliseconds lookupTimeout = std::chrono::seconds(10);
    std::chrono::milliseconds storageTimeout = std::chrono::seconds(15);

    // The build's settings (CMake cache variables of the same names):
    // OSTREL_SESSION_SEED_HOSTS (three hosts separated by ",") and
    // OSTREL_SESSION_CA_BUNDLE (empty for the system's CAs).
    static SessionNetworkConfig fromBuild();
};

} // namespace ostrel::session
