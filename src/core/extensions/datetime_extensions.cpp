#include "core/extensions/datetime_extensions.h"

#include <QLocale>

namespace ostrel::DateTimeX {
namespace {

constexpr qint64 millisecondsPerDay = 24 * 60 * 60 * 1000;

// Times are shown in the system's time zone, whatever zone they carry.
QString format(const QDateTime &value, const char *pattern)
{
    static const QLocale usEnglish(QLocale::English, QLocale::UnitedStates);
    return usEnglish.toString(value.toLocalTime(), QLatin1String(pattern));
}

} // namespace

bool isToday(const QDateTime &value, const QDateTime &now)
{
    return value.toLocalTime().date() == now.toLocalTime().date();
}

bool isYesterday(const QDateTime &value, const QDateTime &now)
{
    return value.toLocalTime().date() == now.addSecs(-86400).toLocalTime().date();
}

QString dateSeparatorLabel(const QDateTime &value, const QDateTime &now)
{
    if (isToday(value, now))
        return QStringLiteral("Today");
    if (isYesterday(value, now))
        return QStringLiteral("Yesterday");
    return dateString(value);
}

QString dateString(const QDateTime &value)
{
    return format(value, "MMM d, yyyy");
}

QString timeString(const QDateTime &value)
{
    return format(value, "h:mm AP");
}

QString ircTimeString(const QDateTime &value)
{
    return format(value, "HH:mm");
}

QString chatTimestamp(const QDateTime &value, const QDateTime &now)
{
    // Integer division truncates toward zero, so a value less than a day in
    // the future still counts as today.
    const qint64 days = value.msecsTo(now) / millisecondsPerDay;
    if (days == 0)
        return timeString(value);
    if (days == 1)
        return QStringLiteral("Yesterday");
    if (days > 6)
        return format(value, "MMM d");
    return format(value, "ddd");
}

} // namespace ostrel::DateTimeX
