#pragma once

#include <QDateTime>
#include <QString>

// Labels of a point in time as messages, date separators and room rows show
// them, always in US English. Calendar fields are read in the value's own time
// zone. `now` is the current local time unless a caller passes another.
namespace ostrel::DateTimeX {

// The value's year, month and day equal those of `now`.
bool isToday(const QDateTime &value, const QDateTime &now = QDateTime::currentDateTime());
// The value's year, month and day equal those of `now` minus 86400 seconds.
bool isYesterday(const QDateTime &value, const QDateTime &now = QDateTime::currentDateTime());

// "Today", "Yesterday", or else dateString.
QString dateSeparatorLabel(const QDateTime &value, const QDateTime &now = QDateTime::currentDateTime());
// "Jun 15, 2025".
QString dateString(const QDateTime &value);
// "2:32 PM".
QString timeString(const QDateTime &value);
// "14:32".
QString ircTimeString(const QDateTime &value);

// A room row's stamp by the whole 24-hour periods elapsed until `now`
// (truncated toward zero): 0 gives timeString, 1 "Yesterday", more than 6 the
// month and day ("Jun 15"), any other count the abbreviated weekday ("Sun").
QString chatTimestamp(const QDateTime &value, const QDateTime &now = QDateTime::currentDateTime());

} // namespace ostrel::DateTimeX
