/*
 * Converts one account's room preferences to and from the JSON object kept in its account data.
 * Reading checks the version before all else, so none means another format, while an exception
 * means a damaged id list in the known one. Notification modes are read more leniently than the
 * lists: what cannot be understood there is dropped.
 */
#include "features/rooms/domain/room_prefs.h"

#include <QJsonArray>

#include <stdexcept>

namespace ostrel {

namespace {

const QLatin1StringView kVersion{"version"};
const QLatin1StringView kPinned{"pinned"};
const QLatin1StringView kHidden{"hidden"};
const QLatin1StringView kNotifications{"notifications"};

QStringList roomIdsOf(const QJsonObject &content, QLatin1StringView key)
{
    // A missing key is an empty list, but an explicit null is a value that is not a list and
    // throws.
    const QJsonValue value = content.value(key);
    if (value.isUndefined())
        return {};
    if (!value.isArray())
        throw std::runtime_error(QStringLiteral("\"%1\" is not a list").arg(key).toStdString());
    QStringList ids;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            throw std::runtime_error(QStringLiteral("\"%1\" holds a value that is not a text").arg(key).toStdString());
        // Repeats are dropped and the first place is kept: a, b, a reads as a, b.
        if (!ids.contains(element.toString()))
            ids.append(element.toString());
    }
    return ids;
}

std::optional<RoomNotifyMode> storedMode(const QJsonValue &value)
{
    if (value == QLatin1String("mentionsOnly"))
        return RoomNotifyMode::MentionsOnly;
    if (value == QLatin1String("mute"))
        return RoomNotifyMode::Mute;
    // "all" ends here too; with nothing stored, the lookup falls back to that mode anyway.
    return std::nullopt;
}

} // namespace

QString storedName(RoomNotifyMode mode)
{
    switch (mode) {
    case RoomNotifyMode::MentionsOnly: return QStringLiteral("mentionsOnly");
    case RoomNotifyMode::Mute: return QStringLiteral("mute");
    case RoomNotifyMode::All: break;
    }
    return QStringLiteral("all");
}

QJsonObject roomPrefsContent(const RoomPrefsState &state)
{
    QJsonObject content{{kVersion, roomPrefsFormatVersion},
                        {kPinned, QJsonArray::fromStringList(state.pinnedRoomIds)},
                        {kHidden, QJsonArray::fromStringList(state.hiddenRoomIds)}};
    QJsonObject modes;
    for (auto it = state.notifyModes.cbegin(); it != state.notifyModes.cend(); ++it) {
        if (it.value() != RoomNotifyMode::All)
            modes.insert(it.key(), storedName(it.value()));
    }
    // When each mode is the default, the key itself is left out, and reading takes its absence as
    // no modes.
    if (!modes.isEmpty())
        content.insert(kNotifications, modes);
    return content;
}

std::optional<RoomPrefsState> roomPrefsFromContent(const QJsonObject &content)
{
    const QJsonValue version = content.value(kVersion);
    // The number 1 passes, the text "1" does not.
    if (!version.isDouble() || version.toDouble() != roomPrefsFormatVersion)
        return std::nullopt;
    RoomPrefsState state;
    state.pinnedRoomIds = roomIdsOf(content, kPinned);
    state.hiddenRoomIds = roomIdsOf(content, kHidden);
    // toObject gives an empty object for a missing or mistyped value, so this part does not throw.
    const QJsonObject modes = content.value(kNotifications).toObject();
    for (auto it = modes.begin(); it != modes.end(); ++it) {
        if (const std::optional<RoomNotifyMode> mode = storedMode(it.value()))
            state.notifyModes.insert(it.key(), *mode);
    }
    return state;
}

} // namespace ostrel
