#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The texts and choices of the room information sheet and the room forms
// that follow from a room's state alone.
namespace ostrel::room_info_rules {

// A room id ("!id:server") or alias ("#room:server"), trimmed.
bool isRoomIdOrAlias(const QString &text);
// A Matrix user id ("@user:server"), trimmed.
bool isUserId(const QString &text);

// "Megolm v1 (AES-SHA2)" and the like; other identifiers as they are.
QString friendlyAlgorithm(const std::optional<QString> &algorithm);
// The key rotation of an "m.room.encryption" content ("7 days / 100
// messages"); "Default" without the event or without either period.
QString formatRotation(const std::optional<QJsonObject> &content);

struct RoleBadge
{
    QString label;
    QString color;
};
// "Admin" from 100, "Mod" from 50, none below.
std::optional<RoleBadge> roleBadge(qint64 level);
// "Admin" from 100, "Moderator" from 50, else "Member".
QString powerLevelLabel(qint64 level);
// The levels the account may give a member whose level is `current`: those
// of 0, 50 and 100 below its own, and `current` when it is below too.
QList<qint64> powerChoices(qint64 ownLevel, qint64 current);

// What the "Add alias" field starts with: "#:" and the user's server name.
QString aliasPrefill(const QString &userId);
// "1 member", "3 members".
QString memberCountText(qint64 count);

} // namespace ostrel::room_info_rules
