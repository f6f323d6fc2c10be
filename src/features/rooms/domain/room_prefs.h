#pragma once

#include "features/rooms/domain/ostrel_room_summary.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel {

namespace RoomPrefsEnums {
Q_NAMESPACE
// How a conversation notifies; `All` is the default and never stored.
enum class RoomNotifyMode { All, MentionsOnly, Mute };
Q_ENUM_NS(RoomNotifyMode)
} // namespace RoomPrefsEnums
using RoomPrefsEnums::RoomNotifyMode;

// The stored name of a mode ("all", "mentionsOnly", "mute").
QString storedName(RoomNotifyMode mode);

// Pinned and hidden conversations and the notification modes that are not
// `All`, of one account. The id lists are ordered sets: pinned in the order
// of pinning.
struct RoomPrefsState
{
    QStringList pinnedRoomIds;
    QStringList hiddenRoomIds;
    QMap<QString, RoomNotifyMode> notifyModes;

    RoomNotifyMode notifyMode(const QString &roomId) const { return notifyModes.value(roomId, RoomNotifyMode::All); }
    // Pinned or muted here, or on the row's own network.
    bool pins(const OstrelRoomSummary &room) const { return room.pinnedByNetwork || pinnedRoomIds.contains(room.roomId); }
    bool mutes(const OstrelRoomSummary &room) const { return room.mutedByNetwork || notifyMode(room.roomId) == RoomNotifyMode::Mute; }
    bool operator==(const RoomPrefsState &) const = default;
};

// The account data type that carries the preferences to the account's other
// devices, and its format version.
inline constexpr QLatin1StringView roomPrefsEventType{"com.ostrel.room_prefs"};
inline constexpr int roomPrefsFormatVersion = 1;

// The account data content of `state`.
QJsonObject roomPrefsContent(const RoomPrefsState &state);

// The preferences in account data content; none unless it is of format
// version 1. Throws std::runtime_error when "pinned" or "hidden" is not a
// list of texts; unknown modes are skipped.
std::optional<RoomPrefsState> roomPrefsFromContent(const QJsonObject &content);

} // namespace ostrel
