#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// How the own device list writes a device's facts.
namespace ostrel::device_display {

// A key of at most 20 characters whole, a longer one as its first 8
// characters, "..." and its last 8.
QString fingerprint(const QString &key);
// The algorithms by their friendly names ("Olm v1", "Megolm v1", ...),
// joined by ", "; an unknown one as it is.
QString protocols(const QStringList &algorithms);
// "Active now" under 5 minutes (or in the future), then whole minutes,
// hours and days ("5m ago", "1h ago", "29d ago"), from 30 days on the local
// date; empty without a time.
QString lastSeen(std::optional<qint64> timestampMs, const QDateTime &now);

// What the server's device list says of one device; each fact may be absent.
struct ServerDeviceInfo
{
    std::optional<qint64> lastSeenTs; // milliseconds since the epoch
    QString lastSeenIp;
    QString displayName;

    bool operator==(const ServerDeviceInfo &) const = default;
};

// The devices of a GET /devices answer by device id: an entry without a
// device id is left out, and a fact of the wrong type counts as absent.
QHash<QString, ServerDeviceInfo> serverDevices(const QJsonObject &answer);

// Why a new device name cannot be sent (empty when it can): the server
// keeps at most 100 characters, and control characters have no place in it.
QString nameProblem(const QString &name);

} // namespace ostrel::device_display
