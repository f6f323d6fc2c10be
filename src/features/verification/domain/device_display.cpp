/*
 * Turns raw facts about the account's devices into the short texts of a device list, and checks a
 * new device name. The functions keep no changing state, and lastSeen() takes the current time as
 * an argument, so equal input gives equal output within one time zone. serverDevices() reads the
 * server's answer into records whose lastSeenTs fits the first argument of lastSeen().
 */
#include "features/verification/domain/device_display.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>

namespace ostrel::device_display {

namespace {

constexpr qsizetype maxNameLength = 100;

} // namespace

QString fingerprint(const QString &key)
{
    // The short form has 19 characters, so cutting starts to save space only above that: a key of
    // 21 becomes 8 + 3 + 8.
    if (key.size() <= 20)
        return key;
    return key.left(8) + QStringLiteral("...") + key.right(8);
}

QString protocols(const QStringList &algorithms)
{
    // Static, so the table is built once, on the first call.
    static const QHash<QString, QString> friendly{{QStringLiteral("m.olm.v1.curve25519-aes-sha2"), QStringLiteral("Olm v1")},
                                                  {QStringLiteral("m.megolm.v1.aes-sha2"), QStringLiteral("Megolm v1")},
                                                  {QStringLiteral("m.megolm.v2.aes-sha2"), QStringLiteral("Megolm v2")}};
    QStringList names;
    for (const QString &algorithm : algorithms)
        names.append(friendly.value(algorithm, algorithm));
    return names.join(QStringLiteral(", "));
}

QString lastSeen(std::optional<qint64> timestampMs, const QDateTime &now)
{
    if (!timestampMs)
        return QString();
    const QDateTime seen = QDateTime::fromMSecsSinceEpoch(*timestampMs).toLocalTime();
    // Integer division drops the seconds: 299 s is 4 minutes and still "Active now", 300 s gives
    // "5m ago". A time in the future is negative and also falls under the first limit.
    const qint64 minutes = seen.secsTo(now) / 60;
    if (minutes < 5)
        return QStringLiteral("Active now");
    if (minutes < 60)
        return QStringLiteral("%1m ago").arg(minutes);
    // The limits must be tested in rising order, as each relies on the earlier ones having failed.
    // Here 60 minutes gives "1h ago", and so does 119.
    if (minutes < 24 * 60)
        return QStringLiteral("%1h ago").arg(minutes / 60);
    // 1440 minutes gives "1d ago" and 43199 gives "29d ago"; 43200 goes on to the date.
    if (minutes < 30 * 24 * 60)
        return QStringLiteral("%1d ago").arg(minutes / (24 * 60));
    return seen.date().toString(QStringLiteral("yyyy-MM-dd"));
}

QHash<QString, ServerDeviceInfo> serverDevices(const QJsonObject &answer)
{
    QHash<QString, ServerDeviceInfo> devices;
    for (const QJsonValue &value : answer.value(QStringLiteral("devices")).toArray()) {
        const QJsonObject device = value.toObject();
        const QString deviceId = device.value(QStringLiteral("device_id")).toString();
        if (deviceId.isEmpty())
            continue;
        ServerDeviceInfo info;
        const QJsonValue seen = device.value(QStringLiteral("last_seen_ts"));
        // A zero or negative time is left unset, so lastSeen() writes nothing for it instead of a
        // date around 1970.
        if (seen.isDouble() && seen.toInteger() > 0)
            info.lastSeenTs = seen.toInteger();
        info.lastSeenIp = device.value(QStringLiteral("last_seen_ip")).toString();
        info.displayName = device.value(QStringLiteral("display_name")).toString();
        // If an id occurs twice, the later entry replaces the earlier one.
        devices.insert(deviceId, info);
    }
    return devices;
}

QString nameProblem(const QString &name)
{
    if (name.size() > maxNameLength)
        return QStringLiteral("A device name can be at most %1 characters long").arg(maxNameLength);
    // Tabs and line breaks fall into this category; an empty name passes both checks.
    const bool control = std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    if (control)
        return QStringLiteral("A device name cannot contain control characters");
    return QString();
}

} // namespace ostrel::device_display
