#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

namespace ostrel::matrix {

// A room's "m.room.power_levels" with the protocol's defaults
// for what the content leaves out.
class PowerLevels
{
public:
    // The level of a room creator from room version 12 on: above every number.
    static constexpr qint64 creatorLevel = std::numeric_limits<qint64>::max();

    // `content` is absent when the room has no power-levels event; `creators`
    // are the create event's sender and its "additional_creators".
    PowerLevels(std::optional<QJsonObject> content, QStringList creators, QString roomVersion);

    qint64 userLevel(const QString &userId) const;
    // The level needed to send an event of the type (state or not).
    qint64 requiredLevel(const QString &eventType, bool isState) const;
    bool canSend(const QString &userId, const QString &eventType, bool isState) const;
    bool canInvite(const QString &userId) const;
    bool canKick(const QString &userId) const;
    bool canBan(const QString &userId) const;
    bool canRedactOthers(const QString &userId) const;

    const QJsonObject &content() const { return m_content; }
    // The content with the user's level set (a missing or malformed "users"
    // map is replaced), everything else kept: what a level change sends.
    QJsonObject withUserLevel(const QString &userId, qint64 level) const;

private:
    qint64 action(QLatin1String key, qint64 fallback) const;
    bool creatorsOutrank() const;

    QJsonObject m_content;
    bool m_hasEvent;
    QStringList m_creators;
    QString m_roomVersion;
};

} // namespace ostrel::matrix
