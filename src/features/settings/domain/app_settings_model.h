#pragma once

#include "core/theme/theme_mode.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <optional>

namespace ostrel {

namespace SettingsEnums {
Q_NAMESPACE
// How several accounts are presented: merged into one room list, or each on
// its own with its own spaces.
enum class AccountMode { Separate, Unified };
Q_ENUM_NS(AccountMode)
// Tabs without the space rail, or the space rail beside the room list.
enum class ViewMode { Chats, Spaces };
Q_ENUM_NS(ViewMode)
enum class AvatarShape { Circle, RoundedSquare };
Q_ENUM_NS(AvatarShape)
enum class MessageLayout { Modern, Bubble, Irc };
Q_ENUM_NS(MessageLayout)
enum class MessageDensity { Comfortable, Compact };
Q_ENUM_NS(MessageDensity)
// What a desktop notification shows.
enum class NotificationPreview { Full, SenderOnly, None };
Q_ENUM_NS(NotificationPreview)
} // namespace SettingsEnums

using SettingsEnums::AccountMode;
using SettingsEnums::AvatarShape;
using SettingsEnums::MessageDensity;
using SettingsEnums::MessageLayout;
using SettingsEnums::NotificationPreview;
using SettingsEnums::ViewMode;

// The stored name of an enumeration value ("roundedSquare", "senderOnly"...).
QString storedName(AccountMode value);
QString storedName(ViewMode value);
QString storedName(AvatarShape value);
QString storedName(MessageLayout value);
QString storedName(MessageDensity value);
QString storedName(NotificationPreview value);
QString storedName(ThemeMode value);

// The application settings, one immutable value. The three wallpaper fields
// are the legacy unscoped wallpaper: read, never written, copied unchanged.
struct AppSettingsModel
{
    Q_GADGET
    Q_PROPERTY(ostrel::ThemeMode themeMode MEMBER themeMode)
    Q_PROPERTY(bool showRoomEvents MEMBER showRoomEvents)
    Q_PROPERTY(bool showRedactedMessages MEMBER showRedactedMessages)
    Q_PROPERTY(bool showUnreadBadges MEMBER showUnreadBadges)
    Q_PROPERTY(ostrel::AccountMode accountMode MEMBER accountMode)
    Q_PROPERTY(ostrel::ViewMode viewMode MEMBER viewMode)
    Q_PROPERTY(ostrel::AvatarShape avatarShape MEMBER avatarShape)
    Q_PROPERTY(ostrel::MessageLayout messageLayout MEMBER messageLayout)
    Q_PROPERTY(ostrel::MessageDensity messageDensity MEMBER messageDensity)
    Q_PROPERTY(QColor seedColor MEMBER seedColor)
    Q_PROPERTY(double fontScale MEMBER fontScale)
    Q_PROPERTY(bool enableNotifications MEMBER enableNotifications)
    Q_PROPERTY(ostrel::NotificationPreview notificationPreview MEMBER notificationPreview)
    Q_PROPERTY(bool hideEncryptedNotifications MEMBER hideEncryptedNotifications)
    Q_PROPERTY(bool checkForUpdates MEMBER checkForUpdates)

public:
    ThemeMode themeMode = ThemeMode::System;
    bool showRoomEvents = false;
    bool showRedactedMessages = true;
    bool showUnreadBadges = true;
    AccountMode accountMode = AccountMode::Unified;
    ViewMode viewMode = ViewMode::Spaces;
    AvatarShape avatarShape = AvatarShape::Circle;
    MessageLayout messageLayout = MessageLayout::Modern;
    MessageDensity messageDensity = MessageDensity::Comfortable;
    QColor seedColor = QColor::fromRgba(0xFF6750A4);
    std::optional<QString> wallpaperPath;
    double wallpaperOpacity = 0.3;
    double wallpaperBlur = 0.0;
    double fontScale = 1.0;
    bool enableNotifications = true;
    NotificationPreview notificationPreview = NotificationPreview::Full;
    bool hideEncryptedNotifications = false;
    bool checkForUpdates = true;
};

// A chat wallpaper of one scope ("global", "room:" + room id, "space:" + id).
struct WallpaperConfig
{
    QString path;
    double opacity = 0.3;
    double blur = 0.0;

    bool operator==(const WallpaperConfig &) const = default;
};

} // namespace ostrel

Q_DECLARE_METATYPE(ostrel::AppSettingsModel)
