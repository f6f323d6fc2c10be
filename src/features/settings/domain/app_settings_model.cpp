/*
 * Gives each settings enumeration value the word it is stored under. The repository reads a row by
 * comparing it with these same words, so renaming one makes rows already stored under the old word
 * read as the default.
 */
#include "features/settings/domain/app_settings_model.h"

namespace ostrel {

QString storedName(AccountMode value)
{
    return value == AccountMode::Separate ? QStringLiteral("separate") : QStringLiteral("unified");
}

QString storedName(ViewMode value)
{
    return value == ViewMode::Chats ? QStringLiteral("chats") : QStringLiteral("spaces");
}

QString storedName(AvatarShape value)
{
    return value == AvatarShape::RoundedSquare ? QStringLiteral("roundedSquare") : QStringLiteral("circle");
}

QString storedName(MessageLayout value)
{
    switch (value) {
    case MessageLayout::Bubble: return QStringLiteral("bubble");
    case MessageLayout::Irc: return QStringLiteral("irc");
    // The default value shares the return after the switch, which also serves a number outside the
    // enumeration. With no default label, the compiler can warn when a new enumerator has no case.
    case MessageLayout::Modern: break;
    }
    return QStringLiteral("modern");
}

QString storedName(MessageDensity value)
{
    return value == MessageDensity::Compact ? QStringLiteral("compact") : QStringLiteral("comfortable");
}

QString storedName(NotificationPreview value)
{
    switch (value) {
    case NotificationPreview::SenderOnly: return QStringLiteral("senderOnly");
    case NotificationPreview::None: return QStringLiteral("none");
    case NotificationPreview::Full: break;
    }
    return QStringLiteral("full");
}

QString storedName(ThemeMode value)
{
    switch (value) {
    case ThemeMode::Light: return QStringLiteral("light");
    case ThemeMode::Dark: return QStringLiteral("dark");
    case ThemeMode::System: break;
    }
    return QStringLiteral("system");
}

} // namespace ostrel
