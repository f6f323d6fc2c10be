#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>

namespace ostrel {

// Where updates come from and whose they must be. Everything is fetched
// over verified HTTPS from the update server alone, and a package is handed
// to the system only when it carries the publisher's Ed25519 signature.
struct UpdateConfig
{
    // The update server, "host" or "host:port"; empty: none in this build.
    QString server;
    // The publisher's Ed25519 public key (32 bytes); empty: none in this build.
    QByteArray publisherKey;
    // The certificate authorities trusted for the server; empty: the system's.
    QList<QSslCertificate> trustedAuthorities;
    // A package larger than this is refused, whatever the server announces.
    qint64 maxPackageBytes = qint64(1) << 30;
    // How long the manifest's and the package's transfers may stall.
    std::chrono::milliseconds manifestTimeout = std::chrono::seconds(10);
    std::chrono::milliseconds downloadTimeout = std::chrono::seconds(15);

    // "https://" + server + "/ostrel/manifest.json".
    QUrl manifestUrl() const;
    // Whether `url` is an https address on the update server (same host and
    // port), the only addresses this program fetches updates from.
    bool isOnServer(const QUrl &url) const;

    // The build's settings (CMake cache variables): OSTREL_UPDATE_SERVER and
    // OSTREL_UPDATE_PUBLISHER_KEY (64 hexadecimal digits).
    static UpdateConfig fromBuild();
};

} // namespace ostrel
