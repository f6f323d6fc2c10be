/*
 * Answers what a user may do in a room by comparing the user's level with the level an action
 * needs. Each can...() method sets userLevel() against requiredLevel() or action(), and both sides
 * read the raw JSON through levelOf(), which puts in a default for what is missing or malformed.
 * The object keeps the content as received and never changes it; withUserLevel() builds a new
 * content from it.
 */
#include "matrix/rooms/power_levels.h"

namespace ostrel::matrix {

namespace {

// A missing value, or one that is neither a number nor a decimal string, gives the fallback:
// toString() is then empty and does not parse.
qint64 levelOf(const QJsonValue &value, qint64 fallback)
{
    if (value.isDouble())
        return value.toInteger();
    // Old rooms may carry levels as decimal strings.
    bool ok = false;
    const qint64 parsed = value.toString().toLongLong(&ok);
    return ok ? parsed : fallback;
}

} // namespace

PowerLevels::PowerLevels(std::optional<QJsonObject> content, QStringList creators, QString roomVersion)
    : m_content(content.value_or(QJsonObject()))
    , m_hasEvent(content.has_value())
    , m_creators(std::move(creators))
    , m_roomVersion(std::move(roomVersion))
{
}

// Room versions are decimal numbers for every stable version from 12 on.
bool PowerLevels::creatorsOutrank() const
{
    bool ok = false;
    const int version = m_roomVersion.toInt(&ok);
    // A version that is not a plain number does not parse and counts as one without the creators'
    // privilege.
    return ok && version >= 12;
}

qint64 PowerLevels::userLevel(const QString &userId) const
{
    // Asked before the content is read, so an entry in "users" cannot lower a creator.
    if (creatorsOutrank() && m_creators.contains(userId))
        return creatorLevel;
    if (!m_hasEvent)
        return m_creators.contains(userId) ? 100 : 0;
    const QJsonValue users = m_content.value(QLatin1String("users"));
    const qint64 usersDefault = levelOf(m_content.value(QLatin1String("users_default")), 0);
    // The user's own entry comes first, then "users_default", then 0. A malformed "users" reads as
    // an empty object.
    return levelOf(users.toObject().value(userId), usersDefault);
}

qint64 PowerLevels::action(QLatin1String key, qint64 fallback) const
{
    return levelOf(m_content.value(key), fallback);
}

qint64 PowerLevels::requiredLevel(const QString &eventType, bool isState) const
{
    const QJsonValue perType = m_content.value(QLatin1String("events")).toObject().value(eventType);
    // Without a power-levels event, state needs 50 and other events 0.
    const qint64 fallback = isState ? action(QLatin1String("state_default"), 50)
                                    : action(QLatin1String("events_default"), 0);
    // With "events" {"m.room.name": 75} and no "state_default", changing the name needs 75 and
    // changing the topic 50.
    return levelOf(perType, fallback);
}

bool PowerLevels::canSend(const QString &userId, const QString &eventType, bool isState) const
{
    return userLevel(userId) >= requiredLevel(eventType, isState);
}

bool PowerLevels::canInvite(const QString &userId) const
{
    // Inviting is open to level 0 by default, unlike kicking, banning and redacting, which need
    // 50.
    return userLevel(userId) >= action(QLatin1String("invite"), 0);
}

bool PowerLevels::canKick(const QString &userId) const
{
    return userLevel(userId) >= action(QLatin1String("kick"), 50);
}

bool PowerLevels::canBan(const QString &userId) const
{
    return userLevel(userId) >= action(QLatin1String("ban"), 50);
}

bool PowerLevels::canRedactOthers(const QString &userId) const
{
    return userLevel(userId) >= action(QLatin1String("redact"), 50);
}

QJsonObject PowerLevels::withUserLevel(const QString &userId, qint64 level) const
{
    // Works on a copy, so the answers of this object stay as they were.
    QJsonObject content = m_content;
    QJsonObject users = content.value(QLatin1String("users")).toObject();
    users.insert(userId, level);
    content.insert(QStringLiteral("users"), users);
    return content;
}

} // namespace ostrel::matrix
