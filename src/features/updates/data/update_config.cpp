/*
 * Turns the configured server name into https addresses and decides which addresses belong to that
 * server, with the settings themselves taken from two compile-time macros.
 */
#include "features/updates/data/update_config.h"

#ifndef OSTREL_UPDATE_SERVER
#define OSTREL_UPDATE_SERVER ""
#endif
#ifndef OSTREL_UPDATE_PUBLISHER_KEY
#define OSTREL_UPDATE_PUBLISHER_KEY ""
#endif

namespace ostrel {

namespace {

constexpr int httpsPort = 443;

QUrl serverUrl(const QString &server)
{
    return QUrl(QStringLiteral("https://") + server);
}

} // namespace

QUrl UpdateConfig::manifestUrl() const
{
    QUrl url = serverUrl(server);
    url.setPath(QStringLiteral("/ostrel/manifest.json"));
    return url;
}

bool UpdateConfig::isOnServer(const QUrl &url) const
{
    const QUrl home = serverUrl(server);
    // A missing port counts as 443 on both sides, so "host" and "host:443" match while "host:8443"
    // does not.
    return !server.isEmpty() && url.isValid() && home.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && url.userInfo().isEmpty() && url.host().compare(home.host(), Qt::CaseInsensitive) == 0
        && url.port(httpsPort) == home.port(httpsPort);
}

UpdateConfig UpdateConfig::fromBuild()
{
    UpdateConfig config;
    config.server = QString::fromUtf8(OSTREL_UPDATE_SERVER);
    // fromHex skips characters that are not hexadecimal, so the key's length is checked where it
    // is used.
    config.publisherKey = QByteArray::fromHex(QByteArrayLiteral(OSTREL_UPDATE_PUBLISHER_KEY));
    return config;
}

} // namespace ostrel
