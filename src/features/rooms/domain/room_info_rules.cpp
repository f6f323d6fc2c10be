/*
 * Turns raw room state (power levels, encryption settings, ids) into the labels and choices of the
 * user interface, and checks the form of ids. The functions keep no state between calls. Texts
 * that carry a number share one helper for singular and plural, and the rotation text first drops
 * JSON values that are not whole, non-negative numbers.
 */
#include "features/rooms/domain/room_info_rules.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace ostrel::room_info_rules {

namespace {

bool matchesWhole(const QString &pattern, const QString &text)
{
    // The anchors in the callers' patterns make the match cover the whole trimmed text; without
    // them a fragment would do.
    const QRegularExpression expression(pattern);
    return expression.match(text.trimmed()).hasMatch();
}

// "1 day", "2 days": the unit in the plural unless the count is exactly one.
QString counted(qint64 count, const QString &unit)
{
    return QString::number(count) + QLatin1Char(' ') + unit + (count == 1 ? QString() : QStringLiteral("s"));
}

std::optional<qint64> integerOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // JSON numbers arrive as doubles, which hold each whole number only up to 2^53, about 9.0e15;
    // the bound also keeps the cast in range. 1.5 and -1 give none.
    if (number != std::trunc(number) || number < 0 || number > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

QString periodText(qint64 ms)
{
    // Whole units, rounded down: 604800000 ms gives "7 days", and 129600000 ms (36 hours) gives "1
    // day".
    constexpr qint64 minute = 60000;
    constexpr qint64 hour = 60 * minute;
    constexpr qint64 day = 24 * hour;
    if (ms >= day)
        return counted(ms / day, QStringLiteral("day"));
    // Below an hour whole hours would read "0 hours".
    if (ms >= hour)
        return counted(ms / hour, QStringLiteral("hour"));
    if (ms >= minute)
        return counted(ms / minute, QStringLiteral("minute"));
    return counted(ms / 1000, QStringLiteral("second"));
}

} // namespace

bool isRoomIdOrAlias(const QString &text)
{
    // Only the part before the first colon must be free of colons, so a server with a port, as in
    // "!a:host:8448", matches.
    return matchesWhole(QStringLiteral("^[!#][^:]+:.+$"), text);
}

bool isUserId(const QString &text)
{
    return matchesWhole(QStringLiteral("^@[^:]+:.+$"), text);
}

QString friendlyAlgorithm(const std::optional<QString> &algorithm)
{
    if (!algorithm || algorithm->isEmpty())
        return QStringLiteral("Unknown");
    if (*algorithm == QLatin1String("m.megolm.v1.aes-sha2"))
        return QStringLiteral("Megolm v1 (AES-SHA2)");
    if (*algorithm == QLatin1String("m.megolm.v2.aes-sha2"))
        return QStringLiteral("Megolm v2 (AES-SHA2)");
    return *algorithm;
}

QString formatRotation(const std::optional<QJsonObject> &content)
{
    if (!content)
        return QStringLiteral("Default");
    QStringList parts;
    // Each period is left out on its own when it is missing or refused: 100 messages without a
    // time reads "100 messages".
    if (const auto ms = integerOf(content->value(QLatin1String("rotation_period_ms"))))
        parts.append(periodText(*ms));
    if (const auto messages = integerOf(content->value(QLatin1String("rotation_period_msgs"))))
        parts.append(counted(*messages, QStringLiteral("message")));
    return parts.isEmpty() ? QStringLiteral("Default") : parts.join(QStringLiteral(" / "));
}

// Orange and blue of the design palette: the web's pure blue is near
// black on the dark theme.
std::optional<RoleBadge> roleBadge(qint64 level)
{
    if (level >= 100)
        return RoleBadge{QStringLiteral("Admin"), QStringLiteral("#FF9800")};
    if (level >= 50)
        return RoleBadge{QStringLiteral("Mod"), QStringLiteral("#2196F3")};
    return std::nullopt;
}

QString powerLevelLabel(qint64 level)
{
    if (level >= 100)
        return QStringLiteral("Admin");
    if (level >= 50)
        return QStringLiteral("Moderator");
    return QStringLiteral("Member");
}

QList<qint64> powerChoices(qint64 ownLevel, qint64 current)
{
    QList<qint64> choices;
    for (const qint64 level : {0, 50, 100}) {
        // Strictly below: an own level of 50 offers only 0, and one of 100 offers 0 and 50.
        if (level < ownLevel)
            choices.append(level);
    }
    // A level between the usual ones is sorted in: with an own level of 100 and a current one of
    // 25 the choices are 0, 25, 50.
    if (current < ownLevel && !choices.contains(current)) {
        choices.append(current);
        std::sort(choices.begin(), choices.end());
    }
    return choices;
}

QString aliasPrefill(const QString &userId)
{
    // The first colon ends the user's name, so a port survives: "@a:host:8448" gives
    // "#:host:8448".
    const qsizetype colon = userId.indexOf(QLatin1Char(':'));
    return QStringLiteral("#:") + (colon < 0 ? QString() : userId.mid(colon + 1));
}

QString memberCountText(qint64 count)
{
    return counted(count, QStringLiteral("member"));
}

} // namespace ostrel::room_info_rules
