/*
 * Lets QML call the string and date helpers, which are free functions in namespaces, through two
 * QObject classes whose invokable methods forward to them. Neither class adds state of its own, so
 * the date labels depend only on the value passed and on the clock and time zone.
 */
#pragma once

#include "core/extensions/datetime_extensions.h"
#include "core/extensions/string_extensions.h"

#include <QObject>

namespace ostrel {

// StringX for QML, as the singleton `StringX`.
class StringXQml : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE QString initials(const QString &text) const { return StringX::initials(text); }
    Q_INVOKABLE QString asHomeserverUrl(const QString &text) const { return StringX::asHomeserverUrl(text); }
    Q_INVOKABLE bool isValidHomeserver(const QString &text) const { return StringX::isValidHomeserver(text); }
    Q_INVOKABLE QString highlightMarkup(const QString &text, const QString &query, const QString &markColor) const
    {
        return StringX::highlightMarkup(text, query, markColor);
    }
};

// DateTimeX for QML, as the singleton `DateTimeX`; "now" is read at each call.
class DateTimeXQml : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // No signal tells QML that the day has changed: a binding that gave "Today" keeps it past
    // midnight until something makes it evaluate again.
    Q_INVOKABLE bool isToday(const QDateTime &value) const { return DateTimeX::isToday(value); }
    Q_INVOKABLE bool isYesterday(const QDateTime &value) const { return DateTimeX::isYesterday(value); }
    Q_INVOKABLE QString dateSeparatorLabel(const QDateTime &value) const { return DateTimeX::dateSeparatorLabel(value); }
    Q_INVOKABLE QString dateString(const QDateTime &value) const { return DateTimeX::dateString(value); }
    Q_INVOKABLE QString timeString(const QDateTime &value) const { return DateTimeX::timeString(value); }
    Q_INVOKABLE QString ircTimeString(const QDateTime &value) const { return DateTimeX::ircTimeString(value); }
    // Counts whole 24-hour periods where dateSeparatorLabel() compares dates: at 9:00, a message
    // from 23:00 the evening before gives "11:00 PM" here and "Yesterday" there.
    Q_INVOKABLE QString chatTimestamp(const QDateTime &value) const { return DateTimeX::chatTimestamp(value); }
};

} // namespace ostrel
